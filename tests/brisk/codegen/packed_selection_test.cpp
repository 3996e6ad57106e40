// The packed selection does to every lane what the quad operation does to one, at every level, and stays within the
// level's instruction set.
#include "brisk/codegen/packed_selection.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"
#include "platform/process.h"
#include "tests/brisk/codegen/instruction_set_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace WGFShaderCompiler {
namespace {

using WGFShaderCompilerEncoder::CEncoder;
using WGFShaderCompilerEncoder::EncoderInstruction;
using WGFShaderCompilerEncoder::IEncoder;
using WGFShaderCompilerEncoder::JitCodeBlock;

using Lanes = std::array<uint32_t, 4>;
using Run = void ZOQ_MS_ABI (*)(uint32_t* words);

// Lanes hold raw words, so float and integer operations share one array type and results are
// compared bit for bit: 0.0 and -0.0 would count as different.
uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}
float Float(uint32_t w)
{
    return std::bit_cast<float>(w);
}
// Vector compares fill a lane with ones or zeros, not with 1 or 0.
uint32_t Mask(bool b)
{
    return b ? 0xFFFFFFFF : 0;
}

// Runs `select` on XMM0 (first operand, result) and XMM1 (second) loaded from a and b; returns XMM0.
Lanes RunSelection(uint32_t level, const Lanes& a, const Lanes& b, const std::function<void(IEncoder&)>& select)
{
    // Levels 1 and 2 share the legacy table, so below level 3 the instructions differ only by what
    // `select` queues.
    CEncoder encoder(level == 3 ? WGFShaderCompilerEncoder::VexInstructionTable
                                : WGFShaderCompilerEncoder::LegacyInstructionTable);
    encoder.Reset(0, 0);
    // Register 1 is RCX, which carries the first argument in the Microsoft x64 convention, here
    // `words`. The displacements are bytes: 0, 16 and 32 are words 0, 4 and 8. The moves are
    // unaligned because a uint32_t array promises no 16-byte alignment.
    encoder.MOVUPS(encoder.Xmm(0), encoder.MemBaseDisp(1, 0, 128));
    encoder.MOVUPS(encoder.Xmm(1), encoder.MemBaseDisp(1, 16, 128));
    // The generated function saves no registers, so `select` may change only those that the
    // convention lets a callee overwrite, XMM0 to XMM5 among the vector registers.
    select(encoder);
    encoder.MOVUPS(encoder.MemBaseDisp(1, 32, 128), encoder.Xmm(0));
    encoder.RET_NEAR();
    JitCodeBlock block;
    // EXPECT_EQ rather than ASSERT_EQ: the fatal macros return without a value, which a function
    // returning Lanes does not allow.
    EXPECT_EQ(encoder.Assemble(block), 0u);
    uint32_t words[12] = {};
    std::copy(a.begin(), a.end(), words);
    std::copy(b.begin(), b.end(), words + 4);
    reinterpret_cast<Run>(block.GetCode())(words);
    return {words[8], words[9], words[10], words[11]};
}

using BinarySelector = SelectedInstruction (*)(IEncoder&, uint32_t, SelectionOperand, SelectionOperand,
                                               SelectionOperand);
using Binary3Selector = SelectedInstruction (*)(IEncoder&, uint32_t, uint32_t, SelectionOperand, SelectionOperand,
                                                SelectionOperand, SelectionOperand);

// One table operation on a and b: the two-operand form below level 3, the three-operand form at it.
Lanes RunTableOperation(uint32_t level, uint32_t code, const Lanes& a, const Lanes& b, BinarySelector binary,
                        Binary3Selector binary3)
{
    return RunSelection(level, a, b, [&](IEncoder& e) {
        if (level == 3) {
            // The destination is a third register, so a form that wrote over its first source
            // instead would be noticed. The result then moves to XMM0, from where RunSelection
            // stores it.
            binary3(e, level, code, e.Xmm(2), e.Xmm(0), e.Xmm(1), nullptr);
            e.MOVAPS(e.Xmm(0), e.Xmm(2));
        } else {
            // The two-operand form reads its first operand from XMM0 and leaves the result there,
            // so no move is needed.
            binary(e, code, e.Xmm(0), e.Xmm(1), nullptr);
        }
    });
}

// Integer picks the pair of inputs, and Lane computes the expected word of one lane from the first
// and second operand.
struct SLaneRule {
    uint32_t Code;
    bool Integer;
    std::function<uint32_t(uint32_t, uint32_t)> Lane;
};

