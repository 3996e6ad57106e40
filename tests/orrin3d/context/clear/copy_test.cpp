#include "orrin3d/transport/auxiliary_records.h"
#include "services/tallow/resource_info.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

#include <string_view>

namespace {

using namespace Orrin3D;
using namespace Test;

class Copies : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, Copies, testing::Values("welk", "ryss0"));

constexpr uint32_t kWidth = 16, kHeight = 8;

SPrivateSurfaceDescription ColorSurface(uint32_t samples = 1)
{
    return {.Use = PrivateSurfaceUse::Color,
            .Width = kWidth,
            .Height = kHeight,
            .SampleCount = samples,
            .BitsPerElement = 32,
            .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
            .Tiling = Tiling::TileY};
}

// Four rectangles of different colours, so that a copy that moves or mirrors a texel is seen.
void Paint(SClearRig& rig, CSurfaceState& view)
{
    const SColor colors[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}, {0.25f, 0.5f, 0.75f, 0}};
    const SClearRectangle rectangles[] = {{0, 9, 0, 3}, {9, 16, 0, 3}, {0, 5, 3, 8}, {5, 16, 3, 8}};
    for (size_t index = 0; index < std::size(colors); ++index) {
        ASSERT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(view, colors[index], &rectangles[index]); }));
    }
}

std::vector<uint32_t> Texels(SClearRig& rig, const CSurfaceResource& surface)
{
    const std::vector<uint8_t> bytes = rig.ReadBack(surface);
    const Tallow::SSubresourceOffset place = Tallow::ResourceInfoGetOffset(*surface.GetLayout(), {});
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, &bytes[place.LockOffset + y * place.LockPitch + 4 * x], 4);
            texels.push_back(texel);
        }
    }
    return texels;
}

TEST_P(Copies, ColourAndRawCopiesReproduceTheSourceExactly)
{
    for (const bool raw : {false, true}) {
        SClearRig rig(GetParam());
        const auto source = rig.MakeSurface(ColorSurface());
        const auto destination = rig.MakeSurface(ColorSurface());
        Paint(rig, *rig.MakeView(*source, DriverFormat::R8G8B8A8_UNORM));
        ASSERT_OK(rig.Run([&] {
            return raw ? rig.Clears().CopySubresourceRaw({*destination, 0, 0}, {*source, 0, 0}, 32)
                       : rig.Clears().CopyColorSurface(*destination, *source, DriverFormat::R8G8B8A8_UNORM);
        })) << (raw ? "raw" : "colour");
        EXPECT_EQ(Texels(rig, *destination), Texels(rig, *source)) << (raw ? "raw" : "colour");
    }
}

// Every sample of a pixel holds the clear colour, so the mean is that colour again.
TEST_P(Copies, AResolveAveragesTheSamples)
{
    SClearRig rig(GetParam());
    const auto source = rig.MakeSurface(ColorSurface(4));
    const auto destination = rig.MakeSurface(ColorSurface());
    const auto view = rig.MakeView(*source, DriverFormat::R8G8B8A8_UNORM);
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(*view, {0.0f, 1.0f, 0.5f, 1.0f}, nullptr); }));
    ASSERT_OK(rig.Run([&] {
        return rig.Clears().ResolveSubresource({*destination, 0, 0}, {*source, 0, 0}, DriverFormat::R8G8B8A8_UNORM);
    }));
    for (const uint32_t texel : Texels(rig, *destination)) {
        EXPECT_EQ(texel, 0xFF80FF00u);
    }
}

class CopyKernels : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, CopyKernels, testing::Values("welk", "ryss0", "ryss5"));

constexpr uint32_t kSamples = 4, kSlices = 2;

SPrivateSurfaceDescription Surface(ResourceKind dimension, uint32_t width, uint32_t height, uint32_t samples,
                                   uint32_t slices)
{
    return {.Dimension = dimension,
            .Use = PrivateSurfaceUse::Color,
            .Width = width,
            .Height = dimension == ResourceKind::Surface1D ? 1 : height,
            .SampleCount = samples,
            .ArraySize = slices,
            .BitsPerElement = 32,
            .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
            .Tiling = Tiling::TileY};
}

