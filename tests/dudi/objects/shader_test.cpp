/*
 * Checks what shader analysis and the copy-routine builders leave in the shader objects. The first
 * tests set fields by hand and ask GetLaneWidth, while the analysis tests hand assembly text to
 * Analyze and read back the recorded declarations, flags and widths. The CopyRoutines tests go a
 * step further: after Analyze they build a routine, run it through RunCopy over a record of
 * recognisable words and compare what it wrote. Their fixture lends a code generator to the global
 * state manager, so it is pushed before a build and taken back afterwards.
 */
#include "dudi/codegen/copy_code_generator.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/shader.h"
#include "tests/dudi/support/analyzed_shader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace DUDI {
namespace {

// A geometry shader runs four lanes wide only when its lanes cannot diverge in what they emit and its vertices fit
// the lane buffers; a shader that declares instances or emits in loops runs one lane at a time.
TEST(ShaderLaneWidth, GeometryShadersRunOneLaneWhereLanesWouldDiverge)
{
    struct SCase {
        const char* Name;
        // Applied on top of the baseline set in the loop, so that a row holds a single deviation
        // and a width of 1 can be blamed on it.
        std::function<void(CGeometryShader&)> Change;
        uint32_t Width;
    };
    // The buffer rows come down to vertices times registers. With the baseline's 3 vertices, 6
    // outputs or 6 inputs make 18 registers and cost the four lanes, while 5 inputs make 15 and
    // keep them.
    const SCase cases[] = {
        {"simple triangles", [](CGeometryShader&) {}, 4},
        {"dynamic input index", [](CGeometryShader& s) { s.m_DynamicInputIndex = 1; }, 1},
        {"cut inside a conditional", [](CGeometryShader& s) { s.m_CutsInsideConditionals = 1; }, 1},
        {"emit inside a conditional", [](CGeometryShader& s) { s.m_EmitsInsideConditionals = 2; }, 1},
        {"five output vertices", [](CGeometryShader& s) { s.m_MaxOutputVertexCount = 5; }, 1},
        {"outputs past the lane buffer", [](CGeometryShader& s) { s.m_OutputDeclaration.ElementCount = 6; }, 1},
        {"inputs past the lane buffer", [](CGeometryShader& s) { s.m_InputDeclaration.ElementCount = 6; }, 1},
        {"inputs that just fit", [](CGeometryShader& s) { s.m_InputDeclaration.ElementCount = 5; }, 4},
        {"stream instructions", [](CGeometryShader& s) { s.m_UsesStreamInstructions = 1; }, 1},
        {"patch input", [](CGeometryShader& s) { s.m_InputPrimitive = 8 + 3; }, 1},
        {"instances or emits in loops", [](CGeometryShader& s) { s.m_NeedsOneLane = 1; }, 1},
    };
    for (const SCase& c : cases) {
        // A new shader per row keeps the change of one row from leaking into the next.
        CGeometryShader shader;
        // The baseline has to qualify for four lanes by itself, which the first row proves;
        // otherwise the rows that expect 1 would show nothing. It takes 3 * 2 = 6 input registers
        // and 3 * 4 = 12 output registers.
        shader.m_InputPrimitive = 3; // triangle
        shader.m_OutputTopology = 5;
        shader.m_MaxOutputVertexCount = 3;
        shader.m_InputDeclaration.ElementCount = 2;
        shader.m_OutputDeclaration.ElementCount = 4;
        c.Change(shader);
        EXPECT_EQ(shader.GetLaneWidth(), c.Width) << c.Name;
    }
}

TEST(ShaderLaneWidth, ComputeShadersRunFourLanesForWholeQuadsOfThreads)
{
    // The thread count must be a multiple of 4: 64 and 4 qualify, but 6 would leave a second quad
    // half filled and runs one lane wide. The first entry names std::pair because the list's
    // element type is deduced from it; the bare braces after it then convert to that type.
    for (const auto& [threads, width] : {std::pair{64u, 4u}, {4u, 4u}, {6u, 1u}, {1u, 1u}}) {
        CSWCSShader shader;
        shader.m_ThreadCount = threads;
        EXPECT_EQ(shader.GetLaneWidth(), width) << threads;
    }
}

using Testing::Analyze;

// The text must keep starting with the eight characters "gs_4_0; ", because the case with one
// declared instance skips them with kTriangleIn + 8 to put gs_5_0 in their place.
constexpr const char* kTriangleIn = "gs_4_0; dcl_input_siv v[3][0], position; dcl_inputprimitive triangle; "
                                    "dcl_outputtopology trianglestrip; dcl_output_siv o0, position; ";

// The same width rules as in the hand-set cases, but with the fields derived by Analyze from real
// programs, so this also covers the walk that fills them.
TEST(GeometryShader, TheLaneWidthFollowsTheEmitPattern)
{
    struct SCase {
        const char* Name;
        std::string Text;
        uint32_t Width;
    };
    const std::string in = kTriangleIn;
    // Size limits follow the declarations, not the emits that run: most size rows emit once and
    // are still judged by dcl_maxout. Four vertices of four registers make 16 and fit, four of
    // five make 20 and do not, and five vertices are too many even with one register. A declared
    // instance count of 1 is enough to force one lane, as is a conditional return, since some
    // lanes could leave before the emit that others reach.
    const SCase cases[] = {
        {"straight emits", in + "dcl_maxout 3; mov o0, v[0][0]; emit; mov o0, v[1][0]; emit; cut; ret", 4},
        {"an emit inside an if",
         in + "dcl_temps 1; dcl_maxout 1; mov r0.x, v[0][0].x; if_nz r0.x; mov o0, v[0][0]; "
              "emit; endif; ret",
         1},
        {"an emit inside a loop",
         in + "dcl_temps 1; dcl_maxout 3; mov r0.x, l(0); loop; uge r0.y, r0.x, l(3); breakc_nz r0.y; "
              "mov o0, v[0][0]; emit; iadd r0.x, r0.x, l(1); endloop; ret",
         1},
        {"a cut inside a loop",
         in + "dcl_temps 1; dcl_maxout 2; mov o0, v[0][0]; emit; mov o0, v[1][0]; emit; mov r0.x, l(0); loop; "
              "uge r0.y, r0.x, l(1); breakc_nz r0.y; cut; iadd r0.x, r0.x, l(1); endloop; ret",
         1},
        {"a conditional return before an emit",
         in + "dcl_temps 1; dcl_maxout 1; mov r0.x, v[0][0].x; retc_z r0.x; mov o0, v[0][0]; emit; ret", 1},
        {"one declared instance",
         std::string("gs_5_0; ") + (kTriangleIn + 8) +
             "dcl_gsinstances 1; dcl_maxout 1; "
             "mov o0, v[0][0]; emit; ret",
         1},
        {"five output vertices", in + "dcl_maxout 5; mov o0, v[0][0]; emit; ret", 1},
        {"four vertices of four registers",
         in + "dcl_output o1; dcl_output o2; dcl_output o3; dcl_maxout 4; mov o0, v[0][0]; mov o1, v[0][0]; "
              "mov o2, v[0][0]; mov o3, v[0][0]; emit; ret",
         4},
        {"four vertices of five registers",
         in + "dcl_output o1; dcl_output o2; dcl_output o3; dcl_output o4; dcl_maxout 4; mov o0, v[0][0]; "
              "mov o1, v[0][0]; mov o2, v[0][0]; mov o3, v[0][0]; mov o4, v[0][0]; emit; ret",
         1},
        {"an input vertex chosen at run time",
         in + "dcl_temps 1; dcl_maxout 1; ftou r0.x, v[0][0].x; mov o0, v[r0.x + 0][0]; emit; ret", 1},
    };
    for (const SCase& c : cases) {
        CShaderWithStreamOutput shader;
        Analyze(shader, c.Text);
        EXPECT_EQ(shader.GetLaneWidth(), c.Width) << c.Name;
        // For these programs the program width must agree with the lane width after analysis; a
        // mismatch means that the two are no longer derived from the same facts.
        EXPECT_EQ(shader.GetProgramWidth(), c.Width) << c.Name;
    }
}

TEST(GeometryShader, TheWalkRecordsCutsDeclarationsAndStreams)
{
    CShaderWithStreamOutput shader;
    // The cut stands inside the if, so it counts as conditional, while both emits stand after the
    // endif and count as outside loops. Instructions follow the cut, so it is also a cut before
    // the end, and the program is not simple.
    Analyze(shader, std::string(kTriangleIn) + "dcl_temps 1; dcl_maxout 4; mov r0.x, v[0][0].x; if_nz r0.x; cut; "
                                               "endif; mov o0, v[0][0]; emit; emit; ret");
    // The primitive and topology are kept as the numbers of the assembly's triangle and
    // trianglestrip, the same 3 and 5 that the hand-set baseline uses.
    EXPECT_EQ(shader.m_InputPrimitive, 3u);
    EXPECT_EQ(shader.m_OutputTopology, 5u);
    EXPECT_EQ(shader.m_MaxOutputVertexCount, 4u);
    EXPECT_EQ(shader.m_CutsInsideConditionals, 1u);
    EXPECT_EQ(shader.m_EmitsOutsideLoops, 2u);
    EXPECT_EQ(shader.m_CutBeforeEnd, 1);
    EXPECT_EQ(shader.m_SimpleProgram, 0);

    CShaderWithStreamOutput streams;
    // Stream instructions and three instances do not by themselves stop a program from counting as
    // simple: its one emit and its cut are unconditional, and nothing but ret follows the cut.
    Analyze(streams, "gs_5_0; dcl_input_siv v[1][0], position; dcl_inputprimitive point; dcl_stream m0; "
                     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_gsinstances 3; dcl_maxout 1; "
                     "mov o0, v[0][0]; emit_stream m0; cut_stream m0; ret");
    EXPECT_EQ(streams.m_UsesStreamInstructions, 1);
    EXPECT_EQ(streams.m_InstanceCount, 3u);
    EXPECT_EQ(streams.m_CutBeforeEnd, 0); // a cut just before the final ret ends the program
    EXPECT_EQ(streams.m_SimpleProgram, 1);
}

// Any cut that leaves instructions other than the final return after it starts a new strip, also when a later cut
// ends the program.
TEST(GeometryShader, ACutBeforeTheEndIsFoundWhereverItStands)
{
    // The shared prefix already writes o0 and declares room for four vertices, so the bodies below
    // need nothing but emits, cuts and the return.
    const std::string in = "gs_4_0; dcl_input_siv v[1][0], position; dcl_inputprimitive point; "
                           "dcl_outputtopology linestrip; dcl_output_siv o0, position; dcl_maxout 4; mov o0, v[0][0]; ";
    // The flag has to stick once it is set: in the first row the cut in the middle is followed by
    // emits, and the closing cut must not clear it. emit_then_cut counts as a cut too, giving 1
    // when an emit follows and 0 when only ret does. A program without a cut gives 0.
    const std::pair<const char*, uint8_t> cases[] = {
        {"emit; emit; cut; emit; emit; cut; ret", 1},
        {"emit; emit; emit_then_cut; emit; cut; ret", 1},
        {"emit; cut; emit; emit; ret", 1},
        {"emit; emit; emit; cut; ret", 0},
        {"emit; emit; emit_then_cut; ret", 0},
        {"emit; emit; ret", 0},
    };
    for (const auto& [body, expected] : cases) {
        CGeometryShader shader;
        Analyze(shader, in + body);
        EXPECT_EQ(shader.m_CutBeforeEnd, expected) << body;
    }
}

TEST(ShaderAnalysis, DeclaredSlotsSamplerUsageAndDynamicIndices)
{
    CSWGPShader shader;
    // The slot numbers have gaps on purpose, so that a slot count can be told from a count of
    // declarations, and both samplers are used with different instructions and view dimensions.
    Analyze(shader, "ps_5_0; dcl_constantbuffer cb3[2], dynamicindexed; dcl_sampler s2, mode_default; "
                    "dcl_sampler s5, mode_default; dcl_resource_texture1d (float,float,float,float) t1; "
                    "dcl_resource_texture2d (float,float,float,float) t6; dcl_resource_raw t9; "
                    "dcl_uav_typed_texture2d (float,float,float,float) u4; dcl_input_ps linear v1.xy; "
                    "dcl_output o0; dcl_temps 2; ftou r1.x, v1.x; mov r0, cb3[r1.x + 0]; "
                    "sample_l r0, v1.xyxx, t6.xyzw, s2, l(0); sample r0, v1.xxxx, t1.xyzw, s5; "
                    "sample_b r0, v1.xyxx, t6.xyzw, s5, l(1); add o0, r0, r1; ret");
    EXPECT_EQ(shader.m_UsesResources, 1);
    // One past the highest declared slot, t9, and not the number of declared resources, which is
    // 3.
    EXPECT_EQ(shader.m_ResourceSlotCount, 10u);
    EXPECT_EQ(shader.m_ResourceSlotDeclared[1] + shader.m_ResourceSlotDeclared[6] + shader.m_ResourceSlotDeclared[9],
              3);
    // The dimension is stored at the resource's own slot: 2 for a 1D texture, 3 for a 2D texture
    // and 11 for a raw buffer.
    EXPECT_EQ(shader.m_ResourceDimensions[1], 2u);
    EXPECT_EQ(shader.m_ResourceDimensions[6], 3u);
    EXPECT_EQ(shader.m_ResourceDimensions[9], 11u);
    EXPECT_EQ(shader.m_ConstantBufferDeclared[3], 1);
    EXPECT_EQ(shader.m_UnorderedAccessDeclared[4], 1);
    EXPECT_EQ(shader.m_DynamicConstantBufferIndex, 0); // a fixed buffer read at a relative element
    EXPECT_EQ(shader.m_DynamicResourceIndex, 0);
    uint32_t used = 0;
    // Summing the whole table shows that nothing else is marked: the total of 2 is used up by the
    // two entries checked below. The first index is the sampler slot, so s2 and s5 land in rows 2
    // and 5.
    for (const auto& sampler : shader.m_SamplerUsage) {
        for (const auto& kind : sampler) {
            used += kind[0] + kind[1];
        }
    }
    EXPECT_EQ(used, 2u);                          // sample_b keeps no usage byte
    EXPECT_EQ(shader.m_SamplerUsage[2][0][1], 1); // sample_l of a 2D view
    EXPECT_EQ(shader.m_SamplerUsage[5][2][0], 1); // sample of a 1D view
    // Masks hold one bit per component from x upwards, so v1.xy gives 1 + 2 = 3. An output
    // declared without a component suffix, like o0 here, gets all four bits.
    EXPECT_EQ(shader.m_InputDeclaration.Elements[1].Mask, 3u);
    EXPECT_EQ(shader.m_InputDeclaration.Elements[1].InterpolationMode, 2u);
    EXPECT_EQ(shader.m_OutputDeclaration.Elements[0].Mask, 0xFu);
}

TEST(ShaderAnalysis, ComputeWidthFollowsTheThreadCount)
{
    // The thread count is the product of the three group sizes. 8 * 1 * 1 = 8 and 2 * 2 * 1 = 4
    // divide into whole quads, while 3 * 3 * 1 = 9 and 3 * 1 * 1 = 3 do not. A group dimension
    // that is no multiple of 4, like 2, does not matter by itself.
    for (auto [group, width] : {std::pair{"8, 1, 1", 4u}, {"3, 3, 1", 1u}, {"2, 2, 1", 4u}, {"3, 1, 1", 1u}}) {
        CSWCSShader shader;
        Analyze(shader, std::string("cs_5_0; dcl_thread_group ") + group + "; ret");
        EXPECT_EQ(shader.GetLaneWidth(), width) << group;
    }
}

TEST(ShaderAnalysis, HullAndDomainParameters)
{
    CHullShader hull;
    // The two tessellation factors are declared in separate fork phases, so the analysis has to
    // collect their locations across phases rather than from the last one alone.
    Analyze(hull, "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 4; "
                  "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
                  "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(48.0); "
                  "hs_control_point_phase; ret; hs_fork_phase; dcl_output_siv o1.z, finalTriUeq0EdgeTessFactor; "
                  "mov o1.z, l(1.0); ret; hs_fork_phase; dcl_output_siv o2.w, finalTriInsideTessFactor; "
                  "mov o2.w, l(2.0); ret");
    EXPECT_EQ(hull.m_InputControlPointCount, 3u);
    EXPECT_EQ(hull.m_OutputControlPointCount, 4u);
    EXPECT_EQ(hull.m_Domain, 2u);
    EXPECT_EQ(hull.m_Partitioning, 1u);
    EXPECT_EQ(hull.m_OutputPrimitive, 3u);
    EXPECT_EQ(hull.m_MaxTessFactor, 48.0f);
    EXPECT_EQ(hull.m_HasControlPointPhase, 1u);
    // The table is indexed by the system value's number less 11, and a location packs register and
    // component as register * 4 + component. o1.z becomes 1 * 4 + 2 = 6 and o2.w becomes 2 * 4 + 3
    // = 11.
    EXPECT_EQ(hull.m_TessFactorLocations[17 - 11], 1 * 4 + 2u);
    EXPECT_EQ(hull.m_TessFactorLocations[20 - 11], 2 * 4 + 3u);
    // A factor that the shader does not declare leaves its location at 0.
    EXPECT_EQ(hull.m_TessFactorLocations[0], 0u);

    CDomainShader domain;
    // Control-point inputs and patch constants are numbered separately. vpc3.xy must land in
    // element 3 of the patch-constant declaration with mask 3, and element 3 of the ordinary
    // inputs must stay unused, while vicp[3][0].xyz gives input element 0 the mask 7.
    Analyze(domain, "ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; "
                    "dcl_input vDomain.xyz; dcl_input vicp[3][0].xyz; dcl_input vpc3.xy; "
                    "dcl_output_siv o0, position; mov o0, vicp[0][0]; ret");
    EXPECT_EQ(domain.m_InputControlPointCount, 3u);
    EXPECT_EQ(domain.m_PatchConstantDeclaration.Elements[3].Used, 1);
    EXPECT_EQ(domain.m_PatchConstantDeclaration.Elements[3].Mask, 3u);
    EXPECT_EQ(domain.m_InputDeclaration.Elements[0].Mask, 7u);
    EXPECT_EQ(domain.m_InputDeclaration.Elements[3].Used, 0);
}

TEST(ShaderAnalysis, PixelInputsAndDepthOutputs)
{
    CSWGPShader shader;
    // vPrim and oDepth carry no register number. The primitive id becomes a flag of its own, and
    // the depth output must not disturb element 0, which belongs to o0 and keeps its full mask.
    Analyze(shader, "ps_4_0; dcl_input vPrim; dcl_input_ps_siv linear noperspective v0.xyzw, position; "
                    "dcl_output oDepth; dcl_output o0; mov oDepth, v0.z; mov o0, v0; ret");
    EXPECT_EQ(shader.m_UsesPrimitiveId, 1);
    EXPECT_EQ(shader.m_InputDeclaration.Elements[0].SystemValues[0], 1u);
    EXPECT_EQ(shader.m_InputDeclaration.Elements[0].Mask, 0xFu);
    EXPECT_EQ(shader.m_InputDeclaration.Elements[0].InterpolationMode, 4u);
    EXPECT_EQ(shader.m_OutputDeclaration.Elements[0].Mask, 0xFu);
}

// Runs a shader's copy routine over a vertex record whose word at entry e, component c is 100 e + c.
std::array<uint32_t, 8> RunCopy(const SCopyRoutine& routine)
{
    // Output register r stands at entry r + 2 and the record's own header position at entry 0, as
    // the expected values show: 502 is o3.z, since 3 + 2 = 5 and z is component 2.
    uint32_t source[34 * 4];
    for (uint32_t word = 0; word < 34 * 4; ++word) {
        source[word] = 100 * (word / 4) + word % 4;
    }
    std::array<uint32_t, 8> out;
    // The fill marks words that the routine leaves alone, so a test can tell an unwritten word
    // from a written zero. The buffer holds 32 bytes, so a routine that copies more must not be
    // run here.
    out.fill(0xAAAAAAAA);
    // One destination is given and the other three are null, so the routine must be one that
    // writes a single vertex.
    const SCopyPointers pointers = {{out.data(), nullptr, nullptr, nullptr}, source};
    // Entry is generated machine code, so the cast must match its real signature. Callers assert
    // that the build returned 0 before they come here.
    reinterpret_cast<CopyRoutineEntry>(routine.Entry)(&pointers);
    return out;
}

// Lends its generator to the state manager's pool for the length of one test. The pool receives a
// bare pointer to a member of the fixture, so the pointer has to leave the pool before the fixture
// is destroyed.
class CopyRoutines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The generator is initialized before it is pushed, so that nothing can take an unready
        // one from the pool.
        ASSERT_EQ(m_Generator.Initialize(), 0u);
        ASSERT_TRUE(GetStateManager().m_CopyGenerators.Push(&m_Generator));
    }
    // Getting the same pointer back also shows that the builds in the test left the generator in
    // the pool; one that kept it would make this fail.
    void TearDown() override { EXPECT_EQ(GetStateManager().m_CopyGenerators.TryPop(), &m_Generator); }

    CCopyCodeGenerator m_Generator;
};

