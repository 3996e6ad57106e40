/*
 * Checks the texel fetches for the block formats numbered 71 to 99 in two ways. Hand-built blocks,
 * filled with Put and read with Texel, pin exact values at the edge cases. Random blocks from
 * fixed seeds are compared with reference decoders defined here: exact fractions within a
 * tolerance for formats 71 to 84, whole-block integer decoders that must match exactly for BC7 and
 * BC6H. Both whole-block decoders call SubsetOf and IsAnchor instead of holding partition tables
 * of their own, so a separate test checks the anchors against the subsets.
 */
#include "dudi/formats/block_decoding.h"
#include "dudi/formats/fetch_fragments.h"
#include "dudi/formats/partition_tables.h"
#include "host/gpu/floats.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace DUDI {
namespace {

using Block = std::array<uint8_t, 16>;
using Floats = std::array<float, 4>;

// The format number selects a fetch function, which decodes the single texel t (0 to 15) of the
// 16-byte block. The four lanes come back as red, green, blue and alpha.
Floats Texel(int32_t format, const Block& block, uint32_t t)
{
    const __m128 value = SelectTexelFetchFragment(format)(block.data(), t);
    Floats lanes;
    std::memcpy(lanes.data(), &value, sizeof(lanes));
    return lanes;
}

// Comparing bit patterns is stricter than comparing floats: +0 and -0 differ here, although ==
// calls them equal.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Writes `count` bits of `value` at `position` of a little-endian bit stream.
void Put(Block& block, uint32_t position, uint32_t count, uint64_t value)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bit = position + i;
        const uint32_t set = static_cast<uint32_t>((value >> i) & 1);
        // The old bit is cleared before the new one is set, so a field can be written again over
        // an earlier value, as many tests do, and the bits around it stay as they were.
        block[bit / 8] = static_cast<uint8_t>((block[bit / 8] & ~(1u << (bit % 8))) | set << (bit % 8));
    }
}

TEST(Bc1To5, ColourPalettesFollowTheOrderOfTheEndpoints)
{
    Block block{};
    Put(block, 0, 16, 0xFFFF);
    // c0 = 0xFFFF is greater than c1 = 0, which selects four colours: index 2 is (2 * 1 + 0) / 3
    // and index 3 is (1 + 2 * 0) / 3.
    Put(block, 16, 16, 0x0000);
    Put(block, 32, 32, 0xE4); // texels 0 to 3 take indices 0, 1, 2, 3
    EXPECT_EQ(Texel(71, block, 0), (Floats{1, 1, 1, 1}));
    EXPECT_EQ(Bits(Texel(71, block, 2)[0]), 0x3F2AAAABu);
    EXPECT_EQ(Texel(71, block, 2)[3], 1.0f);
    EXPECT_EQ(Texel(71, block, 3)[1], std::bit_cast<float>(0x3EAAAAABu));

    Put(block, 16, 16, 0xFFFF); // equal endpoints: three colours and transparent black
    EXPECT_EQ(Texel(71, block, 2), (Floats{1, 1, 1, 1}));
    EXPECT_EQ(Texel(71, block, 3), (Floats{0, 0, 0, 0}));

    Block bc2{};
    Put(bc2, 0, 64, 0); // alpha nibbles
    // Texel 0 gets nibble 15, which is alpha 15 / 15 = 1, while texel 1 keeps nibble 0. Alpha
    // therefore comes from the first eight bytes and not from the colour index, which is 3 for
    // both texels.
    Put(bc2, 0, 4, 15);
    Put(bc2, 64, 16, 0x0000); // c0 < c1, still four colours
    Put(bc2, 80, 16, 0xFFFF);
    Put(bc2, 96, 32, 0xFF); // texels 0 to 3 take index 3
    const float third = std::bit_cast<float>(0x3EAAAAABu);
    // Index 3 is (c0 + 2 * c1) / 3 with c0 black and c1 white. It is written as a sum times the
    // rounded third because the comparison below is exact. In BC1 the same endpoint order would
    // make index 3 transparent black.
    const float p3 = (1.0f + 1.0f + 0.0f) * third;
    EXPECT_EQ(Texel(74, bc2, 0), (Floats{p3, p3, p3, 1.0f}));
    EXPECT_EQ(Texel(74, bc2, 1)[3], 0.0f);
}

