// Direct3D's conversions from a 32-bit float to the narrower representations that formats store.
#pragma once

#include "dudi/formats/format_table.h"

#include <cstdint>

namespace DUDI {

// A half: rounded to nearest even, overflow to infinity, NaN kept as a NaN.
uint16_t FloatToHalf(float value);
// An unsigned float of a 5-bit exponent and `mantissaBits` bits of mantissa (6 or 5, the 11- and 10-bit floats):
// negative values and negative infinity become 0, NaN stays a NaN.
uint32_t FloatToUnsignedSmallFloat(float value, uint32_t mantissaBits);
// The field of `bits` bits that a float of component type `type` converts to.
uint32_t EncodeComponent(float value, ComponentType type, uint32_t bits);

} // namespace DUDI
