/*
 * Decodes single texels of BC7 blocks. DecodeBc7Block takes the mode from the lowest set bit of
 * byte 0 and calls that mode's instance of DecodeMode, which reads the header, endpoints and
 * p-bits in stream order, then the indices of the one texel, and blends an endpoint pair into four
 * integers from 0 to 255. DecodeBc7Texel and DecodeBc7SrgbTexel turn these into floats. Nothing is
 * kept between calls, so the header is parsed again for every texel.
 */
#include "dudi/formats/block_decoding.h"
#include "dudi/formats/partition_tables.h"

#include <cmath>
#include <utility>

namespace DUDI {

namespace {

// One mode's field widths in bits; zero means the mode lacks the field. PBits is the block's
// total, not a count per endpoint, and each ChannelBits entry is the width for one endpoint.
struct SBc7ModeInfo {
    uint8_t SubsetsMinusOne;
    uint8_t PartitionBits;
    uint8_t PBits;
    uint8_t RotationBits;
    uint8_t IndexSelectionBits;
    uint8_t IndexBits;
    uint8_t SecondaryIndexBits;
    uint8_t ChannelBits[4]; // red, green, blue, alpha
};

// Indexed by mode number. Each row must account for exactly 128 bits: mode 1 has 2 mode bits, 6
// partition bits, 4 endpoints of 18 bits and 2 p-bits, which makes 82, and its indices take 16 * 3
// - 2 = 46.
constexpr SBc7ModeInfo Bc7ModeInfo[8] = {
    {2, 4, 6, 0, 0, 3, 0, {4, 4, 4, 0}}, {1, 6, 2, 0, 0, 3, 0, {6, 6, 6, 0}}, {2, 6, 0, 0, 0, 2, 0, {5, 5, 5, 0}},
    {1, 6, 4, 0, 0, 2, 0, {7, 7, 7, 0}}, {0, 0, 0, 2, 1, 2, 3, {5, 5, 5, 6}}, {0, 0, 0, 2, 0, 2, 2, {7, 7, 7, 8}},
    {0, 0, 2, 0, 0, 4, 0, {7, 7, 7, 7}}, {1, 6, 4, 0, 0, 2, 0, {5, 5, 5, 5}},
};

constexpr uint32_t kChannels = 4;
constexpr uint32_t kMaxEndpoints = 6;
constexpr uint32_t kAlpha = 3;

// A mode whose p-bits are fewer than its endpoints shares each between an endpoint pair.
uint32_t PBitOf(const SBc7ModeInfo& info, const uint32_t* pBits, uint32_t endpoint)
{
    // Mode 1 has 2 p-bits for 4 endpoints, so endpoints 2 and 3 both read pBits[1]; mode 3 has 4
    // for 4 and reads them one to one.
    const uint32_t endpoints = 2u * (info.SubsetsMinusOne + 1u);
    return info.PBits == endpoints ? pBits[endpoint] : pBits[endpoint / 2];
}

// The bit position of texel t's index in an index set that starts at `start`: every earlier texel's index, each
// anchor's one bit short.
uint32_t IndexPosition(uint32_t start, uint32_t bits, uint32_t subsets, uint32_t partition, uint32_t t)
{
    uint32_t position = start;
    for (uint32_t texel = 0; texel < t; ++texel) {
        // With one subset and 4-bit indices from bit 65, texel 0 is the anchor, so texel 2 starts
        // at 65 + 3 + 4 = 72.
        position += bits - (IsAnchor(subsets, partition, texel) ? 1 : 0);
    }
    return position;
}

uint32_t ReadIndex(const CBlockBits& bits, uint32_t start, uint32_t width, uint32_t subsets, uint32_t partition,
                   uint32_t t)
{
    const uint32_t position = IndexPosition(start, width, subsets, partition, t);
    // The bit an anchor leaves out is its top one, which is zero by definition, so the shorter
    // field is already the full index.
    return bits.Field(position, width - (IsAnchor(subsets, partition, t) ? 1 : 0));
}

uint32_t Interpolate(uint32_t e0, uint32_t e1, int32_t weight)
{
    // Weights run from 0 to 64 and the 32 rounds to nearest: 0 and 255 at weight 21 give (5355 +
    // 32) >> 6 = 84.
    return static_cast<uint32_t>((static_cast<int32_t>(e0) * (64 - weight) + static_cast<int32_t>(e1) * weight + 32) >>
                                 6) &
           0xFF;
}

// The block must really be of this mode, since its mode bits are skipped unread. destination needs
// room for four values and is returned.
template <uint32_t Mode>
uint32_t* DecodeMode(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    constexpr SBc7ModeInfo info = Bc7ModeInfo[Mode];
    constexpr uint32_t subsets = info.SubsetsMinusOne + 1u;
    constexpr uint32_t endpoints = 2 * subsets;
    const CBlockBits bits(block);
    // The mode prefix is Mode zeros and a one, so mode 4's fields start at bit 5.
    uint32_t position = Mode + 1;
    // Advances the shared position, so the calls below must stay in the order of the fields in the
    // block.
    const auto take = [&](uint32_t count) {
        const uint32_t value = bits.Field(position, count);
        position += count;
        return value;
    };
    const uint32_t partition = take(info.PartitionBits);
    const uint32_t rotation = take(info.RotationBits);
    const uint32_t indexSelection = take(info.IndexSelectionBits);
    uint32_t colours[kMaxEndpoints][kChannels] = {};
    // Channel is the outer loop because the block stores red for all endpoints, then green, and so
    // on.
    for (uint32_t c = 0; c < kChannels; ++c) {
        for (uint32_t e = 0; e < endpoints; ++e) {
            colours[e][c] = take(info.ChannelBits[c]);
        }
    }
    uint32_t pBits[kMaxEndpoints] = {};
    for (uint32_t p = 0; p < info.PBits; ++p) {
        pBits[p] = take(1);
    }
    // In the other modes with p-bits alpha has no stored bits; a p-bit there would give it width 1
    // and lose the implied 255.
    const bool alphaTakesPBit = Mode == 6 || Mode == 7;
    for (uint32_t e = 0; e < endpoints; ++e) {
        for (uint32_t c = 0; c < kChannels; ++c) {
            uint32_t width = info.ChannelBits[c];
            if (info.PBits != 0 && (c != kAlpha || alphaTakesPBit)) {
                // The p-bit becomes the new lowest bit: in mode 6, a 7-bit 100 with p-bit 1
                // becomes the 8-bit 201.
                colours[e][c] = colours[e][c] << 1 | PBitOf(info, pBits, e);
                ++width;
            }
            colours[e][c] = ExpandBitsTo8(colours[e][c], width);
        }
    }
    const uint32_t subset = SubsetOf(subsets, partition, t);
    const uint32_t primary = ReadIndex(bits, position, info.IndexBits, subsets, partition, t);
    uint32_t colourIndex = primary, alphaIndex = primary;
    uint32_t colourBits = info.IndexBits, alphaBits = info.IndexBits;
    if (info.SecondaryIndexBits != 0) {
        // Modes with a second index set have a single subset, so the first set is just one bit
        // short: in mode 4 it starts at bit 50 and the second at 50 + 32 - 1 = 81.
        const uint32_t secondaryStart = position + kBlockTexels * info.IndexBits - 1;
        const uint32_t secondary = ReadIndex(bits, secondaryStart, info.SecondaryIndexBits, 1, 0, t);
        alphaIndex = secondary;
        alphaBits = info.SecondaryIndexBits;
        // Only mode 4 can set this bit. Index and width must swap together, because the width
        // picks the weight table.
        if (indexSelection != 0) {
            std::swap(colourIndex, alphaIndex);
            std::swap(colourBits, alphaBits);
        }
    }
    const uint32_t* e0 = colours[2 * subset];
    const uint32_t* e1 = colours[2 * subset + 1];
    for (uint32_t c = 0; c < kChannels; ++c) {
        const bool isAlpha = c == kAlpha;
        const int32_t weight = WeightsOfWidth(isAlpha ? alphaBits : colourBits)[isAlpha ? alphaIndex : colourIndex];
        destination[c] = Interpolate(e0[c], e1[c], weight);
    }
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It comes after blending, so that
    // the channel stored as alpha has used the alpha indices.
    if (rotation != 0) {
        std::swap(destination[rotation - 1], destination[kAlpha]);
    }
    return destination;
}

using ModeDecoder = uint32_t* (*)(const uint8_t*, uint32_t*, uint32_t);

constexpr float kSrgbThreshold = 0.04045f;
constexpr float kSrgbOffset = 0.055f;
constexpr float kSrgbScale = 1.055f;
constexpr float kSrgbLinearDivisor = 12.92f;
constexpr float kSrgbExponent = 2.4f;

} // namespace

uint32_t ExpandBitsTo8(uint32_t value, uint32_t bits)
{
    // Without this case a channel with no stored bits would come out as 0, making blocks without
    // alpha transparent instead of opaque.
    if (bits == 0) {
        return 0xFF;
    }
    // The 5-bit value 19 is placed as 152, and 152 >> 5 = 4 fills the low bits, giving 156. One
    // repeat fills the gap for widths from 4 to 8.
    const uint32_t placed = value << (8 - bits);
    return (placed | placed >> bits) & 0xFF;
}

uint32_t* DecodeBc7Mode0(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    return DecodeMode<0>(block, destination, t);
}

uint32_t* DecodeBc7Mode1(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    return DecodeMode<1>(block, destination, t);
}

uint32_t* DecodeBc7Mode2(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    return DecodeMode<2>(block, destination, t);
}

uint32_t* DecodeBc7Mode3(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    return DecodeMode<3>(block, destination, t);
}

uint32_t* DecodeBc7Mode4(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    return DecodeMode<4>(block, destination, t);
}

uint32_t* DecodeBc7Mode5(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    return DecodeMode<5>(block, destination, t);
}

uint32_t* DecodeBc7Mode6(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    return DecodeMode<6>(block, destination, t);
}

uint32_t* DecodeBc7Mode7(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    return DecodeMode<7>(block, destination, t);
}

uint32_t* DecodeBc7Block(const uint8_t* block, uint32_t* destination, uint32_t t)
{
    static constexpr ModeDecoder kModes[8] = {DecodeBc7Mode0, DecodeBc7Mode1, DecodeBc7Mode2, DecodeBc7Mode3,
                                              DecodeBc7Mode4, DecodeBc7Mode5, DecodeBc7Mode6, DecodeBc7Mode7};
    for (uint32_t mode = 0; mode < 8; ++mode) {
        // The lowest set bit decides; higher ones are payload. A first byte of 0x50 is mode 4,
        // although bit 6 is set too.
        if ((block[0] >> mode) & 1) {
            return kModes[mode](block, destination, t);
        }
    }
    for (uint32_t c = 0; c < kChannels; ++c) {
        destination[c] = 0;
    }
    return destination;
}

__m128 ZOQ_MS_ABI DecodeBc7Texel(const uint8_t* block, uint32_t t)
{
    uint32_t texel[kChannels];
    DecodeBc7Block(block, texel, t);
    return _mm_setr_ps(static_cast<float>(texel[0]) / 255.0f, static_cast<float>(texel[1]) / 255.0f,
                       static_cast<float>(texel[2]) / 255.0f, static_cast<float>(texel[3]) / 255.0f);
}

// This decoder's own sRGB rule: divisions, an inclusive threshold and the standard power function.
__m128 ZOQ_MS_ABI DecodeBc7SrgbTexel(const uint8_t* block, uint32_t t)
{
    uint32_t texel[kChannels];
    DecodeBc7Block(block, texel, t);
    float lanes[kChannels];
    for (uint32_t c = 0; c < kChannels; ++c) {
        const float x = static_cast<float>(texel[c]) / 255.0f;
        // Alpha is stored linearly in sRGB formats, so it is only scaled.
        if (c == kAlpha) {
            lanes[c] = x;
        } else {
            lanes[c] =
                x <= kSrgbThreshold ? x / kSrgbLinearDivisor : std::pow((x + kSrgbOffset) / kSrgbScale, kSrgbExponent);
        }
    }
    return _mm_loadu_ps(lanes);
}

} // namespace DUDI
