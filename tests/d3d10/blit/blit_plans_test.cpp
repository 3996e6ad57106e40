#include "d3d10/blit/dxgi_blt_rules.h"
#include "d3d10/blit/mip_passes.h"

#include <gtest/gtest.h>

namespace Tests {
namespace {

using D3D10::BlitRotation;
using D3D10::SMipLevelSize;
using D3D10::SMipPass;
using D3D10::SMipView;
using Orrin3D::DriverFormat;
using Orrin3D::ResourceKind;

struct SPairingCase {
    const char* Name;
    DriverFormat Source, Destination;
    DriverFormat ViewedSource, ViewedDestination;
};

constexpr SPairingCase kPairings[] = {
    {"half floats are encoded into an X8 target", DriverFormat::R16G16B16A16_FLOAT, DriverFormat::B8G8R8X8_UNORM,
     DriverFormat::R16G16B16A16_FLOAT, DriverFormat::B8G8R8A8_UNORM_SRGB},
    {"half floats convert into 10-bit channels as they are, which have no sRGB form", DriverFormat::R16G16B16A16_FLOAT,
     DriverFormat::R10G10B10A2_UNORM, DriverFormat::R16G16B16A16_FLOAT, DriverFormat::R10G10B10A2_UNORM},
    {"a half-float target decodes an sRGB-able source", DriverFormat::B8G8R8A8_UNORM, DriverFormat::R16G16B16A16_FLOAT,
     DriverFormat::B8G8R8A8_UNORM_SRGB, DriverFormat::R16G16B16A16_FLOAT},
    {"a half-float target takes sixteen-bit colour as it is", DriverFormat::B5G6R5_UNORM,
     DriverFormat::R16G16B16A16_FLOAT, DriverFormat::B5G6R5_UNORM, DriverFormat::R16G16B16A16_FLOAT},
    {"one sRGB side alone copies bytes", DriverFormat::R8G8B8A8_UNORM_SRGB, DriverFormat::R8G8B8A8_UNORM,
     DriverFormat::R8G8B8A8_UNORM, DriverFormat::R8G8B8A8_UNORM},
    {"an sRGB X8 target is plain against a plain source", DriverFormat::B8G8R8A8_UNORM,
     DriverFormat::B8G8R8X8_UNORM_SRGB, DriverFormat::B8G8R8A8_UNORM, DriverFormat::B8G8R8A8_UNORM},
    {"two sRGB sides stay", DriverFormat::B8G8R8A8_UNORM_SRGB, DriverFormat::B8G8R8A8_UNORM_SRGB,
     DriverFormat::B8G8R8A8_UNORM_SRGB, DriverFormat::B8G8R8A8_UNORM_SRGB},
    {"an R8G8B8X8 target gains alpha", DriverFormat::R8G8B8A8_UNORM, DriverFormat::R8G8B8X8_UNORM,
     DriverFormat::R8G8B8A8_UNORM, DriverFormat::R8G8B8A8_UNORM},
    {"other formats stay", DriverFormat::R32_FLOAT, DriverFormat::R16G16_UNORM, DriverFormat::R32_FLOAT,
     DriverFormat::R16G16_UNORM},
};

TEST(DXGIBlt, PairsTheFormatsOfBothSides)
{
    for (const SPairingCase& each : kPairings) {
        const D3D10::SBlitFormats viewed = D3D10::PairBlitFormats(each.Source, each.Destination);
        EXPECT_EQ(viewed.Source, each.ViewedSource) << each.Name;
        EXPECT_EQ(viewed.Destination, each.ViewedDestination) << each.Name;
    }
}

// Which corner of the source rectangle lands on the destination's bottom-right, bottom-left and top-left corners.
struct SRotationCase {
    DXGI_DDI_MODE_ROTATION Rotation;
    std::array<std::array<float, 2>, 3> SourceCorners; // in texels
};

TEST(DXGIBlt, TurnsTheSourceByQuarters)
{
    constexpr float L = 2, R = 10, T = 4, B = 8;
    constexpr SRotationCase kCases[] = {
        {DXGI_DDI_MODE_ROTATION_IDENTITY, {{{R, B}, {L, B}, {L, T}}}},
        {DXGI_DDI_MODE_ROTATION_ROTATE90, {{{L, B}, {L, T}, {R, T}}}},
        // The source's top-left texel reaches the destination's bottom-right corner.
        {DXGI_DDI_MODE_ROTATION_ROTATE180, {{{L, T}, {R, T}, {R, B}}}},
        {DXGI_DDI_MODE_ROTATION_ROTATE270, {{{R, T}, {R, B}, {L, B}}}},
        {DXGI_DDI_MODE_ROTATION_UNSPECIFIED, {{{R, B}, {L, B}, {L, T}}}},
    };
    const D3D10_DDI_RECT destination = {100, 50, 164, 82}, source = {2, 4, 10, 8};
    for (const SRotationCase& each : kCases) {
        const BlitRotation rotation = D3D10::ToBlitRotation(each.Rotation);
        const auto texels = D3D10::MakeBlitVertices(destination, source, rotation, false, 16, 32);
        const auto normalised = D3D10::MakeBlitVertices(destination, source, rotation, true, 16, 32);
        for (uint32_t corner = 0; corner < 3; ++corner) {
            SCOPED_TRACE(testing::Message() << "rotation " << each.Rotation << ", corner " << corner);
            EXPECT_EQ(texels[corner].U, each.SourceCorners[corner][0]);
            EXPECT_EQ(texels[corner].V, each.SourceCorners[corner][1]);
            EXPECT_EQ(normalised[corner].U, each.SourceCorners[corner][0] / 16);
            EXPECT_EQ(normalised[corner].V, each.SourceCorners[corner][1] / 32);
        }
        EXPECT_EQ(texels[0].X, 164.0f);
        EXPECT_EQ(texels[0].Y, 82.0f);
        EXPECT_EQ(texels[1].X, 100.0f);
        EXPECT_EQ(texels[2].Y, 50.0f);
    }
}

TEST(DXGIBlt, WritesEverySampleOfTheCountsItCopiesSampleBySample)
{
    EXPECT_EQ(D3D10::BlitSampleMask(1), 0x1u);
    EXPECT_EQ(D3D10::BlitSampleMask(2), 0x3u);
    EXPECT_EQ(D3D10::BlitSampleMask(4), 0xFu);
    EXPECT_EQ(D3D10::BlitSampleMask(8), 0xFFu);
    EXPECT_EQ(D3D10::BlitSampleMask(16), 0x1u);
}

// A full chain from a level of the size given, halved down to one texel.
std::vector<SMipLevelSize> Chain(uint32_t width, uint32_t height, uint32_t depth, uint32_t count)
{
    std::vector<SMipLevelSize> levels;
    for (uint32_t mip = 0; mip < count; ++mip) {
        levels.push_back({std::max(width >> mip, 1u), std::max(height >> mip, 1u), std::max(depth >> mip, 1u)});
    }
    return levels;
}

TEST(MipGeneration, DrawsEachLevelOfEachSliceFromTheOneAbove)
{
    const auto levels = Chain(16, 8, 1, 5);
    const SMipView view = {
        .Kind = ResourceKind::Surface2D, .FirstMip = 1, .LastMip = 3, .FirstSlice = 2, .LastSlice = 4};
    const std::vector<SMipPass> passes = D3D10::PlanMipPasses(view, levels);
    ASSERT_EQ(passes.size(), 6u);
    for (uint32_t index = 0; index < passes.size(); ++index) {
        const SMipPass& pass = passes[index];
        EXPECT_EQ(pass.SourceSlice, 2 + index / 2);
        EXPECT_EQ(pass.DestinationSlice, pass.SourceSlice);
        EXPECT_EQ(pass.SourceMip, 1 + index % 2);
        EXPECT_EQ(pass.DestinationMip, pass.SourceMip + 1);
        EXPECT_EQ(pass.Width, 16u >> pass.DestinationMip);
        EXPECT_EQ(pass.Height, 8u >> pass.DestinationMip);
        // The corners (0, 0), (0, H), (W, H) take the normalised corners of the level above.
        EXPECT_EQ(pass.Attributes[0][0], 0.0f);
        EXPECT_EQ(pass.Attributes[1][1], 1.0f);
        EXPECT_EQ(pass.Attributes[2][0], 1.0f);
    }
    EXPECT_TRUE(D3D10::PlanMipPasses({.Kind = ResourceKind::Surface2D, .FirstMip = 2, .LastMip = 2}, levels).empty());
    EXPECT_TRUE(D3D10::PlanMipPasses({.Kind = ResourceKind::Buffer, .LastMip = 3}, levels).empty());
}

TEST(MipGeneration, LoadsUpToTheLastTexelOfAnOddLevel)
{
    const std::vector<SMipLevelSize> levels = {{5, 3, 1}, {2, 1, 1}};
    const std::vector<SMipPass> passes = D3D10::PlanMipPasses(
        {.Kind = ResourceKind::Surface2D, .FirstMip = 0, .LastMip = 1, .Filterable = false}, levels);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].Width, 2u);
    for (const D3D10::SMipAttribute& attribute : passes[0].Attributes) {
        EXPECT_EQ(attribute, (D3D10::SMipAttribute{4, 2, 0, 0}));
    }
}

