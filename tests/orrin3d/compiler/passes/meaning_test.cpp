// The IL means what the tokens mean, before and after the passes.
#include "orrin3d/compiler/passes/passes.h"
#include "tests/d3d10/shaders/fake_shader_host.h"
#include "tests/orrin3d/compiler/passes/flow_programs.h"
#include "tests/orrin3d/compiler/passes/shader_runs.h"
#include "tests/support/alu_cases.h"
#include "tests/support/seed_range.h"

#include <random>

namespace Tests {
namespace {

using namespace Orrin3D;
using Host::Shader::Generate;
using Host::Shader::Stage;

SResources Constants()
{
    return Generate({}).Resources;
}

// Runs each operation with its operands in cb0, where the passes cannot know them, and as
// literals, which they can fold. If the prepared form alone fails, the passes are at fault rather
// than the translation.
TEST(ILMeaning, EdgeValuesOfEveryArithmeticOpcode)
{
    const std::string head = "vs_5_0; dcl_constantbuffer cb0[4], immediateIndexed; dcl_output o0; dcl_output o1\n";
    for (const SAluOperation& operation : AluOperations()) {
        SResources resources;
        // Compiled once for the whole list of cases, since the operands are fetched when the
        // thread runs. The literal variant is compiled for each case.
        const auto fromConstants = CreateShader(head + operation.Instruction(), RyssPasses(), resources);
        for (const SAluCase& values : operation.Cases) {
            resources.ConstantBuffers[0] = values.Sources;
            for (const auto& shader :
                 {fromConstants, CreateShader(head + operation.LiteralInstruction(values), RyssPasses(), resources)}) {
                ASSERT_TRUE(shader) << operation.Name;
                for (const ILForm form : {ILForm::AsTranslated, ILForm::AsPrepared}) {
                    const SILProgram program(*shader, form);
                    CILThread thread(program, resources, {});
                    thread.Run();
                    // Both outputs are checked, as an opcode may have two results, as udiv does.
                    ASSERT_TRUE(operation.Check(values, {thread.Outputs[0], thread.Outputs[1]}))
                        << PreparedListing(*shader);
                }
            }
        }
    }
}

// Answers with a digest of the question, and keeps one of what is stored.
class CDigestingTextures final : public Host::Shader::ITextures {
public:
    // A pass that loses, swaps or alters an operand changes the digest and so the colour that the
    // shader writes.
    Vector Read(const Host::Shader::STextureRequest& request) override
    {
        using Host::Shader::Bits;
        using enum Host::Shader::Opcode;
        // The level takes the place of w, but for the cube array in t1.
        const bool hasW = request.Slot == 1 || (request.Operation != SampleL && request.Operation != SampleB);
        uint32_t digest = Mix(0, {uint32_t(request.Operation), uint32_t(request.File), request.Slot, request.Sampler});
        digest = Mix(digest, {request.Sample, request.Channel, Bits(request.Level), Bits(request.Reference)});
        digest = Mix(digest, {uint32_t(request.Offset[0]), uint32_t(request.Offset[1]), uint32_t(request.Offset[2])});
        for (Vector value : {request.Address, request.GradientX, request.GradientY}) {
            // Masks a copy, for the address and both gradients. With sample_l, the address (1, 2,
            // 3, 9) counts as (1, 2, 3, 0) on t0, but keeps its 9 on t1.
            value[3] = hasW ? value[3] : 0;
            digest = Mix(digest, value);
        }
        // The odd factors give the channels different values for nearly every digest, so a wrong
        // swizzle shows.
        return {digest, digest * 3, digest * 5, digest * 7};
    }
    void Write(uint32_t slot, const Vector& address, const Vector& value) override
    {
        // The slot seeds the digest, so the same value sent to another view counts as a different
        // store.
        Stores.push_back(Mix(Mix(slot, address), value));
    }

