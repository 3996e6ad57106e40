// The calls of the view's routines. The sampling call refuses the operations whose routine the view record holds for
// four lanes only: at one or eight lanes the call would go through offset 0 of the record. A texel load passes its
// staged coordinates, and what one call returns in the scratch area is read before the next call overwrites it.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/sampled_texture.h"
#include "encoder/encoder.h"
#include "host/shader/assembler.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"
#include "tests/brisk/codegen/frame_only_generator.h"

#include <gtest/gtest.h>

namespace WGFShaderCompiler {
namespace {

using WGFShaderCompilerEncoder::CEncoder;

// The code that EmitSampleCall of the opcode ends with at the lane count, 0 when it returns.
int32_t SampleCallCode(uint32_t opcode, uint32_t lanes)
{
    CEncoder encoder(WGFShaderCompilerEncoder::VexInstructionTable);
    encoder.Reset(0, lanes == 8 ? 1 : 0);
    const GeneratorForm form = lanes == 1 ? GeneratorForm::Scalar : GeneratorForm::StructureOfArrays;
    CFrameOnlyGenerator<3> generator(&encoder, form, lanes);
    SVertexShader shader(generator, {ToNumber(form), lanes, 3});
    generator.EmitFunctionEntry();
    ExpressionQuadScalar quad;
    quad.m_Opcode = opcode;
    quad.m_Operands[1].Record.Class = OperandClass::Immediate;
    quad.m_Operands[2].Record.Class = OperandClass::Immediate;
    try {
        generator.EmitSampleCall(&quad, Reg::None, Reg::None);
    } catch (const BriskException& e) {
        return e.Code();
    }
    return 0;
}

TEST(ResourceCallEmitters, SampleAndSampleCompareRefuseAtOneAndEightLanes)
{
    for (const uint32_t opcode : {QOP_SAMPLE, QOP_SAMPLE_C}) {
        for (const uint32_t lanes : {1u, 8u}) {
            EXPECT_EQ(SampleCallCode(opcode, lanes), BriskCode::CpuLevelUnsupported)
                << "opcode " << opcode << ", " << lanes << " lanes";
        }
    }
}

// A load routine of the test's view record: each lane's texel is its coordinates plus c x 0x100 in component c, and
// the routine notes what it was called with. The shaders declare an array, whose loads stage all of x, y and the slice.
struct SLoadCall {
    const void* First = nullptr;
    uint32_t Offsets = 0;
    uint32_t Count = 0;
};
SLoadCall g_LoadCall;
uint32_t g_LoadLanes = 0;

void ZOQ_MS_ABI LoadTexels(const void* first, const uint32_t* coordinates, uint32_t* result, const uint32_t* offsets)
{
    g_LoadCall = {first, *offsets, g_LoadCall.Count + 1};
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t lane = 0; lane < g_LoadLanes; ++lane) {
            result[g_LoadLanes * c + lane] = coordinates[g_LoadLanes * c + lane] + 0x100 * c;
        }
    }
}

// A view record whose every load routine is LoadTexels; one lane calls the routine of its level.
DUDI::SampledTexture LoadingView()
{
    DUDI::SampledTexture view{};
    view.LoadSlots.Load4 = reinterpret_cast<DUDI::ViewRoutine>(&LoadTexels);
    view.LoadSlots.Load8 = reinterpret_cast<DUDI::ViewRoutine>(&LoadTexels);
    for (DUDI::ViewRoutine& routine : view.LoadRoutines) {
        routine = reinterpret_cast<DUDI::ViewRoutine>(&LoadTexels);
    }
    return view;
}

const char* const kTexelLoad = R"(vs_4_0
dcl_resource_texture2darray (float,float,float,float) t3
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
ld_aoffimmi(1,-2,0) o0.xyzw, v1.xyzw, t3.xyzw
ret
)";

TEST(ResourceCallEmitters, ATexelLoadCallsTheViewsRoutineWithTheStagedCoordinates)
{
    const Host::Shader::SShader shader = Host::Shader::Assemble(kTexelLoad);
    const DUDI::SampledTexture view = LoadingView();
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        std::vector<Host::Shader::Registers> inputs(form.Lanes);
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            inputs[lane][1] = {lane, 10 + lane, 20 + lane, 0};
        }
        g_LoadCall = {};
        g_LoadLanes = form.Lanes;
        const ::Test::SVertexRun run =
            ::Test::RunVertexShader(shader, form, kDefaultFeatureBits, {}, inputs, {{3, &view}});
        ASSERT_EQ(run.Result, 0) << form.Name;
        EXPECT_EQ(g_LoadCall.Count, 1u) << form.Name;
        EXPECT_NE(g_LoadCall.Offsets, 0u) << form.Name;
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            const Host::Shader::Vector expected = {lane, 10 + lane + 0x100, 20 + lane + 0x200, 0x300};
            EXPECT_EQ(run.Outputs[lane][0], expected) << form.Name << ", lane " << lane;
        }
    }
}

// Every load returns its texel in the same scratch entry, so a component of one load that is read late must be read
// before the next call, even when a load between the two is dropped as unread: r4.z comes from the first load.
const char* const kLoadsAroundAnUnreadLoad = R"(vs_4_0
dcl_resource_texture2darray (float,float,float,float) t3
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_temps 8
mov r4, l(0, 0, 0, 0)
ld r4.xz, v1.xyzw, t3.yxxz
ld r6.x, v1.xyzw, t3.xyzw
ld r4.xy, r4.xxxy, t3.wzyx
mov o0.xyzw, r4.xyzw
ret
)";

TEST(ResourceCallEmitters, AnEarlierLoadsComponentIsReadBeforeALaterCallAcrossAnUnreadLoad)
{
    const Host::Shader::SShader shader = Host::Shader::Assemble(kLoadsAroundAnUnreadLoad);
    const DUDI::SampledTexture view = LoadingView();
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        std::vector<Host::Shader::Registers> inputs(form.Lanes);
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            inputs[lane][1] = {lane, 10 + lane, 20 + lane, 30 + lane};
        }
        g_LoadCall = {};
        g_LoadLanes = form.Lanes;
        const ::Test::SVertexRun run =
            ::Test::RunVertexShader(shader, form, kDefaultFeatureBits, {}, inputs, {{3, &view}});
        ASSERT_EQ(run.Result, 0) << form.Name;
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            // The first load gives (x, y + 0x100, z + 0x200, w + 0x300) of the lane's v1; r4.x is its y, r4.z its x.
            const uint32_t firstY = 10 + lane + 0x100;
            const uint32_t firstX = lane;
            // The second load reads at (r4.x, r4.x, r4.x, 0): its w and z.
            const Host::Shader::Vector expected = {0x300, firstY + 0x200, firstX, 0};
            EXPECT_EQ(run.Outputs[lane][0], expected) << form.Name << ", lane " << lane;
        }
    }
}

} // namespace
} // namespace WGFShaderCompiler
