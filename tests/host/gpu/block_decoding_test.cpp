// The texture units' decode of block-compressed texels, on blocks built bit by bit as Direct3D lays them out, each
// expected value computed from Direct3D's decode rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "host/gpu/floats.h"
#include "host/gpu/surfaces/block_decoding.h"
#include "host/gpu/surfaces/surface.h"
#include "tests/host/gpu/kernel_builder.h"

namespace Host::Gpu::Testing {
namespace {

// 128 bits, written from bit 0 up.
struct SBits {
    std::array<uint8_t, 16> Bytes{};
    uint32_t At = 0;

    SBits& Put(uint32_t value, uint32_t count)
    {
        for (uint32_t b = 0; b < count; ++b, ++At) {
            Bytes[At / 8] |= static_cast<uint8_t>(((value >> b) & 1) << (At % 8));
        }
        return *this;
    }
    SBits& PutAt(uint32_t bit, uint32_t value, uint32_t count)
    {
        const uint32_t saved = At;
        At = bit;
        Put(value, count);
        At = std::max(saved, At);
        return *this;
    }
};

float Channel(const Texel& texel, uint32_t c)
{
    return AsFloat(texel[c]);
}

Texel Decode(uint32_t code, const SBits& block, uint32_t texel)
{
    const SFormat& format = GetFormat(code);
    return DecodeBlockTexel(format, std::span(block.Bytes).first(format.Bytes), texel);
}

void ExpectNear(const Texel& texel, std::array<double, 4> expected, double tolerance, const std::string& what)
{
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(Channel(texel, c), expected[c], tolerance) << what << ", channel " << c;
    }
}

double Srgb(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// ---- Two end points and an index a texel ----

constexpr uint32_t kBc1 = 390, kBc1Srgb = 395, kBc2 = 391, kBc3 = 392, kBc4 = 393, kBc4Snorm = 409, kBc5 = 394,
                   kBc5Snorm = 410, kBc6hUnsigned = 420, kBc6hSigned = 417, kBc7 = 418, kBc7Srgb = 419;

// Two end points of `endBits` each, then an index of `indexBits` a texel, texel t's being t modulo `indices`.
SBits EndPointBlock(uint32_t e0, uint32_t e1, uint32_t endBits, uint32_t indexBits, uint32_t indices)
{
    SBits bits;
    bits.Put(e0, endBits).Put(e1, endBits);
    for (uint32_t t = 0; t < 16; ++t) {
        bits.Put(t % indices, indexBits);
    }
    return bits;
}

// A colour block whose texel t has index t % 4.
SBits ColourBlock(uint32_t c0, uint32_t c1)
{
    return EndPointBlock(c0, c1, 16, 2, 4);
}

// A channel block whose texel t has index t % 8.
SBits ChannelBlock(uint32_t e0, uint32_t e1)
{
    return EndPointBlock(e0, e1, 8, 3, 8);
}

SBits Joined(const SBits& low, const SBits& high)
{
    SBits bits = low;
    for (uint32_t i = 0; i < 8; ++i) {
        bits.Bytes[8 + i] = high.Bytes[i];
    }
    return bits;
}

TEST(BlockDecoding, EndPointBlocks)
{
    // 0xF800 is red, 0x07E0 green, 0x001F blue.
    const SBits fourColours = ColourBlock(0xF800, 0x001F), threeColours = ColourBlock(0x001F, 0xF800);
    const SBits equalColours = ColourBlock(0x07E0, 0x07E0);
    SBits explicitAlphas;
    for (uint32_t t = 0; t < 16; ++t) {
        explicitAlphas.Put(15 - t, 4);
    }
    const SBits eightValues = ChannelBlock(200, 60), sixValues = ChannelBlock(60, 200);
    // As signed codes: 0x80 is -128 (read as -1) and 0x81 is -127.
    const SBits signedEight = ChannelBlock(0x7F, 0x80), signedSix = ChannelBlock(0x81, 0x40);
    const double a = 200 / 255.0, b = 60 / 255.0;
    const struct {
        const char* Name;
        uint32_t Code;
        SBits Block;
        uint32_t Texel;
        std::array<double, 4> Expected;
    } cases[] = {
        {"BC1, the first colour", kBc1, fourColours, 0, {1, 0, 0, 1}},
        {"BC1, two thirds of the first", kBc1, fourColours, 6, {2 / 3.0, 0, 1 / 3.0, 1}},
        {"BC1, a third of the first", kBc1, fourColours, 7, {1 / 3.0, 0, 2 / 3.0, 1}},
        {"BC1 of three colours, the middle", kBc1, threeColours, 2, {0.5, 0, 0.5, 1}},
        {"BC1 of three colours, transparent black", kBc1, threeColours, 3, {0, 0, 0, 0}},
        {"BC1 of equal colours, transparent black", kBc1, equalColours, 15, {0, 0, 0, 0}},
        {"BC1 in sRGB, decoded before the blend is linear",
         kBc1Srgb,
         fourColours,
         6,
         {Srgb(2 / 3.0), 0, Srgb(1 / 3.0), 1}},
        {"BC2: explicit alpha, four colours whatever the order",
         kBc2,
         Joined(explicitAlphas, threeColours),
         3,
         {2 / 3.0, 0, 1 / 3.0, 12 / 15.0}},
        {"BC3, eight alphas", kBc3, Joined(eightValues, fourColours), 2, {2 / 3.0, 0, 1 / 3.0, (6 * a + b) / 7}},
        {"BC3, six alphas", kBc3, Joined(sixValues, fourColours), 5, {0, 0, 1, (b + 4 * a) / 5}},
        {"BC3, six alphas and 0", kBc3, Joined(sixValues, fourColours), 6, {2 / 3.0, 0, 1 / 3.0, 0}},
        {"BC3, six alphas and 1", kBc3, Joined(sixValues, fourColours), 7, {1 / 3.0, 0, 2 / 3.0, 1}},
        {"BC4, a blend", kBc4, eightValues, 4, {(4 * a + 3 * b) / 7, 0, 0, 1}},
        {"BC4, the second end point", kBc4, eightValues, 9, {b, 0, 0, 1}},
        {"signed BC4, -128 is -1", kBc4Snorm, signedEight, 1, {-1, 0, 0, 1}},
        {"signed BC4, a blend of 1 and -1", kBc4Snorm, signedEight, 3, {(5 - 2) / 7.0, 0, 0, 1}},
        {"signed BC4 of six values, -1", kBc4Snorm, signedSix, 6, {-1, 0, 0, 1}},
        {"signed BC4 of six values, a blend", kBc4Snorm, signedSix, 3, {(3 * -1.0 + 2 * 64 / 127.0) / 5, 0, 0, 1}},
        {"BC5, two channel blocks",
         kBc5,
         Joined(eightValues, sixValues),
         5,
         {(3 * a + 4 * b) / 7, (b + 4 * a) / 5, 0, 1}},
        {"signed BC5", kBc5Snorm, Joined(signedSix, signedEight), 7, {1, (1 - 6) / 7.0, 0, 1}},
    };
    for (const auto& c : cases) {
        ExpectNear(Decode(c.Code, c.Block, c.Texel), c.Expected, 1e-6, c.Name);
    }
}

// ---- BC7 ----

// The published modes: subsets, partition bits, rotation bits, index selection bits, colour and alpha bits, p-bits
// of each end point or shared by a subset, index bits and second index bits.
struct SBc7Mode {
    uint32_t Subsets, PartitionBits, RotationBits, SelectionBits, ColourBits, AlphaBits;
    bool EndPointPBits, SharedPBits;
    uint32_t IndexBits, SecondIndexBits;
};
constexpr SBc7Mode kBc7Modes[] = {
    {3, 4, 0, 0, 4, 0, true, false, 3, 0},  {2, 6, 0, 0, 6, 0, false, true, 3, 0},
    {3, 6, 0, 0, 5, 0, false, false, 2, 0}, {2, 6, 0, 0, 7, 0, true, false, 2, 0},
    {1, 0, 2, 1, 5, 6, false, false, 2, 3}, {1, 0, 2, 0, 7, 8, false, false, 2, 2},
    {1, 0, 0, 0, 7, 7, true, false, 4, 0},  {2, 6, 0, 0, 5, 5, true, false, 2, 0},
};

// A block of one mode with the fields given, and what its texels decode to by the rules.
struct SBc7Case {
    uint32_t Mode;
    uint32_t Partition;
    const char* Subsets; // of the partition, texel by texel
    std::vector<uint32_t> Anchors;
    uint32_t Rotation = 0;
    uint32_t Selection = 0;
};

uint32_t Widened(uint32_t value, uint32_t bits)
{
    if (bits == 0) {
        return 255;
    }
    // The value's bits repeated from the top down.
    uint32_t wide = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        wide |= ((value >> (bits - 1 - (7 - i) % bits)) & 1) << i;
    }
    return wide;
}

uint32_t Blend(uint32_t e0, uint32_t e1, uint32_t index, uint32_t bits)
{
    static constexpr uint32_t k2[] = {0, 21, 43, 64}, k3[] = {0, 9, 18, 27, 37, 46, 55, 64},
                              k4[] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
    const uint32_t w = bits == 2 ? k2[index] : bits == 3 ? k3[index] : k4[index];
    return ((64 - w) * e0 + w * e1 + 32) >> 6;
}

TEST(BlockDecoding, EveryBc7Mode)
{
    const SBc7Case cases[] = {
        {0, 0, "0011001102212222", {0, 3, 15}},  {1, 17, "0111000100000000", {0, 2}},
        {2, 23, "0000110022102210", {0, 10, 8}}, {3, 1, "0001000100010001", {0, 15}},
        {4, 0, "0000000000000000", {0}, 1, 0},   {4, 0, "0000000000000000", {0}, 2, 1},
        {5, 0, "0000000000000000", {0}, 3, 0},   {6, 0, "0000000000000000", {0}},
        {7, 19, "0111001100010000", {0, 2}},
    };
    for (const SBc7Case& c : cases) {
        const SBc7Mode& mode = kBc7Modes[c.Mode];
        const uint32_t ends = 2 * mode.Subsets;
        // Raw fields that differ from end point to end point and channel to channel.
        std::array<std::array<uint32_t, 4>, 6> raw{};
        std::array<uint32_t, 6> pBits{};
        SBits bits;
        bits.Put(1u << c.Mode, c.Mode + 1).Put(c.Partition, mode.PartitionBits).Put(c.Rotation, mode.RotationBits);
        bits.Put(c.Selection, mode.SelectionBits);
        for (uint32_t ch = 0; ch < 4; ++ch) {
            const uint32_t width = ch == 3 ? mode.AlphaBits : mode.ColourBits;
            for (uint32_t e = 0; e < ends; ++e) {
                raw[e][ch] = width == 0 ? 0 : (5 * e + 7 * ch + 3 * (e % 2) * (1u << (width - 1))) % (1u << width);
                bits.Put(raw[e][ch], width);
            }
        }
        for (uint32_t e = 0; e < ends; ++e) {
            pBits[e] = (e * 5 + c.Mode) % 3 == 0 ? 1 : 0;
            if (mode.EndPointPBits) {
                bits.Put(pBits[e], 1);
            }
        }
        for (uint32_t s = 0; s < mode.Subsets && mode.SharedPBits; ++s) {
            pBits[2 * s] = pBits[2 * s + 1] = s == 0 ? 1 : 0;
            bits.Put(pBits[2 * s], 1);
        }
        const auto isAnchor = [](const std::vector<uint32_t>& anchors, uint32_t t) {
            return std::find(anchors.begin(), anchors.end(), t) != anchors.end();
        };
        std::array<uint32_t, 16> first{}, second{};
        for (uint32_t t = 0; t < 16; ++t) {
            const uint32_t width = isAnchor(c.Anchors, t) ? mode.IndexBits - 1 : mode.IndexBits;
            first[t] = (t * 7 + 3) % (1u << width);
            bits.Put(first[t], width);
        }
        for (uint32_t t = 0; t < 16 && mode.SecondIndexBits != 0; ++t) {
            const uint32_t width = t == 0 ? mode.SecondIndexBits - 1 : mode.SecondIndexBits;
            second[t] = (t * 5 + 1) % (1u << width);
            bits.Put(second[t], width);
        }
        ASSERT_EQ(bits.At, 128u) << "mode " << c.Mode;

        for (uint32_t t = 0; t < 16; ++t) {
            const uint32_t s = static_cast<uint32_t>(c.Subsets[t] - '0');
            std::array<uint32_t, 4> expected{};
            for (uint32_t ch = 0; ch < 4; ++ch) {
                const uint32_t width = ch == 3 ? mode.AlphaBits : mode.ColourBits;
                const bool withP = (mode.EndPointPBits || mode.SharedPBits) && width != 0;
                std::array<uint32_t, 2> e{};
                for (uint32_t i = 0; i < 2; ++i) {
                    const uint32_t field = raw[2 * s + i][ch];
                    e[i] = withP ? Widened(field << 1 | pBits[2 * s + i], width + 1) : Widened(field, width);
                }
                const bool alphaSet = ch == 3 && mode.SecondIndexBits != 0;
                const bool swapped = c.Selection != 0;
                const bool fromSecond = mode.SecondIndexBits != 0 && (alphaSet != swapped);
                const uint32_t index = fromSecond ? second[t] : first[t];
                expected[ch] = Blend(e[0], e[1], index, fromSecond ? mode.SecondIndexBits : mode.IndexBits);
            }
            if (c.Rotation != 0) {
                std::swap(expected[c.Rotation - 1], expected[3]);
            }
            const Texel texel = Decode(kBc7, bits, t);
            for (uint32_t ch = 0; ch < 4; ++ch) {
                EXPECT_EQ(Channel(texel, ch), static_cast<float>(expected[ch] / 255.0))
                    << "mode " << c.Mode << " rotation " << c.Rotation << ", texel " << t << ", channel " << ch;
            }
            if (c.Mode == 6 && t == 5) {
                const Texel srgb = Decode(kBc7Srgb, bits, t);
                ExpectNear(srgb,
                           {Srgb(expected[0] / 255.0), Srgb(expected[1] / 255.0), Srgb(expected[2] / 255.0),
                            expected[3] / 255.0},
                           1e-6, "BC7 in sRGB");
            }
        }
    }
    EXPECT_EQ(Decode(kBc7, SBits{}, 4), (Texel{0, 0, 0, 0})) << "a block of no mode";
}

TEST(BlockDecoding, WidensBc7EndPoints)
{
    EXPECT_EQ(Widened(0x1F, 5), 0xFFu);
    EXPECT_EQ(Widened(0x10, 5), 0x84u);
    EXPECT_EQ(Widened(0x9, 4), 0x99u);
}

// ---- BC6H ----

// The published modes by their codes, in order: the code's bits, regions, whether x, y and z are differences, the
// end points' bits and the red difference's bits. In every mode the low bits of w's red, green and blue start at
// bits 5, 15 and 25, and those of x's red at bit 35.
struct SBc6hMode {
    uint32_t Code, CodeBits, Regions;
    bool Transformed;
    uint32_t EndPointBits, RedDeltaBits;
};
constexpr SBc6hMode kBc6hModes[] = {
    {0b00, 2, 2, true, 10, 5},    {0b01, 2, 2, true, 7, 6},       {0b00010, 5, 2, true, 11, 5},
    {0b00110, 5, 2, true, 11, 4}, {0b01010, 5, 2, true, 11, 4},   {0b01110, 5, 2, true, 9, 5},
    {0b10010, 5, 2, true, 8, 6},  {0b10110, 5, 2, true, 8, 5},    {0b11010, 5, 2, true, 8, 5},
    {0b11110, 5, 2, false, 6, 6}, {0b00011, 5, 1, false, 10, 10}, {0b00111, 5, 1, true, 11, 9},
    {0b01011, 5, 1, true, 12, 8}, {0b01111, 5, 1, true, 16, 4},
};

uint32_t UnquantisedUnsigned(uint32_t code, uint32_t bits)
{
    if (bits >= 15 || code == 0) {
        return code;
    }
    return code == (1u << bits) - 1 ? 0xFFFF : ((code << 16) + 0x8000) >> bits;
}

float UnsignedHalf(uint32_t e0, uint32_t e1, uint32_t index, uint32_t indexBits)
{
    return HalfToFloat((Blend(e0, e1, index, indexBits) * 31) >> 6);
}

TEST(BlockDecoding, EveryBc6hMode)
{
    for (const SBc6hMode& mode : kBc6hModes) {
        const uint32_t low = std::min(mode.EndPointBits, 10u);
        const std::array<uint32_t, 3> w = {(1u << low) / 3, (1u << low) / 5, (1u << low) - 2};
        // The red difference's top bit set: negative where it is a difference.
        const uint32_t delta = 1u << (mode.RedDeltaBits - 1) | 1;
        SBits bits;
        bits.Put(mode.Code, mode.CodeBits);
        bits.PutAt(5, w[0], low).PutAt(15, w[1], low).PutAt(25, w[2], low).PutAt(35, delta, mode.RedDeltaBits);
        // Partition 21 of two regions, its number in the header's last five bits: texels 4, 8, 9, 12, 13 and 14 are
        // in the second region, whose anchor is texel 8.
        constexpr const char* kPartition21 = "0000100011001110";
        const uint32_t indexBits = mode.Regions == 1 ? 4 : 3;
        if (mode.Regions == 2) {
            bits.PutAt(77, 21, 5);
        }
        bits.At = mode.Regions == 1 ? 65 : 82;
        std::array<uint32_t, 16> indices{};
        for (uint32_t t = 0; t < 16; ++t) {
            const bool anchor = t == 0 || (mode.Regions == 2 && t == 8);
            indices[t] = (t * 5 + 2) % (1u << (anchor ? indexBits - 1 : indexBits));
            bits.Put(indices[t], anchor ? indexBits - 1 : indexBits);
        }
        ASSERT_EQ(bits.At, 128u);

        const auto mask = (1u << mode.EndPointBits) - 1;
        const int32_t signedDelta = static_cast<int32_t>(delta) - (1 << mode.RedDeltaBits);
        std::array<uint32_t, 3> x = {0, 0, 0}, yz = {0, 0, 0};
        if (mode.Transformed) {
            x = {static_cast<uint32_t>(static_cast<int32_t>(w[0]) + signedDelta) & mask, w[1], w[2]};
            yz = w;
        } else {
            x = {delta, 0, 0};
        }
        for (uint32_t t = 0; t < 16; ++t) {
            const bool secondRegion = mode.Regions == 2 && kPartition21[t] == '1';
            const Texel texel = Decode(kBc6hUnsigned, bits, t);
            for (uint32_t c = 0; c < 3; ++c) {
                const uint32_t e0 = UnquantisedUnsigned(secondRegion ? yz[c] : w[c], mode.EndPointBits);
                const uint32_t e1 = UnquantisedUnsigned(secondRegion ? yz[c] : x[c], mode.EndPointBits);
                EXPECT_EQ(Channel(texel, c), UnsignedHalf(e0, e1, indices[t], indexBits))
                    << "mode code " << mode.Code << ", texel " << t << ", channel " << c;
            }
            EXPECT_EQ(Channel(texel, 3), 1.0f);
        }
    }
}

TEST(BlockDecoding, Bc6hEdges)
{
    // The base's high bits in the modes of 12 and 16 bits stand in reverse after x's red: bit 43 is w's red bit 11,
    // and bit 39 its bit 15.
    SBits twelve;
    twelve.Put(0b01011, 5).PutAt(43, 1, 1);
    EXPECT_EQ(Channel(Decode(kBc6hUnsigned, twelve, 0), 0), HalfToFloat((UnquantisedUnsigned(0x800, 12) * 31) >> 6));
    SBits sixteen;
    sixteen.Put(0b01111, 5).PutAt(39, 1, 1);
    EXPECT_EQ(Channel(Decode(kBc6hUnsigned, sixteen, 0), 0), HalfToFloat((0x8000 * 31) >> 6));
    // Signed, that bit makes the base -32768, which finishes as negative infinity.
    EXPECT_EQ(Decode(kBc6hSigned, sixteen, 0)[0], FloatBits(-INFINITY));

    // The largest unsigned code is 65504; the most negative signed one of ten bits is -65504; 0 is +0.
    SBits extremes;
    extremes.Put(0b00011, 5).PutAt(5, 0x3FF, 10).PutAt(15, 0x200, 10);
    EXPECT_EQ(Channel(Decode(kBc6hUnsigned, extremes, 0), 0), 65504.0f);
    EXPECT_EQ(Channel(Decode(kBc6hSigned, extremes, 0), 1), -65504.0f);
    EXPECT_EQ(Decode(kBc6hSigned, extremes, 0)[2], 0u);

    // A signed transformed mode: w's red of 7 bits 0x7F is -1, and a difference of +2 gives 1, each unquantised as
    // a signed 7-bit code: ((|e| << 15) + 0x4000) >> 6, then 31/32 of it.
    SBits difference;
    difference.Put(0b01, 2).PutAt(5, 0x7F, 7).PutAt(35, 2, 6);
    const auto finished = [](int32_t magnitude) { return HalfToFloat(((magnitude * 31) >> 5)); };
    EXPECT_EQ(Channel(Decode(kBc6hSigned, difference, 0), 0), -finished(((1 << 15) + 0x4000) >> 6));
    // Texel 1's index 0b111, after texel 0's two bits, reads all of x.
    SBits last = difference;
    last.PutAt(82 + 2, 7, 3);
    EXPECT_EQ(Channel(Decode(kBc6hSigned, last, 1), 0), finished(((1 << 15) + 0x4000) >> 6));

    SBits reserved;
    reserved.Put(0b10011, 5);
    EXPECT_EQ(Decode(kBc6hUnsigned, reserved, 3), (Texel{0, 0, 0, FloatBits(1)}));
}

// ---- Surfaces of blocks ----

TEST(BlockDecoding, SurfacesStoreARowOfBlocksARow)
{
    // BC4 of 8 x 6 texels and two levels, aligned to rows of four. Rows of two would place level 1 inside a block.
    std::vector<uint8_t> memory(4096);
    const uint32_t pitch = 64;
    std::array<uint32_t, 8> state = {1u << 29 | kBc4 << 18, 0, 5 << 16 | 7, pitch - 1, 0, 1};
    EXPECT_NE(FaultOf([&] { DecodeSurface(Generation::Ryss_0, state, memory, 0); }), "");
    state[0] |= 1 << 16;
    const SSurface surface = DecodeSurface(Generation::Ryss_0, state, memory, 0);
    // Level 0 has 2 x 2 blocks, level 1 one block, in the row of blocks below level 0's.
    const auto fill = [&](uint32_t row, uint32_t column, uint8_t value) {
        SBits block = ChannelBlock(value, 0);
        std::copy_n(block.Bytes.begin(), 8, memory.begin() + row * pitch + column * 8);
    };
    fill(0, 1, 10);
    fill(1, 0, 20);
    fill(2, 0, 30);
    const auto at = [&](STexelAddress address) { return Channel(surface.Read(address), 0) * 255; };
    EXPECT_FLOAT_EQ(at({.X = 4, .Y = 0}), 10);
    EXPECT_FLOAT_EQ(at({.X = 3, .Y = 4}), 20 * 5 / 7.0f); // index 3 of end points a and b: (5 a + 2 b) / 7
    EXPECT_FLOAT_EQ(at({.X = 0, .Y = 4}), 20);
    EXPECT_FLOAT_EQ(at({.X = 0, .Y = 0, .Level = 1}), 30);
    EXPECT_FLOAT_EQ(at({.X = 1, .Y = 1, .Level = 1}), 30 * 3 / 7.0f); // index 5: (3 a + 4 b) / 7
}

} // namespace
} // namespace Host::Gpu::Testing