TEST_F(CopyRoutines, TheHeaderCarriesTheArrayIndexAndThePositionFollows)
{
    CVertexShader shader;
    Analyze(shader, "vs_4_0; dcl_input v0; dcl_output_siv o0, position; dcl_output o1.xy; "
                    "dcl_output_siv o3.z, rendertarget_array_index; mov o0, v0; mov o1.xy, v0.xy; mov o3.z, v0.x; ret");
    // With true, the position comes from the output register: o0 at entry 2 gives 200 to 203. The
    // array index o3.z goes to the header's second word, the unused header words are written as
    // zero, and four header words plus four position words make 32 bytes.
    ASSERT_EQ(shader.BuildOutputHeaderCopy(true), 0u);
    EXPECT_EQ(shader.m_OutputPositionCopySize, 32u);
    EXPECT_EQ(RunCopy(shader.m_OutputPositionCopy), (std::array<uint32_t, 8>{0, 502, 0, 0, 200, 201, 202, 203}));
    // This form is kept in a different member, m_HeaderPositionCopy, and takes the position from
    // entry 0, so the last four words read 0 to 3 while the header stays the same.
    ASSERT_EQ(shader.BuildOutputHeaderCopy(false), 0u); // the position from the record's own header
    EXPECT_EQ(RunCopy(shader.m_HeaderPositionCopy), (std::array<uint32_t, 8>{0, 502, 0, 0, 0, 1, 2, 3}));

    CVertexShader plain;
    // Without an array index there is no header to write, so the copy shrinks to the 16 bytes of
    // the position. o1 stands at entry 3, which gives 300 to 303, and the fifth word keeps its
    // fill.
    Analyze(plain, "vs_4_0; dcl_input v0; dcl_output_siv o1, position; mov o1, v0; ret");
    ASSERT_EQ(plain.BuildOutputHeaderCopy(true), 0u);
    EXPECT_EQ(plain.m_OutputPositionCopySize, 16u);
    const std::array<uint32_t, 8> out = RunCopy(plain.m_OutputPositionCopy);
    EXPECT_EQ(out[0], 300u);
    EXPECT_EQ(out[3], 303u);
    EXPECT_EQ(out[4], 0xAAAAAAAAu);
}

