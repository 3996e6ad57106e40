#include "dudi/clip/clip_stage.h"
#include "dudi/geometry/geometry_shader_unit.h"
#include "dudi/objects/draw_state.h"
#include "dudi/pipeline/draw_parameters.h"
#include "dudi/stream_output/stream_output_unit.h"
#include "tests/dudi/geometry/geometry_fixture.h"
#include "tests/dudi/ia/ia_fixture.h"
#include "tests/dudi/units/stand_in_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace DUDI {
namespace {

using namespace Testing;

// Each program below is given twice: as text for the reference interpreter and as the C++ function that plays its
// compiled code.
constexpr const char* kLineStripText =
    "gs_4_0; dcl_input v[3][0]; dcl_input v[3][1]; dcl_input vPrim; dcl_inputprimitive triangle; "
    "dcl_outputtopology linestrip; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_maxout 6; "
    "mov o0, v[0][0]; mov o1, l(0, 0, 0, 0); mov o1.x, vPrim; emit; mov o0, v[1][0]; mov o1, v[0][1]; emit; "
    "mov o0, v[2][0]; mov o1, v[1][1]; emit; cut; mov o0, v[0][1]; mov o1, v[2][1]; emit; cut; "
    "mov o0, v[1][1]; mov o1, v[2][0]; emit; mov o0, v[2][1]; mov o1, v[0][0]; emit; ret";

// Has to make the same writes, emits and cuts as kLineStripText, in the same order, because the
// expected vertices come from that text.
void ZOQ_MS_ABI PlayLineStrip(void* record)
{
    const SProgramView gs = View(record);
    // One entry per emit, holding the sources of o0 and o1 as 10 * register + vertex: 12 is
    // v[2][1] and 2 is v[2][0]. 99 stands for the primitive ID.
    const std::array<std::array<uint32_t, 2>, 6> pairs = {{{0, 99}, {1, 10}, {2, 11}, {10, 12}, {11, 2}, {12, 0}}};
    for (uint32_t k = 0; k < pairs.size(); ++k) {
        const auto [first, second] = pairs[k];
        gs.Write(0, gs.Input(first % 10, first / 10));
        if (second == 99) {
            gs.WritePrimitiveId(1);
        } else {
            gs.Write(1, gs.Input(second % 10, second / 10));
        }
        gs.Emit();
        // Cuts follow the third and fourth emits, giving strips of 3, 1 and 2 vertices. They make
        // 2, 0 and 1 lines, so the lone vertex must vanish.
        if (k == 2 || k == 3) {
            gs.Cut();
        }
    }
}

// Five vertices, a cut, three more: four triangles.
constexpr const char* kTriangleStripText =
    "gs_4_0; dcl_input v[4][0]; dcl_input v[4][1]; dcl_inputprimitive lineadj; dcl_outputtopology trianglestrip; "
    "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_maxout 8; "
    "mov o0, v[0][0]; mov o1, v[3][1]; emit; mov o0, v[1][0]; mov o1, v[2][1]; emit; "
    "mov o0, v[2][0]; mov o1, v[1][1]; emit; mov o0, v[3][0]; mov o1, v[0][1]; emit; "
    "mov o0, v[0][1]; mov o1, v[1][0]; emit; cut; mov o0, v[1][1]; mov o1, v[0][0]; emit; "
    "mov o0, v[2][1]; mov o1, v[3][0]; emit; mov o0, v[3][1]; mov o1, v[2][0]; emit; ret";

// Plays kTriangleStripText and has to be changed together with it.
void ZOQ_MS_ABI PlayTriangleStrip(void* record)
{
    const SProgramView gs = View(record);
    // The same coding of 10 * register + vertex: 13 is v[3][1].
    const std::array<std::array<uint32_t, 2>, 8> pairs = {
        {{0, 13}, {1, 12}, {2, 11}, {3, 10}, {10, 1}, {11, 0}, {12, 3}, {13, 2}}};
    for (uint32_t k = 0; k < pairs.size(); ++k) {
        gs.Write(0, gs.Input(pairs[k][0] % 10, pairs[k][0] / 10));
        gs.Write(1, gs.Input(pairs[k][1] % 10, pairs[k][1] / 10));
        gs.Emit();
        // The cut after the fifth emit leaves strips of 5 and 3 vertices, which make 3 + 1
        // triangles.
        if (k == 4) {
            gs.Cut();
        }
    }
}

// Each control point of a five-point patch, with the primitive ID beside it.
constexpr const char* kPatchPointsText =
    "gs_5_0; dcl_input v[5][0]; dcl_input vPrim; dcl_inputprimitive patch5; dcl_outputtopology pointlist; "
    "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_maxout 5; mov o1, l(0, 0, 0, 0); mov o1.x, vPrim; "
    "mov o0, v[4][0]; emit; mov o0, v[3][0]; emit; mov o0, v[2][0]; emit; mov o0, v[1][0]; emit; "
    "mov o0, v[0][0]; emit; ret";

void ZOQ_MS_ABI PlayPatchPoints(void* record)
{
    const SProgramView gs = View(record);
    for (uint32_t k = 0; k < 5; ++k) {
        // Goes from point 4 down to point 0, as the text does, so a unit that merely passed its
        // input through would not match.
        gs.Write(0, gs.Input(4 - k, 0));
        // The text sets o1 once and its register keeps the value, but here Output names the place
        // of the next vertex, so the ID is written again before each emit.
        gs.WritePrimitiveId(1);
        gs.Emit();
    }
}

// A geometry-shader unit on recording contexts, between a head unit and a recorder, its draw begun.
struct SGeometryChain {
    // Declared before the shader that points to it, so it is destroyed after the shader.
    CStandInProgram program;
    CGeometryShader shader;
    SStageBinding binding = {};
    CGeometryShaderUnit unit;
    CTailUnit head;
    CPrimitiveRecorder next;

