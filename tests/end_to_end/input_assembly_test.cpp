// The input assembler of the switching device against the graphics processor's. Each case binds an element layout,
// vertex buffers and perhaps an index buffer, draws, and streams out of the vertex shader every input it reads with
// the vertex's SV_VertexID and SV_InstanceID; the software pipeline must stream the very words that the pass-through
// device streams, primitive by primitive.
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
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

// Binds the shader that streams every input with its ids, the layout and the vertex buffers.
void BindInputs(CDevice& device, const std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC>& elements,
                const std::vector<SStream>& streams)
{
    const uint32_t inputs = static_cast<uint32_t>(elements.size());
    const std::string text = VertexShader(inputs);
    SStreamOutputDescription output;
    for (uint32_t r = 0; r <= inputs; ++r) {
        output.Entries.push_back({0, 0, r, 0xF});
    }
    output.Strides = {16 * (inputs + 1)};
    device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(text), output));
    device.SetShader(device.CreateShader(text));
    device.SetInputLayout(device.CreateElementLayout(elements));
    for (uint32_t slot = 0; slot < streams.size(); ++slot) {
        const SStream& stream = streams[slot];
        device.SetVertexBuffer(slot,
                               stream.Words.empty()
                                   ? CResource()
                                   : device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(stream.Words)),
                               stream.Stride, stream.Offset);
    }
}

