/*
 * Decodes one texel t, 0 to 15, from a BC1 to BC5 block into four floats. Two building blocks do
 * the work: PaletteColour for the 8-byte colour block and the DecodeBc4Channel pair for the 8-byte
 * single-channel block. The public texel functions combine them, with BC2 and BC3 taking alpha
 * from the first half of the block and colour from the second. No state is kept between calls, so
 * each texel reads its endpoints and index afresh.
 */
#include "dudi/formats/block_decoding.h"
#include "dudi/formats/texel_conversion.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace DUDI {

namespace {

// End points and explicit alphas convert as the normalised formats do, exactly, as Direct3D requires of them
// (Direct3D 11.3, 19.5.9); the derived palette entries are blends within the formats' tolerance.
constexpr float kUnorm4Largest = 15.0f;
// These three bit patterns are the floats nearest to 1/3, 1/7 and 1/5.
constexpr float kOneThird = std::bit_cast<float>(0x3EAAAAABu);
constexpr float kOneSeventh = std::bit_cast<float>(0x3E124925u);
constexpr float kOneFifth = std::bit_cast<float>(0x3E4CCCCDu);

constexpr uint32_t kColourBlockBytes = 8;

// The 48-bit index field of a channel block, bytes 2 to 7 and nothing beyond.
uint64_t ChannelIndices(const uint8_t* block)
{
    // The copy fills the low six bytes, so the upper two must already be zero.
    uint64_t indices = 0;
    std::memcpy(&indices, block + 2, 6);
    return indices;
}

// E0 and E1 already scaled; the eight-value mode when the stored endpoints compare greater.
float InterpolateChannel(float e0, float e1, bool eightValues, uint32_t index, float sixValueLow)
{
    // Valid for indices 2 to 7; callers handle 0 and 1 themselves, as index 0 would wrap here.
    // Index 2 gives k = 1, hence (6 e0 + e1) / 7 with eight values or (4 e0 + e1) / 5 with six.
    const float k = static_cast<float>(index - 1);
    if (eightValues) {
        return (e0 * (7.0f - k) + e1 * k) * kOneSeventh;
    }
    // In the six-value mode, indices 6 and 7 are the fixed ends of the range: the low end differs
    // between unsigned and signed, the high end is 1.
    if (index == 6) {
        return sixValueLow;
    }
    if (index == 7) {
        return 1.0f;
    }
    return (e0 * (5.0f - k) + e1 * k) * kOneFifth;
}

uint32_t ChannelIndex(const uint8_t* block, uint32_t t)
{
    // Three bits a texel, so texel 15 takes bits 45 to 47, the last of the field.
    return static_cast<uint32_t>(ChannelIndices(block) >> (3 * t)) & 7;
}

// The palette colour of texel t of a colour block, with the alpha that the palette gives it (BC1's rules when
// `threeColourAllowed`, else always the four-colour palette with alpha 0).
__m128 PaletteColour(const uint8_t* block, uint32_t t, bool threeColourAllowed)
{
    const uint32_t endpoints = ReadUnaligned<uint32_t>(block);
    __m128 c0, c1;
    DecodeRgb565Pair(endpoints, &c0, &c1);
    // The packed 16-bit endpoints are compared as integers. Equal endpoints select the
    // three-colour palette.
    const bool fourColours = !threeColourAllowed || (endpoints & 0xFFFF) > (endpoints >> 16);
    // For BC2 and BC3 the alpha lane stays 0 here, and WithAlpha overwrites it afterwards.
    const float opaque = threeColourAllowed ? 1.0f : 0.0f;
    const __m128 alpha = _mm_setr_ps(0, 0, 0, opaque);
    // Two bits a texel: texel 5 uses bits 10 and 11 of the word at byte 4.
    const uint32_t index = (ReadUnaligned<uint32_t>(block + 4) >> (2 * t)) & 3;
    switch (index) {
    case 0:
        return _mm_add_ps(c0, alpha);
    case 1:
        return _mm_add_ps(c1, alpha);
    case 2:
        if (fourColours) {
            return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_add_ps(c0, c0), c1), _mm_set1_ps(kOneThird)), alpha);
        }
        return _mm_add_ps(_mm_mul_ps(_mm_add_ps(c0, c1), _mm_set1_ps(0.5f)), alpha);
    default:
        if (fourColours) {
            return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_add_ps(c1, c1), c0), _mm_set1_ps(kOneThird)), alpha);
        }
        // The fourth entry of the three-colour palette is transparent black, so alpha is 0 as
        // well.
        return _mm_setzero_ps();
    }
}

__m128 WithAlpha(__m128 colour, float alpha)
{
    float lanes[4];
    _mm_storeu_ps(lanes, colour);
    lanes[3] = alpha;
    return _mm_loadu_ps(lanes);
}

float Bc2Alpha(const uint8_t* block, uint32_t t)
{
    // Four bits a texel over the first eight bytes: a stored 15 gives 1.0, and texel 15 sits in
    // bits 60 to 63.
    return static_cast<float>((ReadUnaligned<uint64_t>(block) >> (4 * t)) & 0xF) / kUnorm4Largest;
}

} // namespace