    std::vector<uint32_t> Stores;

private:
    // The order of the words matters: from 0, the words 1, 0 give 128 * 2654435761 modulo 2^32,
    // while 0, 1 give 1.
    static uint32_t Mix(uint32_t digest, const Vector& words)
    {
        for (uint32_t word : words) {
            digest = std::rotl(digest, 7) * 2654435761u + word;
        }
        return digest;
    }
};

TEST(ILMeaning, OperandsOfTextureAndMemoryInstructions)
{
    // The mask bounds what v1 supplies: r0.x is a byte address of 0, 4, 8 or 12, r0.y is 0 or 1,
    // r0.z is an offset of 0 or 4 in a structure of u4, and r0.w is 0 to 3, a sample of t2 or one
    // of the four structures in the 32-byte buffer. r1.x is 1, so t[r1.x + 0] is t1.
    const std::string head = R"(ps_5_0; dcl_sampler s0, mode_default; dcl_sampler s1, mode_default
        dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texturecubearray (float,float,float,float) t1
        dcl_resource_texture2dms(4) (float,float,float,float) t2; dcl_resource_raw t3; dcl_resource_buffer (uint,uint,uint,uint) t4
        dcl_uav_typed_texture2d (uint,uint,uint,uint) u2; dcl_uav_raw u3; dcl_uav_structured u4, 8
        dcl_input_ps linear v0; dcl_input_ps constant v1; dcl_output o1; dcl_temps 2; and r0, v1, l(12, 1, 4, 3); mov r1.x, l(1)
    )";
    // The uneven swizzles, signs and write masks tell operands apart: an address that loses its
    // .yxwz no longer gives the reference's digest.
    std::vector<std::string> cases = {
        "sample_aoffimmi(-8,7,0) o1, v0.yxwz, t0.wzyx, s1",
        "sample_b o1, -v0, t0, s1, v0.z",
        "sample_b o1, v0, t1, s1, v0.z",
        "sample_l o1.yw, v0.wzyx, t0, s1, l(2.0)",
        "sample_l o1, v0, t1, s0, -v0.y",
        "sample_d o1, v0, t0, s1, v0.yyzz, |v0|",
        "sample_c o1, v0, t0.xxxx, s1, v0.w",
        "sample_c_lz o1, v0, t0.xxxx, s1, v0.w",
        "sample_l_indexable(texturecubearray)(float,float,float,float) o1, v0, t[r1.x + 0], s[r1.x + 0], v0.x",
        "lod o1, v0, t0, s1",
        "gather4 o1, v0, t0, s1.z",
        "gather4_c o1, v0, t0, s1.x, v0.y",
        "gather4_po o1, v0, v1, t0, s1.y",
        "gather4_po_c o1, v0, v1.zwxx, t0, s1.x, v0.z",
        "ld_aoffimmi(1,-2,0) o1, v1, t0",
        "ldms o1, v1, t2, r0.w",
        "resinfo o1, r0.y, t0.yxwz",
        "resinfo_uint o1, r0.y, t0",
        "sampleinfo o1, t2",
        "sampleinfo_uint o1, t2",
        "samplepos o1, t2, r0.w",
        "bufinfo o1, t4",
        "ld_uav_typed o1, v1, u2.zyxw",
        "ld_raw o1.xyw, r0.x, t3.yxxz",
        "store_raw u3.xy, r0.x, v1.wzyx",
        "store_structured u4.x, r0.w, r0.z, v1.y; ld_structured o1.xy, r0.y, l(0), u4",
        "imm_atomic_alloc o1.x, u4; imm_atomic_alloc o1.y, u4; imm_atomic_consume o1.z, u4",
        "atomic_cmp_store u3, l(4), l(2), v1.x; imm_atomic_cmp_exch o1.x, u4, r0.yzxx, l(1), v1.y",
        "imm_atomic_exch o1.z, u3, r0.x, v1.y",
        "eval_centroid o1.x, v0.y; eval_sample_index o1.y, v0, r0.w; eval_snapped o1.zw, v0.xxyx, r0.xyxx",
    };
    // The raw view takes a byte address, the structured one an index in r0.w and an offset in
    // r0.z. The imm_ form also returns the value from before the operation.
    for (const std::string operation : {"and", "or", "xor", "iadd", "imax", "imin", "umax", "umin"}) {
        cases.push_back("atomic_" + operation + " u3, r0.x, v1.y; imm_atomic_" + operation +
                        " o1.y, u4, r0.wzxx, v1.z");
    }
    CDigestingTextures textures;
    // The third word has its top bit set, so signed and unsigned extrema differ: against 5, imax
    // gives 5 and umax 0x80000003.
    const Host::Shader::SBuffer buffer = {{1, 2, 0x80000003, 4, 5, 6, 7, 8}};
    const SResources resources = {
        .Buffers = {{3, buffer}}, .UnorderedBuffers = {{3, buffer}, {4, buffer}}, .Textures = &textures};
    for (const std::string& text : cases) {
        EXPECT_TRUE(KeepsItsMeaning(head + text, resources, RyssPasses()));
    }