// Draws the case and gives the words streamed out, which end in words the draw left as they were.
std::vector<uint32_t> Assemble(CDevice& device, const SAssemblyCase& test)
{
    const uint32_t inputs = static_cast<uint32_t>(test.Elements.size());
    BindInputs(device, test.Elements, test.Streams);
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

// Input assembly by Direct3D's own rules, with every expected value worked out from the rule it tests. Each row binds
// vertex and index buffers, draws into stream output through the shader above, and lists the vertices that must come
// out: each input register, then SV_VertexID and SV_InstanceID. The rules, one a row below:
// - UNORM reads c / (2^n - 1); SNORM reads max(c / (2^(n-1) - 1), -1); B8G8R8A8 swaps red and blue.
// - Half floats and the 11- and 10-bit floats keep their denormals, zeros of either sign and infinities.
// - Integers are not converted: signed fields are sign-extended, unsigned ones zero-extended.
// - Components that the format lacks read 0, 0, 0 and 1 (float 1 for float and normalized formats, integer 1 else).
// - A fetch of an element that does not lie wholly inside the buffer reads 0 in every component the format has.
// - A vertex buffer's offset moves every fetch from it, per-vertex or per-instance.
// - 0xFFFF cuts a strip of 16-bit indices and 0xFFFFFFFF one of 32-bit indices; 0xFFFF is a vertex of 32-bit ones.
// - The base vertex is added to each index in 32 bits, also to a 16-bit index near its top; an index past the end
//   of the index buffer reads 0, and the base vertex is added to it. The sum wraps in 32 bits (Direct3D 11.3,
//   8.19.1). The text has the byte offset that the stride makes of the sum wrap too; the processor's fetch bounds the
//   offset as it is, so a sum whose offset passes 2^32 reads 0 on the hardware path, and no row asks for the wrap.
// - SV_VertexID is the index as the index buffer holds it, without the base vertex, or, without indices, the vertex's
//   number from 0, whatever the start vertex (Direct3D 11.3, 8.16).
// - SV_InstanceID counts from 0 whatever the start instance; per-instance data of step rate N are read at the start
//   instance plus the instance number divided by N, and those of step rate 0 are the same for every instance.
// - A strip's odd triangles are streamed with their winding turned back; adjacency strips take every other vertex.
// - An indirect draw takes its arguments as they were when it was issued, from the offset given.
// - DrawAuto draws what was streamed into the buffer, all the appended draws, as it was when DrawAuto was issued.

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// c / d, rounded once to float.
uint32_t Quotient(double c, double d)
{
    return Bits(static_cast<float>(c / d));
}

using SRegister = std::array<uint32_t, 4>;

constexpr uint32_t kOne = 0x3F800000; // float 1

// A streamed vertex: its input registers, then its SV_VertexID and SV_InstanceID.
std::vector<uint32_t> Streamed(const std::vector<SRegister>& inputs, uint32_t vertexId, uint32_t instanceId)
{
    std::vector<uint32_t> words;
    for (const SRegister& input : inputs) {
        words.insert(words.end(), input.begin(), input.end());
    }
    words.insert(words.end(), {vertexId, instanceId, 0, 0});
    return words;
}

// Vertex v of a buffer of words 0x100 + v read as R32_UINT, with its ids.
std::vector<uint32_t> Numbered(uint32_t v, uint32_t vertexId, uint32_t instanceId = 0)
{
    return Streamed({{0x100 + v, 0, 0, 1}}, vertexId, instanceId);
}

std::vector<uint32_t> Words(uint32_t count, uint32_t first)
{
    std::vector<uint32_t> words(count);
    for (uint32_t k = 0; k < count; ++k) {
        words[k] = first + k;
    }
    return words;
}

// Issues the row's draws, streaming into `target`, which is bound at offset 0 when it starts.
using DrawSteps = std::function<void(CDevice& device, const CResource& target)>;

struct SRuleCase {
    const char* Name;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> Elements;
    std::vector<SStream> Streams;
    std::optional<SIndices> Indices;
    DrawSteps Draw;
    std::vector<std::vector<uint32_t>> Expected; // the vertices streamed, primitive by primitive
    uint32_t Ulps = 0;                           // for the quotients of normalized formats
    bool Indirect = false;                       // draws with arguments from a buffer, which welk cannot
    bool Auto = false;                           // draws what was streamed
};

// Arguments for an indirect draw, at a word's offset in the buffer.
CResource ArgumentBuffer(CDevice& device, const std::vector<uint32_t>& words)
{
    SResourceDescription description =
        BufferDescription(static_cast<uint32_t>(4 * words.size()), D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    return device.CreateResource(description, std::as_bytes(std::span(words)));
}

// Three vertices streamed by two draws and drawn by DrawAuto; two more appended after it, and with `again` all five
// drawn by a second DrawAuto.
SRuleCase DrawAutoCase(bool again)
{
    const std::vector<uint32_t> source = Ramp(4 * 8);
    const auto drawn = [source](uint32_t count) {
        std::vector<std::vector<uint32_t>> vertices;
        for (uint32_t v = 0; v < count; ++v) {
            vertices.push_back(
                Streamed({{source[4 * v], source[4 * v + 1], source[4 * v + 2], source[4 * v + 3]}}, v, 0));
        }
        return vertices;
    };
    std::vector<std::vector<uint32_t>> expected = drawn(3);
    if (again) {
        for (std::vector<uint32_t>& vertex : drawn(5)) {
            expected.push_back(std::move(vertex));
        }
    }
    return {again ? "a second DrawAuto after more was appended"
                  : "DrawAuto of appended streams, streamed into after it",
            D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
            {Vertex(0, 0, DXGI_FORMAT_R32G32B32A32_UINT, 0)},
            {{source, 16}},
            std::nullopt,
            [source, again](CDevice& device, const CResource& target) {
                const std::vector<uint32_t> room(8 * 8, 0xABABABAB);
                const CResource streamed =
                    device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER, std::span(room));
                const CResource input = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(source));
                const auto stream = [&](uint32_t count, uint32_t start, uint32_t offset) {
                    device.SetVertexBuffer(0, input, 16);
                    device.SetStreamOutputTargets({streamed}, offset);
                    device.Draw(count, start);
                };
                const auto drawAuto = [&] {
                    device.SetStreamOutputTargets({target}, kAppend);
                    device.SetVertexBuffer(0, streamed, 32);
                    device.DrawAuto();
                };
                stream(2, 0, 0);
                stream(1, 2, kAppend);
                drawAuto();
                stream(2, 3, kAppend);
                if (again) {
                    drawAuto();
                }
            },
            expected,
            0,
            false,
            true};
}

