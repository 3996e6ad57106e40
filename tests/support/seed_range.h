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

// While it lives, a sanitizer's report of a fault on this thread ends with what `describe` gives, so that a crash names
// the seed, and what the seed made, that led to it. Notes nest; the innermost speaks.
class CCaseNote {
public:
    explicit CCaseNote(std::function<std::string()> describe);
    ~CCaseNote();
    CCaseNote(const CCaseNote&) = delete;
    CCaseNote& operator=(const CCaseNote&) = delete;

private:
    std::function<std::string()> m_Describe;
    CCaseNote* m_Outer;
};

} // namespace Test
