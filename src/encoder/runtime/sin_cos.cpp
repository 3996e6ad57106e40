/*
 * Evaluates sine and cosine by subtracting the nearest multiple of pi, feeding the remainder to
 * one odd polynomial and flipping the sign when the multiple is odd. The scalar and four-lane
 * versions follow the same formulas but treat special arguments differently: the scalar code
 * branches before the reduction, while the vector code computes all lanes first and then replaces
 * those out of range. The exported thunks at the end carry the operand from XMM0 to the bodies and
 * the result back.
 */
#include "encoder/runtime/sin_cos.h"

#include "encoder/runtime/routine_entry.h"

#include <bit>
#include <cstdint>
#include <emmintrin.h>

namespace WGFShaderCompilerEncoder {

namespace {

constexpr float kInversePi = std::bit_cast<float>(0x3EA2F983u);
// Equals 1.5 * 2^23, where adjacent floats are 1 apart. Adding it rounds a small value to an
// integer whose parity lands in bit 0 of the sum; subtracting it again gives that integer as a
// float.
constexpr float kShifter = std::bit_cast<float>(0x4B400000u);
// Pi in three parts; k times the first two is exact for every k below the limits.
constexpr float kPi1 = std::bit_cast<float>(0x40490000u);
constexpr float kPi2 = std::bit_cast<float>(0x3A7DA000u);
constexpr float kPi3 = std::bit_cast<float>(0x34222169u);
constexpr float kS3 = std::bit_cast<float>(0xBE2AAAA6u);
constexpr float kS5 = std::bit_cast<float>(0x3C08876Au);
constexpr float kS7 = std::bit_cast<float>(0xB94FB7FFu);
constexpr float kHalfPi = std::bit_cast<float>(0x3FC90FDBu);
constexpr float kOneHalf = 0.5f;
// What the polynomial lacks of 1.0 at pi/2, where the reduction puts a zero argument of the cosine.
constexpr float kZeroCorrection = std::bit_cast<float>(0x391F1000u);
constexpr uint32_t kSineLimit = 0x457A0000;   // 4000
constexpr uint32_t kCosineLimit = 0x461C4000; // 10000
constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kAbsMask = 0x7FFFFFFF;
constexpr uint32_t kInfinity = 0x7F800000;
constexpr uint32_t kLargestFinite = 0x7F7FFFFF;
constexpr uint32_t kSmallestNormal = 0x00800000;
constexpr uint32_t kOnePattern = 0x3F800000;
constexpr uint32_t kNanResult = 0xFFFFFFFF;
constexpr int kSignShift = 31;

ZOQ_ROUTINE_CODE uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

ZOQ_ROUTINE_CODE float FromBits(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// r (1 + S3 r^2 + S5 r^4 + S7 r^6), with `sign` XORed into the sign bit.
ZOQ_ROUTINE_CODE float Kernel(float r, uint32_t sign)
{
    const float z = r * r;
    const float p = ((kS7 * z + kS5) * z + kS3) * z + 1.0f;
    return FromBits(Bits(r * p) ^ sign);
}

// Subtracts k pi piece by piece, largest first, so that the cancellation happens before the small
// parts count. Regrouping the terms would lose the low digits of the remainder.
ZOQ_ROUTINE_CODE float Reduce(float x, float k)
{
    return ((x - k * kPi1) - k * kPi2) - k * kPi3;
}

// sin x = sign(x) (-1)^k sin(|x| - k pi).
ZOQ_ROUTINE_CODE float SineInRange(float x)
{
    const float a = FromBits(Bits(x) & kAbsMask);
    // For x = 4, a / pi is about 1.27, so k = 1 and the remainder is about 0.858. The odd k flips
    // its sine, 0.757, to -0.757.
    const float s = a * kInversePi + kShifter;
    const uint32_t sign = (Bits(s) << kSignShift) ^ (Bits(x) & kSignBit);
    return Kernel(Reduce(a, s - kShifter), sign);
}

// cos x = sin(x + pi/2), reduced around k - 1/2.
ZOQ_ROUTINE_CODE float CosineInRange(float x)
{
    // For x = 2, the shifted quotient is about 1.14, so k = 1 and h = 0.5. The remainder is then 2
    // - pi/2, about 0.429, and the odd k turns 0.416 into -0.416.
    const float s = (x + kHalfPi) * kInversePi + kShifter;
    const float h = (s - kShifter) - kOneHalf;
    return Kernel(Reduce(x, h), Bits(s) << kSignShift);
}

ZOQ_ROUTINE_CODE float SineLane(float x)
{
    const uint32_t magnitude = Bits(x) & kAbsMask;
    if (magnitude >= kSineLimit) {
        // The arithmetic shift gives all ones for a finite magnitude, which the complement clears,
        // leaving 1.0 whatever the sign of x. Infinity and NaN give all ones, a NaN.
        return FromBits(~static_cast<uint32_t>(static_cast<int32_t>(magnitude - kInfinity) >> kSignShift) |
                        kOnePattern);
    }
    return SineInRange(x);
}

ZOQ_ROUTINE_CODE float CosineLane(float x)
{
    // Zeros and subnormals wrap below zero here, so a single unsigned comparison catches them
    // together with the large arguments. The signed test then separates them and returns exactly
    // 1.
    const uint32_t reduced = (Bits(x) & kAbsMask) - kSmallestNormal;
    if (reduced >= kCosineLimit - kSmallestNormal) {
        if (static_cast<int32_t>(reduced) < 0) {
            return 1.0f;
        }
        return FromBits(
            ~static_cast<uint32_t>(static_cast<int32_t>(reduced - (kInfinity - kSmallestNormal)) >> kSignShift));
    }
    return CosineInRange(x);
}

// Lanes beyond `limit` take `finiteResult` when finite and the NaN pattern otherwise.
ZOQ_ROUTINE_CODE __m128 PatchOutOfRange(__m128 x, __m128 result, uint32_t limit, float finiteResult)
{
    const __m128i magnitude = _mm_and_si128(_mm_castps_si128(x), _mm_set1_epi32(kAbsMask));
    // SSE2 compares integers for greater-than only as signed values. With the sign bit cleared
    // that is harmless, and limit - 1 makes the limit itself count as beyond.
    const __m128i beyond = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(static_cast<int32_t>(limit - 1)));
    if (_mm_movemask_ps(_mm_castsi128_ps(beyond)) == 0) {
        return result;
    }
    const __m128i nonFinite = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(kLargestFinite));
    // ORing with all ones turns the finite result into the NaN pattern in the non-finite lanes.
    const __m128 fixed = _mm_or_ps(_mm_castsi128_ps(nonFinite), _mm_set1_ps(finiteResult));
    const __m128 beyondMask = _mm_castsi128_ps(beyond);
    return _mm_or_ps(_mm_and_ps(beyondMask, fixed), _mm_andnot_ps(beyondMask, result));
}

ZOQ_ROUTINE_CODE __m128 KernelFour(__m128 r, __m128i sign)
{
    const __m128 z = _mm_mul_ps(r, r);
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kS7), z), _mm_set1_ps(kS5));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kS3));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.0f));
    return _mm_xor_ps(_mm_mul_ps(r, p), _mm_castsi128_ps(sign));
}

