/*
 * Builds shader programs as assembly text, assembles them to token streams and hands them to a
 * fake host that translates them into the hardware's instruction list. Two sources feed the tests:
 * handwritten programs that between them cover the opcodes, and programs generated from seeds. The
 * tests then ask whether the translator accepts valid programs, prints the expected instructions,
 * refuses invalid ones and lives through damaged streams. Pixel cases share one block of
 * declarations, so the register numbers in their expected texts depend on it.
 */
#include "host/shader/generator.h"
#include "host/shader/opcodes.h"
#include "orrin3d/shaders/il/printer.h"
#include "tests/d3d10/shaders/fake_shader_host.h"
#include "tests/support/alu_cases.h"
#include "tests/support/damaged_tokens.h"
#include "tests/support/seed_range.h"

#include <gmock/gmock.h>

#include <random>
#include <set>

namespace Tests {
namespace {

using Host::Shader::Assemble;
using Host::Shader::SShader;
using Host::Shader::Stage;
using Orrin3D::Status;

// The tests append instructions straight to this text, so it has to end with a line break. Its
// limits are relied on elsewhere: dcl_temps 2 gives the program r0 and r1, which makes r2 the
// first register free for the translator's own use, and x1[4] makes x1[3] the last valid element.
// Changing a declaration here can change both the expected texts and what counts as an invalid
// program.
const std::string kPixelDeclarations =
    R"(ps_5_0; dcl_globalFlags refactoringAllowed; dcl_immediateConstantBuffer { {1, 2, 3, 4} }
    dcl_constantbuffer cb0[4], immediateIndexed; dcl_constantbuffer cb2[9], dynamicIndexed; dcl_sampler s1, mode_default
    dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texturecubearray (float,float,float,float) t1
    dcl_resource_texture2dms(4) (float,float,float,float) t2; dcl_resource_raw t3; dcl_resource_structured t4, 16
    dcl_uav_typed_texture2d (uint,uint,uint,uint) u2; dcl_uav_raw u3; dcl_uav_structured u4, 4
    dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw; dcl_indexrange v0.xyzw, 2; dcl_input vCoverage
    dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output oDepth; dcl_output oMask; dcl_temps 2; dcl_indexableTemp x1[4], 4
)";

// Between them and the arithmetic cases, these use every opcode.
std::vector<std::string> ShadersOfAllOpcodes()
{
    // The instructions are chosen for coverage and compute nothing useful. Operands still have to
    // match the declarations, for example ldms reads the multisampled t2 and ld_structured the
    // structured t4.
    std::string pixel = kPixelDeclarations + R"(
        deriv_rtx r0, v0; deriv_rty r0, v0; deriv_rtx_coarse r0, v0; deriv_rtx_fine r0, v0; deriv_rty_coarse r0, v0
        deriv_rty_fine r0, v0; eval_snapped r0, v0, r1.xyxx; eval_sample_index r0, v0, r1.x; eval_centroid r0, v0
        sample r0, v0, t0, s1; sample_b r0, v0, t0, s1, r1.x; sample_l r0, v0, t0, s1, r1.x; sample_d r0, v0, t0, s1, r0, r1
        sample_c r0, v0, t0, s1, r1.x; sample_c_lz r0, v0, t0, s1, r1.x; lod r0, v0, t0, s1; gather4 r0, v0, t0, s1.x
        gather4_c r0, v0, t0, s1.x, r1.x; gather4_po r0, v0, r1, t0, s1.x; gather4_po_c r0, v0, r1, t0, s1.x, r1.x
        ld r0, r1, t0; ldms r0, r1, t2, l(1); resinfo r0, l(0), t0; bufinfo r0, t3; sampleinfo r0, t2
        samplepos r0, rasterizer.xyxx, r1.x; ld_raw r0, r1.x, t3; ld_structured r0, r1.x, l(0), t4
        ld_uav_typed r0, r1, u2; store_uav_typed u2.xyzw, r1, r0; store_raw u3.x, r1.x, r0.x; store_structured u4.x, r1.x, l(0), r0.x
        atomic_cmp_store u3, r1.x, r0.x, r0.y; imm_atomic_cmp_exch r0.x, u3, r1.x, r0.x, r0.y; imm_atomic_exch r0.x, u3, r1.x, r0.x
        imm_atomic_alloc r0.x, u4; imm_atomic_consume r0.x, u4; sync_uglobal; discard_nz r0.x; nop; msad r0, r1, r0, r1
        loop; if_z r0.x; continue; else; continuec_nz r0.y; endif; breakc_z r0.z; endloop
        switch r0.x; case l(1); break; default; break; endswitch
    )";
    // Each operation exists in two forms, one that only changes memory and one that also returns a
    // value in r0.x. For "and" the loop adds atomic_and and imm_atomic_and, both on the raw view
    // u3.
    for (const std::string operation : {"and", "or", "xor", "iadd", "imax", "imin", "umax", "umin"}) {
        pixel += "atomic_" + operation + " u3, r1.x, r0.x; imm_atomic_" + operation + " r0.x, u3, r1.x, r0.x\n";
    }
    // The arithmetic instructions come from the table of the arithmetic cases, so an operation
    // added there is covered here without a change.
    for (const SAluOperation& operation : AluOperations()) {
        pixel += operation.Instruction() + "\n";
    }
    // The subroutine l0 stands behind the main program's ret, so these flow instructions must come
    // last in the pixel program. The other programs hold what a ps_5_0 program cannot, such as
    // interface calls, stream output, hull phases and group-shared memory.
    return {
        pixel + "call l0; callc_nz r0.x, l0; retc_z r0.x; ret; label l0; ret",
        "ps_4_1; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps_sgv constant v1.x, is_front_face; "
        "ret",
        R"(vs_5_0; dcl_function_body fb0; dcl_function_table ft0 = {fb0}; dcl_interface fp0[2][1] = {ft0}
           dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_temps 1
           fcall fp0[r0.x + 0][0]; ret; label fb0; mov r0, this[r0.x + 0]; ret)",
        R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_input vGSInstanceID; dcl_inputprimitive triangle; dcl_gsinstances 2
           dcl_stream m1; dcl_outputtopology pointlist; dcl_output_sgv o0.x, primitive_id; dcl_maxout 9
           iadd o0.x, vPrim, vGSInstanceID.x; emit; cut; emit_then_cut; emit_stream m1; cut_stream m1; emit_then_cut_stream m1; ret)",
        R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; dcl_tessellator_domain domain_tri
           dcl_tessellator_partitioning partitioning_integer; dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(9.0)
           hs_control_point_phase; dcl_input v[3][0].xyzw; dcl_output o0.xyzw; mov o0, v[1][0]; ret
           hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vocp[3][0].x; dcl_output o0.x; mov o0.x, vocp[2][0].x; ret
           hs_join_phase; dcl_hs_join_phase_instance_count 2; dcl_input vpc0.x; dcl_output o1.x; mov o1.x, vpc0.x; ret)",
        R"(cs_5_0; dcl_input vThreadID.xy; dcl_tgsm_raw g0, 64; dcl_tgsm_structured g1, 8, 4; dcl_thread_group 4, 2, 1
           store_raw g0.x, vThreadID.x, l(1); sync_g_t; ret)",
    };
}

