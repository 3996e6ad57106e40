// The eight-lane structure-of-arrays generator through the compiler's public entry: programs of the assembler compiled
// for eight lanes at AVX, run on a shader context, each lane against the reference interpreter, and the code judged
// by the instruction set it needs.
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"
#include "tests/brisk/codegen/instruction_set_level.h"

#include "brisk/codegen/code_generator_soa8.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/compile_options.h"
#include "encoder/encoder.h"
#include "platform/process.h"

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

namespace {

namespace Ref = Host::Shader;
using WGFShaderCompiler::CodeGenKind;
using WGFShaderCompiler::CpuLevel;

constexpr uint32_t kLanes = 8;
constexpr ::Test::SCodeGenerationForm kEightLanes = {"soa8-avx", CodeGenKind::StructureOfArrays, kLanes, CpuLevel::Avx};

struct SProgram {
    const char* Name;
    const char* Text;
    uint32_t Outputs;
};

// Float work at full width; integer adds, shifts, compares, selects and bitwise operations on halves, with a
// varying and a uniform side; a branch and a loop whose lanes disagree.
const SProgram kPrograms[] = {
    {"float arithmetic", R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 1
add r0.xyzw, v0.xyzw, v1.wzyx
mul o0.xyzw, r0.xyzw, l(2.0, 0.5, -1.0, 3.0)
mov o1.xyzw, v1.yxwz
div o2.xyzw, -r0.xyzw, |v0.xyzw|
ret
)",
     3},
    {"integer arithmetic", R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 3
ftoi r0.xyzw, v0.xyzw
ftoi r1.xyzw, v1.xyzw
iadd r2.xyzw, r0.xyzw, r1.yzwx
iadd r2.xyzw, r2.xyzw, l(7, -3, 100, 1)
ishl o0.xyzw, r2.xyzw, l(1, 2, 3, 31)
ishr o1.xyzw, r2.xyzw, l(1, 2, 3, 31)
ret
)",
     2},
    {"integer compare, select and bitwise", R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 3
ftoi r0.xy, v0.xyxy
ftoi r1.xy, v1.zwzw
ilt r2.xy, r0.xyxx, r1.xyxx
movc o0.xy, r2.xyxx, r0.xyxx, r1.xyxx
xor o1.xy, r0.xyxx, r1.xyxx
and o2.xy, r0.xyxx, l(0xffff, 0x80000001, 0, 0)
imax o2.zw, r0.xxxy, r1.xxxy
ret
)",
     3},
    {"divergent branch and loop", R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 3
mov o0.xyzw, v1.xyzw
mov r1.xyzw, v0.xyzw
lt r0.x, v0.x, v1.y
if_nz r0.x
  mul o0.xyzw, v1.xyzw, v0.xyzw
else
  add r1.xyzw, r1.xyzw, l(1.0, 2.0, 3.0, 4.0)
endif
ftoi r2.x, |v0.y|
and r2.x, r2.x, l(7)
mov r2.y, l(0)
loop
  ige r0.y, r2.y, r2.x
  breakc_nz r0.y
  add r1.xyzw, r1.xyzw, r1.yzwx
  iadd r2.y, r2.y, l(1)
endloop
mov o1.xyzw, r1.xyzw
ret
)",
     2},
};

// Compiles the program for eight lanes, runs lane l on inputs[l] and compares each lane's outputs with the
// reference's; the code may need nothing past AVX.
void ExpectEveryLaneAsTheReference(const SProgram& program, const std::vector<Ref::Registers>& inputs,
                                   const Ref::SResources& resources, const ::Test::SFolding& folding,
                                   Ref::Comparison comparison)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    Ref::SResources reference = resources;
    const Ref::CInterpreter interpreter(shader, reference);
    const ::Test::SVertexRun run = ::Test::RunVertexShader(shader, kEightLanes, folding.FeatureBits, resources, inputs);
    ASSERT_EQ(run.Result, 0) << folding.Name;
    EXPECT_EQ(run.MxcsrAfter & ~::Test::kMxcsrFlags, ::Test::kPipelineMxcsr);
    const WGFShaderCompiler::SRequiredLevel required = WGFShaderCompiler::HighestRequiredLevel(run.Code);
    EXPECT_LE(required.Level, 3u) << required.Instruction;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
        for (uint32_t r = 0; r < program.Outputs; ++r) {
            EXPECT_TRUE(Ref::Matches(expected[r], run.Outputs[lane][r], {comparison}))
                << folding.Name << ", lane " << lane << ", o" << r << " is " << Ref::ToString(run.Outputs[lane][r])
                << " and not " << Ref::ToString(expected[r]);
        }
    }
}

