#include "dudi/pipeline/software_pipeline.h"

#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/shader.h"
#include "dudi/pipeline/callbacks.h"
#include "dudi/pipeline/draw_parameters.h"
#include "tests/dudi/ia/ia_fixture.h"
#include "tests/dudi/output/output_harness.h"
#include "tests/dudi/support/streaming_shader.h"
#include "tests/dudi/units/stand_in_context.h"
#include "tests/dudi/units/stand_in_program.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace DUDI {
namespace {

// A program function receives nothing but a record pointer, so its count has to live in a global.
// The fixture's constructor sets it back to zero, which means a fixture built halfway through a
// test restarts the count.
uint32_t g_vertexRuns = 0;
void ZOQ_MS_ABI CountVertex(void*)
{
    ++g_vertexRuns;
}

struct SDeletePipeline {
    void operator()(IPipeline* pipeline) const { delete pipeline; }
};

// A pipeline with a one-lane vertex shader bound and no input layout.
struct SPipelineFixture {
    // The default mode is the one with a tessellation unit; the tests of the other modes pass
    // their own.
    explicit SPipelineFixture(uint32_t mode = kTessellatingPipelineMode) : pipeline(CreatePipeline(&callbacks, mode))
    {
        vertexShader.m_OneLaneProgram = &vertexProgram;
        // CountVertex ignores its argument, so the shader declares neither of the two ids as an
        // input.
        vertexShader.m_InputDeclaration.VertexIdOffset = kNotDeclared;
        vertexShader.m_InputDeclaration.InstanceIdOffset = kNotDeclared;
        state->Binding(Stage::Vertex).Shader = &vertexShader;
        state->DepthEnable = 1;
        // The pipeline gets the state's address once. Tests change the topology, layout and
        // shaders afterwards without another SetState, and the next draw sees the change.
        pipeline->SetState(state.get());
        g_vertexRuns = 0;
    }
    // The program is a member of the fixture and not the shader's to own, so the pointer is
    // cleared before the shader is destroyed.
    ~SPipelineFixture() { vertexShader.m_OneLaneProgram = nullptr; }

    // The cast is unchecked: it holds only as long as CreatePipeline makes a four-lane pipeline.
    CPipeline<4>& Pipeline() { return *static_cast<CPipeline<4>*>(pipeline.get()); }

