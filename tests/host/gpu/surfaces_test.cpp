/*
 * Checks by hand-worked numbers how texel formats pack to bytes, where a surface puts its levels,
 * slices and samples, and what the texture filter reads from it. A filter test first calls Fill,
 * which writes through the surface code a value that spells out its own position, then sets up the
 * sampler and samples. A wrong result therefore shows which texel was fetched instead.
 */
#include <gtest/gtest.h>

#include "host/gpu/floats.h"
#include "host/gpu/surfaces/texture_filter.h"
#include "tests/host/gpu/kernel_builder.h"

namespace Host::Gpu::Testing {
namespace {

constexpr uint32_t kR32Float = 216;

Texel Floats(float r, float g, float b, float a)
{
    return {FloatBits(r), FloatBits(g), FloatBits(b), FloatBits(a)};
}

TEST(Formats, PackAndUnpack)
{
    // Packing clamps to the format's range: for code 192, 2 becomes 0xFF, -1 becomes 0 and 0.2
    // becomes 51 = 0x33. For code 211, 1e9 stops at 64512, the largest 10-bit float. A channel the
    // format lacks is dropped and reads back as 0, or as 1 for alpha.
    const struct {
        uint32_t Code;
        Texel Value;
        uint32_t Packed;
        Texel ReadBack;
    } cases[] = {
        {192, Floats(2, 0.2f, -1, 1), 0xFFFF3300, Floats(1, 0.2f, 0, 1)},
        {200, Floats(1, 0, 0, 0.2f), 0x330000FF, Floats(1, 0, 0, 0.2f)},
        {263, Floats(-3, 1, 5, 5), 0x7F81, Floats(-1, 1, 0, 1)},
        {264, {0xFFFFFE00, 300, 0, 0}, 0x7F80, {0xFFFFFF80, 127, 0, 1}},
        {211, Floats(1, -2, 1e9f, 0), 0xF7C003C0, Floats(1, 0, 64512, 1)},
        {218, {9, 0xAB, 0, 0}, 0xAB000000, {0, 0xAB, 0, 1}},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 4> bytes{};
        GetFormat(c.Code).Pack(c.Value, bytes);
        EXPECT_EQ(std::bit_cast<uint32_t>(bytes), c.Packed) << c.Code;
        EXPECT_EQ(GetFormat(c.Code).Unpack(bytes), c.ReadBack) << c.Code;
    }
}

TEST(Surfaces, PlaceLevelsSlicesAndSamples)
{
    using Position = std::array<uint32_t, 2>;
    std::vector<uint8_t> memory(1 << 19);
    const std::array<uint32_t, 8> ryssState = {
        1u << 29 | kR32Float << 18 | 1 << 16 | 3 << 13, 0, 255 << 16 | 255, 3 << 21 | 1023, 0, 8};
    const std::array<uint32_t, 8> welkState = {1u << 29 | kR32Float << 18, 0, 255 << 19 | 255 << 6,
                                               3 << 21 | 1023 << 3,        0, 1 << 24};
    SSurface ryss = DecodeSurface(Generation::Ryss_0, ryssState, memory, 0);
    // Level 1 lies under level 0 and level 2 to the right of level 1, so level 3 starts at row 256
    // + 64 = 320. Slices are 256 + 128 + 48 = 432 rows apart here, but 256 + 128 + 44 = 428 for
    // Welk.
    EXPECT_EQ(ryss.PositionOf({.Level = 2}), (Position{128, 256}));
    EXPECT_EQ(ryss.PositionOf({.Slice = 1, .Level = 3}), (Position{128, 432 + 320}));
    EXPECT_EQ(DecodeSurface(Generation::Welk, welkState, memory, 0).PositionOf({.Slice = 1}), (Position{0, 428}));
    // Slice 3 would start at row 3 * 432 = 1296, but the memory ends after 512 rows of 1024 bytes.
    EXPECT_NE(FaultOf([&] { ryss.Read({.Slice = 3}); }), "");

    // The tile-aligned offset of level 2 leads to the same texels as the level does.
    EXPECT_EQ(DecodeSurface(Generation::Ryss_0, ryssState, memory, 278528).ElementAt({}, 4).data(),
              ryss.ElementAt({.Level = 2}, 4).data());

    ryss.Samples = 8;
    ryss.InterleavesSamples = true;
    EXPECT_EQ(ryss.PositionOf({.X = 1, .Sample = 5}), (Position{7, 0}));

    const SSurface volume = {.Type = SurfaceType::Texture3D, .Allocation = {}, .Width = 16, .Height = 8, .Depth = 8};
    // Level 0 stacks 8 slices of 8 rows, 64 in all. Level 1 sets its 8 by 4 slices two to a row,
    // so slice 3 is second in the second row.
    EXPECT_EQ(volume.PositionOf({.Slice = 3, .Level = 1}), (Position{8, 64 + 4}));
}

// Each texel holds 1000 * level + 100 * slice + 10 * y + x.
class TextureFilter : public testing::Test {
protected:
    void Fill(SurfaceType type, uint32_t depth)
    {
        m_Surface = {.Type = type,
                     .FormatCode = kR32Float,
                     .Allocation = m_Memory,
                     .Pitch = 64,
                     .Width = 4,
                     .Height = 4,
                     .Depth = depth,
                     .LevelField = 1};
        for (uint32_t level = 0; level < 2; ++level) {
            // A volume has fewer slices at level 1, so the count is asked for each level.
            for (uint32_t slice = 0; slice < m_Surface.SliceCount(level); ++slice) {
                for (uint32_t i = 0, size = 4 >> level; i < size * size; ++i) {
                    const auto value = static_cast<float>(1000 * level + 100 * slice + 10 * (i / size) + i % size);
                    m_Surface.Write({i % size, i / size, slice, level}, {FloatBits(value)});
                }
            }
        }
    }

