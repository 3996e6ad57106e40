/*
 * Runs short shader programs through the assembler and interpreter and compares the output
 * registers with known answers, many of them edge cases such as NaN, denormals, overflow and
 * division by zero. The later tests check the comparison rules themselves: how far a result may
 * stray from the expected bits, depending on the instruction or on what is known of the value's
 * type.
 */
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/support/alu_cases.h"

#include <cmath>

namespace Host::Shader {
namespace {

Registers Compute(const std::string& code)
{
    SResources resources;
    // The code gets two temporary registers, r0 and r1, and no resources or input. The result
    // holds the output registers, with o0 at index 0.
    return CInterpreter(Assemble("vs_5_0; dcl_temps 2;" + code), resources).RunVertex({});
}

// A plain whole number in l(...) gives integer bits, while 1.0 gives a float. Components that the
// code leaves unwritten are expected to be 0.
TEST(Arithmetic, GivesTheAnswersOfDirect3DsRules)
{
    constexpr uint32_t kTrue = 0xFFFFFFFF;
    // mad rounds its product first: 4097 * 4097 = 16785409 becomes 16785408, so the sum is 0,
    // where a fused step would give 1. f32tof16 rounds toward zero, so 1.0009 gives 0x3C00 and 1e9
    // stops at 0x7BFF. Shift counts and field widths use their low five bits: 33 acts as 1 and 36
    // as 4. msad skips bytes whose reference byte is 0, hence 2 + 2 + 15 + 1 = 20. swapc reads its
    // sources before it writes, as r0.z must receive the old r0.x.
    const std::pair<std::string, Vector> cases[] = {
        {"add o0, l(1.5, 1e-40, 16777216.0, inf), l(2.0, 1e-40, 1.0, 1.0)", Floats(3.5f, 0, 16777216, INFINITY)},
        {"mad o0.x, l(4097.0), l(4097.0), l(-16785408.0)", {0}},
        {"mov o0, l(1, -1, 0x7F800001, 0)", {1, kTrue, 0x7F800001, 0}},
        {"mov_sat o0, l(nan, -1.0, 0.25, 2.0)", Floats(0, 0, 0.25f, 1)},
        {"mov o0, -|l(1.0, -2.0, 0.0, 3.0)|", Floats(-1, -2, -0.0f, -3)},
        {"min o0, l(nan, 1.0, -1.0, 3.0), l(2.0, nan, 1.0, 2.0)", Floats(2, 1, -1, 2)},
        {"max o0, l(nan, 1.0, -1.0, 3.0), l(2.0, nan, 1.0, 2.0)", Floats(2, 1, 1, 3)},
        {"ne o0, l(nan, 0.0, 1e-40, 1.0), l(nan, -0.0, 0.0, 2.0)", {kTrue, 0, 0, kTrue}},
        {"ge o0, l(nan, 1.0, 1.0, 2.0), l(0.0, 1.0, 2.0, 1.0)", {0, kTrue, 0, kTrue}},
        {"dp3 o0.yw, l(1.0, 2.0, 3.0, nan), l(4.0, 5.0, 6.0, 1.0)", Floats(0, 32, 0, 32)},
        {"round_ne o0, l(0.5, 1.5, 2.5, -0.5)", Floats(0, 2, 2, -0.0f)},
        {"round_ni o0.x, l(-1.5); round_pi o0.y, l(1.25); round_z o0.z, l(-1.5); frc o0.w, l(-1.25)",
         Floats(-2, 2, -1, 0.75f)},
        {"exp o0.x, l(3.0); log o0.y, l(0.0); rsq o0.z, l(4.0); sincos null, o0.w, l(0.0)",
         Floats(8, -INFINITY, 0.5f, 1)},
        {"ftoi o0, l(nan, 3e9, -3e9, -1.9)", {0, 0x7FFFFFFF, 0x80000000, kTrue}},
        {"ftou o0, l(nan, 5e9, -1.0, 3e9)", {0, kTrue, 0, 3000000000}},
        {"itof o0.xy, l(-1, 0x1000003, 0, 0); utof o0.z, l(-1)", Floats(-1, 0x1000004, 0x1p32f, 0)},
        {"f32tof16 o0, l(1.0009, 1e9, -inf, 0.00000006)", {0x3C00, 0x7BFF, 0xFC00, 1}},
        {"f16tof32 o0, l(0xABCD3C00, 1, 0xFC00, 0xC100)", Floats(1, 0x1p-24f, -INFINITY, -2.5f)},
        {"iadd o0.x, l(5), -l(7); imin o0.y, l(-1), l(1); umin o0.z, l(-1), l(1); ult o0.w, l(1), l(-1)",
         {0xFFFFFFFE, kTrue, 1, kTrue}},
        {"imul o0.x, o0.y, l(-2), l(3); umul o0.z, o0.w, l(-2), l(3)", {kTrue, 0xFFFFFFFA, 2, 0xFFFFFFFA}},
        {"udiv o0.x, o0.y, l(7), l(0); udiv o0.z, o0.w, l(7), l(2)", {kTrue, kTrue, 3, 1}},
        {"uaddc o0.x, o0.y, l(-1), l(2); usubb o0.z, o0.w, l(1), l(2)", {1, 1, kTrue, 1}},
        {"ishl o0.x, l(1), l(33); ishr o0.y, l(-8), l(2); ushr o0.z, l(-8), l(28); bfrev o0.w, l(6)",
         {2, 0xFFFFFFFE, 15, 0x60000000}},
        {"firstbit_hi o0.x, l(0x10); firstbit_lo o0.y, l(0x18); firstbit_shi o0.zw, l(0, 0, -1, -3)",
         {27, 3, kTrue, 30}},
        {"ubfe o0, l(4, 0, 8, 36), l(4, 4, 28, 0), l(0x9ABCDEF4)", {0xF, 0, 9, 4}},
        {"ibfe o0.xy, l(4), l(4, 0, 0, 0), l(0xF4); bfi o0.zw, l(8), l(0, 0, 4, 28), l(0xFAB), l(1)",
         {kTrue, 4, 0xAB1, 0xB0000001}},
        {"msad o0, l(0x00FF0109, 0, 0x01010101, 0x80000000), l(0x05F00307, 0x12345678, 0, 0), l(1, 2, -1, 10)",
         {20, 2, 3, 138}},
        {"mov r0, l(1, 2, 3, 4); swapc r0.xy, r0.zw, l(1, 0, 1, 0), r0.xyxy, r0.zwzw; mov o0, r0", {3, 2, 1, 4}},
        {"dadd o0, d(1.0, 0.5), -d(0.25, 2.0)", Doubles(0.75, -1.5)},
        {"dmovc_sat o0, l(0, 1, 0, 0), d(0.5, 3.0), d(-1.0, 0.25)", Doubles(0, 1)},
        {"ftod r0, l(1.5, 2.0, 0, 0); dtof o0.yw, r0.zwxy; dlt o0.z, r0.xyxy, r0.zwzw",
         {0, Bits(2), kTrue, Bits(1.5f)}},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(ToString(Compute(code)[0]), ToString(expected)) << code;
    }
}

TEST(Arithmetic, EveryEdgeCaseSurvivesAssemblyAndInterpretation)
{
    for (const Tests::SAluOperation& operation : Tests::AluOperations()) {
        // The minimum keeps an operation with an empty case list from passing unnoticed.
        EXPECT_GE(operation.Cases.size(), 5u) << operation.Name;
        for (const Tests::SAluCase& values : operation.Cases) {
            const Registers outputs = Compute(operation.LiteralInstruction(values));
            ASSERT_TRUE(operation.Check(values, {outputs[0], outputs[1]}));
        }
    }
}

TEST(Tolerance, AcceptsOnlyLegalDifferences)
{
    // Errors count in steps of the last bit: Add allows one, Rcp four and RoundZ none. SinCos has
    // an absolute limit instead, between 0.0007 and 0.0009. For Add, NaNs match whatever their
    // sign and payload, but infinity does not match the largest finite float. For Min a negative
    // denormal counts as zero, while Mov must keep even the sign of zero. The DAdd row sets the
    // low words of two doubles, which get no leeway.
    const struct {
        Opcode Code;
        uint32_t Expected, Actual;
        bool Legal;
    } cases[] = {
        {Opcode::Add, Bits(1), Bits(1) - 1, true},
        {Opcode::Add, Bits(1), Bits(1) + 2, false},
        {Opcode::Add, Bits(1), Bits(-1), false},
        {Opcode::Add, 0x7FC00000, 0xFFC00001, true},
        {Opcode::Add, 0x7FC00000, 0, false},
        {Opcode::Add, 0x7F800000, 0x7F7FFFFF, false},
        {Opcode::Min, 0, 0x80000005, true},
        {Opcode::Mov, 0, 0x80000000, false},
        {Opcode::RoundZ, Bits(1), Bits(1) + 1, false},
        {Opcode::SinCos, 0, Bits(0.0007f), true},
        {Opcode::SinCos, 0, Bits(0.0009f), false},
        {Opcode::Rcp, Bits(1), Bits(1) + 4, true},
        {Opcode::Rcp, Bits(1), Bits(1) + 5, false},
        {Opcode::F32ToF16, 0x7FFF, 0xFE00, true},
        {Opcode::DAdd, 1, 2, false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(Matches({row.Expected}, {row.Actual}, ToleranceOf(row.Code)), row.Legal)
            << InfoOf(row.Code).Name << " " << row.Actual;
    }
}

// A value of unknown type may be an integer that a move carried: small ones are denormals and negative ones NaNs.
TEST(Tolerance, HoldsUntypedValuesToTheBitWhereNoFloatOperationMakesThem)
{
    constexpr STolerance kUntyped = {Comparison::Untyped};
    constexpr STolerance kUlp = {Comparison::Untyped, 1};
    // 6 and 7 are both denormals, which a float comparison may treat as zero, but as integers they
    // differ. Two different NaNs match here when both are quiet, with bit 22 set: 0x7FC00000 and
    // 0xFFC00001 pass, while 0x7F800001 and 0x7FC00000 do not. kUlp lets an ordinary number such
    // as 1.0 be off by one step, not two.
    const struct {
        STolerance Tolerance;
        uint32_t Expected, Actual;
        bool Legal;
    } cases[] = {
        {kUntyped, 6, 7, false},
        {kUntyped, 6, 0, false},
        {kUntyped, 0, 7, false},
        {kUntyped, 0x80000001, 0x80000000, false},
        {kUntyped, 0x7F800001, 0x7FC00000, false},
        {kUntyped, 0xFFC00000, 0xFF800001, false},
        {kUntyped, 0x7FC00000, 0xFFC00001, true},
        {kUntyped, Bits(1), Bits(1) + 1, false},
        {kUlp, Bits(1), Bits(1) + 1, true},
        {kUlp, Bits(1), Bits(1) + 2, false},
        {kUntyped, Bits(0.25f), Bits(0.25f), true},
        {{Comparison::Float}, 6, 7, true}, // a float operation may flush both
    };
    for (const auto& row : cases) {
        EXPECT_EQ(Matches({row.Expected}, {row.Actual}, row.Tolerance), row.Legal)
            << std::hex << row.Expected << " " << row.Actual;
    }
}

} // namespace
} // namespace Host::Shader
