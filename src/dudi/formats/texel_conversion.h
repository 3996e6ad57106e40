// The conversions that several texel fragments share: halves to floats, sRGB to linear, and the 4x4 transposes.
#pragma once

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace DUDI {

// A texel as the fragments hand it on: four 32-bit lanes, floats or integers as the format's class says.
struct STexel {
    uint32_t Bits[4];
};

// A field at any alignment.
template <typename TField>
TField ReadUnaligned(const uint8_t* address)
{
    TField field;
    std::memcpy(&field, address, sizeof(field));
    return field;
}

// A normalised code converts as its value over the largest code of its width: one division of two exact integers,
// rounded once, so that every code gives the float nearest its value and the largest gives 1.0 (Direct3D 11.3,
// 3.2.3.2). A multiplication by the reciprocal would round twice and miss some codes by a unit.
inline constexpr float kUnorm8Largest = 255.0f;
inline constexpr float kSnorm8Largest = 127.0f;

STexel ToTexel(__m128 value);
__m128 FromTexel(const STexel& texel);

// The single-precision value of one half; every half is exact as a float, NaN payloads are kept and not quieted.
uint32_t HalfBitsToFloatBits(uint32_t half);
// Four consecutive halves at `halves` (x, y, z, w).
__m128 HalfToFloat4(const uint16_t* halves);
// The eight halves of one vector: halves 0 to 3, then halves 4 to 7.
struct SHalfPair {
    __m128 Low;
    __m128 High;
};
SHalfPair HalfToFloat8(__m128 halves);

// Components 0 to 2 from sRGB to linear, component 3 unchanged. The curve scale is one unit above the nearest float
// of 1/1.055, and the threshold is exclusive; the BC7 decoder keeps its own, inclusive rule.
__m128 SrgbToLinearRgb(__m128 value);

// Output vector j takes component j of rows 0 to 3.
void Transpose4x4(const __m128 rows[4], __m128 columns[4]);
// Rows at the four addresses of `rows` (16 bytes each, 16-aligned); the columns go to the 64 bytes at `destination`.
void Transpose4x4FromPointers(const float* const* rows, float* destination);

} // namespace DUDI