// The equal values in lane 2 tell < from <= and == from !=. Sums, products and quotients of these
// values are exact in a float, such as 3.25 * 3.25 = 10.5625 and 0.5 / -8 = -0.0625, so the
// comparison needs no tolerance.
const Lanes kFloatA = {Bits(1.5f), Bits(-2.0f), Bits(3.25f), Bits(0.5f)};
const Lanes kFloatB = {Bits(0.25f), Bits(4.0f), Bits(3.25f), Bits(-8.0f)};
// Lanes 1 and 2 order differently as signed and unsigned: 0xFFFFFFF9 is -7, so the signed minimum
// with 9 is 0xFFFFFFF9 and the unsigned one is 9. Lane 2 also wraps when added, to 0x7FFFFFFE, and
// lane 3 holds equal values.
const Lanes kIntA = {5, 0xFFFFFFF9, 0x7FFFFFFF, 12};
const Lanes kIntB = {3, 9, 0xFFFFFFFF, 12};

// A rule describes the selected instruction on the operands as passed, which need not be the order
// of the operation. ILT is a > b, the direction of PCMPGTD: lane 0 has 5 > 3 and gives all ones,
// lane 1 has -7 > 9 and gives zero. FNEG and FABSNEG are a plain xor and or of both operands,
// hence the integer inputs.
const SLaneRule kLaneRules[] = {
    {QOP_MUL, false, [](uint32_t a, uint32_t b) { return Bits(Float(a) * Float(b)); }},
    {QOP_ADD, false, [](uint32_t a, uint32_t b) { return Bits(Float(a) + Float(b)); }},
    {QOP_DIV, false, [](uint32_t a, uint32_t b) { return Bits(Float(a) / Float(b)); }},
    {QOP_MIN, false, [](uint32_t a, uint32_t b) { return Bits(std::min(Float(a), Float(b))); }},
    {QOP_MAX, false, [](uint32_t a, uint32_t b) { return Bits(std::max(Float(a), Float(b))); }},
    {QOP_EQ, false, [](uint32_t a, uint32_t b) { return Mask(Float(a) == Float(b)); }},
    {QOP_NE, false, [](uint32_t a, uint32_t b) { return Mask(Float(a) != Float(b)); }},
    // The caller reverses the operands of GE, so the selected compare is a <= b.
    {QOP_GE, false, [](uint32_t a, uint32_t b) { return Mask(Float(a) <= Float(b)); }},
    {QOP_LT, false, [](uint32_t a, uint32_t b) { return Mask(Float(a) < Float(b)); }},
    {QOP_AND, true, [](uint32_t a, uint32_t b) { return a & b; }},
    {QOP_FNEG, true, [](uint32_t a, uint32_t b) { return a ^ b; }},
    {QOP_FABSNEG, true, [](uint32_t a, uint32_t b) { return a | b; }},
    {QOP_OR, true, [](uint32_t a, uint32_t b) { return a | b; }},
    {QOP_XOR, true, [](uint32_t a, uint32_t b) { return a ^ b; }},
    {QOP_IADD, true, [](uint32_t a, uint32_t b) { return a + b; }},
    {QOP_IEQ, true, [](uint32_t a, uint32_t b) { return Mask(a == b); }},
    {QOP_ILT, true, [](uint32_t a, uint32_t b) { return Mask(static_cast<int32_t>(a) > static_cast<int32_t>(b)); }},
};

TEST(PackedSelection, DoesToEveryLaneWhatTheOperationDoesToOne)
{
    // Level 2 would repeat level 1: RunTableOperation passes no level to the two-operand selector,
    // and the encoder's table is the same.
    for (uint32_t level : {1u, 3u}) {
        for (const SLaneRule& rule : kLaneRules) {
            const Lanes& a = rule.Integer ? kIntA : kFloatA;
            const Lanes& b = rule.Integer ? kIntB : kFloatB;
            const Lanes result = RunTableOperation(level, rule.Code, a, b, SelectPackedBinaryOp, SelectPackedBinaryOp3);
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(result[lane], rule.Lane(a[lane], b[lane]))
                    << "level " << level << ", code " << rule.Code << ", lane " << lane;
            }
        }
    }
}

