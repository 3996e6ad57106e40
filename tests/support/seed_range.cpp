#include "tests/support/seed_range.h"

#include <charconv>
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

CCaseNote::CCaseNote(std::function<std::string()> describe)
    : m_Describe(std::move(describe)), m_Outer(std::exchange(t_Note, this))
{
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = [] {
        __sanitizer_set_death_callback([] {
            if (t_Note) {
                std::fprintf(stderr, "While running: %s\n", t_Note->m_Describe().c_str());
            }
        });
        return true;
    }();
    (void)installed;
#endif
}

CCaseNote::~CCaseNote()
{
    t_Note = m_Outer;
}

} // namespace Test
