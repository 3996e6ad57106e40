#include "orrin3d/compiler/lir/folding/float_folding.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Orrin3D {

namespace {

constexpr uint32_t kMantissaBits = 23;
constexpr uint32_t kMantissaMask = (1u << kMantissaBits) - 1;
constexpr uint32_t kInfinity = 0x7F800000;

constexpr uint32_t kHalfSignBit = 0x8000;
constexpr uint32_t kHalfInfinity = 0x7C00;
constexpr uint32_t kHalfShift = 13; // between the mantissas
constexpr uint32_t kHalfRebias = 112 << 10;

// A packed float has a sign, three bits of exponent and four of mantissa.
constexpr uint32_t kPackedSignBit = 0x80;
constexpr uint32_t kPackedShift = 19;
constexpr uint32_t kPackedBase = 124 << kMantissaBits;

float Value(uint32_t x)
{
    return std::bit_cast<float>(FlushDenormal(x));
}

uint32_t Result(float value)
{
    return std::isnan(value) ? kCanonicalNaN : FlushDenormal(std::bit_cast<uint32_t>(value));
}

bool IsNaN(uint32_t x)
{
    return ClassifyFloat(x) == FloatClass::NaN;
}

bool Precedes(uint32_t a, uint32_t b, bool ordersZeros)
{
    return Value(a) < Value(b) || (ordersZeros && a == kFloatSignBit && b == 0);
}

} // namespace

FloatClass ClassifyFloat(uint32_t x)
{
    using enum FloatClass;
    const uint32_t magnitude = x & ~kFloatSignBit;
    const bool negative = magnitude != x;
    if (magnitude >= kInfinity) {
        return magnitude > kInfinity ? NaN : negative ? NegativeInfinity : PositiveInfinity;
    }
    if (magnitude > kMantissaMask) {
        return negative ? NegativeNormal : PositiveNormal;
    }
    if (magnitude != 0) {
        return negative ? NegativeDenormal : PositiveDenormal;
    }
    return negative ? NegativeZero : PositiveZero;
}

uint32_t FlushDenormal(uint32_t x)
{
    return (x & kInfinity) == 0 ? x & kFloatSignBit : x;
}

uint32_t SaturateFloat(uint32_t x)
{
    return Value(x) > 0 ? std::min(x, kFloatOne) : 0;
}

uint32_t FoldFloatAdd(uint32_t a, uint32_t b)
{
    return Result(Value(a) + Value(b));
}

uint32_t FoldFloatMultiply(uint32_t a, uint32_t b)
{
    return Result(Value(a) * Value(b));
}

// A quotient that comes out denormal is flushed too, as the execution unit flushes it when the division runs.
uint32_t FoldFloatDivide(uint32_t a, uint32_t b)
{
    return Result(Value(a) / Value(b));
}

uint32_t FoldFloatMin(uint32_t a, uint32_t b, bool ordersZeros)
{
    return !IsNaN(a) && (IsNaN(b) || Precedes(a, b, ordersZeros)) ? a : b;
}

uint32_t FoldFloatMax(uint32_t a, uint32_t b, bool ordersZeros)
{
    return IsNaN(a) || Precedes(a, b, ordersZeros) ? b : a;
}

uint32_t ConvertHalfToFloat(uint32_t half)
{
    const uint32_t sign = (half & kHalfSignBit) << 16;
    const uint32_t magnitude = half & (kHalfSignBit - 1);
    if (magnitude >= kHalfInfinity) {
        return sign | kInfinity | magnitude << kHalfShift;
    }
    if ((magnitude & kHalfInfinity) == 0) {
        return sign | std::bit_cast<uint32_t>(static_cast<float>(magnitude) * 0x1p-24f);
    }
    return sign | (magnitude + kHalfRebias) << kHalfShift;
}

uint32_t ConvertFloatToHalf(uint32_t x)
{
    const uint32_t sign = x >> 16 & kHalfSignBit;
    const uint32_t magnitude = x & ~kFloatSignBit;
    if (IsNaN(x)) {
        // A NaN stays one, also where its payload lies wholly below the half's mantissa.
        return sign | kHalfInfinity | std::max((x & kMantissaMask) >> kHalfShift, 1u);
    }
    if (Value(magnitude) < 0x1p-14f) {
        return sign | static_cast<uint32_t>(Value(magnitude) * 0x1p24f);
    }
    if (magnitude == kInfinity) {
        return sign | kHalfInfinity;
    }
    // The conversion rounds toward zero, as the kernel's runs of it do, so no finite value becomes infinite: all
    // beyond the greatest finite half round down to it.
    return sign | std::min((magnitude >> kHalfShift) - kHalfRebias, kHalfInfinity - 1);
}

std::optional<uint32_t> EncodePackedVectorFloatImmediate(const std::array<uint32_t, 4>& floats)
{
    uint32_t packed = 0;
    for (uint32_t channel = 0; channel < floats.size(); ++channel) {
        const uint32_t x = floats[channel];
        const uint32_t magnitude = IsFloatZero(x) ? 0 : (x - kPackedBase) >> kPackedShift & (kPackedSignBit - 1);
        const uint32_t byte = (x >> 24 & kPackedSignBit) | magnitude;
        // The greatest exponent is not used.
        if (UnpackVectorFloatImmediate(byte, 0) != x || std::fabs(Value(x)) >= 16) {
            return std::nullopt;
        }
        packed |= byte << 8 * channel;
    }
    return packed;
}

uint32_t UnpackVectorFloatImmediate(uint32_t packed, uint32_t channel)
{
    const uint32_t byte = packed >> 8 * channel;
    const uint32_t magnitude = byte & (kPackedSignBit - 1);
    return (byte & kPackedSignBit) << 24 | (magnitude == 0 ? 0 : kPackedBase + (magnitude << kPackedShift));
}

} // namespace Orrin3D
