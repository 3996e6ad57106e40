#include "services/tallow/resource_info.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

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

} // namespace