    // The topologies and the vertex limit are taken as given and not read from any shader text, so
    // callers must pass values that agree with what the code emits.
    SGeometryChain(StandInCode code, uint32_t inputTopology, uint32_t outputTopology, uint32_t maxVertices,
                   SClipStage* clipStage = nullptr)
        : program(1, -1, code)
    {
        // These fields are set before Setup; a test that changes the shader later has to call
        // Setup again.
        shader.m_OneLaneProgram = &program;
        shader.m_OutputTopology = outputTopology;
        shader.m_MaxOutputVertexCount = maxVertices;
        binding.Shader = &shader;
        EXPECT_EQ(unit.AttachContexts(new CGeometryContext(1), new CGeometryContext(4)), 0u);
        EXPECT_TRUE(unit.Setup(binding, inputTopology, clipStage, 1));
        head.LinkToGeometryShaderUnit(&unit);
        unit.LinkToTailUnit(&next);
        unit.m_pfnNextPrimitive = CPrimitiveRecorder::Take;
        unit.SetDirectStreamEntries(0);
        // Vertices in one output primitive: 1 for points (1), 2 for line strips (3) and 3 for the
        // remaining topology in use, triangle strips (5). The recorder reads this many pointers
        // per call, so a wrong value would read too few or too many.
        next.perPrimitive = outputTopology == 1 ? 1 : outputTopology == 3 ? 2 : 3;
        head.m_pfnNextBeginDraw(&head);
    }
    // The program is a member of the chain and not the shader's to own, so the pointer is cleared
    // before the shader is destroyed.
    ~SGeometryChain() { shader.m_OneLaneProgram = nullptr; }

