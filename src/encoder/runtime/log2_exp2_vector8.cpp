/*
 * Computes base-2 logarithms and exponentials on eight float lanes with AVX. Each main path runs
 * one polynomial over all lanes and marks the lanes outside its range in a mask; PatchLanes then
 * recomputes just those lanes, one by one, through a scalar double-precision fallback. The
 * fallbacks read tables filled during static initialization, so calls must wait until that has
 * finished.
 */
#include "encoder/runtime/log2_exp2_vector8.h"

#include "encoder/runtime/routine_entry.h"

#include <bit>
#include <cmath>
#include <immintrin.h>

namespace WGFShaderCompilerEncoder {

namespace {

// The rounded integers run from 1025 to 2044, so an entry has at most 11 significant bits.
// Log2LaneFallback needs that for an exact product.
std::array<float, 256> BuildLog2RcpTable()
{
    std::array<float, 256> table{};
    constexpr uint32_t kNumerator = 1u << 20;
    constexpr float kScale = 1.0f / 2048.0f;
    for (uint32_t index = 0; index < 256; ++index) {
        const uint32_t divisor = 513 + 2 * index;
        // Integer form of floor(2^20 / divisor + 1/2). For index 128 the divisor is 769, the
        // quotient 1363.56 becomes 1364, and the entry is 1364/2048 = 0.666015625.
        const uint32_t rounded = (2 * kNumerator + divisor) / (2 * divisor);
        table[index] = static_cast<float>(rounded) * kScale;
    }
    return table;
}

// Takes the logarithm of the rounded entry, not of the exact reciprocal, so the table's rounding
// cancels out in the fallback's sum.
std::array<double, 256> BuildLog2LnRcpTable()
{
    std::array<double, 256> table{};
    for (uint32_t index = 0; index < 256; ++index) {
        table[index] = static_cast<double>(-std::log(static_cast<long double>(Log2RcpTable[index])));
    }
    return table;
}

// 2^(j/64) to about 113 bits: a Newton step on y^64 = 2^j from the extended-precision value.
std::array<SExp2Pair, 64> BuildExp2PairTable()
{
    std::array<SExp2Pair, 64> table{};
    for (int index = 0; index < 64; ++index) {
        __float128 y = std::exp2(static_cast<long double>(index) / 64.0L);
        for (int step = 0; step < 2; ++step) {
            __float128 power = y;
            for (int square = 0; square < 6; ++square) {
                power = power * power;
            }
            const __float128 goal = std::ldexp(1.0, index);
            // Newton's step for y^64 - 2^j = 0: power is y^64 after six squarings, and 64 * power
            // / y is the derivative 64 y^63.
            y = y - (power - goal) / (64 * power / y);
        }
        const double high = static_cast<double>(y);
        // Low is relative to High, so the full value is High * (1 + Low).
        table[index] = {high, static_cast<double>((y - high) / high)};
    }
    return table;
}

} // namespace

// Definition order matters: Log2LnRcpTable is computed from the finished Log2RcpTable.
alignas(64) const std::array<float, 256> Log2RcpTable = BuildLog2RcpTable();
alignas(64) const std::array<double, 256> Log2LnRcpTable = BuildLog2LnRcpTable();
alignas(64) const std::array<SExp2Pair, 64> Exp2PairTable = BuildExp2PairTable();

namespace {

constexpr uint32_t kTwoThirds = 0x3F2AAAAB;
constexpr uint32_t kMantissaMask = 0x007FFFFF;
constexpr uint32_t kAbsMask = 0x7FFFFFFF;
constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kExponentMask = 0x7F800000;
constexpr uint32_t kOnePattern = 0x3F800000;
constexpr int kExponentShift = 23;
constexpr float kSmallestNormal = std::bit_cast<float>(0x00800000u);
constexpr float kLargestFinite = std::bit_cast<float>(0x7F7FFFFFu);
// Element i is the coefficient of f^i in Log2Eight. The constant term is zero, so an exact power
// of two, where f = 0, returns exactly k.
constexpr float kG[10] = {0.0f,
                          std::bit_cast<float>(0x3FB8AA3Bu),
                          std::bit_cast<float>(0xBF38AA2Bu),
                          std::bit_cast<float>(0x3EF637C0u),
                          std::bit_cast<float>(0xBEB8B969u),
                          std::bit_cast<float>(0x3E93DD07u),
                          std::bit_cast<float>(0xBE727824u),
                          std::bit_cast<float>(0x3E4D660Bu),
                          std::bit_cast<float>(0xBE638E14u),
                          std::bit_cast<float>(0x3E554012u)};
// 1.5 * 2^23, where floats are 1 apart: adding it rounds x to an integer and leaves that integer
// in the low mantissa bits, for negative x too.
constexpr float kShifter = std::bit_cast<float>(0x4B400000u);
constexpr float kRangeLimit = 126.0f;
constexpr float kH1a = std::bit_cast<float>(0x3F800001u);
constexpr float kH1b = std::bit_cast<float>(0xB34E3665u);
constexpr float kH2 = std::bit_cast<float>(0x3F317216u);
constexpr float kH3 = std::bit_cast<float>(0x3E75FC57u);
constexpr float kH4 = std::bit_cast<float>(0x3D6359ECu);
constexpr float kH5 = std::bit_cast<float>(0x3C1E90D9u);
constexpr float kH6 = std::bit_cast<float>(0x3AAE9CD0u);

// Fallback constants.
constexpr double kLog2e = std::bit_cast<double>(0x3FF71547652B82FEull);
constexpr double kQ2 = std::bit_cast<double>(0xBFE7154A24115D08ull);
constexpr double kQ3 = std::bit_cast<double>(0x3FDEC7112E9F7AABull);
constexpr float kTwoTo25 = std::bit_cast<float>(0x4C000000u);
constexpr int kDenormalExponentBias = 152; // 127 plus the 25 of the rescale
constexpr int kRcpIndexShift = 15;
constexpr uint32_t kRcpIndexMask = 0xFF;
constexpr double kPairShifter = std::bit_cast<double>(0x42D8000000000000ull);
constexpr double kK1 = std::bit_cast<double>(0x3FE62E42FEFA39EFull);
constexpr double kK2 = std::bit_cast<double>(0x3FCEBFBDFF82A23Aull);
constexpr double kK3 = std::bit_cast<double>(0x3FAC6B08D7076268ull);
constexpr double kK4 = std::bit_cast<double>(0x3F83B2AD33F8B48Bull);
constexpr double kK5 = std::bit_cast<double>(0x3F55D870C4D8440Aull);
constexpr double kUpperLimit = 128.0;
// 2^-150 is half the smallest denormal, and the tie rounds to the even value 0.
constexpr double kLowerLimit = -150.0;
constexpr double kLargestDouble = std::bit_cast<double>(0x7FEFFFFFFFFFFFFFull);
constexpr double kJustAboveSmallestNormal = std::bit_cast<double>(0x0010000000000001ull);
constexpr uint32_t kPairIndexMask = 63;
constexpr int kPairIndexShift = 6;
constexpr uint64_t kDoubleBias = 1023;
constexpr uint64_t kDoubleExponentMask = 0x7FF;
constexpr int kDoubleExponentShift = 52;

// The volatile round trip keeps the compiler from folding the value, so arithmetic on it executes
// at run time, under the current floating-point mode and with its exception flags.
template <typename T>
ZOQ_ROUTINE_CODE T Unchanged(T value)
{
    volatile T kept = value;
    return kept;
}

} // namespace

// Settles the special classes by bit pattern: +infinity and NaN return themselves, either zero
// gives -infinity, and any other negative value gives NaN. What remains from Log2Eight is positive
// denormals, since positive normals stay on its main path.
ZOQ_ROUTINE_CODE int Log2LaneFallback(const float* input, float* output)
{
    // The subtraction flushes a denormal under denormals-are-zero, so it must stay: x - 0 is x to a compiler.
    const float x = *input - Unchanged(0.0f);
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const float infinity = std::bit_cast<float>(kExponentMask);
    // NaNs must be caught before the sign test, because a NaN can have its sign bit set.
    if (bits == kExponentMask || (bits & kAbsMask) > kExponentMask) {
        *output = x;
    } else if ((bits & kAbsMask) == 0) {
        *output = -1.0f / Unchanged(0.0f);
    } else if (bits & kSignBit) {
        *output = -infinity + Unchanged(infinity);
    } else {
        // The rescale makes even the smallest denormal normal, so its fields can be read directly:
        // 2^-149 becomes 2^-124 with exponent field 3, and e = 3 - 152 = -149.
        const float y = x * Unchanged(kTwoTo25);
        // Under denormals-are-zero the rescaled value is 0, and so is the input as the processor sees it.
        if (y == 0.0f) {
            *output = -1.0f / Unchanged(0.0f);
            return 0;
        }
        const uint32_t yBits = std::bit_cast<uint32_t>(y);
        const int e = static_cast<int>(yBits >> kExponentShift) - kDenormalExponentBias;
        const uint32_t index = (yBits >> kRcpIndexShift) & kRcpIndexMask;
        const float m = std::bit_cast<float>((yBits & kMantissaMask) | kOnePattern);
        // The 24-bit m times the 11-bit entry fits a double, so r is exact. The result is e +
        // log2(1 + r) - log2(entry), with the linear term of the first logarithm grouped with the
        // table's -ln because the two nearly cancel.
        const double r = static_cast<double>(m) * static_cast<double>(Log2RcpTable[index]) - 1.0;
        *output = static_cast<float>((e + (kQ3 * r + kQ2) * r * r) + (r + Log2LnRcpTable[index]) * kLog2e);
    }
    return 0;
}

// Once infinities, NaNs and both range ends are settled, x is split into n + j/64 + r, and the
// result is 2^n * 2^(j/64) * 2^r.
ZOQ_ROUTINE_CODE int Exp2LaneFallback(const float* input, float* output)
{
    const float x = *input;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    if ((bits & kExponentMask) == kExponentMask) {
        *output = bits == (kSignBit | kExponentMask) ? 0.0f : x * x;
        return 0;
    }
    const double wide = x;
    if (wide >= kUpperLimit) {
        *output = static_cast<float>(kLargestDouble * Unchanged(kLargestDouble));
        return 0;
    }
    if (wide <= kLowerLimit) {
        *output = static_cast<float>(kJustAboveSmallestNormal * Unchanged(kJustAboveSmallestNormal));
        return 0;
    }
    const double shifted = wide + kPairShifter;
    // The low 32 bits hold 64x rounded to an integer, in two's complement. For x = -140.25 that is
    // -8976 = -141 * 64 + 48, so entry 48 supplies 2^0.75 and n is -141.
    const uint32_t k = static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted));
    const SExp2Pair& pair = Exp2PairTable[k & kPairIndexMask];
    // The logical shift leaves stray high bits when k is negative; the mask removes them. For n =
    // -141 the field is 1023 - 141 = 882.
    const uint64_t biased = ((k >> kPairIndexShift) + kDoubleBias) & kDoubleExponentMask;
    const double scale = std::bit_cast<double>(biased << kDoubleExponentShift);
    const double r = wide - (shifted - kPairShifter);
    // pair.Low joins the small terms first; added straight to High it would be rounded away.
    const double p = (((((kK5 * r + kK4) * r + kK3) * r + kK2) * r + kK1) * r + pair.Low) * pair.High + pair.High;
    *output = static_cast<float>(p * scale);
    return 0;
}