// The structure-of-arrays tables: index arithmetic lane by lane at every level, and at level 3 the vector forms of
// the integer multiply, min/max and the case compare.
TEST(SoaSelection, DoesToEveryLaneWhatTheOperationDoesToOne)
{
    const auto asInt = [](uint32_t w) { return static_cast<int32_t>(w); };
    // LevelThreeOnly marks codes tried only through the three-operand table. CASE is expected to
    // give the difference, which is zero just where both operands agree: 5 - 3 = 2 in lane 0, 12 -
    // 12 = 0 in lane 3.
    const struct {
        uint32_t Code;
        bool LevelThreeOnly;
        std::function<uint32_t(uint32_t, uint32_t)> Lane;
    } rows[] = {
        {QOP_SOA_IADD, false, [](uint32_t a, uint32_t b) { return a + b; }},
        {QOP_SOA_IADD_V, false, [](uint32_t a, uint32_t b) { return a + b; }},
        {QOP_SOA_AND, false, [](uint32_t a, uint32_t b) { return a & b; }},
        {QOP_SOA_AND_V, false, [](uint32_t a, uint32_t b) { return a & b; }},
        {QOP_OR, false, [](uint32_t a, uint32_t b) { return a | b; }},
        {QOP_XOR, false, [](uint32_t a, uint32_t b) { return a ^ b; }},
        {QOP_IMUL_LO, true, [](uint32_t a, uint32_t b) { return a * b; }},
        {QOP_IMIN, true, [&](uint32_t a, uint32_t b) { return asInt(a) < asInt(b) ? a : b; }},
        {QOP_IMAX, true, [&](uint32_t a, uint32_t b) { return asInt(a) > asInt(b) ? a : b; }},
        {QOP_UMIN, true, [](uint32_t a, uint32_t b) { return std::min(a, b); }},
        {QOP_UMAX, true, [](uint32_t a, uint32_t b) { return std::max(a, b); }},
        {QOP_CASE, true, [](uint32_t a, uint32_t b) { return a - b; }},
    };
    for (uint32_t level : {1u, 2u, 3u}) {
        for (const auto& row : rows) {
            if (row.LevelThreeOnly && level != 3) {
                continue;
            }
            const Lanes result =
                RunTableOperation(level, row.Code, kIntA, kIntB, SelectSoaBinaryOp, SelectSoaBinaryOp3);
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(result[lane], row.Lane(kIntA[lane], kIntB[lane]))
                    << "level " << level << ", code " << row.Code << ", lane " << lane;
            }
        }
    }
}

// The instructions are queued and their numbers inspected, but nothing is assembled or run, so the
// operands need not make sense together.
TEST(SoaSelection, QueuesANopWhereItsTablesHaveNoEntry)
{
    CEncoder encoder(WGFShaderCompilerEncoder::LegacyInstructionTable);
    encoder.Reset(0, 0);
    const auto isNop = [](const WGFShaderCompilerEncoder::InstructionNode* node) {
        return node->Number == static_cast<uint32_t>(EncoderInstruction::NOP);
    };
    const auto xmm = encoder.Xmm(0);
    EXPECT_TRUE(isNop(SelectSoaBinaryOp(encoder, QOP_IMUL_LO, xmm, xmm, nullptr)));
    EXPECT_TRUE(isNop(SelectSoaBinaryOp(encoder, QOP_CASE, xmm, xmm, nullptr)));
    // The level decides here: the same code selects a working multiply from this table at level 3.
    EXPECT_TRUE(isNop(SelectSoaBinaryOp3(encoder, 2, QOP_IMUL_LO, xmm, xmm, xmm, nullptr)));
    EXPECT_TRUE(isNop(SelectSoaImmediateOp(encoder, QOP_UMUL_WIDE, encoder.Gpr32(0), encoder.Imm32(3))));
    // 300 does not fit a signed byte, so this asks for the form with a 32-bit immediate; the line
    // after it asks for the 8-bit one.
    EXPECT_FALSE(isNop(SelectSoaImmediateOp(encoder, QOP_SOA_IADD_V, encoder.Gpr32(0), encoder.Imm32(300))));
    EXPECT_FALSE(isNop(SelectSoaImmediateOp(encoder, QOP_SOA_AND_V, encoder.Gpr32(0), encoder.Imm8(3))));
    // The packed immediate table does not know the structure-of-arrays code that the other table
    // has just accepted with the same operands.
    EXPECT_TRUE(isNop(SelectPackedImmediateOp(encoder, QOP_SOA_IADD_V, encoder.Gpr32(0), encoder.Imm32(300))));
    // SSE4.1 has an instruction that rounds doubles and SSE2 has none. At level 2 the lookup
    // answers for the rounding as it does for LOG; at level 1 the rounding has a descriptor of its
    // own.
    EXPECT_EQ(SoaRoutineDescriptor(2, QOP_DROUND_PI), SoaRoutineDescriptor(2, QOP_LOG));
    EXPECT_NE(SoaRoutineDescriptor(1, QOP_DROUND_PI), SoaRoutineDescriptor(1, QOP_LOG));
}