    // The inputs as `primitives` single calls, or as batches of 96 vertex pointers.
    void Feed(std::vector<SVertexRecord>& inputs, uint32_t k, bool batch, uint32_t firstId)
    {
        std::vector<SVertexRecord*> list(kBatchVertices);
        // A batch holds whole primitives only: with k = 5 it is 96 / 5 = 19 primitives, and the
        // last of the 96 pointers goes unused.
        const uint32_t perCall = batch ? kBatchVertices / k : 1;
        // p counts vertices. Inputs that do not fill a whole call are not fed, so callers size
        // them to fit.
        for (uint32_t p = 0; p + perCall * k <= inputs.size(); p += perCall * k) {
            for (uint32_t i = 0; i < perCall * k; ++i) {
                list[i] = &inputs[p + i];
            }
            for (uint32_t i = 0; i < perCall; ++i) {
                // The IDs lie in the head unit, one per primitive of the call, and are written
                // before the call. With k = 5 and firstId = 40 the second batch starts at p = 95,
                // so its first ID is 40 + 19 = 59.
                head.m_nextPrimitiveIds[i] = firstId + p / k + i;
            }
            (batch ? head.m_pfnNextBatch : head.m_pfnNextPrimitive)(&unit, list.data());
        }
    }
};

// One program in both its forms, with the settings for its chain. The text, the code, the
// topologies and k have to agree, since the chain uses the settings and the interpreter uses the
// text.
struct SReferenceRow {
    const char* name;
    const char* text;
    StandInCode code;
    uint32_t inputTopology;
    uint32_t k;
    uint32_t outputTopology;
    uint32_t maxVertices;
    uint32_t primitivesPerRun; // by the strip rule
};

// Single calls and batches are held to the same expected list, so the two ways in must give the
// same vertices in the same order.
TEST(GeometryShaderUnit, HandsOnWhatTheInterpreterEmitsByTheStripRule)
{
    // The input topologies fit k: 4 is a triangle list, 10 a line list with adjacency, and patches
    // of n points are 32 + n, so 37 has five.
    const SReferenceRow rows[] = {
        {"triangles to cut line strips", kLineStripText, PlayLineStrip, 4, 3, 3, 6, 3},
        {"lines with adjacency to cut triangle strips", kTriangleStripText, PlayTriangleStrip, 10, 4, 5, 8, 4},
        {"patches of five to points", kPatchPointsText, PlayPatchPoints, 37, 5, 1, 5, 5},
    };
    for (const SReferenceRow& row : rows) {
        for (const bool batch : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (batch ? ", batches" : ", single"));
            // Two full batches' worth, so both modes use up the inputs: for k = 5 that is 38
            // primitives, as 38 single calls or as 2 batches of 19.
            const uint32_t primitives = kBatchVertices / row.k * 2;
            auto inputs = MakeInputs(primitives * row.k);
            SGeometryChain chain(row.code, row.inputTopology, row.outputTopology, row.maxVertices);
            chain.Feed(inputs, row.k, batch, 40);
            chain.head.m_pfnNextEndDraw(&chain.head);
            // The first ID, 40, must equal the one given to Feed, or the vertices that carry the
            // primitive ID would differ.
            const auto expected = ReferencePrimitives(row.text, inputs, row.k, chain.next.perPrimitive, 40);
            EXPECT_EQ(chain.next.vertices, expected);
            EXPECT_EQ(chain.unit.m_invocationTotal, primitives);
            // For the line strips this is 64 primitives times 3 lines, or 192.
            EXPECT_EQ(chain.unit.m_outputPrimitiveTotal, uint64_t{primitives} * row.primitivesPerRun);
        }
    }
}