void DecodeRgb565Pair(uint32_t endpoints, __m128* first, __m128* second)
{
    float channels[2][4];
    for (uint32_t e = 0; e < 2; ++e) {
        // The low 16 bits hold the first endpoint, the high 16 bits the second.
        const uint32_t colour = (endpoints >> (16 * e)) & 0xFFFF;
        const uint32_t red = colour >> 11, green = (colour >> 5) & 0x3F, blue = colour & 0x1F;
        // The top bits are repeated below to widen to eight bits: red 16 becomes 128 | 4 = 132 and
        // red 31 becomes 255, so full intensity gives exactly 1.0.
        channels[e][0] = static_cast<float>((red << 3) | (red >> 2)) / kUnorm8Largest;
        channels[e][1] = static_cast<float>((green << 2) | (green >> 4)) / kUnorm8Largest;
        channels[e][2] = static_cast<float>((blue << 3) | (blue >> 2)) / kUnorm8Largest;
        // PaletteColour adds its alpha to this lane, so it has to be zero.
        channels[e][3] = 0.0f;
    }
    *first = _mm_loadu_ps(channels[0]);
    *second = _mm_loadu_ps(channels[1]);
}

float DecodeBc4Channel(const uint8_t* block, uint32_t t)
{
    const uint32_t e0 = block[0], e1 = block[1];
    const float scaled0 = static_cast<float>(e0) / kUnorm8Largest, scaled1 = static_cast<float>(e1) / kUnorm8Largest;
    const uint32_t index = ChannelIndex(block, t);
    if (index < 2) {
        return index == 0 ? scaled0 : scaled1;
    }
    // The mode comes from the stored bytes: 255 and 0 give eight values, and index 2 is then 6/7.
    return InterpolateChannel(scaled0, scaled1, e0 > e1, index, 0.0f);
}

float DecodeBc4ChannelSigned(const uint8_t* block, uint32_t t)
{
    const int32_t e0 = static_cast<int8_t>(block[0]), e1 = static_cast<int8_t>(block[1]);
    // -128 stands for -1.0 as -127 does, also as an end of the interpolation: from -128/127 the palette would reach
    // below the signed normalized range.
    const float scaled0 = std::max(static_cast<float>(e0) / kSnorm8Largest, -1.0f);
    const float scaled1 = std::max(static_cast<float>(e1) / kSnorm8Largest, -1.0f);
    const uint32_t index = ChannelIndex(block, t);
    if (index < 2) {
        return index == 0 ? scaled0 : scaled1;
    }
    // The comparison uses the bytes before clamping, so -127 followed by -128 selects eight values
    // although both scale to -1.0.
    return InterpolateChannel(scaled0, scaled1, e0 > e1, index, -1.0f);
}

__m128 ZOQ_MS_ABI DecodeBc1Texel(const uint8_t* block, uint32_t t)
{
    return PaletteColour(block, t, true);
}

__m128 ZOQ_MS_ABI DecodeBc1SrgbTexel(const uint8_t* block, uint32_t t)
{
    // The palette is blended in the encoded values and converted to linear afterwards.
    return SrgbToLinearRgb(DecodeBc1Texel(block, t));
}

__m128 ZOQ_MS_ABI DecodeBc2Texel(const uint8_t* block, uint32_t t)
{
    return WithAlpha(PaletteColour(block + kColourBlockBytes, t, false), Bc2Alpha(block, t));
}

__m128 ZOQ_MS_ABI DecodeBc2SrgbTexel(const uint8_t* block, uint32_t t)
{
    return SrgbToLinearRgb(DecodeBc2Texel(block, t));
}

__m128 ZOQ_MS_ABI DecodeBc3Texel(const uint8_t* block, uint32_t t)
{
    // The alpha half has the layout of a BC4 block, so the same channel decoder serves it.
    return WithAlpha(PaletteColour(block + kColourBlockBytes, t, false), DecodeBc4Channel(block, t));
}

__m128 ZOQ_MS_ABI DecodeBc3SrgbTexel(const uint8_t* block, uint32_t t)
{
    return SrgbToLinearRgb(DecodeBc3Texel(block, t));
}

__m128 ZOQ_MS_ABI DecodeBc4Texel(const uint8_t* block, uint32_t t)
{
    return _mm_setr_ps(DecodeBc4Channel(block, t), 0.0f, 0.0f, 1.0f);
}

__m128 ZOQ_MS_ABI DecodeBc4SignedTexel(const uint8_t* block, uint32_t t)
{
    return _mm_setr_ps(DecodeBc4ChannelSigned(block, t), 0.0f, 0.0f, 1.0f);
}

__m128 ZOQ_MS_ABI DecodeBc5Texel(const uint8_t* block, uint32_t t)
{
    // Two independent channel blocks, red in bytes 0 to 7 and green in bytes 8 to 15.
    return _mm_setr_ps(DecodeBc4Channel(block, t), DecodeBc4Channel(block + 8, t), 0.0f, 1.0f);
}

__m128 ZOQ_MS_ABI DecodeBc5SignedTexel(const uint8_t* block, uint32_t t)
{
    return _mm_setr_ps(DecodeBc4ChannelSigned(block, t), DecodeBc4ChannelSigned(block + 8, t), 0.0f, 1.0f);
}

} // namespace DUDI
