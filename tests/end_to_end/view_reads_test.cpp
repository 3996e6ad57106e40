// Loads through views that cover part of their resource: a first level, a first slice, a first element. A vertex
// shader loads one texel a vertex and streams it out; every texel of the resource holds its own subresource and
// coordinates, so the word that comes back tells where the load read. Each path is held to that closed form, and the
// CPU path of a switching device to the hardware path's words besides.
#include "host/runtime/device.h"
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

using Shader::Registers;
using Shader::Vector;

// A texel's word: its subresource above its coordinates, so that no two texels of a resource hold the same.
constexpr uint32_t TexelWord(uint32_t subresource, uint32_t x, uint32_t y, uint32_t z)
{
    return 0x1000000u + (subresource << 16) + (z << 10) + (y << 5) + x;
}

struct SViewCase {
    const char* Name;
    const char* Declaration;
    SResourceDescription Resource;
    SViewDescription View;
    // The addresses loaded, in the view's terms (x, y, slice or z, level), and what each reads: the subresource of
    // the resource and the coordinates, or nothing for an address outside the view.
    std::vector<Vector> Addresses;
};

// Eight texels of three levels in three slices.
constexpr SResourceDescription kLineArray = {.Dimension = D3D10DDIRESOURCE_TEXTURE1D,
                                             .Format = DXGI_FORMAT_R32_UINT,
                                             .Width = 8,
                                             .MipLevels = 3,
                                             .ArraySize = 3};

const SViewCase kCases[] = {
    {"2D from level 1",
     "texture2d",
     {.Format = DXGI_FORMAT_R32_UINT, .Width = 8, .Height = 4, .MipLevels = 3},
     {.FirstMip = 1, .MipCount = 2},
     {{0, 0, 0, 0}, {3, 1, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 2}}},
    {"2D array from slice 1 and level 1",
     "texture2darray",
     {.Format = DXGI_FORMAT_R32_UINT, .Width = 4, .Height = 4, .MipLevels = 3, .ArraySize = 4},
     {.FirstMip = 1, .MipCount = 2, .First = 1, .Count = 2},
     {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {0, 0, 2, 0}, {0, 0, 0, 2}}},
    {"1D array from slice 1 and level 1",
     "texture1darray",
     kLineArray,
     {.FirstMip = 1, .First = 1, .Count = 2},
     {{2, 0, 0, 0}, {1, 1, 0, 1}, {0, 2, 0, 0}}},
    {"2D array of one slice from slice 1",
     "texture2darray",
     {.Format = DXGI_FORMAT_R32_UINT, .Width = 4, .Height = 4, .MipLevels = 2, .ArraySize = 2},
     {.First = 1, .Count = 1},
     {{1, 2, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 0}}},
    {"2D of one slice from slice 1, its z ignored",
     "texture2d",
     {.Format = DXGI_FORMAT_R32_UINT, .Width = 4, .Height = 4, .MipLevels = 2, .ArraySize = 2},
     {.First = 1, .Count = 1},
     {{1, 2, 5, 0}, {0, 1, 1, 1}}},
    {"1D array of one slice from slice 2",
     "texture1darray",
     kLineArray,
     {.FirstMip = 1, .First = 2, .Count = 1},
     {{3, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 0}}},
    {"1D array whole", "texture1darray", kLineArray, {}, {{1, 2, 0, 0}, {0, 1, 0, 1}, {0, 3, 0, 0}, {3, 0, 2, 2}}},
    {"3D from level 1",
     "texture3d",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
      .Format = DXGI_FORMAT_R32_UINT,
      .Width = 4,
      .Height = 4,
      .Depth = 4,
      .MipLevels = 3},
     {.FirstMip = 1},
     {{1, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 2, 0}}},
    {"buffer from element 3",
     "buffer",
     {.Dimension = D3D10DDIRESOURCE_BUFFER, .Format = DXGI_FORMAT_UNKNOWN, .Width = 64},
     {.Format = DXGI_FORMAT_R32_UINT, .Dimension = D3D10DDIRESOURCE_BUFFER, .First = 3, .Count = 4},
     {{0, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}}},
};

// Where an address of the view reads in the resource: subresource and coordinates, or nothing.
std::optional<Vector> Source(const SViewCase& view, const Vector& address)
{
    const SResourceDescription& resource = view.Resource;
    if (resource.Dimension == D3D10DDIRESOURCE_BUFFER) {
        const uint32_t count = view.View.Count.value_or(resource.Width / 4 - view.View.First);
        return address[0] < count ? std::optional<Vector>({0, address[0] + view.View.First, 0, 0}) : std::nullopt;
    }
    const uint32_t levels = view.View.MipCount.value_or(resource.MipLevels - view.View.FirstMip);
    const uint32_t level = address[3];
    const uint32_t resourceLevel = view.View.FirstMip + level;
    const bool volume = resource.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
    const bool line = resource.Dimension == D3D10DDIRESOURCE_TEXTURE1D;
    const uint32_t sliceAxis = line ? 1 : 2;
    const bool arrayed = std::string_view(view.Declaration).ends_with("array");
    const uint32_t slices = view.View.Count.value_or(resource.ArraySize - view.View.First);
    const uint32_t slice = arrayed ? address[sliceAxis] : 0;
    const uint32_t width = std::max(1u, resource.Width >> resourceLevel);
    const uint32_t height = line ? 1 : std::max(1u, resource.Height >> resourceLevel);
    const uint32_t depth = volume ? std::max(1u, resource.Depth >> resourceLevel) : 1;
    const uint32_t y = line ? 0 : address[1];
    const uint32_t z = volume ? address[2] : 0;
    if (level >= levels || slice >= slices || address[0] >= width || y >= height || z >= depth) {
        return std::nullopt;
    }
    return Vector{(view.View.First + slice) * resource.MipLevels + resourceLevel, address[0], y, z};
}

