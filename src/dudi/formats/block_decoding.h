// The decoders of the block-compressed formats: each reads one 4x4 block and returns one texel of it, never the
// whole block, and reads nothing beyond the block's 8 or 16 bytes.
#pragma once

#include "platform/process.h"

#include <xmmintrin.h>

#include <cstdint>

namespace DUDI {

// Texel t of a block is (x mod 4) + 4 (y mod 4).
__m128 ZOQ_MS_ABI DecodeBc1Texel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc1SrgbTexel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc2Texel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc2SrgbTexel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc3Texel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc3SrgbTexel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc4Texel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc4SignedTexel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc5Texel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc5SignedTexel(const uint8_t* block, uint32_t t);

// The two endpoint colours of a colour block's first four bytes, as (R, G, B, 0) each.
void DecodeRgb565Pair(uint32_t endpoints, __m128* first, __m128* second);
// One channel of an 8-byte channel block (the alpha of BC3, BC4, either half of BC5).
float DecodeBc4Channel(const uint8_t* block, uint32_t t);
float DecodeBc4ChannelSigned(const uint8_t* block, uint32_t t);

// BC6H: R, G, B as floats from the block's halves, and 1.0; a block of a reserved mode gives (0, 0, 0, 1).
const float* DecodeBc6hTexelUnsigned(const uint8_t* block, float* destination, uint32_t t);
const float* DecodeBc6hTexelSigned(const uint8_t* block, float* destination, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc6hUnsignedTexel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc6hSignedTexel(const uint8_t* block, uint32_t t);

// BC7: the texel as four integers 0 to 255; a block without a mode gives (0, 0, 0, 0).
uint32_t* DecodeBc7Block(const uint8_t* block, uint32_t* destination, uint32_t t);
uint32_t* DecodeBc7Mode0(const uint8_t* block, uint32_t* destination, uint32_t t);
uint32_t* DecodeBc7Mode1(const uint8_t* block, uint32_t* destination, uint32_t t);
uint32_t* DecodeBc7Mode2(const uint8_t* block, uint32_t* destination, uint32_t t);
uint32_t* DecodeBc7Mode3(const uint8_t* block, uint32_t* destination, uint32_t t);
uint32_t* DecodeBc7Mode4(const uint8_t* block, uint32_t* destination, uint32_t t);
uint32_t* DecodeBc7Mode5(const uint8_t* block, uint32_t* destination, uint32_t t);
uint32_t* DecodeBc7Mode6(const uint8_t* block, uint32_t* destination, uint32_t t);
uint32_t* DecodeBc7Mode7(const uint8_t* block, uint32_t* destination, uint32_t t);
// An n-bit endpoint channel widened to 8 bits by repeating its top bits; a channel of width 0 is 255.
uint32_t ExpandBitsTo8(uint32_t value, uint32_t bits);
__m128 ZOQ_MS_ABI DecodeBc7Texel(const uint8_t* block, uint32_t t);
__m128 ZOQ_MS_ABI DecodeBc7SrgbTexel(const uint8_t* block, uint32_t t);

} // namespace DUDI
