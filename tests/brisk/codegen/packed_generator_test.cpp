// The packed generator through the compiler's public entry: programs of the assembler compiled as one invocation a
// run with every value in one vector register, run on a shader context of the pipeline's kind at every level and
// compared with the reference interpreter.
#include "brisk/interface/opcodes.h"
#include "brisk/interface/sampled_texture.h"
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
        if (!Test::RunsOnThisProcessor(form)) {
            continue; // the compiler refuses a level that the processor lacks
        }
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

// The compiler's own signed division, reached only through parsed records: the unsigned division's record is made
// one. Quotient and remainder come from 64-bit arithmetic, all ones for a zero divisor; 0x80000000 / -1 gives
// 0x80000000 and 0 rather than trapping, for a register divisor and for immediate ones.
TEST(PackedGenerator, SignedDivisionByMinusOneAndZeroDoesNotFault)
{
    const ::Test::RecordEdit makeSigned = [](DUDI::DecodedInstruction* records, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (records[i].Opcode == ToNumber(Opcode::UDiv)) {
                records[i].Opcode = ToNumber(Opcode::IDiv);
            }
        }
    };
    const Ref::Vector dividends{0x80000000, 7, 0xFFFFFFF9, 0x80000001};
    const Ref::Vector divisors{0xFFFFFFFF, 0, 2, 0xFFFFFFFF};
    const char* bodies[] = {"udiv o0, o1, v0, v1\n", "udiv o0, o1, v0, l(-1, 0, 2, -1)\n"};
    for (const char* body : bodies) {
        const std::string text = std::string("vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output o0.xyzw\n"
                                             "dcl_output o1.xyzw\n") +
                                 body + "ret\n";
        const Ref::SShader shader = Ref::Assemble(text);
        Ref::Registers inputs{};
        inputs[0] = dividends;
        inputs[1] = divisors;
        for (const ::Test::SCodeGenerationForm& form : kPackedForms) {
            const ::Test::SVertexRun run = ::Test::RunVertexShader(
                shader, form, kDefaultFeatureBits & ~FeatureBit::ConstantFolding, {}, {inputs}, {}, makeSigned);
            ASSERT_EQ(run.Result, 0) << form.Name << ": " << body;
            for (uint32_t c = 0; c < 4; ++c) {
                const auto a = static_cast<int32_t>(dividends[c]);
                const auto b = static_cast<int32_t>(divisors[c]);
                const uint32_t quotient = b == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(int64_t{a} / b);
                const uint32_t remainder = b == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(int64_t{a} % b);
                EXPECT_EQ(run.Outputs[0][0][c], quotient) << form.Name << ": " << body << "component " << c;
                EXPECT_EQ(run.Outputs[0][1][c], remainder) << form.Name << ": " << body << "component " << c;
            }
        }
    }
}

// Shifts by one count, by an immediate count a component and by a register count a component, the logic, bit counts,
// both halves of the signed and unsigned products and divisions by register and immediate divisors, zeros among
// them (all ones in quotient and remainder).
TEST(PackedGenerator, IntegerArithmeticComputesEveryComponentAsTheReference)
{
    ExpectAsTheReference(R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_temps 4
ishl r0.xyzw, v0.xyzw, l(33)
ushr r1.xyzw, v1.xyzw, l(1, 7, 31, 33)
ishr r2.xyzw, v0.xyzw, v1.xyzw
ushr r3.xyzw, v0.xyzw, v1.yyyy
xor r0.xyzw, r0.xyzw, r3.xyzw
iadd o0.xyzw, r0.xyzw, r1.xyzw
and o1.xyzw, r2.xyzw, l(0xFFFF0000, 0x00FFFF00, -1, 0x7)
countbits o2.xyzw, v1.xyzw
imul o3.xyzw, o4.xyzw, v0.xyzw, v1.zwxy
umul r0.xyzw, r1.xyzw, v0.wzyx, v1.xyzw
iadd o5.xyzw, r0.xyzw, r1.xyzw
and r2.xyzw, v1.xyzw, l(0xFFFFFFFF, 0, 0xFF, 0)
udiv o6.xyzw, o7.xyzw, v0.xyzw, r2.xyzw
ret
)",
                         8);
    ExpectAsTheReference(R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 2
udiv o0.xyzw, o1.xyzw, v0.xyzw, l(3, 0, 7, 1)
imul null, r0.xyzw, v1.xyzw, l(3, 10, -9, 0)
imul null, r1.xyzw, v0.xyzw, l(1)
iadd o2.xyzw, r0.xyzw, r1.xyzw
imul o3.xyzw, null, v0.xyzw, l(1)
ret
)",
                         4);
}