TEST(Soa8Generator, RunsEachLaneAsTheReferenceWithinTheAvxSet)
{
    std::vector<Ref::Registers> inputs;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        inputs.push_back(Ref::GenerateInputs(lane * 7 + 3));
    }
    for (const SProgram& program : kPrograms) {
        SCOPED_TRACE(program.Name);
        ExpectEveryLaneAsTheReference(program, inputs, {}, ::Test::Foldings()[0], Ref::Comparison::Bitwise);
    }
}

// Words of v0 and v1 chosen lane by lane for the integer and conversion edge cases: zero divisors in some lanes
// only, the sign boundary, values without a set bit or without a bit differing from the sign, counts past 31, and the
// float limits of the conversions. cb0[0] holds values shared by every lane.
constexpr std::array<Ref::Vector, kLanes> kFirstWords = {{
    {7, 0xBF800000, 0x3F800000, 0},          // 0: -1.0, 1.0
    {0x80000000, 0x4F000000, 0x4788B800, 1}, // 1: 2^31, 70000.0
    {100, 0x7FC00000, 0xFF800000, 2},        // 2: NaN, -inf
    {0xFFFFFFFF, 0x4F800000, 0x35800000, 3}, // 3: 2^32, 2^-20
    {0, 0x4F32D05E, 0x38800000, 4},          // 4: 3e9, 2^-14
    {0x7FFFFFFF, 0x7F800000, 0x477FE000, 5}, // 5: +inf, 65504.0
    {1, 0x00000000, 0x80000000, 6},          // 6: 0.0, -0.0
    {0x12345678, 0x4EFFFFFF, 0x3EAAAAAB, 7}, // 7: just below 2^31, 1/3
}};
constexpr std::array<Ref::Vector, kLanes> kSecondWords = {{
    {2, 33, 0, 0},
    {0xFFFFFFFF, 0, 5, 0},
    {0, 31, 100, 0},
    {3, 32, 0x80000000, 0},
    {5, 1, 0, 0},
    {0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 0},
    {1, 4, 1, 0},
    {0, 7, 0x12345678, 0},
}};
constexpr Ref::Vector kSharedWords = {3, 33, 0x80000000, 0};

const SProgram kLaneEdgePrograms[] = {
    {"divisions by lane, by zero, by itself and by a shared value", R"(vs_4_0
dcl_constantbuffer cb0[1], immediateIndexed
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
udiv o0.x, o1.x, v0.x, v1.x
udiv o0.y, o1.y, v0.x, l(0)
udiv o0.z, o1.z, v0.x, v0.x
udiv o0.w, o1.w, v0.x, cb0[0].x
udiv o2.x, o3.x, cb0[0].z, cb0[0].x
udiv o2.y, null, v0.x, l(7)
udiv null, o2.z, v1.x, v0.x
udiv o2.w, o3.w, cb0[0].z, v0.x
mov o3.yz, l(0, 0, 0, 0)
ret
)",
     4},
    {"compares, minima, maxima and selects", R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
ult o0.x, v0.x, v1.x
uge o0.y, v0.x, v1.x
ilt o0.z, v0.x, v1.x
ige o0.w, v0.x, v1.x
ieq o1.x, v0.x, v1.x
ine o1.y, v0.x, v1.x
umin o1.z, v0.x, v1.x
umax o1.w, v0.x, v1.x
imin o2.x, v0.x, v1.x
imax o2.y, v0.x, v1.x
movc o2.z, v0.x, v1.x, v0.w
movc o2.w, v1.x, v0.x, v0.x
ret
)",
     3},
    {"bit counts, searches and reversal", R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
firstbit_lo o0.x, v0.x
firstbit_hi o0.y, v0.x
firstbit_shi o0.z, v0.x
countbits o0.w, v0.x
bfrev o1.x, v0.x
ineg o1.y, v0.x
not o1.z, v0.x
ult o1.w, v0.x, l(0x80000000)
ret
)",
     2},
    {"shifts by lane, by a shared count and by an immediate; products", R"(vs_4_0
dcl_constantbuffer cb0[1], immediateIndexed
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
ishl o0.x, v0.x, v1.y
ishr o0.y, v0.x, v1.y
ushr o0.z, v0.x, v1.y
ishl o0.w, v0.x, cb0[0].y
ishr o1.x, v0.x, cb0[0].y
ushr o1.y, v0.x, l(33)
imul o1.z, o1.w, v0.x, v1.x
umul o2.x, o2.y, v0.x, v1.x
imul null, o2.z, v0.x, v0.x
iadd o2.w, v0.x, -v1.x
ishl o3.x, cb0[0].y, cb0[0].y
ushr o3.y, v0.x, cb0[0].x
mov o3.zw, l(0, 0, 0, 0)
ret
)",
     4},
    {"conversions at the limits", R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
ftou o0.x, v0.y
f32tof16 o0.y, v0.y
f32tof16 o0.z, v0.z
f16tof32 o0.w, v1.x
ftou o1.x, v0.z
utof o1.y, v0.x
ftoi o1.z, v0.y
f16tof32 o1.w, v1.z
ret
)",
     2},
};