std::vector<SRuleCase> RuleCases()
{
    const auto pointList = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST;
    const auto u = [](uint32_t offset, DXGI_FORMAT format, uint32_t input) { return Vertex(0, offset, format, input); };
    const std::vector numbered = {Vertex(0, 0, DXGI_FORMAT_R32_UINT, 0)};
    std::vector<SRuleCase> cases;
    cases.push_back(
        {"normalized formats at their ends",
         pointList,
         {u(0, DXGI_FORMAT_R8G8B8A8_UNORM, 0), u(4, DXGI_FORMAT_R8G8B8A8_SNORM, 1), u(8, DXGI_FORMAT_R16G16_UNORM, 2),
          u(12, DXGI_FORMAT_R16G16_SNORM, 3), u(16, DXGI_FORMAT_R10G10B10A2_UNORM, 4),
          u(20, DXGI_FORMAT_B8G8R8A8_UNORM, 5), u(24, DXGI_FORMAT_R16_UNORM, 6), u(26, DXGI_FORMAT_R8_SNORM, 7),
          u(28, DXGI_FORMAT_R8G8_SNORM, 8), u(32, DXGI_FORMAT_R16G16B16A16_UNORM, 9)},
         {{{0x01FF8000, 0xFF7F8180, 0x8000FFFF, 0x80018000, 1023 | 512u << 10 | 1u << 20 | 2u << 30, 0xCC996633,
            0x00810001, 0x00007F01, 0x7FFF0000, 0xFFFF8001},
           40}},
         std::nullopt,
         [](CDevice& device, const CResource&) { device.Draw(1); },
         {Streamed({{0, Quotient(128, 255), kOne, Quotient(1, 255)},
                    {Bits(-1.0f), Bits(-1.0f), kOne, Quotient(-1, 127)},
                    {kOne, Quotient(32768, 65535), 0, kOne},
                    {Bits(-1.0f), Bits(-1.0f), 0, kOne},
                    {kOne, Quotient(512, 1023), Quotient(1, 1023), Quotient(2, 3)},
                    {Quotient(0x99, 255), Quotient(0x66, 255), Quotient(0x33, 255), Quotient(0xCC, 255)},
                    {Quotient(1, 65535), 0, 0, kOne},
                    {Bits(-1.0f), 0, 0, kOne},
                    {Quotient(1, 127), kOne, 0, kOne},
                    {0, Quotient(32767, 65535), Quotient(32769, 65535), kOne}},
                   0, 0)},
         1});
    cases.push_back(
        {"half and small floats with denormals, signed zeros and infinities",
         pointList,
         {u(0, DXGI_FORMAT_R16G16B16A16_FLOAT, 0), u(8, DXGI_FORMAT_R16G16_FLOAT, 1),
          u(12, DXGI_FORMAT_R11G11B10_FLOAT, 2), u(16, DXGI_FORMAT_R16_FLOAT, 3), u(20, DXGI_FORMAT_R32_FLOAT, 4),
          u(24, DXGI_FORMAT_R32G32B32_FLOAT, 5), u(36, DXGI_FORMAT_R32G32_FLOAT, 6)},
         {{{0x00013C00, 0x7C008000, 0xFBFF03FF, 0x001 | 0x7C0u << 11 | 0x3DFu << 22, 0x00008001, Bits(2.5f),
            Bits(-3.0f), Bits(0.5f), Bits(7.0f), Bits(-0.0f), Bits(3.25f)},
           44}},
         std::nullopt,
         [](CDevice& device, const CResource&) { device.Draw(1); },
         {Streamed({{kOne, Bits(0x1p-24f), Bits(-0.0f), Bits(INFINITY)},
                    {Bits(1023 * 0x1p-24f), Bits(-65504.0f), 0, kOne},
                    {Bits(0x1p-20f), Bits(INFINITY), Bits(64512.0f), kOne},
                    {Bits(-0x1p-24f), 0, 0, kOne},
                    {Bits(2.5f), 0, 0, kOne},
                    {Bits(-3.0f), Bits(0.5f), Bits(7.0f), kOne},
                    {Bits(-0.0f), Bits(3.25f), 0, kOne}},
                   0, 0)}});
    // The formats that Direct3D has vertex buffers take and that no row above reads.
    cases.push_back(
        {"the other formats of vertex buffers",
         pointList,
         {u(0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0), u(16, DXGI_FORMAT_R32G32B32A32_SINT, 1),
          u(32, DXGI_FORMAT_R32G32B32_UINT, 2), u(44, DXGI_FORMAT_R16G16B16A16_UINT, 3),
          u(52, DXGI_FORMAT_R16G16B16A16_SNORM, 4), u(60, DXGI_FORMAT_R32G32_SINT, 5), u(68, DXGI_FORMAT_R8G8_UNORM, 6),
          u(72, DXGI_FORMAT_R8G8_SINT, 7), u(76, DXGI_FORMAT_R16_UINT, 8), u(80, DXGI_FORMAT_R16_SNORM, 9),
          u(84, DXGI_FORMAT_R16_SINT, 10), u(88, DXGI_FORMAT_R8_UNORM, 11), u(92, DXGI_FORMAT_R8_UINT, 12)},
         {{{Bits(1.5f), Bits(-2.0f), Bits(INFINITY), Bits(-0.0f), 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 5,
            0xFFFFFFFF, 0,           12345,          0x8000FFFF,  0x12340001, 0x80018000, 0x00017FFF, uint32_t(-7),
            0x7FFFFFFF, 0x000080FF,  0x00007F80,     0x0000FFFE,  0x0000C000, 0x00008001, 0x00000033, 0x000000F0},
           96}},
         std::nullopt,
         [](CDevice& device, const CResource&) { device.Draw(1); },
         {Streamed({{Bits(1.5f), Bits(-2.0f), Bits(INFINITY), Bits(-0.0f)},
                    {0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 5},
                    {0xFFFFFFFF, 0, 12345, 1},
                    {65535, 32768, 1, 0x1234},
                    {Bits(-1.0f), Bits(-1.0f), kOne, Quotient(1, 32767)},
                    {uint32_t(-7), 0x7FFFFFFF, 0, 1},
                    {kOne, Quotient(128, 255), 0, kOne},
                    {uint32_t(-128), 127, 0, 1},
                    {65534, 0, 0, 1},
                    {Quotient(-16384, 32767), 0, 0, kOne},
                    {uint32_t(-32767), 0, 0, 1},
                    {Quotient(0x33, 255), 0, 0, kOne},
                    {240, 0, 0, 1}},
                   0, 0)},
         1});
    cases.push_back(
        {"integers unconverted, with an integer 1 for a missing w",
         pointList,
         {u(0, DXGI_FORMAT_R8G8B8A8_SINT, 0), u(4, DXGI_FORMAT_R16G16_UINT, 1), u(8, DXGI_FORMAT_R10G10B10A2_UINT, 2),
          u(12, DXGI_FORMAT_R16G16_SINT, 3), u(16, DXGI_FORMAT_R8G8_UINT, 4), u(18, DXGI_FORMAT_R8_SINT, 5),
          u(20, DXGI_FORMAT_R32_SINT, 6), u(24, DXGI_FORMAT_R32G32_UINT, 7), u(32, DXGI_FORMAT_R8G8B8A8_UINT, 8),
          u(36, DXGI_FORMAT_R16G16B16A16_SINT, 9), u(44, DXGI_FORMAT_R32G32B32_SINT, 10)},
         {{{0x017FFF80, 0x8000FFFF, 1023 | 512u << 10 | 1u << 20 | 3u << 30, 0x7FFF8000, 0x00F001FE, uint32_t(-5),
            0xFFFFFFFF, 7, 0x80FF0001, 0xFFFF8000, 0x00017FFF, uint32_t(-7), 0x80000000, 9},
           56}},
         std::nullopt,
         [](CDevice& device, const CResource&) { device.Draw(1); },
         {Streamed({{uint32_t(-128), uint32_t(-1), 127, 1},
                    {65535, 32768, 0, 1},
                    {1023, 512, 1, 3},
                    {uint32_t(-32768), 32767, 0, 1},
                    {0xFE, 0x01, 0, 1},
                    {uint32_t(-16), 0, 0, 1},
                    {uint32_t(-5), 0, 0, 1},
                    {0xFFFFFFFF, 7, 0, 1},
                    {1, 0, 0xFF, 0x80},
                    {uint32_t(-32768), uint32_t(-1), 32767, 1},
                    {uint32_t(-7), 0x80000000, 9, 1}},
                   0, 0)}});
    // Slot 0 holds 24 bytes: vertex 1 has its first 8 bytes inside and its last 8 outside, vertex 2 none. Slot 1 is
    // read from its offset of 8 bytes, so that its third vertex lies past the end.
    cases.push_back(
        {"fetches past the end of a buffer",
         pointList,
         {u(0, DXGI_FORMAT_R32G32_UINT, 0), u(0, DXGI_FORMAT_R32G32B32A32_UINT, 1), u(4, DXGI_FORMAT_R16G16_FLOAT, 2),
          u(8, DXGI_FORMAT_R8G8B8A8_UNORM, 3), Vertex(1, 0, DXGI_FORMAT_R32_UINT, 4)},
         {{{7, 0x40003C00, 0xFF000000, 9, 11, 0xC000BC00}, 16}, {{1, 2, 3, 4}, 4, 8}},
         std::nullopt,
         [](CDevice& device, const CResource&) { device.Draw(3); },
         {Streamed({{7, 0x40003C00, 0, 1},
                    {7, 0x40003C00, 0xFF000000, 9},
                    {kOne, Bits(2.0f), 0, kOne},
                    {0, 0, 0, kOne},
                    {3, 0, 0, 1}},
                   0, 0),
          Streamed(
              {{11, 0xC000BC00, 0, 1}, {0, 0, 0, 0}, {Bits(-1.0f), Bits(-2.0f), 0, kOne}, {0, 0, 0, 0}, {4, 0, 0, 1}},
              1, 0),
          Streamed({{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, kOne}, {0, 0, 0, 0}, {0, 0, 0, 1}}, 2, 0)}});
    // With a base vertex of -65530 the 16-bit indices 65530 to 65534 name vertices 0 to 4; 0xFFFF cuts.
    cases.push_back({"16-bit indices near their top with a negative base vertex and a cut",
                     D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                     numbered,
                     {{Words(8, 0x100), 4}},
                     SIndices{{65530, 65531, 65532, 0xFFFF, 65533, 65534, 65532}},
                     [](CDevice& device, const CResource&) { device.DrawIndexed(7, 0, -65530); },
                     {Numbered(0, 65530), Numbered(1, 65531), Numbered(2, 65532), Numbered(3, 65533),
                      Numbered(4, 65534), Numbered(2, 65532)}});
    // The sum of a 32-bit index and the base vertex wraps in 32 bits: 0xFFFFFFFE + 3 names vertex 1 and 0xFFFFFFFD + 3
    // vertex 0.
    cases.push_back({"32-bit indices whose sum with the base vertex wraps",
                     D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                     numbered,
                     {{Words(8, 0x100), 4}},
                     SIndices{{0xFFFFFFFE, 0xFFFFFFFD, 2}, true},
                     [](CDevice& device, const CResource&) { device.DrawIndexed(3, 0, 3); },
                     {Numbered(1, 0xFFFFFFFE), Numbered(0, 0xFFFFFFFD), Numbered(5, 2)}});
    // Base vertex 2 and an offset of one index; the two indices past the end read 0.
    cases.push_back({"32-bit indices: a cut, 0xFFFF as a vertex and indices past the end",
                     D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP,
                     numbered,
                     {{Words(8, 0x100), 4}},
                     SIndices{{0, 1, 0xFFFFFFFF, 3, 0, 0xFFFF}, true, 4},
                     [](CDevice& device, const CResource&) { device.DrawIndexed(8, 0, 2); },
                     {Numbered(2, 0), Numbered(3, 1), Numbered(5, 3), Numbered(2, 0), Numbered(2, 0),
                      Streamed({{0, 0, 0, 1}}, 0xFFFF, 0), Streamed({{0, 0, 0, 1}}, 0xFFFF, 0), Numbered(2, 0),
                      Numbered(2, 0), Numbered(2, 0)}});
    {
        // Two vertices from start vertex 3, five instances from start instance 1. Slot 3 holds three instances.
        std::vector<std::vector<uint32_t>> expected;
        for (uint32_t i = 0; i < 5; ++i) {
            for (uint32_t n = 0; n < 2; ++n) {
                const uint32_t shortSlot = 1 + i < 3 ? 0x401 + i : 0;
                expected.push_back(Streamed(
                    {{0x103 + n, 0, 0, 1}, {0x201 + i, 0, 0, 1}, {0x301 + i / 2, 0, 0, 1}, {shortSlot, 0, 0, 1}}, n,
                    i));
            }
        }
        cases.push_back({"instances of step rates 1 and 2 from a start instance, one past its data",
                         pointList,
                         {Vertex(0, 0, DXGI_FORMAT_R32_UINT, 0), Instance(1, 0, DXGI_FORMAT_R32_UINT, 1, 1),
                          Instance(2, 0, DXGI_FORMAT_R32_UINT, 2, 2), Instance(3, 0, DXGI_FORMAT_R32_UINT, 1, 3)},
                         {{Words(8, 0x100), 4}, {Words(8, 0x200), 4}, {Words(8, 0x300), 4}, {Words(3, 0x400), 4}},
                         std::nullopt,
                         [](CDevice& device, const CResource&) { device.DrawInstanced(2, 5, 3, 1); },
                         expected});
    }
    {
        // Indices 0, 2 and 4 from start index 1 with base vertex 1; four instances.
        std::vector<std::vector<uint32_t>> expected;
        for (uint32_t i = 0; i < 4; ++i) {
            for (const uint32_t v : {1u, 3u, 5u}) {
                expected.push_back(
                    Streamed({{0x100 + v, 0, 0, 1}, {0x200, 0x201, 0, 1}, {0x300 + i / 3, 0, 0, 1}}, v - 1, i));
            }
        }
        cases.push_back({"indexed instances with step rates 0 and 3",
                         pointList,
                         {Vertex(0, 0, DXGI_FORMAT_R32_UINT, 0), Instance(1, 0, DXGI_FORMAT_R32G32_UINT, 0, 1),
                          Instance(2, 0, DXGI_FORMAT_R32_UINT, 3, 2)},
                         {{Words(8, 0x100), 4}, {Words(8, 0x200), 8}, {Words(8, 0x300), 4}},
                         SIndices{{7, 0, 2, 4, 9}},
                         [](CDevice& device, const CResource&) { device.DrawIndexedInstanced(3, 4, 1, 1, 0); },
                         expected});
    }
    // Arguments at an offset of one word, rewritten after each draw: each draw takes those it was issued with.
    cases.push_back(
        {"indirect draws with their arguments rewritten after them",
         pointList,
         {Vertex(0, 0, DXGI_FORMAT_R32_UINT, 0), Instance(1, 0, DXGI_FORMAT_R32_UINT, 1, 1)},
         {{Words(8, 0x100), 4}, {Words(8, 0x200), 4}},
         SIndices{{5, 0, 3, 1}},
         [](CDevice& device, const CResource&) {
             const CResource arguments = ArgumentBuffer(device, {0xDEAD, 2, 2, 1, 2, 0xDEAD});
             device.DrawInstancedIndirect(arguments, 4);
             const std::array<uint32_t, 6> indexed = {0xDEAD, 2, 1, 1, 2, 1}, zeros = {};
             device.Update(arguments, std::span(indexed));
             device.DrawIndexedInstancedIndirect(arguments, 4);
             device.Update(arguments, std::span(zeros));
         },
         {Streamed({{0x101, 0, 0, 1}, {0x202, 0, 0, 1}}, 0, 0), Streamed({{0x102, 0, 0, 1}, {0x202, 0, 0, 1}}, 1, 0),
          Streamed({{0x101, 0, 0, 1}, {0x203, 0, 0, 1}}, 0, 1), Streamed({{0x102, 0, 0, 1}, {0x203, 0, 0, 1}}, 1, 1),
          Streamed({{0x102, 0, 0, 1}, {0x201, 0, 0, 1}}, 0, 0), Streamed({{0x105, 0, 0, 1}, {0x201, 0, 0, 1}}, 3, 0)},
         0,
         true});
    cases.push_back({"a draw and an instanced draw from a start vertex",
                     D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                     numbered,
                     {{Words(16, 0x100), 4}},
                     std::nullopt,
                     [](CDevice& device, const CResource&) {
                         device.Draw(3, 5);
                         device.DrawInstanced(1, 2, 9, 4);
                     },
                     {Numbered(5, 0), Numbered(6, 1), Numbered(7, 2), Numbered(9, 0), Numbered(9, 0, 1)}});
    cases.push_back(DrawAutoCase(false));
    cases.push_back(DrawAutoCase(true));
    {
        // Four vertices streamed, drawn by DrawAuto from the second on: the offset of the binding is read past.
        const std::vector<uint32_t> source = Ramp(4 * 4);
        std::vector<std::vector<uint32_t>> expected;
        for (uint32_t v = 0; v < 3; ++v) {
            const uint32_t* words = &source[4 * (v + 1)];
            expected.push_back(Streamed({{words[0], words[1], words[2], words[3]}}, v, 0));
        }
        cases.push_back({"DrawAuto of a buffer bound at an offset",
                         pointList,
                         {Vertex(0, 0, DXGI_FORMAT_R32G32B32A32_UINT, 0)},
                         {{source, 16}},
                         std::nullopt,
                         [source](CDevice& device, const CResource& target) {
                             const std::vector<uint32_t> room(8 * 8, 0xABABABAB);
                             const CResource streamed = device.CreateBuffer(
                                 D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER, std::span(room));
                             device.SetStreamOutputTargets({streamed});
                             device.Draw(4);
                             device.SetStreamOutputTargets({target});
                             device.SetVertexBuffer(0, streamed, 32, 32);
                             device.DrawAuto();
                         },
                         expected,
                         0,
                         false,
                         true});
    }
    // The main vertices of triangle i are 2i, 2i + 2 and 2i + 4, the odd triangle's turned back; 0xFFFF cuts.
    cases.push_back({"an indexed triangle strip with adjacency and a cut",
                     D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ,
                     numbered,
                     {{Words(16, 0x100), 4}},
                     SIndices{{0, 1, 2, 3, 4, 5, 6, 7, 0xFFFF, 8, 9, 10, 11, 12, 13}},
                     [](CDevice& device, const CResource&) { device.DrawIndexed(15); },
                     {Numbered(0, 0), Numbered(2, 2), Numbered(4, 4), Numbered(2, 2), Numbered(6, 6), Numbered(4, 4),
                      Numbered(8, 8), Numbered(10, 10), Numbered(12, 12)}});
    return cases;
}

