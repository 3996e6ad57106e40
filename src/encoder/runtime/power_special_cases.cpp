/*
 * Settles the lanes of a four-lane x^y whose result follows from the bit patterns alone, comparing
 * floats as integers. The cases in ApplyToLane overlap, so their order matters: a zero exponent
 * gives 1 even for a NaN base, and the NaN test comes before the tests that assume ordered values.
 * A lane that matches no case keeps what the caller stored for it.
 */
#include "encoder/runtime/power_special_cases.h"

namespace WGFShaderCompilerEncoder {

namespace {

constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kInfinity = 0x7F800000;
constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kAbsMask = 0x7FFFFFFF;
constexpr uint32_t kPowerNan = 0x7FFFFFFF;
constexpr uint32_t kLargestFinite = 0x7F7FFFFF;

void ApplyToLane(uint32_t x, uint32_t y, uint32_t& work, SPowerLaneResult& out)
{
    const uint32_t ax = x & kAbsMask;
    const uint32_t ay = y & kAbsMask;
    const bool yNegative = (y & kSignBit) != 0;
    if (ay == 0) {
        out = {kOne, kPowerLaneFixed};
        return;
    }
    if (ax > kInfinity || ay > kInfinity) {
        out = {x == kOne ? kOne : kPowerNan, kPowerLaneFixed};
        return;
    }
    // +0, +infinity and every base with the sign bit set.
    if (x - 1 >= kLargestFinite) {
        if (ax == 0) {
            out.Value = (yNegative ? kInfinity : 0) | ((y & 1) ? (x & kSignBit) : 0);
            if (yNegative) {
                work = out.Value;
            }
        } else if (ax == kInfinity) {
            out.Value = yNegative ? 0 : kInfinity;
        }
        // A negative finite base gets here with Value untouched; an infinite exponent can still
        // set it below.
        out.Mask = kPowerLaneFixed;
    }
    if (x == kOne) {
        out = {kOne, kPowerLaneFixed};
        work = kOne;
        return;
    }
    if (ay == kInfinity) {
        out.Mask = kPowerLaneFixed;
        if (ax == kOne) {
            out.Value = kOne;
            work = kOne;
        } else if (ax < kInfinity) {
            // For base 0.5 and exponent -infinity the comparison is false and yNegative true, so
            // they differ and the result is +infinity.
            out.Value = ((ax > kOne) != yNegative) ? kInfinity : 0;
        }
    }
}

} // namespace

void ApplyPowerSpecialCases(const uint32_t x[4], const uint32_t y[4], uint32_t work[4], SPowerLaneResult out[4])
{
    for (int lane = 0; lane < 4; ++lane) {
        ApplyToLane(x[lane], y[lane], work[lane], out[lane]);
    }
}

} // namespace WGFShaderCompilerEncoder
