/*
 * Computes base-2 logarithms and powers of two for one float or four at a time. The scalar paths
 * reduce the input with a table lookup and finish in double precision; the four-lane logarithm
 * uses a polynomial without a table, and the four-lane power uses a float table and redoes the
 * whole vector lane by lane when an input is out of range. The bodies near the end load the
 * operand, call these helpers and store the result. The table-based paths need the tables built
 * first.
 */
#include "encoder/runtime/log2_exp2.h"

#include "encoder/runtime/routine_entry.h"

#include <bit>
#include <cmath>
#include <emmintrin.h>

namespace WGFShaderCompilerEncoder {

namespace {

// The tables are built once at load; the routines themselves call nothing.
std::array<double, 257> BuildLog2Table()
{
    // Entry i is -log2((256 + i) / 512), the part of the logarithm that a rounded reciprocal
    // between 0.5 and 1 accounts for: entry 0 is 1, entry 128 about 0.415.
    std::array<double, 257> table{};
    for (int index = 0; index < 256; ++index) {
        table[index] = static_cast<double>(-std::log2(static_cast<long double>(256 + index) / 512.0L));
    }
    // Entry 256 stands for a reciprocal of exactly 1. Log2OfReduced reaches it for x = 1, so the
    // table needs 257 entries.
    table[256] = -0.0;
    return table;
}

// Entry i is 2^(i / 256), from 1 up to just below 2. The whole part of the power is added later,
// straight into the exponent bits.
std::array<double, 256> BuildExp2Table()
{
    std::array<double, 256> table{};
    for (int index = 0; index < 256; ++index) {
        table[index] = static_cast<double>(std::exp2(static_cast<long double>(index) / 256.0L));
    }
    return table;
}

// Each entry carries the factor ln2 * ln2 / 2 along with 2^(i / 64). The quadratic that multiplies
// it can then have a plain r * r term, which saves a multiplication.
std::array<SExp2FloatEntry, 64> BuildExp2FloatTable()
{
    const long double ln2 = std::log(2.0L);
    std::array<SExp2FloatEntry, 64> table{};
    for (int index = 0; index < 64; ++index) {
        table[index].Value = static_cast<float>(ln2 * ln2 / 2.0L * std::exp2(static_cast<long double>(index) / 64.0L));
    }
    return table;
}

constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kAbsMask = 0x7FFFFFFF;
constexpr uint32_t kInfinity = 0x7F800000;
constexpr uint32_t kSmallestNormal = 0x00800000;
constexpr uint32_t kMantissaMask = 0x007FFFFF;
constexpr uint32_t kExponentMask = 0x7F800000;
constexpr int kExponentShift = 23;
constexpr int kExponentBias = 127;

// Logarithm.
constexpr uint32_t kLog2MainRange = 0x7E000000; // 2^-126 <= x < 2^126, measured from 2^-126
// Half of the lowest bit that kReciprocalMask keeps, so adding it before masking rounds to
// nearest. The mask leaves 8 mantissa bits, matching the 256 table steps and the index shift of
// 15.
constexpr uint32_t kReciprocalRounding = 0x00004000;
constexpr uint32_t kReciprocalMask = 0xFFFF8000;
constexpr uint32_t kHalfPattern = 0x3F000000;
constexpr int kLog2IndexShift = 15;
constexpr double kOneThird = std::bit_cast<double>(0x3FD5555555555555ull);
constexpr double kLogSecondOrder = std::bit_cast<double>(0xBFE0000141FFCB10ull);
constexpr double kLog2eDouble = std::bit_cast<double>(0x3FF71547652B82FEull);
constexpr double k64Ln2 = std::bit_cast<double>(0x40462E42FEFA39EFull);
constexpr float kTwoToMinus64 = std::bit_cast<float>(0x1F800000u);
constexpr float kTwoTo64 = std::bit_cast<float>(0x5F800000u);
// Added to a mantissa, it carries into bit 23 from 0x3504F0 up, that is from about 1.41421, the
// square root of 2.
constexpr uint32_t kSqrt2Split = 0x004AFB10;
constexpr uint32_t kOnePattern = 0x3F800000;
constexpr float kLog2eFloat = std::bit_cast<float>(0x3FB8AA3Bu);
// Coefficients of s^2, s^4 and s^6 in Log2Four.
constexpr float kC1 = std::bit_cast<float>(0x3F7638E2u);
constexpr float kC2 = std::bit_cast<float>(0x3F13786Du);
constexpr float kC3 = std::bit_cast<float>(0x3EE44035u);

// Exponential.
constexpr uint32_t kExp2SmallLimit = 0x31800000; // 2^-28
constexpr uint32_t kExp2OuterLimit = 0x43200000; // 160
// Equals 1.5 * 2^44, where neighbouring doubles lie 1/256 apart. Adding it rounds x to a multiple
// of 1/256 and leaves that multiple in the low bits.
constexpr double kDoubleShifter = std::bit_cast<double>(0x42B8000000000000ull);
constexpr double kD1 = std::bit_cast<double>(0x3FE62E42FEFA72C5ull);
constexpr double kD2 = std::bit_cast<double>(0x3FCEBFBDFF82C58Eull);
constexpr uint32_t kExp2TableMask = 0xFF;
// The same device for floats: 1.5 * 2^17, with a spacing of 1/64 to suit the 64-entry table.
constexpr float kFloatShifter = std::bit_cast<float>(0x48400000u);
// The exponent bias moved above the six index bits: 127 * 64 = 0x1FC0.
constexpr uint32_t kExponentBiasIncrement = 0x1FC0;
constexpr uint32_t kFloatTableMask = 63;
constexpr uint32_t kLaneExponentMask = 0x3FC0;
constexpr int kLaneExponentShift = 17;
constexpr int kVectorExponentShift = 6;
constexpr float kA = std::bit_cast<float>(0x4038AA68u);
constexpr float kB = std::bit_cast<float>(0x40853526u);
constexpr uint32_t kFastRangeLimit = 0x42F70000; // 123.5
constexpr uint32_t kNegativeFastRangeLimit = kSignBit | kFastRangeLimit;
constexpr uint32_t kLaneUpperLimit = 0x43000000; // 128
constexpr uint32_t kLaneLowerLimit = 0xC3160000; // -150
constexpr float kLaneShift = 24.0f;
constexpr float kTwoTo24 = 16777216.0f;
constexpr float kTwoToMinus24 = 1.0f / 16777216.0f;
constexpr float kTwoTo127 = std::bit_cast<float>(0x7F000000u);
constexpr float kTwoToMinus126 = std::bit_cast<float>(0x00800000u);

ZOQ_ROUTINE_CODE uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

ZOQ_ROUTINE_CODE float FromBits(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// Kept apart so that the compiler cannot fold the special values away and they raise their flags.
ZOQ_ROUTINE_CODE float Divide(float numerator, float denominator)
{
    volatile float divisor = denominator;
    return numerator / divisor;
}

// The volatile factor keeps products of two constants, such as 2^127 by itself, from being folded,
// so overflow and underflow happen at run time.
ZOQ_ROUTINE_CODE float Multiply(float first, float second)
{
    volatile float factor = second;
    return first * factor;
}

// Splits log2(x) into the exponent, a table entry for the rounded reciprocal and a short series in
// the small remainder t. Needs a positive normal x whose reciprocal is normal too. The correction
// is a natural logarithm that undoes the caller's scaling.
ZOQ_ROUTINE_CODE float Log2OfReduced(float x, double correction)
{
    const float reciprocal = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
    const uint32_t rounded = (Bits(reciprocal) + kReciprocalRounding) & kReciprocalMask;
    const int32_t exponent = static_cast<int32_t>((Bits(x) & kExponentMask) >> kExponentShift) - kExponentBias;
    // For x = 3 the reciprocal rounds to 0.3330078125; adding the exponent 1 brings it to 341/512,
    // which gives index 85. The sum is 1 + 0.58637 - 0.00141 = 1.58496.
    const uint32_t index =
        (rounded + (static_cast<uint32_t>(exponent) << kExponentShift) - kHalfPattern) >> kLog2IndexShift;
    // The product has at most 24 + 9 significant bits, so a double holds it exactly and t carries
    // no rounding error.
    const double t = static_cast<double>(x) * static_cast<double>(FromBits(rounded)) - 1.0;
    const double result = ((correction + t) * kLog2eDouble + (exponent + Log2Table[index])) +
                          (t * t * (t * kOneThird + kLogSecondOrder)) * kLog2eDouble;
    return static_cast<float>(result);
}

ZOQ_ROUTINE_CODE float Log2Lane(float x)
{
    const uint32_t bits = Bits(x);
    // The unsigned subtraction makes one comparison do for both ends: zero and denormals wrap to
    // large values, and negative inputs, infinity and NaN also land above the limit.
    if (bits - kSmallestNormal < kLog2MainRange) {
        return Log2OfReduced(x, 0.0);
    }
    if (bits & kSignBit) {
        // Negative zero and negative denormals count as zero and give -infinity.
        if (bits < (kSignBit | kSmallestNormal)) {
            return Divide(-1.0f, 0.0f);
        }
        if ((bits & kAbsMask) > kInfinity) {
            return x + x;
        }
        // Negative normals and -infinity give NaN through 0 / 0, which raises the invalid flag.
        return Divide(0.0f, 0.0f);
    }
    if (bits == 0) {
        return Divide(-1.0f, 0.0f);
    }
    if (bits < kSmallestNormal) {
        // Under denormals-are-zero the rescaled value is 0; its logarithm is then -infinity, as for 0 itself.
        const float scaled = Multiply(x, kTwoTo64);
        if (scaled == 0.0f) {
            return Divide(-1.0f, 0.0f);
        }
        return Log2OfReduced(scaled, -k64Ln2);
    }
    // Infinity stays infinity, and the addition quiets a NaN.
    if (bits >= kInfinity) {
        return x + x;
    }
    // From 2^126 up the reciprocal would be at or below the smallest normal number, so x is scaled
    // by 2^-64 and 64 * ln2 is given back as the correction.
    return Log2OfReduced(Multiply(x, kTwoToMinus64), k64Ln2);
}

ZOQ_ROUTINE_CODE float Exp2Lane(float x)
{
    const uint32_t magnitude = Bits(x) & kAbsMask;
    // Inputs this small, zero included, give 1 after rounding, and the table steps are skipped.
    if (magnitude < kExp2SmallLimit) {
        return x + 1.0f;
    }
    // From 126 to 160 the main steps round to a denormal, zero or infinity by themselves.
    if (magnitude >= kExp2OuterLimit) {
        // NaN and +infinity return here. -infinity falls through to the underflowing product and
        // gives 0.
        if (magnitude > kInfinity || Bits(x) == kInfinity) {
            return x + x;
        }
        return (Bits(x) & kSignBit) ? Multiply(kTwoToMinus126, kTwoToMinus126) : Multiply(kTwoTo127, kTwoTo127);
    }
    const double wide = x;
    const double shifted = wide + kDoubleShifter;
    const uint32_t k = static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted));
    // The bracket must be evaluated first: it recovers the rounded x exactly, negated, and leaves
    // r within 1/512 of zero. Reassociating the sum would lose it.
    const double r = wide + (kDoubleShifter - shifted);
    // For x = 2.5, k is 640: the low 8 bits pick entry 128, the square root of 2, and 640 >> 8 = 2
    // is added to the exponent, giving 5.657. The arithmetic shift keeps this right for negative
    // k: x = -0.5 gives entry 128 and exponent -1.
    const uint64_t exponentStep = static_cast<uint64_t>((static_cast<int32_t>(k) >> 4) & 0xFFF0) << 48;
    const double scale = std::bit_cast<double>(std::bit_cast<uint64_t>(Exp2Table[k & kExp2TableMask]) + exponentStep);
    const double p = (kD1 * r + 1.0) + (kD2 * r) * r;
    return static_cast<float>(scale * p);
}

// Repeats the steps of Exp2Four for one lane and adds the range handling that the vector path
// leaves out.
ZOQ_ROUTINE_CODE float Exp2SingleLane(float x)
{
    const uint32_t bits = Bits(x);
    // The signed test catches 128 and above with +infinity and positive NaNs; the unsigned one
    // catches -150 and below with -infinity and negative NaNs.
    if (static_cast<int32_t>(bits) >= static_cast<int32_t>(kLaneUpperLimit) || bits >= kLaneLowerLimit) {
        if ((bits & kAbsMask) > kInfinity) {
            return x;
        }
        return static_cast<int32_t>(bits) >= static_cast<int32_t>(kLaneUpperLimit) ? FromBits(kInfinity) : 0.0f;
    }
    float shift = 0.0f;
    float q = 1.0f;
    // Near the ends of the range the exponent field would overflow or drop below 1, so x moves by
    // 24 and q makes up for it. For x = -130 the power is 2^-106, and q = 2^-24 brings the result
    // down to the denormal 2^-130.
    if (bits >= kNegativeFastRangeLimit) {
        shift = kLaneShift;
        q = kTwoToMinus24;
    } else if (static_cast<int32_t>(bits) > static_cast<int32_t>(kFastRangeLimit)) {
        shift = -kLaneShift;
        q = kTwoTo24;
    }
    float reduced = x + shift;
    if ((Bits(reduced) & kExponentMask) == 0) {
        reduced = 0.0f;
    }
    const float t = reduced + kFloatShifter;
    const float r = (kFloatShifter - t) + reduced;
    // For x = 2.5 the low bits of t hold 160: index 160 & 63 = 32, and (160 + 0x1FC0) & 0x3FC0 is
    // 129 * 64, which the shift turns into the float 4.
    const float power = FromBits(((Bits(t) + kExponentBiasIncrement) & kLaneExponentMask) << kLaneExponentShift);
    return ((kA + r) * r + kB) * (Exp2FloatTable[Bits(t) & kFloatTableMask].Value * power) * q;
}

ZOQ_ROUTINE_CODE __m128 Select(__m128i mask, __m128 whenSet, __m128 whenClear)
{
    const __m128 maskFloat = _mm_castsi128_ps(mask);
    return _mm_or_ps(_mm_and_ps(maskFloat, whenSet), _mm_andnot_ps(maskFloat, whenClear));
}

ZOQ_ROUTINE_CODE __m128i Splat(uint32_t bits)
{
    return _mm_set1_epi32(static_cast<int32_t>(bits));
}

// Writes x as 2^k * m with m between about 0.7071 and 1.4142, so that the series argument stays
// small on both sides of 1.
ZOQ_ROUTINE_CODE __m128 Log2Four(__m128 x)
{
    const __m128i bits = _mm_castps_si128(x);
    const __m128i mantissa = _mm_and_si128(bits, Splat(kMantissaMask));
    const __m128i carry = _mm_and_si128(_mm_add_epi32(mantissa, Splat(kSqrt2Split)), Splat(kSmallestNormal));
    // A carry halves m and raises k by one. For x = 3 the mantissa 1.5 carries, so m = 0.75 and k
    // = 2, and 2 + log2(0.75) = 1.585.
    const __m128 m = _mm_castsi128_ps(_mm_or_si128(mantissa, _mm_xor_si128(Splat(kOnePattern), carry)));
    const __m128i k = _mm_add_epi32(_mm_sub_epi32(_mm_srai_epi32(bits, kExponentShift), Splat(kExponentBias)),
                                    _mm_srli_epi32(carry, kExponentShift));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 f = _mm_sub_ps(m, one);
    const __m128 s = _mm_div_ps(f, _mm_add_ps(m, one));
    const __m128 s2 = _mm_mul_ps(s, s);
    const __m128 s4 = _mm_mul_ps(s2, s2);
    const __m128 p = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_set1_ps(kC1), _mm_mul_ps(_mm_set1_ps(kC3), s4)), s2),
                                _mm_mul_ps(_mm_set1_ps(kC2), s4));
    const __m128 g = _mm_mul_ps(f, _mm_set1_ps(kLog2eFloat));
    // Follows ln(1 + f) = f - s * (f - R) with s = f / (2 + f), scaled to base 2: g is the scaled
    // f, and p the scaled R as an even polynomial in s.
    const __m128 result = _mm_add_ps(_mm_cvtepi32_ps(k), _mm_add_ps(g, _mm_mul_ps(s, _mm_sub_ps(p, g))));

    // Signed comparisons pass positive normal numbers only. If all four lanes qualify, the special
    // cases are skipped.
    const __m128i ordinary =
        _mm_and_si128(_mm_cmpgt_epi32(bits, Splat(kMantissaMask)), _mm_cmplt_epi32(bits, Splat(kInfinity)));
    if (_mm_movemask_ps(_mm_castsi128_ps(ordinary)) == 0xF) {
        return result;
    }
    const __m128i magnitude = _mm_and_si128(bits, Splat(kAbsMask));
    const __m128i isInfinity = _mm_cmpeq_epi32(bits, Splat(kInfinity));
    // Both zeros and all denormals count as tiny here and give -infinity, whereas Log2Lane
    // rescales positive denormals.
    const __m128i isTiny = _mm_cmplt_epi32(magnitude, Splat(kSmallestNormal));
    const __m128i isNan = _mm_cmpgt_epi32(magnitude, Splat(kInfinity));
    const __m128i isNegative = _mm_andnot_si128(isTiny, _mm_srai_epi32(bits, 31));
    __m128i special = _mm_and_si128(isInfinity, Splat(kInfinity));
    special = _mm_or_si128(special, _mm_and_si128(isTiny, Splat(kSignBit | kInfinity)));
    special = _mm_or_si128(special, _mm_and_si128(isNan, bits));
    // All bits set is a NaN, so negative normals and -infinity become NaN.
    special = _mm_or_si128(special, isNegative);
    // Each special pattern is non-zero, so a zero lane marks an ordinary input whose computed
    // result stands.
    const __m128i keep = _mm_cmpeq_epi32(special, _mm_setzero_si128());
    return Select(keep, result, _mm_castsi128_ps(special));
}