TEST(Bc1To5, ChannelBlocksInterpolateInTheirOwnArithmetic)
{
    Block block{};
    block[0] = 255;
    block[1] = 0;
    Put(block, 16, 3, 2);
    // Endpoints 255 and 0 give eight values, and index 2 is 6/7. The float nearest to 6/7 is
    // 0x3F5B6DB7; the expected value is one step higher, which is what 6 times the rounded
    // reciprocal 0x3E124925 yields. Replacing that multiplication by a division would change this
    // bit pattern.
    EXPECT_EQ(Bits(Texel(80, block, 0)[0]), 0x3F5B6DB8u);
    EXPECT_EQ(Texel(80, block, 0)[3], 1.0f);

    block[0] = 0;
    block[1] = 255;
    // With 0 < 255 only six values are interpolated, and indices 6 and 7 stand for the constants 0
    // and 1.
    Put(block, 16, 6, 6 | 7 << 3);
    EXPECT_EQ(Texel(80, block, 0)[0], 0.0f);
    EXPECT_EQ(Texel(80, block, 1)[0], 1.0f);

    // The same bytes: unsigned 127 < 128 gives six values, signed 127 > -128 eight.
    block[0] = 127;
    block[1] = 0x80;
    Put(block, 16, 6, 6 | 0 << 3);
    EXPECT_EQ(Texel(80, block, 0)[0], 0.0f);
    const float e0 = 127 / 127.0f, e1 = -1.0f; // -128 stands for -1 here too
    // Index 6 of eight values weighs the endpoints 2 and 5 sevenths, so the result is (2 - 5) / 7.
    // The expression keeps the order of operations because the match must be exact.
    EXPECT_EQ(Texel(81, block, 0)[0], (e0 * (7.0f - 5.0f) + e1 * 5.0f) * std::bit_cast<float>(0x3E124925u));
    EXPECT_EQ(Texel(81, block, 1)[0], 1.0f);

    // Eight values between -127 and -128: every one is -1, none lies below the signed normalized range.
    block[0] = 0x81;
    block[1] = 0x80;
    // Texels 0 to 6 take indices 2, 3, 4, 5, 6, 7 and 1, and texel 7 is left at index 0, so the
    // loop sees the whole palette.
    Put(block, 16, 24, 2 | 3 << 3 | 4 << 6 | 5 << 9 | 6 << 12 | 7 << 15 | 1 << 18);
    for (uint32_t t = 0; t < 8; ++t) {
        EXPECT_EQ(Texel(81, block, t)[0], -1.0f) << "texel " << t;
    }

    block[0] = 0x80; // -128 clamps to -1; six values give -1 and 1 at indices 6 and 7
    block[1] = 0x7F;
    Put(block, 16, 9, 0 | 6 << 3 | 7 << 6);
    EXPECT_EQ(Texel(81, block, 0)[0], -1.0f);
    EXPECT_EQ(Texel(81, block, 1)[0], -1.0f);
    EXPECT_EQ(Texel(81, block, 2)[0], 1.0f);

    Block bc5{};
    bc5[0] = 255;
    bc5[9] = 255;
    // The second channel block starts at byte 8, so its indices start at bit 64 + 16. Red uses
    // index 0 of endpoints 255 and 0, green index 1 of endpoints 0 and 255, and both come out as
    // 1.
    Put(bc5, 64 + 16, 3, 1);
    EXPECT_EQ(Texel(83, bc5, 0), (Floats{1.0f, 1.0f, 0.0f, 1.0f}));
}

// BC1 to BC5 from the formats' published description, in exact fractions: endpoints widened by repeating their top
// bits, palettes two thirds and one third apart (or halfway, and transparent black), channels in sevenths or fifths.
std::array<double, 4> ReferenceColour(const Block& block, uint32_t offset, uint32_t t, bool blockOneAllowsAlpha)
{
    // offset is 0 for BC1 and 8 for BC2 and BC3, whose first eight bytes hold alpha. Each endpoint
    // is a little-endian 5:6:5 colour.
    const uint32_t c0 = block[offset] | block[offset + 1] << 8, c1 = block[offset + 2] | block[offset + 3] << 8;
    const auto expand = [](uint32_t colour) {
        const uint32_t r = colour >> 11, g = (colour >> 5) & 63, b = colour & 31;
        return std::array<double, 3>{((r << 3) | (r >> 2)) / 255.0, ((g << 2) | (g >> 4)) / 255.0,
                                     ((b << 3) | (b >> 2)) / 255.0};
    };
    const auto e0 = expand(c0), e1 = expand(c1);
    // Each index byte holds four texels of two bits, lowest first: texel 6 is in byte offset + 5,
    // shifted right by 4.
    const uint32_t index = (block[offset + 4 + t / 4] >> (2 * (t % 4))) & 3;
    // Only BC1 lets the order of the endpoints choose the palette; with blockOneAllowsAlpha false
    // there are four colours whatever the order.
    const bool fourColours = !blockOneAllowsAlpha || c0 > c1;
    // Without blockOneAllowsAlpha the alpha here is a placeholder that the caller must overwrite
    // from its own alpha block.
    std::array<double, 4> texel = {0, 0, 0, blockOneAllowsAlpha ? 1.0 : 0.0};
    for (uint32_t c = 0; c < 3; ++c) {
        const double p2 = fourColours ? (2 * e0[c] + e1[c]) / 3 : (e0[c] + e1[c]) / 2;
        const double p3 = fourColours ? (e0[c] + 2 * e1[c]) / 3 : 0.0;
        texel[c] = index == 0 ? e0[c] : index == 1 ? e1[c] : index == 2 ? p2 : p3;
    }
    if (!fourColours && index == 3) {
        texel[3] = 0.0;
    }
    return texel;
}

double ReferenceChannel(const Block& block, uint32_t offset, uint32_t t, bool isSigned)
{
    const int32_t e0 = isSigned ? static_cast<int8_t>(block[offset]) : block[offset];
    const int32_t e1 = isSigned ? static_cast<int8_t>(block[offset + 1]) : block[offset + 1];
    const double scale = isSigned ? 127.0 : 255.0, low = isSigned ? -1.0 : 0.0;
    // The six index bytes form one 48-bit number with three bits for each texel, so texel 15 lies
    // in bits 45 to 47.
    uint64_t bits = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        bits |= uint64_t{block[offset + 2 + i]} << (8 * i);
    }
    const uint32_t index = (bits >> (3 * t)) & 7;
    // Signed -128 / 127 would fall below -1, so the values are clamped. The comparison below still
    // uses the raw integers: -127 and -128 are both -1 here, yet -127 > -128 selects the
    // eight-value palette.
    const double v0 = std::max(e0 / scale, low), v1 = std::max(e1 / scale, low);
    if (index == 0 || index == 1) {
        return index == 0 ? v0 : v1;
    }
    if (e0 > e1) {
        // The weights add up to 7: index 2 gives 6 and 1, index 7 gives 1 and 6.
        return ((8.0 - index) * v0 + (index - 1.0) * v1) / 7.0;
    }
    if (index >= 6) {
        return index == 6 ? low : 1.0;
    }
    // Only indices 2 to 5 get here, with weights that add up to 5: index 2 gives 4 and 1, index 5
    // gives 1 and 4.
    return ((6.0 - index) * v0 + (index - 1.0) * v1) / 5.0;
}