    // A quad stores once for the reference, and once for each form of the IL.
    EXPECT_TRUE(KeepsItsMeaning(head + "store_uav_typed u2.xyzw, r0.ywxx, v1.wzyx", resources, RyssPasses()));
    // Four pixels in three runs make 12. The count also shows that the cases above sent nothing to
    // Write, and it keeps begin() + 4 within the vector.
    ASSERT_EQ(textures.Stores.size(), 12u);
    // Compares each store with the one four places before it, 4 to 7 with 0 to 3 and 8 to 11 with
    // 4 to 7, so the three runs agree pixel by pixel.
    EXPECT_TRUE(std::equal(textures.Stores.begin() + 4, textures.Stores.end(), textures.Stores.begin()));
}

// Early returns of instanced phases and of the subroutines that phases share.
TEST(ILMeaning, HullPhasesThatReturnEarly)
{
    const std::string head = R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
        dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
        dcl_tessellator_output_primitive output_triangle_cw; dcl_constantbuffer cb0[2], immediateIndexed
        hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0]; dcl_output o0; dcl_temps 1
        mov r0.x, vOutputControlPointID; mov o0, v[r0.x + 0][0]; ret
    )";
    // Three instances run with r0.x as 0, 1 and 2, and each first sets its own factor among o4, o5
    // and o6 to 1.0. What a case appends decides which instances go further.
    const std::string factors =
        "hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_temps 2; "
        "dcl_output_siv o4.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o5.x, finalTriVeq0EdgeTessFactor; "
        "dcl_output_siv o6.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o4.x 3; mov r0.x, vForkInstanceID.x; "
        "mov o[r0.x + 4].x, l(1.0); ";
    const std::string join = "hs_join_phase; dcl_output o3; dcl_output_siv o7.x, finalTriInsideTessFactor; "
                             "dcl_temps 2; mov o7.x, l(2.0); mov r1, l(0); ";
    // A return must end one instance or one call, not what comes after it. In the first case
    // instance 1 leaves with 1.0 while 0 and 2 reach 3.0. In the fourth, the fork phase calls l0
    // with r1.x = 1 and gets (11, 12, 13, 14); the join phase calls it with zeros, returns from
    // within the if and gets (0, 7, 0, 0).
    const std::string cases[] = {
        factors + "ieq r0.y, r0.x, l(1); retc_nz r0.y; mov o[r0.x + 4].x, l(3.0); ret",
        factors + "if_nz r0.x; mov o[r0.x + 4].x, l(4.0); ret; endif; mov o4.x, l(5.0); ret",
        factors + "loop; iadd r0.x, r0.x, l(1); uge r0.y, r0.x, l(2); if_nz r0.y; ret; endif; endloop",
        "hs_fork_phase; dcl_output o0; dcl_temps 2; mov r1, l(1, 2, 3, 4); call l0; mov o0, r1; ret; " + join +
            "call l0; mov o3, r1; ret; label l0; if_z r1.x; iadd r1.y, r1.y, l(7); ret; endif; "
            "iadd r1, r1, l(10); ret",
        "hs_fork_phase; dcl_output o0; dcl_temps 2; mov r1, l(0, 2, 3, 4); call l0; mov o0, r1; ret; " + join +
            "mov r1, cb0[0]; call l0; mov o3, r1; ret; label l0; switch r1.x; case l(0); iadd r1.y, r1.y, l(7); ret; "
            "default; break; endswitch; iadd r1, r1, l(10); ret",
    };
    const SResources resources = Constants();
    for (const std::string& text : cases) {
        for (const Preparation& passes : {RyssPasses(), WelkPasses()}) {
            EXPECT_TRUE(KeepsItsMeaning(head + text, resources, passes));
        }
    }
}

