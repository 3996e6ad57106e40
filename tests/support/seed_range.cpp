#include "tests/support/seed_range.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace Test {
namespace {

thread_local CCaseNote* t_Note = nullptr;
// The note begun last on any thread: a fault on a thread that set none (a driver's worker) names it.
std::atomic<CCaseNote*> g_Latest = nullptr;
std::atomic_flag g_Spoken = ATOMIC_FLAG_INIT;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOQ_SANITIZER_OWNS_FAULTS 1
#else
#define ZOQ_SANITIZER_OWNS_FAULTS 0
#endif

// A variable that is set but is no number stops the test: a typo must not quietly run the usual few seeds.
uint32_t NumberFromEnvironment(const char* name, uint32_t otherwise)
{
    const char* text = std::getenv(name);
    if (!text) {
        return otherwise;
    }
    const std::string_view digits(text);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        throw std::invalid_argument(std::string(name) + " is not a count: " + text);
    }
    return value;
}

} // namespace

SeedRange Seeds(uint32_t usualCount)
{
    const uint32_t first = NumberFromEnvironment("ZOQ_FUZZ_FIRST", 0);
    const uint32_t count = NumberFromEnvironment("ZOQ_FUZZ_COUNT", usualCount);
    if (count > UINT32_MAX - first) {
        throw std::invalid_argument("ZOQ_FUZZ_FIRST and ZOQ_FUZZ_COUNT run past the last seed");
    }
    return {first, first + count};
}

void CCaseNote::Speak()
{
    const CCaseNote* note = t_Note ? t_Note : g_Latest.load();
    if (note && !g_Spoken.test_and_set()) {
        std::fprintf(stderr, "While running: %s\n", note->m_Describe().c_str());
        std::fflush(stderr);
    }
}

namespace {

// A fault or an assertion's abort that no sanitizer reports: say the note, then die of the signal as before. Building
// the text may allocate, which a handler should not; a crashing test process is the one place where that is worth it.
extern "C" void SpeakAndDie(int signal)
{
    CCaseNote::Speak();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallSpeakers()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(&CCaseNote::Speak);
#endif
    std::signal(SIGABRT, &SpeakAndDie);
    if (!ZOQ_SANITIZER_OWNS_FAULTS) {
        for (const int signal : {SIGSEGV, SIGILL, SIGFPE}) {
            std::signal(signal, &SpeakAndDie);
        }
    }
}

} // namespace

CCaseNote::CCaseNote(std::function<std::string()> describe)
    : m_Describe(std::move(describe)), m_Outer(std::exchange(t_Note, this)), m_OuterLatest(g_Latest.exchange(this))
{
    static const bool installed = (InstallSpeakers(), true);
    (void)installed;
}

CCaseNote::~CCaseNote()
{
    t_Note = m_Outer;
    // The note begun before this one speaks again if it is this thread's own, which outlives this one; another
    // thread's may have ended meanwhile.
    CCaseNote* self = this;
    g_Latest.compare_exchange_strong(self, m_OuterLatest == m_Outer ? m_Outer : nullptr);
}

} // namespace Test