// Where the CPU finds sample s of pixel (x, y) of a slice. Welk keeps the samples of a colour surface as pixels of
// their own, in blocks of two by two; Ryss gives each sample a slice of its own within the array slice.
size_t TexelOffset(const CSurfaceResource& surface, bool welk, uint32_t x, uint32_t y, uint32_t slice, uint32_t s)
{
    const Tallow::ResourceInfo& layout = *surface.GetLayout();
    const Tallow::SSubresourceOffset place = Tallow::ResourceInfoGetOffset(layout, {.ArrayIndex = slice});
    const uint32_t samples = surface.GetSampleCount();
    size_t extra = 0;
    if (samples > 1 && welk) {
        x = (x & ~1u) * (samples / 2) + (x & 1) + 2 * (s & 1) + (s & 4);
        y = (y & ~1u) * 2 + (y & 1) + (s & 2);
    } else if (samples > 1) {
        extra = size_t{layout.Array.LockArrayPitch / samples} * s;
    }
    return place.LockOffset + extra + size_t{y} * place.LockPitch + size_t{x} * 4;
}

// A texel that tells where it lies, different in every sample, slice and channel.
uint32_t PatternOf(uint32_t x, uint32_t y, uint32_t slice, uint32_t s)
{
    return 0x01000000u * (3 * x + 1) + 0x00010000u * (5 * y + 2) + 0x00000100u * (7 * slice + 3) + 11 * s + 4;
}

struct SSurfacePair {
    Plinth::CRef<CSurfaceResource> Source, Destination;
};

SSurfacePair MakePair(SClearRig& rig, const SPrivateSurfaceDescription& description, bool welk)
{
    SSurfacePair pair = {rig.MakeSurface(description), rig.MakeSurface(description)};
    const uint32_t height = description.Dimension == ResourceKind::Surface1D ? 1 : description.Height;
    rig.Write(*pair.Source, [&](uint8_t* bytes) {
        for (uint32_t slice = 0; slice < description.ArraySize; ++slice) {
            for (uint32_t s = 0; s < description.SampleCount; ++s) {
                for (uint32_t y = 0; y < height; ++y) {
                    for (uint32_t x = 0; x < description.Width; ++x) {
                        const uint32_t texel = PatternOf(x, y, slice, s);
                        std::memcpy(bytes + TexelOffset(*pair.Source, welk, x, y, slice, s), &texel, 4);
                    }
                }
            }
        }
    });
    return pair;
}

struct SRawCopyCase {
    const char* Name;
    ResourceKind Dimension;
    uint32_t Samples;
    bool WholeMip;      // else slice 1 alone
    bool SamplesByDraw; // through the sample copy of the first slices, not the raw copy
};

