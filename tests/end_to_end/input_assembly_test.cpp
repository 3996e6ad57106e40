// The input assembler of the switching device against the graphics processor's. Each case binds an element layout,
// vertex buffers and perhaps an index buffer, draws, and streams out of the vertex shader every input it reads with
// the vertex's SV_VertexID and SV_InstanceID; the software pipeline must stream the very words that the pass-through
// device streams, primitive by primitive.
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

struct SStream {
    std::vector<uint32_t> Words; // empty: nothing bound to the slot
    uint32_t Stride = 0;
    uint32_t Offset = 0;
};

struct SIndices {
    std::vector<uint32_t> Values; // written as 16-bit values when Wide is false
    bool Wide = false;
    uint32_t Offset = 0; // in bytes
};

struct SAssemblyCase {
    const char* Name;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> Elements; // element r feeds input register r
    std::vector<SStream> Streams;
    std::optional<SIndices> Indices;
    uint32_t Count;
    uint32_t Instances = 1; // 0: a draw that is not instanced
    uint32_t Start = 0;
    int32_t BaseVertex = 0;
    uint32_t StartInstance = 0;
    // The software pipeline scales 8-bit and 10-bit normalized fields by one multiplication with the reciprocal, which
    // can land one unit in the last place from the quotient that the graphics processor gives.
    uint32_t Ulps = 0;
};

constexpr D3D10DDIARG_INPUT_ELEMENT_DESC Vertex(uint32_t slot, uint32_t offset, DXGI_FORMAT format, uint32_t input)
{
    return {slot, offset, format, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, input};
}

constexpr D3D10DDIARG_INPUT_ELEMENT_DESC Instance(uint32_t slot, uint32_t offset, DXGI_FORMAT format, uint32_t rate,
                                                  uint32_t input)
{
    return {slot, offset, format, D3D10_DDI_INPUT_PER_INSTANCE_DATA, rate, input};
}

// Words 0x00010203 + 0x04040404 k: every byte of a buffer differs from its neighbours.
std::vector<uint32_t> Ramp(uint32_t words, uint32_t seed = 0)
{
    std::vector<uint32_t> result(words);
    for (uint32_t k = 0; k < words; ++k) {
        result[k] = (0x00010203u + 0x04040404u * k) ^ seed;
    }
    return result;
}

// Vertices whose bytes hold values of every sign and size for the formats read from them, NaN and infinity aside.
std::vector<uint32_t> Mixed(uint32_t words)
{
    std::vector<uint32_t> result(words);
    for (uint32_t k = 0; k < words; ++k) {
        result[k] = 0x3C00BC00u + 0x01230057u * k; // half-floats around +-1, unorm and snorm of both signs
    }
    return result;
}

