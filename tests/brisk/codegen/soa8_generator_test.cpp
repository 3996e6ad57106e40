// The eight-lane structure-of-arrays generator through the compiler's public entry: programs of the assembler compiled
// for eight lanes at AVX, run on a shader context, each lane against the reference interpreter, and the code judged
// by the instruction set it needs.
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"
#include "tests/brisk/codegen/instruction_set_level.h"
#include "tests/brisk/codegen/query_view_record.h"

#include "brisk/codegen/code_generator_soa8.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/code_container.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/opcodes.h"
#include "encoder/encoder.h"
#include "platform/process.h"
#include "tests/support/seed_range.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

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
// float limits of the conversions; v0.w is the lane's number. cb0[0] holds values shared by every lane.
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
    // The element number r1.x is shared by every lane and, once the routine of exp has changed the vector registers,
    // kept in a general-purpose register alone; its store in the loop that the lanes continue apart copies it into a
    // vector register and broadcasts it to all eight lanes at once. exp of a count is above 0 in every lane.
    {"a shared element number stored under the lane mask", R"(vs_4_0
dcl_constantbuffer cb0[2], dynamicIndexed
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 6
mov r0.xyzw, v0.xyzw
mov r1.xyzw, l(0, 0, 0, 0)
mov r2.xyzw, l(0, 0, 0, 0)
mov r4.xyzw, l(0, 0, 0, 0)
mov r5.xyzw, l(0, 0, 0, 0)
loop
  ge r3.x, r2.x, l(1.0)
  breakc_nz r3.x
  add r2.x, r2.x, l(0.25)
  iadd r5.yw, cb0[r1.x + 1].yzxw, r0.x
  ishr r3.xyzw, r0.xyxy, l(24)
  exp r4.yzw, r3.xyzx
  lt r4.yzw, l(0.0, 0.0, 0.0, 0.0), r4.yzwy
  and r1.x, r1.z, l(3)
  ubfe r0.xyzw, cb0[r1.x + 0].ywxz, v1.xyxy, r0.zywy
  continuec_nz r3.x
endloop
iadd o0.xyzw, r4.xyzw, r0.xyzw
mov o1.xyzw, r5.xyzw
ret
)",
     2},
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
    {"constant-buffer elements of each lane, in range and out", R"(vs_4_0
dcl_constantbuffer cb0[1], dynamicIndexed
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 1
iadd r0.xy, v0.wwww, l(-1, 0, 0, 0)
mov o0.xyzw, cb0[r0.x + 0].xyzw
mov o1.xyzw, cb0[r0.y + 0].zxyw
ret
)",
     2},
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

// Word w of the 64 bytes that pair p (xy or zw) of a register takes: in the 32-bit layout lane w % 8 of component
// 2p + w / 8; in the double layout word w % 2 of lane w / 2's double.
void ConvertDoubleLayout(std::vector<Ref::Registers>& lanes, uint32_t r, uint32_t pair, bool toDoubles)
{
    std::array<uint32_t, 2 * kLanes> memory{};
    const auto asWords = [&](uint32_t w) -> uint32_t& { return lanes[w % kLanes][r][2 * pair + w / kLanes]; };
    const auto asDoubles = [&](uint32_t w) -> uint32_t& { return lanes[w / 2][r][2 * pair + w % 2]; };
    for (uint32_t w = 0; w < memory.size(); ++w) {
        memory[w] = toDoubles ? asDoubles(w) : asWords(w);
    }
    for (uint32_t w = 0; w < memory.size(); ++w) {
        (toDoubles ? asWords(w) : asDoubles(w)) = memory[w];
    }
}

constexpr std::array<uint64_t, kLanes> kDoubleBits = {0x3FF4000000000000, 0xC202A05F20000000, 0x7FF8000000000000,
                                                      0x8000000000000000, 0x47EFFFFFE0000000, 0x3FE0000000000000,
                                                      0x0000000000000001, 0xC00C000000000000};