    // Member order matters here. The callbacks are built before the pipeline that is given their
    // address, and since members are destroyed in reverse they also outlive it.
    Testing::CRecordingCallbacks callbacks;
    std::unique_ptr<IPipeline, SDeletePipeline> pipeline;
    CStandInProgram vertexProgram{1, -1, CountVertex};
    CVertexShader vertexShader;
    std::unique_ptr<SDrawState> state = std::make_unique<SDrawState>();
};

SDrawParameters Instanced(uint32_t vertices, uint32_t instances)
{
    // Fields not named below keep what the empty initializer gives them; a test that needs another
    // kind or a stream-output limit sets it on the returned copy.
    SDrawParameters draw = {};
    draw.Kind = DrawKind::DrawInstanced;
    draw.VertexCount = vertices;
    draw.InstanceCount = instances;
    return draw;
}

// Each instance shades and assembles its own vertices, so the counters follow the closed forms of the topology.
TEST(Pipeline, InstancedDrawsCountVerticesPrimitivesAndInvocationsByClosedForm)
{
    struct SCase {
        uint32_t Topology;
        uint32_t Vertices;
        uint32_t Instances;
        uint64_t Primitives; // of one instance
    };
    // Thirteen vertices of a triangle list make four triangles; the one left over forms no
    // primitive but is still shaded, so two instances count 26 vertices and 8 primitives. A strip
    // of two vertices likewise shades all ten of its five instances and assembles nothing.
    const SCase cases[] = {
        {1, 10, 3, 10}, {2, 10, 3, 5}, {3, 10, 2, 9}, {4, 12, 4, 4}, {5, 12, 3, 10}, {4, 13, 2, 4}, {5, 2, 5, 0},
    };
    for (const SCase& c : cases) {
        // A new fixture for each row starts both the statistics and the run count from zero.
        SPipelineFixture fixture;
        fixture.state->Topology = c.Topology;
        EXPECT_EQ(fixture.pipeline->Draw(Instanced(c.Vertices, c.Instances)), 0u);
        SPipelineStatistics statistics;
        fixture.pipeline->GetPipelineStatistics(&statistics);
        EXPECT_EQ(statistics.IAVertices, uint64_t{c.Vertices} * c.Instances) << c.Topology;
        EXPECT_EQ(statistics.IAPrimitives, c.Primitives * c.Instances) << c.Topology;
        EXPECT_EQ(statistics.VSInvocations, uint64_t{c.Vertices} * c.Instances) << c.Topology;
        EXPECT_EQ(g_vertexRuns, c.Vertices * c.Instances) << c.Topology;
        // Only a vertex shader is bound, and as the counts are unsigned one check of their sum
        // covers all three stages.
        EXPECT_EQ(statistics.GSInvocations + statistics.HSInvocations + statistics.DSInvocations, 0u);
    }
}

// The device learns the list form of what reaches the output, and the last stage's declaration.
TEST(Pipeline, ReportsTheOutputTopologyInListForm)
{
    // Strips and adjacency forms fall back to their plain list: 3, 10 and 11 become 2, while 5, 12
    // and 13 become 4. The twelve vertices drawn below are enough for at least one primitive of
    // each topology.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1},  {2, 2},  {3, 2},  {4, 4}, {5, 4},
                                                   {10, 2}, {11, 2}, {12, 4}, {13, 4}};
    for (const auto& [input, reported] : cases) {
        SPipelineFixture fixture;
        fixture.state->Topology = input;
        EXPECT_EQ(fixture.pipeline->Draw(Instanced(12, 1)), 0u);
        ASSERT_EQ(fixture.callbacks.Topologies.size(), 1u) << input;
        EXPECT_EQ(fixture.callbacks.Topologies[0], reported) << input;
        // The comparison is by address: with no later stage bound, the device is handed the vertex
        // shader's own declaration.
        EXPECT_EQ(fixture.callbacks.Signatures[0].first, &fixture.vertexShader.m_OutputDeclaration);
        EXPECT_EQ(fixture.callbacks.Signatures[0].second, nullptr);
    }
}

// An empty draw or one of an unknown kind runs nothing, and every draw leaves the caller's floating-point mode.
TEST(Pipeline, EmptyDrawsRunNothingAndTheFloatModeIsRestored)
{
    SPipelineFixture fixture;
    fixture.state->Topology = 4;
    // Bit 15 flushes denormal results and bit 6 reads denormal inputs as zero. Both are cleared
    // and the rounding differs from the draw's own, so a mode left behind by a draw would show in
    // either respect.
    const uint32_t callerMode = (_mm_getcsr() & ~0x8040u) | 0x2000; // round down, denormals kept
    _mm_setcsr(callerMode);
    SDrawParameters unknown = Instanced(3, 1);
    unknown.Kind = static_cast<DrawKind>(6);
    // The three draws that must do nothing come first and the ordinary one last. The three vertex
    // runs and the single reported topology checked at the end can then only be those of the last
    // draw.
    for (const SDrawParameters& draw : {Instanced(0, 1), Instanced(3, 0), unknown, Instanced(3, 1)}) {
        fixture.pipeline->Draw(draw);
        // The whole register is compared, so exception flags raised inside a draw must not reach
        // the caller either.
        EXPECT_EQ(_mm_getcsr(), callerMode);
    }
    // 0x1F80 is the processor's default: exceptions masked, round to nearest, denormals kept. It
    // is put back before the remaining checks so that later tests in the process start from it.
    _mm_setcsr(0x1F80);
    EXPECT_EQ(g_vertexRuns, 3u);
    EXPECT_EQ(fixture.callbacks.Topologies.size(), 1u);
}

// Floating-point work inside a draw sees the draw's mode: denormals flushed, round to nearest.
void ZOQ_MS_ABI RecordFloatMode(void*)
{
    // The run counter is borrowed to carry the register's value out of the shader.
    g_vertexRuns = _mm_getcsr();
}

