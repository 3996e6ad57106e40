// Resource-size queries through the driver's exports: a vertex shader asks a view of each dimension for its sizes in
// each return type, at a level inside and past the view's levels, and streams the answers out. Each path is held to
// the values that the query defines, and the CPU path of a switching device to the hardware path's words besides.
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "host/shader/tolerance.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace Host {
namespace {

using Shader::Registers;
using Shader::Stage;
using Shader::Vector;

constexpr uint32_t kOutputRegisters = 3; // float, reciprocal float, unsigned integer
constexpr uint32_t kVertexWords = 4 * kOutputRegisters;

// A view to be asked, and what it answers at one level: the sizes of that level in x, y and z (0 where the dimension
// has none), of which `Extents` are inverted by the reciprocal form, and the view's level count in w.
struct SQueryCase {
    const char* Name;
    const char* Declaration;
    SResourceDescription Resource;
    SViewDescription View;
    uint32_t Level;
    Vector Sizes;
    uint32_t Extents;
};

const SQueryCase kCases[] = {
    {"2D level 0", "texture2d", {.Width = 8, .Height = 4, .MipLevels = 3}, {}, 0, {8, 4, 0, 3}, 2},
    {"2D level 2", "texture2d", {.Width = 8, .Height = 4, .MipLevels = 3}, {}, 2, {2, 1, 0, 3}, 2},
    {"2D past the levels", "texture2d", {.Width = 8, .Height = 4, .MipLevels = 3}, {}, 3, {0, 0, 0, 3}, 2},
    {"2D from level 1", "texture2d", {.Width = 8, .Height = 4, .MipLevels = 3}, {.FirstMip = 1}, 1, {2, 1, 0, 2}, 2},
    {"2D past a view's levels",
     "texture2d",
     {.Width = 8, .Height = 4, .MipLevels = 3},
     {.FirstMip = 1, .MipCount = 1},
     1,
     {0, 0, 0, 1},
     2},
    {"1D", "texture1d", {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 16, .MipLevels = 5}, {}, 1, {8, 0, 0, 5}, 1},
    {"1D array",
     "texture1darray",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 8, .MipLevels = 2, .ArraySize = 3},
     {},
     1,
     {4, 3, 0, 2},
     1},
    {"2D array",
     "texture2darray",
     {.Width = 8, .Height = 4, .MipLevels = 2, .ArraySize = 5},
     {.First = 1, .Count = 3},
     0,
     {8, 4, 3, 2},
     2},
    {"3D",
     "texture3d",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Width = 8, .Height = 4, .Depth = 2, .MipLevels = 2},
     {},
     1,
     {4, 2, 1, 2},
     3},
    {"cube",
     "texturecube",
     {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Width = 8, .Height = 8, .MipLevels = 4, .ArraySize = 6},
     {},
     2,
     {2, 2, 0, 4},
     2},
};

Vector AsFloats(Vector value)
{
    for (uint32_t& word : value) {
        word = std::bit_cast<uint32_t>(static_cast<float>(word));
    }
    return value;
}

// The three answers as the query defines them: the sizes as floats, the first extents inverted, and as integers.
Registers ExpectedAnswers(const SQueryCase& query)
{
    Registers answers = {AsFloats(query.Sizes), AsFloats(query.Sizes), query.Sizes};
    for (uint32_t axis = 0; axis < query.Extents; ++axis) {
        answers[1][axis] = std::bit_cast<uint32_t>(1.0f / std::bit_cast<float>(answers[1][axis]));
    }
    return answers;
}

// The level from a literal, or from the vertex's own input, in v0.x.
std::string QueryShader(const SQueryCase& query, const std::string& level, const char* swizzle)
{
    const std::string view = std::string(", t0.") + swizzle;
    return "vs_4_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; "
           "dcl_resource_" +
           std::string(query.Declaration) + " (float,float,float,float) t0; resinfo o0, " + level + view +
           "; resinfo_rcpFloat o1, " + level + view + "; resinfo_uint o2, " + level + view + "; ret";
}

Registers Swizzled(const Registers& answers, const char* swizzle)
{
    Registers result = answers;
    for (uint32_t r = 0; r < kOutputRegisters; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            result[r][c] = answers[r][std::string_view("xyzw").find(swizzle[c])];
        }
    }
    return result;
}

