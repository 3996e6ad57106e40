#include "dudi/objects/draw_state.h"
#include "dudi/objects/shader.h"
#include "dudi/pipeline/draw_parameters.h"
#include "dudi/pipeline/software_pipeline.h"
#include "tests/dudi/geometry/geometry_fixture.h"
#include "tests/dudi/geometry/lane_programs.h"
#include "tests/dudi/ia/ia_fixture.h"
#include "tests/dudi/output/output_harness.h"
#include "tests/dudi/support/streaming_shader.h"
#include "tests/dudi/units/stand_in_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace DUDI {
namespace {

using namespace Testing;

// The vertex shader: registers 0 and 1 of vertex v hold the words that MakeInputs gives input v.
void ZOQ_MS_ABI NameVertex(void* record)
{
    const auto& context = *static_cast<SStandInRecord*>(record);
    uint32_t vertexId;
    std::memcpy(&vertexId,
                reinterpret_cast<const uint8_t*>(context.Input) + CInputAssemblerUnit<4>::kSpareVertexIdPosition, 4);
    auto* outputs = reinterpret_cast<uint32_t*>(context.Output);
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            outputs[4 * r + c] = 0x1000 * (vertexId + 1) + 0x10 * r + c;
        }
    }
}

// Stream output of registers 0 and 1 into buffer 0.
void ZOQ_MS_ABI StreamTwoRegisters(const SStreamOutWriteBlock* block)
{
    std::memcpy(block->m_writePtrs[0], block->m_sourceVertex, sizeof(Vertex));
}

// The vertex shader unit and the geometry-shader unit run the stand-in programs on stand-in contexts.
CGeometryShaderUnit& UseStandInContexts(IPipeline& pipeline)
{
    auto& chain = static_cast<CPipeline<4>&>(pipeline);
    chain.m_vertexShaderUnit.m_scalarContext->Release();
    chain.m_vertexShaderUnit.m_scalarContext = new CStandInContext(1);
    CGeometryShaderUnit& geometry = chain.m_geometryShaderUnit;
    geometry.m_scalarContext->Release();
    geometry.m_laneContext->Release();
    geometry.m_scalarContext = new CGeometryContext(1);
    geometry.m_laneContext = new CGeometryContext(4);
    return geometry;
}

struct SDeletePipeline {
    void operator()(IPipeline* pipeline) const { delete pipeline; }
};

// A pipeline whose vertex and geometry shaders are stand-ins, streaming the geometry shader's stream 0 into one
// buffer of `room` vertices followed by guard bytes, rasterizing nothing.
struct SGeometryDraw {
    CRecordingCallbacks device;
    std::unique_ptr<IPipeline, SDeletePipeline> pipeline{CreatePipeline(&device, 0)};
    CStandInProgram vertexProgram{1, -1, NameVertex};
    CVertexShader vertexShader;
    CShaderWithStreamOutput geometryShader;
    SLaneShader programs;
    CDrawStateBlock state;
    std::vector<uint8_t> fill;
    std::unique_ptr<DUDI::Test::CTestBuffer> buffer;

    static constexpr uint32_t kGuardBytes = 24;

    SGeometryDraw(const SLaneProgram& program, bool lanes, uint32_t room)
        : programs(geometryShader, program, lanes), fill(room * sizeof(Vertex) + kGuardBytes, 0xCD)
    {
        UseStandInContexts(*pipeline);
        UseStandInProgram(vertexShader, vertexProgram);
        StreamIntoBufferZero(geometryShader, StreamTwoRegisters, sizeof(Vertex));
        buffer = std::make_unique<DUDI::Test::CTestBuffer>(fill.data(), static_cast<uint32_t>(fill.size()));

        state->Topology = program.inputTopology;
        state->Binding(Stage::Vertex).Shader = &vertexShader;
        state->Binding(Stage::Geometry).Shader = &geometryShader;
        state->StreamOutput.Targets[0] = buffer->Twin();
        state->StreamOutput.Count = 1;
        state->StreamOutput.Shader = &geometryShader;
        pipeline->SetState(state.Get());
    }
    ~SGeometryDraw() { vertexShader.m_OneLaneProgram = nullptr; }

    CGeometryShaderUnit& Unit() { return static_cast<CPipeline<4>*>(pipeline.get())->m_geometryShaderUnit; }
};