TEST(MipGeneration, DrawsEachDepthSliceOfAVolumeBetweenTwoSourceSlices)
{
    const auto levels = Chain(8, 8, 8, 3);
    const SMipView view = {.Kind = ResourceKind::Surface3D, .FirstMip = 0, .LastMip = 2, .LastSlice = 7};
    const std::vector<SMipPass> passes = D3D10::PlanMipPasses(view, levels);
    ASSERT_EQ(passes.size(), 6u);
    for (uint32_t z = 0; z < 4; ++z) {
        EXPECT_EQ(passes[z].DestinationMip, 1u);
        EXPECT_EQ(passes[z].DestinationSlice, z);
        // Halfway between source slices 2z and 2z + 1 of eight, in normalised depth.
        EXPECT_FLOAT_EQ(passes[z].Attributes[1][2], (2.0f * z + 1.0f) / 8.0f);
    }
    EXPECT_EQ(passes[4].DestinationMip, 2u);
    EXPECT_EQ(passes[5].DestinationSlice, 1u);
    EXPECT_FLOAT_EQ(passes[5].Attributes[0][2], 3.0f / 4.0f);

    SMipView loaded = view;
    loaded.Filterable = false;
    const std::vector<SMipPass> loads = D3D10::PlanMipPasses(loaded, levels);
    EXPECT_EQ(loads[3].Attributes[2], (D3D10::SMipAttribute{7, 7, 7, 3}));
}