// Two instances of a shader of four vertices, each emitting six points and ending as the compiled program ends each
// instance: the limit holds for each instance, so the first one's extra emits take no room from the second.
std::vector<uint32_t> g_answers;
// Ignores the answers as far as control goes and only records them, so the answers to emits past
// the limit can be checked too.
void ZOQ_MS_ABI EmitSixPointsInEachOfTwoInstances(void* record)
{
    const SProgramView gs = View(record);
    for (uint32_t instance = 0; instance < 2; ++instance) {
        for (uint32_t k = 0; k < 6; ++k) {
            // The value names the instance and the emit: 0 to 5 for the first instance, 10 to 15
            // for the second.
            const uint32_t value[4] = {10 * instance + k, 0, 0, 0};
            gs.Write(0, value);
            g_answers.push_back(gs.Emit());
        }
        // Cut adds its argument to the cut entry, so this difference makes it call the
        // instance-end entry instead.
        gs.Cut(kGeometryInstanceEndEntry - kGeometryCutEntry);
    }
}

TEST(GeometryShaderUnit, DropsEmitsPastTheLimitOfEachInstance)
{
    // The answers are global and would otherwise still hold those of an earlier run.
    g_answers.clear();
    SGeometryChain chain(EmitSixPointsInEachOfTwoInstances, 1, 1, 4);
    chain.shader.m_InstanceCount = 2;
    // The constructor ran Setup before the instance count was changed, so it is run again to take
    // in the new count.
    ASSERT_TRUE(chain.unit.Setup(chain.binding, 1, nullptr, 1));
    auto inputs = MakeInputs(2);
    chain.Feed(inputs, 1, false, 0);
    chain.head.m_pfnNextEndDraw(&chain.head);
    // Of six emits per instance the first four stay: 0 to 3, then 10 to 13. The list repeats for
    // the second input point, hence the modulo below.
    const std::vector<uint32_t> kept = {0, 1, 2, 3, 10, 11, 12, 13};
    ASSERT_EQ(chain.next.vertices.size(), 2 * kept.size());
    for (uint32_t k = 0; k < chain.next.vertices.size(); ++k) {
        EXPECT_EQ(chain.next.vertices[k][0][0], kept[k % kept.size()]);
    }
    // The dropped emits of the first instance answer 1, so that the program goes on to the second instance; those of
    // the last answer 0, which ends the run.
    const std::vector<uint32_t> run = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
    std::vector<uint32_t> expected = run;
    expected.insert(expected.end(), run.begin(), run.end());
    EXPECT_EQ(g_answers, expected);
    // Instances count as invocations: 2 input points times 2 instances. With 4 points kept in
    // each, 16 primitives come out.
    EXPECT_EQ(chain.unit.m_invocationTotal, 4u);
    EXPECT_EQ(chain.unit.m_outputPrimitiveTotal, 16u);
}

// With the clip stage attached each emitted vertex is classified once and numbered, so consecutive triangles of a
// strip share the numbers of their shared vertices.
uint32_t g_classified = 0;
void CountClassified(SClipStage*)
{
    ++g_classified;
}

// The reuse IDs the recorder keeps are compared here, not the vertex contents.
TEST(GeometryShaderUnit, NumbersEachEmittedVertexOnceWithTheClipStage)
{
    g_classified = 0;
    SClipStage stage = {};
    stage.ClassifyVertex = CountClassified;
    SGeometryChain chain(PlayTriangleStrip, 10, 5, 8, &stage);
    // Eight vertices are two lines with adjacency, so the program runs twice.
    auto inputs = MakeInputs(8);
    chain.Feed(inputs, 4, false, 0);
    chain.head.m_pfnNextEndDraw(&chain.head);
    // Two runs of 8 emits give 16 calls, although the triangles have 24 corners; classifying per
    // corner would show up here.
    EXPECT_EQ(g_classified, 16u);
    // Strip P Q R S T, cut, X Y Z per run: (P,Q,R) (Q,S,R) (R,S,T) (X,Y,Z).
    const std::vector<uint32_t> run = {0, 1, 2, 1, 3, 2, 2, 3, 4, 5, 6, 7};
    std::vector<uint32_t> expected = run;
    for (const uint32_t id : run) {
        // Numbering goes on from one run to the next: the first run uses 0 to 7, so the second is
        // the same pattern moved up by 8.
        expected.push_back(id + 8);
    }
    EXPECT_EQ(chain.next.reuseIds, expected);
}

