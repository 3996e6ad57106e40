#include "dudi/codegen/lane_code_generator.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/pipeline/draw_parameters.h"
#include "dudi/pipeline/software_pipeline.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/dudi/ia/ia_fixture.h"
#include "tests/dudi/output/output_harness.h"
#include "tests/dudi/support/lent_pools.h"
#include "tests/dudi/support/recording_callbacks.h"
#include "tests/dudi/support/streaming_shader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace DUDI {
namespace {

// A transform of a position made from the vertex ID (three corners a triangle), with a branch that picks the second
// output.
constexpr const char* kTransformText =
    "vs_4_0; dcl_constantbuffer cb0[4], immediateIndexed; dcl_input_sgv v0.x, vertex_id; "
    "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2; "
    "utof r0.x, v0.x; mul r0.y, r0.x, l(0.33333334); frc r0.z, r0.y; mad r1.x, r0.y, l(0.01), l(-0.5); "
    "mad r1.x, r0.z, l(0.3), r1.x; mul r1.y, r0.z, r0.z; mad r1.y, r1.y, l(0.6), l(0.2); mov r1.zw, l(0, 0, 0.5, "
    "1.0); "
    "dp4 o0.x, r1, cb0[0]; dp4 o0.y, r1, cb0[1]; dp4 o0.z, r1, cb0[2]; dp4 o0.w, r1, cb0[3]; "
    "lt r0.y, r0.x, l(37.0); if_nz r0.y; mov o1, r1.yxwz; else; mul o1, r1, l(2.0, 2.0, 2.0, 2.0); endif; ret";

constexpr float kMatrix[4][4] = {{0.5f, 0, 0, 0.25f}, {0, 2, 0, -1}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The stream-output copy of registers 0 and 1.
void ZOQ_MS_ABI StreamTwoRegisters(const SStreamOutWriteBlock* block)
{
    std::memcpy(block->m_writePtrs[0], block->m_sourceVertex, 32);
}

struct SDeletePipeline {
    void operator()(IPipeline* pipeline) const { delete pipeline; }
};

// The transform shader compiled four lanes wide through the pooled CPU compiler, as its creation does, with the
// routine that spreads the four lanes' outputs into their vertex records; bound with the matrix in a pipeline.
class CompiledVertexDraw : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pools.pools.Ready());
        ASSERT_EQ(CompileShader(1, text.Tokens.data(), shader, false), 0u);
        ASSERT_NE(shader.m_LaneProgram, nullptr);
        ASSERT_EQ(shader.m_OneLaneProgram, nullptr);
        CLaneCodeGenerator generator;
        ASSERT_EQ(generator.Initialize(), 0u);
        SLaneRoutine spread = {&shader.m_OutputLinkage.m_Embedded, 0};
        ASSERT_EQ(generator.CompileScatter(&shader.m_OutputDeclaration, &spread), 0u);
        ASSERT_NE(pipeline, nullptr);
        state->Binding(Stage::Vertex).Shader = &shader;
        state->Binding(Stage::Vertex).ConstantBuffers = &constantEntry;
        state->Binding(Stage::Vertex).ConstantBufferCount = 1;
        for (const auto& row : kMatrix) {
            resources.ConstantBuffers[0].push_back({std::bit_cast<uint32_t>(row[0]), std::bit_cast<uint32_t>(row[1]),
                                                    std::bit_cast<uint32_t>(row[2]), std::bit_cast<uint32_t>(row[3])});
        }
    }
    void TearDown() override { state->Binding(Stage::Vertex).ConstantBuffers = nullptr; }

    const Testing::SCompilerPools pools;
    const Host::Shader::SShader text = Host::Shader::Assemble(kTransformText);
    CVertexShader shader;
    Testing::CRecordingCallbacks device;
    std::unique_ptr<IPipeline, SDeletePipeline> pipeline{CreatePipeline(&device, 0)};
    const DUDI::Test::CTestBuffer constants{kMatrix, sizeof(kMatrix)};
    SConstantBufferEntry constantEntry = {constants.Twin(), 0};
    Testing::CDrawStateBlock state;
    Host::Shader::SResources resources; // the interpreter's: the matrix in constant buffer 0
};

