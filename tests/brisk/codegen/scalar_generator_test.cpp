// The scalar generator through the compiler's public entry: programs of the assembler compiled for one invocation
// at every level, run on a shader context of the pipeline's kind and compared bit for bit with the reference
// interpreter.
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"
#include "tests/brisk/codegen/instruction_set_level.h"
#include "tests/brisk/codegen/soa_runner.h"
#include "tests/support/seed_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <iostream>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace WGFShaderCompiler;
namespace Ref = Host::Shader;

// Without folding the literals reach the generated code as they are written.
constexpr uint32_t kUnfolded = kDefaultFeatureBits & ~FeatureBit::ConstantFolding;

// The levels of `wanted` whose code this processor runs.
std::vector<uint32_t> Runnable(const std::vector<uint32_t>& wanted)
{
    std::vector<uint32_t> levels;
    for (uint32_t level : SoaRunner::RunnableLevels()) {
        if (std::find(wanted.begin(), wanted.end(), level) != wanted.end()) {
            levels.push_back(level);
        }
    }
    return levels;
}

::Test::SCodeGenerationForm ScalarForm(uint32_t level)
{
    return {"scalar", CodeGenKind::Scalar, 1, level};
}

::Test::SVertexRun CompileAndRun(const std::string& text, uint32_t level, const Ref::Registers& inputs,
                                 uint32_t featureBits)
{
    return ::Test::RunVertexShader(Ref::Assemble(text), ScalarForm(level), featureBits, {}, {inputs});
}

// Runs the program at the levels and compares the first `outputs` output registers with the reference; the code
// must need nothing past its level.
void ExpectAsTheReference(const std::string& text, uint32_t outputs, const std::vector<uint32_t>& levels = {1, 2, 3},
                          const Ref::Registers& inputs = {}, uint32_t featureBits = kUnfolded)
{
    const Ref::SShader shader = Ref::Assemble(text);
    Ref::SResources resources;
    const Ref::CInterpreter interpreter(shader, resources);
    const Ref::Registers expected = interpreter.RunVertex(inputs);
    for (uint32_t level : Runnable(levels)) {
        const ::Test::SVertexRun run = CompileAndRun(text, level, inputs, featureBits);
        ASSERT_EQ(run.Result, 0) << "level " << level << "\n" << text;
        EXPECT_EQ(run.MxcsrAfter & ~::Test::kMxcsrFlags, ::Test::kPipelineMxcsr);
        const SRequiredLevel required = HighestRequiredLevel(run.Code);
        EXPECT_LE(required.Level, level) << required.Instruction << "\n" << text;
        for (uint32_t r = 0; r < outputs; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(run.Outputs[0][r][c], expected[r][c]) << "level " << level << ", o" << r << "."
                                                                << "xyzw"[c] << "\n"
                                                                << text;
            }
        }
    }
}

std::string VertexProgram(const std::string& body, uint32_t outputs)
{
    std::string text = "vs_4_0\n";
    for (uint32_t r = 0; r < outputs; ++r) {
        text += "dcl_output o" + std::to_string(r) + ".xyzw\n";
    }
    return text + "dcl_temps 16\n" + body + "ret\n";
}

struct SRow {
    const char* Name;
    const char* Body; // writes o0 and o1
    std::vector<uint32_t> Levels = {1, 2, 3};
};

