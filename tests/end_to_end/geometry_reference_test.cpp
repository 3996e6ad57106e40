// Geometry shaders through the driver's interface, judged by the reference interpreter: every output of every vertex
// of stream 0 is streamed out, and the bytes must be those of the primitives that the interpreter's emits and cuts
// make.
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/streamed_strips.h"

#include <gmock/gmock.h>

#include <bit>
#include <cstring>
#include <span>
#include <string>

namespace Host {
namespace {

using Shader::Registers;
using Shader::SEmittedVertex;

// Runs rows of geometry shader text on a device and compares the streamed bytes with words
// computed on the CPU. A row flows through one routine: its text is assembled once, the
// interpreter runs that shader on generated vertices, the strips it emits are unrolled into
// separate primitives, and the same shader then streams into buffers filled beforehand with a
// marker. The fixture's parameter picks the profile and, by a suffix, a device whose draws must
// take the software path. A second, smaller fixture keeps one geometry shader bound while the
// vertex shader before it changes. The instantiations at the end decide which rows meet which
// profiles.
constexpr uint32_t kInputRegisters = 4;
// More than one primitive, so that strips must end between input primitives and vPrim takes the
// values 0, 1 and 2, which several rows use for indexing or for loop counts.
constexpr uint32_t kPrimitiveCount = 3;

// The vertex shader hands its inputs on as they are; the first is the position.
constexpr std::string_view kVertexShader =
    "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_input v3; dcl_output_siv o0.xyzw, position; "
    "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; mov o0, v0; mov o1, v1; mov o2, v2; mov o3, v3; ret";

// An input topology together with its vertex count, since the count is needed both to size the
// draw and to slice the vertices for the interpreter.
struct STopology {
    D3D10_DDI_PRIMITIVE_TOPOLOGY Input;
    // Must equal the first dimension of the row's input declarations, adjacent vertices included:
    // a row that declares v[6][0] needs 6.
    uint32_t VerticesPerPrimitive;
};

// One row of the tables. The text is assembled anew by the test that runs it, so a row is plain
// data and can be copied into the parameter generators.
struct SReferenceCase {
    const char* Name;
    STopology Input;
    // 1 for pointlist, 2 for linestrip, 3 for trianglestrip. It follows the text's
    // dcl_outputtopology and not the input: "straight emits beyond the limit" takes triangles but
    // has 2 here, because it emits line strips.
    uint32_t OutputVertices; // of the primitives that the shader's output topology makes
    std::string Text;
    bool HasPosition = true; // else the vertices are only streamed, never drawn
};

// Every component of every input of every vertex differs.
std::vector<Registers> MakeVertices(uint32_t count)
{
    // Starts with value-initialized registers, of which the loops fill the first four of each
    // vertex.
    std::vector<Registers> vertices(count);
    for (uint32_t v = 0; v < count; ++v) {
        for (uint32_t r = 0; r < kInputRegisters; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                // Register and component add at most 3 * 4 + 3 = 15, so the step of 100 keeps
                // vertices apart. Vertex 1, register 2, component 3 gives 111 * 0.25 - 5 = 22.75.
                // The values are multiples of a quarter and small, so they and the sums that the
                // shaders form of them are exact in a float, which a comparison of bits depends
                // on.
                const float value = static_cast<float>(v * 100 + r * 4 + c) * 0.25f - 5.0f;
                // Registers hold raw bits, hence the cast. The position's w is 1 in every vertex;
                // no other component gets that value, since it would take a sum of 24 before
                // scaling, and the sums within a vertex end at 15.
                vertices[v][r][c] = std::bit_cast<uint32_t>(r == 0 && c == 3 ? 1.0f : value);
            }
        }
    }
    return vertices;
}

// A profile, with " switching" after it for a switching device, whose draws run their geometry on the software
// pipeline.
class GeometryReference : public testing::TestWithParam<std::tuple<const char*, SReferenceCase>> {
protected:
    std::string_view Profile() const
    {
        // Reads only the test's parameter and no member, so the member initializers below can call
        // it while the fixture is still being built.
        const std::string_view parameter = std::get<0>(GetParam());
        // "ryss0 switching" gives "ryss0". Without a space find returns npos, and substr then
        // keeps the whole name.
        return parameter.substr(0, parameter.find(' '));
    }

