/*
 * Creates shaders from short assembly programs and checks what creation derives from them:
 * descriptions, rewritten instruction lists, interface data and comparison variants. The fixture
 * keeps the latest D3D10 shader and returns a reference to the hardware shader inside it, so such
 * a reference is good only until the next creation or reset. Programs that should be refused go to
 * the host directly, because the fixture's own Create throws on failure. The host's handle count
 * shows whether shaders acquire and release what they should.
 */
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/il/printer.h"
#include "tests/d3d10/shaders/fake_shader_host.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

namespace Tests {
namespace {

using namespace Orrin3D;
using testing::ElementsAre;

class ShaderObjects : public testing::Test {
protected:
    // Replaces the shader of the previous call, so references obtained from that one must no
    // longer be used. The cast is unchecked: TShader has to fit the stage that the text names. It
    // throws instead of asserting, since a function that returns a reference has nothing to return
    // on failure.
    template <typename TShader>
    TShader& Create(const std::string& text)
    {
        m_Shader = m_Host.Create(text);
        if (!m_Shader) {
            throw std::runtime_error("not created: " + text);
        }
        return static_cast<TShader&>(*m_Shader->GetHardwareShader());
    }

    // Works only for buffers that the fake host created.
    static const std::vector<uint32_t>& Words(D3D10::CShaderBuffer* buffer)
    {
        return static_cast<CFakeShaderHost::SBuffer*>(buffer)->Words;
    }