// Programs on literal operands: the values come through immediate operands and leaves of immediates, in both
// operand positions.
const SRow kRows[] = {
    {"bitwise and add", "mov r0, l(0x0F0F1234, -7, 0x7FFFFFFF, 5)\n"
                        "iadd o0, r0, l(3, 0x7FFFFFFF, 1, -128)\n"
                        "and r1, r0, l(0xFF00FF00, 127, 128, -1)\n"
                        "or r2, r1, l(1, 2, 0x80000000, 0)\n"
                        "xor o1, r2, r0.yzwx\n"},
    {"shifts by immediates and registers", "mov r0, l(0x80000001, 0x12345678, -1, 33)\n"
                                           "ishl o0.x, r0.x, l(33)\n"
                                           "ishr o0.y, r0.x, l(4)\n"
                                           "ushr o0.z, r0.x, l(4)\n"
                                           "ishl o0.w, r0.y, r0.w\n"
                                           "ishr o1.x, r0.z, r0.w\n"
                                           "ushr o1.y, r0.y, r0.y\n"
                                           "ishl o1.z, r0.w, r0.w\n"
                                           "ushr o1.w, r0.x, r0.w\n"},
    // Counts that are computed go through CL, also when the count and the shifted value are one register.
    {"shifts by computed counts", "mov r0, l(0x80000001, 0x12345678, -1, 33)\n"
                                  "iadd r1, r0.wwyx, l(0, 4, 0, 1)\n"
                                  "ishl o0.x, r0.y, r1.x\n"
                                  "ishr o0.y, r0.x, r1.y\n"
                                  "ushr o0.z, r0.z, r1.y\n"
                                  "ishl o0.w, r1.y, r1.y\n"
                                  "ushr o1.x, r1.z, r1.w\n"
                                  "ishr o1.y, r1.x, r1.x\n"
                                  "mov o1.zw, r1.xxxy\n"},
    {"compares", "mov r0, l(-1, 1, 5, 5)\n"
                 "ieq o0.x, r0.z, r0.w\n"
                 "ieq o0.y, r0.x, r0.y\n"
                 "ine o0.z, r0.x, r0.y\n"
                 "ige o0.w, r0.x, r0.y\n"
                 "ilt o1.x, r0.x, r0.y\n"
                 "uge o1.y, r0.x, r0.y\n"
                 "ult o1.z, r0.x, r0.y\n"
                 "ilt o1.w, r0.y, l(2)\n"},
    {"bit reversal", "mov r0, l(1, 0xF0000000, 0x12345678, 0)\n"
                     "bfrev o0, r0\n"
                     "bfrev o1, r0.wzyx\n"},
    {"select and min/max",
     "mov r0, l(-1, 1, 0, 7)\n"
     "movc o0.x, r0.z, r0.x, r0.y\n"
     "movc o0.y, r0.w, r0.x, r0.y\n"
     "movc o0.z, r0.x, l(9), r0.w\n"
     "imin o0.w, r0.x, r0.y\n"
     "umin o1.x, r0.x, r0.y\n"
     "imax o1.y, r0.x, r0.y\n"
     "umax o1.z, r0.x, r0.y\n"
     "imin o1.w, r0.w, l(3)\n",
     // Level 2 takes both from the base generator's emitters.
     {1, 3}},
    // Values that live on past a branch are stored to their temporaries from the register class they sit in, and
    // loaded again in the block after it.
    {"values kept across blocks", "mov r0, l(1.5, -2.0, 7, 0x80000000)\n"
                                  "iadd r1.x, r0.z, l(1)\n"
                                  "mul r1.y, r0.x, r0.y\n"
                                  "xor r1.z, r0.w, r0.z\n"
                                  "if_nz r1.x\n"
                                  "  iadd r1.w, r1.x, r1.z\n"
                                  "  add r2.x, r1.y, r0.x\n"
                                  "else\n"
                                  "  mov r1.w, l(5)\n"
                                  "  mov r2.x, l(3.0)\n"
                                  "endif\n"
                                  "mov o0, r1\n"
                                  "mul o1.x, r2.x, r1.y\n"
                                  "iadd o1.y, r1.w, r1.x\n"
                                  "mov o1.zw, r0.xxxw\n"},
    // The multiply with both halves runs on EDX:EAX; a multiply whose high half nothing reads takes two operands, and
    // by a constant the planner's steps (by 9 a single LEA).
    {"multiplies", "mov r0, l(-3, 0x7FFFFFFF, 0x12345, 9)\n"
                   "imul r1.x, r1.y, r0.x, r0.y\n"
                   "umul r1.z, r1.w, r0.x, r0.y\n"
                   "mov o0, r1\n"
                   "imul null, o1.x, r0.z, l(9)\n"
                   "imul null, o1.y, r0.z, l(-10)\n"
                   "imul null, o1.z, r0.z, l(0)\n"
                   "imul null, o1.w, r0.z, r0.x\n"},
    // A zero divisor gives all ones as quotient and remainder without a trap; a divisor of 1 and the same register as
    // dividend and divisor go through the division.
    {"unsigned division", "mov r0, l(100, 7, 0, 0xFFFFFFFF)\n"
                          "udiv r1.x, r1.y, r0.x, r0.y\n"
                          "udiv r1.z, r1.w, r0.x, r0.z\n"
                          "mov o0, r1\n"
                          "udiv r2.x, r2.y, r0.w, r0.y\n"
                          "udiv r2.z, r2.w, r0.y, r0.y\n"
                          "mov o1, r2\n"},
    // A quotient and a remainder that nothing else reads, each divided by itself while it is still in EAX or EDX.
    {"a computed value divided by itself", "mov r0, l(100, 7, 0, 0)\n"
                                           "udiv r1.x, r1.y, r0.x, r0.y\n"
                                           "udiv r2.x, r2.y, r1.x, r1.x\n"
                                           "udiv r2.z, r2.w, r1.y, r1.y\n"
                                           "mov o0, r2\n"
                                           "udiv o1.x, o1.y, r0.x, r0.x\n"
                                           "mov o1.zw, l(0, 0, 0, 0)\n"},
    {"bit counts", "mov r0, l(0xFFFFFFFF, 0, 0x80000001, 0x0F0F0F0F)\n"
                   "countbits o0, r0\n"
                   "countbits o1, r0.wzyx\n"},
    // At levels 2 and 3 the roundings, min/max, fraction and conversions go to their level's emitters.
    {"roundings and conversions", "mov r0, l(-2.5, 1.5, 0.75, -0.25)\n"
                                  "round_ne o0.x, r0.x\n"
                                  "round_z o0.y, r0.x\n"
                                  "round_pi o0.z, r0.z\n"
                                  "round_ni o0.w, r0.w\n"
                                  "frc o1.x, r0.x\n"
                                  "min o1.y, r0.x, r0.y\n"
                                  "ftoi o1.z, r0.x\n"
                                  "ftou o1.w, r0.y\n"},
    // At level 1 the fraction takes over its source's register: a source that is one of the sequence's own constants
    // (here 1.0, which the loop's block reads again, so it is loaded into a register known to hold it) must not lend
    // that register to the constant.
    {"a fraction of its own constant", "mov r7, l(1.0, 2.25, 5.75, -3.25)\n"
                                       "frc r9, r7\n"
                                       "mov r15.x, l(0)\n"
                                       "loop\n"
                                       "  ilt r12.x, r15.x, l(3)\n"
                                       "  breakc_z r12.x\n"
                                       "  iadd r15.x, r15.x, l(1)\n"
                                       "  switch r12.x\n"
                                       "  default\n"
                                       "  endswitch\n"
                                       "  mul r12, r7, l(0.4)\n"
                                       "endloop\n"
                                       "mov o0, r9\n"
                                       "mov o1, r12\n"},
    // An indexable temporary written and read at constant and computed elements, floats and integers.
    {"indexed temporaries", "dcl_indexableTemp x0[4], 4\n"
                            "mov r0, l(1.5, 2, 0x80000000, 3)\n"
                            "mov x0[0], l(0, 0, 0, 0)\n"
                            "mov x0[1], l(0, 0, 0, 0)\n"
                            "mov x0[2], l(0, 0, 0, 0)\n"
                            "mov x0[3], l(0, 0, 0, 0)\n"
                            "mov x0[1].xy, r0.xz\n"
                            "iadd r1.x, r0.y, l(1)\n"
                            "mov x0[r1.x + 0].zw, r0.yw\n"
                            "add x0[r0.y + 0].x, r0.x, l(0.25)\n"
                            "mov o0, x0[r0.y - 1]\n"
                            "iadd o1, x0[r1.x + 0], x0[2]\n"},
    // Sixteen integers and sixteen floats live at once: more than the registers hold, so values go to their spill
    // slots and come back.
    {"spilled values", "mov r0, l(1, 2, 3, 4)\n"
                       "mov r1, l(5, 6, 7, 8)\n"
                       "iadd r4, r0, r1.wzyx\n"
                       "iadd r5, r1, r0.yxwz\n"
                       "iadd r6, r4, r5.zwxy\n"
                       "iadd r7, r5, r4.wxyz\n"
                       "itof r8, r4\n"
                       "itof r9, r5\n"
                       "mul r10, r8, r9.yzwx\n"
                       "mul r11, r9, r8.zwxy\n"
                       "imul null, r12, r4, r6.wzyx\n"
                       "imul null, r13, r5, r7.yxwz\n"
                       "add r14, r10, r11.wzyx\n"
                       "add r15, r11, r10.yxwz\n"
                       "iadd r12, r12, r13.zwxy\n"
                       "iadd r13, r13, r12.wxyz\n"
                       "iadd r12, r12, r6\n"
                       "iadd r13, r13, r7\n"
                       "ftoi r14, r14\n"
                       "ftoi r15, r15\n"
                       "iadd r12, r12, r14\n"
                       "iadd r13, r13, r15\n"
                       "xor o0, r12, r13.yzwx\n"
                       "iadd o1, r12, r13.wzyx\n"},
    // Floats through the base generator's emitters, with their sources from both register classes.
    {"float arithmetic and compares", "mov r0, l(1.5, -2.25, 0.1, 3.0)\n"
                                      "add r1, r0, r0.yxwz\n"
                                      "mul r2, r1, -r0\n"
                                      "div o0, r2, |r0.wzyx|\n"
                                      "lt o1.x, r0.x, r0.y\n"
                                      "ge o1.y, r0.x, r0.y\n"
                                      "eq o1.z, r1.x, r1.y\n"
                                      "ne o1.w, r1.z, r0.z\n"},
};