// Without stream output only the rasterized stream reaches the next unit.
void ZOQ_MS_ABI EmitOnEveryStream(void* record)
{
    const SProgramView gs = View(record);
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        // The vertex carries its stream's index, so the recorder shows which stream it came from.
        const uint32_t value[4] = {s, 0, 0, 0};
        gs.Write(0, value);
        gs.Emit(s);
    }
}

TEST(GeometryShaderUnit, DrawsOnlyTheRasterizedStreamWithoutStreamOutput)
{
    for (const uint32_t rasterized : {0u, 2u}) {
        SGeometryChain chain(EmitOnEveryStream, 1, 1, 4);
        // Replaces the choice of stream 0 made in the chain's constructor.
        chain.unit.SetDirectStreamEntries(rasterized);
        auto inputs = MakeInputs(3);
        chain.Feed(inputs, 1, false, 0);
        // Three input points with one vertex each on the rasterized stream; the emits on the other
        // streams must leave no trace.
        ASSERT_EQ(chain.next.vertices.size(), 3u);
        for (const Vertex& vertex : chain.next.vertices) {
            EXPECT_EQ(vertex[0][0], rasterized);
        }
    }
}

// Stream output's copy of registers 0 and 1 into buffer 0.
void ZOQ_MS_ABI StreamTwoRegisters(const SStreamOutWriteBlock* block)
{
    // Copies 32 bytes, two registers of four words, which is also the buffer stride the test sets.
    std::memcpy(block->m_writePtrs[0], block->m_sourceVertex, sizeof(Vertex));
}