// Raw and sample copies move every texel of every sample to the same place, the one-dimensional array through the
// slice kernel that puts the slice into the coordinate's y, the multisampled ones sample by sample. A copy of one
// slice leaves the others as they were.
TEST_P(CopyKernels, RawAndSampleCopiesMoveEverySampleExactly)
{
    const SRawCopyCase cases[] = {
        {"one-dimensional array", ResourceKind::Surface1D, 1, true, false},
        {"one slice of a one-dimensional array", ResourceKind::Surface1D, 1, false, false},
        {"one slice of 4 samples", ResourceKind::Surface2D, kSamples, false, false},
        {"samples of the first slice", ResourceKind::Surface2D, kSamples, false, true},
        {"all slices of 4 samples", ResourceKind::Surface2D, kSamples, true, false},
        {"all slices of 8 samples", ResourceKind::Surface2D, 8, true, false},
    };
    const bool welk = std::string_view(GetParam()) == "welk";
    for (const SRawCopyCase& row : cases) {
        if (welk && row.Samples > kSamples) {
            continue; // Welk has no more than four samples
        }
        SCOPED_TRACE(row.Name);
        SClearRig rig(GetParam());
        const SPrivateSurfaceDescription description = Surface(row.Dimension, kWidth, kHeight, row.Samples, kSlices);
        const SSurfacePair pair = MakePair(rig, description, welk);
        const uint32_t copied = row.SamplesByDraw ? 0 : 1;
        ASSERT_OK(rig.Run([&] {
            if (row.SamplesByDraw) {
                const SPixelRectangle all = {0, 0, kWidth, kHeight};
                return rig.Clears().CopySurfaceSamples({{*pair.Destination, 0, 0}, DriverFormat::R8G8B8A8_UINT, all},
                                                       {{*pair.Source, 0, 0}, DriverFormat::R8G8B8A8_UINT, all});
            }
            return row.WholeMip
                       ? rig.Clears().CopySurfaceRaw(*pair.Destination, 0, 32, *pair.Source)
                       : rig.Clears().CopySubresourceRaw({*pair.Destination, 0, copied}, {*pair.Source, 0, copied}, 32);
        }));
        const std::vector<uint8_t> bytes = rig.ReadBack(*pair.Destination);
        const uint32_t height = row.Dimension == ResourceKind::Surface1D ? 1 : kHeight;
        for (uint32_t slice = 0; slice < kSlices; ++slice) {
            for (uint32_t s = 0; s < row.Samples; ++s) {
                for (uint32_t y = 0; y < height; ++y) {
                    for (uint32_t x = 0; x < kWidth; ++x) {
                        uint32_t texel = 0;
                        std::memcpy(&texel, &bytes[TexelOffset(*pair.Destination, welk, x, y, slice, s)], 4);
                        const bool written = row.WholeMip || slice == copied;
                        EXPECT_EQ(texel, written ? PatternOf(x, y, slice, s) : 0u)
                            << "slice " << slice << " sample " << s << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

// A resolve of a region averages the four samples of each source pixel into the pixel of the destination region
// that lies as far into it. The samples of a channel step by 2 from their first, so the mean is exact.
TEST_P(CopyKernels, ARegionResolveAveragesTheSamplesOfTheSourceRegion)
{
    const bool welk = std::string_view(GetParam()) == "welk";
    SClearRig rig(GetParam());
    const SSurfacePair pair = MakePair(rig, Surface(ResourceKind::Surface2D, kWidth, kHeight, kSamples, kSlices), welk);
    const auto destination = rig.MakeSurface(Surface(ResourceKind::Surface2D, kWidth, kHeight, 1, 1));
    rig.Write(*pair.Source, [&](uint8_t* bytes) {
        for (uint32_t s = 0; s < kSamples; ++s) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const uint32_t step = 0x02020202u * s;
                    const uint32_t texel = 0x10203040u + (x << 24 | y << 16 | x << 8 | y) + step;
                    std::memcpy(bytes + TexelOffset(*pair.Source, welk, x, y, 0, s), &texel, 4);
                }
            }
        }
    });
    const SPixelRectangle from = {8, 2, 14, 8}, to = {1, 0, 7, 6};
    ASSERT_OK(rig.Run([&] {
        return rig.Clears().ResolveSubresourceRegion({{*destination, 0, 0}, DriverFormat::R8G8B8A8_UNORM, to},
                                                     {{*pair.Source, 0, 0}, DriverFormat::R8G8B8A8_UNORM, from});
    }));
    const std::vector<uint8_t> bytes = rig.ReadBack(*destination);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, &bytes[TexelOffset(*destination, welk, x, y, 0, 0)], 4);
            const bool inside = x >= 1 && x < 7 && y < 6;
            const uint32_t sx = x + 7, sy = y + 2;
            const uint32_t mean = 0x10203040u + (sx << 24 | sy << 16 | sx << 8 | sy) + 0x03030303u;
            EXPECT_EQ(texel, inside ? mean : 0u) << x << ", " << y;
        }
    }
}

// A stretch samples with a linear filter: halving blocks of two by two equal texels gives each block's colour, and a
// rectangle of the same size lands texel for texel.
TEST_P(CopyKernels, AStretchFiltersTheSourceRectangleIntoTheDestinations)
{
    struct SCase {
        const char* Name;
        SPixelRectangle From, To;
    };
    const SCase cases[] = {
        {"halved", {0, 0, 16, 8}, {0, 0, 8, 4}},
        {"moved", {8, 0, 16, 4}, {2, 4, 10, 8}},
    };
    const bool welk = std::string_view(GetParam()) == "welk";
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SClearRig rig(GetParam());
        const auto source = rig.MakeSurface(Surface(ResourceKind::Surface2D, kWidth, kHeight, 1, 1));
        const auto destination = rig.MakeSurface(Surface(ResourceKind::Surface2D, kWidth, kHeight, 1, 1));
        // Blocks of two by two texels of one colour each.
        const auto colorOf = [](uint32_t x, uint32_t y) { return 0xFF000000u | (x / 2) << 16 | (y / 2) << 8 | 0x40; };
        rig.Write(*source, [&](uint8_t* bytes) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const uint32_t texel = colorOf(x, y);
                    std::memcpy(bytes + TexelOffset(*source, welk, x, y, 0, 0), &texel, 4);
                }
            }
        });
        ASSERT_OK(rig.Run([&] {
            return rig.Clears().StretchSurface({{*destination, 0, 0}, DriverFormat::R8G8B8A8_UNORM, row.To},
                                               {{*source, 0, 0}, DriverFormat::R8G8B8A8_UNORM, row.From});
        }));
        const std::vector<uint8_t> bytes = rig.ReadBack(*destination);
        const auto& to = row.To;
        const uint32_t scale = static_cast<uint32_t>((row.From.Right - row.From.Left) / (to.Right - to.Left));
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t texel = 0;
                std::memcpy(&texel, &bytes[TexelOffset(*destination, welk, x, y, 0, 0)], 4);
                const bool inside = static_cast<int32_t>(x) >= to.Left && static_cast<int32_t>(x) < to.Right &&
                                    static_cast<int32_t>(y) >= to.Top && static_cast<int32_t>(y) < to.Bottom;
                const uint32_t sx = row.From.Left + (x - to.Left) * scale, sy = row.From.Top + (y - to.Top) * scale;
                EXPECT_EQ(texel, inside ? colorOf(sx, sy) : 0u) << x << ", " << y;
            }
        }
    }
}