ZOQ_ROUTINE_CODE __m128 ReduceFour(__m128 x, __m128 k)
{
    const __m128 first = _mm_sub_ps(x, _mm_mul_ps(k, _mm_set1_ps(kPi1)));
    const __m128 second = _mm_sub_ps(first, _mm_mul_ps(k, _mm_set1_ps(kPi2)));
    return _mm_sub_ps(second, _mm_mul_ps(k, _mm_set1_ps(kPi3)));
}

ZOQ_ROUTINE_CODE __m128 SineFour(__m128 x)
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(kAbsMask));
    const __m128 a = _mm_and_ps(x, absMask);
    const __m128 shifter = _mm_set1_ps(kShifter);
    const __m128 s = _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(kInversePi)), shifter);
    const __m128i sign = _mm_xor_si128(_mm_slli_epi32(_mm_castps_si128(s), kSignShift),
                                       _mm_andnot_si128(_mm_castps_si128(absMask), _mm_castps_si128(x)));
    const __m128 result = KernelFour(ReduceFour(a, _mm_sub_ps(s, shifter)), sign);
    return PatchOutOfRange(x, result, kSineLimit, 1.0f);
}

ZOQ_ROUTINE_CODE __m128 CosineFour(__m128 x)
{
    const __m128 shifter = _mm_set1_ps(kShifter);
    const __m128 s = _mm_add_ps(_mm_mul_ps(_mm_add_ps(x, _mm_set1_ps(kHalfPi)), _mm_set1_ps(kInversePi)), shifter);
    const __m128 h = _mm_sub_ps(_mm_sub_ps(s, shifter), _mm_set1_ps(kOneHalf));
    const __m128i sign = _mm_slli_epi32(_mm_castps_si128(s), kSignShift);
    // Both +0 and -0 compare equal to zero, so either gets the correction. The scalar code needs
    // none because it returns 1 before reaching the polynomial.
    const __m128 correction = _mm_and_ps(_mm_cmpeq_ps(x, _mm_setzero_ps()), _mm_set1_ps(kZeroCorrection));
    const __m128 result = _mm_add_ps(KernelFour(ReduceFour(x, h), sign), correction);
    return PatchOutOfRange(x, result, kCosineLimit, 0.0f);
}

} // namespace

// Lanes 1 to 3 of the result become zero rather than keeping the operand's values.
ZOQ_ROUTINE_BODY void SinScalarBody(const __m128* operand, __m128* result)
{
    const __m128 x = *operand;
    *result = _mm_set_ss(SineLane(_mm_cvtss_f32(x)));
}

ZOQ_ROUTINE_BODY void SinVector4Body(const __m128* operand, __m128* result)
{
    const __m128 x = *operand;
    *result = SineFour(x);
}

ZOQ_ROUTINE_BODY void CosScalarBody(const __m128* operand, __m128* result)
{
    const __m128 x = *operand;
    *result = _mm_set_ss(CosineLane(_mm_cvtss_f32(x)));
}

ZOQ_ROUTINE_BODY void CosVector4Body(const __m128* operand, __m128* result)
{
    const __m128 x = *operand;
    *result = CosineFour(x);
}

} // namespace WGFShaderCompilerEncoder

// Each thunk calls its body by the plain assembler name, here SinScalarBody, so the bodies must
// keep C linkage and the Body suffix.
ZOQ_ROUTINE_THUNK(SinScalar);
ZOQ_ROUTINE_THUNK(SinVector4);
ZOQ_ROUTINE_THUNK(CosScalar);
ZOQ_ROUTINE_THUNK(CosVector4);
