// BC7: eight modes, told apart by the lowest set bit of the block, of one to three subsets with end points of RGB or
// RGBA, and in two modes separate indices for colour and alpha.
#include <algorithm>
#include <array>
#include <bit>

#include "host/gpu/surfaces/block_bits.h"
#include "host/gpu/surfaces/block_decoding.h"
#include "host/gpu/surfaces/block_partitions.h"

namespace Host::Gpu {
namespace {

struct SBc7Mode {
    uint8_t Subsets;
    uint8_t PartitionBits;
    uint8_t RotationBits;
    uint8_t IndexSelectionBits;
    uint8_t ColourBits;
    uint8_t AlphaBits;
    uint8_t EndPointPBits; // one a end point
    uint8_t SharedPBits;   // one a subset
    uint8_t IndexBits;
    uint8_t SecondIndexBits;
};

// clang-format off
constexpr SBc7Mode kModes[] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};
// clang-format on

constexpr uint32_t kMaxEndPoints = 6;
constexpr uint32_t kAlpha = 3;

using EndPoints = std::array<std::array<uint32_t, 4>, kMaxEndPoints>;

// A value of `bits` to eight, its top bits repeated below it; no bits at all is 255.
uint32_t Widen(uint32_t value, uint32_t bits)
{
    if (bits == 0) {
        return 255;
    }
    const uint32_t top = value << (8 - bits);
    return (top | top >> bits) & 0xFF;
}

EndPoints ReadEndPoints(const SBc7Mode& mode, CBlockBits& bits)
{
    const uint32_t count = 2u * mode.Subsets;
    EndPoints ends{};
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t e = 0; e < count; ++e) {
            ends[e][c] = bits.Take(c == kAlpha ? mode.AlphaBits : mode.ColourBits);
        }
    }
    std::array<uint32_t, kMaxEndPoints> pBits{};
    for (uint32_t e = 0; e < count; ++e) {
        pBits[e] = mode.EndPointPBits != 0 ? bits.Take(1) : 0;
    }
    for (uint32_t s = 0; s < mode.Subsets && mode.SharedPBits != 0; ++s) {
        pBits[2 * s] = pBits[2 * s + 1] = bits.Take(1);
    }
    const bool hasPBits = mode.EndPointPBits != 0 || mode.SharedPBits != 0;
    for (uint32_t e = 0; e < count; ++e) {
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t width = c == kAlpha ? mode.AlphaBits : mode.ColourBits;
            const bool withPBit = hasPBits && width != 0;
            ends[e][c] = Widen(withPBit ? ends[e][c] << 1 | pBits[e] : ends[e][c], width + (withPBit ? 1 : 0));
        }
    }
    return ends;
}

// The index of `texel` in a set of indices that starts at `first`, anchors having a bit less.
uint32_t IndexOf(const CBlockBits& bits, uint32_t first, uint32_t indexBits, uint32_t subsets, uint32_t partition,
                 uint32_t texel)
{
    uint32_t at = first;
    for (uint32_t t = 0; t < texel; ++t) {
        at += IsAnchor(subsets, partition, t) ? indexBits - 1 : indexBits;
    }
    return bits.At(at, IsAnchor(subsets, partition, texel) ? indexBits - 1 : indexBits);
}

} // namespace

std::array<uint32_t, 4> DecodeBc7Texel(std::span<const uint8_t, 16> block, uint32_t texel)
{
    const auto number = static_cast<uint32_t>(std::countr_zero(block[0]));
    if (number >= std::size(kModes)) {
        return {0, 0, 0, 0}; // a block of no mode
    }
    const SBc7Mode& mode = kModes[number];
    CBlockBits bits(block);
    bits.Skip(number + 1);
    const uint32_t partition = bits.Take(mode.PartitionBits);
    const uint32_t rotation = bits.Take(mode.RotationBits);
    const uint32_t selection = bits.Take(mode.IndexSelectionBits);
    const EndPoints ends = ReadEndPoints(mode, bits);

    const uint32_t subset = SubsetOf(mode.Subsets, partition, texel);
    const uint32_t firstIndex = bits.Position();
    const uint32_t secondIndex = firstIndex + 16 * mode.IndexBits - mode.Subsets;
    const uint32_t index = IndexOf(bits, firstIndex, mode.IndexBits, mode.Subsets, partition, texel);
    uint32_t colourIndex = index, colourBits = mode.IndexBits, alphaIndex = index, alphaBits = mode.IndexBits;
    if (mode.SecondIndexBits != 0) {
        alphaIndex = IndexOf(bits, secondIndex, mode.SecondIndexBits, 1, 0, texel);
        alphaBits = mode.SecondIndexBits;
        if (selection != 0) {
            std::swap(colourIndex, alphaIndex);
            std::swap(colourBits, alphaBits);
        }
    }
    std::array<uint32_t, 4> result;
    for (uint32_t c = 0; c < 4; ++c) {
        const bool alpha = c == kAlpha;
        result[c] = Interpolate(ends[2 * subset][c], ends[2 * subset + 1][c], alpha ? alphaIndex : colourIndex,
                                alpha ? alphaBits : colourBits);
    }
    if (rotation != 0) {
        std::swap(result[rotation - 1], result[kAlpha]);
    }
    return result;
}

} // namespace Host::Gpu