// Doubles of each lane in v0.xy and v0.zw (the latter the former of another lane), a float in v1.x and a selector in
// v1.y, which also indexes an indexable temporary and a constant buffer of doubles; the outputs hold doubles in their
// pairs but for the floats that dtof writes to o1.zw.
TEST(Soa8Generator, DoublesConvertSelectAndMoveThroughAnIndexOfEachLane)
{
    const SProgram program = {"doubles", R"(vs_4_0
dcl_constantbuffer cb0[5], dynamicIndexed
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 2
dcl_indexableTemp x0[4], 4
and r0.x, v1.y, l(3)
ftod o0.xy, v1.x
dmovc o0.zw, v1.y, v0.xyxy, v0.zwzw
dmov x0[0].xy, v0.xyxy
dmov x0[1].xy, v0.zwzw
dmov x0[2].xy, v0.zwzw
dmov x0[3].xy, v0.xyxy
dmov x0[r0.x + 0].xy, v0.zwzw
dmov o1.xy, x0[r0.x + 0].xyxy
dtof o1.zw, v0.xyzw
dmov o2.xy, cb0[r0.x + 0].zwzw
dmov o2.zw, cb0[r0.x + 1].xyxy
ret
)",
                              3};
    std::vector<Ref::Registers> inputs(kLanes);
    const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
    constexpr std::array<uint32_t, kLanes> kSelectors = {0, 1, 2, 3, 0x80000000, 5, 6, 0};
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const uint64_t a = kDoubleBits[lane];
        const uint64_t b = kDoubleBits[(lane + 3) % kLanes];
        inputs[lane][0] = {static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(b),
                           static_cast<uint32_t>(b >> 32)};
        inputs[lane][1] = {f(0.75f * static_cast<float>(lane) - 2.0f), kSelectors[lane], 0, 0};
    }
    // cb0[e] holds the doubles 2e + 1 and 2e + 2.
    Ref::SResources resources;
    for (uint32_t element = 0; element < 5; ++element) {
        const auto low = std::bit_cast<uint64_t>(2.0 * element + 1.0);
        const auto high = std::bit_cast<uint64_t>(2.0 * element + 2.0);
        resources.ConstantBuffers[0].push_back({static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32),
                                                static_cast<uint32_t>(high), static_cast<uint32_t>(high >> 32)});
    }
    const Ref::SShader shader = Ref::Assemble(program.Text);
    Ref::SResources reference = resources;
    const Ref::CInterpreter interpreter(shader, reference);
    std::vector<Ref::Registers> laidOut = inputs;
    ConvertDoubleLayout(laidOut, 0, 0, true);
    ConvertDoubleLayout(laidOut, 0, 1, true);
    for (const ::Test::SFolding& folding : ::Test::Foldings()) {
        ::Test::SVertexRun run = ::Test::RunVertexShader(shader, kEightLanes, folding.FeatureBits, resources, laidOut);
        ASSERT_EQ(run.Result, 0) << folding.Name;
        const WGFShaderCompiler::SRequiredLevel required = WGFShaderCompiler::HighestRequiredLevel(run.Code);
        EXPECT_LE(required.Level, 3u) << required.Instruction;
        for (const auto& [r, pair] : {std::pair{0u, 0u}, {0u, 1u}, {1u, 0u}, {2u, 0u}, {2u, 1u}}) {
            ConvertDoubleLayout(run.Outputs, r, pair, false);
        }
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
            for (uint32_t r = 0; r < program.Outputs; ++r) {
                EXPECT_TRUE(Ref::Matches(expected[r], run.Outputs[lane][r], {Ref::Comparison::Untyped}))
                    << folding.Name << ", lane " << lane << ", o" << r << " is " << Ref::ToString(run.Outputs[lane][r])
                    << " and not " << Ref::ToString(expected[r]);
            }
        }
    }
}

// Each lane compares its own doubles: the 64-bit masks of both halves come back as 32-bit ones in lane order, where a
// plain narrowing of the two registers would give lanes 2 and 3 the results of lanes 4 and 5 and the reverse.
TEST(Soa8Generator, DoubleComparesGiveEachLaneItsOwnMask)
{
    const Ref::SShader shader = Ref::Assemble(R"(vs_4_0
dcl_input v0.xyzw
dcl_output o0.xyzw
dlt o0.x, v0.xyxy, v0.zwzw
deq o0.y, v0.xyxy, v0.zwzw
dge o0.z, v0.xyxy, v0.zwzw
dne o0.w, v0.xyxy, v0.zwzw
ret
)");
    // Lane l compares kDoubleBits[l] with a value that is below, equal or above it by the lane.
    std::vector<Ref::Registers> inputs(kLanes);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const uint64_t a = kDoubleBits[lane];
        const uint64_t b = lane % 3 == 0 ? a : kDoubleBits[(lane + 1) % kLanes];
        inputs[lane][0] = {static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(b),
                           static_cast<uint32_t>(b >> 32)};
    }
    const Ref::SResources resources;
    Ref::SResources reference = resources;
    const Ref::CInterpreter interpreter(shader, reference);
    std::vector<Ref::Registers> laidOut = inputs;
    ConvertDoubleLayout(laidOut, 0, 0, true);
    ConvertDoubleLayout(laidOut, 0, 1, true);
    for (const ::Test::SFolding& folding : ::Test::Foldings()) {
        const ::Test::SVertexRun run =
            ::Test::RunVertexShader(shader, kEightLanes, folding.FeatureBits, resources, laidOut);
        ASSERT_EQ(run.Result, 0) << folding.Name;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            EXPECT_EQ(run.Outputs[lane][0], interpreter.RunVertex(inputs[lane])[0])
                << folding.Name << ", lane " << lane;
        }
    }
}