TEST(Pipeline, ShadersRunWithDenormalsFlushed)
{
    SPipelineFixture fixture;
    fixture.state->Topology = 1;
    // The code is swapped after the fixture has attached the program, which works because the
    // shader refers to the program object and not to the function.
    fixture.vertexProgram.m_code = RecordFloatMode;
    // The caller rounds up and keeps denormals, so the value expected below cannot simply be
    // inherited from it.
    _mm_setcsr(0x1F80 | 0x4000);
    fixture.pipeline->Draw(Instanced(1, 1));
    // The mask drops the six sticky exception flags in bits 0 to 5. What remains is 0x8000 for
    // flushed results, 0x1F80 for masked exceptions and 0x40 for denormal inputs read as zero; the
    // rounding bits are 0, which is round to nearest.
    EXPECT_EQ(g_vertexRuns & 0xFFC0u, 0x9FC0u);
    _mm_setcsr(0x1F80);
}

// Only a pipeline of mode 2 tessellates; elsewhere a patch list is drawn without it.
TEST(Pipeline, OnlyTheTessellatingModeHasATessellationUnit)
{
    for (uint32_t mode : {0u, 1u, 2u, 3u}) {
        SPipelineFixture fixture(mode);
        EXPECT_EQ(fixture.Pipeline().m_tessellationUnit != nullptr, mode == kTessellatingPipelineMode) << mode;
    }
    SPipelineFixture fixture(0);
    // Patch lists are coded as 32 plus the number of control points, so this is a list of
    // three-point patches and the six vertices drawn below are two patches.
    fixture.state->Topology = 32 + 3;
    CHullShader hull;
    CDomainShader domain;
    fixture.state->Binding(Stage::Hull).Shader = &hull;
    fixture.state->Binding(Stage::Domain).Shader = &domain;
    fixture.pipeline->Draw(Instanced(6, 1));
    EXPECT_EQ(g_vertexRuns, 6u);
    // Without a tessellation unit the topology is reported as the patch list it was, not as the
    // triangle list a tessellated draw reports, even though a hull and a domain shader are bound.
    EXPECT_EQ(fixture.callbacks.Topologies, std::vector<uint32_t>{32 + 3});
}

// UnitFactors has no other way to the unit whose patch constants it writes. The test sets this
// before drawing, and it is valid only while that test's fixture lives.
CTessellationUnit* g_tessellation = nullptr;
uint32_t g_domainRuns = 0;

// The hull shader's patch-constant phase of a triangle patch: every factor 1, a single triangle.
void ZOQ_MS_ABI UnitFactors(void*)
{
    // These two locations must agree with the ones the test enters in the hull shader's
    // m_TessFactorLocations.
    for (uint32_t location : {4u, 5u}) {
        g_tessellation->m_hullShaderUnit.PatchConstant(location, 0) = 1;
    }
}

void ZOQ_MS_ABI CountDomainPoint(void*)
{
    ++g_domainRuns;
}

