// Maps and copies of textures of every dimension through the driver's exports: volumes, arrays and cubes of texels of
// 1 to 16 bytes, three-component ones too, at odd sizes and with several levels, and volumes of up to 2048 slices.
// Every expected value is the bytes that the test itself wrote, placed by Direct3D's rules alone; each row runs on
// every generation, on both device kinds, in step and lagging.
//
// The rules, one a row below:
// - A map gives the subresource's contents: a 16-byte aligned pointer to texel (0, 0, 0) with the pitches of its rows
//   and depth slices, every slice of a volume level included, on the first map as on any later one (Direct3D 11.3,
//   5.6.1).
// - A whole copy between resources of one type and size gives the destination every subresource of the source, byte
//   for byte, whatever the formats of one typeless family, to and from staging alike (Direct3D 11.3, 5.6.3).
// - A copy of a box lands at the destination's corner and changes nothing else; the depth of a box counts slices of
//   a volume (Direct3D 11.3, 5.6.2).
// - A volume may have 2048 depth slices, and every one of them is copied, cleared and read as the first is
//   (Direct3D 11.3, 21).
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/packed_subresources.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/run_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Host {
namespace {

using SShape = STextureShape;

// Levels whose rows or slices end where no 16-byte boundary is, three-component texels, and each element size.
constexpr SShape kShapes[] = {
    {"volume R8 9x6x5", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8_UNORM, 9, 6, 5, 2, 1},
    {"volume R8 17x2x5", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8_UNORM, 17, 2, 5, 3, 1},
    {"volume R16 7x3x6", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R16_UINT, 7, 3, 6, 3, 1},
    {"volume RGBA8 5x5x3", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 5, 5, 3, 3, 1},
    {"volume RG32 3x7x4", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32G32_UINT, 3, 7, 4, 3, 1},
    {"volume RGB32 8x6x2", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32G32B32_FLOAT, 8, 6, 2, 1, 1},
    {"volume RGB32 4x4x4", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32G32B32_FLOAT, 4, 4, 4, 3, 1},
    {"volume RGB32 8x6x5", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32G32B32_UINT, 8, 6, 5, 2, 1},
    {"volume RGB32 5x3x7", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32G32B32_FLOAT, 5, 3, 7, 3, 1},
    {"volume RGBA32 6x5x9", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32G32B32A32_UINT, 6, 5, 9, 4, 1},
    {"2D array R8 9x5", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UNORM, 9, 5, 1, 3, 3},
    {"2D array RGB32 5x3", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_UINT, 5, 3, 1, 2, 3},
    {"2D array RGBA16 7x7", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16G16B16A16_FLOAT, 7, 7, 1, 3, 2},
    {"1D array RGB32 11", D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R32G32B32_FLOAT, 11, 1, 1, 3, 2},
    {"1D array R8G8 13", D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R8G8_UNORM, 13, 1, 1, 2, 3},
    {"cube R32 5", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R32_FLOAT, 5, 5, 1, 3, 6},
    {"cube RGBA32 3", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R32G32B32A32_FLOAT, 3, 3, 1, 2, 6},
};

// Staging resources bind nothing; the others are shader resources too.
SResourceDescription Describe(const SShape& shape, D3D10_DDI_RESOURCE_USAGE usage, uint32_t bind = 0)
{
    return DescribeShape(shape, usage == D3D10_DDI_USAGE_STAGING ? 0 : bind | D3D10_DDI_BIND_SHADER_RESOURCE, usage);
}

constexpr D3D10_DDI_RESOURCE_USAGE kDefault = D3D10_DDI_USAGE_DEFAULT, kStaging = D3D10_DDI_USAGE_STAGING;
constexpr std::pair<D3D10_DDI_RESOURCE_USAGE, D3D10_DDI_RESOURCE_USAGE> kUsagePairs[] = {
    {kDefault, kDefault}, {kDefault, kStaging}, {kStaging, kDefault}};

// A copy's case for its trace: the shape, and which side is staging.
std::string CopyCase(const SShape& shape, D3D10_DDI_RESOURCE_USAGE from, D3D10_DDI_RESOURCE_USAGE to)
{
    return std::string(shape.Name) + (from == kStaging ? ", from staging" : "") +
           (to == kStaging ? ", to staging" : "");
}

class TextureTransfers : public CRunDevice {
protected:
    // Copies a box of each subresource of one resource of the shape to a corner of another, and judges the other.
    void CopyBoxes(const SShape& shape, D3D10_DDI_RESOURCE_USAGE fromUsage, D3D10_DDI_RESOURCE_USAGE toUsage);

    // What a map for reading shows of a staging subresource, packed.
    std::vector<std::byte> MapBytes(const CResource& staging, const SResourceDescription& description,
                                    uint32_t subresource)
    {
        const SPackedLayout layout = description.Layout(subresource);
        std::vector<std::byte> bytes(layout.Size());
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = m_Device.Map(staging, D3D10_DDI_MAP_READ, subresource);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(mapped.pData) % 16, 0u) << "subresource " << subresource;
        layout.ForEachRow(
            mapped, [&](const std::byte* row, size_t offset) { std::memcpy(&bytes[offset], row, layout.RowSize); });
        m_Device.Unmap(staging, subresource);
        return bytes;
    }
};

// The first map of a later level of a volume is the one that the driver may have to move to an aligned address.
TEST_P(TextureTransfers, EveryMapOfAStagingTextureShowsItsContents)
{
    for (const SShape& shape : kShapes) {
        SCOPED_TRACE(shape.Name);
        const SResourceDescription description = Describe(shape, D3D10_DDI_USAGE_STAGING);
        const std::vector<std::byte> contents = PackedPattern(description, 3);
        const CResource staging = m_Device.CreateResource(description, contents);
        for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
            const SPackedLayout layout = description.Layout(subresource);
            const std::vector<std::byte> expected = PackedPart(description, contents, subresource);
            EXPECT_EQ(FirstDifference(layout, MapBytes(staging, description, subresource), expected), "")
                << "first map of subresource " << subresource;
            EXPECT_EQ(FirstDifference(layout, MapBytes(staging, description, subresource), expected), "")
                << "second map of subresource " << subresource;
        }
    }
}

