/*
 * Turns a 32-bit float into the bit field that a format stores for one component: narrow floats by
 * integer arithmetic on the float's bits, the other types by clamping, scaling and rounding or
 * truncating. `EncodeComponent` picks the conversion. The narrow floats pass through `SmallFloat`,
 * which settles the sign, NaN and infinity, so that `RoundToSmallFloat` sees finite magnitudes and
 * has to deal with denormals, ties and overflow alone.
 */
#include "dudi/formats/float_encoding.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace DUDI {

namespace {

constexpr uint32_t kFloatMantissaBits = 23;
constexpr int32_t kFloatBias = 127;

// Rounds `value`, a float's magnitude as an integer of mantissa and exponent, to a representation with an exponent
// bias of 15 and `mantissaBits` of mantissa; saturates to infinity.
uint32_t RoundToSmallFloat(uint32_t magnitude, uint32_t mantissaBits)
{
    constexpr int32_t kSmallBias = 15;
    const uint32_t infinity = 31u << mantissaBits;
    const int32_t exponent = static_cast<int32_t>(magnitude >> kFloatMantissaBits) - kFloatBias + kSmallBias;
    uint32_t mantissa = (magnitude & ((1u << kFloatMantissaBits) - 1)) | (1u << kFloatMantissaBits);
    uint32_t shift = kFloatMantissaBits - mantissaBits;
    if (exponent <= 0) {
        // A denormal of the small format: the implicit bit moves into the mantissa.
        shift += static_cast<uint32_t>(1 - exponent);
        // A shift of 32 or more is undefined. The 24-bit mantissa lies below half a unit from a
        // shift of 25 on, so 0 is also the rounded result; a zero input leaves here too.
        if (shift > 31) {
            return 0;
        }
    } else {
        mantissa &= (1u << kFloatMantissaBits) - 1;
    }
    const uint32_t kept = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1);
    const uint32_t half = 1u << (shift - 1);
    uint32_t result = exponent <= 0 ? kept : (static_cast<uint32_t>(exponent) << mantissaBits) | kept;
    // Ties go to the even neighbour: 65520.0f as a half keeps 0x7BFF with exactly half left over,
    // and the odd last bit carries it to 0x7C00, infinity.
    if (rest > half || (rest == half && (kept & 1))) {
        ++result; // a carry into the exponent is the correct rounding
    }
    return std::min(result, infinity);
}

uint32_t SmallFloat(float value, uint32_t mantissaBits, bool keepSign, uint32_t* sign)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    *sign = bits >> 31;
    const uint32_t infinity = 31u << mantissaBits;
    // NaN is tested ahead of the sign, so a negative NaN stays a NaN in an unsigned format while
    // negative infinity becomes 0 below.
    if (magnitude > 0x7F800000) {
        return infinity | (1u << (mantissaBits - 1)); // NaN
    }
    if (!keepSign && *sign) {
        return 0;
    }
    if (magnitude == 0x7F800000) {
        return infinity;
    }
    return RoundToSmallFloat(magnitude, mantissaBits);
}

uint32_t Saturated(double value, double low, double high)
{
    // Goes through a signed 64-bit integer because converting a negative double straight to
    // uint32_t is undefined; -2.0 becomes 0xFFFFFFFE. Callers sort out NaN first, as clamping lets
    // it through.
    return static_cast<uint32_t>(static_cast<int64_t>(std::clamp(value, low, high)));
}

} // namespace

uint16_t FloatToHalf(float value)
{
    uint32_t sign = 0;
    const uint32_t magnitude = SmallFloat(value, 10, true, &sign);
    return static_cast<uint16_t>(sign << 15 | magnitude);
}

uint32_t FloatToUnsignedSmallFloat(float value, uint32_t mantissaBits)
{
    uint32_t sign = 0;
    return SmallFloat(value, mantissaBits, false, &sign);
}

uint32_t EncodeComponent(float value, ComponentType type, uint32_t bits)
{
    if (bits == 0) {
        return 0;
    }
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFF : (1u << bits) - 1;
    const bool nan = std::isnan(value);
    switch (type) {
    case ComponentType::Float:
        if (bits == 32) {
            return std::bit_cast<uint32_t>(value);
        }
        return bits == 16 ? FloatToHalf(value) : FloatToUnsignedSmallFloat(value, bits - 5);
    case ComponentType::UNormSrgb: {
        const float linear = nan ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        const float encoded = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
        // The encoded value is stored as a plain UNorm: linear 0.5 encodes to about 0.7354, which
        // is 188 in 8 bits.
        return EncodeComponent(encoded, ComponentType::UNorm, bits);
    }
    case ComponentType::UNorm:
        return nan ? 0 : static_cast<uint32_t>(std::nearbyint(std::clamp(value, 0.0f, 1.0f) * double(mask)));
    case ComponentType::SNorm: {
        // The scale is symmetric: with 8 bits it is 127, so -1.0 becomes 0x81 and the code 0x80 is
        // not produced.
        const double scale = double(mask >> 1);
        const double scaled = nan ? 0.0 : std::nearbyint(std::clamp(double(value), -1.0, 1.0) * scale);
        return static_cast<uint32_t>(static_cast<int64_t>(scaled)) & mask;
    }
    case ComponentType::UInt:
        return nan ? 0 : Saturated(std::trunc(double(value)), 0.0, double(mask));
    case ComponentType::SInt: {
        const double high = double(mask >> 1);
        return nan ? 0 : Saturated(std::trunc(double(value)), -high - 1, high) & mask;
    }
    default:
        return 0;
    }
}

} // namespace DUDI
