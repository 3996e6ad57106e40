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
// - cut ends a strip, so no primitive joins the vertices on its two sides, and leaves the outputs as the shader wrote
//   them, so a vertex written before it and emitted after it begins the next strip;
// - a triangle strip out streams as a list of its triangles, triangle i of vertices i, i + 1, i + 2, the last two
//   swapped on odd triangles so that all keep one winding;
// - an instanced geometry shader is of shader model 5: an adapter below it refuses the program;
// - an SV_PrimitiveID that the geometry shader writes is the one that the pixel shader reads of the primitive.
// - a list with adjacency hands the shader its primitive's vertices in order;
// - a triangle strip with adjacency has vertices 2i, 2i + 2, 2i + 4 of triangle i in its slots 0, 2 and 4, the first
//   last two swapped on odd triangles, as in a plain strip;
// - a line strip with adjacency hands line i the vertices i to i + 3;
// - the statistics count the primitives written and needed, and nothing is written past them.
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <array>
#include <bit>
#include <functional>
#include <initializer_list>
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
    bool OfModel5 = false; // refused at creation by an adapter below shader model 5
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

constexpr uint32_t kCut = 0xFFFFFFFF;
// Beside a number k: the outputs of vertex k are written, then the strip is cut, then the vertex is emitted.
constexpr uint32_t kCutBefore = 0x80000000;

// For each number k of `numbers`, emits the input vertex with k in place of its second word; kCut cuts there.
std::string EmitNumbered(std::initializer_list<uint32_t> numbers)
{
    std::string body;
    for (const uint32_t k : numbers) {
        if (k == kCut) {
            body += "cut; ";
            continue;
        }
        body += "mov o0, v[0][0]; mov o1, v[0][1]; mov o1.y, l(" + std::to_string(k & ~kCutBefore) + "); ";
        body += (k & kCutBefore) != 0 ? "cut; emit; " : "emit; ";
    }
    return body + "ret";
}