uint32_t VerticesOfEachPrimitive(D3D10_DDI_PRIMITIVE_TOPOLOGY topology)
{
    switch (topology) {
    case D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST:
        return 1;
    case D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST:
    case D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP:
    case D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
    case D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ:
        return 2;
    default:
        return 3;
    }
}

bool SameVertex(std::span<const uint32_t> actual, std::span<const uint32_t> expected, uint32_t ulps)
{
    for (size_t w = 0; w < expected.size(); ++w) {
        const int64_t distance = int64_t{static_cast<int32_t>(actual[w])} - static_cast<int32_t>(expected[w]);
        if (distance > ulps || distance < -int64_t{ulps}) {
            return false;
        }
    }
    return true;
}

// Direct3D fixes a triangle's winding, not which of its vertices is streamed first.
bool SamePrimitive(std::span<const uint32_t> actual, const std::vector<std::vector<uint32_t>>& expected, size_t first,
                   uint32_t size, uint32_t ulps)
{
    const size_t words = expected[first].size();
    for (uint32_t turn = 0; turn < (size == 3 ? 3u : 1u); ++turn) {
        bool same = true;
        for (uint32_t k = 0; k < size && same; ++k) {
            same = SameVertex(actual.subspan(words * ((k + turn) % size), words), expected[first + k], ulps);
        }
        if (same) {
            return true;
        }
    }
    return false;
}