// The geometry shader's emits through the stream-output writers: the buffer holds the interpreter's primitives, whole,
// up to its capacity, and nothing after; every primitive is still drawn.
TEST(GeometryShaderUnit, StreamsTheInterpreterPrimitivesUpToTheCapacity)
{
    // 24 input primitives make 96 triangles, or 288 vertices. Room for 1000 holds them all, while
    // 200 and 37 are no multiples of 3 and so end in the middle of a triangle.
    for (const uint32_t room : {1000u, 200u, 37u}) {
        SCOPED_TRACE(room);
        CStandInProgram program(1, -1, PlayTriangleStrip);
        CShaderWithStreamOutput shader;
        shader.m_OneLaneProgram = &program;
        shader.m_OutputTopology = 5;
        shader.m_MaxOutputVertexCount = 8;
        // The writer is stored as a plain address, as compiled code would be, so the function must
        // keep the signature and calling convention of StreamTwoRegisters.
        shader.m_streams[0].pfnWriteVertex.Entry = reinterpret_cast<uint64_t>(StreamTwoRegisters);
        shader.m_bufferStrides[0] = sizeof(Vertex);
        // Stream 0 is on, and bit 0 of its mask names buffer 0, the one target bound below.
        shader.m_streamActive[0] = 1;
        shader.m_streamBufferMask[0] = 1;
        shader.m_hasOutput = 1;
        SStageBinding binding = {};
        binding.Shader = &shader;

        // The 24 bytes beyond the room are less than one 32-byte vertex, so they add no capacity
        // but show a write past the last whole vertex.
        const uint32_t bytes = room * sizeof(Vertex) + 24;
        std::vector<uint8_t> fill(bytes, 0xCD);
        DUDI::Test::CTestBuffer buffer(fill.data(), bytes);
        SStreamOutputTargets targets = {{buffer.Twin()}, 1, &shader};
        SDrawParameters draw = {};
        draw.StreamOutputLimited = 1;

        CTailUnit head;
        CGeometryShaderUnit geometry;
        CStreamOutputUnit streamOutput;
        CPrimitiveRecorder next;
        next.perPrimitive = 3;
        ASSERT_EQ(geometry.AttachContexts(new CGeometryContext(1), new CGeometryContext(4)), 0u);
        ASSERT_TRUE(geometry.Setup(binding, 10, nullptr, 1));
        streamOutput.Setup(targets, draw, 4);
        // Stream output sits between the geometry unit and the recorder here, so what the recorder
        // sees has passed through it.
        head.LinkToGeometryShaderUnit(&geometry);
        geometry.LinkToStreamOutputUnit(&streamOutput);
        streamOutput.LinkToTailUnit(&next);
        streamOutput.m_pfnNextPrimitive = CPrimitiveRecorder::Take;
        UnitEntry writers[kStreamCount];
        // The writers are picked after stream output has been set up and linked, then given to the
        // geometry unit in place of the direct entries the other tests use.
        streamOutput.SelectStreamOutWriters(writers);
        geometry.SetStreamEntries(writers);
        head.m_pfnNextBeginDraw(&head);

        auto inputs = MakeInputs(4 * 24);
        std::vector<SVertexRecord*> list(kBatchVertices);
        for (uint32_t i = 0; i < kBatchVertices; ++i) {
            list[i] = &inputs[i];
        }
        head.m_pfnNextBatch(&geometry, list.data());
        head.m_pfnNextEndDraw(&head);
        // The program is a local that the shader does not own, so the pointer is cleared once the
        // draw has ended.
        shader.m_OneLaneProgram = nullptr;

        const auto expected = ReferencePrimitives(kTriangleStripText, inputs, 4, 3, 0);
        EXPECT_EQ(next.vertices, expected);
        // Rounds the room down to whole triangles: 200 gives 198 vertices and 37 gives 36, while
        // 1000 is held to the 288 there are.
        const size_t written = std::min<size_t>(expected.size(), room / 3 * 3);
        std::vector<uint8_t> model(fill);
        std::memcpy(model.data(), expected.data(), written * sizeof(Vertex));
        // Compares the whole buffer, so bytes after the last whole triangle must still hold the
        // fill.
        EXPECT_EQ(0, std::memcmp(buffer.Data(), model.data(), bytes));
        // The needed count takes in triangles that found no room: 96 for each capacity, against
        // 96, 66 and 12 written.
        EXPECT_EQ(streamOutput.m_statistics[0].primitivesNeeded, expected.size() / 3);
        EXPECT_EQ(streamOutput.m_statistics[0].primitivesWritten, written / 3);
    }
}

TEST(GeometryShaderUnit, SelectsNoDriversForATopologyWithoutAClass)
{
    SGeometryChain chain(EmitOnEveryStream, 1, 1, 4);
    // 0 is the undefined topology, 7 lies in the gap before the adjacency types, and 65 is one
    // past the patch of 32 + 32 points.
    for (const uint32_t topology : {0u, 7u, 65u}) {
        chain.unit.m_topology = topology;
        // Both entries start out non-null, so a null afterwards proves that the call cleared them
        // and did not just leave them alone.
        UnitEntry single = CTailUnit::TakePrimitive;
        UnitEntry batch = CTailUnit::TakeBatch;
        chain.unit.SelectGeometryShaderInput(1, &single, &batch);
        EXPECT_EQ(single, nullptr);
        EXPECT_EQ(batch, nullptr);
    }
    // A triangle strip (5) and a triangle list (4) both give the shader three vertices per
    // primitive, so they must select the same pair of drivers.
    chain.unit.m_topology = 5;
    UnitEntry fromStrip[2];
    UnitEntry fromList[2];
    chain.unit.SelectGeometryShaderInput(1, &fromStrip[0], &fromStrip[1]);
    chain.unit.m_topology = 4;
    chain.unit.SelectGeometryShaderInput(1, &fromList[0], &fromList[1]);
    EXPECT_EQ(fromStrip[0], fromList[0]);
    EXPECT_EQ(fromStrip[1], fromList[1]);
}

} // namespace
} // namespace DUDI