class ScalarRows : public testing::TestWithParam<SRow> {};

TEST_P(ScalarRows, ComputeAsTheReference)
{
    ExpectAsTheReference(VertexProgram(GetParam().Body, 2), 2, GetParam().Levels);
}

INSTANTIATE_TEST_SUITE_P(Literals, ScalarRows, testing::ValuesIn(kRows), [](const testing::TestParamInfo<SRow>& info) {
    std::string name = info.param.Name;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

// The reciprocal square root is the estimate refined by one Newton-Raphson step, computed in the order the
// generated code computes it; 1.0 is exact, and an estimate of an infinity or of +0.0 stays unrefined.
uint32_t RefinedReciprocalSqrt(uint32_t bits, bool checks)
{
    const float x = std::bit_cast<float>(bits);
    if (checks && bits == 0x3F800000) {
        return bits;
    }
    const float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    const uint32_t estimate = std::bit_cast<uint32_t>(y);
    if (checks && (estimate == 0x7F800000 || estimate == 0xFF800000 || estimate == 0)) {
        return estimate;
    }
    volatile float xy = x * y;
    volatile float xyy = y * xy;
    volatile float step = 3.0f - xyy;
    volatile float half = y * 0.5f;
    return std::bit_cast<uint32_t>(half * step);
}

TEST(ScalarGenerator, RefinesTheReciprocalSquareRootEstimateBySpecialValues)
{
    const std::array<uint32_t, 8> inputs = {0x3F800000, 0x00000000, 0x7F800000, 0x40000000,
                                            0x80000000, 0x3E800000, 0x40400000, 0x3A83126F};
    const std::string text = VertexProgram("mov r0, l(0x3F800000, 0x00000000, 0x7F800000, 0x40000000)\n"
                                           "mov r1, l(0x80000000, 0x3E800000, 0x40400000, 0x3A83126F)\n"
                                           "rsq o0, r0\n"
                                           "rsq o1, r1\n",
                                           2);
    for (const bool checks : {true, false}) {
        const uint32_t bits = checks ? kUnfolded : kUnfolded | FeatureBit::PlainMinMaxRsq;
        // Level 2 takes the base generator's emitter.
        for (uint32_t level : Runnable({1, 3})) {
            const ::Test::SVertexRun run = CompileAndRun(text, level, {}, bits);
            ASSERT_EQ(run.Result, 0) << "level " << level;
            for (uint32_t i = 0; i < inputs.size(); ++i) {
                EXPECT_EQ(run.Outputs[0][i / 4][i % 4], RefinedReciprocalSqrt(inputs[i], checks))
                    << "level " << level << ", checks " << checks << ", input " << std::hex << inputs[i];
            }
        }
    }
}

// A multiply by 9 whose high half nothing reads is one LEA of the register scaled by 8 onto itself.
TEST(ScalarGenerator, MultipliesByNineWithOneLea)
{
    const std::string text = VertexProgram("mov r0, l(0x12345, 0, 0, 0)\n"
                                           "imul null, o0.x, r0.x, l(9)\n",
                                           1);
    for (uint32_t level : Runnable({1, 2, 3})) {
        const ::Test::SVertexRun run = CompileAndRun(text, level, {}, kUnfolded);
        ASSERT_EQ(run.Result, 0);
        EXPECT_EQ(run.Outputs[0][0][0], 0x12345u * 9);
        uint32_t leas = 0;
        for (const SDisassembledInstruction& instruction : DisassembleListing(run.Code, EDisassemblyMode::Bits64)) {
            EXPECT_EQ(instruction.text.rfind("imul", 0), std::string::npos) << instruction.text;
            leas += instruction.text.rfind("lea", 0) == 0 && instruction.text.find(",8)") != std::string::npos;
        }
        EXPECT_EQ(leas, 1u) << "level " << level;
    }
}

// Operations whose results the forms may take differently by their own rules: the reciprocal square root is an
// estimate refined once, derivatives and half conversions of denormals follow each form, and a size query at a
// level out of range reads what the form reads.
bool HasFormSpecificResult(const std::string& text)
{
    for (const char* operation : {"rsq", "deriv", "resinfo"}) {
        if (text.find(operation) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Every lane of the four-lane form computes what the one-invocation form computes for that lane's inputs, bit for
// bit, where both compile.
TEST(ScalarGenerator, EveryLaneOfTheFourLaneFormEqualsTheScalarFormBitForBit)
{
    constexpr uint32_t kLanes = 4;
    constexpr uint32_t kOutputs = 3;
    uint32_t compared = 0;
    for (const uint32_t seed : ::Test::Seeds(12)) {
        Ref::SGeneratorOptions options;
        options.ShaderStage = Ref::Stage::Vertex;
        options.Seed = seed;
        // The math routines of one and of four lanes are approximations of their own.
        options.Features.ApproximateMath = false;
        const Ref::SGeneratedProgram program = Ref::Generate(options);
        if (HasFormSpecificResult(program.Text)) {
            continue;
        }
        const ::Test::CCaseNote note([&] { return "seed " + std::to_string(seed) + "\n" + program.Text; });
        const Ref::SShader shader = Ref::Assemble(program.Text);
        std::vector<Ref::Registers> inputs;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            inputs.push_back(Ref::GenerateInputs(lane + 1));
        }
        for (const ::Test::SFolding& folding : ::Test::Foldings()) {
            for (uint32_t level : Runnable({1, 2, 3})) {
                const ::Test::SVertexRun soa =
                    ::Test::RunVertexShader(shader, {"soa", CodeGenKind::StructureOfArrays, kLanes, level},
                                            folding.FeatureBits, program.Resources, inputs);
                if (soa.Result != 0) {
                    continue;
                }
                for (uint32_t lane = 0; lane < kLanes; ++lane) {
                    const ::Test::SVertexRun scalar = ::Test::RunVertexShader(
                        shader, ScalarForm(level), folding.FeatureBits, program.Resources, {inputs[lane]});
                    if (scalar.Result != 0) {
                        continue;
                    }
                    ++compared;
                    for (uint32_t r = 0; r < kOutputs; ++r) {
                        EXPECT_EQ(soa.Outputs[lane][r], scalar.Outputs[0][r])
                            << "seed " << seed << ", " << folding.Name << ", level " << level << ", lane " << lane
                            << ", o" << r << "\n"
                            << program.Text;
                    }
                }
            }
        }
    }
    std::cout << compared << " lanes compared\n";
}

} // namespace