    // Draws, and on a switching device expects the draw to have run on the software pipeline.
    void Draw(uint32_t vertexCount)
    {
        // Has to be read before the draw, as the check afterwards is on the difference that this
        // one draw makes.
        const uint64_t samples = m_Switching ? m_Switching->Tool.CpuVertexSamples() : 0;
        m_Device.Draw(vertexCount);
        if (m_Switching) {
            // Exactly one new sample ties the value checked next to this draw; without it, a value
            // left by an earlier draw could pass for this one's.
            EXPECT_EQ(m_Switching->Tool.CpuVertexSamples(), samples + 1);
            EXPECT_EQ(m_Switching->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
        }
    }

    // Draws the row's primitives after the vertex shader, which passes its inputs on, and compares what is streamed.
    void ExpectTheInterpretersStreams(std::string_view vertexShader);

    // Null unless the parameter ends in " switching", and Draw uses that null to tell the two
    // kinds of device apart. It is declared before m_Device, which takes its adapter from it, so
    // it is built earlier and destroyed later than the device.
    const std::unique_ptr<SKindsMachine> m_Switching =
        std::string_view(std::get<0>(GetParam())).ends_with(" switching") ? SwitchingMachine(Profile()) : nullptr;
    // Built for switching rows as well, although the device then uses the other machine's adapter.
    CSystem m_System{Profile()};
    // Comes last because its initializer reads both members above; moving it up would read them
    // before they are constructed.
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System.Adapter, Interface::Direct3D11};
};

// After a vertex shader that writes clip distances as well, which go into the header of its vertices and which no
// geometry shader here reads: its inputs come from behind the header all the same.
constexpr std::string_view kVertexShaderWithDistances =
    "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_input v3; dcl_output_siv o0.xyzw, position; "
    "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output_siv o4.xy, clip_distance; mov o0, v0; "
    "mov o1, v1; mov o2, v2; mov o3, v3; mov o4.xy, l(3.0, 5.0, 0, 0); ret";

// Adds nothing to its base. It is a suite of its own because an instantiation applies to all tests
// of a suite, and the test with distances is to run on chosen rows only.
class GeometryReferenceAfterDistances : public GeometryReference {};

// The interpreter is given the generated vertices directly, which holds only because this vertex
// shader copies them unchanged.
TEST_P(GeometryReference, StreamsWhatTheInterpreterEmits)
{
    ExpectTheInterpretersStreams(kVertexShader);
}

// The expected words are the same as without distances: o4 exists only between the two shader
// stages and is not among the outputs streamed.
TEST_P(GeometryReferenceAfterDistances, StreamsWhatTheInterpreterEmits)
{
    ExpectTheInterpretersStreams(kVertexShaderWithDistances);
}

// Works in three steps: describe the stream output from the shader's own output signature, build
// the full expected contents of each buffer from the interpreter's vertices, then draw and
// compare. The order of the description's entries fixes the order of the words in both the buffers
// and the expectation, so the two are built from the same list.
void GeometryReference::ExpectTheInterpretersStreams(std::string_view vertexShader)
{
    const SReferenceCase& row = std::get<1>(GetParam());
    const Shader::SShader shader = Shader::Assemble(row.Text);
    // Each stream goes into the buffer of its own number.
    uint32_t streams = 1;
    // The count is the highest stream number plus one, not the number of streams in use. A shader
    // that declares only m2 gets three streams, and buffers 0 and 1 are then expected to stay as
    // they were filled.
    for (const Shader::SSignatureElement& output : shader.Outputs) {
        streams = std::max(streams, output.Stream + 1);
    }
    SStreamOutputDescription description;
    // The new strides start at zero and are summed up below; a stream without outputs keeps zero.
    description.Strides.resize(streams);
    for (const Shader::SSignatureElement& output : shader.Outputs) {
        // An output without a register has no register index to stream from, so it gets neither an
        // entry nor a share of the stride.
        if (output.Register != Shader::kNoRegister) {
            description.Entries.push_back({output.Stream, output.Stream, output.Register, output.Mask});
            // Only components in the mask are streamed, four bytes each: a mask of xy is 0b0011,
            // has two bits set and adds 8 bytes. With a full o0 before it the stride is 24.
            description.Strides[output.Stream] += 4 * static_cast<uint32_t>(std::popcount(output.Mask));
        }
    }

    // Exactly as many vertices as the draws use, in the order in which list topologies consume
    // them: the first VerticesPerPrimitive make primitive 0, and so on.
    const std::vector<Registers> vertices = MakeVertices(kPrimitiveCount * row.Input.VerticesPerPrimitive);
    BindRegisterVertices(m_Device, vertices, kInputRegisters);
    m_Device.SetTopology(row.Input.Input);
    m_Device.SetShader(m_Device.CreateShader(vertexShader));

    // The interpreter's vertices of each primitive, in strips.
    Shader::SResources resources;
    // Interprets the same assembled shader that the device is given below, so both sides start
    // from one parse of the text. The resources stay empty because the rows' shaders read none.
    const Shader::CInterpreter interpreter(shader, resources);
    // Owns the vertices that strips and expected point into, so it must outlive both. Growing the
    // outer vector moves the inner ones without moving their elements, and so the pointers taken
    // for earlier primitives stay valid.
    std::vector<std::vector<SEmittedVertex>> emitted;
    // Per stream, the vertices in the order of the finished lists. A vertex that belongs to
    // several primitives of a strip is pointed to once for each of them.
    std::vector<std::vector<const Registers*>> expected(streams);
    for (uint32_t primitive = 0; primitive < kPrimitiveCount; ++primitive) {
        const auto first = vertices.begin() + primitive * row.Input.VerticesPerPrimitive;
        // The loop index serves as primitive id, which matches vPrim because each draw below
        // covers all primitives at once and its ids start at zero.
        emitted.push_back(interpreter.RunGeometry({first, first + row.Input.VerticesPerPrimitive}, primitive));
        // Made anew for each input primitive, so that no strip runs on from one invocation to the
        // next.
        std::vector<std::vector<const Registers*>> strips(streams);
        // In "emits in a loop, with cuts at run time" primitive 2 emits 5 vertices and cuts after
        // the fourth. The fifth starts a strip, which flushes the four as 2 triangles, and is then
        // alone in a strip that completes none. Primitives 0 and 1 emit 3 and 4 vertices, so all
        // three make 1 + 2 + 2 = 5 triangles.
        for (const SEmittedVertex& vertex : emitted.back()) {
            // A new strip ends only the one of its own stream. With two streams in flight, a cut
            // of m1 must leave the strip collected for m0 alone.
            if (vertex.StartsStrip) {
                AppendPrimitives(strips[vertex.Stream], row.OutputVertices, expected[vertex.Stream]);
                strips[vertex.Stream].clear();
            }
            strips[vertex.Stream].push_back(&vertex.Outputs);
        }
        // The last strip of a stream has no later vertex to announce its end, so it is flushed
        // here; otherwise a shader that never cuts would yield no expected primitives at all.
        for (uint32_t stream = 0; stream < streams; ++stream) {
            AppendPrimitives(strips[stream], row.OutputVertices, expected[stream]);
        }
    }
    std::vector<std::vector<uint32_t>> expectedWords(streams);
    for (uint32_t stream = 0; stream < streams; ++stream) {
        for (const Registers* vertex : expected[stream]) {
            // Entries of other streams are skipped by the test below, and components go from x to
            // w, so the words come out packed as in the buffer: for o0 and o1.xy, four words and
            // then two.
            for (const auto& entry : description.Entries) {
                for (uint32_t c = 0; c < 4; ++c) {
                    if (entry.Stream == stream && (entry.RegisterMask >> c & 1) != 0) {
                        expectedWords[stream].push_back((*vertex)[entry.RegisterIndex][c]);
                    }
                }
            }
        }
    }

    // A buffer holds at least one word beyond what is streamed into it, so that a stream with nothing declared has a
    // buffer too, which must stay untouched.
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    for (uint32_t stream = 0; stream < streams; ++stream) {
        // Room for one further vertex, or one word where the stride is zero. With point output, a
        // vertex too many would fit and overwrite the marker, and so be noticed instead of being
        // dropped for lack of space.
        const uint32_t spare = std::max<uint32_t>(description.Strides[stream] / 4, 1);
        // From here on the words describe the whole buffer, tail included. "lines with adjacency,
        // cut in two" makes 2 lines for each of 3 primitives, thus 12 vertices of 6 words, and
        // with 6 spare words the buffer has 78.
        expectedWords[stream].resize(expectedWords[stream].size() + spare, kUntouched);
    }
    // Streamed and drawn, and only streamed.
    for (const uint32_t rasterized : {0u, D3D11_SO_NO_RASTERIZED_STREAM}) {
        // Drawing needs a position. Rows without one run only the second round, in which no stream
        // is rasterized.
        if (rasterized == 0 && !row.HasPosition) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "rasterized stream " << rasterized);
        description.RasterizedStream = rasterized;
        // The rasterized stream is part of the description that the shader is created from, so
        // each round needs a shader of its own.
        m_Device.SetShader(m_Device.CreateStreamOutputShader(shader, description));
        // New buffers in each round, filled with the marker throughout, so that words streamed in
        // the first round cannot satisfy the second.
        std::vector<CResource> targets;
        for (const std::vector<uint32_t>& words : expectedWords) {
            const std::vector<uint32_t> contents(words.size(), kUntouched);
            targets.push_back(m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(contents)));
        }
        m_Device.SetStreamOutputTargets(targets, 0);
        Draw(kPrimitiveCount * row.Input.VerticesPerPrimitive);
        // Unbinds the buffers before they are read back, so that they are no longer outputs of the
        // pipeline by then.
        m_Device.SetStreamOutputTargets({});
        for (uint32_t stream = 0; stream < streams; ++stream) {
            SCOPED_TRACE(testing::Message() << "stream " << stream);
            // Compares raw words, so floats must agree in every bit, and a missing, surplus or
            // misplaced vertex fails as well as a wrong value.
            EXPECT_THAT(m_Device.Read<uint32_t>(targets[stream]), testing::ElementsAreArray(expectedWords[stream]));
        }
    }
}

