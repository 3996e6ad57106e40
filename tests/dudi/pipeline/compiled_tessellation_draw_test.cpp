#include "dudi/objects/draw_state.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/objects/shader_creation.h"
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

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace DUDI {
namespace {

// A corner made from the vertex ID, different for every vertex of every patch.
constexpr const char* kCornerText =
    "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output o0.xyzw; dcl_temps 1; "
    "utof r0.x, v0.x; mul r0.y, r0.x, r0.x; mad r0.z, r0.x, l(0.25), l(1.0); mov r0.w, l(1.0); mov o0, r0; ret";

constexpr const char* kHullHead =
    "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
    "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
    "dcl_tessellator_output_primitive output_triangle_cw; ";

// The corners moved by the primitive ID in a control-point phase.
constexpr const char* kMovingCorners =
    "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vPrim; dcl_input vicp[3][0].xyzw; "
    "dcl_output o0.xyzw; dcl_temps 1; utof r0.x, vPrim; "
    "add o0.xyzw, vicp[vOutputControlPointID][0].xyzw, r0.xxxx; ret; ";

// Factors and a patch constant from the primitive ID and the first corner, written by two fork instances.
constexpr const char* kInstancedFactors =
    "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_input vPrim; "
    "dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor; "
    "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor; "
    "dcl_output_siv o3.x, finaltriinsidetessfactor; dcl_output o4.xyzw; dcl_temps 2; "
    "and r0.x, vPrim, l(3); iadd r0.x, r0.x, l(1); utof r0.x, r0.x; "
    "ieq r1.x, vForkInstanceID, l(0); if_nz r1.x; mov o0.x, r0.x; mov o1.x, l(2.0); ret; endif; "
    "mov o2.x, l(3.0); add o3.x, r0.x, l(1.0); add o4.xyzw, vicp[0][0].yxwz, r0.xxxx; ret";

// Constant factors and the first corner as the patch constant, in one fork phase.
constexpr const char* kConstantFactors =
    "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor; "
    "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor; "
    "dcl_output_siv o3.x, finaltriinsidetessfactor; dcl_output o4.xyzw; "
    "mov o0.x, l(2.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(3.0); mov o4.xyzw, vicp[0][0].zwxy; ret";

struct SHullCase {
    const char* Name;
    std::string Text;
};

// A point of the patch from its corners and coordinates, with the patch constant, the coordinates and the primitive
// ID beside it.
constexpr const char* kDomainText =
    "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz; "
    "dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_input vpc4.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; "
    "dcl_output o2.xyzw; dcl_temps 1; "
    "mul r0, vicp[0][0], vDomain.xxxx; mad r0, vicp[1][0], vDomain.yyyy, r0; mad r0, vicp[2][0], vDomain.zzzz, r0; "
    "add o0, r0, vpc4; mov o1.xyz, vDomain.xyzx; mov o1.w, l(0); mov o2.x, vPrim; mov o2.yzw, l(0, 0, 0, 0); ret";

constexpr uint32_t kStreamedBytes = 48;

void ZOQ_MS_ABI StreamThreeRegisters(const SStreamOutWriteBlock* block)
{
    std::memcpy(block->m_writePtrs[0], block->m_sourceVertex, kStreamedBytes);
}

template <typename T>
struct SDeleteShader {
    void operator()(T* shader) const { delete shader; }
};

// Patches of three vertices drawn through the pipeline with a vertex, hull and domain shader that the CPU compiler
// compiled through the shader objects' creators: every streamed vertex is what the reference interpreter computes
// for its patch and domain point, bit for bit, and every patch's triangles are all there.
class CompiledTessellationDraw : public testing::TestWithParam<SHullCase> {
protected:
    const Testing::SCompilerPools pools;
    Testing::CRecordingCallbacks device;
    std::unique_ptr<IPipeline> pipeline{CreatePipeline(&device, 2)};
    Testing::CDrawStateBlock state;
    Host::Shader::SResources resources;
};

TEST_P(CompiledTessellationDraw, StreamsWhatTheInterpreterComputes)
{
    ASSERT_TRUE(pools.pools.Ready());
    ASSERT_NE(pipeline, nullptr);
    const Host::Shader::SShader vertexText = Host::Shader::Assemble(kCornerText);
    const Host::Shader::SShader hullText = Host::Shader::Assemble(GetParam().Text);
    const Host::Shader::SShader domainText = Host::Shader::Assemble(kDomainText);
    CVertexShader* v = nullptr;
    CHullShader* h = nullptr;
    CDomainShader* d = nullptr;
    ASSERT_EQ(CreateVertexShader(vertexText.Tokens.data(), &v), 0u);
    std::unique_ptr<CVertexShader, SDeleteShader<CVertexShader>> vertex(v);
    const uint32_t hullResult = CreateHullShader(hullText.Tokens.data(), &h);
    std::unique_ptr<CHullShader, SDeleteShader<CHullShader>> hull(h);
    const uint32_t domainResult = CreateDomainShader(domainText.Tokens.data(), &d);
    std::unique_ptr<CDomainShader, SDeleteShader<CDomainShader>> domain(d);
    ASSERT_EQ(hullResult, 0u);
    ASSERT_EQ(domainResult, 0u);
    state->Binding(Stage::Vertex).Shader = vertex.get();
    state->Binding(Stage::Hull).Shader = hull.get();
    state->Binding(Stage::Domain).Shader = domain.get();
    CShaderWithStreamOutput streaming;
    Testing::StreamIntoBufferZero(streaming, StreamThreeRegisters, kStreamedBytes);
    const uint32_t patches = 11;
    std::vector<uint8_t> fill(patches * 64 * kStreamedBytes, 0xCD);
    DUDI::Test::CTestBuffer target(fill.data(), static_cast<uint32_t>(fill.size()));
    state->Topology = 32 + 3;
    Testing::StreamOutputInto(*state, streaming, target.Twin());
    pipeline->SetState(state.Get());
    SDrawParameters draw = {};
    draw.Kind = DrawKind::Draw;
    draw.VertexCount = patches * 3;
    ASSERT_EQ(pipeline->Draw(draw), 0u);
    EXPECT_TRUE(device.Errors.empty());

    const Host::Shader::CInterpreter vertexRun(vertexText, resources);
    const Host::Shader::CInterpreter hullRun(hullText, resources);
    const Host::Shader::CInterpreter domainRun(domainText, resources);
    std::vector<Host::Shader::SPatch> shaded;
    for (uint32_t p = 0; p < patches; ++p) {
        std::vector<Host::Shader::Registers> corners;
        for (uint32_t k = 0; k < 3; ++k) {
            Host::Shader::Registers inputs = {};
            inputs[0][0] = 3 * p + k;
            corners.push_back(vertexRun.RunVertex(inputs));
        }
        shaded.push_back(hullRun.RunHull(corners, p));
    }
    const uint32_t written = pipeline->GetStreamOutCount(0);
    std::vector<std::set<std::array<uint32_t, 3>>> pointsOfPatch(patches);
    for (uint32_t vertexIndex = 0; vertexIndex < written; ++vertexIndex) {
        uint32_t streamed[kStreamedBytes / 4];
        std::memcpy(streamed, target.Data() + kStreamedBytes * vertexIndex, sizeof(streamed));
        const uint32_t p = streamed[8];
        ASSERT_LT(p, patches) << "vertex " << vertexIndex;
        pointsOfPatch[p].insert({streamed[4], streamed[5], streamed[6]});
        const Host::Shader::Vector domainPoint = {streamed[4], streamed[5], streamed[6], 0};
        const Host::Shader::Registers outputs = domainRun.RunDomain(shaded[p], domainPoint, p);
        for (uint32_t word = 0; word < kStreamedBytes / 4; ++word) {
            EXPECT_EQ(streamed[word], outputs[word / 4][word % 4]) << "vertex " << vertexIndex << ", word " << word;
        }
    }
    EXPECT_NE(written, 0u);
    for (uint32_t p = 0; p < patches; ++p) {
        // Every edge has at least two segments, so each patch has a point off its corners.
        EXPECT_GT(pointsOfPatch[p].size(), 3u) << "patch " << p;
    }
}

// Today the first hull compiles one lane wide and the second four, so that both modes run.
INSTANTIATE_TEST_SUITE_P(HullPhases, CompiledTessellationDraw,
                         testing::Values(SHullCase{"InstancedFactors", std::string(kHullHead) + kInstancedFactors},
                                         SHullCase{"ConstantFactors", std::string(kHullHead) + kConstantFactors},
                                         SHullCase{"MovingCorners",
                                                   std::string(kHullHead) + kMovingCorners + kInstancedFactors}),
                         [](const testing::TestParamInfo<SHullCase>& info) { return info.param.Name; });

} // namespace
} // namespace DUDI