// The compiler's own signed division, reached only through parsed records: the unsigned division's record is made
// one. 0x80000000 / -1 gives 0x80000000 and 0 rather than fault, and a zero divisor all ones, in every lane, for
// divisors of each lane, a shared one and constants.
TEST(Soa8Generator, SignedDivisionByMinusOneAndZeroDoesNotFault)
{
    const auto makeSigned = [](DUDI::DecodedInstruction* records, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (records[i].Opcode == WGFShaderCompiler::ToNumber(WGFShaderCompiler::Opcode::UDiv)) {
                records[i].Opcode = WGFShaderCompiler::ToNumber(WGFShaderCompiler::Opcode::IDiv);
            }
        }
    };
    constexpr std::array<uint32_t, kLanes> kDividends = {0x80000000, 7, 0xFFFFFFF9, 0x80000001,
                                                         0x80000000, 0, 100,        0x80000000};
    constexpr std::array<uint32_t, kLanes> kDivisors = {0xFFFFFFFF, 0, 2, 0xFFFFFFFF, 3, 0xFFFFFFFF, 0, 0xFFFFFFFF};
    const char* const kText = R"(vs_4_0
dcl_constantbuffer cb0[1], immediateIndexed
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
udiv o0.x, o1.x, v0.x, v0.y
udiv o0.y, o1.y, v0.x, cb0[0].x
udiv o0.z, o1.z, v0.x, l(-1)
udiv o0.w, o1.w, cb0[0].y, v0.y
ret
)";
    Ref::SResources resources;
    resources.ConstantBuffers[0] = {{0xFFFFFFFF, 0x80000000, 0, 0}};
    std::vector<Ref::Registers> inputs(kLanes);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        inputs[lane][0] = {kDividends[lane], kDivisors[lane], 0, 0};
    }
    const Ref::SShader shader = Ref::Assemble(kText);
    for (const ::Test::SFolding& folding : ::Test::Foldings()) {
        const ::Test::SVertexRun run =
            ::Test::RunVertexShader(shader, kEightLanes, folding.FeatureBits, resources, inputs, {}, makeSigned);
        ASSERT_EQ(run.Result, 0) << folding.Name;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const std::array<std::pair<uint32_t, uint32_t>, 4> divisions = {{{kDividends[lane], kDivisors[lane]},
                                                                             {kDividends[lane], 0xFFFFFFFF},
                                                                             {kDividends[lane], 0xFFFFFFFF},
                                                                             {0x80000000, kDivisors[lane]}}};
            for (uint32_t c = 0; c < 4; ++c) {
                const auto a = static_cast<int32_t>(divisions[c].first);
                const auto b = static_cast<int32_t>(divisions[c].second);
                const uint32_t quotient = b == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(int64_t{a} / b);
                const uint32_t remainder = b == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(int64_t{a} % b);
                EXPECT_EQ(run.Outputs[lane][0][c], quotient)
                    << folding.Name << ", lane " << lane << ", component " << c;
                EXPECT_EQ(run.Outputs[lane][1][c], remainder)
                    << folding.Name << ", lane " << lane << ", component " << c;
            }
        }
    }
}