double ReferenceSrgb(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(Bc1To5, RandomBlocksDecodeAsThePublishedFormats)
{
    const uint32_t seed = 1505;
    std::mt19937 random(seed);
    for (uint32_t trial = 0; trial < 3000; ++trial) {
        Block block;
        for (uint8_t& byte : block) {
            byte = static_cast<uint8_t>(random());
        }
        if (trial % 4 == 0) {
            block[2] = block[0]; // equal endpoints: BC1's three colours, BC4's six values
            block[3] = block[1];
        }
        for (uint32_t t = 0; t < 16; ++t) {
            // expected is taken by value because the sRGB branch changes it, while the caller
            // passes the same array to the linear and the sRGB format. A failing ASSERT leaves
            // only this lambda, so the remaining checks and trials still run.
            const auto check = [&](int32_t format, std::array<double, 4> expected, bool srgb) {
                if (srgb) {
                    // Only the three colours go through the sRGB curve; alpha stays linear.
                    for (uint32_t c = 0; c < 3; ++c) {
                        expected[c] = ReferenceSrgb(expected[c]);
                    }
                }
                const Floats got = Texel(format, block, t);
                for (uint32_t c = 0; c < 4; ++c) {
                    // The reference works in doubles and the fetch returns floats, so these
                    // formats are compared within a tolerance, five times wider for sRGB.
                    ASSERT_NEAR(got[c], expected[c], srgb ? 2e-6 : 4e-7)
                        << "seed " << seed << " trial " << trial << " format " << format << " texel " << t
                        << " component " << c;
                }
            };
            const std::array<double, 4> bc1 = ReferenceColour(block, 0, t, true);
            check(71, bc1, false);
            check(72, bc1, true);
            std::array<double, 4> bc2 = ReferenceColour(block, 8, t, false);
            // Two texels share an alpha byte, the even one in the low nibble: texel 5 reads the
            // high nibble of byte 2.
            bc2[3] = ((block[t / 2] >> (4 * (t % 2))) & 15) / 15.0;
            check(74, bc2, false);
            check(75, bc2, true);
            std::array<double, 4> bc3 = ReferenceColour(block, 8, t, false);
            bc3[3] = ReferenceChannel(block, 0, t, false);
            check(77, bc3, false);
            check(78, bc3, true);
            check(80, {ReferenceChannel(block, 0, t, false), 0, 0, 1}, false);
            check(81, {ReferenceChannel(block, 0, t, true), 0, 0, 1}, false);
            check(83, {ReferenceChannel(block, 0, t, false), ReferenceChannel(block, 8, t, false), 0, 1}, false);
            check(84, {ReferenceChannel(block, 0, t, true), ReferenceChannel(block, 8, t, true), 0, 1}, false);
        }
    }
}

// A second BC7 decoder, from the format's own description: the whole block at once, indices read in stream order.
struct SReferenceMode {
    // All members but Subsets are widths in bits, or flags, and 0 means the field is absent.
    // Without AlphaBits the block is opaque; without SecondIndexBits colour and alpha share one
    // set of indices.
    uint32_t Subsets, PartitionBits, RotationBits, IndexSelectionBits, ColourBits, AlphaBits, EndpointPBits,
        SharedPBits, IndexBits, SecondIndexBits;
};
// The row number is the mode number. The fields of every row add up to 128 bits, a useful check
// when editing: mode 1 has 2 mode bits, 6 for the partition, 4 * 3 * 6 = 72 for the endpoints, 2
// shared p-bits and 16 * 3 - 2 = 46 for the indices.
constexpr SReferenceMode kReferenceModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

std::array<std::array<uint32_t, 4>, 16> ReferenceBc7(const Block& block)
{
    std::array<std::array<uint32_t, 4>, 16> texels{};
    uint32_t mode = 0;
    // The mode is the count of zero bits below the first set bit of byte 0. A zero byte selects no
    // mode, and every texel is then zero, alpha included.
    while (mode < 8 && !((block[0] >> mode) & 1)) {
        ++mode;
    }
    if (mode == 8) {
        return texels;
    }
    const SReferenceMode& m = kReferenceModes[mode];
    uint32_t position = mode + 1;
    // Each call consumes bits and moves position on, lowest bit first. The calls below must
    // therefore stay in the order of the stream; a width of 0 reads nothing and yields 0.
    const auto read = [&](uint32_t count) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i, ++position) {
            value |= ((block[position / 8] >> (position % 8)) & 1u) << i;
        }
        return value;
    };
    const uint32_t partition = read(m.PartitionBits), rotation = read(m.RotationBits);
    const uint32_t selection = read(m.IndexSelectionBits);
    uint32_t endpoints[6][4];
    const uint32_t widths[4] = {m.ColourBits, m.ColourBits, m.ColourBits, m.AlphaBits};
    // The channel is the outer loop because the stream holds all red endpoints first, then all
    // green, blue and alpha ones.
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t e = 0; e < 2 * m.Subsets; ++e) {
            endpoints[e][c] = read(widths[c]);
        }
    }
    uint32_t pBits[6] = {};
    for (uint32_t e = 0; e < 2 * m.Subsets; ++e) {
        pBits[e] = m.EndpointPBits ? read(1) : 0;
    }
    // A shared p-bit is read once per subset and serves both of its endpoints. It cannot overwrite
    // bits read above, since no mode has both kinds.
    for (uint32_t s = 0; m.SharedPBits && s < m.Subsets; ++s) {
        pBits[2 * s] = pBits[2 * s + 1] = read(1);
    }
    for (uint32_t e = 0; e < 2 * m.Subsets; ++e) {
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t n = widths[c], v = endpoints[e][c];
            if ((m.EndpointPBits || m.SharedPBits) && n != 0) {
                // The p-bit becomes the new lowest bit, also of alpha where the mode stores alpha:
                // seven bits of value 5 with p-bit 0 give 10.
                v = v << 1 | pBits[e];
                ++n;
            }
            // The value is moved to the top of the byte and its highest bits fill the gap: 0x10 in
            // five bits becomes 0x80 | 0x04 = 0x84. The shift 2 * n - 8 needs n of at least 4,
            // which every stored width meets; a width of 0 is answered first, with opaque 255.
            endpoints[e][c] = n == 0 ? 255 : ((v << (8 - n)) | (v >> (2 * n - 8))) & 0xFF;
        }
    }
    const auto readSet = [&](uint32_t bits, uint32_t subsets, uint32_t part) {
        std::array<uint32_t, 16> indices{};
        for (uint32_t t = 0; t < 16; ++t) {
            // An anchor texel stores one bit fewer, since the top bit of its index is taken as 0.
            // One wrong anchor would shift the index of every later texel.
            indices[t] = read(IsAnchor(subsets, part, t) ? bits - 1 : bits);
        }
        return indices;
    };
    const std::array<uint32_t, 16> primary = readSet(m.IndexBits, m.Subsets, partition);
    // The second set follows the first in the stream and is read as a single subset, whatever the
    // partition.
    const std::array<uint32_t, 16> secondary = m.SecondIndexBits ? readSet(m.SecondIndexBits, 1, 0) : primary;
    static const uint32_t w2[] = {0, 21, 43, 64}, w3[] = {0, 9, 18, 27, 37, 46, 55, 64},
                          w4[] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    const auto weight = [](uint32_t bits, uint32_t index) {
        return bits == 2 ? w2[index] : bits == 3 ? w3[index] : w4[index];
    };
    for (uint32_t t = 0; t < 16; ++t) {
        const uint32_t s = SubsetOf(m.Subsets, partition, t);
        // The selection bit exchanges the two index sets: in mode 4 colour then takes the 3-bit
        // indices and alpha the 2-bit ones. The widths must be exchanged with them, because they
        // choose the weight table.
        bool swap = m.SecondIndexBits && selection;
        const uint32_t colourIndex = swap ? secondary[t] : primary[t];
        const uint32_t alphaIndex = m.SecondIndexBits ? (swap ? primary[t] : secondary[t]) : primary[t];
        const uint32_t colourBits = swap ? m.SecondIndexBits : m.IndexBits;
        const uint32_t alphaBits = m.SecondIndexBits ? (swap ? m.IndexBits : m.SecondIndexBits) : m.IndexBits;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t w = c == 3 ? weight(alphaBits, alphaIndex) : weight(colourBits, colourIndex);
            // The weights add up to 64 and the 32 rounds to nearest: endpoints 0 and 255 with
            // weight 37 give (9435 + 32) >> 6 = 147.
            texels[t][c] = (endpoints[2 * s][c] * (64 - w) + endpoints[2 * s + 1][c] * w + 32) >> 6;
        }
        // Rotation exchanges alpha with red, green or blue for 1, 2 or 3. It comes after
        // interpolation, so the channel that ends up in alpha was weighted with the colour
        // indices.
        if (rotation != 0) {
            std::swap(texels[t][rotation - 1], texels[t][3]);
        }
    }
    return texels;
}