TEST(PackedSelection, TurnsScalarFormsIntoTheirPackedForms)
{
    const auto form = [](EncoderInstruction i) { return static_cast<uint32_t>(i); };
    // The suffix of CMPSS is the compare predicate: 1 is less-than, 6 is not-less-or-equal. The
    // latter is written as a negation because it also holds for NaN, where a > b does not; these
    // inputs contain no NaN.
    const struct {
        EncoderInstruction Scalar;
        std::function<uint32_t(uint32_t, uint32_t)> Lane;
    } rows[] = {
        {EncoderInstruction::ADDSS, [](uint32_t a, uint32_t b) { return Bits(Float(a) + Float(b)); }},
        {EncoderInstruction::SUBSS, [](uint32_t a, uint32_t b) { return Bits(Float(a) - Float(b)); }},
        {EncoderInstruction::CMPSS_P1, [](uint32_t a, uint32_t b) { return Mask(Float(a) < Float(b)); }},
        {EncoderInstruction::CMPSS_P6, [](uint32_t a, uint32_t b) { return Mask(!(Float(a) <= Float(b))); }},
    };
    for (const auto& row : rows) {
        for (uint32_t level : {1u, 3u}) {
            // A form left scalar would show in lanes 1 to 3: ADDSS changes lane 0 alone and would
            // leave -2.0 in lane 1, where the packed sum is -2.0 + 4.0 = 2.0.
            const Lanes result = RunSelection(level, kFloatA, kFloatB, [&](IEncoder& e) {
                if (level == 3) {
                    SelectAvxSingleForm(e, level, form(row.Scalar), e.Xmm(2), e.Xmm(0), e.Xmm(1));
                    e.MOVAPS(e.Xmm(0), e.Xmm(2));
                } else {
                    SelectSingleForm(e, form(row.Scalar), e.Xmm(0), e.Xmm(1));
                }
            });
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(result[lane], row.Lane(kFloatA[lane], kFloatB[lane]))
                    << "form " << form(row.Scalar) << ", level " << level << ", lane " << lane;
            }
        }
    }
}

TEST(PackedSelection, QueuesANopWhereItHasNoEntry)
{
    CEncoder encoder(WGFShaderCompilerEncoder::LegacyInstructionTable);
    encoder.Reset(0, 0);
    const auto isNop = [](const WGFShaderCompilerEncoder::InstructionNode* node) {
        return node->Number == static_cast<uint32_t>(EncoderInstruction::NOP);
    };
    const auto xmm = encoder.Xmm(0);
    // The operand's kind is part of the lookup: the shift count is accepted as an 8-bit immediate
    // and refused as a 32-bit one, although the value is 3 both times.
    EXPECT_TRUE(isNop(SelectPackedImmediateOp(encoder, QOP_ISHL, xmm, encoder.Imm32(3))));
    EXPECT_FALSE(isNop(SelectPackedImmediateOp(encoder, QOP_ISHL, xmm, encoder.Imm8(3))));
    EXPECT_TRUE(isNop(SelectPackedImmediateOp(encoder, QOP_IMUL_WIDE, encoder.Gpr32(0), encoder.Imm8(3))));
    EXPECT_FALSE(isNop(SelectPackedBinaryOp(encoder, QOP_HABSNEG, xmm, xmm, nullptr)));
    // kQuadOpcodeCount is the first value past the codes and -1 becomes 0xFFFFFFFF; both have to
    // end in a NOP as a code without an entry does.
    EXPECT_TRUE(isNop(SelectPackedBinaryOp(encoder, kQuadOpcodeCount, xmm, xmm, nullptr)));
    EXPECT_TRUE(isNop(SelectPackedBinaryOp(encoder, static_cast<uint32_t>(-1), xmm, xmm, nullptr)));
    // ADD has a three-operand form at level 3, so the NOP comes from the level.
    EXPECT_TRUE(isNop(SelectPackedBinaryOp3(encoder, 2, QOP_ADD, xmm, xmm, xmm, nullptr)));
    // ADDSS works on singles, so the selector of the double forms has nothing for it even at level
    // 3.
    EXPECT_TRUE(
        isNop(SelectAvxDoubleForm(encoder, 3, static_cast<uint32_t>(EncoderInstruction::ADDSS), xmm, xmm, xmm)));
    EXPECT_EQ(PackedRoutineDescriptor(2, QOP_DFRC), PackedRoutineDescriptor(2, QOP_LOG));
}