// A map for reading and writing of each subresource changes every byte that it shows, one for writing alone the first
// byte of each row; the next map, and a copy, show the changed bytes in every depth slice and the others unchanged.
TEST_P(TextureTransfers, WhatAMapWritesIsWhatTheNextMapAndACopyShow)
{
    for (const SShape& shape : kShapes) {
        SCOPED_TRACE(shape.Name);
        const SResourceDescription description = Describe(shape, D3D10_DDI_USAGE_STAGING);
        std::vector<std::byte> contents = PackedPattern(description, 7);
        const CResource staging = m_Device.CreateResource(description, contents);
        for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
            const SPackedLayout layout = description.Layout(subresource);
            const size_t base = PackedOffset(description, subresource);
            // Every other subresource is mapped for writing alone, and only the first byte of each row is written:
            // the map keeps the others.
            const bool writeOnly = subresource % 2 == 1;
            const D3D10DDI_MAPPED_SUBRESOURCE mapped =
                m_Device.Map(staging, writeOnly ? D3D10_DDI_MAP_WRITE : D3D10_DDI_MAP_READWRITE, subresource);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(mapped.pData) % 16, 0u) << "subresource " << subresource;
            layout.ForEachRow(mapped, [&](std::byte* row, size_t offset) {
                for (uint32_t at = 0; at < (writeOnly ? 1 : layout.RowSize); ++at) {
                    contents[base + offset + at] ^= std::byte{0x5A};
                    row[at] = contents[base + offset + at];
                }
            });
            m_Device.Unmap(staging, subresource);
            EXPECT_EQ(FirstDifference(layout, MapBytes(staging, description, subresource),
                                      PackedPart(description, contents, subresource)),
                      "")
                << "map after the write of subresource " << subresource;
        }
        const SResourceDescription copied = Describe(shape, D3D10_DDI_USAGE_DEFAULT);
        const CResource copy = m_Device.CreateResource(copied);
        m_Device.Copy(copy, staging);
        ExpectContents(copy, copied, contents);
    }
}

