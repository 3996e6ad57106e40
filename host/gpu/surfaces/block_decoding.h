#pragma once

#include <cstdint>
#include <span>

#include "host/gpu/surfaces/format.h"

namespace Host::Gpu {

// The texture units' decode of the block-compressed formats: one texel of a block of 4 x 4, by Direct3D's rules, as
// the bits of floats. `texel` is x + 4 y within the block. Colour channels of an sRGB format come out linear.
Texel DecodeBlockTexel(const SFormat& format, std::span<const uint8_t> block, uint32_t texel);

// The three families of block layouts, each on its own.
Texel DecodeEndPointBlockTexel(BlockCoding coding, Encoding numbers, std::span<const uint8_t> block, uint32_t texel);
Texel DecodeBc6hTexel(bool isSigned, std::span<const uint8_t, 16> block, uint32_t texel);
// Four channels of 0 to 255.
std::array<uint32_t, 4> DecodeBc7Texel(std::span<const uint8_t, 16> block, uint32_t texel);

} // namespace Host::Gpu