namespace {

using LaneFallback = int (*)(const float*, float*);

// AVX has no 256-bit integer arithmetic, so integer steps run on the two halves.
struct SHalves {
    __m128i Low;
    __m128i High;
};

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE SHalves Split(__m256 value)
{
    return {_mm_castps_si128(_mm256_castps256_ps128(value)), _mm_castps_si128(_mm256_extractf128_ps(value, 1))};
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 Join(__m128i low, __m128i high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_castsi128_ps(low)), _mm_castsi128_ps(high), 1);
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 Broadcast(float value)
{
    return _mm256_set1_ps(value);
}

// Sends every lane named in `special` through `fallback`, in lane order, and returns the patched results.
__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 PatchLanes(__m256 x, __m256 result, __m256 special,
                                                                  LaneFallback fallback)
{
    const int lanes = _mm256_movemask_ps(special);
    if (lanes == 0) {
        return result;
    }
    alignas(64) float scratch[16];
    _mm256_store_ps(scratch, x);
    _mm256_store_ps(scratch + 8, result);
    for (int lane = 0; lane < 8; ++lane) {
        if (lanes & (1 << lane)) {
            // Avoids the AVX-to-SSE transition cost in the fallback. Both vectors are already in
            // scratch, so clearing the upper register halves loses nothing.
            _mm256_zeroupper();
            fallback(&scratch[lane], &scratch[8 + lane]);
        }
    }
    return _mm256_load_ps(scratch + 8);
}

// Writes x as m * 2^k with m in [2/3, 4/3) and returns k + log2(1 + f), where f = m - 1. Special
// lanes pass through the same arithmetic, and their values mean nothing until PatchLanes replaces
// them.
__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 Log2Eight(__m256 x)
{
    // The ordered comparison marks zeros, denormals and negative numbers; the unordered one marks
    // +infinity and NaN.
    const __m256 special = _mm256_or_ps(_mm256_cmp_ps(x, Broadcast(kSmallestNormal), _CMP_LT_OQ),
                                        _mm256_cmp_ps(x, Broadcast(kLargestFinite), _CMP_NLE_UQ));
    const __m128i twoThirds = _mm_set1_epi32(static_cast<int32_t>(kTwoThirds));
    const __m128i mantissaMask = _mm_set1_epi32(kMantissaMask);
    const SHalves bits = Split(x);
    // Makes the exponent field step at 2/3 instead of 1. For x = 1.5, d is 0x00955555: the shift
    // gives k = 1, and the low 23 bits plus the pattern give 0x3F400000, so m = 0.75.
    const SHalves d = {_mm_sub_epi32(bits.Low, twoThirds), _mm_sub_epi32(bits.High, twoThirds)};
    // The shift must be arithmetic, as d is negative below 2/3: x = 0.5 gives k = -1 and m = 1.
    const __m256 k = _mm256_cvtepi32_ps(
        _mm256_castps_si256(Join(_mm_srai_epi32(d.Low, kExponentShift), _mm_srai_epi32(d.High, kExponentShift))));
    const __m256 m = Join(_mm_add_epi32(_mm_and_si128(d.Low, mantissaMask), twoThirds),
                          _mm_add_epi32(_mm_and_si128(d.High, mantissaMask), twoThirds));
    const __m256 f = _mm256_sub_ps(m, Broadcast(1.0f));
    const __m256 z = _mm256_mul_ps(f, f);
    const __m256 a = _mm256_add_ps(_mm256_mul_ps(Broadcast(kG[9]), f), Broadcast(kG[8]));
    const __m256 b = _mm256_add_ps(_mm256_mul_ps(Broadcast(kG[7]), f), Broadcast(kG[6]));
    const __m256 c = _mm256_add_ps(_mm256_mul_ps(Broadcast(kG[5]), f), Broadcast(kG[4]));
    const __m256 dTerm = _mm256_add_ps(_mm256_mul_ps(Broadcast(kG[3]), f), Broadcast(kG[2]));
    const __m256 u = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(a, z), b), z), c);
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(u, z), dTerm);
    const __m256 result = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(v, f), Broadcast(kG[1])), f), k);
    return PatchLanes(x, result, special, Log2LaneFallback);
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 Exp2Eight(__m256 x)
{
    const __m256 magnitude = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(kAbsMask)));
    // The limit keeps n + 127 a valid exponent for a normal float. The unordered comparison marks
    // NaN lanes as well.
    const __m256 special = _mm256_cmp_ps(magnitude, Broadcast(kRangeLimit), _CMP_NLE_UQ);
    const __m256 shifter = Broadcast(kShifter);
    const __m256 t = _mm256_add_ps(x, shifter);
    const __m256 f = _mm256_sub_ps(x, _mm256_sub_ps(t, shifter));
    __m256 p = _mm256_add_ps(_mm256_mul_ps(Broadcast(kH6), f), Broadcast(kH5));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), Broadcast(kH4));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), Broadcast(kH3));
    p = _mm256_add_ps(_mm256_mul_ps(p, f), Broadcast(kH2));
    p = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p, f), Broadcast(kH1b)), Broadcast(kH1a));
    // The polynomial's constant term is one unit above 1.0, so integral arguments take 1.0 itself.
    p = _mm256_blendv_ps(p, Broadcast(1.0f), _mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_EQ_OQ));
    // Adds n, held in the low bits of t, to the exponent of p.
    const SHalves pBits = Split(p);
    // Shifting t left by 23 drops the shifter's own bits and keeps n. For x = 3, adding 3 << 23 to
    // 0x3F800000 gives 0x41000000, which is 8.0.
    const SHalves tBits = Split(t);
    const __m256 scaled = Join(_mm_add_epi32(pBits.Low, _mm_slli_epi32(tBits.Low, kExponentShift)),
                               _mm_add_epi32(pBits.High, _mm_slli_epi32(tBits.High, kExponentShift)));
    return PatchLanes(x, scaled, special, Exp2LaneFallback);
}

} // namespace

// Both pointers must be 32-byte aligned. The operand is read whole before the result is written,
// so they may name the same storage.
ZOQ_ROUTINE_BODY __attribute__((target("avx"))) void Log2Vector8Body(const __m256* operand, __m256* result)
{
    *result = Log2Eight(*operand);
}

ZOQ_ROUTINE_BODY __attribute__((target("avx"))) void Exp2Vector8Body(const __m256* operand, __m256* result)
{
    *result = Exp2Eight(*operand);
}

} // namespace WGFShaderCompilerEncoder

ZOQ_WIDE_ROUTINE_THUNK(Log2Vector8);
ZOQ_WIDE_ROUTINE_THUNK(Exp2Vector8);