constexpr STopology kPoints = {D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 1};
constexpr STopology kLines = {D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, 2};
constexpr STopology kTriangles = {D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3};
constexpr STopology kLinesWithAdjacency = {D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, 4};
constexpr STopology kTrianglesWithAdjacency = {D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, 6};

// Relies on the patch topologies having consecutive values: Patches(18) is the one for a single
// control point plus 17. The range is 1 to 32 points.
constexpr STopology Patches(uint32_t points)
{
    return {
        static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + points - 1),
        points};
}

// A point's position goes on as o0, and outputs o1 to o(n - 1) each take another swizzle of another input.
struct SOutputRun {
    std::string Declarations;
    std::string Moves;
};

// Returns declarations and moves apart, because callers still have to put further declarations and
// dcl_maxout between them. The declared temporary r0 is there for callers with a loop, and the
// count includes o0.
SOutputRun PointOutputs(uint32_t count)
{
    SOutputRun run = {"gs_4_0; dcl_temps 1; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_input v[1][2]; "
                      "dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output_siv o0, position; ",
                      "mov o0, v[0][0]; "};
    constexpr const char* kSwizzles[] = {"xyzw", "yxzw", "zzzw", "wzyx", "xxxx", "ywyw"};
    for (uint32_t output = 1; output < count; ++output) {
        run.Declarations += "dcl_output o" + std::to_string(output) + "; ";
        // Input and swizzle both follow from the output's number: o1 takes v[0][2].yxzw, o2 takes
        // v[0][1].zzzw, and o6 is back at the first swizzle with v[0][1].xyzw.
        run.Moves += "mov o" + std::to_string(output) + ", v[0][" + std::to_string(1 + output % 2) + "]." +
                     kSwizzles[output % std::size(kSwizzles)] + "; ";
    }
    return run;
}