// Instances of patches through the vertex shader, the hull shader, the tessellator and the domain shader: each patch
// of unit factors is one triangle of three domain points.
TEST(Pipeline, TessellatedInstancedDrawsCountEveryStageByClosedForm)
{
    SPipelineFixture fixture;
    g_tessellation = fixture.Pipeline().m_tessellationUnit.get();
    g_domainRuns = 0;
    CStandInProgram hullProgram{1, -1, UnitFactors};
    CStandInProgram domainProgram{1, -1, CountDomainPoint};
    CHullShader hull;
    hull.m_Domain = 2;       // triangle
    hull.m_Partitioning = 1; // integer
    hull.m_OutputPrimitive = 3;
    hull.m_OutputControlPointCount = 3;
    hull.m_HasControlPointPhase = 1;
    // Slots 6 to 8 share location 4 and slot 9 reads location 5, so the two values written by
    // UnitFactors supply all three edge factors and the inside factor of a triangle patch.
    for (uint32_t k = 6; k < 9; ++k) {
        hull.m_TessFactorLocations[k] = 4;
    }
    hull.m_TessFactorLocations[9] = 5;
    hull.m_OneLaneProgram = &hullProgram;
    CDomainShader domain;
    domain.m_InputControlPointCount = 3;
    domain.m_OneLaneProgram = &domainProgram;
    fixture.state->Topology = 32 + 3;
    fixture.state->Binding(Stage::Hull).Shader = &hull;
    fixture.state->Binding(Stage::Domain).Shader = &domain;

    const uint32_t patches = 5, instances = 3;
    // Five patches in three instances are 15 patches of 45 vertices. The hull shader counts once a
    // patch, and the domain shader runs 45 times because neighbouring patches share no domain
    // points.
    EXPECT_EQ(fixture.pipeline->Draw(Instanced(3 * patches, instances)), 0u);
    SPipelineStatistics statistics;
    fixture.pipeline->GetPipelineStatistics(&statistics);
    EXPECT_EQ(statistics.IAPrimitives, patches * instances);
    EXPECT_EQ(statistics.VSInvocations, 3 * patches * instances);
    EXPECT_EQ(statistics.HSInvocations, patches * instances);
    EXPECT_EQ(statistics.DSInvocations, 3 * patches * instances);
    EXPECT_EQ(g_domainRuns, 3 * patches * instances);
    EXPECT_EQ(fixture.callbacks.Topologies, std::vector<uint32_t>{4});
    // The domain shader is the last stage before the output here, so its declaration is reported
    // in place of the vertex shader's.
    EXPECT_EQ(fixture.callbacks.Signatures[0].first, &domain.m_OutputDeclaration);
    // Both programs are locals of this test, so the shaders must let go of them before they are
    // destroyed.
    hull.m_OneLaneProgram = nullptr;
    domain.m_OneLaneProgram = nullptr;
}

// A vertex shader keeps the fetch programs of its first ten layouts; an eleventh is drawn with the layout's own.
TEST(Pipeline, AVertexShaderCachesTheFetchProgramsOfTenLayouts)
{
    SPipelineFixture fixture;
    fixture.state->Topology = 1;
    CFetchCodeGenerator generator;
    ASSERT_EQ(generator.Initialize(), 0u);
    std::vector<std::unique_ptr<CElementLayout>> layouts;
    for (uint32_t identity = 1; identity <= 11; ++identity) {
        // The identity is what a cache entry records, which is why entry n is later expected to
        // hold n + 1.
        layouts.push_back(std::make_unique<CElementLayout>(identity));
        layouts.back()->m_FetchProgram = new CFetchProgram;
        ASSERT_EQ(generator.GenerateFetchProgram(layouts.back().get(), &fixture.vertexShader.m_InputDeclaration,
                                                 layouts.back()->m_FetchProgram, 4),
                  0u);
    }
    // The first round fills the cache in drawing order and the second draws the same layouts
    // again. A count still at ten afterwards shows that a layout already known is not entered
    // twice and that the eleventh pushes none out.
    for (uint32_t round = 0; round < 2; ++round) {
        for (const auto& layout : layouts) {
            fixture.state->InputLayout = layout.get();
            EXPECT_EQ(fixture.pipeline->Draw(Instanced(2, 1)), 0u);
        }
    }
    const CVertexShader& shader = fixture.vertexShader;
    ASSERT_EQ(shader.m_FetchCacheCount, 10u);
    for (uint32_t entry = 0; entry < 10; ++entry) {
        EXPECT_EQ(shader.m_FetchCache[entry].LayoutIdentity, entry + 1);
        EXPECT_EQ(shader.m_FetchCache[entry].Program->m_Layout, layouts[entry].get());
    }
    // Two rounds of eleven layouts with two vertices each are 44 runs, so the layout that found no
    // room in the cache was drawn as well.
    EXPECT_EQ(g_vertexRuns, 2u * 2 * 11);
    const CFetchProgram* program = nullptr;
    // Index 3 is the fourth layout and is found, with its program returned through the last
    // argument. Index 10 is the eleventh, and the lookup answers it with the general failure code.
    EXPECT_EQ(fixture.Pipeline().FindCachedFetchProgram(fixture.vertexShader, *layouts[3], &program), 0u);
    EXPECT_EQ(program, shader.m_FetchCache[3].Program);
    EXPECT_EQ(fixture.Pipeline().FindCachedFetchProgram(fixture.vertexShader, *layouts[10], &program), 0x80004005u);
}

