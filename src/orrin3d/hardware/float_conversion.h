#pragma once

#include <cstdint>

namespace Orrin3D {

// These clamp to the format's range, round to nearest and turn NaN into 0.
uint32_t FloatToUnorm8(float value);
uint32_t FloatToUnorm16(float value);
uint32_t FloatToUnorm24(float value);

// Likewise, but in sign and magnitude, which is how the sampler reads a border colour: -1 has all bits set.
uint32_t FloatToSnorm8(float value);
uint32_t FloatToSnorm16(float value);

// The sRGB encoding of a linear value; what lies outside [0, 1] stays outside, for the conversion to clamp.
float LinearToSrgb(float value);

// Truncates; a finite value that is too large gives the largest finite half.
uint16_t FloatToHalf(float value);

} // namespace Orrin3D