// Seventeen outputs and two clip distances, each from another input component; the second vertex changes one.
std::string ManyOutputs()
{
    // Sixteen outputs follow the position, and o17.xy brings a vertex to 17 * 4 + 2 = 70
    // components. The second emit relies on the other outputs keeping their values, as the
    // interpreter does.
    const SOutputRun run = PointOutputs(17);
    return run.Declarations + "dcl_output_siv o17.xy, clip_distance; dcl_maxout 2; " + run.Moves +
           "mov o17.xy, v[0][2].wx; emit; mov o16, v[0][0].zyxw; emit; ret";
}

// Eight vertices of thirty-two outputs each, as many components as a geometry shader may emit.
std::string WidestVertices()
{
    // 32 outputs of 4 components make 128 a vertex, and 8 vertices make 1024. The loop number goes
    // into o31.w after the moves, which also write o31; it tells the otherwise equal vertices
    // apart.
    const SOutputRun run = PointOutputs(32);
    return run.Declarations + "dcl_maxout 8; mov r0.y, l(0); loop; uge r0.w, r0.y, l(8); breakc_nz r0.w; " + run.Moves +
           "utof o31.w, r0.y; emit; iadd r0.y, r0.y, l(1); endloop; ret";
}

// Two vertices of thirty-two outputs each, the most that a vertex may have, counted while compiling.
std::string WidestVerticesInStraightCode()
{
    // Without a loop, the number of emits is plain from the text. Only o31 changes before the
    // second emit, so 31 outputs must carry over from the first vertex.
    const SOutputRun run = PointOutputs(32);
    return run.Declarations + "dcl_maxout 2; " + run.Moves + "emit; mov o31, v[0][0].wzyx; emit; ret";
}