class ResourceQueries : public testing::TestWithParam<const char*> {
protected:
    bool IsSwitching() const { return std::string_view(GetParam()).ends_with(" switching"); }
    std::string Profile() const
    {
        const std::string_view parameter = GetParam();
        return std::string(parameter.substr(0, parameter.find(' ')));
    }

    // The streamed words of each vertex: `vertices` points whose v0.x is the level.
    std::vector<uint32_t> Query(CDevice& device, const SQueryCase& query, const std::string& shader, uint32_t vertices)
    {
        const CResource texture = device.CreateResource([&] {
            SResourceDescription resource = query.Resource;
            resource.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
            return resource;
        }());
        device.SetShaderResource(Stage::Vertex, 0, device.CreateShaderResourceView(texture, query.View));
        const Shader::SShader vertex = Shader::Assemble(shader);
        device.SetShader(device.CreateShader(vertex));
        device.SetShader(device.CreateStreamOutputShader(vertex, WholeRegisters(kOutputRegisters)));
        device.SetShader(device.CreateShader(kPlainPixelShader));
        const CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        device.SetRenderTargets({device.CreateRenderTargetView(target)});
        device.SetViewport(1, 1);
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        std::vector<Registers> inputs(vertices, Registers{Vector{query.Level, 0, 0, 0}});
        BindRegisterVertices(device, inputs, 1);
        const CResource streamed =
            device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(vertices * kVertexWords, 0));
        device.SetStreamOutputTargets({streamed}, 0);
        const bool switching = &device == &m_Device && m_Switching;
        const uint64_t samples = switching ? m_Switching->Tool.CpuVertexSamples() : 0;
        device.Draw(vertices);
        device.SetStreamOutputTargets({});
        if (switching) {
            EXPECT_EQ(m_Switching->Tool.CpuVertexSamples(), samples + 1) << "the draw ran on the hardware path";
        }
        return device.Read<uint32_t>(streamed);
    }

    const std::unique_ptr<SKindsMachine> m_Switching = IsSwitching() ? SwitchingMachine(Profile()) : nullptr;
    const std::unique_ptr<CSystem> m_System = std::make_unique<CSystem>(Profile());
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11};
    std::optional<CDevice> m_PassThrough =
        m_Switching ? std::optional<CDevice>(std::in_place, m_System->Adapter, Interface::Direct3D11) : std::nullopt;
};

std::string Difference(const Registers& expected, const std::vector<uint32_t>& words, uint32_t vertex)
{
    std::string difference;
    for (uint32_t r = 0; r < kOutputRegisters; ++r) {
        const uint32_t at = vertex * kVertexWords + 4 * r;
        const Vector actual = {words[at], words[at + 1], words[at + 2], words[at + 3]};
        if (actual != expected[r]) {
            difference += " o" + std::to_string(r) + " is " + Shader::ToString(actual) + " and not " +
                          Shader::ToString(expected[r]) + ";";
        }
    }
    return difference;
}

// Each case with its level as a literal and as every lane's input, in the query's own order and swizzled; of 13
// points, so that several threads of vertices run.
TEST_P(ResourceQueries, AnswerAsDefined)
{
    constexpr uint32_t kVertices = 13;
    for (const SQueryCase& query : kCases) {
        for (const char* swizzle : {"xyzw", "wzyx"}) {
            for (const std::string& level : {"l(" + std::to_string(query.Level) + ")", std::string("v0.x")}) {
                SCOPED_TRACE(std::string(query.Name) + ", level " + level + ", t0." + swizzle);
                const std::string shader = QueryShader(query, level, swizzle);
                const Registers expected = Swizzled(ExpectedAnswers(query), swizzle);
                const std::vector<uint32_t> words = Query(m_Device, query, shader, kVertices);
                for (uint32_t vertex = 0; vertex < kVertices; vertex += 6) {
                    EXPECT_EQ(Difference(expected, words, vertex), "") << "vertex " << vertex;
                }
                if (m_PassThrough) {
                    EXPECT_EQ(words, Query(*m_PassThrough, query, shader, kVertices)) << "the two paths differ";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ResourceQueries,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"),
                         [](const auto& info) { return ProfileCaseName(info.param, "device"); });

} // namespace
} // namespace Host