// For each of `points` input points in turn, its vertex numbered k for each k of `order`.
std::vector<SWords> NumberedOf(uint32_t points, std::initializer_list<uint32_t> order)
{
    std::vector<SWords> words;
    for (uint32_t v = 0; v < points; ++v) {
        for (const uint32_t k : order) {
            words.push_back({v, k, 200 + v, 300 + v});
        }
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
                }),
         true},
        {"emits past the declared maximum are dropped",
         Declarations("gs_4_0", 1, "point", "pointlist", 2) + EmitNumbered({0, 1, 2}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 1, NumberedOf(kPoints, {0, 1})},
        {"cut ends a line strip",
         Declarations("gs_4_0", 1, "point", "linestrip", 5) + EmitNumbered({0, 1, 2, kCut, 3, 4}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 2, NumberedOf(kPoints, {0, 1, 1, 2, 3, 4})},
        {"a triangle strip out streams as its triangles, the odd ones' last two swapped, and cut starts another",
         Declarations("gs_4_0", 1, "point", "trianglestrip", 8) + EmitNumbered({0, 1, 2, 3, 4, kCut, 5, 6, 7}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 2, 3, NumberedOf(2, {0, 1, 2, 1, 3, 2, 2, 3, 4, 5, 6, 7})},
        // A cut keeps the outputs written before it, whatever the number of emits before it: one input point and
        // six, and a declared maximum that fits each vertex of the six points' strips beside one another and one
        // that does not.
        {"a cut after three emits keeps the outputs of the triangle strip's next vertex",
         Declarations("gs_4_0", 1, "point", "trianglestrip", 6) + EmitNumbered({0, 1, 2, 3 | kCutBefore, 4, 5}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 1, 3, NumberedOf(1, {0, 1, 2, 3, 4, 5})},
        {"a cut after three emits of six points keeps the outputs of each triangle strip's next vertex",
         Declarations("gs_4_0", 1, "point", "trianglestrip", 6) + EmitNumbered({0, 1, 2, 3 | kCutBefore, 4, 5}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 3, NumberedOf(kPoints, {0, 1, 2, 3, 4, 5})},
        {"a cut after five emits, with room for more, keeps the outputs of the triangle strip's next vertex",
         Declarations("gs_4_0", 1, "point", "trianglestrip", 9) + EmitNumbered({0, 1, 2, 3, 4, 5 | kCutBefore, 6, 7}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 3, NumberedOf(kPoints, {0, 1, 2, 1, 3, 2, 2, 3, 4, 5, 6, 7})},
        {"a cut after two emits keeps the outputs of the triangle strip's next vertex",
         Declarations("gs_4_0", 1, "point", "trianglestrip", 5) + EmitNumbered({0, 1, 2 | kCutBefore, 3, 4}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 3, NumberedOf(kPoints, {2, 3, 4})},
        {"a cut after four emits keeps the outputs of the triangle strip's next vertex",
         Declarations("gs_4_0", 1, "point", "trianglestrip", 7) + EmitNumbered({0, 1, 2, 3, 4 | kCutBefore, 5, 6}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 1, 3, NumberedOf(1, {0, 1, 2, 1, 3, 2, 4, 5, 6})},
        {"a cut after one emit and after two keeps the outputs of the line strip's next vertex",
         Declarations("gs_4_0", 1, "point", "linestrip", 6) + EmitNumbered({0, 1 | kCutBefore, 2, 3 | kCutBefore, 4}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 2, NumberedOf(kPoints, {1, 2, 3, 4})},
        {"a cut between points keeps the outputs of the next point",
         Declarations("gs_4_0", 1, "point", "pointlist", 4) + EmitNumbered({0, 1 | kCutBefore, 2, 3 | kCutBefore}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 1, NumberedOf(kPoints, {0, 1, 2, 3})},
        // At four vertices or fewer the points run four at a time, the cuts kept by vertex.
        {"a cut after one emit of points run four at a time keeps the outputs of the triangle strip's next vertex",
         Declarations("gs_4_0", 1, "point", "trianglestrip", 4) + EmitNumbered({0, 1 | kCutBefore, 2, 3}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 3, NumberedOf(kPoints, {1, 2, 3})},
        {"a cut after one emit of points run four at a time keeps the outputs of the line strip's next vertex",
         Declarations("gs_4_0", 1, "point", "linestrip", 4) + EmitNumbered({0, 1 | kCutBefore, 2, 3}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 2, NumberedOf(kPoints, {1, 2, 2, 3})},
        {"a cut after two emits of points run four at a time keeps the outputs of the line strip's next vertex",
         Declarations("gs_4_0", 1, "point", "linestrip", 4) + EmitNumbered({0, 1, 2 | kCutBefore, 3}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 2, NumberedOf(kPoints, {0, 1, 2, 3})},
        {"a cut between points run four at a time keeps the outputs of the next point",
         Declarations("gs_4_0", 1, "point", "pointlist", 4) + EmitNumbered({0, 1 | kCutBefore, 2 | kCutBefore, 3}),
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, kPoints, 1, NumberedOf(kPoints, {0, 1, 2, 3})},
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

// What the row streams, and the statistics of its draw, on the run's device.
struct SOutcome {
    std::vector<SWords> Streamed;
    D3D10_DDI_QUERY_DATA_SO_STATISTICS Counted;
};

SOutcome Streams(const SCase& row, CDevice& device)
{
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

class GeometryShaders : public testing::TestWithParam<SRun> {};

TEST_P(GeometryShaders, StreamWhatTheRulesGive)
{
    const SRun& run = GetParam();
    for (const SCase& row : Cases()) {
        SCOPED_TRACE(row.Name);
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(
            run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : CDeviceKindSetting::kPassThroughMode);
        CDevice device(*machine->Adapter, Interface::Direct3D11);
        machine->Kernel.HoldBatches(run.Lags);
        if (row.OfModel5 && std::string_view(run.Profile) == "welk") {
            try {
                static_cast<void>(device.CreateShader(row.Shader));
                ADD_FAILURE() << "a program of shader model 5 was taken below it";
            } catch (const CDriverError& error) {
                EXPECT_EQ(error.Result, E_FAIL);
            }
            continue;
        }
        std::vector<SWords> expected = row.Expected;
        expected.resize(row.Expected.size() + kRoomAfter, {kUntouched, kUntouched, kUntouched, kUntouched});
        const uint64_t primitives = row.Expected.size() / row.PerPrimitive;
        const SOutcome outcome = Streams(row, device);
        EXPECT_THAT(outcome.Streamed, testing::ElementsAreArray(expected));
        EXPECT_EQ(outcome.Counted.NumPrimitivesWritten, primitives);
        EXPECT_EQ(outcome.Counted.PrimitivesStorageNeeded, primitives);
    }
}

// Each point makes a strip half as wide as the viewport's unit, one pixel of a row of four, whose primitive id the
// shader writes as 5 + 2 x the input primitive's.
constexpr char kWrittenPrimitiveId[] =
    "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive point; "
    "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output_sgv o1.x, primitive_id; "
    "dcl_temps 1; dcl_maxout 4; imad r0.x, vPrim, l(2), l(5); "
    "add o0, v[0][0], l(0, -1.0, 0, 0); mov o1.x, r0.x; emit; add o0, v[0][0], l(0, 1.0, 0, 0); mov o1.x, r0.x; emit; "
    "add o0, v[0][0], l(0.5, -1.0, 0, 0); mov o1.x, r0.x; emit; add o0, v[0][0], l(0.5, 1.0, 0, 0); mov o1.x, r0.x; "
    "emit; ret";

TEST_P(GeometryShaders, ThePixelShaderReadsThePrimitiveIdThatTheGeometryShaderWrote)
{
    constexpr uint32_t kPixels = 4;
    const SRun& run = GetParam();
    const std::unique_ptr<SKindsMachine> machine = MachineOfKind(
        run.Profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : CDeviceKindSetting::kPassThroughMode);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    machine->Kernel.HoldBatches(run.Lags);
    std::vector<Shader::Registers> points(kPixels);
    for (uint32_t p = 0; p < kPixels; ++p) {
        const float left = -1.0f + 2.0f * static_cast<float>(p) / kPixels;
        points[p][0] = {std::bit_cast<uint32_t>(left), 0, 0, std::bit_cast<uint32_t>(1.0f)};
    }
    BindRegisterVertices(device, points, 1);
    device.SetShader(device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
    device.SetShader(device.CreateShader(kWrittenPrimitiveId));
    device.SetShader(device.CreateShader("ps_4_0; dcl_input_ps_sgv constant v1.x, primitive_id; dcl_output o0.x; "
                                         "mov o0.x, v1.x; ret"));
    const CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32_UINT, .Width = kPixels, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(kPixels, 1);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    device.Draw(kPixels);
    std::vector<uint32_t> expected;
    for (uint32_t p = 0; p < kPixels; ++p) {
        expected.push_back(5 + 2 * p);
    }
    EXPECT_THAT(device.Read<uint32_t>(target), testing::ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(, GeometryShaders, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