// Run on every profile, so a row here needs gs_4_0 and no loop around its emits. In "straight
// emits beyond the limit" two of four emits count, which leaves one line per triangle. With index
// ranges, primitive 0 has r0.x = 0 and r0.y = 1, so its first vertex gets o2 from v[1][3] and o3
// from v[2][2]; primitive 1 swaps the indices and writes o3 from v[1][2] and o2 from v[2][3].
const SReferenceCase kCases[] = {
    {"a triangle passed on", kTriangles, 3,
     "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
     "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 3; "
     "mov o0, v[0][0]; mov o1, v[0][1]; emit; mov o0, v[1][0]; mov o1, v[1][1]; emit; "
     "mov o0, v[2][0]; mov o1, v[2][1]; emit; ret"},
    {"lines with adjacency, cut in two", kLinesWithAdjacency, 2,
     "gs_4_0; dcl_input_siv v[4][0], position; dcl_input v[4][1].xy; dcl_inputprimitive lineadj; "
     "dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1.xy; dcl_maxout 5; "
     "mov o0, v[0][0]; mov o1.xy, v[3][1].yxyy; emit; mov o0, v[1][0]; emit_then_cut; mov o0, v[2][0]; emit; "
     "mov o0, v[3][0]; mov o1.xy, v[0][1]; emit; cut; ret"},
    {"triangles with adjacency, in a strip", kTrianglesWithAdjacency, 3,
     "gs_4_0; dcl_input_siv v[6][0], position; dcl_input v[6][1]; dcl_input v[6][3]; "
     "dcl_inputprimitive triangleadj; dcl_outputtopology trianglestrip; dcl_output_siv o0, position; "
     "dcl_output o1; dcl_maxout 5; mov o0, v[5][0]; add o1, v[4][1], v[5][3]; emit; mov o0, v[3][0]; "
     "mov o1, v[2][3]; emit; mov o0, v[1][0]; emit; mov o0, v[0][0]; mov o1, v[0][1]; emit; "
     "mov o0, v[2][0]; emit; ret"},
    {"straight emits beyond the limit", kTriangles, 2,
     "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
     "dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 2; "
     "mov o0, v[0][0]; mov o1, v[0][1]; emit; mov o1, v[1][1]; emit; mov o1, v[2][1]; emit; emit; ret"},
    {"the primitive id", kLines, 2,
     "gs_4_0; dcl_input_siv v[2][0], position; dcl_input vPrim; dcl_inputprimitive line; "
     "dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1.xy; dcl_maxout 2; "
     "mov o0, v[0][0]; mov o1.x, vPrim; utof o1.y, vPrim; emit; mov o0, v[1][0]; emit; ret"},
    {"more outputs than a message holds", kPoints, 1, ManyOutputs()},
    {"two vertices of thirty-two outputs in straight code", kPoints, 1, WidestVerticesInStraightCode()},
    {"cull distances only", kTriangles, 3,
     "gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input v[3][2]; dcl_inputprimitive triangle; "
     "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output_siv o1.xyz, cull_distance; "
     "dcl_output o2; dcl_maxout 3; mov o0, v[0][0]; mov o1.xyz, v[1][2].wzx; mov o2, v[2][1]; emit; "
     "mov o0, v[1][0]; mov o1.xyz, v[0][1].xyz; emit; mov o0, v[2][0]; mov o2, v[0][2]; emit; ret"},
    // Neither the inputs nor the outputs are dense, and only some of the outputs lie in the range.
    {"index ranges over inputs and outputs with gaps before them", kTriangles, 3,
     "gs_4_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][2]; dcl_input v[3][3]; "
     "dcl_indexrange v[3][2] 2; dcl_input vPrim; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; "
     "dcl_output_siv o0, position; dcl_output o2; dcl_output o3; dcl_indexrange o2 2; dcl_maxout 3; "
     "and r0.x, vPrim, l(1); xor r0.y, r0.x, l(1); mov o0, v[0][0]; mov o[r0.x + 2], v[1][r0.y + 2]; "
     "mov o[r0.y + 2], v[2][r0.x + 2]; emit; mov o0, v[1][0]; mov o[r0.x + 2], v[0][r0.x + 2]; "
     "mov o[r0.y + 2], v[2][r0.y + 2]; emit; mov o0, v[2][0]; mov o[r0.y + 2], v[1][r0.y + 2]; "
     "mov o[r0.x + 2], v[0][r0.y + 2]; emit; ret"},
};