std::vector<SAssemblyCase> Cases()
{
    using T = D3D10_DDI_PRIMITIVE_TOPOLOGY;
    const auto pointList = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST;
    const auto triangleStrip = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    const auto triangleList = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    const auto lineStrip = D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP;
    const std::vector one = {Vertex(0, 0, DXGI_FORMAT_R32G32B32A32_UINT, 0)};
    return {
        {"formats at odd offsets",
         pointList,
         {Vertex(0, 0, DXGI_FORMAT_R10G10B10A2_UNORM, 0), Vertex(0, 4, DXGI_FORMAT_R11G11B10_FLOAT, 1),
          Vertex(0, 8, DXGI_FORMAT_R16G16_SNORM, 2), Vertex(0, 12, DXGI_FORMAT_R16G16_UNORM, 3),
          Vertex(0, 16, DXGI_FORMAT_R16G16B16A16_FLOAT, 4), Vertex(0, 26, DXGI_FORMAT_R16_SNORM, 5),
          Vertex(0, 29, DXGI_FORMAT_R8_SNORM, 6), Vertex(0, 30, DXGI_FORMAT_R8G8_UNORM, 7),
          Vertex(0, 32, DXGI_FORMAT_R8G8B8A8_SNORM, 8), Vertex(0, 36, DXGI_FORMAT_R10G10B10A2_UINT, 9),
          Vertex(0, 40, DXGI_FORMAT_R16G16_SINT, 10), Vertex(0, 45, DXGI_FORMAT_R8G8B8A8_SINT, 11),
          Vertex(0, 50, DXGI_FORMAT_R16_UINT, 12), Vertex(0, 52, DXGI_FORMAT_R32G32B32_SINT, 13),
          Vertex(0, 64, DXGI_FORMAT_R32_FLOAT, 14), Vertex(0, 68, DXGI_FORMAT_R8G8B8A8_UNORM, 15),
          Vertex(0, 72, DXGI_FORMAT_B8G8R8A8_UNORM, 16), Vertex(0, 76, DXGI_FORMAT_R16G16B16A16_SNORM, 17)},
         {{Mixed(3 * 22), 88}},
         std::nullopt,
         3,
         1,
         0,
         0,
         0,
         1},
        {"an element past the stride, a short buffer and an unbound slot",
         lineStrip,
         {Vertex(0, 20, DXGI_FORMAT_R32G32B32A32_UINT, 0), Vertex(0, 0, DXGI_FORMAT_R32G32_UINT, 1),
          Vertex(1, 0, DXGI_FORMAT_R32G32B32A32_UINT, 2)},
         {{Ramp(4 * 4), 16}},
         std::nullopt,
         6},
        {"a stride of 0 and a start vertex", triangleList, one, {{Ramp(8), 0, 4}}, std::nullopt, 6, 0, 3},
        {"a vertex buffer offset past its size", pointList, one, {{Ramp(8), 16, 64}}, std::nullopt, 2},
        {"instance data of step rates 0, 1 and 3",
         pointList,
         {Vertex(0, 0, DXGI_FORMAT_R32G32_UINT, 0), Instance(1, 0, DXGI_FORMAT_R32G32_UINT, 1, 1),
          Instance(2, 4, DXGI_FORMAT_R32_UINT, 3, 2), Instance(3, 0, DXGI_FORMAT_R32G32_UINT, 0, 3)},
         {{Ramp(8), 8}, {Ramp(8, 0x100), 8}, {Ramp(8, 0x200), 8}, {Ramp(4, 0x300), 8, 8}},
         std::nullopt,
         2,
         7,
         1,
         0,
         2},
        {"per-instance elements past the stride and past the data",
         pointList,
         {Vertex(0, 0, DXGI_FORMAT_R32_UINT, 0), Instance(1, 0, DXGI_FORMAT_R32G32_UINT, 1, 1),
          Instance(1, 8, DXGI_FORMAT_R32G32B32A32_UINT, 1, 2)},
         {{Ramp(4), 4}, {Ramp(6, 0x100), 8}},
         std::nullopt,
         1,
         4},
        {"indexed instances with a negative base vertex",
         triangleStrip,
         {Vertex(0, 0, DXGI_FORMAT_R32G32_UINT, 0), Instance(1, 0, DXGI_FORMAT_R32_UINT, 1, 1)},
         {{Ramp(16), 8}, {Ramp(4, 0x100), 4}},
         SIndices{{9, 3, 5, 6, 7, 2, 4}, false, 2},
         5,
         3,
         1,
         -3,
         1},
        {"16-bit strip cuts in a strip and indices past the buffer",
         triangleStrip,
         one,
         {{Ramp(4 * 8), 16}},
         SIndices{{0, 1, 2, 0xFFFF, 3, 4, 5, 6, 0xFFFF, 7, 0xFFFF, 1, 2}, false, 0},
         16},
        {"32-bit strip cuts in a strip with an offset",
         lineStrip,
         one,
         {{Ramp(4 * 8), 16}},
         SIndices{{7, 0, 1, 0xFFFFFFFF, 2, 0xFFFFFFFF, 3, 4, 0xFFFF, 5}, true, 4},
         9},
        {"strip cuts in a list",
         triangleList,
         one,
         {{Ramp(4 * 8), 16}},
         SIndices{{0, 1, 2, 3, 0xFFFF, 4, 5, 6, 7, 1, 1, 1}, false, 0},
         12},
        {"repeated indices across batches",
         triangleList,
         one,
         {{Ramp(4 * 8), 16}},
         SIndices{[] {
                      std::vector<uint32_t> values;
                      for (uint32_t k = 0; k < 300; ++k) {
                          values.push_back((k * 7 + k / 5) % 8);
                      }
                      return values;
                  }(),
                  true, 0},
         300},
        {"a triangle strip of two vertices", triangleStrip, one, {{Ramp(8), 16}}, std::nullopt, 2},
        {"a line strip of one vertex", lineStrip, one, {{Ramp(8), 16}}, std::nullopt, 1},
        {"a line list of odd count", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, one, {{Ramp(4 * 8), 16}}, std::nullopt, 7},
        {"a line list with adjacency", T(10), one, {{Ramp(4 * 9), 16}}, std::nullopt, 9},
        {"a line strip with adjacency", T(11), one, {{Ramp(4 * 6), 16}}, std::nullopt, 6},
        {"a triangle list with adjacency", T(12), one, {{Ramp(4 * 13), 16}}, std::nullopt, 13},
        {"a triangle strip with adjacency", T(13), one, {{Ramp(4 * 10), 16}}, std::nullopt, 10},
        {"an indexed strip with adjacency and a cut",
         T(13),
         one,
         {{Ramp(4 * 10), 16}},
         SIndices{{0, 1, 2, 3, 4, 5, 6, 0xFFFF, 7, 8, 9, 0, 1, 2, 3}, false, 0},
         15},
        {"a long triangle strip", triangleStrip, one, {{Ramp(4 * 200), 16}}, std::nullopt, 200, 2, 0, 0, 5},
    };
}

