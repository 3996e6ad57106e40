/*
 * Checks a block's size and the texel's number, then hands the block to the decoder for its coding
 * and returns float bits.
 */
#include "host/gpu/surfaces/block_decoding.h"

#include "host/gpu/fault.h"
#include "host/gpu/floats.h"

namespace Host::Gpu {

Texel DecodeBlockTexel(const SFormat& format, std::span<const uint8_t> block, uint32_t texel)
{
    // The size must be right before first<16>() below, which does not check it.
    if (block.size() != format.Bytes || texel >= kBlockSide * kBlockSide) {
        Fail("texel %u of a block of %u bytes", texel, static_cast<uint32_t>(block.size()));
    }
    switch (format.Blocks) {
    case BlockCoding::Bc6hUnsigned:
    case BlockCoding::Bc6hSigned:
        return DecodeBc6hTexel(format.Blocks == BlockCoding::Bc6hSigned, block.first<16>(), texel);
    case BlockCoding::Bc7: {
        const std::array<uint32_t, 4> values = DecodeBc7Texel(block.first<16>(), texel);
        Texel decoded;
        for (uint32_t c = 0; c < 4; ++c) {
            const double value = values[c] / 255.0;
            // Alpha is never sRGB: a stored 128 gives about 0.502 in alpha but about 0.216 in a
            // colour channel.
            decoded[c] =
                FloatBits(static_cast<float>(format.Numbers == Encoding::Srgb && c < 3 ? SrgbToLinear(value) : value));
        }
        return decoded;
    }
    case BlockCoding::None:
        Fail("surface format %u is not compressed", format.Code);
    default:
        return DecodeEndPointBlockTexel(format.Blocks, format.Numbers, block, texel);
    }
}

} // namespace Host::Gpu