std::string Hex(std::span<const uint32_t> words)
{
    std::ostringstream text;
    text << std::hex;
    for (const uint32_t word : words) {
        text << word << ' ';
    }
    return text.str();
}

// Draws every row on the parameter's generation and device kind, in step and with the processor lagging, and compares
// what was streamed with the row's vertices.
void ExpectTheRules(std::string_view parameter, const std::vector<SRuleCase>& rows)
{
    for (const SRuleCase& row : rows) {
        if (row.Indirect && ProfileOf(parameter) == "welk") {
            continue;
        }
        for (const bool lagging : {false, true}) {
            SCOPED_TRACE(std::string(row.Name) + (lagging ? ", lagging" : ", in step"));
            const std::unique_ptr<SKindsMachine> machine =
                MachineOfKind(ProfileOf(parameter), IsSwitching(parameter) ? CDeviceKindSetting::kSwitchingMode
                                                                           : CDeviceKindSetting::kPassThroughMode);
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            machine->Kernel.HoldBatches(lagging);
            const uint32_t inputs = static_cast<uint32_t>(row.Elements.size());
            BindInputs(device, row.Elements, row.Streams);
            if (row.Indices.has_value()) {
                device.SetIndexBuffer(IndexBuffer(device, *row.Indices),
                                      row.Indices->Wide ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT,
                                      row.Indices->Offset);
            }
            device.SetTopology(row.Topology);
            const std::vector<uint32_t> room(4 * (inputs + 1) * 64, 0xABABABAB);
            const CResource target = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
            device.SetStreamOutputTargets({target});
            row.Draw(device, target);
            const std::vector<uint32_t> words = device.Read<uint32_t>(target);
            const size_t vertexWords = 4 * (inputs + 1);
            const uint32_t size = VerticesOfEachPrimitive(row.Topology);
            ASSERT_GE(words.size(), vertexWords * (row.Expected.size() + 1));
            for (size_t v = 0; v < row.Expected.size(); v += size) {
                const std::span<const uint32_t> actual = std::span(words).subspan(vertexWords * v, vertexWords * size);
                EXPECT_TRUE(SamePrimitive(actual, row.Expected, v, size, row.Ulps))
                    << "primitive from vertex " << v << ": " << Hex(actual) << "where " << Hex(row.Expected[v])
                    << "...";
            }
            EXPECT_EQ(words[vertexWords * row.Expected.size()], 0xABABABABu) << "more vertices streamed";
        }
    }
}