std::string VertexShader(uint32_t inputs)
{
    std::string text = "vs_4_0;";
    for (uint32_t r = 0; r < inputs; ++r) {
        text += " dcl_input v" + std::to_string(r) + ";";
    }
    text += " dcl_input_sgv v" + std::to_string(inputs) + ".x, vertex_id; dcl_input_sgv v" +
            std::to_string(inputs + 1) + ".x, instance_id;";
    for (uint32_t r = 0; r <= inputs; ++r) {
        text += " dcl_output o" + std::to_string(r) + ".xyzw;";
    }
    for (uint32_t r = 0; r < inputs; ++r) {
        text += " mov o" + std::to_string(r) + ", v" + std::to_string(r) + ";";
    }
    text += " mov o" + std::to_string(inputs) + ", l(0, 0, 0, 0); mov o" + std::to_string(inputs) + ".x, v" +
            std::to_string(inputs) + ".x; mov o" + std::to_string(inputs) + ".y, v" + std::to_string(inputs + 1) +
            ".x; ret";
    return text;
}

CResource IndexBuffer(CDevice& device, const SIndices& indices)
{
    std::vector<uint8_t> bytes(indices.Offset, 0xEE);
    for (const uint32_t value : indices.Values) {
        for (uint32_t b = 0; b < (indices.Wide ? 4u : 2u); ++b) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
        }
    }
    return device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::span(bytes));
}