ZOQ_ROUTINE_CODE __m128 Exp2Four(__m128 x)
{
    const __m128i bits = _mm_castps_si128(x);
    const __m128i denormalOrZero = _mm_cmpeq_epi32(_mm_and_si128(bits, Splat(kExponentMask)), _mm_setzero_si128());
    const __m128 reduced = _mm_andnot_ps(_mm_castsi128_ps(denormalOrZero), x);
    const __m128 shifter = _mm_set1_ps(kFloatShifter);
    const __m128 t = _mm_add_ps(x, shifter);
    const __m128i tBits = _mm_castps_si128(t);
    // Shifting right drops the index bits, and shifting left drops what lies above the exponent.
    // No mask is needed: within 123.5 of zero the biased sum stays positive and below 2^14, so no
    // stray bit reaches the sign.
    const __m128 power = _mm_castsi128_ps(_mm_slli_epi32(
        _mm_srli_epi32(_mm_add_epi32(tBits, Splat(kExponentBiasIncrement)), kVectorExponentShift), kExponentShift));
    const __m128 r = _mm_add_ps(_mm_sub_ps(shifter, t), reduced);
    // The lanes go through memory because SSE2 has no gathered table load.
    alignas(16) uint32_t tLanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(tLanes), tBits);
    const __m128 table = _mm_setr_ps(
        Exp2FloatTable[tLanes[0] & kFloatTableMask].Value, Exp2FloatTable[tLanes[1] & kFloatTableMask].Value,
        Exp2FloatTable[tLanes[2] & kFloatTableMask].Value, Exp2FloatTable[tLanes[3] & kFloatTableMask].Value);
    const __m128 poly = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_set1_ps(kA), r), r), _mm_set1_ps(kB));
    const __m128 result = _mm_mul_ps(_mm_mul_ps(table, power), poly);

    // As integers, infinity and NaN also exceed the limit, so this one test sends them to the lane
    // path.
    const __m128i outside = _mm_cmpgt_epi32(_mm_and_si128(bits, Splat(kAbsMask)), Splat(kFastRangeLimit));
    if (_mm_movemask_ps(_mm_castsi128_ps(outside)) == 0) {
        return result;
    }
    alignas(16) float lanes[4];
    // One outside lane sends all four through Exp2SingleLane. The reduced values are stored, so
    // denormal inputs arrive there as zero.
    _mm_store_ps(lanes, reduced);
    return _mm_setr_ps(Exp2SingleLane(lanes[0]), Exp2SingleLane(lanes[1]), Exp2SingleLane(lanes[2]),
                       Exp2SingleLane(lanes[3]));
}

} // namespace