    // Declared before the shader, and so destroyed after it: the shader still needs the host to
    // release its handles.
    CFakeShaderHost m_Host;
    Plinth::CRef<D3D10::CShader> m_Shader;
};

TEST_F(ShaderObjects, AnOutputIsSaturatedOnlyWhenItsLastWriteSaturatesAllOfIt)
{
    // The last write decides, whatever came before it. In the third row, sincos overwrites x alone
    // and that is enough to spoil the output. The fourth never writes w, and in the fifth the
    // write may not run at all.
    const std::pair<const char*, bool> cases[] = {
        {"add o0, r0, r0; mov_sat o0, r0", true},         {"mov_sat o0, r0; add o0, r0, r0", false},
        {"mov_sat o0, r0; sincos null, o0.x, r0", false}, {"mov_sat o0.xyz, r0", false},
        {"if_z r0.x; mov_sat o0, r0; endif", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Create<CPixelShader>(std::string("ps_5_0; dcl_output o0.xyzw; dcl_temps 1;") + text)
                      .Description()
                      .SaturatedOutputs[0],
                  expected)
            << text;
    }
}

TEST_F(ShaderObjects, PixelInputsAndOutputsAreSummarised)
{
    const CPixelShader& shader =
        Create<CPixelShader>(R"(ps_5_0; dcl_input_ps linear centroid v1.xyz; dcl_input_ps constant v3.x
        dcl_input_ps_sgv constant v4.x, is_front_face; dcl_output o2.xyzw; dcl_output oDepthLE; ret)");
    const CShaderInputDecl& inputs = shader.Declarations().Inputs;
    const SPixelShaderDescription& description = shader.Description();

    // The rasterized depth takes a free register, not that of v3.
    EXPECT_EQ(inputs[0].ComponentsOf(SystemValue::Position), kMaskZ);
    // Register 2 is not declared, yet it gets a full mask and, further down, counts as constant.
    // Bits 2, 3 and 4 of the mask are that register, v3 and v4, while bit 1 stays clear for the
    // linear v1.
    EXPECT_EQ(inputs[3].Mask, kMaskX);
    EXPECT_EQ(inputs[2].Mask, kMaskXYZW);
    EXPECT_EQ(description.AttributeCount, 4u);
    EXPECT_EQ(description.ConstantInterpolationMask, 0b11100u);
    EXPECT_EQ(description.ConservativeDepth, ILComparison::LessEqual);
    EXPECT_TRUE(description.UsesLinearCentroid && !description.RunsPerSample);
    // The depth output is not a render target, which leaves o2 as the only entry.
    EXPECT_THAT(description.RenderTargetOutputs, ElementsAre(testing::FieldsAre(2u, 2u)));
}

TEST_F(ShaderObjects, EmitsAreClassifiedByTheirPlace)
{
    // The result is returned by value, so it outlives the shader that the next call replaces.
    const auto analyse = [&](const std::string& text) {
        return Create<CGeometryShader>("gs_4_0; dcl_temps 1;" + text).Description().Emits;
    };
    // In flow control; top level only; in a loop or switch; conditional call or return; conditional emits.
    EXPECT_THAT(analyse("emit; emit; cut"), testing::FieldsAre(false, true, false, false, 0u));
    // A cut inside a branch is enough to set the first field, although the emit is at the top
    // level. The last field stays 0, as it counts emits and not cuts.
    EXPECT_THAT(analyse("emit; if_z r0.x; cut; endif"), testing::FieldsAre(true, true, false, false, 0u));
    // One emit in each branch gives a count of 1 and not 2.
    EXPECT_THAT(analyse("if_z r0.x; emit; else; emit; endif"), testing::FieldsAre(true, false, false, false, 1u));
    EXPECT_THAT(analyse("loop; emit; breakc_z r0.x; endloop"), testing::FieldsAre(true, false, true, false, 0u));
    // The passes have made a loop of the early return by then.
    EXPECT_THAT(analyse("retc_z r0.x; emit"), testing::FieldsAre(true, false, true, false, 0u));
}

TEST_F(ShaderObjects, AGeometryIndexRangeCoversRegistersNotVertices)
{
    // The first index is the vertex and the second the register. The range starts at register 1 of
    // 3 vertices and is 2 long, so it covers registers 1 and 2. Taken along the vertices, it would
    // give another result.
    const auto& shader =
        Create<CGeometryShader>("gs_4_0; dcl_input v[3][1].x; dcl_input v[3][2].x; dcl_indexrange v[3][1].x, 2; "
                                "dcl_temps 1; mov r0.x, v[0][r0.x + 1].x");
    EXPECT_THAT(std::vector(shader.Declarations().Inputs.GetIndexedRegisters().begin(),
                            shader.Declarations().Inputs.GetIndexedRegisters().end()),
                ElementsAre(1, 2));
}

TEST_F(ShaderObjects, StreamOutputNeedsNoCode)
{
    // An entry holds stream, slot, register and mask. Slot 0 receives four components of register
    // 1 and a gap of one, which makes its stride 20 bytes. Slot 2 receives two components of
    // register 0 from stream 1, or 8 bytes. Slot 1 is unused, with stride 0.
    D3D11DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY entries[] = {
        {0, 0, 1, 15}, {0, 0, D3D10_SO_DDI_REGISTER_INDEX_DENOTING_GAP, 1}, {1, 2, 0, 3}};
    const uint32_t strides[] = {20, 0, 8};
    Plinth::CRef<D3D10::CGeometryShader> shader;
    const auto create = [&] {
        // The code pointer is null, so the shader consists of its stream output alone. The lambda
        // reads the entries anew at each call, which the second half of the test relies on.
        return D3D10::CGeometryShader::CreateWithStreamOutput({nullptr, entries, 3, strides, 3, 1}, nullptr, nullptr,
                                                              m_Host, shader);
    };
    ASSERT_EQ(create(), Status::Success);
    const CStreamOutput& output =
        *static_cast<CGeometryShader*>(shader->GetHardwareShader())->Description().StreamOutput;
    // The gap is not counted as a register entry, and the unused slot 1 is not counted as a
    // buffer.
    EXPECT_EQ(output.GetRegisterEntryCount(), 2u);
    EXPECT_EQ(output.GetUsedBufferCount(), 2u);
    // The stored order differs from that of the declaration: slot 2, register 0, mask 3, stream 1.
    EXPECT_THAT(output.GetEntries()[2], testing::FieldsAre(2u, 0u, 3u, 1u));

    // D3D11 has four stream output slots, 0 to 3, so slot 4 is the first that has to be refused.
    entries[2].OutputSlot = 4;
    EXPECT_EQ(create(), Status::Failed);
}

TEST_F(ShaderObjects, SharedMemoryIsLaidOutInOrder)
{
    const auto& description = Create<CComputeShader>(R"(cs_5_0; dcl_tgsm_raw g0, 100; dcl_tgsm_structured g2, 12, 2
        dcl_thread_group 32, 32, 1; dcl_thread_group 1, 1, 1; sync_g_t)")
                                  .Description();
    // The 100 bytes of g0 come first, so g2 starts at 100. It adds 12 * 2 = 24 bytes, for a total
    // of 124.
    EXPECT_EQ(description.SharedMemory[2].Offset, 100u);
    EXPECT_EQ(description.SharedMemorySize, 124u);
    // Of the two thread group declarations, the first one counts.
    EXPECT_THAT(*description.ThreadGroupSize, ElementsAre(32, 32, 1));
    EXPECT_TRUE(description.UsesBarrier);
}

// A group runs at most 1024 threads, in no more than 32 KB of shared memory.
TEST_F(ShaderObjects, AComputeShaderBeyondItsGroupOrMemoryLimitsIsRefused)
{
    // Pairs of rows sit on either side of a limit: 32 * 32 * 1 is exactly 1024 threads, and 32764
    // + 4 is exactly 32768 bytes, while 32764 + 8 is over. The structured row needs 12 * 3000 =
    // 36000 bytes. A group with a zero dimension or without a declaration is refused too.
    const std::pair<const char*, bool> cases[] = {
        {"dcl_thread_group 32, 32, 1", true},
        {"dcl_thread_group 1, 1, 1024", true},
        {"dcl_thread_group 32, 32, 2", false},
        {"dcl_thread_group 2048, 1, 1", false},
        {"dcl_thread_group 0, 1, 1", false},
        {"dcl_thread_group 65536, 65536, 1", false}, // whose product wraps to 0 in 32 bits
        {"", false},
        {"dcl_thread_group 1, 1, 1; dcl_tgsm_raw g0, 32768", true},
        {"dcl_thread_group 1, 1, 1; dcl_tgsm_raw g0, 32764; dcl_tgsm_raw g1, 4", true},
        {"dcl_thread_group 1, 1, 1; dcl_tgsm_raw g0, 32764; dcl_tgsm_raw g1, 8", false},
        {"dcl_thread_group 1, 1, 1; dcl_tgsm_structured g0, 12, 3000", false},
    };
    for (const auto& [declarations, isCreated] : cases) {
        EXPECT_EQ(m_Host.Create(std::string("cs_5_0; ") + declarations + "; ret") != nullptr, isCreated)
            << declarations;
    }
}

// A program that uses a register it did not declare, or an operation above the device's level, is refused. The
// translation keeps a temporary of its own after the declared ones.
TEST_F(ShaderObjects, AProgramThatBreaksItsDeclarationsOrItsLevelIsRefused)
{
    const std::string geometry = "gs_5_0; dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_maxout 1; "
                                 "dcl_temps 1; dcl_gsinstances 2; ";
    const std::string doubles = "ps_5_0; dcl_globalflags enableDoublePrecisionFloatOps; dcl_temps 1; "
                                "dadd r0.xy, r0.xyxy, r0.zwzw; ret";
    // The first two pairs of rows differ in one thing each, the declaration of vGSInstanceID and
    // the level, so that the refusal can have no other cause. The fifth row reads r2 because r1,
    // the first after the declared r0, is the translation's own temporary.
    const struct {
        ShaderLevel Level;
        std::string Text;
        bool IsCreated;
    } cases[] = {
        {ShaderLevel::Model5_0, geometry + "dcl_input vGSInstanceID; mov r0.x, vGSInstanceID; ret", true},
        {ShaderLevel::Model5_0, geometry + "mov r0.x, vGSInstanceID; ret", false},
        {ShaderLevel::Model5_0, doubles, true},
        {ShaderLevel::Model4_1, doubles, false},
        {ShaderLevel::Model5_0, "ps_5_0; dcl_temps 1; mov r0, r2; ret", false},
        {ShaderLevel::Model5_0, "ps_5_0; dcl_output o0.xyzw; mov o1, l(0, 0, 0, 0); ret", false},
    };
    for (const auto& row : cases) {
        // Set before the creation, which asks the host for its level.
        m_Host.Level = row.Level;
        EXPECT_EQ(m_Host.Create(row.Text) != nullptr, row.IsCreated) << static_cast<int>(row.Level) << ": " << row.Text;
    }
}

// Gathers with offsets into one texture three times or more are worth a constant prepared for that texture.
TEST_F(ShaderObjects, TheTextureGatheredWithOffsetsMostOftenIsFoundFromThreeGathers)
{
    // Writes the given number of gathers with an immediate offset from one texture.
    const auto gathers = [](uint32_t resource, uint32_t count) {
        std::string text;
        for (uint32_t gather = 0; gather < count; ++gather) {
            text += "gather4_aoffimmi(1,0,0) r0, r0.xyxx, t" + std::to_string(resource) + ".xyzw, s0.x; ";
        }
        return text;
    };
    // Two gathers are too few. With three each, t1 wins over t2 although t2 comes first in the
    // program, so a tie goes to the lower register. In the last row a gather without an offset
    // does not count, which leaves t1 at two.
    const struct {
        std::string Program;
        std::optional<uint32_t> Expected;
    } cases[] = {
        {gathers(1, 2), std::nullopt},
        {gathers(0, 2) + gathers(1, 3), 1u},
        {gathers(2, 3) + gathers(1, 3), 1u},
        {"gather4 r0, r0.xyxx, t1.xyzw, s0.x; " + gathers(1, 2), std::nullopt},
    };
    const std::string declarations = "ps_5_0; dcl_sampler s0, mode_default; dcl_temps 1; "
                                     "dcl_resource_texture2d (float,float,float,float) t0; "
                                     "dcl_resource_texture2d (float,float,float,float) t1; "
                                     "dcl_resource_texture2d (float,float,float,float) t2; ";
    for (const auto& row : cases) {
        EXPECT_EQ(Create<CPixelShader>(declarations + row.Program + "ret").GetMostOffsetSampledResource(), row.Expected)
            << row.Program;
    }
}

// Has no control point phase, so the phases that the tests append are fork and join phases only.
const std::string kHullDeclarations =
    "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;";

TEST_F(ShaderObjects, AReturnEndsOnlyItsOwnForkInstance)
{
    // The two instances are unrolled into one phase, with the instance id replaced by 0 and then
    // 1. Each copy sits in a loop that runs at most once, so the early return becomes a break out
    // of its own copy. A plain return there would end the second instance along with the first.
    const auto& fork = Create<CHullShader>(kHullDeclarations + R"(hs_fork_phase; dcl_hs_fork_phase_instance_count 2
        dcl_input vForkInstanceID; dcl_output o0.x; retc_z vForkInstanceID.x; mov o0.x, l(7); ret)")
                           .Description()
                           .Fork;
    ASSERT_EQ(fork.TotalInstanceCount, 1u);
    EXPECT_EQ(ToString(fork.Phases[0]->Declarations().InstructionList),
              "Loop\nBreakC_z l(0, 0, 0, 0)\nMov o0.x, l(7)\nBreak\nEndLoop\n"
              "Loop\nBreakC_z l(1, 1, 1, 1)\nMov o0.x, l(7)\nBreak\nEndLoop\nRet\nEnd\n");
}

TEST_F(ShaderObjects, AHullSubroutineIsCopiedWholeIntoItsCallers)
{
    // The join phase declares three temporaries, r0 to r2, which makes r3 the first that is free
    // in each phase. The subroutine stands after the join phase in the text, but only the fork
    // phase calls it.
    const auto& description = Create<CHullShader>(kHullDeclarations + R"(hs_fork_phase; dcl_temps 1; call l0; ret
        hs_join_phase; dcl_temps 3; ret; label l0; if_z r0.x; ret; endif; udiv null, r0, r0, r0; ret)")
                                  .Description();
    // The discarded quotient goes to a register that no phase uses.
    EXPECT_EQ(ToString(description.Fork.Phases[0]->Declarations().InstructionList),
              "Call label 0\nRet\nLabel label 0\nIf_z r0.xxxx\nRet\nEndIf\nUDiv r3._, r0, r0, r0\nRet\nEnd\n");
    // The join phase makes no call, so it gets no copy of the subroutine.
    EXPECT_EQ(ToString(description.Join.Phases[0]->Declarations().InstructionList), "Ret\nEnd\n");
}

TEST_F(ShaderObjects, HullPhasesThatRunOnceAreMerged)
{
    // The first phase runs three times and stays as it is. The second and third run once each and
    // are joined into one.
    const auto& description = Create<CHullShader>(kHullDeclarations + R"(
        hs_fork_phase; dcl_hs_fork_phase_instance_count 3; ret
        hs_fork_phase; dcl_output o0.x; mov o0.x, l(1); ret
        hs_fork_phase; dcl_input vicp[3][2].y; dcl_output o0.y; mov o0.y, vicp[1][2].y; ret)")
                                  .Description();
    ASSERT_EQ(description.Fork.Phases.size(), 2u);
    const CPatchConstantShader& merged = *description.Fork.Phases[1];
    // The return of the first of the two is dropped, as it would end the merged phase before the
    // second part ran.
    EXPECT_EQ(ToString(merged.Declarations().InstructionList), "Mov o0.x, l(1)\nMov o0.y, v0[1][2].yyyy\nRet\nEnd\n");
    EXPECT_EQ(merged.Declarations().Outputs[0].Mask, kMaskXY);
    // The merged phase follows the three instances of the first one, so its base is 3 and the
    // total is 3 + 1 = 4.
    EXPECT_EQ(merged.InstanceBase, 3u);
    EXPECT_EQ(description.GetPatchConstantInstanceCount(), 4u);
    EXPECT_TRUE(description.ControlPointPhase->IsPassThrough);
}

TEST_F(ShaderObjects, LargeControlPointsAreCopiedByAPhaseOfTheirOwn)
{
    // Declares no control point phase either, but this time it cannot be left as a pass-through.
    const auto& phase =
        Create<CHullShader>(R"(hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 32
        hs_fork_phase; dcl_input vicp[32][4].xy; ret)")
            .Description()
            .ControlPointPhase;
    EXPECT_FALSE(phase->IsPassThrough);
    // A phase is generated that copies one point per run, the one named by its own id, and only
    // the declared xy of register 4.
    EXPECT_EQ(ToString(phase->Declarations().InstructionList),
              "Mov r0, vOutputControlPointId\nMov o4.xy, v4[r0.x]\nEnd\n");
}

// An interface of two elements with one call site, and two tables that both name fb0. The body fb1
// is in no table, but takes a number all the same.
const std::string kInterfaceShader =
    R"(vs_5_0; dcl_immediateConstantBuffer { {1, 2, 3, 4} }; dcl_function_body fb0; dcl_function_body fb1
    dcl_function_table ft0 = {fb0}; dcl_function_table ft1 = {fb0}; dcl_interface fp0[2][1] = {ft0, ft1}
    fcall fp0[1][0]; ret; label fb0; ret; label fb1; ret)";

TEST_F(ShaderObjects, InterfaceCallsReadTheRecordOfTheBoundBody)
{
    CVertexShader& shader = Create<CVertexShader>(kInterfaceShader);
    CShaderLinkage& linkage = shader.Bindings().Linkage;
    // The bodies fb0 and fb1 have numbers 0 and 1. The second table's use of fb0 is given the next
    // free number, 2, as an alias, and so the call site lists 0 and 2.
    EXPECT_THAT(linkage.GetAliases(0), ElementsAre(2));
    EXPECT_THAT(linkage.FindInterface(1)->CallSites[0].Bodies, ElementsAre(0, 2));
    EXPECT_EQ(shader.Declarations().InstructionList.GetInstruction(0).Sources[0],
              SILSource(IL::Constant(kInterfaceConstantBuffer, 3)));
    // The host makes no kernels, so the test itself sets the records, one for each table: 10 for
    // ft0 and 11 for ft1.
    linkage.FindInterface(1)->CallSites[0].Records = {{10}, {11}};

    const D3D11DDIARG_POINTERDATA instances[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {}};
    ASSERT_EQ(m_Shader->ApplyShaderInterfaceBindings({{1, 0, 0}}, instances), Status::Success);
    // Four registers of four words. The first two hold the instances of the two elements with the
    // words of each pair swapped, so 1, 2, 3, 4 becomes 2, 1, 4, 3. The next two hold the records:
    // element 0 is bound to table 1 and gets 11, and element 1 is bound to table 0 and gets 10.
    // The call goes through element 1, hence the read of register 3 checked above.
    EXPECT_THAT(Words(m_Shader->GetClassInstanceBuffer()),
                ElementsAre(2, 1, 4, 3, 6, 5, 8, 7, 11, 0, 0, 0, 10, 0, 0, 0));
    EXPECT_THAT(Words(m_Shader->GetImmediateConstantBuffer()), ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(m_Host.LiveHandles, 1);
    // There is no table 9, so the binding is refused.
    EXPECT_EQ(m_Shader->ApplyShaderInterfaceBindings({{9}}, instances), Status::Failed);
}

TEST_F(ShaderObjects, AShaderOfManyBodiesIsCompiledWhenItsInterfacesAreBound)
{
    std::string text = "vs_5_0;";
    // Declares 513 bodies, of which only fb0 is in a table or has code.
    for (int body = 0; body <= 512; ++body) {
        text += "dcl_function_body fb" + std::to_string(body) + ";";
    }
    Create<CVertexShader>(text +
                          "dcl_function_table ft0 = {fb0}; dcl_interface fp0[1][1] = {ft0}; fcall fp0[0][0]; ret; "
                          "label fb0; ret");
    // Creation succeeds but acquires nothing yet.
    EXPECT_FALSE(m_Shader->GetStateHandle());
    const D3D11DDIARG_POINTERDATA instance = {};
    // The same binding is applied twice: the second time has to find the shader of the first, and
    // the count below stays at 1.
    for (int time = 0; time < 2; ++time) {
        EXPECT_EQ(m_Shader->ApplyShaderInterfaceBindings({{0}}, &instance), Status::Success);
    }
    EXPECT_TRUE(m_Shader->GetStateHandle());
    EXPECT_EQ(m_Host.LiveHandles, 1);
}

TEST_F(ShaderObjects, ACopyOutlivesItsSource)
{
    // Kept as a string, because the shader that it was printed from is released below.
    const std::string program = ToString(Create<CVertexShader>(kInterfaceShader).Declarations().InstructionList);
    Plinth::CRef<D3D10::CVertexShader> copy;
    // No code is given: the program comes from the source shader alone.
    ASSERT_EQ(D3D10::CVertexShader::Create(nullptr, m_Shader.Get(), m_Host, copy), Status::Success);
    m_Shader.Reset();
    EXPECT_EQ(ToString(copy->GetStateHandle()->Declarations().InstructionList), program);
    EXPECT_THAT(Words(copy->GetImmediateConstantBuffer()), ElementsAre(1, 2, 3, 4));
}

// The first comparison sample of a 2D texture decides; later ones count only with its opcode and sampler.
TEST_F(ShaderObjects, ShadowSamplingFollowsTheFirstComparisonSampleOfA2DTexture)
{
    // The cube t0 is passed over, so the sample of t1 decides: sample_c_lz with s1. t2 is sampled
    // with another opcode and t3 with another sampler, which leaves t4 as the only one to join t1.
    const SPixelShaderDescription& description = Create<CPixelShader>(R"(ps_5_0
        dcl_sampler s1, mode_comparison; dcl_sampler s2, mode_comparison
        dcl_resource_texturecube (float,float,float,float) t0; dcl_resource_texture2d (float,float,float,float) t1
        dcl_resource_texture2d (float,float,float,float) t2; dcl_resource_texture2d (float,float,float,float) t3
        dcl_resource_texture2d (float,float,float,float) t4; dcl_output o0.xyzw; dcl_temps 1
        sample_c r0.x, r0, t0, s1, r0.w; sample_c_lz r0.y, r0, t1, s1, r0.w; sample_c r0.z, r0, t2, s1, r0.w
        sample_c_lz r0.w, r0, t3, s2, r0.w; sample_c_lz r0.x, r0, t4, s1, r0.w; mov o0, r0)")
                                                     .Description();
    ASSERT_TRUE(description.ShadowSampling);
    const SShadowSampling& shadow = *description.ShadowSampling;
    EXPECT_EQ(shadow.Opcode, ILOpcode::SampleCLz);
    EXPECT_EQ(shadow.Sampler, 1u);
    for (uint32_t resource = 0; resource < 5; ++resource) {
        EXPECT_EQ(shadow.IsShadowResource(resource), resource == 1 || resource == 4) << resource;
    }
}

TEST_F(ShaderObjects, AComparisonVariantServesOnlyTheStateThatItWasKeyedFor)
{
    CPixelShader& plain = Create<CPixelShader>(
        R"(ps_5_0; dcl_sampler s2, mode_comparison; dcl_resource_texture2d (float,float,float,float) t0
        dcl_temps 1; sample_c r0, r0, t0, s2, r0.x)");
    // The plain shader and its two comparison variants hold a handle each.
    EXPECT_EQ(m_Host.LiveHandles, 3);
    m_Host.Bound = &plain;
    // Sets the sampler state, lets the selector choose and returns what it bound. The selection
    // reports success even when it falls back to the plain shader.
    const auto select = [&](CompareFunction function, TextureFilter filter) {
        m_Host.Sampler.Comparison = function;
        m_Host.Sampler.MinFilter = m_Host.Sampler.MagFilter = filter;
        EXPECT_TRUE(plain.VariantSelector->SelectComparisonVariant());
        return m_Host.Bound;
    };
    // Each of the first two states takes one of the two variants and fixes its key.
    const auto linear = select(CompareFunction::Less, TextureFilter::Linear);
    const auto point = select(CompareFunction::Equal, TextureFilter::Point);
    EXPECT_THAT(m_Host.Keys[linear], testing::FieldsAre(true, 2u, CompareFunction::Less, TextureFilter::Linear, true));
    EXPECT_THAT(m_Host.Keys[point], testing::FieldsAre(true, 2u, CompareFunction::Equal, TextureFilter::Point, true));
    // Both variants are keyed by now, so a third state is served by the plain shader. The first
    // state still finds its variant afterwards, which shows that the keys were not overwritten.
    EXPECT_EQ(select(CompareFunction::Greater, TextureFilter::Linear), &plain);
    EXPECT_EQ(select(CompareFunction::Less, TextureFilter::Linear), linear);
    // The sampler matches the first variant again, but the format of the view does not.
    m_Host.View.Format = DriverFormat::R32_FLOAT;
    EXPECT_EQ(select(CompareFunction::Less, TextureFilter::Linear), &plain);
}

TEST_F(ShaderObjects, CreationReportsEveryLackOfMemory)
{
    // Assembled outside the sweep, so that its allocations are not among those made to fail.
    const Host::Shader::SShader source = Host::Shader::Assemble(kInterfaceShader);
    // Some of the refusals must strike while the host prepares the program, whose lack of memory comes back through
    // the acquisition.
    size_t preparationsStruck = 0;
    // The old function is captured by value. Captured by reference, it would be the new lambda,
    // which would then call itself without end.
    m_Host.Prepare = [&, prepare = m_Host.Prepare](Orrin3D::CShader& shader) {
        const Status status = prepare(shader);
        preparationsStruck += status == Status::OutOfMemory;
        return status;
    };
    // Each pass makes a later allocation fail. The sweep ends at the first index that the creation
    // does not reach, when it succeeds untouched.
    for (size_t index = 0;; ++index) {
        Plinth::CRef<D3D10::CVertexShader> shader;
        std::optional<::Test::CFailingAllocation> failing(std::in_place, index);
        const Status status = D3D10::CVertexShader::Create(source.Tokens.data(), nullptr, m_Host, shader);
        const bool struck = failing->Struck();
        // Lifted before the assertions, whose own allocations must not fail.
        failing.reset();
        ASSERT_EQ(status, struck ? Status::OutOfMemory : Status::Success) << index;
        // A failed creation has to give back whatever it had acquired. After a success the shader
        // is still alive at this point and holds its one handle.
        ASSERT_EQ(m_Host.LiveHandles, struck ? 0 : 1) << index;
        if (!struck) {
            break;
        }
    }
    // Without this, the test would still pass if no refusal had fallen within the preparation.
    EXPECT_GT(preparationsStruck, 0u);
}

} // namespace
} // namespace Tests