// The decomposers of both generations read only this form.
TEST(ILMeaning, PreparedProgramsKeepToTheFormThatTheDecomposersRead)
{
    for (uint32_t seed = 0; seed < 60; ++seed) {
        const Stage stage = static_cast<Stage>(seed % 6);
        // Shader model 4.0 has no hull or domain stage, so those stay with 5.0 and the Ryss
        // passes.
        const bool isWelk = seed % 4 == 0 && stage != Stage::Hull && stage != Stage::Domain;
        // Multiples of three take a flow program, for which the stage matters just in the choice
        // of passes.
        Host::Shader::SGeneratedProgram program =
            seed % 3 == 0
                ? Host::Shader::SGeneratedProgram{WriteFlowProgram(seed), Constants()}
                : Generate({stage, isWelk ? 40u : 50u, seed, 40, {.Doubles = true, .Interfaces = seed % 2 == 1}});
        const std::string& text = program.Text;
        const auto shader = CreateShader(text, isWelk ? WelkPasses() : RyssPasses(), program.Resources);
        ASSERT_TRUE(shader) << text;
        EXPECT_EQ(FindBreachOfPreparedForm(*shader, isWelk), "") << text << "\nbecame\n" << PreparedListing(*shader);
    }
}

class GeneratedPrograms : public testing::TestWithParam<Stage> {};