TEST(Bc7, PartitionAnchorsLieInTheSubsetsTheyAnchor)
{
    for (uint32_t subsets = 2; subsets <= 3; ++subsets) {
        for (uint32_t p = 0; p < kPartitionCount; ++p) {
            EXPECT_EQ(SubsetOf(subsets, p, 0), 0u) << subsets << " " << p;
            for (uint32_t s = 1; s < subsets; ++s) {
                // An anchor outside its subset would drop the index bit of a texel that belongs to
                // another subset.
                EXPECT_EQ(SubsetOf(subsets, p, AnchorOf(subsets, p, s)), s) << subsets << " " << p;
            }
        }
    }
    EXPECT_EQ(AnchorOf(3, 0, 1), 3u);
    EXPECT_EQ(AnchorOf(3, 0, 2), 15u);
    // In partition 23 the anchor of subset 2 comes before that of subset 1, so anchors cannot be
    // assumed to rise with the subset number.
    EXPECT_EQ(AnchorOf(3, 23, 1), 10u);
    EXPECT_EQ(AnchorOf(3, 23, 2), 8u);
}

TEST(Bc7, EveryModePartitionRotationAndSelectionDecodesAsTheSecondDecoder)
{
    const uint32_t seed = 7290;
    std::mt19937 random(seed);
    for (uint32_t mode = 0; mode < 8; ++mode) {
        const SReferenceMode& m = kReferenceModes[mode];
        // One variant for each combination of partition, rotation and selection: mode 1 has 64,
        // mode 4 has 4 * 2 = 8 and mode 6 has one.
        const uint32_t variants = (1u << m.PartitionBits) << m.RotationBits << m.IndexSelectionBits;
        for (uint32_t variant = 0; variant < variants; ++variant) {
            for (uint32_t trial = 0; trial < 4; ++trial) {
                Block block;
                for (uint8_t& byte : block) {
                    byte = static_cast<uint8_t>(random());
                }
                Put(block, 0, mode + 1, 1u << mode);
                // The three fields are adjacent, so a single counter runs through all of them. In
                // mode 4, variant 5 is rotation 1 in the low two bits and selection 1 above them.
                Put(block, mode + 1, m.PartitionBits + m.RotationBits + m.IndexSelectionBits, variant);
                const auto expected = ReferenceBc7(block);
                for (uint32_t t = 0; t < 16; ++t) {
                    uint32_t got[4];
                    // The integers are compared before any conversion to float, so the match has
                    // to be exact.
                    DecodeBc7Block(block.data(), got, t);
                    ASSERT_EQ((std::array<uint32_t, 4>{got[0], got[1], got[2], got[3]}), expected[t])
                        << "seed " << seed << " mode " << mode << " variant " << variant << " texel " << t;
                }
            }
        }
    }
}