// Welk streams out only what is counted while compiling, and has no shader model 5.
const SReferenceCase kCasesAfterWelk[] = {
    {"emits in a loop, with cuts at run time", kTriangles, 3,
     "gs_4_0; dcl_temps 2; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input vPrim; "
     "dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_maxout 12; and r0.y, vPrim, l(3); iadd r0.y, r0.y, l(3); mov r0.x, l(0); loop; uge r1.x, r0.x, r0.y; "
     "breakc_nz r1.x; udiv null, r1.w, r0.x, l(3); mov o0, v[r1.w + 0][0]; itof r1.y, r0.x; "
     "add o1, v[r1.w + 0][1], r1.yyyy; emit; and r1.z, r0.x, l(3); ieq r1.z, r1.z, l(3); if_nz r1.z; cut; endif; "
     "iadd r0.x, r0.x, l(1); endloop; ret"},
    {"instances that read their number", kTriangles, 3,
     "gs_5_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input vGSInstanceID; "
     "dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_gsinstances 3; dcl_maxout 3; mov r0.x, vGSInstanceID; mov o0, v[r0.x + 0][0]; utof r0, r0.xxxx; "
     "add o1, r0, v[2][1]; emit_stream m0; mov o0, v[0][0]; emit_stream m0; mov o0, v[1][0]; emit_stream m0; ret"},
    {"a patch of 18 points, one to a thread", Patches(18), 1,
     "gs_5_0; dcl_input v[18][0]; dcl_input v[18][1]; dcl_inputprimitive patch18; dcl_outputtopology pointlist; "
     "dcl_output_siv o0, position; dcl_output o1; dcl_maxout 2; mov o0, v[17][0]; add o1, v[3][1], v[12][0]; "
     "emit_stream m0; mov o0, v[0][1]; mov o1, v[9][0]; emit_stream m0; ret"},
    {"a patch of 32 points read through their handles", Patches(32), 2,
     "gs_5_0; dcl_temps 1; dcl_input v[32][0]; dcl_input v[32][1]; dcl_input v[32][3]; dcl_input vPrim; "
     "dcl_inputprimitive patch32; dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_maxout 3; and r0.x, vPrim, l(31); mov o0, v[r0.x + 0][0]; mov o1, v[31][3]; emit; mov o0, v[30][1]; "
     "mov o1, v[r0.x + 0][3]; emit; mov o0, v[1][0]; emit; ret"},
    {"a patch of 16 points read through their handles, two to a thread", Patches(16), 1,
     "gs_5_0; dcl_input v[16][0]; dcl_input v[16][1]; dcl_input v[16][2]; dcl_inputprimitive patch16; "
     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 2; mov o0, v[15][2]; "
     "mov o1, v[2][1]; emit_stream m0; mov o0, v[7][0]; mov o1, v[14][2].wzyx; emit_stream m0; ret"},
    {"instances of a patch of 32 points read through their handles", Patches(32), 1,
     "gs_5_0; dcl_temps 1; dcl_input v[32][0]; dcl_input v[32][1]; dcl_input v[32][3]; dcl_input vGSInstanceID; "
     "dcl_inputprimitive patch32; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_gsinstances 3; dcl_maxout 2; mov r0.x, vGSInstanceID; mov o0, v[r0.x + 0][0]; mov o1, v[31][3]; "
     "emit_stream m0; imul null, r0.y, r0.x, l(7); mov o0, v[r0.y + 0][1]; emit_stream m0; ret"},
    {"points to two streams", kPoints, 1,
     "gs_5_0; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_input v[1][2]; dcl_inputprimitive point; "
     "dcl_stream m0; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; dcl_stream m1; "
     "dcl_outputtopology pointlist; dcl_output o0; dcl_output o2.xy; dcl_maxout 4; mov o0, v[0][0]; "
     "mov o2.xy, v[0][2].wz; emit_stream m1; mov o0, v[0][0].yxwz; mov o1, v[0][1]; emit_stream m0; "
     "cut_stream m1; mov o0, v[0][1].wzyx; mov o2.xy, v[0][1].xy; emit_stream m1; mov o0, v[0][2]; "
     "mov o1, v[0][2].zwxy; emit_stream m0; ret"},
    {"only the third stream", kPoints, 1,
     "gs_5_0; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_inputprimitive point; dcl_stream m2; "
     "dcl_outputtopology pointlist; dcl_output o0; dcl_output o3; dcl_maxout 2; mov o0, v[0][0]; "
     "mov o3, v[0][1]; emit_stream m2; mov o0, v[0][1].wzyx; mov o3, v[0][0].yxwz; emit_stream m2; ret"},
    {"instances of a patch of 20 points read through their handles, one to a thread", Patches(20), 1,
     "gs_5_0; dcl_input v[20][0]; dcl_input v[20][1]; dcl_input v[20][2]; dcl_inputprimitive patch20; "
     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; dcl_gsinstances 2; dcl_maxout 1; "
     "mov o0, v[19][2]; add o1, v[4][0], v[11][1]; emit_stream m0; ret"},
    {"a thousand and twenty-four vertices of one component", kPoints, 1,
     "gs_4_0; dcl_temps 1; dcl_input_siv v[1][0], position; dcl_inputprimitive point; dcl_outputtopology pointlist; "
     "dcl_output o0.x; dcl_maxout 1024; mov r0.x, l(0); loop; uge r0.y, r0.x, l(1024); breakc_nz r0.y; "
     "utof r0.z, r0.x; add o0.x, r0.z, v[0][0].y; emit; iadd r0.x, r0.x, l(1); endloop; ret",
     false},
    {"a thousand and twenty-four vertices of one component in cut strips", kPoints, 2,
     "gs_4_0; dcl_temps 1; dcl_input_siv v[1][0], position; dcl_inputprimitive point; dcl_outputtopology linestrip; "
     "dcl_output o0.x; dcl_maxout 1024; mov r0.x, l(0); loop; uge r0.y, r0.x, l(1024); breakc_nz r0.y; "
     "utof r0.z, r0.x; add o0.x, r0.z, v[0][0].y; emit; and r0.w, r0.x, l(7); ieq r0.w, r0.w, l(6); if_nz r0.w; "
     "cut; endif; iadd r0.x, r0.x, l(1); endloop; ret",
     false},
    {"vertices of one register from a patch of 18 points, one to a thread", Patches(18), 2,
     "gs_5_0; dcl_input v[18][0]; dcl_input v[18][1]; dcl_inputprimitive patch18; dcl_outputtopology linestrip; "
     "dcl_output o0.xyz; dcl_maxout 4; mov o0.xyz, v[17][0].zyx; emit; mov o0.xyz, v[2][1]; emit; cut; "
     "add o0.xyz, v[9][0], v[4][1]; emit; mov o0.xyz, v[0][1].wzy; emit; ret",
     false},
    {"vertices of one register from a patch of 18 points in a loop, one to a thread", Patches(18), 1,
     "gs_5_0; dcl_temps 1; dcl_input v[18][0]; dcl_input v[18][1]; dcl_inputprimitive patch18; "
     "dcl_outputtopology pointlist; dcl_output o0.xy; dcl_maxout 6; mov r0.x, l(0); loop; uge r0.y, r0.x, l(5); "
     "breakc_nz r0.y; utof r0.z, r0.x; add o0.xy, v[r0.x + 0][1].yx, r0.zzzz; emit; iadd r0.x, r0.x, l(1); endloop; "
     "ret",
     false},
    {"instances that emit vertices of one register", kTriangles, 3,
     "gs_5_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input vGSInstanceID; "
     "dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output o0.xyzw; dcl_gsinstances 3; "
     "dcl_maxout 3; mov r0.x, vGSInstanceID; utof r0.y, r0.x; add o0, v[r0.x + 0][1], r0.yyyy; emit; "
     "mov o0, v[0][0]; emit; mov o0, v[1][1].wzyx; emit; ret",
     false},
    {"eight vertices of thirty-two outputs", kPoints, 1, WidestVertices()},
};