// A device that allocates nothing of its own, so that every refusal strikes the pipeline.
class CSilentDevice final : public ICallbacks {
public:
    void SetError(uint32_t) override {}
    // The comma expression stores the handle first and then returns 0 for success; the index
    // buffer gets a different handle in the same way.
    uint32_t AllocateVertexBuffer(uint32_t, BufferHandle* handle) override { return *handle = 0, 0; }
    uint32_t AllocateIndexBuffer(uint32_t, BufferHandle* handle) override { return *handle = 1, 0; }
    uint32_t ReleaseBuffer(BufferHandle) override { return 0; }
    // Mapping is the one call here that fails. Creation must still succeed once no allocation is
    // refused, so it cannot depend on a mapped buffer.
    uint32_t MapBuffer(BufferHandle, uint32_t, OutputMapType, uint32_t, void** data) override
    {
        return *data = nullptr, 0x80004005;
    }
    uint32_t UnmapBuffer(BufferHandle, uint32_t) override { return 0; }
    uint32_t SetVertexBuffer(BufferHandle, uint32_t, uint32_t) override { return 0; }
    uint32_t SetIndexBuffer(BufferHandle, uint32_t, uint32_t) override { return 0; }
    uint32_t SetOutputSignature(const SElementDeclaration*, const SElementDeclaration*) override { return 0; }
    uint32_t SetOutputTopology(uint32_t) override { return 0; }
    uint32_t Draw(uint32_t, uint32_t, uint32_t) override { return 0; }
    uint32_t DrawIndexed(uint32_t, uint32_t, int32_t, uint32_t, uint32_t) override { return 0; }
};

// Every refused allocation of the creation gives no pipeline and leaves nothing behind.
TEST(Pipeline, CreationFailsWholeOnEveryRefusedAllocation)
{
    CSilentDevice callbacks;
    // Each pass refuses a later allocation. The loop ends at the first number creation never
    // reaches, and that pass must deliver a pipeline; the limit of 500 keeps a creation that never
    // stops allocating from looping forever.
    for (size_t failing = 0;; ++failing) {
        ASSERT_LT(failing, 500u);
        // Declared first, the pipeline is destroyed after the refusals end.
        std::unique_ptr<IPipeline, SDeletePipeline> pipeline;
        const ::Test::CFailingAllocation failure(failing);
        pipeline.reset(CreatePipeline(&callbacks, kTessellatingPipelineMode));
        if (!failure.Struck()) {
            EXPECT_NE(pipeline, nullptr);
            return;
        }
        EXPECT_EQ(pipeline, nullptr) << "refusing allocation " << failing;
    }
}

// The vertex shader of the whole draw: vertex v of a triangle at clip-space x, y of kCorners[v % 3], z 0.5, w 1.
constexpr float kCorners[3][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}};

// Takes the vertex id from the input assembler's spare position, so no layout or declared id is
// needed. The record holds its input and output addresses as integers, hence the casts, and the
// bytes are copied because neither address promises a float's or an integer's type.
void ZOQ_MS_ABI PlaceCorner(void* record)
{
    const auto& context = *static_cast<SStandInRecord*>(record);
    const auto* inputs = reinterpret_cast<const uint8_t*>(context.Input);
    uint32_t vertexId;
    std::memcpy(&vertexId, inputs + CInputAssemblerUnit<4>::kSpareVertexIdPosition, 4);
    // With w at 1 the perspective division changes nothing, and all three corners lie inside the
    // clip volume, so each triangle should come out whole.
    const float position[4] = {kCorners[vertexId % 3][0], kCorners[vertexId % 3][1], 0.5f, 1.0f};
    std::memcpy(reinterpret_cast<void*>(context.Output), position, sizeof(position));
}