// The depth copy writes the source's depth through the depth output: the 24 depth bits arrive as they were.
TEST_P(CopyKernels, ADepthCopyCarriesTheDepthBits)
{
    SClearRig rig(GetParam());
    const auto describe = [] {
        SPrivateSurfaceDescription description = Surface(ResourceKind::Surface2D, kWidth, kHeight, 1, 1);
        description.Usage = Binding::DepthStencil | Binding::PixelShaderResource;
        return description;
    };
    const auto source = rig.MakeSurface(describe());
    const auto destination = rig.MakeSurface(describe());
    const auto view = rig.MakeView(*source, DriverFormat::D24_UNORM_S8_UINT);
    // Depths that a float holds exactly in both directions.
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencilView(*view, {1.0f, 0, true, false}); }));
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencil(*view, {3, 11, 1, 6}, {0.0f, 0, true, false}); }));
    ASSERT_OK(rig.Run([&] {
        return rig.Clears().CopyDepthSurface(*destination, DriverFormat::D24_UNORM_S8_UINT, *source,
                                             DriverFormat::R24_UNORM_X8);
    }));
    const std::vector<uint8_t> bytes = rig.ReadBack(*destination);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, &bytes[TexelOffset(*destination, true, x, y, 0, 0)], 4);
            const bool inside = x >= 3 && x < 11 && y >= 1 && y < 6;
            EXPECT_EQ(texel & 0xFFFFFF, inside ? 0u : 0xFFFFFFu) << x << ", " << y;
        }
    }
}

class RyssMultisampleCopies : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, RyssMultisampleCopies, testing::Values("ryss0", "ryss5"));

// A multisampled fast clear writes only the control data, and the samples get the colour when the surface is next
// read. A raw copy carries that control data and the colour along, so a resolve of the copy finds the cleared colour.
TEST_P(RyssMultisampleCopies, ARawCopyCarriesAPendingMultisampledFastClear)
{
    SClearRig rig(GetParam());
    const SPrivateSurfaceDescription description = Surface(ResourceKind::Surface2D, kWidth, kHeight, kSamples, 1);
    const auto source = rig.MakeSurface(description);
    const auto destination = rig.MakeSurface(description);
    const auto resolved = rig.MakeSurface(Surface(ResourceKind::Surface2D, kWidth, kHeight, 1, 1));
    const auto view = rig.MakeView(*source, DriverFormat::R8G8B8A8_UNORM);
    ASSERT_TRUE(rig.MakeView(*destination, DriverFormat::R8G8B8A8_UNORM));
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(*view, {1.0f, 0.0f, 0.0f, 1.0f}, nullptr); }));
    const SColorAuxiliaryRecord* control = source->GetColorAuxiliaryRecord();
    ASSERT_TRUE(control && control->MultisampleFastCleared) << "the clear was not a multisampled fast clear";

    ASSERT_OK(rig.Run([&] { return rig.Clears().CopySurfaceRaw(*destination, 0, 32, *source); }));
    ASSERT_OK(rig.Run([&] {
        return rig.Clears().ResolveSubresource({*resolved, 0, 0}, {*destination, 0, 0}, DriverFormat::R8G8B8A8_UNORM);
    }));
    for (const uint32_t texel : Texels(rig, *resolved)) {
        EXPECT_EQ(texel, 0xFF0000FFu);
    }
}

} // namespace