alignas(16) const std::array<double, 257> Log2Table = BuildLog2Table();
alignas(16) const std::array<double, 256> Exp2Table = BuildExp2Table();
alignas(16) const std::array<SExp2FloatEntry, 64> Exp2FloatTable = BuildExp2FloatTable();

// Uses lane 0 of the operand and sets the upper three result lanes to zero. The operand is copied
// before the result is written, so both pointers may name the same place.
ZOQ_ROUTINE_BODY void Log2ScalarBody(const __m128* operand, __m128* result)
{
    const __m128 x = *operand;
    *result = _mm_set_ss(Log2Lane(_mm_cvtss_f32(x)));
}

ZOQ_ROUTINE_BODY void Log2Vector4Body(const __m128* operand, __m128* result)
{
    const __m128 x = *operand;
    *result = Log2Four(x);
}

ZOQ_ROUTINE_BODY void Exp2ScalarBody(const __m128* operand, __m128* result)
{
    const __m128 x = *operand;
    *result = _mm_set_ss(Exp2Lane(_mm_cvtss_f32(x)));
}

ZOQ_ROUTINE_BODY void Exp2Vector4Body(const __m128* operand, __m128* result)
{
    const __m128 x = *operand;
    *result = Exp2Four(x);
}

// Gives the same value as lane 0 of Log2ScalarBody, for callers that hold a plain float.
float Log2Float(float x)
{
    return Log2Lane(x);
}

} // namespace WGFShaderCompilerEncoder

ZOQ_ROUTINE_THUNK(Log2Scalar);
ZOQ_ROUTINE_THUNK(Log2Vector4);
ZOQ_ROUTINE_THUNK(Exp2Scalar);
ZOQ_ROUTINE_THUNK(Exp2Vector4);