TEST_P(GeneratedPrograms, KeepTheirMeaning)
{
    const Stage stage = GetParam();
    for (const uint32_t seed : ::Test::Seeds(stage == Stage::Compute ? 8u : 24u)) {
        // The choices do not overlap: multiples of four go to Welk, while seeds 3, 7, 11 and so on
        // get known bindings. The latter are odd, so their programs are generated with interfaces,
        // which Welk programs do without.
        const bool isWelk = seed % 4 == 0 && stage != Stage::Hull && stage != Stage::Domain;
        Host::Shader::SGeneratedProgram program =
            Generate({stage, isWelk ? 40u : 50u, seed, 40, {.Doubles = true, .Interfaces = seed % 2 == 1}});
        const std::string& text = program.Text;
        SResources& resources = program.Resources;
        const Preparation passes = isWelk ? WelkPasses() : RyssPasses();
        ASSERT_TRUE(KeepsItsMeaning(text, resources, seed % 4 == 3 ? WithBindings(resources, passes) : passes))
            << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(ILMeaning, GeneratedPrograms,
                         testing::Values(Stage::Vertex, Stage::Hull, Stage::Domain, Stage::Geometry, Stage::Pixel,
                                         Stage::Compute));

TEST(ILMeaning, DenseFlowControlUnderAnyOptions)
{
    const SResources resources = Constants();
    for (const uint32_t seed : ::Test::Seeds(400)) {
        SShaderCompilerOptions options;
        // The other seeds keep the default options. Seed 3 gets the flags 14329453, the upper 24
        // bits of its product, a limit of 3 and a factor of 4. The factor stays within 1 to 4.
        if (seed % 3 == 0) {
            options = {
                .Flags = seed * 2654435761u >> 8, .UnrollInstructionLimit = seed % 16, .UnrollFactor = 1 + seed % 4};
        }
        ASSERT_TRUE(
            KeepsItsMeaning(WriteFlowProgram(seed), resources, (seed % 5 == 0 ? WelkPasses : RyssPasses)(options)))
            << "seed " << seed;
    }
}

TEST(ILMeaning, EachPassAloneChangesProgramsAndKeepsTheirMeaning)
{
    bool changed = false;
    const std::pair<const char*, Preparation> passes[] = {
        {"combine", CombineInstructions},
        {"unroll",
         [](CShader& shader) {
             return UnrollLoops(shader, {256, 32768, 1});
         }},
        {"unroll partly",
         [](CShader& shader) {
             return UnrollLoops(shader, {0, 32768, 3});
         }},
        {"single iterations", RemoveSingleIterationLoops},
        {"constants", [&](CShader& shader) { return PropagateConstants(shader, changed); }},
        {"conditions", [&](CShader& shader) { return SimplifyConditionalExpressions(shader, changed); }},
        {"flatten", FlattenTemporaryArrays},
        {"predicate", [](CShader& shader) { return PredicateShortIfBlocks(shader, 6); }},
        {"single labels", LowerSingleLabelSwitches},
        {"switches", LowerSwitchesInAllFunctions},
        {"conditional calls", ExpandConditionalCalls},
        {"returns", LowerNestedReturns},
        {"push", [](CShader& shader) { return BuildDirectConstantBufferAccessLists(shader, 32); }},
    };
    const SResources resources = Constants();
    for (const auto& [name, pass] : passes) {
        uint32_t changedPrograms = 0;
        for (uint32_t seed = 0; seed < 40; ++seed) {
            // A pass runs here without the rest of the pipeline, so the analysis, the functions
            // and the call graph are made first, in this order. The init-capture is needed where
            // C++17 rules hold, as these do not let a lambda capture a structured binding.
            const auto prepare = [&, &pass = pass](CShader& shader) {
                RETURN_IF_FAILED(shader.AnalyzeInstructions());
                RETURN_IF_FAILED(BuildShaderFunctions(shader));
                RETURN_IF_FAILED(BuildCallGraph(shader));
                const std::string before = PreparedListing(shader);
                const Status status = pass(shader);
                // Compares listings, because just two of the passes report through `changed`.
                changedPrograms += PreparedListing(shader) != before;
                return status;
            };
            ASSERT_TRUE(KeepsItsMeaning(seed == 0 ? Generate({}).Text : WriteFlowProgram(seed), resources, prepare))
                << name << ", seed " << seed;
        }
        // Without this, a pass that does nothing would succeed.
        EXPECT_GT(changedPrograms, 0u) << name;
    }
}

// What this finds is a crash, a hang, a sanitizer's report, or a prepared program whose blocks do not pair up.
TEST(ILMeaning, DamagedProgramsFailOrComeOutWellFormed)
{
    std::mt19937 random(1);
    CFakeShaderHost host;
    uint32_t survivors = 0;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        // Multiples of eight are also multiples of four, so where bindings are used below, they
        // belong to the very program that is damaged.
        const auto generated = Generate({.Seed = seed, .Size = 8, .Features = {.Interfaces = true}});
        Host::Shader::SShader damaged = Host::Shader::Assemble(seed % 4 == 0 ? generated.Text : WriteFlowProgram(seed));
        // The low bits hold opcodes, swizzles, register numbers and counts.
        for (uint32_t flips = 1 + seed % 3; flips > 0; --flips) {
            // Tokens 0 and 1, the version and the length, stay intact. One seed in five may flip
            // any of the 32 bits, the others one of the low six. The draws have a fixed order, as
            // the right side of the assignment is evaluated first.
            damaged.Tokens[2 + random() % (damaged.Tokens.size() - 2)] ^= 1u << random() % (seed % 5 == 0 ? 32 : 6);
        }
        const Preparation passes = seed % 8 == 1 ? WelkPasses({.UnrollFactor = 3}) : RyssPasses();
        host.Prepare = seed % 8 == 0 ? WithBindings(generated.Resources, passes) : passes;
        Plinth::CRef<D3D10::CShader> shader;
        // Refusal is a valid outcome. An accepted program must get through the constructor of
        // SILProgram, which resolves the jumps between blocks.
        if (host.Create(damaged, shader, Stage::Vertex) == Status::Success) {
            ++survivors;
            ASSERT_NO_THROW(SILProgram(*shader->GetHardwareShader(), ILForm::AsPrepared)) << "seed " << seed;
        }
    }
    // If nearly all programs were refused, the check above would prove little.
    EXPECT_GT(survivors, 50u);
}

} // namespace
} // namespace Tests