TEST(Bc7, ModesConversionAndWidening)
{
    Block block{};
    EXPECT_EQ(Texel(98, block, 5), (Floats{0, 0, 0, 0}));
    EXPECT_EQ(Texel(99, block, 5), (Floats{0, 0, 0, 0}));
    // Modes 0 to 3 store no alpha, so it is 1 even where all the other bits are zero.
    for (uint32_t mode = 0; mode < 4; ++mode) {
        Block opaque{};
        Put(opaque, 0, mode + 1, 1u << mode);
        EXPECT_EQ(Texel(98, opaque, 7)[3], 1.0f) << mode;
    }
    EXPECT_EQ(ExpandBitsTo8(0x1F, 5), 0xFFu);
    EXPECT_EQ(ExpandBitsTo8(0x10, 5), 0x84u);
    EXPECT_EQ(ExpandBitsTo8(0xA5, 8), 0xA5u);
    EXPECT_EQ(ExpandBitsTo8(0, 0), 0xFFu);

    // Mode 6 with both endpoints of every channel 10 (7 bits 5, p-bit 0): every texel is 10 in all four channels.
    Block flat{};
    // Bit 6 as the lowest set bit selects mode 6. Its eight 7-bit endpoint fields fill bits 7 to
    // 62, and the two p-bits follow at 63 and 64.
    Put(flat, 0, 7, 0x40);
    for (uint32_t field = 0; field < 8; ++field) {
        Put(flat, 7 + 7 * field, 7, 5);
    }
    EXPECT_EQ(Texel(98, flat, 3)[0], 10.0f / 255.0f);
    // 10 / 255 is about 0.039, below 0.04045, so the linear part of the sRGB curve applies and the
    // expected value is a plain division.
    EXPECT_EQ(Texel(99, flat, 3)[0], 10.0f / 255.0f / 12.92f);
    EXPECT_EQ(Texel(99, flat, 3)[3], 10.0f / 255.0f);
    for (uint32_t field = 0; field < 8; ++field) {
        Put(flat, 7 + 7 * field, 7, 0x7F);
    }
    // The p-bits turn 0x7F into 0xFF, which mode 6 can reach only with both of them set.
    Put(flat, 63, 2, 3);
    EXPECT_EQ(Texel(98, flat, 9), (Floats{1, 1, 1, 1}));
    EXPECT_EQ(Texel(99, flat, 9), (Floats{1, 1, 1, 1}));
}

TEST(Bc7, RotationAndIndexSelectionOfModeFour)
{
    // Mode 4: red endpoints 0 and 31 (0 and 255), alpha endpoints 0 and 63 (0 and 255). Texel 1 has primary
    // (2-bit) index 3 at bits 51-52 and secondary (3-bit) index 4 at bits 83-85.
    Block block{};
    Put(block, 0, 5, 0x10);
    Put(block, 13, 5, 31);
    Put(block, 44, 6, 63);
    Put(block, 51, 2, 3);
    Put(block, 83, 3, 4);
    // Only rotation and selection are rewritten between calls; endpoints and indices stay. The
    // result holds red and alpha of texel 1.
    const auto decode = [&](uint32_t rotation, uint32_t selection) {
        Put(block, 5, 2, rotation);
        Put(block, 7, 1, selection);
        uint32_t texel[4];
        DecodeBc7Block(block.data(), texel, 1);
        return std::array<uint32_t, 2>{texel[0], texel[3]};
    };
    const uint32_t secondaryWeighted = (255 * 37 + 32) >> 6; // weight 37 of the 3-bit table
    const uint32_t secondaryAsAlpha = (255 * 37 + 32) >> 6;
    // Primary index 3 has weight 64 and gives 255; secondary index 4 has weight 37 and gives 147.
    // Without rotation or selection red takes the first and alpha the second.
    EXPECT_EQ(decode(0, 0), (std::array<uint32_t, 2>{255, secondaryAsAlpha}));
    EXPECT_EQ(decode(1, 0), (std::array<uint32_t, 2>{secondaryAsAlpha, 255})) << "rotation 1 exchanges red and alpha";
    EXPECT_EQ(decode(0, 1), (std::array<uint32_t, 2>{secondaryWeighted, 255})) << "colour takes the 3-bit indices";
}

