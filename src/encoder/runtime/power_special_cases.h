// The lanes of x^y whose result IEEE arithmetic fixes (zeros, infinities, NaNs, a base of 1, an exponent of 0), which
// the logarithm-and-exponential path of the power routine cannot produce.
#pragma once

#include <cstdint>

namespace WGFShaderCompilerEncoder {

// One lane's outcome: `Mask` is all ones when the lane's result is fixed, and `Value` then holds it (the pattern of a
// float), unless the lane is a negative finite base, whose value is left as the caller stored it.
struct SPowerLaneResult {
    uint32_t Value;
    uint32_t Mask;
};
static_assert(sizeof(SPowerLaneResult) == 8);

inline constexpr uint32_t kPowerLaneFixed = 0xFFFFFFFF;

// Marks the lanes of x^y that a special case decides, from the float patterns of the four bases and exponents.
// `work` receives, for some lanes, the base that the general path should use instead. Other lanes stay untouched.
void ApplyPowerSpecialCases(const uint32_t x[4], const uint32_t y[4], uint32_t work[4], SPowerLaneResult out[4]);

} // namespace WGFShaderCompilerEncoder