TEST(MipGeneration, GivesEveryFaceOfEveryCubeItsOwnPasses)
{
    const auto levels = Chain(8, 8, 1, 3);
    const std::vector<SMipPass> cube =
        D3D10::PlanMipPasses({.Kind = ResourceKind::SurfaceCube, .LastMip = 2, .LastSlice = 5}, levels);
    ASSERT_EQ(cube.size(), 12u);
    for (uint32_t index = 0; index < cube.size(); ++index) {
        EXPECT_EQ(cube[index].DestinationSlice, index / 2);
        EXPECT_EQ(cube[index].Face, static_cast<float>(index / 2));
        EXPECT_EQ(cube[index].SourceSlice, 0u);
        // Half a texel of the source level in face units.
        EXPECT_FLOAT_EQ(cube[index].Attributes[0][3], 0.5f / static_cast<float>(8 >> (index % 2)));
    }
    // Face 3 (-y): the corner at (0, 0) looks along -y towards +z.
    EXPECT_EQ(cube[6].Attributes[0], (D3D10::SMipAttribute{-0.5f, -0.5f, 0.5f, 0.5f / 8}));

    // A view of two cubes from face 6 of an array of three.
    const std::vector<SMipPass> array = D3D10::PlanMipPasses(
        {.Kind = ResourceKind::SurfaceCube, .LastMip = 1, .FirstSlice = 6, .LastSlice = 17}, levels);
    ASSERT_EQ(array.size(), 12u);
    EXPECT_EQ(array[0].SourceSlice, 6u);
    EXPECT_EQ(array[0].DestinationSlice, 6u);
    EXPECT_EQ(array[7].SourceSlice, 12u);
    EXPECT_EQ(array[7].DestinationSlice, 13u);
    EXPECT_EQ(array[7].Face, 1.0f);
}

TEST(MipGeneration, AveragesByLoadsWhereTheFormatCannotBeFiltered)
{
    using D3D10::MipProgram;
    EXPECT_EQ(D3D10::ChooseMipProgram(ResourceKind::Surface1D, true), MipProgram::Sample1D);
    EXPECT_EQ(D3D10::ChooseMipProgram(ResourceKind::SurfaceCube, true), MipProgram::SampleCube);
    EXPECT_EQ(D3D10::ChooseMipProgram(ResourceKind::Surface2D, false), MipProgram::Load2D);
    EXPECT_EQ(D3D10::ChooseMipProgram(ResourceKind::Surface3D, false), MipProgram::Load3D);
    EXPECT_EQ(D3D10::ChooseMipProgram(ResourceKind::SurfaceCube, false), MipProgram::PointSampleCube);
}

} // namespace
} // namespace Tests