// Judged on both paths. The shaders write every output before each emit: after an emit a shader's outputs are
// undefined until it writes them again, and where the graphics processor and the interpreter keep them, the software
// pipeline has each vertex written into a record of its own.
const SReferenceCase kCasesOnBothPaths[] = {
    {"instances that emit past their limit", kTriangles, 2,
     "gs_5_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_input vGSInstanceID; "
     "dcl_inputprimitive triangle; dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_output o1; "
     "dcl_gsinstances 2; dcl_maxout 2; utof r0, vGSInstanceID; mov o0, v[0][0]; add o1, r0, v[0][1]; emit; "
     "mov o0, v[1][0]; add o1, r0, v[0][1]; emit; mov o0, v[2][0]; add o1, r0, v[0][1]; emit; ret"},
};

// One row whose inputs are pushed and, after Welk, one whose inputs are read through their handles.
const SReferenceCase& CaseNamed(std::string_view name)
{
    using Rows = std::span<const SReferenceCase>;
    // Looks through these two tables only; the rows for both paths cannot be found by name here.
    for (const Rows rows : {Rows(kCases), Rows(kCasesAfterWelk)}) {
        for (const SReferenceCase& row : rows) {
            // One side is a string_view, so this compares characters and not addresses.
            if (row.Name == name) {
                return row;
            }
        }
    }
    // Records a failure but does not return, and the function has to give back a reference to some
    // row, so the first one stands in.
    ADD_FAILURE() << "no case " << name;
    return kCases[0];
}

std::string CaseName(const testing::TestParamInfo<std::tuple<const char*, SReferenceCase>>& info)
{
    // Passes the whole first parameter, suffix included, so that a switching run is named from a
    // different string than the plain run of the same profile. Within a suite's instantiation the
    // resulting names must be unique, so rows need distinct names.
    return ProfileCaseName(std::get<0>(info.param), std::get<1>(info.param).Name);
}

// One geometry shader after vertex shaders with and without distances, in turn: each draw reads its inputs behind the
// header that the vertex shader of the moment writes.
class GeometryAfterVertexShaders : public testing::TestWithParam<const char*> {
protected:
    CSystem m_System{GetParam()};
    CDevice m_Device{m_System.Adapter, Interface::Direct3D11};
};

