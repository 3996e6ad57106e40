// The constants that the software pipeline's tessellator and its output stage share.
#pragma once

#include <array>
#include <cstdint>

namespace Services {

// Just under half a pixel, in 24.8 fixed point.
inline constexpr uint32_t kSubpixelRoundingBias = 127;

// In 16.16 fixed point. Two thirds is rounded down, so that it is exactly twice one third.
inline constexpr uint32_t kFixedEpsilon = 1;
inline constexpr uint32_t kFixedOneThird = 21845;
inline constexpr uint32_t kFixedHalf = 32768;
inline constexpr uint32_t kFixedTwoThirds = 43690;
inline constexpr uint32_t kFixedOne = 65536;

template <typename T>
constexpr std::array<T, 8> InEightLanes(T value)
{
    return {value, value, value, value, value, value, value, value};
}

alignas(32) inline constexpr auto kOnePlusHalfEpsilon8 = InEightLanes(1.0f + 0x1p-17f);
alignas(32) inline constexpr auto kOnePlusEpsilon8 = InEightLanes(1.0f + 0x1p-16f);
alignas(32) inline constexpr auto kFixedOne8 = InEightLanes(kFixedOne);

} // namespace Services