// A vertex shader compiled by the CPU compiler runs four lanes wide in a whole draw: every vertex's outputs, streamed
// out, are the reference interpreter's bit for bit.
TEST_F(CompiledVertexDraw, StreamsWhatTheInterpreterComputes)
{
    CShaderWithStreamOutput streaming;
    Testing::StreamIntoBufferZero(streaming, StreamTwoRegisters, 32);
    const uint32_t vertices = 203;
    std::vector<uint8_t> fill(vertices * 32, 0xCD);
    DUDI::Test::CTestBuffer target(fill.data(), static_cast<uint32_t>(fill.size()));
    state->Topology = 1;
    Testing::StreamOutputInto(*state, streaming, target.Twin());
    pipeline->SetState(state.Get());
    SDrawParameters draw = {};
    draw.Kind = DrawKind::Draw;
    draw.VertexCount = vertices;
    EXPECT_EQ(pipeline->Draw(draw), 0u);
    const Host::Shader::CInterpreter interpreter(text, resources);
    for (uint32_t v = 0; v < vertices; ++v) {
        Host::Shader::Registers inputs = {};
        inputs[0][0] = v;
        const Host::Shader::Registers outputs = interpreter.RunVertex(inputs);
        uint32_t streamed[8];
        std::memcpy(streamed, target.Data() + 32 * v, sizeof(streamed));
        for (uint32_t word = 0; word < 8; ++word) {
            EXPECT_EQ(streamed[word], outputs[word / 4][word % 4]) << "vertex " << v << ", word " << word;
        }
    }
    EXPECT_EQ(pipeline->GetStreamOutCount(0), vertices);
}

// The same shader drawn as triangles through the pre-raster output with its generated header-and-position writer: the
// device receives every vertex's projection of the interpreter's position.
TEST_F(CompiledVertexDraw, DrawsWithTheGeneratedOutputWriter)
{
    ASSERT_EQ(shader.BuildOutputHeaderCopy(false), 0u);
    Testing::SetTriangleListDraw(*state);
    pipeline->SetState(state.Get());
    SDrawParameters draw = {};
    draw.Kind = DrawKind::Draw;
    draw.VertexCount = 48;
    EXPECT_EQ(pipeline->Draw(draw), 0u);
    EXPECT_TRUE(device.Errors.empty());
    const Host::Shader::CInterpreter interpreter(text, resources);
    std::vector<std::vector<uint8_t>> drawn;
    for (const Testing::SRecordedDraw& recorded : device.Draws) {
        drawn.insert(drawn.end(), recorded.Vertices.begin(), recorded.Vertices.end());
    }
    ASSERT_EQ(drawn.size(), draw.VertexCount);
    for (uint32_t v = 0; v < draw.VertexCount; ++v) {
        Host::Shader::Registers inputs = {};
        inputs[0][0] = v;
        const Host::Shader::Vector position = interpreter.RunVertex(inputs)[0];
        const float w = std::bit_cast<float>(position[3]);
        float screen[4];
        ASSERT_EQ(drawn[v].size(), sizeof(screen));
        std::memcpy(screen, drawn[v].data(), sizeof(screen));
        EXPECT_NEAR(screen[0], (std::bit_cast<float>(position[0]) / w + 1) * 128, 1e-3) << v;
        EXPECT_NEAR(screen[1], (1 - std::bit_cast<float>(position[1]) / w) * 128, 1e-3) << v;
        EXPECT_NEAR(screen[2], std::bit_cast<float>(position[2]) / w, 1e-6) << v;
        EXPECT_NEAR(screen[3], 1 / w, 1e-6) << v;
    }
}

} // namespace
} // namespace DUDI