// Draws the case and gives the words streamed out, which end in words the draw left as they were.
std::vector<uint32_t> Assemble(CDevice& device, const SAssemblyCase& test)
{
    const uint32_t inputs = static_cast<uint32_t>(test.Elements.size());
    const std::string text = VertexShader(inputs);
    SStreamOutputDescription output;
    for (uint32_t r = 0; r <= inputs; ++r) {
        output.Entries.push_back({0, 0, r, 0xF});
    }
    output.Strides = {16 * (inputs + 1)};
    device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(text), output));
    device.SetShader(device.CreateShader(text));
    device.SetInputLayout(device.CreateElementLayout(test.Elements));
    for (uint32_t slot = 0; slot < test.Streams.size(); ++slot) {
        const SStream& stream = test.Streams[slot];
        device.SetVertexBuffer(slot,
                               stream.Words.empty()
                                   ? CResource()
                                   : device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(stream.Words)),
                               stream.Stride, stream.Offset);
    }
    device.SetTopology(test.Topology);
    const std::vector<uint32_t> room(4 * (inputs + 1) * 3 * 320 + 4, 0xABABABAB);
    const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
    device.SetStreamOutputTargets({streamed});
    if (test.Indices.has_value()) {
        device.SetIndexBuffer(IndexBuffer(device, *test.Indices),
                              test.Indices->Wide ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT, test.Indices->Offset);
        if (test.Instances == 0) {
            device.DrawIndexed(test.Count, test.Start, test.BaseVertex);
        } else {
            device.DrawIndexedInstanced(test.Count, test.Instances, test.Start, test.BaseVertex, test.StartInstance);
        }
    } else if (test.Instances == 0) {
        device.Draw(test.Count, test.Start);
    } else {
        device.DrawInstanced(test.Count, test.Instances, test.Start, test.StartInstance);
    }
    std::vector<uint32_t> words = device.Read<uint32_t>(streamed);
    while (!words.empty() && words.back() == 0xABABABAB) {
        words.pop_back();
    }
    return words;
}

// The words of the two streams, and the first few places where they differ, by vertex and register. Words may differ
// by `ulps` units in the last place of a float.
void ExpectSameWords(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected, size_t vertexWords,
                     uint32_t ulps)
{
    EXPECT_EQ(actual.size(), expected.size());
    uint32_t shown = 0;
    for (size_t w = 0; w < std::min(actual.size(), expected.size()) && shown < 8; ++w) {
        const int64_t distance = int64_t{static_cast<int32_t>(actual[w])} - static_cast<int32_t>(expected[w]);
        if (distance > ulps || distance < -int64_t{ulps}) {
            ADD_FAILURE() << "vertex " << w / vertexWords << " register " << w % vertexWords / 4 << " component "
                          << w % 4 << ": " << std::hex << actual[w] << " where " << expected[w];
            ++shown;
        }
    }
}

// The words that the pass-through device of the latest generation streams for each case.
std::vector<std::vector<uint32_t>> AssembleOnTheLatestPassThroughDevice(const std::vector<SAssemblyCase>& cases)
{
    const std::unique_ptr<SKindsMachine> machine = MachineOfKind("ryss5", CDeviceKindSetting::kPassThroughMode);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    std::vector<std::vector<uint32_t>> words;
    for (const SAssemblyCase& test : cases) {
        words.push_back(Assemble(device, test));
    }
    return words;
}

// The switching device of every generation against the pass-through device of the latest: the software pipeline
// assembles alike on every generation.
TEST(SwitchingDevice, AssemblesTheVerticesOfEveryLayoutAndTopologyAsTheGraphicsProcessorDoes)
{
    const std::vector<SAssemblyCase> cases = Cases();
    const std::vector<std::vector<uint32_t>> expected = AssembleOnTheLatestPassThroughDevice(cases);
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, CDeviceKindSetting::kSwitchingMode);
        CDevice device(*machine->Adapter, Interface::Direct3D11);
        for (size_t c = 0; c < cases.size(); ++c) {
            SCOPED_TRACE(testing::Message() << profile << ": " << cases[c].Name);
            const std::vector<uint32_t> words = Assemble(device, cases[c]);
            EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the other path";
            ExpectSameWords(words, expected[c], 4 * (cases[c].Elements.size() + 1), cases[c].Ulps);
        }
    }
}

