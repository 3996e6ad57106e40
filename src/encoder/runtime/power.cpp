/*
 * Raises four bases to four exponents by computing y * log2(x) for each lane in double precision
 * and then 2 to that product. Special operands are settled between the two stages: a settled
 * lane's double is overwritten with kPowerLaneFixed in its high word and the finished float bits
 * in its low word. The exponential still runs on every lane, and a last pass replaces the results
 * of marked and out-of-range lanes, so the order of the stages must stay.
 */
#include "encoder/runtime/power.h"

#include "encoder/runtime/power_special_cases.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace WGFShaderCompilerEncoder {

namespace {

constexpr uint32_t kInfinity = 0x7F800000;
constexpr uint32_t kLargestDenormal = 0x007FFFFF;
constexpr uint32_t kLargestFinite = 0x7F7FFFFF;
constexpr uint32_t kMantissaMask = 0x007FFFFF;
constexpr uint32_t kSqrt2Split = 0x004AFB10;
constexpr uint32_t kCarryBit = 0x00800000;
constexpr uint32_t kOnePattern = 0x3F800000;
constexpr uint32_t kAbsMask = 0x7FFFFFFF;
constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kPowerNan = 0x7FFFFFFF;
constexpr int kExponentShift = 23;
constexpr int kExponentBias = 127;
// A denormal base is scaled by 2^126 before its reduction.
constexpr int kDenormalExponentBias = 253;

constexpr double kL3 = std::bit_cast<double>(0x3FE5555548EB27CBull);
constexpr double kL5 = std::bit_cast<double>(0x3FD999B0E1914EDAull);
constexpr double kL7 = std::bit_cast<double>(0x3FD24185C344345Dull);
constexpr double kL9 = std::bit_cast<double>(0x3FCE772A3451A0F5ull);
constexpr double kLog2e = std::bit_cast<double>(0x3FF71547652B82FEull);
constexpr double kShifter = std::bit_cast<double>(0x4338000000000000ull);
// Beyond |t| = 708 the scale leaves the double range; marked lanes exceed it too.
constexpr uint32_t kRangeLimitHigh = 0x40862000;
constexpr uint64_t kScaleExponentBase = 1010;
constexpr uint64_t kScaleMantissa = 0x00041D33371366F6;
constexpr int kDoubleExponentShift = 52;
constexpr double kE1 = std::bit_cast<double>(0x401B6EB4213BDE9Full);
constexpr double kE2 = std::bit_cast<double>(0x4010BF17348D1E8Dull);
constexpr double kE3 = std::bit_cast<double>(0x402A6A2A50304BBEull);
constexpr double kE4 = std::bit_cast<double>(0x4030A032A22D3A94ull);
constexpr double kE5 = std::bit_cast<double>(0xC002807EBB3FA39Cull);
constexpr double kE6 = std::bit_cast<double>(0x403DAD2E293AB434ull);

// As signed integers, negative values, zeros and denormals fall below the lower bound, and
// +infinity and positive NaNs lie above the upper one. The pattern 0x007FFFFF itself counts as
// ordinary.
bool IsSpecialBase(uint32_t x)
{
    return static_cast<int32_t>(x) > static_cast<int32_t>(kLargestFinite) ||
           static_cast<int32_t>(x) < static_cast<int32_t>(kLargestDenormal);
}

bool IsSpecialExponent(uint32_t y)
{
    return (y & kInfinity) == kInfinity;
}

// log2 x for a positive finite non-zero base, from m in [sqrt 2 / 2, sqrt 2) and x = m 2^e.
double Log2OfBase(uint32_t x)
{
    int32_t bias = kExponentBias;
    if (x != 0 && x < kLargestDenormal) {
        // Setting the bits of 1.0 turns the denormal into 1 + x * 2^126, and subtracting 1 leaves
        // the exact scaled value without arithmetic on a denormal operand.
        x = std::bit_cast<uint32_t>(std::bit_cast<float>(x | kOnePattern) - 1.0f);
        bias = kDenormalExponentBias;
    }
    const uint32_t mantissa = x & kMantissaMask;
    // The sum carries into bit 23 once the mantissa reaches about sqrt 2, which halves m and
    // raises e by one. For x = 3, m is 0.75 and e = 128 - 127 + 1 = 2.
    const uint32_t carry = (mantissa + kSqrt2Split) & kCarryBit;
    const float m = std::bit_cast<float>(mantissa | (kOnePattern ^ carry));
    const int32_t e = static_cast<int32_t>((x << 1) >> 24) - bias + static_cast<int32_t>(carry >> kExponentShift);

    const double d = 1.0 + static_cast<double>(m);
    // The hardware estimate of 1/d has about 12 good bits. One Newton step refines it and a second
    // is folded into s, which becomes (m - 1)/(m + 1); the odd series in s then gives ln m.
    const double r0 = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(1.0f + m)));
    const double r1 = -(r0 * (d * r0 - 2.0));
    const double s0 = -((2.0 - d) * r1);
    const double s = s0 * (2.0 - d * r1);
    const double z = s * s;
    return ((((kL9 * z + kL7) * z + kL5) * z + kL3) * z + 2.0) * (s * kLog2e) + e;
}