// A second BC6H decoder, from the format's published header layouts written as text: "rw9:0" puts the stream's next
// bits into bits 0 to 9 of red W; "rw10:15" takes bits 15 down to 10.
struct SReferenceBc6hMode {
    // Codes 0 and 1 fill two bits, all others five. When Transformed is set, X, Y and Z are signed
    // differences from W; otherwise they are endpoints in their own right.
    uint32_t Code;
    bool TwoRegions, Transformed;
    uint32_t Bits[3]; // W's width of red, green and blue (the precision)
    const char* Layout;
};
// Each layout starts after the mode code. Two-region headers end at bit 82 and leave 46 bits for
// the indices, one-region headers end at bit 65 and leave 63.
const SReferenceBc6hMode kReferenceBc6h[] = {
    {0,
     true,
     true,
     {10, 10, 10},
     "gy4 by4 bz4 rw0:9 gw0:9 bw0:9 rx0:4 gz4 gy0:3 gx0:4 bz0 gz0:3 bx0:4 bz1 by0:3 ry0:4 bz2 rz0:4 bz3 d0:4"},
    {1,
     true,
     true,
     {7, 7, 7},
     "gy5 gz4 gz5 rw0:6 bz0 bz1 by4 gw0:6 by5 bz2 gy4 bw0:6 bz3 bz5 bz4 rx0:5 gy0:3 gx0:5 gz0:3 bx0:5 by0:3 ry0:5 "
     "rz0:5 d0:4"},
    {2,
     true,
     true,
     {11, 11, 11},
     "rw0:9 gw0:9 bw0:9 rx0:4 rw10 gy0:3 gx0:3 gw10 bz0 gz0:3 bx0:3 bw10 bz1 by0:3 ry0:4 bz2 rz0:4 bz3 d0:4"},
    {6,
     true,
     true,
     {11, 11, 11},
     "rw0:9 gw0:9 bw0:9 rx0:3 rw10 gz4 gy0:3 gx0:4 gw10 gz0:3 bx0:3 bw10 bz1 by0:3 ry0:3 bz0 bz2 rz0:3 gy4 bz3 d0:4"},
    {10,
     true,
     true,
     {11, 11, 11},
     "rw0:9 gw0:9 bw0:9 rx0:3 rw10 by4 gy0:3 gx0:3 gw10 bz0 gz0:3 bx0:4 bw10 by0:3 ry0:3 bz1 bz2 rz0:3 bz4 bz3 d0:4"},
    {14,
     true,
     true,
     {9, 9, 9},
     "rw0:8 by4 gw0:8 gy4 bw0:8 bz4 rx0:4 gz4 gy0:3 gx0:4 bz0 gz0:3 bx0:4 bz1 by0:3 ry0:4 bz2 rz0:4 bz3 d0:4"},
    {18,
     true,
     true,
     {8, 8, 8},
     "rw0:7 gz4 by4 gw0:7 bz2 gy4 bw0:7 bz3 bz4 rx0:5 gy0:3 gx0:4 bz0 gz0:3 bx0:4 bz1 by0:3 ry0:5 rz0:5 d0:4"},
    {22,
     true,
     true,
     {8, 8, 8},
     "rw0:7 bz0 by4 gw0:7 gy5 gy4 bw0:7 gz5 bz4 rx0:4 gz4 gy0:3 gx0:5 gz0:3 bx0:4 bz1 by0:3 ry0:4 bz2 rz0:4 bz3 d0:4"},
    {26,
     true,
     true,
     {8, 8, 8},
     "rw0:7 bz1 by4 gw0:7 by5 gy4 bw0:7 bz5 bz4 rx0:4 gz4 gy0:3 gx0:4 bz0 gz0:3 bx0:5 by0:3 ry0:4 bz2 rz0:4 bz3 d0:4"},
    {30,
     true,
     false,
     {6, 6, 6},
     "rw0:5 gz4 bz0 bz1 by4 gw0:5 gy5 by5 bz2 gy4 bw0:5 gz5 bz3 bz5 bz4 rx0:5 gy0:3 gx0:5 gz0:3 bx0:5 by0:3 ry0:5 "
     "rz0:5 d0:4"},
    {3, false, false, {10, 10, 10}, "rw0:9 gw0:9 bw0:9 rx0:9 gx0:9 bx0:9"},
    {7, false, true, {11, 11, 11}, "rw0:9 gw0:9 bw0:9 rx0:8 rw10 gx0:8 gw10 bx0:8 bw10"},
    {11, false, true, {12, 12, 12}, "rw0:9 gw0:9 bw0:9 rx0:7 rw11:10 gx0:7 gw11:10 bx0:7 bw11:10"},
    {15, false, true, {16, 16, 16}, "rw0:9 gw0:9 bw0:9 rx0:3 rw15:10 gx0:3 gw15:10 bx0:3 bw15:10"},
};

int32_t Extend(uint32_t value, uint32_t bits)
{
    // The field's top bit is moved to bit 31 and shifted back arithmetically, so 0x1F in five bits
    // becomes -1. Zero bits are handled apart because a shift by 32 is undefined.
    return bits == 0 ? 0 : static_cast<int32_t>(value << (32 - bits)) >> (32 - bits);
}

// Endpoint fields by channel (r, g, b) and endpoint (w, x, y, z), with the width each field was given.
struct SReferenceFields {
    uint32_t Value[3][4] = {};
    uint32_t Width[3][4] = {};
    uint32_t Partition = 0;
    uint32_t End = 0;
};