// Every generation's pass-through device streams what the latest's streams. Welk streams through a geometry program of
// the driver's own, which takes the main vertices of an adjacency primitive only when the stage drops the others.
TEST(PassThroughDevice, AssemblesTheVerticesOfEveryLayoutAndTopologyAsTheLatestGenerationDoes)
{
    const std::vector<SAssemblyCase> cases = Cases();
    const std::vector<std::vector<uint32_t>> expected = AssembleOnTheLatestPassThroughDevice(cases);
    for (const char* profile : {"welk", "ryss0"}) {
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, CDeviceKindSetting::kPassThroughMode);
        CDevice device(*machine->Adapter, Interface::Direct3D11);
        for (size_t c = 0; c < cases.size(); ++c) {
            SCOPED_TRACE(testing::Message() << profile << ": " << cases[c].Name);
            ExpectSameWords(Assemble(device, cases[c]), expected[c], 4 * (cases[c].Elements.size() + 1), 0);
        }
    }
}

// The pixels of a float target that every viewport's triangles cover, their colour the position that the pixel shader
// read: the viewport's scale and offset in x and y and its depth range in z.
std::vector<float> DrawThroughViewports(CDevice& device, const std::vector<D3D10_DDI_VIEWPORT>& viewports)
{
    constexpr uint32_t kSize = 16;
    const CResource texture = device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                     .Width = kSize,
                                                     .Height = kSize,
                                                     .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView view = device.CreateRenderTargetView(texture);
    device.Clear(view, {-1, -1, -1, -1});
    device.SetRenderTargets({view});
    device.SetViewports(viewports);
    D3D10_DDI_RASTERIZER_DESC rasterizer = {};
    rasterizer.FillMode = D3D10_DDI_FILL_SOLID;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    rasterizer.DepthClipEnable = 1;
    device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
    const std::string vertexShader = "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret";
    device.SetShader(device.CreateShader(vertexShader));
    device.SetShader(device.CreateShader(
        "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; "
        "dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, viewport_array_index; dcl_maxout 9; dcl_temps 1; "
        "mov r0.x, l(0); loop; uge r0.y, r0.x, l(" +
        std::to_string(viewports.size()) +
        "); breakc_nz r0.y; mov o0, v[0][0]; mov o1.x, r0.x; emit; mov o0, v[1][0]; mov o1.x, r0.x; emit; "
        "mov o0, v[2][0]; mov o1.x, r0.x; emit; cut; iadd r0.x, r0.x, l(1); endloop; ret"));
    device.SetShader(device.CreateShader(
        "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_output o0.xyzw; mov o0, v0; ret"));
    // Two triangles that cover the clip square, their depth 0.25.
    const std::vector<float> corners = {-1, -1, 0.25f, 1, -1, 1, 0.25f, 1, 1, -1, 0.25f, 1,
                                        1,  -1, 0.25f, 1, -1, 1, 0.25f, 1, 1, 1,  0.25f, 1};
    device.SetInputLayout(device.CreateElementLayout({Vertex(0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0)}));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(corners)), 16);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device.Draw(6);
    return device.Read<float>(texture);
}

TEST(SwitchingDevice, MapsEveryViewportOfTheViewportIndexAsTheGraphicsProcessorDoes)
{
    const std::vector<std::vector<D3D10_DDI_VIEWPORT>> cases = {
        {{-4, -6, 12, 10, 0.5f, 1}},
        {{0, 0, 16, 16, 0.75f, 0.25f}},
        {{3, 2, 0, 8, 0, 1}, {2, 2, 4, 4, 0, 1}},
        {{0, 0, 8, 8, 0, 1}, {8, 0, 8, 8, 0.5f, 0.5f}, {-2, 9, 7, 5, 0.1f, 0.9f}},
    };
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        std::vector<std::vector<float>> expected;
        for (const uint32_t mode : {0u, CDeviceKindSetting::kSwitchingMode}) {
            const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            for (size_t c = 0; c < cases.size(); ++c) {
                SCOPED_TRACE(testing::Message() << profile << " mode " << mode << ": viewports of case " << c);
                const std::vector<float> pixels = DrawThroughViewports(device, cases[c]);
                if (mode == 0) {
                    expected.push_back(pixels);
                } else {
                    EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the other path";
                    EXPECT_EQ(pixels, expected[c]);
                }
            }
        }
    }
}

} // namespace
} // namespace Host
