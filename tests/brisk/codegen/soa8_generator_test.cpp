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

TEST(Soa8Generator, RunsEachLaneAsTheReferenceWithinTheAvxSet)
{
    for (const SProgram& program : kPrograms) {
        SCOPED_TRACE(program.Name);
        const Ref::SShader shader = Ref::Assemble(program.Text);
        Ref::SResources resources;
        const Ref::CInterpreter interpreter(shader, resources);
        std::vector<Ref::Registers> inputs;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            inputs.push_back(Ref::GenerateInputs(lane * 7 + 3));
        }
        const ::Test::SVertexRun run =
            ::Test::RunVertexShader(shader, kEightLanes, WGFShaderCompiler::kDefaultFeatureBits, resources, inputs);
        ASSERT_EQ(run.Result, 0);
        EXPECT_EQ(run.MxcsrAfter & ~::Test::kMxcsrFlags, ::Test::kPipelineMxcsr);
        const WGFShaderCompiler::SRequiredLevel required = WGFShaderCompiler::HighestRequiredLevel(run.Code);
        EXPECT_LE(required.Level, 3u) << required.Instruction;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
            for (uint32_t r = 0; r < program.Outputs; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    EXPECT_EQ(run.Outputs[lane][r][c], expected[r][c]) << "lane " << lane << ", o" << r << "."
                                                                       << "xyzw"[c];
                }
            }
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
