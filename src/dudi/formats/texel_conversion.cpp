/*
 * Widens half-precision and sRGB texel values to linear floats and turns 4x4 blocks of floats from
 * rows into columns. The two vector entry points for halves zero-extend their 16-bit codes to
 * 32-bit lanes and share one conversion routine, which gives the same bits as the scalar function,
 * so a change to either rule belongs in both. The functions keep no state of their own, so they
 * need no order of calls.
 */
#include "dudi/formats/texel_conversion.h"

#include "encoder/runtime/power.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

namespace DUDI {

namespace {

constexpr uint32_t kHalfExponentMask = 0x1F;
constexpr uint32_t kHalfMantissaBits = 10;
// The difference of the two exponent biases, 112, which is added to a half's exponent to give the
// float's.
constexpr uint32_t kFloatExponentRebias = 127 - 15;
constexpr uint32_t kFloatInfinityExponent = 0xFF;

constexpr float kSrgbThreshold = std::bit_cast<float>(0x3D25AEE6u);   // 0.04045
constexpr float kSrgbLinearScale = std::bit_cast<float>(0x3D9E8391u); // 1/12.92
constexpr float kSrgbOffset = std::bit_cast<float>(0x3D6147AEu);      // 0.055
constexpr float kSrgbCurveScale = std::bit_cast<float>(0x3F72A76Fu);  // just above 1/1.055
constexpr float kSrgbExponent = std::bit_cast<float>(0x4019999Au);    // 2.4

} // namespace

STexel ToTexel(__m128 value)
{
    STexel texel;
    std::memcpy(texel.Bits, &value, sizeof(texel.Bits));
    return texel;
}

__m128 FromTexel(const STexel& texel)
{
    __m128 value;
    std::memcpy(&value, texel.Bits, sizeof(texel.Bits));
    return value;
}

// For example 0xC000 has its sign set and exponent 16, which becomes 128, so the result is
// 0xC0000000, or -2.0.
uint32_t HalfBitsToFloatBits(uint32_t half)
{
    const uint32_t sign = (half & 0x8000) << 16;
    const uint32_t exponent = (half >> kHalfMantissaBits) & kHalfExponentMask;
    const uint32_t mantissa = half & ((1u << kHalfMantissaBits) - 1);
    if (exponent == 0) {
        // A denormal half is a normal float: m x 2^-24, exact.
        const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
        return sign | std::bit_cast<uint32_t>(magnitude);
    }
    const uint32_t floatExponent =
        exponent == kHalfExponentMask ? kFloatInfinityExponent : exponent + kFloatExponentRebias;
    return sign | floatExponent << 23 | mantissa << 13;
}

namespace {

// Four halves, zero-extended in the lanes, converted together by the bit rule: exponent rebased and mantissa shifted,
// the all-ones exponent kept all ones. Only when some lane has a zero exponent are the lanes also converted as
// mantissa x 2^-24 (exact) and the zero-exponent lanes taken from that.
__m128 HalvesToFloats(__m128i halves)
{
    const __m128i magnitude = _mm_and_si128(halves, _mm_set1_epi32(0x7FFF));
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(halves, _mm_set1_epi32(0x8000)), 16);
    // With the sign masked off, the signed compare is true just for exponent 31. Rebasing makes
    // that 143, and OR-ing in 0xFF lifts it to 255 without touching the mantissa.
    const __m128i special = _mm_and_si128(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7BFF)),
                                          _mm_set1_epi32(static_cast<int32_t>(kFloatInfinityExponent << 23)));
    __m128i result = _mm_or_si128(
        _mm_add_epi32(_mm_slli_epi32(magnitude, 13), _mm_set1_epi32(static_cast<int32_t>(kFloatExponentRebias << 23))),
        special);
    // Rebasing alone would turn a zero half into 2^-15, since its exponent field would become 112;
    // these lanes need the multiplied value instead.
    const __m128i zeroExponent = _mm_cmpeq_epi32(_mm_and_si128(magnitude, _mm_set1_epi32(0x7C00)), _mm_setzero_si128());
    if (_mm_movemask_epi8(zeroExponent) != 0) {
        const __m128i small = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(magnitude), _mm_set1_ps(0x1p-24f)));
        result = _mm_or_si128(_mm_and_si128(zeroExponent, small), _mm_andnot_si128(zeroExponent, result));
    }
    return _mm_castsi128_ps(_mm_or_si128(result, sign));
}

} // namespace

__m128 HalfToFloat4(const uint16_t* halves)
{
    // Reads exactly 8 bytes and needs no 16-byte alignment.
    const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(halves));
    return HalvesToFloats(_mm_unpacklo_epi16(packed, _mm_setzero_si128()));
}

SHalfPair HalfToFloat8(__m128 halves)
{
    const __m128i packed = _mm_castps_si128(halves);
    return {HalvesToFloats(_mm_unpacklo_epi16(packed, _mm_setzero_si128())),
            HalvesToFloats(_mm_unpackhi_epi16(packed, _mm_setzero_si128()))};
}

__m128 SrgbToLinearRgb(__m128 value)
{
    float lanes[4];
    _mm_storeu_ps(lanes, value);
    // Lane 3 stays 0 so that the power call has a defined input there; its result is not used.
    float curveBase[4] = {0, 0, 0, 0};
    for (uint32_t c = 0; c < 3; ++c) {
        curveBase[c] = (lanes[c] + kSrgbOffset) * kSrgbCurveScale;
    }
    float curve[4];
    _mm_storeu_ps(curve, WGFShaderCompilerEncoder::PowVector4(
                             _mm_loadu_ps(curveBase), _mm_setr_ps(kSrgbExponent, kSrgbExponent, kSrgbExponent, 1.0f)));
    for (uint32_t c = 0; c < 3; ++c) {
        // The curve is computed for all three colour lanes and dropped below the threshold, which
        // also covers negative inputs. A NaN fails the compare and takes the curve.
        lanes[c] = lanes[c] < kSrgbThreshold ? lanes[c] * kSrgbLinearScale : curve[c];
    }
    return _mm_loadu_ps(lanes);
}

void Transpose4x4(const __m128 rows[4], __m128 columns[4])
{
    // Working on copies lets `columns` be the same array as `rows`.
    __m128 r0 = rows[0], r1 = rows[1], r2 = rows[2], r3 = rows[3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    columns[0] = r0;
    columns[1] = r1;
    columns[2] = r2;
    columns[3] = r3;
}

void Transpose4x4FromPointers(const float* const* rows, float* destination)
{
    // All four rows are loaded before the first store, so the destination may overlap them. The
    // aligned stores below need a 16-aligned destination too.
    const __m128 loaded[4] = {_mm_load_ps(rows[0]), _mm_load_ps(rows[1]), _mm_load_ps(rows[2]), _mm_load_ps(rows[3])};
    __m128 columns[4];
    Transpose4x4(loaded, columns);
    for (uint32_t j = 0; j < 4; ++j) {
        _mm_store_ps(destination + 4 * j, columns[j]);
    }
}

} // namespace DUDI