// Instanced draws of every lane program through the pipeline's entry, on the lane path and the one-lane path: the
// stream-output buffer holds the interpreter's primitives of each instance, whole and up to its capacity, with the
// guard bytes after it untouched, and the statistics follow the closed forms.
TEST(GeometryDraw, StreamsTheInterpreterPrimitivesAndCountsByClosedForm)
{
    const uint32_t instances = 3;
    for (const SLaneProgram& program : LanePrograms()) {
        const uint32_t primitives = kBatchVertices / program.k + 5;
        const uint32_t per = program.PerPrimitive();
        const auto inputs = MakeInputs(primitives * program.k);
        const auto once = ReferencePrimitives(program.Text().c_str(), inputs, program.k, per, 0);
        std::vector<Vertex> expected;
        for (uint32_t i = 0; i < instances; ++i) {
            expected.insert(expected.end(), once.begin(), once.end());
        }
        const uint64_t outputPrimitives = expected.size() / per;
        for (const uint32_t room : {static_cast<uint32_t>(expected.size()) + 10, 7 * per + 1}) {
            for (const bool lanes : {true, false}) {
                SCOPED_TRACE(testing::Message() << program.name << ", room " << room << (lanes ? ", lanes" : ""));
                SGeometryDraw draw(program, lanes, room);
                SDrawParameters parameters = {};
                parameters.Kind = DrawKind::DrawInstanced;
                parameters.VertexCount = primitives * program.k;
                parameters.InstanceCount = instances;
                parameters.StreamOutputLimited = 1;
                EXPECT_EQ(draw.pipeline->Draw(parameters), 0u);
                EXPECT_EQ(draw.Unit().m_lanePath, lanes);

                const size_t written = std::min<size_t>(expected.size(), room / per * per);
                std::vector<uint8_t> model(draw.fill);
                std::memcpy(model.data(), expected.data(), written * sizeof(Vertex));
                EXPECT_EQ(0, std::memcmp(draw.buffer->Data(), model.data(), model.size()));
                EXPECT_EQ(draw.pipeline->GetStreamOutCount(0), written);
                SStreamOutStatistics streamed;
                draw.pipeline->GetStreamOutStatistics(0, &streamed);
                EXPECT_EQ(streamed.NumPrimitivesWritten, written / per);
                EXPECT_EQ(streamed.PrimitivesStorageNeeded, outputPrimitives);
                SPipelineStatistics statistics;
                draw.pipeline->GetPipelineStatistics(&statistics);
                EXPECT_EQ(statistics.IAPrimitives, uint64_t{primitives} * instances);
                EXPECT_EQ(statistics.VSInvocations, uint64_t{primitives} * program.k * instances);
                EXPECT_EQ(statistics.GSInvocations, uint64_t{primitives} * instances);
                EXPECT_EQ(statistics.GSPrimitives, outputPrimitives);
                EXPECT_TRUE(draw.device.Draws.empty());
                EXPECT_EQ(draw.device.Topologies, std::vector<uint32_t>{ListTopology(program.outputTopology)});
            }
        }
    }
}

// The vertex shader of the rasterized draws: a position inside the view from the vertex ID, and words that name it.
void ZOQ_MS_ABI PlaceVertex(void* record)
{
    const auto& context = *static_cast<SStandInRecord*>(record);
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(context.Input) + CInputAssemblerUnit<4>::kSpareVertexIdPosition,
                4);
    const float position[4] = {static_cast<float>(v % 7) / 7 - 0.5f, static_cast<float>(v % 5) / 5 - 0.5f,
                               static_cast<float>(v % 3) / 4, 1.0f};
    const uint32_t name[4] = {v, v + 1, v + 2, v + 3};
    std::memcpy(reinterpret_cast<uint8_t*>(context.Output), position, 16);
    std::memcpy(reinterpret_cast<uint8_t*>(context.Output) + 16, name, 16);
}

// The output writer: the projected position.
void ZOQ_MS_ABI WriteScreenPosition(SWriterContext* context)
{
    std::memcpy(context->m_vertexWritePtr, context->m_sourceVertex->screenPosition, 16);
}

// The device's vertices of a rasterized geometry draw: the clip stage attached to the geometry-shader unit projects
// and numbers each emitted vertex, one lane or four at a time.
std::vector<std::vector<uint8_t>> DrawRasterized(const SLaneProgram& program, bool lanes, uint32_t primitives)
{
    CRecordingCallbacks device;
    std::unique_ptr<IPipeline, SDeletePipeline> pipeline(CreatePipeline(&device, 0));
    CGeometryShaderUnit& geometry = UseStandInContexts(*pipeline);
    CStandInProgram vertexProgram{1, -1, PlaceVertex};
    CVertexShader vertexShader;
    UseStandInProgram(vertexShader, vertexProgram);
    CShaderWithStreamOutput geometryShader;
    SLaneShader programs(geometryShader, program, lanes);
    geometryShader.m_OutputDeclaration = PositionDeclaration(1);
    geometryShader.m_HeaderPositionCopy.Entry = reinterpret_cast<uint64_t>(&WriteScreenPosition);
    geometryShader.m_HeaderPositionCopySize = 16;
    CDrawStateBlock state;
    SetTriangleListDraw(*state);
    state->Topology = program.inputTopology;
    state->Binding(Stage::Vertex).Shader = &vertexShader;
    state->Binding(Stage::Geometry).Shader = &geometryShader;
    pipeline->SetState(state.Get());
    SDrawParameters parameters = {};
    parameters.Kind = DrawKind::Draw;
    parameters.VertexCount = primitives * program.k;
    EXPECT_EQ(pipeline->Draw(parameters), 0u);
    EXPECT_EQ(geometry.m_lanePath, lanes);
    EXPECT_TRUE(device.Errors.empty());
    vertexShader.m_OneLaneProgram = nullptr;
    std::vector<std::vector<uint8_t>> drawn;
    for (const SRecordedDraw& draw : device.Draws) {
        drawn.insert(drawn.end(), draw.Vertices.begin(), draw.Vertices.end());
    }
    return drawn;
}

// Both paths hand the output the same projected primitives. Triangles made from a line's two vertices have no area
// and are not drawn.
TEST(GeometryDraw, BothPathsRasterizeTheSameProjectedPrimitives)
{
    for (const SLaneProgram& program : LanePrograms()) {
        SCOPED_TRACE(program.name);
        const uint32_t primitives = kBatchVertices / program.k + 5;
        const auto oneLane = DrawRasterized(program, false, primitives);
        EXPECT_EQ(oneLane.empty(), program.k == 2 && program.outputTopology == 5);
        EXPECT_EQ(DrawRasterized(program, true, primitives), oneLane);
    }
}

} // namespace
} // namespace DUDI