// Resource queries at a level of each lane (lanes 2, 4 and 6 outside the view), at one level for all, as
// reciprocals and as sample counts, answered from a view record of the pipeline's layout.
TEST(Soa8Generator, AnswersResourceQueriesLaneByLane)
{
    constexpr uint32_t kLaneLevels[kLanes] = {2, 0, 0xFFFFFFFF, 1, ::Test::kQueryMipLevels, 1, 0x7FFFFFFF, 0};
    const SProgram program = {"queries", R"(vs_5_0
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_resource_texture2darray (float,float,float,float) t0
dcl_resource_texture2dmsarray(4) (float,float,float,float) t1
resinfo_uint o0.xyzw, v0.x, t0.xyzw
resinfo o1.xyzw, l(1), t0.xyzw
resinfo_rcpFloat o2.xyzw, l(0), t0.xyzw
sampleinfo_uint o3.x, t1.x
sampleinfo o3.y, t1.x
resinfo o3.zw, v0.x, t0.xxzx
ret
)",
                              4};
    const auto view = ::Test::MakeQueryView();
    std::vector<Ref::Registers> inputs(kLanes);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        inputs[lane][0][0] = kLaneLevels[lane];
    }
    const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
    const ::Test::SVertexRun run =
        ::Test::RunVertexShader(Ref::Assemble(program.Text), kEightLanes, WGFShaderCompiler::kDefaultFeatureBits, {},
                                inputs, {{0, view.get()}, {1, view.get()}});
    ASSERT_EQ(run.Result, 0);
    const WGFShaderCompiler::SRequiredLevel required = WGFShaderCompiler::HighestRequiredLevel(run.Code);
    EXPECT_LE(required.Level, 3u) << required.Instruction;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const uint32_t asked = kLaneLevels[lane];
        const bool inView = asked < ::Test::kQueryMipLevels;
        const uint32_t width = inView ? ::Test::kQueryExtents[asked][0] : 0;
        const uint32_t arraySize = inView ? ::Test::kQueryArraySize : 0;
        const Ref::Vector perLane = {width, inView ? ::Test::kQueryExtents[asked][1] : 0, arraySize,
                                     ::Test::kQueryMipLevels};
        EXPECT_EQ(run.Outputs[lane][0], perLane) << "lane " << lane;
        const Ref::Vector levelOne = {f(32.0f), f(16.0f), f(5.0f), f(3.0f)};
        EXPECT_EQ(run.Outputs[lane][1], levelOne) << "lane " << lane;
        const Ref::Vector reciprocals = {f(1.0f / 64.0f), f(1.0f / 32.0f), f(5.0f), f(3.0f)};
        EXPECT_EQ(run.Outputs[lane][2], reciprocals) << "lane " << lane;
        const Ref::Vector samples = {::Test::kQuerySampleCount, f(4.0f), f(static_cast<float>(arraySize)),
                                     f(static_cast<float>(width))};
        EXPECT_EQ(run.Outputs[lane][3], samples) << "lane " << lane;
    }
}

// The program generator's vertex programs: where the four-lane form compiles a program too, every lane of the eight
// equals its four-lane result, bit for bit but for the approximate operations, and the code needs nothing past AVX.
// Derivatives are left out, which the eight-lane form does not compute.
TEST(Soa8Generator, GeneratedProgramsGiveTheFourLaneResults)
{
    // o0 exact floats, o1 integers, o2 inexact floats.
    constexpr uint32_t kGeneratedOutputs = 3;
    constexpr uint32_t kApproximateOutput = 2;
    constexpr ::Test::SCodeGenerationForm kFourLanes = {"soa-avx", CodeGenKind::StructureOfArrays, 4, CpuLevel::Avx};
    std::vector<Ref::Registers> inputs;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        inputs.push_back(Ref::GenerateInputs(lane + 1));
    }
    uint32_t compared = 0;
    for (const uint32_t seed : ::Test::Seeds(12)) {
        Ref::SGeneratorOptions options;
        options.ShaderStage = Ref::Stage::Vertex;
        options.Seed = seed;
        const Ref::SGeneratedProgram program = Ref::Generate(options);
        if (program.Text.find("deriv_") != std::string::npos) {
            continue;
        }
        const Ref::SShader shader = Ref::Assemble(program.Text);
        for (const ::Test::SFolding& folding : ::Test::Foldings()) {
            const ::Test::SVertexRun eight =
                ::Test::RunVertexShader(shader, kEightLanes, folding.FeatureBits, program.Resources, inputs);
            ::Test::SVertexRun four = ::Test::RunVertexShader(shader, kFourLanes, folding.FeatureBits,
                                                              program.Resources, {inputs.begin(), inputs.begin() + 4});
            const ::Test::SVertexRun rest = ::Test::RunVertexShader(
                shader, kFourLanes, folding.FeatureBits, program.Resources, {inputs.begin() + 4, inputs.end()});
            if (eight.Result != 0 || four.Result != 0 || rest.Result != 0) {
                // Each refusal is judged by the differential of every form.
                continue;
            }
            ++compared;
            four.Outputs.insert(four.Outputs.end(), rest.Outputs.begin(), rest.Outputs.end());
            const WGFShaderCompiler::SRequiredLevel required = WGFShaderCompiler::HighestRequiredLevel(eight.Code);
            EXPECT_LE(required.Level, 3u) << required.Instruction << ", seed " << seed;
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                for (uint32_t r = 0; r < kGeneratedOutputs; ++r) {
                    // o2 holds the approximate operations, whose eight-lane routines are routines of their own.
                    const Ref::STolerance tolerance =
                        r == kApproximateOutput ? Ref::GeneratedTolerance(r) : Ref::STolerance{};
                    EXPECT_TRUE(Ref::Matches(four.Outputs[lane][r], eight.Outputs[lane][r], tolerance))
                        << folding.Name << ", seed " << seed << ", lane " << lane << ", o" << r << " is "
                        << Ref::ToString(eight.Outputs[lane][r]) << " and not " << Ref::ToString(four.Outputs[lane][r])
                        << "\n"
                        << program.Text;
                }
            }
        }
    }
    EXPECT_GT(compared, 0u);
}

