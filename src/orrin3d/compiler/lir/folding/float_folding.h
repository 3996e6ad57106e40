// Single-precision arithmetic with the special cases of the execution units, on bit patterns: a denormal counts as a
// zero of its sign, and every NaN that arithmetic produces is kCanonicalNaN.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace Orrin3D {

constexpr uint32_t kFloatSignBit = 0x80000000;
constexpr uint32_t kFloatOne = 0x3F800000;
constexpr uint32_t kFloatMinusOne = kFloatSignBit | kFloatOne;
constexpr uint32_t kCanonicalNaN = 0x7FFFFFFF;

enum class FloatClass : uint8_t {
    NegativeInfinity,
    NegativeNormal,
    NegativeDenormal,
    NegativeZero,
    PositiveZero,
    PositiveDenormal,
    PositiveNormal,
    PositiveInfinity,
    NaN,
};

FloatClass ClassifyFloat(uint32_t x);

constexpr bool IsFloatZero(uint32_t x)
{
    return (x & ~kFloatSignBit) == 0;
}

// One or minus one.
constexpr bool IsFloatUnit(uint32_t x)
{
    return (x & ~kFloatSignBit) == kFloatOne;
}

uint32_t FlushDenormal(uint32_t x);
// To [0, 1]; a NaN gives 0.
uint32_t SaturateFloat(uint32_t x);

uint32_t FoldFloatAdd(uint32_t a, uint32_t b);
uint32_t FoldFloatMultiply(uint32_t a, uint32_t b);
uint32_t FoldFloatDivide(uint32_t a, uint32_t b);
// A number is preferred to a NaN. Between zeros the minimum is b and the maximum a, unless they order -0 before +0.
uint32_t FoldFloatMin(uint32_t a, uint32_t b, bool ordersZeros);
uint32_t FoldFloatMax(uint32_t a, uint32_t b, bool ordersZeros);

uint32_t ConvertHalfToFloat(uint32_t half);
// Rounds toward zero, so that a finite value of 65536 or more becomes the greatest finite half.
uint32_t ConvertFloatToHalf(uint32_t x);

// The immediate of four 8-bit floats, x lowest, if it can hold all four exactly; and one channel of such an immediate.
std::optional<uint32_t> EncodePackedVectorFloatImmediate(const std::array<uint32_t, 4>& floats);
uint32_t UnpackVectorFloatImmediate(uint32_t packed, uint32_t channel);

} // namespace Orrin3D