// A dynamic texture, of one level, written through maps that discard, reads back as it was written.
TEST_P(TextureTransfers, WhatADiscardingMapOfADynamicTextureWritesIsCopied)
{
    constexpr SShape kDynamic[] = {
        {"volume R8 9x6x5", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8_UNORM, 9, 6, 5, 1, 1},
        {"volume RGB32 5x3x7", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32G32B32_FLOAT, 5, 3, 7, 1, 1},
        {"volume RGBA16 7x5x3", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R16G16B16A16_UINT, 7, 5, 3, 1, 1},
        {"2D RGB32 5x3", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_UINT, 5, 3, 1, 1, 1},
        {"2D R16 13x7", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16_UINT, 13, 7, 1, 1, 1},
        {"1D RGBA32 11", D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R32G32B32A32_FLOAT, 11, 1, 1, 1, 1},
    };
    for (const SShape& shape : kDynamic) {
        SCOPED_TRACE(shape.Name);
        const SResourceDescription description = Describe(shape, D3D10_DDI_USAGE_DYNAMIC);
        const CResource dynamic = m_Device.CreateResource(description);
        for (const uint32_t seed : {10u, 11u}) {
            const std::vector<std::byte> contents = PackedPattern(description, seed);
            m_Device.Write(dynamic, contents);
            ExpectContents(dynamic, description, contents);
        }
    }
}

// Default to default, default to staging and staging to default, and recorded, each read back through a copy of its
// own.
TEST_P(TextureTransfers, WholeCopiesCarryEverySubresource)
{
    for (const SShape& shape : kShapes) {
        for (const auto& [from, to] : kUsagePairs) {
            SCOPED_TRACE(CopyCase(shape, from, to));
            const SResourceDescription source = Describe(shape, from);
            const std::vector<std::byte> contents = PackedPattern(source, 5);
            const CResource read = m_Device.CreateResource(source, contents);
            const SResourceDescription destination = Describe(shape, to);
            const CResource written = m_Device.CreateResource(destination, PackedPattern(destination, 9));
            m_Device.Copy(written, read);
            ExpectContents(written, destination, contents);
        }
        // Recorded into a command list, which draws every copy, where the device records them: a switching device
        // leaves them to the runtime.
        SCOPED_TRACE(testing::Message() << shape.Name << ", recorded");
        std::unique_ptr<CDeferredContext> context;
        try {
            context = std::make_unique<CDeferredContext>(m_Device, ListRecording::ByDriver);
        } catch (const CDriverError&) {
            EXPECT_TRUE(GetParam().IsSwitching) << "a pass-through device made no deferred context";
            continue;
        }
        const SResourceDescription description = Describe(shape, kDefault);
        const std::vector<std::byte> contents = PackedPattern(description, 12);
        const CResource read = m_Device.CreateResource(description, contents);
        const CResource written = m_Device.CreateResource(description);
        context->Copy(written, read);
        m_Device.Execute(context->Finish());
        ExpectContents(written, description, contents);
    }
}

// A box from the middle of every subresource, its depth too, to a corner of the same subresource of another, between
// default resources and to and from staging ones.
TEST_P(TextureTransfers, ABoxLandsAtItsCornerAndNothingElseChanges)
{
    for (const SShape& shape : kShapes) {
        for (const auto& [fromUsage, toUsage] : kUsagePairs) {
            SCOPED_TRACE(CopyCase(shape, fromUsage, toUsage));
            CopyBoxes(shape, fromUsage, toUsage);
        }
    }
}