TEST_P(GeometryAfterVertexShaders, EachDrawReadsBehindTheHeaderOfItsVertexShader)
{
    const std::vector<Registers> vertices = MakeVertices(kTriangles.VerticesPerPrimitive);
    BindRegisterVertices(m_Device, vertices, kInputRegisters);
    // The geometry shader bound below copies one triangle vertex by vertex, so the expected stream
    // is simply the input in its own order.
    m_Device.SetTopology(kTriangles.Input);
    const Shader::SShader geometry =
        Shader::Assemble("gs_4_0; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
                         "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 3; "
                         "mov o0, v[0][0]; mov o1, v[0][1]; emit; mov o0, v[1][0]; mov o1, v[1][1]; emit; "
                         "mov o0, v[2][0]; mov o1, v[2][1]; emit; ret");
    SStreamOutputDescription description = WholeRegisters(2);
    // Nothing is rasterized, so the streamed words are the only result.
    description.RasterizedStream = D3D11_SO_NO_RASTERIZED_STREAM;
    m_Device.SetShader(m_Device.CreateStreamOutputShader(geometry, description));
    std::vector<uint32_t> expected;
    for (const Registers& vertex : vertices) {
        // Only registers 0 and 1, the two that the geometry shader passes on: 3 vertices of 8
        // words make 24.
        for (uint32_t r = 0; r < 2; ++r) {
            expected.insert(expected.end(), vertex[r].begin(), vertex[r].end());
        }
    }

    // Both shaders are created once and kept, so the third round binds the very shader of the
    // first again.
    const CShader plain = m_Device.CreateShader(kVertexShader);
    const CShader withDistances = m_Device.CreateShader(kVertexShaderWithDistances);
    // The order covers both changes, from no distances to distances and back. The expected words
    // stay the same throughout, so inputs read at the place that suited the previous vertex shader
    // would show.
    for (const auto& [name, vertexShader] :
         {std::pair{"plain", &plain}, {"with distances", &withDistances}, {"plain again", &plain}}) {
        SCOPED_TRACE(name);
        m_Device.SetShader(*vertexShader);
        const std::vector<uint32_t> contents(expected.size(), 0xDEADBEEF);
        // A new marked buffer for each round, as all three rounds expect equal words and an old
        // result would otherwise pass. It has exactly the expected size.
        const CResource target = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(contents));
        m_Device.SetStreamOutputTargets({target}, 0);
        m_Device.Draw(kTriangles.VerticesPerPrimitive);
        m_Device.SetStreamOutputTargets({});
        EXPECT_THAT(m_Device.Read<uint32_t>(target), testing::ElementsAreArray(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, GeometryAfterVertexShaders, testing::Values("welk", "ryss0", "ryss5"));

// Three suites of rows go to GeometryReference, so their prefixes must differ; the fixture with
// distances can use the same prefixes again because it is a suite of its own.
INSTANTIATE_TEST_SUITE_P(Shaders, GeometryReference,
                         testing::Combine(testing::Values("welk", "ryss0", "ryss5"), testing::ValuesIn(kCases)),
                         CaseName);
// The cut strips of 1024 vertices show the sizes reached: the first strip has 7 vertices, 127
// strips have 8 and the last has 1, which makes 6 + 127 * 7 = 895 lines, or 1790 streamed vertices
// for each input point.
INSTANTIATE_TEST_SUITE_P(ShadersAfterWelk, GeometryReference,
                         testing::Combine(testing::Values("ryss0", "ryss5"), testing::ValuesIn(kCasesAfterWelk)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Shaders, GeometryReferenceAfterDistances,
                         testing::Combine(testing::Values("welk", "ryss0", "ryss5"),
                                          testing::Values(CaseNamed("a triangle passed on"))),
                         CaseName);
// The row uses gs_5_0 and patches, so it is left to the profiles that the rest of its table runs
// on.
INSTANTIATE_TEST_SUITE_P(
    ShadersAfterWelk, GeometryReferenceAfterDistances,
    testing::Combine(testing::Values("ryss0", "ryss5"),
                     testing::Values(CaseNamed("a patch of 32 points read through their handles"))),
    CaseName);
// The plain profiles run the same row as the switching ones, so both paths are held to one
// expectation. The limit of 2 counts per instance: each of the 2 instances makes one line and its
// third emit adds nothing, so 3 triangles give 6 lines.
INSTANTIATE_TEST_SUITE_P(OnBothPaths, GeometryReference,
                         testing::Combine(testing::Values("ryss0", "ryss5", "ryss0 switching", "ryss5 switching"),
                                          testing::ValuesIn(kCasesOnBothPaths)),
                         CaseName);

} // namespace
} // namespace Host