SReferenceFields ParseBc6h(const Block& block, const SReferenceBc6hMode& mode)
{
    SReferenceFields fields;
    uint32_t position = mode.Code < 2 ? 2 : 5;
    const std::string layout = mode.Layout;
    size_t at = 0;
    while (at < layout.size()) {
        // For the last item find returns npos, which min turns into the end of the text; at then
        // passes the end and the loop stops.
        const size_t end = std::min(layout.find(' ', at), layout.size());
        const std::string item = layout.substr(at, end - at);
        at = end + 1;
        const size_t colon = item.find(':');
        // Partition items have one letter before the number, the others two. The substring may
        // still contain the colon and what follows, but stoul stops at the first character that is
        // no digit.
        const uint32_t first = std::stoul(item.substr(item[0] == 'd' ? 1 : 2, colon));
        const uint32_t last = colon == std::string::npos ? first : std::stoul(item.substr(colon + 1));
        // A range may run down as well as up: rw15:10 puts the next stream bit into bit 15 and the
        // sixth into bit 10. The loop ends on the last bit itself, so a single-bit item runs once
        // and an unsigned counter never steps below its range.
        for (uint32_t bit = first;; bit = last > first ? bit + 1 : bit - 1) {
            const uint32_t value = (block[position / 8] >> (position % 8)) & 1;
            ++position;
            if (item[0] == 'd') {
                fields.Partition |= value << bit;
            } else {
                const uint32_t channel = std::string("rgb").find(item[0]);
                const uint32_t endpoint = std::string("wxyz").find(item[1]);
                fields.Value[channel][endpoint] |= value << bit;
                // The width follows from the highest bit seen, so a field stored in pieces, such
                // as gy4 and gy0:3, still gets width 5.
                fields.Width[channel][endpoint] = std::max(fields.Width[channel][endpoint], bit + 1);
            }
            if (bit == last) {
                break;
            }
        }
    }
    fields.End = position;
    return fields;
}

int32_t ReferenceUnquantize(int32_t v, uint32_t bits, bool isSigned)
{
    if (!isSigned) {
        if (bits >= 15) {
            return v;
        }
        // Zero and the maximum map exactly to the ends of the 16-bit range, the rest to the middle
        // of their step: 100 in ten bits gives (6553600 + 32768) >> 10 = 6432.
        return v == 0 ? 0 : v == (1 << bits) - 1 ? 0xFFFF : ((v << 16) + 0x8000) >> bits;
    }
    if (bits >= 16) {
        return v;
    }
    const int32_t magnitude = v < 0 ? -v : v;
    // The magnitude is scaled and the sign put back, so both signs behave alike. The >= also
    // catches the most negative value: -512 in ten bits has magnitude 512, above 511, and becomes
    // -0x7FFF.
    int32_t u = magnitude == 0                       ? 0
                : magnitude >= (1 << (bits - 1)) - 1 ? 0x7FFF
                                                     : ((magnitude << 15) + 0x4000) >> (bits - 1);
    return v < 0 ? -u : u;
}

std::array<Floats, 16> ReferenceBc6h(const Block& block, bool isSigned)
{
    std::array<Floats, 16> texels;
    texels.fill({0, 0, 0, 1});
    // Low bits 0 and 1 are complete codes. With 2 or 3 the code has five bits; one that is not in
    // the table leaves all texels opaque black.
    const uint32_t code = (block[0] & 3) < 2 ? block[0] & 3 : block[0] & 31;
    const SReferenceBc6hMode* mode = nullptr;
    for (const SReferenceBc6hMode& m : kReferenceBc6h) {
        mode = m.Code == code ? &m : mode;
    }
    if (mode == nullptr) {
        return texels;
    }
    const SReferenceFields fields = ParseBc6h(block, *mode);
    int32_t endpoints[3][4];
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t base = mode->Bits[c];
        const uint32_t w = fields.Value[c][0];
        for (uint32_t e = 0; e < 4; ++e) {
            const uint32_t width = e == 0 ? base : fields.Width[c][e];
            int32_t value = 0;
            if (e == 0) {
                value = isSigned ? Extend(w, base) : static_cast<int32_t>(w);
            } else if (mode->Transformed) {
                // The sum wraps at the width of W: W = 0 with a delta of -1 in ten bits gives
                // 1023. For the signed format the wrapped sum is extended again.
                const uint32_t sum =
                    (w + static_cast<uint32_t>(Extend(fields.Value[c][e], width))) & ((1u << base) - 1);
                value = isSigned ? Extend(sum, base) : static_cast<int32_t>(sum);
            } else {
                value = isSigned ? Extend(fields.Value[c][e], width) : static_cast<int32_t>(fields.Value[c][e]);
            }
            endpoints[c][e] = ReferenceUnquantize(value, base, isSigned);
        }
    }
    const uint32_t indexBits = mode->TwoRegions ? 3 : 4;
    static const int32_t w3[] = {0, 9, 18, 27, 37, 46, 55, 64};
    static const int32_t w4[] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    // The indices start where the header ended, one continuous stream over all texels, with
    // anchors a bit shorter.
    uint32_t position = fields.End;
    for (uint32_t t = 0; t < 16; ++t) {
        const uint32_t regions = mode->TwoRegions ? 2 : 1;
        const uint32_t width = IsAnchor(regions, fields.Partition, t) ? indexBits - 1 : indexBits;
        uint32_t index = 0;
        for (uint32_t i = 0; i < width; ++i, ++position) {
            index |= ((block[position / 8] >> (position % 8)) & 1u) << i;
        }
        const uint32_t region = SubsetOf(regions, fields.Partition, t);
        const int32_t weight = mode->TwoRegions ? w3[index] : w4[index];
        uint16_t halves[3];
        for (uint32_t c = 0; c < 3; ++c) {
            const int32_t e0 = endpoints[c][2 * region], e1 = endpoints[c][2 * region + 1];
            const int32_t v = (e0 * (64 - weight) + e1 * weight + 32) >> 6;
            if (!isSigned) {
                // Scaling by 31/64 keeps the half finite: 0xFFFF gives 31743 = 0x7BFF, which is
                // 65504, the largest finite half.
                halves[c] = static_cast<uint16_t>((v * 31) >> 6);
            } else {
                // The shift is applied to the magnitude and therefore rounds towards zero. A small
                // negative value such as -1 becomes 0, and the sign bit is set only when s is
                // still negative, so no negative zero arises.
                const int32_t s = v < 0 ? -(((-v) * 31) >> 5) : (v * 31) >> 5;
                halves[c] = static_cast<uint16_t>(s < 0 ? 0x8000 | -s : s);
            }
            texels[t][c] = Host::Gpu::HalfToFloat(halves[c]);
        }
    }
    return texels;
}