// The output writer of the vertex shader: the projected position, 16 bytes.
void ZOQ_MS_ABI WriteScreenPosition(SWriterContext* context)
{
    std::memcpy(context->m_vertexWritePtr, context->m_sourceVertex->screenPosition, 16);
}

// A triangle list drawn whole through the pipeline's entry: the device receives the projected triangles of every
// instance, once each, and the clipper counts them.
TEST(Pipeline, ATriangleListDrawReachesTheDeviceProjected)
{
    Testing::CRecordingCallbacks device;
    std::unique_ptr<IPipeline, SDeletePipeline> pipeline(CreatePipeline(&device, 0));
    ASSERT_NE(pipeline, nullptr);
    auto& chain = *static_cast<CPipeline<4>*>(pipeline.get());
    CVertexShaderUnit& vertexUnit = chain.m_vertexShaderUnit;
    vertexUnit.m_scalarContext->Release();
    auto* context = new CStandInContext(1);
    vertexUnit.m_scalarContext = context;

    CStandInProgram program{1, -1, PlaceCorner};
    CVertexShader shader;
    UseStandInProgram(shader, program);
    shader.m_OutputDeclaration = Testing::PositionDeclaration(0);
    // The entry is kept as an integer address, so an ordinary function can be planted where a
    // generated copy routine would go. The size set next must equal the 16 bytes that function
    // writes.
    shader.m_HeaderPositionCopy.Entry = reinterpret_cast<uint64_t>(&WriteScreenPosition);
    shader.m_HeaderPositionCopySize = 16;
    Testing::CDrawStateBlock state;
    Testing::SetTriangleListDraw(*state);
    state->Binding(Stage::Vertex).Shader = &shader;
    pipeline->SetState(state.Get());

    const uint32_t triangles = 4, instances = 2;
    EXPECT_EQ(pipeline->Draw(Instanced(3 * triangles, instances)), 0u);
    // The vertices of all recorded draws are joined into one list, so the test does not depend on
    // how the pipeline divides its output into draws.
    std::vector<std::vector<float>> positions;
    for (const Testing::SRecordedDraw& draw : device.Draws) {
        for (const std::vector<uint8_t>& vertex : draw.Vertices) {
            std::vector<float> position(4);
            std::memcpy(position.data(), vertex.data(), 16);
            positions.push_back(position);
        }
    }
    ASSERT_EQ(positions.size(), 3u * triangles * instances);
    // Indexing by v % 3 also requires that triangles keep their corner order. Corner 0 at (-0.5,
    // -0.5) must arrive as (64, 192) and corner 2 at (0, 0.5) as (128, 64).
    for (size_t v = 0; v < positions.size(); ++v) {
        // The viewport maps x from -1..1 to 0..256 and y from 1..-1 to 0..256.
        EXPECT_FLOAT_EQ(positions[v][0], (kCorners[v % 3][0] + 1) * 128) << v;
        EXPECT_FLOAT_EQ(positions[v][1], (1 - kCorners[v % 3][1]) * 128) << v;
        EXPECT_FLOAT_EQ(positions[v][2], 0.5f) << v;
    }
    EXPECT_TRUE(device.Errors.empty());
    SPipelineStatistics statistics;
    pipeline->GetPipelineStatistics(&statistics);
    EXPECT_EQ(statistics.IAPrimitives, triangles * instances);
    EXPECT_EQ(statistics.CInvocations, triangles * instances);
    shader.m_OneLaneProgram = nullptr;
}

// The stream-output copy routine of the test shader: register 0, 16 bytes, into buffer 0.
void ZOQ_MS_ABI StreamPosition(const SStreamOutWriteBlock* block)
{
    std::memcpy(block->m_writePtrs[0], block->m_sourceVertex, 16);
}