TEST(Soa8Generator, IntegerAndConversionEdgesInEveryLane)
{
    Ref::SResources resources;
    resources.ConstantBuffers[0] = {kSharedWords};
    std::vector<Ref::Registers> inputs(kLanes);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        inputs[lane][0] = kFirstWords[lane];
        inputs[lane][1] = kSecondWords[lane];
    }
    for (const SProgram& program : kLaneEdgePrograms) {
        SCOPED_TRACE(program.Name);
        for (const ::Test::SFolding& folding : ::Test::Foldings()) {
            // Bit for bit, but one NaN for another.
            ExpectEveryLaneAsTheReference(program, inputs, resources, folding, Ref::Comparison::Untyped);
        }
    }
}

} // namespace

namespace WGFShaderCompiler {
namespace {

using Lanes8 = std::array<uint32_t, 8>;
using Run = void ZOQ_MS_ABI (*)(uint32_t* words);

struct SHalvesCase {
    const char* Name;
    bool SecondInMemory; // or in YMM1; a constant when `Constant` is set
    bool Constant;
    bool Varying;
};

// The case compare (a subtraction) on halves with YMM0 as first source and destination, from words 0-7 and 8-15;
// returns YMM0.
Lanes8 RunOnHalves(const SHalvesCase& c, const Lanes8& a, const Lanes8& b)
{
    WGFShaderCompilerEncoder::CEncoder encoder(WGFShaderCompilerEncoder::VexInstructionTable);
    CodeGeneratorSOA8 generator(&encoder, nullptr);
    encoder.Reset(0, 1);
    constexpr uint8_t kWords = 1; // RCX
    encoder.VMOVUPS(encoder.Ymm(0), encoder.MemBaseDisp(kWords, 0, 256));
    encoder.VMOVUPS(encoder.Ymm(1), encoder.MemBaseDisp(kWords, 32, 256));
    Operand second = encoder.Ymm(1);
    if (c.Constant) {
        second = encoder.MemConstant4x32(5, 256);
    } else if (c.SecondInMemory) {
        second = encoder.MemBaseDisp(kWords, 32, 256);
    }
    generator.EmitOnHalves(QOP_CASE, 0, 0, second, 2, 3, c.Varying);
    encoder.VMOVUPS(encoder.MemBaseDisp(kWords, 64, 256), encoder.Ymm(0));
    encoder.VZEROUPPER();
    encoder.RET_NEAR();
    WGFShaderCompilerEncoder::JitCodeBlock block;
    EXPECT_EQ(encoder.Assemble(block), 0u);
    uint32_t words[24] = {};
    std::copy(a.begin(), a.end(), words);
    std::copy(b.begin(), b.end(), words + 8);
    reinterpret_cast<Run>(block.GetCode())(words);
    Lanes8 result{};
    std::copy(words + 16, words + 24, result.begin());
    return result;
}

TEST(Soa8Generator, OperatesOnBothHalvesWhenTheFirstSourceIsTheDestination)
{
    const Lanes8 a = {100, 200, 300, 400, 500, 600, 700, 800};
    const Lanes8 b = {1, 2, 3, 4, 5, 6, 7, 8};
    const SHalvesCase cases[] = {
        {"register", false, false, true},
        {"memory: bytes 16-31 for the high half", true, false, true},
        {"constant: the same 16 bytes for both halves", false, true, true},
        {"uniform: the low half copied", false, false, false},
    };
    for (const SHalvesCase& c : cases) {
        const Lanes8 result = RunOnHalves(c, a, b);
        for (uint32_t lane = 0; lane < 8; ++lane) {
            const uint32_t source = c.Varying ? lane : lane % 4;
            const uint32_t expected = a[source] - (c.Constant ? 5 : b[source]);
            EXPECT_EQ(result[lane], expected) << c.Name << ", lane " << lane;
        }
    }
}

} // namespace
} // namespace WGFShaderCompiler