void TextureTransfers::CopyBoxes(const SShape& shape, D3D10_DDI_RESOURCE_USAGE fromUsage,
                                 D3D10_DDI_RESOURCE_USAGE toUsage)
{
    const SResourceDescription description = Describe(shape, toUsage);
    const std::vector<std::byte> from = PackedPattern(description, 1);
    std::vector<std::byte> expected = PackedPattern(description, 2);
    const CResource source = m_Device.CreateResource(Describe(shape, fromUsage), from);
    const CResource destination = m_Device.CreateResource(description, expected);
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        const D3D10DDI_MIPINFO mip = description.MipInfo(subresource % shape.Mips);
        const uint32_t width = mip.TexelWidth, height = mip.TexelHeight, depth = mip.TexelDepth;
        // Half of each extent, rounded up, from its second texel where there is one, to the corner opposite.
        const auto half = [](uint32_t extent) { return (extent + 1) / 2; };
        const auto start = [](uint32_t extent) { return extent > 1 ? 1u : 0u; };
        const D3D10_DDI_BOX box = {static_cast<int32_t>(start(width)),
                                   static_cast<int32_t>(start(height)),
                                   static_cast<int32_t>(start(depth)),
                                   static_cast<int32_t>(start(width) + half(width - start(width))),
                                   static_cast<int32_t>(start(height) + half(height - start(height))),
                                   static_cast<int32_t>(start(depth) + half(depth - start(depth)))};
        const std::array<uint32_t, 3> corner = {width - static_cast<uint32_t>(box.right - box.left),
                                                height - static_cast<uint32_t>(box.bottom - box.top),
                                                depth - static_cast<uint32_t>(box.back - box.front)};
        m_Device.CopyRegion(destination, subresource, corner, source, subresource, box);
        const SPackedLayout layout = description.Layout(subresource);
        const size_t base = PackedOffset(description, subresource);
        const uint32_t texel = layout.RowSize / width;
        for (int32_t z = box.front; z < box.back; ++z) {
            for (int32_t y = box.top; y < box.bottom; ++y) {
                const auto at = [&](uint32_t x0, uint32_t y0, uint32_t z0) {
                    return base + size_t{z0} * layout.SliceSize() + size_t{y0} * layout.RowSize + size_t{x0} * texel;
                };
                const size_t read =
                    at(static_cast<uint32_t>(box.left), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
                const size_t written = at(corner[0], corner[1] + static_cast<uint32_t>(y - box.top),
                                          corner[2] + static_cast<uint32_t>(z - box.front));
                std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(read),
                            size_t{texel} * static_cast<uint32_t>(box.right - box.left),
                            expected.begin() + static_cast<std::ptrdiff_t>(written));
            }
        }
    }
    ExpectContents(destination, description, expected);
}

// Volumes as deep as Direct3D allows, a texel a slice, made with data, copied whole and by a box, and cleared in part.
TEST_P(TextureTransfers, EverySliceOfADeepVolumeIsCopiedAndCleared)
{
    constexpr SShape kDeep[] = {
        {"volume of 513 slices", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8_UINT, 1, 1, 513, 1, 1},
        {"volume of 2048 slices", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8_UINT, 1, 1, 2048, 1, 1},
        {"volume of 2048 slices with levels", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UINT, 2, 2, 2048, 2, 1},
    };
    for (const SShape& shape : kDeep) {
        SCOPED_TRACE(shape.Name);
        const SResourceDescription description = Describe(shape, D3D10_DDI_USAGE_DEFAULT, D3D10_DDI_BIND_RENDER_TARGET);
        std::vector<std::byte> contents = PackedPattern(description, 4);
        const CResource volume = m_Device.CreateResource(description, contents);
        ExpectContents(volume, description, contents);
        const CResource copy = m_Device.CreateResource(description);
        m_Device.Copy(copy, volume);
        ExpectContents(copy, description, contents);

        // Slices from a quarter of the depth to five eighths of it, to the end of another volume.
        const CResource boxed = m_Device.CreateResource(description, PackedPattern(description, 6));
        std::vector<std::byte> expected = PackedPattern(description, 6);
        const uint32_t slice = description.Layout(0).SliceSize();
        const uint32_t front = shape.Depth / 4, back = shape.Depth * 5 / 8, z = shape.Depth - (back - front);
        m_Device.CopyRegion(boxed, 0, {0, 0, z}, volume, 0,
                            D3D10_DDI_BOX{0, 0, static_cast<int32_t>(front), static_cast<int32_t>(shape.Width),
                                          static_cast<int32_t>(shape.Height), static_cast<int32_t>(back)});
        std::copy(contents.begin() + front * slice, contents.begin() + back * slice, expected.begin() + z * slice);
        ExpectContents(boxed, description, expected);

        // A clear of slices 600 to 1000 of the first level writes 7 into every channel of those and nothing else, and
        // one of the whole level 9 into all of them.
        if (shape.Depth > 1000) {
            m_Device.Clear(m_Device.CreateRenderTargetView(volume, {.First = 600, .Count = 401}), {7, 7, 7, 7});
            std::fill(contents.begin() + 600 * slice, contents.begin() + 1001 * slice, std::byte{7});
            ExpectContents(volume, description, contents);
            m_Device.Clear(m_Device.CreateRenderTargetView(volume), {9, 9, 9, 9});
            std::fill(contents.begin(), contents.begin() + shape.Depth * slice, std::byte{9});
            ExpectContents(volume, description, contents);
        }
    }
}