    float Sample(const SLookup& lookup, float lod = 0)
    {
        return AsFloat(CTextureFilter(m_Surface, m_Sampler).Sample(lookup, lod)[0]);
    }
    float At(float u, float v, float w = 0, float lod = 0) { return Sample({{u, v, w}, 0, {}, {}}, lod); }

    std::vector<uint8_t> m_Memory = std::vector<uint8_t>(1 << 14);
    SSurface m_Surface;
    SSamplerState m_Sampler;
};

TEST_F(TextureFilter, AddressModes)
{
    Fill(SurfaceType::Texture2D, 1);
    m_Sampler.BorderColor = Floats(77, 0, 0, 0);
    using enum AddressMode;
    // On four texels, u = -0.375 falls on texel -2 and u = 1.375 on texel 5. Mirror folds them to
    // 1 and 2; MirrorOnce folds the negative one but clamps 5 to 3.
    for (const auto& [mode, before, beyond] :
         {std::tuple{Wrap, 2, 1}, {Mirror, 1, 2}, {Clamp, 0, 3}, {Border, 77, 77}, {MirrorOnce, 1, 3}}) {
        m_Sampler.Addressing[0] = mode;
        EXPECT_EQ(At(-0.375f, 0), before);
        EXPECT_EQ(At(1.375f, 0), beyond);
    }
}

TEST_F(TextureFilter, FiltersWithinAndBetweenLevels)
{
    Fill(SurfaceType::Texture3D, 4);
    m_Sampler.MagnifiesLinearly = true;
    m_Sampler.Mips = MipFilter::Linear;
    EXPECT_EQ(At(0.25f, 0.5f, 0.1875f), 0.5f + 15 + 25);
    // A lod above 0 uses the minifying filter, which is still nearest, so just the step between
    // levels is blended.
    EXPECT_EQ(At(0.3f, 0.3f, 0.3f, 0.25f), 0.75f * 111 + 0.25f * 1000);
    m_Sampler.Mips = MipFilter::Nearest;
    EXPECT_EQ(At(0.9f, 0.9f, 0.9f, 7), 1111);
    // The longer gradient counts: 2 * 4 texels gives log2(8) = 3, not limited to the last level.
    EXPECT_EQ(CTextureFilter(m_Surface, m_Sampler).LodFromGradients({}, {0.25f, 0, 0}, {0, 0, 2}), 3);
}

TEST_F(TextureFilter, ComparesAndGathers)
{
    Fill(SurfaceType::Texture2D, 3);
    m_Sampler.MagnifiesLinearly = true;
    m_Sampler.Comparison = ShadowFunction::Less;
    EXPECT_EQ(Sample({{0.25f, 0.25f}, 0, {}, 10.5f}), 0.25f);
    // Slice 9 clamps to the last, 2, and the offset moves the 2 by 2 footprint one texel right.
    // The result starts at the lower left and ends at the upper left.
    EXPECT_EQ(CTextureFilter(m_Surface, m_Sampler).Gather({{0.25f, 0.25f}, 9, {1, 0, 0}, {}}, 0),
              Floats(211, 212, 202, 201));
}

TEST_F(TextureFilter, CrossesCubeEdges)
{
    Fill(SurfaceType::Cube, 1);
    EXPECT_EQ(At(-1, 0.7f, 0.7f), 103);
    EXPECT_EQ(At(0.7f, -1, 0.7f), 303);
    m_Sampler.MagnifiesLinearly = true;
    // Half the footprint lies past the edge of face 0, so texel 10 there is averaged with 413 on
    // face 4.
    EXPECT_EQ(At(1, 0.25f, 1), (413 + 10) / 2.0f);
}

} // namespace
} // namespace Host::Gpu::Testing