// Every texel of the case's resource holding its own word: a buffer's elements their index.
std::vector<uint32_t> Contents(const SResourceDescription& resource)
{
    std::vector<uint32_t> words;
    if (resource.Dimension == D3D10DDIRESOURCE_BUFFER) {
        for (uint32_t element = 0; element < resource.Width / 4; ++element) {
            words.push_back(TexelWord(0, element, 0, 0));
        }
        return words;
    }
    for (uint32_t subresource = 0; subresource < resource.SubresourceCount(); ++subresource) {
        const uint32_t level = subresource % resource.MipLevels;
        const uint32_t width = std::max(1u, resource.Width >> level);
        const uint32_t height = std::max(1u, resource.Height >> level);
        const uint32_t depth = std::max(1u, resource.Depth >> level);
        for (uint32_t z = 0; z < depth; ++z) {
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    words.push_back(TexelWord(subresource, x, y, z));
                }
            }
        }
    }
    return words;
}

// The words that the case's loads stream out, x of each.
std::vector<uint32_t> Load(CDevice& device, const SViewCase& view)
{
    SResourceDescription resource = view.Resource;
    const std::vector<uint32_t> contents = Contents(resource);
    device.SetShaderResource(
        Shader::Stage::Vertex, 0,
        device.CreateShaderResourceView(device.CreateResource(resource, std::span(contents)), view.View));
    const std::string text = "vs_4_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_resource_" +
                             std::string(view.Declaration) + " (uint,uint,uint,uint) t0; ld o0, v0, t0; ret";
    const CResource target = BindStreamedPointShader(device, Shader::Assemble(text), 1);
    std::vector<Registers> inputs;
    for (const Vector& address : view.Addresses) {
        inputs.push_back({address});
    }
    BindRegisterVertices(device, inputs, 1);
    const auto vertices = static_cast<uint32_t>(inputs.size());
    const CResource streamed =
        device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(4 * vertices, 0xDEADBEEF));
    device.SetStreamOutputTargets({streamed}, 0);
    device.Draw(vertices);
    device.SetStreamOutputTargets({});
    std::vector<uint32_t> words = device.Read<uint32_t>(streamed);
    std::vector<uint32_t> loaded;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
        loaded.push_back(words[4 * vertex]);
    }
    return loaded;
}

// The word that a load of the view reads at the address, 0 outside it.
uint32_t ExpectedWord(const SViewCase& view, const Vector& address)
{
    const std::optional<Vector> source = Source(view, address);
    return source ? TexelWord((*source)[0], (*source)[1], (*source)[2], (*source)[3]) : 0;
}

class ViewReads : public testing::TestWithParam<const char*> {
protected:
    const std::string m_Profile{ProfileOf(GetParam())};
    const std::unique_ptr<SKindsMachine> m_Switching = IsSwitching(GetParam()) ? SwitchingMachine(m_Profile) : nullptr;
    const CSystem m_System{m_Profile};
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System.Adapter, Interface::Direct3D11};
};

TEST_P(ViewReads, LoadWhereTheViewCoversItsResource)
{
    for (const SViewCase& view : kCases) {
        SCOPED_TRACE(view.Name);
        std::vector<uint32_t> expected;
        for (const Vector& address : view.Addresses) {
            expected.push_back(ExpectedWord(view, address));
        }
        const uint64_t samples = m_Switching ? m_Switching->Tool.CpuVertexSamples() : 0;
        EXPECT_EQ(Load(m_Device, view), expected);
        if (m_Switching) {
            EXPECT_EQ(m_Switching->Tool.CpuVertexSamples(), samples + 1) << "the draw ran on the hardware path";
        }
    }
}

// The same loads in a pixel shader, with the address from a constant buffer: one draw an address.
TEST_P(ViewReads, PixelShadersLoadWhereTheViewCoversItsResource)
{
    for (const SViewCase& view : kCases) {
        SCOPED_TRACE(view.Name);
        const std::vector<uint32_t> contents = Contents(view.Resource);
        const CShaderResourceView bound =
            m_Device.CreateShaderResourceView(m_Device.CreateResource(view.Resource, std::span(contents)), view.View);
        const Shader::SShader shader =
            Shader::Assemble("ps_4_0; dcl_constantbuffer cb0[1], immediateindexed; dcl_output o0.xyzw; dcl_resource_" +
                             std::string(view.Declaration) + " (uint,uint,uint,uint) t0; ld o0, cb0[0], t0; ret");
        for (const Vector& address : view.Addresses) {
            const SShaderRun run = {.Run = true, .Constants = {address}, .BeforeDraw = [&] {
                                        m_Device.SetShaderResource(Shader::Stage::Pixel, 0, bound);
                                    }};
            const std::optional<SShaderOutput> output = RunShader(m_Device, shader, run);
            ASSERT_TRUE(output && !output->Vertices.empty());
            EXPECT_EQ(output->Vertices[0][0], ExpectedWord(view, address)) << "at " << Shader::ToString(address);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationAndKind, ViewReads,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"),
                         ParameterName);

} // namespace
} // namespace Host