// The queries read a view record of the pipeline's layout: each level's extents and array size (at 64 x L, where
// the pipeline keeps it) once the level is checked, the mip count before, zeros for a level outside the view, the
// reciprocals of the sizes alone, and components the mask leaves out as zeros.
TEST(PackedGenerator, ResourceQueriesAnswerFromTheViewRecordAtTheCheckedLevel)
{
    constexpr uint32_t kMipLevels = 3;
    constexpr uint32_t kExtents[kMipLevels][3] = {{64, 32, 8}, {32, 16, 4}, {16, 8, 2}};
    constexpr uint32_t kArraySizes[kMipLevels] = {5, 6, 7};
    DUDI::SampledTexture view{};
    view.ArraySize = kArraySizes[0];
    view.MipLevels = kMipLevels;
    view.SampleCount = 4;
    for (uint32_t level = 0; level < kMipLevels; ++level) {
        view.Levels[level].Width = kExtents[level][0];
        view.Levels[level].Height = kExtents[level][1];
        view.Levels[level].Depth = kExtents[level][2];
        if (level + 1 < kMipLevels) {
            view.Levels[level].ArraySizeOfNextLevel = kArraySizes[level + 1];
        }
    }
    const Ref::SShader shader = Ref::Assemble(R"(vs_5_0
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_resource_texture2darray (float,float,float,float) t0
dcl_resource_texture2dms(4) (float,float,float,float) t1
dcl_resource_texture3d (float,float,float,float) t2
resinfo_uint o0.xyzw, v0.x, t0.xyzw
resinfo o1.xyzw, l(1), t0.xyzw
resinfo_rcpFloat o2.xyzw, l(0), t0.xyzw
sampleinfo_uint o3.x, t1.x
sampleinfo o3.y, t1.x
sampleinfo_uint o3.z, t1.y
mov o3.w, l(9)
mov o4.xyzw, l(9, 9, 9, 9)
resinfo_uint o4.yz, v0.x, t2.xyzw
ret
)");
    const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
    for (const ::Test::SCodeGenerationForm& form : kPackedForms) {
        for (const uint32_t level : {2u, 0u, 1u, kMipLevels, 0xFFFFFFFFu}) {
            Ref::Registers inputs{};
            inputs[0][0] = level;
            const ::Test::SVertexRun run = ::Test::RunVertexShader(shader, form, kDefaultFeatureBits, {}, {inputs},
                                                                   {{0, &view}, {1, &view}, {2, &view}});
            ASSERT_EQ(run.Result, 0) << form.Name;
            const SRequiredLevel needs = HighestRequiredLevel(run.Code);
            EXPECT_LE(needs.Level, form.Level) << form.Name << " needs " << needs.Instruction;
            const bool inView = level < kMipLevels;
            const Ref::Vector atLevel = {inView ? kExtents[level][0] : 0, inView ? kExtents[level][1] : 0,
                                         inView ? kArraySizes[level] : 0, kMipLevels};
            EXPECT_EQ(run.Outputs[0][0], atLevel) << form.Name << ", level " << level;
            EXPECT_EQ(run.Outputs[0][1], (Ref::Vector{f(32.0f), f(16.0f), f(6.0f), f(3.0f)})) << form.Name;
            EXPECT_EQ(run.Outputs[0][2], (Ref::Vector{f(1.0f / 64), f(1.0f / 32), f(5.0f), f(3.0f)})) << form.Name;
            EXPECT_EQ(run.Outputs[0][3], (Ref::Vector{4, f(4.0f), 0, 9})) << form.Name;
            const Ref::Vector depth = {9, inView ? kExtents[level][1] : 0, inView ? kExtents[level][2] : 0, 9};
            EXPECT_EQ(run.Outputs[0][4], depth) << form.Name << ", level " << level;
        }
    }
}

} // namespace

// Float denormals read as zero on the way into a double and are flushed on the way out, as in every float
// operation: the mantissa bits of the inputs make denormal floats, and a double scaled by 2^-140 narrows into the
// denormal range, exactly or not.
TEST(PackedGenerator, DoubleConversionsFlushFloatDenormals)
{
    ExpectAsTheReference(R"(vs_5_0
dcl_globalFlags enableDoublePrecisionFloatOps
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 3
and r0.xyzw, v0.xyzw, l(0x807FFFFF, 0x807FFFFF, 0x007FFFFF, 0x807FFFFF)
ftod r1.xy, r0.x
ftod r1.zw, r0.y
dtof o0.xy, r1.xyzw
mov o0.zw, r0.zzzw
ftod r2.xy, r0.z
ftod r2.zw, v0.w
dtof o1.xy, r2.xyzw
ftod r1.xy, v0.x
ftod r1.zw, r0.w
dmul r1.xyzw, r1.xyzw, l(0, 0x37300000, 0, 0x37300000)
dtof o2.xy, r1.xyzw
ftod r2.xy, v0.y
dmul r2.xyzw, r2.xyzw, l(0, 0x37300000, 0, 0x37300000)
dtof o2.zw, r2.xyzw
ret
)",
                         3);
}

// Each value is shifted, divided or multiplied by itself and read by nothing else: both sources are one register.
TEST(PackedGenerator, CombinesAValueWithItself)
{
    ExpectAsTheReference(R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 3
iadd r0.xyzw, v0.xyzw, v1.xyzw
ushr o0.xyzw, r0.xyzw, r0.xyzw
iadd r1.xyzw, v0.xyzw, v0.xyzw
udiv o1.xyzw, o2.xyzw, r1.xyzw, r1.xyzw
iadd r2.xyzw, v1.xyzw, v1.xyzw
umul o3.xyzw, o4.xyzw, r2.xyzw, r2.xyzw
ret
)",
                         5);
}

// Each double of an output and of an indexable temporary written on its own, in either order: a store of one double
// keeps the other one, which a store of the whole register once wiped.
TEST(PackedGenerator, StoresOneDoubleOfARegisterAndKeepsTheOther)
{
    ExpectAsTheReference(R"(vs_5_0
dcl_globalFlags enableDoublePrecisionFloatOps
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_input v2.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_temps 1
dcl_indexableTemp x0[2], 4
dmov o0.zw, v0.xyxy
dmov o0.xy, v1.zwzw
dmov o1.xy, v2.zwzw
dmov o1.zw, v1.xyxy
dmovc o2.zw, v2.x, v0.xyxy, v1.zwzw
dadd o2.xy, v0.zwzw, v2.xyxy
and r0.x, v2.y, l(1)
mov x0[0], v0
mov x0[1], v1
dmov x0[r0.x + 0].zw, v2.xyxy
mov o3, x0[r0.x + 0]
ret
)",
                         4);
}