TEST(PackedSelection, StaysWithinEachLevelsInstructionSet)
{
    for (uint32_t level : {1u, 2u, 3u}) {
        // One encoder per level collects everything the selectors can queue into a single block,
        // which is disassembled but never run. Operands therefore only have to be encodable.
        CEncoder encoder(level == 3 ? WGFShaderCompilerEncoder::VexInstructionTable
                                    : WGFShaderCompilerEncoder::LegacyInstructionTable);
        encoder.Reset(0, 0);
        const auto x = [&](uint8_t r) { return encoder.Xmm(r); };
        const auto g = [&](uint8_t r) { return encoder.Gpr32(r); };
        const auto isRoutine = [](uint32_t code) {
            return code == QOP_EXP || code == QOP_LOG || code == QOP_LOG10 || code == QOP_SIN || code == QOP_COS ||
                   InRange(code, QOP_POW, QOP_ATAN) || InRange(code, QOP_DROUND_PI, QOP_DROUND_NE) ||
                   InRange(code, QOP_DEXP, QOP_DATAN);
        };
        // These codes get 32-bit general registers below and the remaining ones XMM registers,
        // because the register class has to fit the instruction that is queued.
        constexpr uint32_t kGprCodes[] = {QOP_LOAD_INT_AT, QOP_IMUL_WIDE, QOP_UMUL_WIDE, QOP_UDIV_PAIR, QOP_IDIV_PAIR,
                                          QOP_IMIN,        QOP_IMAX,      QOP_UMIN,      QOP_UMAX,      QOP_INEG};
        // The sweep needs no list of supported codes: one without an entry adds a NOP, which reads
        // as level 1 and cannot raise the result.
        for (uint32_t code = 0; code < kQuadOpcodeCount; ++code) {
            const bool gpr = std::find(std::begin(kGprCodes), std::end(kGprCodes), code) != std::end(kGprCodes);
            if (isRoutine(code)) {
                // A routine call goes through the address in a register.
                SelectPackedBinaryOp(encoder, code, encoder.Gpr64(0), nullptr, nullptr);
                SelectPackedBinaryOp3(encoder, level, code, nullptr, encoder.Gpr64(0), nullptr, nullptr);
                continue;
            }
            const auto a = gpr ? g(0) : x(0);
            const auto b = gpr ? g(1) : x(1);
            // The same immediate goes to every code, since only the choice of instruction matters
            // here and not what it computes.
            SelectPackedBinaryOp(encoder, code, a, b, encoder.Imm8(0x1B));
            // With XMM registers the destination and both sources are three different ones; with
            // general registers both sources are register 1.
            SelectPackedBinaryOp3(encoder, level, code, a, gpr ? g(1) : x(2), b, encoder.Imm8(0x1B));
        }
        // Walks every instruction number, not just scalar forms, so that no number can lead these
        // selectors to an instruction above the level.
        for (uint32_t form = 0; form < WGFShaderCompilerEncoder::kEncoderInstructionCount; ++form) {
            SelectSingleForm(encoder, form, x(3), x(4));
            SelectDoubleForm(encoder, form, x(3), x(4));
            SelectAvxSingleForm(encoder, level, form, x(3), x(4), x(5));
            SelectAvxDoubleForm(encoder, level, form, x(3), x(4), x(5));
        }
        encoder.RET_NEAR();
        JitCodeBlock block;
        // Fatal, because the lines after it read the block's code.
        ASSERT_EQ(encoder.Assemble(block), 0u);
        const std::vector<uint8_t> code(block.GetCode(), block.GetCode() + block.GetCodeSize());
        const SRequiredLevel required = HighestRequiredLevel(code);
        EXPECT_LE(required.Level, level) << "level " << level << " queues " << required.Instruction;
        if (level == 3) {
            // The upper bound alone would also hold if the listing came back empty, at level 0, or
            // if VEX code were taken for SSE. Demanding exactly 3 shows that the reading works.
            EXPECT_EQ(required.Level, 3u) << "the AVX forms are read as AVX";
        }
    }
}

} // namespace
} // namespace WGFShaderCompiler
