#include "d3d10/blit/copy_rules.h"
#include "tests/d3d10/resources/resource_rig.h"

namespace Tests {
namespace {

using D3D10::CopyMethod;
using D3D10::CRef;
using D3D10::CResource;

struct SShape {
    D3D10DDIRESOURCE_TYPE Dimension;
    DXGI_FORMAT Format;
    uint32_t Width, Height, Depth, Mips, ArraySize;
    D3D10_DDI_RESOURCE_USAGE Usage = D3D10_DDI_USAGE_DEFAULT;
    uint32_t Bind = D3D10_DDI_BIND_SHADER_RESOURCE;
};

CRef<CResource> Make(CResourceRig& rig, const SShape& shape)
{
    const bool compressed = D3D10::IsAnyBlockCompressedFormat(shape.Format);
    const std::vector<D3D10DDI_MIPINFO> mips =
        MipChain(shape.Width, shape.Height, shape.Depth, shape.Mips, compressed ? 4 : 1);
    D3D10DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = mips.data();
    arguments.ResourceDimension = shape.Dimension;
    arguments.Usage = shape.Usage;
    arguments.BindFlags = shape.Bind;
    arguments.MapFlags = shape.Usage == D3D10_DDI_USAGE_STAGING ? 3u : 0u;
    arguments.Format = shape.Format;
    arguments.SampleDesc = {1, 0};
    arguments.MipLevels = shape.Mips;
    arguments.ArraySize = shape.ArraySize;
    CRef<CResource> resource;
    EXPECT_TRUE(CResource::Create(rig, &arguments, nullptr, nullptr, resource));
    return resource;
}

constexpr SShape kTexture = {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 2, 6};

TEST(CopyRules, ResourcesMustMatchToBeCopiedWhole)
{
    CResourceRig rig;
    struct SCase {
        const char* Name;
        SShape Other;
        bool Valid;
    };
    const SCase cases[] = {
        {"same", kTexture, true},
        {"other format of the size", {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_FLOAT, 16, 16, 1, 2, 6}, true},
        {"cube for an array of six", {D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 2, 6}, true},
        {"fewer mips", {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 1, 6}, false},
        {"fewer slices", {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 2, 5}, false},
        {"lower", {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 1, 2, 6}, false},
        {"a volume", {D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 2, 6}, false},
    };
    CRef<CResource> texture = Make(rig, kTexture);
    for (const SCase& c : cases) {
        CRef<CResource> other = Make(rig, c.Other);
        ASSERT_TRUE(other) << c.Name;
        EXPECT_EQ(D3D10::ValidateResourceCopy(texture.Get(), other.Get()) == S_OK, c.Valid) << c.Name;
    }
    EXPECT_EQ(D3D10::ValidateResourceCopy(texture.Get(), nullptr), E_INVALIDARG);
}

TEST(CopyRules, MethodFollowsFormatsAndKinds)
{
    CResourceRig rig;
    const SShape buffer = {D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 256, 1, 1, 1, 1};
    SShape constants = buffer;
    constants.Bind = D3D10_DDI_BIND_CONSTANT_BUFFER;
    const SShape packed = {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8_B8G8_UNORM, 16, 16, 1, 1, 1};
    const SShape compressed = {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_TYPELESS, 16, 16, 1, 1, 1};
    const SShape wide = {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_FLOAT, 16, 16, 1, 1, 1};
    const SShape plain = {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 1, 1};
    SShape staging = plain;
    staging.Usage = D3D10_DDI_USAGE_STAGING;
    staging.Bind = 0;
    struct SCase {
        const char* Name;
        SShape Source, Destination;
        bool Region, Deferred;
        CopyMethod Method;
    };
    const SCase cases[] = {
        {"textures", plain, plain, false, false, CopyMethod::Shaders},
        {"to staging", plain, staging, false, false, CopyMethod::Shaders},
        {"into constants", buffer, constants, true, false, CopyMethod::Cpu},
        {"into constants, deferred", buffer, constants, true, true, CopyMethod::PerSlice},
        {"buffer region", buffer, buffer, true, false, CopyMethod::PerSlice},
        {"texture region into a buffer", plain, buffer, true, false, CopyMethod::Cpu},
        {"buffer region into a texture", buffer, plain, true, false, CopyMethod::Cpu},
        {"pixel pairs", packed, packed, false, false, CopyMethod::Cpu},
        {"compressed", compressed, compressed, true, false, CopyMethod::Raw},
        {"96-bit", wide, wide, false, false, CopyMethod::Cpu},
        {"96-bit, deferred", wide, wide, false, true, CopyMethod::ThreeComponent},
    };
    for (const SCase& c : cases) {
        CRef<CResource> source = Make(rig, c.Source);
        CRef<CResource> destination = Make(rig, c.Destination);
        ASSERT_TRUE(source && destination) << c.Name;
        const D3D10::SCopyEnvironment environment = {rig.Adapter.Platform.Family, rig.Adapter.Platform.Generation,
                                                     c.Deferred, false};
        EXPECT_EQ(D3D10::ChooseCopyMethod(*source, *destination, c.Region, environment), c.Method) << c.Name;
    }
}

// A copy between equal tiled layouts moves as many texels at once as every extent allows.
TEST(CopyRules, FormatWidensWhereExtentsAllow)
{
    using Orrin3D::DriverFormat;
    struct SCase {
        const char* Name;
        SShape Shape;
        D3D10::SCopyExtent Extent;
        bool CubesAsFloat;
        DriverFormat Format;
        float Scale;
    };
    const SShape rgba = {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 64, 16, 1, 1, 1};
    const SShape cube = {D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 1, 6};
    const SShape wide = {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_FLOAT, 16, 16, 1, 1, 1};
    const SCase cases[] = {
        {"four at once", rgba, {0, 0, 0, 0, 64}, false, DriverFormat::R32G32B32A32_UINT, 0.25f},
        {"two at once", rgba, {0, 0, 2, 2, 6}, false, DriverFormat::R32G32_UINT, 0.5f},
        {"one at a time", rgba, {0, 0, 1, 0, 4}, false, DriverFormat::R32_UINT, 1.0f},
        {"cube sampled as floats", cube, {0, 0, 1, 1, 3}, true, DriverFormat::R8G8B8A8_UNORM, 1.0f},
        {"96-bit in words", wide, {0, 0, 0, 0, 16}, false, DriverFormat::R32_UINT, 3.0f},
    };
    for (const SCase& c : cases) {
        CResourceRig rig;
        CRef<CResource> a = Make(rig, c.Shape);
        CRef<CResource> b = Make(rig, c.Shape);
        ASSERT_TRUE(a && b) << c.Name;
        const D3D10::SCopyEnvironment environment = {rig.Adapter.Platform.Family, rig.Adapter.Platform.Generation,
                                                     false, c.CubesAsFloat};
        const D3D10::SCopyFormat format = D3D10::ChooseCopyFormat(*a, *b, c.Extent, environment);
        EXPECT_EQ(format.Format, c.Format) << c.Name;
        EXPECT_EQ(format.Scale, c.Scale) << c.Name;
    }
}

// The CPU copy between two mappings: boxes of blocks, volumes slice by slice.
TEST(CopyRules, MappedRegionsCopyTheBox)
{
    CResourceRig rig;
    struct SCase {
        const char* Name;
        SShape Shape;
        D3D10_DDI_BOX Box;
        uint32_t X, Y, Z;
        uint32_t ElementBytes;
        uint32_t BlockRows; // texel rows to a row of elements
    };
    const SCase cases[] = {
        {"2D box",
         {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 1, 1},
         {2, 3, 0, 7, 9, 1},
         5,
         1,
         0,
         4,
         1},
        {"compressed box",
         {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 16, 16, 1, 1, 1},
         {4, 0, 0, 12, 8, 1},
         8,
         4,
         0,
         8,
         4},
        {"volume box",
         {D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R16_UINT, 8, 8, 4, 1, 1},
         {1, 1, 1, 4, 3, 3},
         0,
         2,
         1,
         2,
         1},
    };
    for (const SCase& c : cases) {
        CRef<CResource> source = Make(rig, c.Shape);
        CRef<CResource> destination = Make(rig, c.Shape);
        ASSERT_TRUE(source && destination) << c.Name;
        const uint32_t rowPitch = 64, depthPitch = 64 * 16;
        std::vector<std::byte> from(depthPitch * 4), to(depthPitch * 4, std::byte{0xEE});
        for (size_t i = 0; i < from.size(); ++i) {
            from[i] = static_cast<std::byte>(i * 7 + i / 64);
        }
        D3D10::CopyMappedRegion(*destination, {to.data(), rowPitch, depthPitch}, c.X, c.Y, c.Z, *source, 0,
                                {from.data(), rowPitch, depthPitch}, &c.Box);
        // Independently: every byte of the box, in element rows, and nothing else.
        std::vector<std::byte> expected(to.size(), std::byte{0xEE});
        const uint32_t blocks = c.BlockRows;
        const uint32_t width = (c.Box.right - c.Box.left) / blocks, rows = (c.Box.bottom - c.Box.top) / blocks;
        const uint32_t depth = c.Shape.Dimension == D3D10DDIRESOURCE_TEXTURE3D ? c.Box.back - c.Box.front : 1;
        for (uint32_t slice = 0; slice < depth; ++slice) {
            for (uint32_t row = 0; row < rows; ++row) {
                for (uint32_t byte = 0; byte < width * c.ElementBytes; ++byte) {
                    const size_t read = (c.Box.front + slice) * depthPitch + (c.Box.top / blocks + row) * rowPitch +
                                        c.Box.left / blocks * c.ElementBytes + byte;
                    const size_t written = (c.Z + slice) * depthPitch + (c.Y / blocks + row) * rowPitch +
                                           c.X / blocks * c.ElementBytes + byte;
                    expected[written] = from[read];
                }
            }
        }
        EXPECT_TRUE(to == expected) << c.Name;
    }
}

// An update writes the application's rows, at its own pitches, into the box of the mapping and nowhere else.
TEST(CopyRules, UpdatesWriteTheBoxOfTheMapping)
{
    CResourceRig rig;
    struct SCase {
        const char* Name;
        SShape Shape;
        std::optional<D3D10_DDI_BOX> Box;
        uint32_t ElementBytes;
        uint32_t Block;
    };
    const SShape buffer = {D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 256, 1, 1, 1, 1};
    const SCase cases[] = {
        {"whole 2D", {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16_FLOAT, 8, 4, 1, 1, 1}, std::nullopt, 2, 1},
        {"2D box",
         {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1, 1, 1},
         {{3, 2, 0, 9, 5, 1}},
         4,
         1},
        {"compressed box",
         {D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC3_UNORM, 16, 16, 1, 1, 1},
         {{4, 8, 0, 16, 16, 1}},
         16,
         4},
        {"volume box", {D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8_UINT, 8, 8, 4, 1, 1}, {{1, 2, 1, 5, 4, 3}}, 1, 1},
        {"buffer range", buffer, {{10, 0, 0, 50, 1, 1}}, 1, 1},
    };
    for (const SCase& c : cases) {
        CRef<CResource> resource = Make(rig, c.Shape);
        ASSERT_TRUE(resource) << c.Name;
        const uint32_t mappedPitch = 96, mappedDepth = 96 * 16, sourcePitch = 80, sourceDepth = 80 * 8;
        std::vector<std::byte> memory(mappedDepth * 4, std::byte{0xEE}), source(sourceDepth * 4);
        for (size_t i = 0; i < source.size(); ++i) {
            source[i] = static_cast<std::byte>(i * 13 + i / 80);
        }
        const D3D10_DDI_BOX* box = c.Box ? &*c.Box : nullptr;
        ASSERT_EQ(D3D10::CopyRowsToMapped(*resource, 0, box, {memory.data(), mappedPitch, mappedDepth}, source.data(),
                                          sourcePitch, sourceDepth, false),
                  S_OK);
        const D3D10_DDI_BOX whole = {0,
                                     0,
                                     0,
                                     static_cast<int32_t>(c.Shape.Width),
                                     static_cast<int32_t>(c.Shape.Height),
                                     static_cast<int32_t>(c.Shape.Depth)};
        const D3D10_DDI_BOX region = c.Box.value_or(whole);
        const bool buffer = c.Shape.Dimension == D3D10DDIRESOURCE_BUFFER;
        std::vector<std::byte> expected(memory.size(), std::byte{0xEE});
        const uint32_t slices = c.Shape.Dimension == D3D10DDIRESOURCE_TEXTURE3D ? region.back - region.front : 1;
        const uint32_t rows = buffer ? 1 : (region.bottom - region.top) / c.Block;
        const uint32_t bytes = (region.right - region.left) / c.Block * c.ElementBytes;
        for (uint32_t slice = 0; slice < slices; ++slice) {
            for (uint32_t row = 0; row < rows; ++row) {
                for (uint32_t byte = 0; byte < bytes; ++byte) {
                    const size_t at = (region.front + slice) * mappedDepth +
                                      (region.top / c.Block + row) * mappedPitch +
                                      region.left / c.Block * c.ElementBytes + byte;
                    expected[buffer ? region.left + byte : at] = source[slice * sourceDepth + row * sourcePitch + byte];
                }
            }
        }
        EXPECT_TRUE(memory == expected) << c.Name;
    }
}

} // namespace
} // namespace Tests