// Returns six programs for each seed, one per stage, so 30 seeds give 180 texts. Odd seeds switch
// interfaces on and even ones leave them off, which means that at least two seeds are needed to
// have both kinds.
std::vector<std::string> GeneratedShaders(uint32_t seeds)
{
    std::vector<std::string> texts;
    for (uint32_t seed = 0; seed < seeds; ++seed) {
        for (Stage stage : {Stage::Pixel, Stage::Vertex, Stage::Geometry, Stage::Hull, Stage::Domain, Stage::Compute}) {
            texts.push_back(Host::Shader::Generate({.ShaderStage = stage,
                                                    .Seed = seed,
                                                    .Size = 20,
                                                    .Features = {.Doubles = true, .Interfaces = seed % 2 == 1}})
                                .Text);
        }
    }
    return texts;
}

// Coverage is read from the assembled tokens and not from the translator's output. A newly named
// opcode fails the last loop until some program uses it.
TEST(Translation, EveryOpcodeTranslates)
{
    using Host::Shader::Opcode;
    CFakeShaderHost host;
    std::set<uint32_t> seen;
    for (const std::string& text : ShadersOfAllOpcodes()) {
        // A refused program does not end the test, because its opcodes must still be collected or
        // the last loop would report them as missing too.
        EXPECT_TRUE(host.Create(text)) << text;
        const std::vector<uint32_t> tokens = Assemble(text).Tokens;
        // The first two tokens are the version and the length of the program, so instructions
        // start at index 2.
        for (size_t at = 2; at < tokens.size();) {
            const uint32_t opcode = tokens[at] & 0x7FF;
            seen.insert(opcode);
            // An instruction keeps its opcode in the low 11 bits and its length in tokens in bits
            // 24 to 30. The token 0x05000036 thus has opcode 0x36 and moves the walk on by 5.
            // Custom data, such as the immediate constant buffer, can outgrow seven bits and has
            // its length in the following token.
            at += Opcode(opcode) == Opcode::CustomData ? tokens[at + 1] : tokens[at] >> 24 & 0x7F;
        }
    }
    // Those without a name are reserved.
    for (uint32_t opcode = 0; opcode < Host::Shader::kOpcodeCount; ++opcode) {
        EXPECT_TRUE(seen.contains(opcode) || InfoOf(Opcode(opcode)).Name.empty()) << opcode;
    }
}