// The viewport index goes to the header's third word, beside the array index or alone; a header field the shader
// does not write reads zero.
TEST_F(CopyRoutines, TheHeaderCarriesTheViewportIndex)
{
    // o4.x stands at entry 6, so the viewport index reads 600. In the first row the array index is
    // absent and its word must be zero rather than left unwritten, because the header is copied
    // whole as soon as one of its fields exists.
    const struct {
        const char* Outputs;
        std::array<uint32_t, 8> Expected;
    } cases[] = {
        {"dcl_output_siv o4.x, viewport_array_index; mov o4.x, v0.x; ", {0, 0, 600, 0, 200, 201, 202, 203}},
        {"dcl_output_siv o3.z, rendertarget_array_index; dcl_output_siv o4.x, viewport_array_index; "
         "mov o3.z, v0.x; mov o4.x, v0.x; ",
         {0, 502, 600, 0, 200, 201, 202, 203}},
    };
    for (const auto& row : cases) {
        CVertexShader shader;
        Analyze(shader,
                std::string("vs_4_0; dcl_input v0; dcl_output_siv o0, position; ") + row.Outputs + "mov o0, v0; ret");
        ASSERT_EQ(shader.BuildOutputHeaderCopy(true), 0u) << row.Outputs;
        EXPECT_EQ(shader.m_OutputPositionCopySize, 32u) << row.Outputs;
        EXPECT_EQ(RunCopy(shader.m_OutputPositionCopy), row.Expected) << row.Outputs;
    }
}