class InputAssemblyRules : public testing::TestWithParam<const char*> {};

TEST_P(InputAssemblyRules, EveryDrawFetchesWhatDirect3DDefines)
{
    ExpectTheRules(GetParam(), RuleCases());
}

INSTANTIATE_TEST_SUITE_P(, InputAssemblyRules,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"),
                         ParameterName);

// A patch list of each count of control points, 1 to 32, drawn as two patches: the hull shader reads every input
// control point of its patch in its patch-constant phase and the domain shader reads the last one that the hull shader
// passed on. A sum of the points weighted by their place tells the patch's own points, in their order, from any others.
// The domain is an isoline of one segment, so that each patch streams out two vertices, both the same.
class PatchLists : public testing::TestWithParam<SRun> {};

std::string PatchHullShader(uint32_t points)
{
    const std::string n = std::to_string(points);
    std::string text = "hs_5_0; hs_decls; dcl_input_control_point_count " + n + "; dcl_output_control_point_count " +
                       n +
                       "; dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
                       "dcl_tessellator_output_primitive output_line; hs_fork_phase; dcl_input vicp[" +
                       n +
                       "][0].x; dcl_output_siv o0.x, finallinedetailtessfactor;"
                       "dcl_output_siv o0.y, finallinedensitytessfactor; dcl_output o1.xy; dcl_temps 1;"
                       "mov o0.xy, l(1.0, 1.0, 0, 0); mov r0.x, l(0);";
    for (uint32_t k = 0; k < points; ++k) {
        text += " imad r0.x, vicp[" + std::to_string(k) + "][0].x, l(" + std::to_string(k + 1) + "), r0.x;";
    }
    return text + " mov o1.x, r0.x; mov o1.y, vicp[" + std::to_string(points - 1) + "][0].x; ret";
}

