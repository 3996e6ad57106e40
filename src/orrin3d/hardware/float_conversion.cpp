/*
 * Packs floats into the bit patterns of normalized, sRGB and half-float formats. The normalized
 * conversions all end in ToUnorm, the signed ones after splitting off the sign. LinearToSrgb
 * returns a float that still has to go through one of them.
 */
#include "orrin3d/hardware/float_conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Orrin3D {
namespace {

uint32_t ToUnorm(float value, uint32_t bits)
{
    const uint32_t largest = (1u << bits) - 1;
    // NaN fails the comparison and gives 0. In float, 16777215 + 0.5 would round up to 16777216
    // and overflow 24 bits, hence the double. For 8 bits, 0.5 gives 127.5 + 0.5 = 128.
    return value > 0.0f ? static_cast<uint32_t>(std::min(value, 1.0f) * static_cast<double>(largest) + 0.5) : 0;
}

uint32_t ToSignAndMagnitude(float value, uint32_t bits)
{
    const uint32_t magnitude = ToUnorm(std::fabs(value), bits - 1);
    // A negative value that rounds to 0 loses its sign, so there is no negative zero.
    return value < 0.0f && magnitude != 0 ? magnitude | 1u << (bits - 1) : magnitude;
}

} // namespace

uint32_t FloatToUnorm8(float value)
{
    return ToUnorm(value, 8);
}

uint32_t FloatToUnorm16(float value)
{
    return ToUnorm(value, 16);
}

uint32_t FloatToUnorm24(float value)
{
    return ToUnorm(value, 24);
}

uint32_t FloatToSnorm8(float value)
{
    return ToSignAndMagnitude(value, 8);
}

uint32_t FloatToSnorm16(float value)
{
    return ToSignAndMagnitude(value, 16);
}

float LinearToSrgb(float value)
{
    constexpr double kLinearEnd = 0.0031308;
    const double linear = value;
    // Negative input takes the linear branch, so pow never sees it.
    return static_cast<float>(linear <= kLinearEnd ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055);
}

uint16_t FloatToHalf(float value)
{
    constexpr uint16_t kNaN = 0xFE00;
    constexpr uint32_t kInfinity = 0x7C00;
    constexpr uint32_t kLargest = 0x7BFF;
    if (std::isnan(value)) {
        return kNaN;
    }

    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const int exponent = static_cast<int>(bits >> 23 & 0xFF) - 127;
    const uint32_t mantissa = bits & 0x7FFFFF;
    uint32_t magnitude = 0;
    if (exponent > 15) {
        magnitude = std::isinf(value) ? kInfinity : kLargest;
    } else if (exponent >= -14) {
        magnitude = static_cast<uint32_t>(exponent + 15) << 10 | mantissa >> 13;
    } else if (exponent >= -24) {
        // Half denormals count in units of 2^-24: 2^-15 shifts 0x800000 right by 14, giving 512.
        // Smaller exponents leave a signed zero.
        magnitude = (mantissa | 0x800000) >> (-exponent - 1);
    }
    return static_cast<uint16_t>((bits >> 16 & 0x8000) | magnitude);
}

} // namespace Orrin3D