// On a switching device the vertex shader's loads run on the CPU, from the CPU's copy of the volume: every slice of
// it, before and after a clear of some of them.
TEST_P(TextureTransfers, VertexShaderLoadsSeeEverySliceOfADeepVolume)
{
    constexpr uint32_t kDepth = 2048, kFirstCleared = 600, kLastCleared = 1000;
    const SResourceDescription description = {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
                                              .Format = DXGI_FORMAT_R8_UINT,
                                              .Depth = kDepth,
                                              .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET};
    const std::vector<std::byte> contents = PackedPattern(description, 8);
    const CResource volume = m_Device.CreateResource(description, contents);

    const Shader::SShader shader = Shader::Assemble("vs_4_0; dcl_resource_texture3d (uint,uint,uint,uint) t0; "
                                                    "dcl_input v0.x; dcl_output o0.xyzw; dcl_temps 1; "
                                                    "mov r0, l(0, 0, 0, 0); mov r0.z, v0.x; "
                                                    "ld o0.xyzw, r0.xyzw, t0.xyzw; ret");
    const CResource target = BindStreamedPointShader(m_Device, shader, 1);
    m_Device.SetShaderResource(Stage::Vertex, 0, m_Device.CreateShaderResourceView(volume));
    std::vector<uint32_t> slices(kDepth);
    for (uint32_t z = 0; z < kDepth; ++z) {
        slices[z] = z;
    }
    m_Device.SetInputLayout(
        m_Device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(slices)), 4);
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const auto loads = [&] {
        const CResource streamed =
            m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(4 * kDepth, 0xDEADBEEF));
        m_Device.SetStreamOutputTargets({streamed});
        m_Device.Draw(kDepth);
        if (GetParam().IsSwitching) {
            EXPECT_EQ(m_Machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
        }
        m_Device.SetStreamOutputTargets({});
        return m_Device.Read<uint32_t>(streamed);
    };
    const auto expectLoads = [&](const std::vector<uint32_t>& words, const char* when) {
        for (uint32_t z = 0; z < kDepth; ++z) {
            const bool cleared = std::string_view(when) == "after" && z >= kFirstCleared && z <= kLastCleared;
            const uint32_t texel = cleared ? 7 : static_cast<uint32_t>(contents[z]);
            const std::array<uint32_t, 4> expected = {texel, 0, 0, 1};
            const std::array<uint32_t, 4> actual = {words[4 * z], words[4 * z + 1], words[4 * z + 2], words[4 * z + 3]};
            if (actual != expected) {
                ADD_FAILURE() << "slice " << z << " " << when << " the clear: " << actual[0] << " where " << texel
                              << " was written";
                return;
            }
        }
    };
    expectLoads(loads(), "before");
    m_Device.Clear(
        m_Device.CreateRenderTargetView(volume, {.First = kFirstCleared, .Count = kLastCleared - kFirstCleared + 1}),
        {7, 7, 7, 7});
    expectLoads(loads(), "after");
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, TextureTransfers, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