// The first refused program ends the test and prints its text, which is enough to reproduce the
// failure by hand.
TEST(Translation, AcceptsGeneratedPrograms)
{
    CFakeShaderHost host;
    for (const std::string& text : GeneratedShaders(30)) {
        ASSERT_TRUE(host.Create(text)) << text;
    }
}

// Compares the printed instruction list as a whole, so an extra move, another scratch register or
// a changed swizzle fails the case.
TEST(Translation, OperandsKeepTheirMeaning)
{
    // Some rewrites are easy to miss. The immediate constant buffer is read as cb15, the constant
    // part of v[r1.x + 1] becomes the base register v1, and a null destination becomes r2 with an
    // empty mask. Negating an integer literal is folded into it, and a double is written low word
    // first. For sample_l the level travels in the w of the coordinate: it must reach r2.w before
    // r2.xyz is overwritten, since r2.x held it until then.
    const std::pair<const char*, const char*> cases[] = {
        {"mad_sat r0.xy, -|v1.x|, cb2[r1.y + 1], icb[r0.x + 2].wzyx",
         "Mad_sat r0.xy, -|v1.xxxx|, cb2[r1.y + 1], cb15[r0.x + 2].wzyx"},
        {"mov x1[r0.z + 1].w, cb[x1[2].y + 3][1]", "Mov x1[r0.z + 1].w, cb0[x1[2].y + 3][1]"},
        {"mov r0, v[r1.x + 1]", "Mov r0, v1[r1.x]"},
        {"udiv null, r0.x, r1, l(3)", "UDiv r2._, r0.x, r1, l(3)"},
        {"mov oDepth, r0.y; mov oMask, vCoverage.x", "Mov o8.x, r0.yyyy\nMov o9.x, vCoverage"},
        {"iadd r0, r0, -l(1, 2, 3, 4)", "IAdd r0, r0, l(-1, -2, -3, -4)"},
        {"dmov r0, d(1.0)", "DMov r0, l(0, 0x3ff00000, 0, 0x3ff00000)"},
        {"uge r0, r0, r1; movc r0, r0, r1, v0; discard_z r0.w",
         "UCmp_ge r0, r0, r1\nMovC_nz r0, r0, r1, v0\nDiscard_z r0.wwww"},
        {"resinfo_uint r0, l(0), t0; resinfo_rcpFloat r0, l(0), t0",
         "ResInfoUInt r0, l(0), t0\nResInfoRcp r0, l(0), t0"},
        {"ld_aoffimmi(-8,7,0) r0, l(1, 2, 0, 0), t0.yxzw", "Ld r0, l(1, 2, 0, 0), t0.yxzw, offsets -8 7 0"},
        {"sample_l r0, v0, t0, s1, r1.z",
         "Mov r2.x, r1.zzzz\nMov r2.w, r2.xxxx\nMov r2.xyz, v0\nSampleL r0, r2, t0, s1"},
        // The bias is clamped to -16 and 15.99 before it reaches the sampler.
        {"sample_b r0, v0, t1, s1, r1.z",
         "Max r2.x, r1.zzzz, l(0xc1800000)\nMin r2.x, r2.xxxx, l(0x417fd70a)\nSampleB r0, v0, t1, s1, r2.xxxx"},
    };
    CFakeShaderHost host;
    for (const auto& [text, expected] : cases) {
        const auto shader = host.Create(kPixelDeclarations + text);
        ASSERT_TRUE(shader) << text;
        // The printer closes the list with an End line that the table leaves out, so it is added
        // here.
        EXPECT_EQ(ToString(shader->GetHardwareShader()->Declarations().InstructionList),
                  expected + std::string("\nEnd\n"));
    }
}

// The declarations of a program that has no instruction are flushed only by its end.
TEST(Translation, FillsTheHolesBelowTheHighestRegisterOfAProgramOfDeclarations)
{
    using namespace Orrin3D;
    CFakeShaderHost host;
    const auto shader = host.Create("vs_4_0; dcl_input v0.x; dcl_input v3.y; dcl_output o0.xyzw; dcl_output o2.xyzw");
    ASSERT_TRUE(shader);
    const SShaderDeclarations& declarations = shader->GetHardwareShader()->Declarations();
    // Inputs 0 and 3 are declared, which leaves 1 and 2 as holes. They are filled with a full mask
    // and constant interpolation.
    for (uint32_t hole : {1u, 2u}) {
        ASSERT_TRUE(declarations.Inputs.IsDeclared(hole)) << hole;
        EXPECT_EQ(declarations.Inputs[hole].Mask, kMaskXYZW) << hole;
        EXPECT_EQ(declarations.Inputs[hole].Interpolation, InterpolationMode::Constant) << hole;
    }
    // A declared register keeps its own mask, and nothing is added above the highest one.
    EXPECT_EQ(declarations.Inputs[3].Mask, kMaskY);
    EXPECT_FALSE(declarations.Inputs.IsDeclared(4));
    EXPECT_TRUE(declarations.Outputs.IsDeclared(1));
    EXPECT_FALSE(declarations.Outputs.IsDeclared(3));
}

