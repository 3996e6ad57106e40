// Which seeds a seeded random test runs. Each test names the count that it runs in every build; a long campaign sets
// ZOQ_FUZZ_COUNT in the environment to run that many instead, and ZOQ_FUZZ_FIRST to start elsewhere than at seed 0, so
// that several processes can share one range between them.
#pragma once

#include <cstdint>
#include <functional>
#include <ranges>
#include <string>

namespace Test {

using SeedRange = std::ranges::iota_view<uint32_t, uint32_t>;

SeedRange Seeds(uint32_t usualCount);

// While it lives, a fault, a sanitizer's report or an assertion's abort ends with what `describe` gives, so that a
// crash names the seed, and what the seed made, that led to it. Notes nest; the innermost on the faulting thread
// speaks, and on a thread that has none (a worker of the driver) the one begun last on any thread.
class CCaseNote {
public:
    explicit CCaseNote(std::function<std::string()> describe);
    ~CCaseNote();
    // Prints the note that speaks for the calling thread, once in the life of the process.
    static void Speak();
    CCaseNote(const CCaseNote&) = delete;
    CCaseNote& operator=(const CCaseNote&) = delete;

private:
    std::function<std::string()> m_Describe;
    CCaseNote* m_Outer;
    CCaseNote* m_OuterLatest;
};

} // namespace Test
