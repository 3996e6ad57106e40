// The blocks of two end points a channel and an index a texel that blends them: the colour block of BC1 to BC3 and
// the channel block of BC3 to BC5, and BC2's explicit alphas.
#include <array>

#include "host/gpu/bits.h"
#include "host/gpu/fault.h"
#include "host/gpu/floats.h"
#include "host/gpu/surfaces/block_bits.h"
#include "host/gpu/surfaces/block_decoding.h"

namespace Host::Gpu {
namespace {

constexpr uint32_t kHalfBlock = 8;

struct SColour {
    std::array<double, 4> Channels; // red, green, blue, alpha, from 0 to 1
};

SColour FromRgb565(uint32_t code)
{
    return {{Bits(code, 11, 15) / 31.0, Bits(code, 5, 10) / 63.0, Bits(code, 0, 4) / 31.0, 1}};
}

SColour Blend(const SColour& a, const SColour& b, double ofB)
{
    SColour blend;
    for (uint32_t c = 0; c < 4; ++c) {
        blend.Channels[c] = (1 - ofB) * a.Channels[c] + ofB * b.Channels[c];
    }
    return blend;
}

// Eight bytes: two 5:6:5 colours, then a two-bit index a texel. Where the first colour's code is not above the
// second's, and the block may say so, the palette has three colours and transparent black.
SColour ColourBlockTexel(std::span<const uint8_t> half, uint32_t texel, bool mayHaveThreeColours)
{
    const CBlockBits bits(half);
    const uint32_t code0 = bits.At(0, 16), code1 = bits.At(16, 16);
    const SColour c0 = FromRgb565(code0), c1 = FromRgb565(code1);
    switch (bits.At(32 + 2 * texel, 2)) {
    case 0:
        return c0;
    case 1:
        return c1;
    case 2:
        return code0 > code1 || !mayHaveThreeColours ? Blend(c0, c1, 1 / 3.0) : Blend(c0, c1, 0.5);
    default:
        return code0 > code1 || !mayHaveThreeColours ? Blend(c0, c1, 2 / 3.0) : SColour{{0, 0, 0, 0}};
    }
}

// Eight bytes: two eight-bit end points, then a three-bit index a texel. Where the first end point is above the
// second, the indices choose among eight values, else among six and the two ends of the range.
double ChannelBlockTexel(std::span<const uint8_t> half, uint32_t texel, bool isSigned)
{
    const CBlockBits bits(half);
    const auto value = [isSigned](uint32_t code) {
        // A signed code of -128 stands for -1, as -127 does.
        return isSigned ? std::max(SignExtend(code, 8) / 127.0, -1.0) : code / 255.0;
    };
    const int32_t code0 = isSigned ? SignExtend(bits.At(0, 8), 8) : static_cast<int32_t>(bits.At(0, 8));
    const int32_t code1 = isSigned ? SignExtend(bits.At(8, 8), 8) : static_cast<int32_t>(bits.At(8, 8));
    const double a = value(bits.At(0, 8)), b = value(bits.At(8, 8));
    const uint32_t index = bits.At(16 + 3 * texel, 3);
    if (index < 2) {
        return index == 0 ? a : b;
    }
    if (code0 > code1) {
        return ((8 - index) * a + (index - 1) * b) / 7;
    }
    if (index >= 6) {
        return index == 7 ? 1 : (isSigned ? -1 : 0);
    }
    return ((6 - index) * a + (index - 1) * b) / 5;
}

Texel ToTexel(const SColour& colour)
{
    Texel texel;
    for (uint32_t c = 0; c < 4; ++c) {
        texel[c] = FloatBits(static_cast<float>(colour.Channels[c]));
    }
    return texel;
}

} // namespace

Texel DecodeEndPointBlockTexel(BlockCoding coding, Encoding numbers, std::span<const uint8_t> block, uint32_t texel)
{
    const bool isSigned = numbers == Encoding::Snorm;
    SColour colour{{0, 0, 0, 1}};
    switch (coding) {
    case BlockCoding::Bc1:
        colour = ColourBlockTexel(block, texel, true);
        break;
    case BlockCoding::Bc2:
        colour = ColourBlockTexel(block.subspan(kHalfBlock), texel, false);
        colour.Channels[3] = CBlockBits(block).At(4 * texel, 4) / 15.0;
        break;
    case BlockCoding::Bc3:
        colour = ColourBlockTexel(block.subspan(kHalfBlock), texel, false);
        colour.Channels[3] = ChannelBlockTexel(block, texel, false);
        break;
    case BlockCoding::Bc4:
        colour.Channels[0] = ChannelBlockTexel(block, texel, isSigned);
        break;
    case BlockCoding::Bc5:
        colour.Channels[0] = ChannelBlockTexel(block, texel, isSigned);
        colour.Channels[1] = ChannelBlockTexel(block.subspan(kHalfBlock), texel, isSigned);
        break;
    default:
        Fail("block coding %u has no end point blocks", static_cast<uint32_t>(coding));
    }
    if (numbers == Encoding::Srgb) {
        for (uint32_t c = 0; c < 3; ++c) {
            colour.Channels[c] = SrgbToLinear(colour.Channels[c]);
        }
    }
    return ToTexel(colour);
}

} // namespace Host::Gpu
