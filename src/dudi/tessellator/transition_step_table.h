// The step order of the transition stitch that joins an outer row of n points to an inner row of m - 2 points, for
// the triangle and the quad domain alike: row n - 1, column m - 1; bit b is set when step b of the first half is an
// outer step.
#pragma once

#include <array>
#include <cstdint>

namespace DUDI {

inline constexpr uint32_t kTransitionTableSize = 65;

namespace TransitionSteps {

// The rank of a slot of a half side: 0 first, then 16, 8, 24, 4, 12, 20, 28, 2, ..., and the odd slots last, so that
// the steps of the shorter row spread evenly over the longer one.
constexpr uint32_t Rank(uint32_t slot)
{
    if (slot == 0) {
        return 0;
    }
    uint32_t twos = 0;
    while ((slot & 1) == 0) {
        slot >>= 1;
        ++twos;
    }
    return (1u << (4 - twos)) + (slot - 1) / 2;
}

constexpr uint64_t Entry(int32_t n, int32_t m)
{
    if (m == 1) {
        return 0;
    }
    const uint32_t outer = static_cast<uint32_t>((n - 1) >> 1);
    const int32_t innerSteps = (m - 3) >> 1;
    const uint32_t inner = innerSteps > 0 ? static_cast<uint32_t>(innerSteps) : 0;
    uint64_t mask = 0;
    uint32_t step = 0;
    for (uint32_t slot = 0; slot < 32; ++slot) {
        if (slot >= 1 && Rank(slot) <= inner) {
            ++step;
        }
        if (Rank(slot) < outer) {
            mask |= uint64_t{1} << step;
            ++step;
        }
    }
    return mask;
}

} // namespace TransitionSteps

using TransitionStepRow = std::array<uint64_t, kTransitionTableSize>;

inline constexpr std::array<TransitionStepRow, kTransitionTableSize> TransitionStepTable = [] {
    std::array<TransitionStepRow, kTransitionTableSize> table{};
    for (int32_t n = 1; n <= 65; ++n) {
        for (int32_t m = 1; m <= 65; ++m) {
            table[n - 1][m - 1] = TransitionSteps::Entry(n, m);
        }
    }
    return table;
}();

} // namespace DUDI