// A vertex shader's output streamed without a geometry program: the buffer takes whole points up to its capacity,
// and the counts say what was written and what would have been needed.
TEST(Pipeline, StreamOutputWithoutAGeometryProgramFillsTheBufferToItsCapacity)
{
    Testing::CRecordingCallbacks device;
    std::unique_ptr<IPipeline, SDeletePipeline> pipeline(CreatePipeline(&device, 0));
    ASSERT_NE(pipeline, nullptr);
    CVertexShaderUnit& vertexUnit = static_cast<CPipeline<4>*>(pipeline.get())->m_vertexShaderUnit;
    vertexUnit.m_scalarContext->Release();
    vertexUnit.m_scalarContext = new CStandInContext(1);
    CStandInProgram program{1, -1, PlaceCorner};
    CVertexShader shader;
    UseStandInProgram(shader, program);
    // This shader brings only the stream-output description. It is bound as the geometry stage and
    // again as the stream-output shader, while the vertices come straight from the vertex shader.
    CShaderWithStreamOutput streaming;
    Testing::StreamIntoBufferZero(streaming, StreamPosition, 16);
    const uint32_t capacity = 4, points = 7;
    // The filler is no corner coordinate, so a point that was never written fails the comparison
    // below.
    std::vector<uint8_t> fill(capacity * 16, 0xCD);
    DUDI::Test::CTestBuffer target(fill.data(), capacity * 16);
    Testing::CDrawStateBlock state;
    state->Topology = 1;
    state->Binding(Stage::Vertex).Shader = &shader;
    state->Binding(Stage::Geometry).Shader = &streaming;
    state->StreamOutput.Targets[0] = target.Twin();
    state->StreamOutput.Count = 1;
    state->StreamOutput.Shader = &streaming;
    pipeline->SetState(state.Get());

    SDrawParameters draw = Instanced(points, 1);
    draw.Kind = DrawKind::Draw;
    draw.StreamOutputLimited = 1;
    EXPECT_EQ(pipeline->Draw(draw), 0u);
    // The count is in points and not in bytes: the 64-byte buffer holds four points of 16 bytes.
    EXPECT_EQ(pipeline->GetStreamOutCount(0), capacity);
    SStreamOutStatistics statistics;
    pipeline->GetStreamOutStatistics(0, &statistics);
    EXPECT_EQ(statistics.NumPrimitivesWritten, capacity);
    // The three points that did not fit still count as storage needed, which lets a caller learn
    // the size a complete run would take.
    EXPECT_EQ(statistics.PrimitivesStorageNeeded, points);
    for (uint32_t v = 0; v < capacity; ++v) {
        float position[4];
        std::memcpy(position, target.Data() + 16 * v, 16);
        EXPECT_EQ(position[0], kCorners[v % 3][0]) << v;
        EXPECT_EQ(position[1], kCorners[v % 3][1]) << v;
    }
    // The streamed points are not sent to the device as draws, yet the device is still told the
    // topology.
    EXPECT_TRUE(device.Draws.empty());
    EXPECT_EQ(device.Topologies, std::vector<uint32_t>{1});
    EXPECT_EQ(pipeline->ResetStreamOutCounts(), 0u);
    EXPECT_EQ(pipeline->GetStreamOutCount(0), 0u);
    shader.m_OneLaneProgram = nullptr;
}

TEST(Pipeline, QueriesReadThePipelineThroughItsSecondBase)
{
    SPipelineFixture fixture;
    IQueryDataSource* source = fixture.pipeline->GetQueryDataSource();
    EXPECT_EQ(source, static_cast<IQueryDataSource*>(&fixture.Pipeline()));
    // The query interface is a separate base at another address, so a pointer to one base must not
    // be reinterpreted as the other; only a typed conversion adjusts it.
    EXPECT_NE(static_cast<void*>(source), static_cast<void*>(fixture.pipeline.get()));
    fixture.state->Topology = 4;
    fixture.pipeline->Draw(Instanced(6, 2));
    SPipelineStatistics statistics;
    source->GetPipelineStatistics(&statistics);
    // Six vertices make two triangles, and two instances double them.
    EXPECT_EQ(statistics.IAPrimitives, 4u);
    EXPECT_EQ(fixture.pipeline->ResetStreamOutCounts(), 0u);
    for (uint32_t stream = 0; stream < 4; ++stream) {
        EXPECT_EQ(fixture.pipeline->GetStreamOutCount(stream), 0u);
    }
}

} // namespace
} // namespace DUDI
