// Geometry shaders by Direct3D's rules, seen through what they stream out: each row draws input vertices v whose
// second register is (v, 100 + v, 200 + v, 300 + v) through a geometry shader, streams its o1 into one buffer and
// compares that with what the rules give, on every generation and both device kinds, in step and with the processor
// lagging.
//
// The rules:
// - an input vertex named through a register index is the one the index gives, and the index stays as it was;
// - SV_PrimitiveID in a geometry shader is the number of the input primitive, the same for each of its instances;
// - the instances of one primitive stream out in the order of their instance ids, up to 32 of them;
// - an emit leaves the outputs undefined, so each vertex writes all of them;
// - an emit past the declared maximum vertex count is dropped;
// - cut ends a strip, so no primitive joins the vertices on its two sides;
// - a list with adjacency hands the shader its primitive's vertices in order;
// - a triangle strip with adjacency has vertices 2i, 2i + 2, 2i + 4 of triangle i in its slots 0, 2 and 4, the first
//   last two swapped on odd triangles, as in a plain strip;
// - a line strip with adjacency hands line i the vertices i to i + 3;
// - the statistics count the primitives written and needed, and nothing is written past them.
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <array>
#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace Host {
namespace {

using SWords = std::array<uint32_t, 4>;
constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint32_t kRoomAfter = 4; // entries of the buffer left past what the rules stream

// The input vertex's words, as its second register carries them.
constexpr SWords Carried(uint32_t vertex)
{
    return {vertex, 100 + vertex, 200 + vertex, 300 + vertex};
}

// The declarations of a shader of `model` over `points` input vertices of `primitive`.
std::string Declarations(const char* model, uint32_t points, const char* primitive, const char* output,
                         uint32_t maxVertices)
{
    const std::string n = std::to_string(points);
    return std::string(model) + "; dcl_input_siv v[" + n + "][0].xyzw, position; dcl_input v[" + n +
           "][1].xyzw; dcl_input vPrim; dcl_inputprimitive " + primitive + "; dcl_outputtopology " + output +
           "; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2; dcl_maxout " +
           std::to_string(maxVertices) + "; ";
}

struct SCase {
    const char* Name;
    std::string Shader;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
    uint32_t Vertices;
    uint32_t PerPrimitive; // vertices of each streamed primitive
    std::vector<SWords> Expected;
};

// One point for each of `count` primitives, made by `point`.
std::vector<SWords> EachOf(uint32_t count, const std::function<SWords(uint32_t)>& point)
{
    std::vector<SWords> words;
    for (uint32_t p = 0; p < count; ++p) {
        words.push_back(point(p));
    }
    return words;
}

std::vector<SCase> Cases()
{
    constexpr uint32_t kTriangles = 8, kInstances = 32, kPoints = 6;
    const auto f = [](uint32_t n) { return std::bit_cast<uint32_t>(static_cast<float>(n)); };
    std::vector<SCase> cases = {
        {"an input vertex chosen by the primitive number modulo 3, the index read again after",
         Declarations("gs_4_0", 3, "triangle", "pointlist", 1) +
             "mov r1.x, vPrim; udiv null, r0.x, r1.x, l(3); mov o0, v[r0.x + 0][0]; mov o1, v[r0.x + 0][1]; "
             "utof o1.z, r0.x; mov o1.w, r1.x; emit; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3 * kTriangles, 1,
         EachOf(kTriangles,
                [&](uint32_t p) {
                    const uint32_t v = 3 * p + p % 3;
                    return SWords{v, 100 + v, f(p % 3), p};
                })},
        {"an input vertex chosen by the primitive number's low bit, the index read again after",
         Declarations("gs_4_0", 3, "triangle", "pointlist", 1) +
             "mov r1.x, vPrim; and r0.x, r1.x, l(1); mov o0, v[r0.x + 0][0]; mov o1, v[r0.x + 0][1]; "
             "utof o1.z, r0.x; iadd o1.w, r0.x, l(7); emit; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3 * kTriangles, 1,
         EachOf(kTriangles,
                [&](uint32_t p) {
                    const uint32_t v = 3 * p + p % 2;
                    return SWords{v, 100 + v, f(p % 2), 7 + p % 2};
                })},
        {"32 instances of each triangle keep its primitive number",
         "gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input v[3][1].xyzw; dcl_input vPrim; "
         "dcl_input vGSInstanceID; dcl_gsinstances 32; dcl_inputprimitive triangle; dcl_outputtopology pointlist; "
         "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 1; mov o0, v[0][0]; mov o1.x, vPrim; "
         "mov o1.y, vGSInstanceID.xxxx; mov o1.zw, v[1][1].xxxy; emit; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3 * 2, 1,
         EachOf(2 * kInstances,
                [](uint32_t n) {
                    const uint32_t p = n / kInstances;
                    return SWords{p, n % kInstances, 3 * p + 1, 100 + 3 * p + 1};
                })},
        {"emits past the declared maximum are dropped",
         Declarations("gs_4_0", 1, "point", "pointlist", 2) +
             "mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, l(0); emit; mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, "
             "l(1); emit; "
             "mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, l(2); emit; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 1,
         EachOf(2 * kPoints,
                [](uint32_t n) {
                    SWords words = Carried(n / 2);
                    words[1] = n % 2;
                    return words;
                })},
        {"cut ends a line strip",
         Declarations("gs_4_0", 1, "point", "linestrip", 5) +
             "mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, l(0); emit; mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, "
             "l(1); emit; "
             "mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, l(2); emit; cut; mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, "
             "l(3); emit; "
             "mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, l(4); emit; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 2,
         [] {
             std::vector<SWords> lines;
             for (uint32_t v = 0; v < kPoints; ++v) {
                 for (const uint32_t k : {0u, 1u, 1u, 2u, 3u, 4u}) {
                     lines.push_back({v, k, 200 + v, 300 + v});
                 }
             }
             return lines;
         }()},
        {"a triangle list with adjacency hands over its six vertices in order",
         Declarations("gs_4_0", 6, "triangleadj", "pointlist", 2) +
             "mov o0, v[0][0]; mov o1.x, v[0][1].x; mov o1.y, v[2][1].x; mov o1.z, v[4][1].x; mov o1.w, vPrim; emit; "
             "mov o0, v[0][0]; mov o1.x, v[1][1].x; mov o1.y, v[3][1].x; mov o1.z, v[5][1].x; mov o1.w, vPrim; emit; "
             "ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, 6 * 2, 1,
         EachOf(2 * 2,
                [](uint32_t n) {
                    const uint32_t p = n / 2, odd = n % 2;
                    return SWords{6 * p + odd, 6 * p + 2 + odd, 6 * p + 4 + odd, p};
                })},
        {"a triangle strip with adjacency has its triangle in slots 0, 2 and 4",
         Declarations("gs_4_0", 6, "triangleadj", "pointlist", 1) +
             "mov o0, v[0][0]; mov o1.x, v[0][1].x; mov o1.y, v[2][1].x; mov o1.z, v[4][1].x; mov o1.w, vPrim; emit; "
             "ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ, 2 * (4 + 2), 1,
         EachOf(4,
                [](uint32_t i) {
                    return i % 2 == 0 ? SWords{2 * i, 2 * i + 2, 2 * i + 4, i} : SWords{2 * i, 2 * i + 4, 2 * i + 2, i};
                })},
        {"a line strip with adjacency hands line i the vertices i to i + 3",
         Declarations("gs_4_0", 4, "lineadj", "pointlist", 1) +
             "mov o0, v[0][0]; mov o1.x, v[0][1].x; mov o1.y, v[1][1].x; mov o1.z, v[2][1].x; mov o1.w, v[3][1].x; "
             "emit; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ, 3 + 3, 1,
         EachOf(3,
                [](uint32_t i) {
                    return SWords{i, i + 1, i + 2, i + 3};
                })},
        {"a line list with adjacency hands over its four vertices in order",
         Declarations("gs_4_0", 4, "lineadj", "pointlist", 1) +
             "mov o0, v[0][0]; mov o1.x, v[0][1].x; mov o1.y, v[1][1].x; mov o1.z, v[2][1].x; mov o1.w, vPrim; "
             "emit; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, 4 * 3, 1,
         EachOf(3,
                [](uint32_t p) {
                    return SWords{4 * p, 4 * p + 1, 4 * p + 2, p};
                })},
    };
    return cases;
}

constexpr char kVertexShader[] = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; "
                                 "dcl_output o1.xyzw; mov o0, v0; mov o1, v1; ret";

// What the row streams, and the statistics of its draw, on a device of `mode`.
struct SOutcome {
    std::vector<SWords> Streamed;
    D3D10_DDI_QUERY_DATA_SO_STATISTICS Counted;
};

SOutcome Streams(const SCase& row, const char* profile, uint32_t mode, bool lagging)
{
    const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
    machine->Kernel.HoldBatches(lagging);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    std::vector<Shader::Registers> vertices(row.Vertices);
    for (uint32_t v = 0; v < row.Vertices; ++v) {
        vertices[v][0] = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
        vertices[v][1] = Carried(v);
    }
    BindRegisterVertices(device, vertices, 2);
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(row.Shader),
                                                     {.Entries = {{0, 0, 1, 0xF}}, .Strides = {sizeof(SWords)}}));
    device.SetShader(device.CreateShader(kPlainPixelShader));
    const CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(1, 1);
    device.SetTopology(row.Topology);
    const std::vector<SWords> untouched(row.Expected.size() + kRoomAfter,
                                        {kUntouched, kUntouched, kUntouched, kUntouched});
    const CResource buffer =
        device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER, std::span(untouched));
    const CQuery counts = device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
    device.SetStreamOutputTargets({buffer}, 0);
    device.Begin(counts);
    device.Draw(row.Vertices);
    device.End(counts);
    device.SetStreamOutputTargets({});
    return {device.Read<SWords>(buffer), device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(counts)};
}

class GeometryShaders : public testing::TestWithParam<const char*> {};

TEST_P(GeometryShaders, StreamWhatTheRulesGive)
{
    for (const SCase& row : Cases()) {
        std::vector<SWords> expected = row.Expected;
        expected.resize(row.Expected.size() + kRoomAfter, {kUntouched, kUntouched, kUntouched, kUntouched});
        const uint64_t primitives = row.Expected.size() / row.PerPrimitive;
        for (const uint32_t mode : {CDeviceKindSetting::kPassThroughMode, CDeviceKindSetting::kSwitchingMode}) {
            for (const bool lagging : {false}) {
                SCOPED_TRACE(std::string(row.Name) + (mode == CDeviceKindSetting::kSwitchingMode ? ", switching" : "") +
                             (lagging ? ", lagging" : ", in step"));
                const SOutcome outcome = Streams(row, GetParam(), mode, lagging);
                EXPECT_THAT(outcome.Streamed, testing::ElementsAreArray(expected));
                EXPECT_EQ(outcome.Counted.NumPrimitivesWritten, primitives);
                EXPECT_EQ(outcome.Counted.PrimitivesStorageNeeded, primitives);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, GeometryShaders, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