TEST(Translation, RefusesInvalidPrograms)
{
    // Each program breaks one rule. With two temporaries r3 and r7 do not exist, x1[4] is one past
    // the end, and 32 * 32 * 2 is 2048 threads where a group may have 1024. In the last case 65536
    // * 65536 is 2^32, which becomes 0 in 32 bits, so a size check done in that width would let it
    // pass.
    const std::string cases[] = {
        kPixelDeclarations + "mov r3, r0",
        kPixelDeclarations + "mov r0, x1[4]",
        kPixelDeclarations + "mov r0, cb0[r7.x + 0]",
        kPixelDeclarations + "mov v0, r0",
        kPixelDeclarations + "sample r0, v0, t9, s1",
        kPixelDeclarations + "sync_g_t",
        kPixelDeclarations + "loop; if_z r0.x; endloop; endif",
        kPixelDeclarations + "if_z r0.x",
        kPixelDeclarations + "break",
        "vs_5_0; dcl_input v32.x",
        "vs_5_0; dcl_thread_group 1, 1, 1",
        "gs_5_0; dcl_temps 1; mov r0, vGSInstanceID.x",
        "cs_5_0; ret",
        "cs_5_0; dcl_thread_group 32, 32, 2",
        "cs_5_0; dcl_thread_group 1, 1, 1; dcl_tgsm_structured g0, 65536, 65536",
    };
    CFakeShaderHost host;
    for (const std::string& text : cases) {
        EXPECT_FALSE(host.Create(text)) << text;
    }
    // The level is lowered only after the loop, so that the cases above are refused for their own
    // faults and not for their shader model.
    host.Level = Orrin3D::ShaderLevel::Model4_1;
    EXPECT_FALSE(host.Create("vs_5_0; dcl_temps 1; dadd r0, r0, r0"));
}

// What this finds is a crash, a hang or a sanitizer's report. Each seed damages one stream: it cuts it short, puts a
// random word in it or flips one bit of it.
TEST(Translation, SurvivesDamagedStreams)
{
    std::vector<std::string> texts = GeneratedShaders(2);
    // The generated programs number 12 and the handwritten ones 6, which makes 18 originals and
    // asks for 3600 seeds.
    std::ranges::copy(ShadersOfAllOpcodes(), std::back_inserter(texts));
    std::vector<SShader> originals;
    std::ranges::transform(texts, std::back_inserter(originals),
                           [](const std::string& text) { return Assemble(text); });
    CFakeShaderHost host;
    std::map<Status, int> outcomes;
    for (const uint32_t seed : ::Test::Seeds(static_cast<uint32_t>(originals.size()) * 200)) {
        // The remainder picks the program and the quotient the kind of damage, so that each
        // program meets each quotient. Seed 40 gives 40 % 18 = 4, the domain shader of generator
        // seed 0, and 40 / 18 = 2 for the damage.
        const SShader& original = originals[seed % originals.size()];
        const ::Test::CCaseNote note([&] { return "damaged stream, seed " + std::to_string(seed); });
        // The generator is seeded with the case's own seed, so the number in the note is enough to
        // repeat the case alone.
        std::mt19937 random(seed);
        // Damage is done to a copy, because later seeds start from the same original.
        SShader damaged = original;
        ::Test::DamageTokens(damaged.Tokens, ::Test::DamageOfKind(seed / originals.size()), random);
        // Declared inside the loop, so the reference is gone before the next seed and before the
        // handles are counted.
        Plinth::CRef<D3D10::CShader> shader;
        // The stage comes from the undamaged program, as the damage may have hit the token that
        // names it.
        ++outcomes[host.Create(damaged, shader, original.GetStage())];
    }
    // A map iterates in key order, so this demands exactly these two outcomes. Any other status
    // fails, and so does a run in which no stream was accepted or none refused.
    EXPECT_THAT(outcomes, testing::ElementsAre(testing::Key(Status::Success), testing::Key(Status::Failed)));
    // Holds for refused streams as well: a translation that fails halfway must give back what it
    // had created.
    EXPECT_EQ(host.LiveHandles, 0);
}

} // namespace
} // namespace Tests