TEST_F(CopyRoutines, PixelInputsArePackedWithoutThePosition)
{
    CSWGPShader shader;
    // The inputs have gaps in their masks, so packing shows: v1.xy and v2.x must end up in
    // adjacent words although they come from different registers.
    Analyze(shader, "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xy; "
                    "dcl_input_ps constant v2.x; dcl_output o0; mov o0, v1.xyxy; add o0.x, o0.x, v2.x; ret");
    // The result lands in m_HeaderPositionCopy, the member that BuildOutputHeaderCopy(false) fills
    // for a vertex shader, so its meaning depends on which build ran.
    ASSERT_EQ(shader.BuildPixelInputCopy(), 0u);
    // Two words of v1 and one of v2 make 12 bytes. v0 is the position and is left out, so the
    // first word is 300 from entry 3 and the fourth word keeps its fill.
    EXPECT_EQ(shader.m_HeaderPositionCopySize, 12u);
    const std::array<uint32_t, 8> out = RunCopy(shader.m_HeaderPositionCopy);
    EXPECT_EQ(out[0], 300u);
    EXPECT_EQ(out[1], 301u);
    EXPECT_EQ(out[2], 400u);
    EXPECT_EQ(out[3], 0xAAAAAAAAu);
}

} // namespace
} // namespace DUDI
