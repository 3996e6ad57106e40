#pragma once

#include <bit>
#include <cstdint>

namespace Host::Gpu {

// In the order of the control register's field.
enum class Rounding : uint8_t { NearestEven, Up, Down, TowardZero };

inline float AsFloat(uint64_t bits)
{
    return std::bit_cast<float>(static_cast<uint32_t>(bits));
}

inline uint32_t FloatBits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Clamps to [0, 1]; a NaN becomes 0.
inline double Saturate(double value)
{
    return value > 0 ? (value < 1 ? value : 1) : 0;
}

// The sRGB curve, from the stored value to light.
double SrgbToLinear(double value);

float RoundToFloat(double value, Rounding rounding);

// The unsigned floats with a 5-bit exponent (10 and 11 bits in all) and, with a sign bit above them, half floats.
uint32_t PackSmallFloat(float value, uint32_t mantissaBits, bool hasSign, Rounding rounding);
float UnpackSmallFloat(uint32_t bits, uint32_t mantissaBits, bool hasSign);

inline uint32_t FloatToHalf(float value, Rounding rounding)
{
    return PackSmallFloat(value, 10, true, rounding);
}

inline float HalfToFloat(uint32_t bits)
{
    return UnpackSmallFloat(bits, 10, true);
}

} // namespace Host::Gpu
