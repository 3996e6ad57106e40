// The packed generator through the compiler's public entry: programs of the assembler compiled as one invocation a
// run with every value in one vector register, run on a shader context of the pipeline's kind at every level and
// compared with the reference interpreter.
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/tolerance.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"
#include "tests/brisk/codegen/instruction_set_level.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace {

using namespace WGFShaderCompiler;
namespace Ref = Host::Shader;

constexpr Test::SCodeGenerationForm kPackedForms[] = {
    {"packed-sse2", CodeGenKind::Packed, 1, CpuLevel::Sse2},
    {"packed-sse41", CodeGenKind::Packed, 1, CpuLevel::Sse41},
    {"packed-avx", CodeGenKind::Packed, 1, CpuLevel::Avx},
};

constexpr uint32_t kSeeds = 6;

// Compiles the program in every packed form, folded and unfolded, runs it on inputs of several seeds and compares
// the first `outputs` output registers with the reference (`tolerance` for the results of a reordered sum); the code
// of each level holds nothing past its instruction set.
void ExpectAsTheReference(const std::string& text, uint32_t outputs, uint32_t featureBits = kDefaultFeatureBits,
                          const Ref::STolerance& tolerance = {})
{
    const Ref::SShader shader = Ref::Assemble(text);
    Ref::SResources resources;
    const Ref::CInterpreter interpreter(shader, resources);
    for (const Test::SCodeGenerationForm& form : kPackedForms) {
        for (uint32_t folding : {featureBits, featureBits & ~FeatureBit::ConstantFolding}) {
            for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
                const Ref::Registers inputs = Ref::GenerateInputs(seed);
                const Test::SVertexRun run = Test::RunVertexShader(shader, form, folding, resources, {inputs});
                ASSERT_EQ(run.Result, 0) << form.Name << "\n" << text;
                EXPECT_EQ(run.MxcsrAfter & ~Test::kMxcsrFlags, Test::kPipelineMxcsr) << form.Name;
                const SRequiredLevel needs = HighestRequiredLevel(run.Code);
                EXPECT_LE(needs.Level, form.Level) << form.Name << " needs " << needs.Instruction;
                const Ref::Registers expected = interpreter.RunVertex(inputs);
                for (uint32_t r = 0; r < outputs; ++r) {
                    EXPECT_TRUE(Ref::Matches(expected[r], run.Outputs[0][r], tolerance))
                        << form.Name << (folding == featureBits ? " folded" : " unfolded") << ", seed " << seed << ", o"
                        << r << ": " << Ref::ToString(run.Outputs[0][r]) << " for " << Ref::ToString(expected[r]);
                }
            }
        }
    }
}

TEST(PackedGenerator, RunsStraightLineArithmeticWithSwizzlesAndPartialWritesAsTheReference)
{
    ExpectAsTheReference(R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 2
add r0.xyzw, v0.xyzw, v1.wzyx
mul o0.xyzw, r0.xyzw, l(2.0, 0.5, -1.0, 3.0)
mov o1.xyzw, v1.yxwz
div o2.xyzw, -r0.xyzw, |v0.xyzw|
mov r1.xz, v0.yyxx
mov r1.yw, l(0, 7.0, 0, -2.5)
mad r1.x, r1.x, v1.y, r0.z
mov o3.xyzw, r1.xyzw
ret
)",
                         4);
}

// Outputs written in parts keep what the earlier writes put there; an immediate whose components are one value is
// stored in every written component.
TEST(PackedGenerator, WritesOutputsInPartsAndImmediatesOfOneValueWhole)
{
    ExpectAsTheReference(R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 1
mov o0.xy, v0.zwzz
mov o0.zw, v1.xxxy
mov o1.xyzw, l(2.0)
mul o2.x, v0.y, v1.z
mov o2.yzw, l(1.0, 2.0, 3.0, 4.0)
ret
)",
                         3);
}

TEST(PackedGenerator, DotProductsSumTheNamedComponentsIntoEvery)
{
    ExpectAsTheReference(R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 1
dp2 o0.x, v0.xyxx, v1.xyxx
dp3 o0.yzw, v0.xyzx, v1.yzwy
dp3 o1.xyzw, v0.xyzx, v0.xyzx
ret
)",
                         2);
    // Four products are summed in pairs, not one after another as the reference does: Direct3D's bound holds.
    ExpectAsTheReference(R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dp4 o0.xyzw, v0.xyzw, v1.xyzw
ret
)",
                         1, kDefaultFeatureBits, Ref::ToleranceOf(Ref::Opcode::Dp4));
}

// The branch tests one component of a compared vector that no other quad reads as a vector: the test must read that
// component, whichever way the inputs send the branch.
TEST(PackedGenerator, BranchesOnAComponentOfAComputedVector)
{
    uint32_t taken = 0;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        taken += std::bit_cast<float>(Ref::GenerateInputs(seed)[0][1]) < 1.0f ? 1 : 0;
    }
    ASSERT_GT(taken, 0u);
    ASSERT_LT(taken, kSeeds);
    ExpectAsTheReference(R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_temps 1
lt r0.xyzw, v0.xyzw, l(1.0, 1.0, 1.0, 1.0)
if_nz r0.y
  add o0.xyzw, v0.xyzw, v1.xyzw
else
  mul o0.xyzw, v0.xyzw, v1.xyzw
endif
ret
)",
                         1, kDefaultFeatureBits & ~FeatureBit::FormConditionalMoves);
}

} // namespace
