// The tessellator's 16.16 fixed point, the hull shader's declared tessellation modes and the point-count rules that
// every domain shares.
#pragma once

#include <array>
#include <cstdint>

namespace DUDI {

// Factors and domain parameters are signed 16.16 values; conversion to float (value / 65536) is exact.
inline constexpr int32_t kFixedOne = 0x10000;
inline constexpr int32_t kFixedHalf = 0x8000;
inline constexpr int32_t kFixedEpsilon = 1;

// The domain, partitioning and output primitive as the hull shader declares them.
enum class TessDomain : uint32_t { Isoline = 1, Triangle = 2, Quad = 3 };
enum class TessPartitioning : uint32_t { Integer = 1, Pow2 = 2, FractionalOdd = 3, FractionalEven = 4 };
enum class TessOutputPrimitive : uint32_t { Point = 1, Line = 2, TriangleCw = 3, TriangleCcw = 4 };

// Pow2 is tessellated exactly as integer partitioning, so the two share one group.
enum class PartitionGroup : uint32_t { Integer, FractionalOdd, FractionalEven };

// What the tessellator hands on. The isoline domain has points and lines only; triangle and quad line output hands
// on triangles, in an order of its own.
enum class OutputClass : uint32_t { Point, Line, TriangleCw, TriangleCcw };

// Entry n is 65536 / n rounded to nearest (n = 1 to 64); entry 0 is never read.
inline constexpr std::array<int32_t, 65> ReciprocalTable = [] {
    std::array<int32_t, 65> table{};
    table[0] = -1;
    for (int32_t n = 1; n <= 64; ++n) {
        table[n] = (65536 + n / 2) / n;
    }
    return table;
}();

// The number of points on an edge or inside direction of processed factor `factor`, both ends included: ceil(F) + 1,
// the next odd whole number + 1, or the next even whole number (at least 2) + 1.
template <PartitionGroup Group>
constexpr int32_t PointCount(int32_t factor)
{
    if constexpr (Group == PartitionGroup::Integer) {
        return ((factor + 0xFFFF) >> 16) + 1;
    } else if constexpr (Group == PartitionGroup::FractionalOdd) {
        const int32_t half = ((factor + kFixedEpsilon) >> 1) + kFixedHalf;
        return ((2 * half + 0x1FFFE) >> 16) & ~1;
    } else {
        const int32_t half = (factor + kFixedEpsilon) >> 1;
        return (((2 * half + 0x1FFFE) >> 16) & ~1) + 1;
    }
}

// The converted coordinate of a 16.16 parameter.
constexpr float FixedToFloat(int32_t value)
{
    return static_cast<float>(value) / 65536.0f;
}

} // namespace DUDI
