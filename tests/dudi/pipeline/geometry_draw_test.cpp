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
        auto& chain = *static_cast<CPipeline<4>*>(pipeline.get());
        chain.m_vertexShaderUnit.m_scalarContext->Release();
        chain.m_vertexShaderUnit.m_scalarContext = new CStandInContext(1);
        CGeometryShaderUnit& geometry = chain.m_geometryShaderUnit;
        geometry.m_scalarContext->Release();
        geometry.m_laneContext->Release();
        geometry.m_scalarContext = new CGeometryContext(1);
        geometry.m_laneContext = new CGeometryContext(4);

        vertexShader.m_OneLaneProgram = &vertexProgram;
        vertexShader.m_InputDeclaration.VertexIdOffset = kNotDeclared;
        vertexShader.m_InputDeclaration.InstanceIdOffset = kNotDeclared;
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

} // namespace
} // namespace DUDI