// The generator's programs of every stage compiled for eight lanes, folding on and off: whatever compiles needs
// nothing past AVX (no later integer forms on 256 bits, fused multiplies or half-float conversions) and holds no NOP,
// and each stage that the form takes compiles some.
TEST(Soa8Generator, GeneratedProgramsOfEveryStageNeedNothingPastAvx)
{
    constexpr Ref::Stage kStages[] = {Ref::Stage::Vertex, Ref::Stage::Geometry, Ref::Stage::Hull,
                                      Ref::Stage::Domain, Ref::Stage::Pixel,    Ref::Stage::Compute};
    for (const Ref::Stage stage : kStages) {
        uint32_t compiled = 0;
        // Few compute programs go without atomics, which the vector forms refuse.
        for (const uint32_t seed : ::Test::Seeds(stage == Ref::Stage::Compute ? 64 : 8)) {
            Ref::SGeneratorOptions options;
            options.ShaderStage = stage;
            options.Seed = seed;
            // Pixel programs as the differential has them: the derivatives, which the form leaves uncomputed, out,
            // and the discards in.
            options.Features.Derivatives = stage != Ref::Stage::Pixel;
            options.Features.CompiledShapes = stage == Ref::Stage::Pixel;
            const Ref::SGeneratedProgram program = Ref::Generate(options);
            const Ref::SShader shader = Ref::Assemble(program.Text);
            for (const ::Test::SFolding& folding : ::Test::Foldings()) {
                WGFShaderCompiler::ICodeContainer* container = WGFShaderCompiler::CreateCodeContainer();
                ASSERT_NE(container, nullptr);
                const int32_t result = ::Test::CompileShader(shader, kEightLanes, folding.FeatureBits, container);
                if (result == 0) {
                    ++compiled;
                    const std::vector<uint8_t> code(container->GetCode(),
                                                    container->GetCode() + container->GetCodeSize());
                    const WGFShaderCompiler::SRequiredLevel required = WGFShaderCompiler::HighestRequiredLevel(code);
                    EXPECT_LE(required.Level, 3u)
                        << required.Instruction << ", " << folding.Name << ", seed " << seed << "\n"
                        << program.Text;
                    // A selection table without a form for an operation queues a NOP in its place.
                    for (const SDisassembledInstruction& instruction :
                         DisassembleListing(code, EDisassemblyMode::Bits64)) {
                        EXPECT_NE(instruction.text.rfind("nop", 0), 0u)
                            << instruction.text << ", " << folding.Name << ", seed " << seed << "\n"
                            << program.Text;
                    }
                } else {
                    EXPECT_TRUE(::Test::IsRefusalOfTheForm(result))
                        << result << ", stage " << static_cast<uint32_t>(stage) << ", seed " << seed;
                }
                container->Release();
            }
        }
        // A geometry shader emits through callbacks, which the vector forms refuse.
        if (stage != Ref::Stage::Geometry) {
            EXPECT_GT(compiled, 0u) << "stage " << static_cast<uint32_t>(stage);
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