TEST(Bc6h, EveryModeAndPartitionDecodesAsTheSecondDecoder)
{
    const uint32_t seed = 6616;
    std::mt19937 random(seed);
    for (const SReferenceBc6hMode& mode : kReferenceBc6h) {
        for (uint32_t partition = 0; partition < (mode.TwoRegions ? 32u : 1u); ++partition) {
            for (uint32_t trial = 0; trial < 8; ++trial) {
                Block block;
                for (uint8_t& byte : block) {
                    byte = static_cast<uint8_t>(random());
                }
                Put(block, 0, mode.Code < 2 ? 2 : 5, mode.Code);
                if (mode.TwoRegions) {
                    Put(block, 77, 5, partition); // every two-region layout ends in the partition
                }
                for (bool isSigned : {false, true}) {
                    const auto expected = ReferenceBc6h(block, isSigned);
                    for (uint32_t t = 0; t < 16; ++t) {
                        const Floats got = Texel(isSigned ? 96 : 95, block, t);
                        for (uint32_t c = 0; c < 4; ++c) {
                            // Bits are compared, so even the sign of a zero must agree.
                            ASSERT_EQ(Bits(got[c]), Bits(expected[t][c]))
                                << "seed " << seed << " code " << mode.Code << " partition " << partition
                                << (isSigned ? " signed" : " unsigned") << " texel " << t << " component " << c;
                        }
                    }
                }
            }
        }
    }
}

// Header bits of the one-region mode of code 3 (ten-bit endpoints, stored as they are) and of code 15 (16-bit base).
TEST(Bc6h, ReservedModesAndTheLimitsOfBothFormats)
{
    for (uint32_t code : {19u, 23u, 27u, 31u}) {
        Block block{};
        Put(block, 0, 5, code);
        for (uint32_t t : {0u, 9u}) {
            EXPECT_EQ(Texel(95, block, t), (Floats{0, 0, 0, 1})) << code;
            EXPECT_EQ(Texel(96, block, t), (Floats{0, 0, 0, 1})) << code;
        }
    }
    Block block{};
    Put(block, 0, 5, 3);
    Put(block, 5, 10, 0x3FF); // red W at its maximum, texel 0's index 0
    EXPECT_EQ(Texel(95, block, 0), (Floats{65504.0f, 0, 0, 1}));
    Put(block, 5, 10, 0x200); // the most negative ten-bit value
    EXPECT_EQ(Texel(96, block, 0), (Floats{-65504.0f, 0, 0, 1}));
    Put(block, 5, 10, 0);
    EXPECT_EQ(Bits(Texel(96, block, 0)[0]), 0u) << "zero is never negative";

    Block wide{};
    Put(wide, 0, 5, 15);
    // In mode 15 red W's bits 0 to 9 are at 5 to 14 and red X at 35 to 38, so bit 39 comes next.
    Put(wide, 39, 1, 1); // the first of red W's top bits is its bit 15: W = -32768
    // A 16-bit base is not rescaled, so the magnitude stays 32768, and 32768 * 31 >> 5 = 0x7C00 is
    // infinity. Narrower signed bases stop at 0x7FFF and stay finite.
    EXPECT_EQ(Texel(96, wide, 0)[0], -INFINITY);
    EXPECT_EQ(Texel(95, wide, 0)[0], 1.5f) << "0x8000 x 31 >> 6 is the half 0x3E00";
}

TEST(Bc6h, TwoRegionDeltasAndAnchors)
{
    // Code 0: W of ten bits at header bits 5 to 14 (red), deltas of five bits; red X at bits 35 to 39.
    Block block{};
    Put(block, 0, 2, 0);
    Put(block, 5, 10, 100);
    Put(block, 35, 5, 0x1F); // X = W - 1
    // Partition 0: texel 15 is the second anchor; texel 0's index has two bits, texel 1's three.
    Put(block, 82 + 2, 3, 7);
    // The unsigned path in one expression, for ten bits: 100 becomes 6432 and then 6432 * 31 >> 6
    // = 3115.
    const auto half = [](uint32_t value) { return ((((value << 16) + 0x8000) >> 10) * 31) >> 6; };
    const float first = Texel(95, block, 0)[0];
    const float second = Texel(95, block, 1)[0];
    // The half is taken apart by hand: 3115 has exponent 3 and mantissa 43, so its value is (1024
    // + 43) * 2^(3 - 25). The implied 0x400 is right only for a nonzero exponent, which 99 also
    // gives, with the half 3084.
    EXPECT_EQ(first,
              std::ldexp(static_cast<float>((half(100) & 0x3FF) | 0x400), static_cast<int>(half(100) >> 10) - 25));
    EXPECT_EQ(second,
              std::ldexp(static_cast<float>((half(99) & 0x3FF) | 0x400), static_cast<int>(half(99) >> 10) - 25));
}

} // namespace
} // namespace DUDI
