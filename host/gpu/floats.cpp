/*
 * Converts between number formats: sRGB to linear, double to float under a chosen rounding, and
 * floats with a 5-bit exponent in both directions. The functions keep no state and rely on the
 * host's default rounding to nearest even, from which RoundToFloat works out the directed modes.
 */
#include "host/gpu/floats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/gpu/bits.h"

namespace Host::Gpu {
namespace {

constexpr int kSmallExponentBits = 5;
constexpr int kSmallBias = 15;
constexpr uint32_t kSmallInfiniteExponent = 31;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool RoundsAwayFromZero(Rounding rounding, bool negative)
{
    // TowardZero matches neither direction and so gives false; callers handle NearestEven
    // themselves.
    return rounding == (negative ? Rounding::Down : Rounding::Up);
}

} // namespace

double SrgbToLinear(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

float RoundToFloat(double value, Rounding rounding)
{
    const float nearest = static_cast<float>(value);
    if (rounding == Rounding::NearestEven || nearest == value || std::isnan(value)) {
        return nearest;
    }
    const bool wentAway = std::fabs(nearest) > std::fabs(value);
    if (wentAway == RoundsAwayFromZero(rounding, value < 0)) {
        return nearest;
    }
    // The wanted float is the neighbour on the other side of the value. For 1 + 2^-30 and Up,
    // nearest is 1.0 and the result 1 + 2^-23. An overflow under TowardZero steps back from
    // infinity to the largest float.
    return std::nextafter(nearest, wentAway ? 0.0f : (value < 0 ? -kInfinity : kInfinity));
}

uint32_t PackSmallFloat(float value, uint32_t mantissaBits, bool hasSign, Rounding rounding)
{
    const uint32_t infinity = kSmallInfiniteExponent << mantissaBits;
    const bool negative = std::signbit(value);
    const uint32_t sign = negative && hasSign ? 1u << (mantissaBits + kSmallExponentBits) : 0;
    if (std::isnan(value)) {
        return sign | infinity | 1u << (mantissaBits - 1);
    }
    // Without a sign bit, negative values become 0. This must precede the infinity test, so that
    // minus infinity does too.
    if (value == 0 || (negative && !hasSign)) {
        return sign;
    }
    if (std::isinf(value)) {
        return sign | infinity;
    }

    // A mantissa that rounds up to the next power of two carries into the exponent by itself.
    const int exponent = std::max(std::ilogb(value), 1 - kSmallBias);
    const double steps = std::ldexp(std::fabs(double{value}), static_cast<int>(mantissaBits) - exponent);
    const bool nearest = rounding == Rounding::NearestEven;
    const bool away = RoundsAwayFromZero(rounding, negative);
    const double whole = nearest ? std::nearbyint(steps) : (away ? std::ceil(steps) : std::floor(steps));
    // The leading one in `whole` adds 1 to the exponent field, hence the - 1. For 1.5 as a half
    // float, steps is 1536 and (14 << 10) + 1536 = 0x3E00. Denormals have field 0 and no leading
    // one.
    const uint32_t magnitude =
        (static_cast<uint32_t>(exponent + kSmallBias - 1) << mantissaBits) + static_cast<uint32_t>(whole);
    // Overflow ends at infinity or, when rounding toward zero, at the largest finite value just
    // below it.
    return sign | std::min(magnitude, nearest || away ? infinity : infinity - 1);
}

float UnpackSmallFloat(uint32_t bits, uint32_t mantissaBits, bool hasSign)
{
    const uint32_t mantissa = Bits(bits, 0, mantissaBits - 1);
    const uint32_t exponent = Bits(bits, mantissaBits, mantissaBits + kSmallExponentBits - 1);
    float magnitude = mantissa != 0 ? std::numeric_limits<float>::quiet_NaN() : kInfinity;
    if (exponent != kSmallInfiniteExponent) {
        const uint32_t steps = exponent != 0 ? mantissa | 1u << mantissaBits : mantissa;
        // Denormals share the scale of exponent 1: half float 0x0001 is 1 * 2^-24.
        const int scale = static_cast<int>(std::max(exponent, 1u)) - kSmallBias - static_cast<int>(mantissaBits);
        magnitude = std::ldexp(static_cast<float>(steps), scale);
    }
    return hasSign && Bit(bits, mantissaBits + kSmallExponentBits) ? -magnitude : magnitude;
}

} // namespace Host::Gpu