uint32_t HighWord(double value)
{
    return static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> 32);
}

// 2^t, as 2^n K times three quadratics in the fraction f.
float Exp2OfProduct(double t)
{
    const double shifted = t + kShifter;
    const double f = t + (kShifter - shifted);
    const double q = ((f + kE1) * f + kE3) * ((f + kE2) * f + kE4) * ((f + kE5) * f + kE6);
    const uint64_t n = std::bit_cast<uint64_t>(shifted);
    // The shift keeps only the low 12 bits of the sum, where n is held. The exponent base is 13
    // below 1023 because the quadratics multiply to about 6516 at f = 0, and 6516 * 1.257 * 2^-13
    // is 1.
    const double scale = std::bit_cast<double>(((n + kScaleExponentBase) << kDoubleExponentShift) | kScaleMantissa);
    return static_cast<float>(scale * q);
}

// A negative finite non-zero base with a finite non-zero exponent, which has no real power in general.
bool IsNegativeOrdinaryLane(uint32_t x, uint32_t y)
{
    const uint32_t ax = x & kAbsMask;
    const uint32_t ay = y & kAbsMask;
    return (x & kSignBit) && ax != 0 && ax < kInfinity && ay != 0 && ay < kInfinity;
}

} // namespace

__m128 PowVector4(__m128 xVector, __m128 yVector)
{
    alignas(16) uint32_t x[4];
    alignas(16) uint32_t y[4];
    _mm_store_ps(reinterpret_cast<float*>(x), xVector);
    _mm_store_ps(reinterpret_cast<float*>(y), yVector);

    alignas(16) double products[4];
    bool anySpecial = false;
    for (int lane = 0; lane < 4; ++lane) {
        anySpecial |= IsSpecialBase(x[lane]) || IsSpecialExponent(y[lane]);
        products[lane] = static_cast<double>(std::bit_cast<float>(y[lane])) * Log2OfBase(x[lane]);
    }
    if (anySpecial) {
        SPowerLaneResult marks[4];
        std::memcpy(marks, products, sizeof(marks));
        uint32_t work[4] = {};
        ApplyPowerSpecialCases(x, y, work, marks);
        // Runs after the special cases so that it has the last word: (-2)^2 gives the NaN pattern
        // although the exponent is an integer.
        for (int lane = 0; lane < 4; ++lane) {
            if (IsNegativeOrdinaryLane(x[lane], y[lane])) {
                marks[lane] = {kPowerNan, kPowerLaneFixed};
            }
        }
        std::memcpy(products, marks, sizeof(products));
    }

    alignas(16) float results[4];
    bool anyBeyond = false;
    for (int lane = 0; lane < 4; ++lane) {
        results[lane] = Exp2OfProduct(products[lane]);
        anyBeyond |= (HighWord(products[lane]) & kAbsMask) > kRangeLimitHigh;
    }
    if (anyBeyond) {
        for (int lane = 0; lane < 4; ++lane) {
            const uint32_t high = HighWord(products[lane]);
            // The marker must be tested first, since its high word also exceeds the limit and the
            // lane would otherwise become 0 or infinity.
            if (high == kPowerLaneFixed) {
                results[lane] = std::bit_cast<float>(static_cast<uint32_t>(std::bit_cast<uint64_t>(products[lane])));
            } else if ((high & kAbsMask) > kRangeLimitHigh) {
                results[lane] = (high & kSignBit) ? 0.0f : std::bit_cast<float>(kInfinity);
            }
        }
    }
    return _mm_load_ps(results);
}

} // namespace WGFShaderCompilerEncoder