std::string PatchDomainShader(uint32_t points)
{
    const std::string n = std::to_string(points);
    return "ds_5_0; dcl_tessellator_domain domain_isoline; dcl_input_control_point_count " + n +
           "; dcl_input vPrim; dcl_input vicp[" + n +
           "][0].x; dcl_input_siv vpc0.x, finallinedetailtessfactor; dcl_input_siv vpc0.y, finallinedensitytessfactor;"
           "dcl_input vpc1.xy; dcl_output o0.xyzw; mov o0.xy, vpc1.xyxx; mov o0.z, vPrim; mov o0.w, vicp[" +
           std::to_string(points - 1) + "][0].x; ret";
}

TEST_P(PatchLists, TheHullShaderReadsEachControlPointOfItsPatch)
{
    constexpr uint32_t kPatches = 2;
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    const std::unique_ptr<SKindsMachine> machine =
        MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                                 : CDeviceKindSetting::kPassThroughMode);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    machine->Kernel.HoldBatches(GetParam().Lags);
    device.SetInputLayout(device.CreateElementLayout({Vertex(0, 0, DXGI_FORMAT_R32_UINT, 0)}));
    const std::vector<uint32_t> numbers = Words(64, 0x100);
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(numbers)), 4);
    device.SetShader(device.CreateShader("vs_5_0; dcl_input v0.x; dcl_output o0.x; mov o0.x, v0.x; ret"));
    for (uint32_t points = 1; points <= 32; ++points) {
        SCOPED_TRACE(testing::Message() << points << " control points");
        device.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
            D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + points - 1));
        device.SetShader(device.CreateShader(PatchHullShader(points)));
        const Shader::SShader domain = Shader::Assemble(PatchDomainShader(points));
        device.SetShader(device.CreateShader(domain));
        device.SetShader(device.CreateStreamOutputShader(domain, WholeRegisters(1)));
        std::vector<uint32_t> expected;
        for (uint32_t patch = 0; patch < kPatches; ++patch) {
            const uint32_t first = 0x100 + patch * points;
            uint32_t sum = 0;
            for (uint32_t k = 0; k < points; ++k) {
                sum += (k + 1) * (first + k);
            }
            for (uint32_t vertex = 0; vertex < 2; ++vertex) {
                expected.insert(expected.end(), {sum, first + points - 1, patch, first + points - 1});
            }
        }
        expected.insert(expected.end(), 4, kUntouched);
        const std::vector<uint32_t> room(expected.size(), kUntouched);
        const CResource target = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
        device.SetStreamOutputTargets({target});
        device.Draw(kPatches * points);
        device.SetStreamOutputTargets({});
        EXPECT_EQ(device.Read<uint32_t>(target), expected);
    }
}

std::vector<SRun> RunsWithTessellation()
{
    std::vector<SRun> runs = EveryGenerationKindAndPace();
    std::erase_if(runs, [](const SRun& run) { return std::string_view(run.Profile) == "welk"; });
    return runs;
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTheStages, PatchLists, testing::ValuesIn(RunsWithTessellation()), NameOf);

} // namespace
} // namespace Host
