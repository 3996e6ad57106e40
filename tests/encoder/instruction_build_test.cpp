// How a queued instruction becomes the encoder library's description: operand order, repetition, appended operands,
// widths and the conversion of each operand.
#include "encoder/encoder.h"
#include "encoder/encoder_error.h"
#include "encoder/instruction_build.h"

#include <gtest/gtest.h>

#include <vector>

using namespace WGFShaderCompilerEncoder;

namespace {

using Kind = MIREX_ENCODER_OPERAND_KIND;
using R = MIREX_REG_ENUM_T;

mirex_encoder_instruction_t Build(const InstructionNode* node, const InstructionTable& table, int32_t rip = 0)
{
    mirex_encoder_instruction_t description;
    mirex_inst_build(description, *node, table[node->Number], rip);
    return description;
}

std::vector<Kind> Kinds(const mirex_encoder_instruction_t& description)
{
    std::vector<Kind> kinds;
    for (uint32_t index = 0; index < description.operand_count; ++index) {
        kinds.push_back(description.operands[index].kind);
    }
    return kinds;
}

TEST(InstructionBuild, OperandListsFollowTheTableFlags)
{
    CEncoder e(LegacyInstructionTable);
    const COperand* x1 = e.Xmm(1);
    const COperand* x2 = e.Xmm(2);
    const COperand* m = e.MemBaseDisp(0, 0, 64);
    const COperand* c = e.MemConstant4x32(1, 64);
    struct SCase {
        const char* what;
        InstructionNode* node;
        const InstructionTable* table;
        std::vector<Kind> kinds;
    };
    const SCase cases[] = {
        {"legacy ADDPS", e.ADDPS(x1, x2), &LegacyInstructionTable, {Kind::REG, Kind::REG}},
        {"VEX ADDPS", e.ADDPS(x1, x2), &VexInstructionTable, {Kind::REG, Kind::REG, Kind::REG}},
        {"VEX MOVSS registers", e.MOVSS(x1, x2), &VexInstructionTable, {Kind::REG, Kind::REG, Kind::REG}},
        {"VEX MOVSS load", e.MOVSS(x1, m), &VexInstructionTable, {Kind::REG, Kind::MEM}},
        {"VEX MOVSS store", e.MOVSS(m, x1), &VexInstructionTable, {Kind::MEM, Kind::REG}},
        {"VEX MOVLPD load", e.MOVLPD(x1, m), &VexInstructionTable, {Kind::REG, Kind::REG, Kind::MEM}},
        {"VEX MOVLPD store", e.MOVLPD(m, x1), &VexInstructionTable, {Kind::MEM, Kind::REG}},
        {"VEX MOVHPS from a constant", e.MOVHPS(x1, c), &VexInstructionTable, {Kind::REG, Kind::REG, Kind::MEM}},
        {"VEX PBLENDVB", e.PBLENDVB(x1, x2), &VexInstructionTable, {Kind::REG, Kind::REG, Kind::REG, Kind::REG}},
        {"legacy CMPPS_P1", e.CMPPS_P1(x1, x2), &LegacyInstructionTable, {Kind::REG, Kind::REG, Kind::IMM0}},
        {"VEX AESIMC", e.AESIMC(x1, x2), &VexInstructionTable, {Kind::REG, Kind::REG}},
        {"absent middle operand",
         e.INSERTQ(x1, nullptr, e.Imm8(1), e.Imm8(2)),
         &LegacyInstructionTable,
         {Kind::REG, Kind::IMM0, Kind::IMM1}},
        {"ENTER", e.ENTER(e.Imm16(8), e.Imm8(0)), &LegacyInstructionTable, {Kind::IMM0, Kind::IMM1}},
        {"no operands", e.CPUID(), &LegacyInstructionTable, {}},
    };
    for (const SCase& test : cases) {
        EXPECT_EQ(Kinds(Build(test.node, *test.table)), test.kinds) << test.what;
    }
    const mirex_encoder_instruction_t blend = Build(e.BLENDVPS(x1, x2), VexInstructionTable);
    EXPECT_EQ(blend.operands[3].reg, R::XMM0);
    EXPECT_EQ(blend.iclass, MIREX_ICLASS_ENUM_T::VBLENDVPS);
    const mirex_encoder_instruction_t compare = Build(e.CMPPS_P1(x1, x2), LegacyInstructionTable);
    EXPECT_EQ(compare.operands[2].unsigned_value, 1u);
    EXPECT_EQ(compare.operands[2].width, 8u);
    const mirex_encoder_instruction_t enter = Build(e.ENTER(e.Imm16(0x1234), e.Imm8(3)), LegacyInstructionTable);
    EXPECT_EQ(enter.operands[0].unsigned_value, 0x1234u);
    EXPECT_EQ(enter.operands[1].byte, 3);
}

TEST(InstructionBuild, AppendedImmediateNeedsItsHighBit)
{
    CEncoder e(LegacyInstructionTable);
    InstructionNode* node = e.ADDPS(e.Xmm(1), e.Xmm(2));
    mirex_encoder_instruction_t description;
    mirex_inst_build(description, *node, {static_cast<uint32_t>(MIREX_ICLASS_ENUM_T::CMPPS), 0x81, 0, 0}, 0);
    ASSERT_EQ(description.operand_count, 3u);
    EXPECT_EQ(description.operands[2].unsigned_value, 1u);
    mirex_inst_build(description, *node, {static_cast<uint32_t>(MIREX_ICLASS_ENUM_T::CMPPS), 0x01, 0, 0}, 0);
    EXPECT_EQ(description.operand_count, 2u);
}

TEST(InstructionBuild, OperandWidths)
{
    CEncoder e(LegacyInstructionTable);
    struct SCase {
        const char* what;
        InstructionNode* node;
        const InstructionTable* table;
        uint32_t width;
    };
    const SCase cases[] = {
        {"from the first operand", e.ADD(e.Gpr16(0), e.Gpr16(1)), &LegacyInstructionTable, 16},
        {"no operands", e.NOP(), &LegacyInstructionTable, 64},
        {"CBW", e.CBW(), &LegacyInstructionTable, 16},
        {"legacy VZEROUPPER", e.VZEROUPPER(), &LegacyInstructionTable, 64},
        {"VEX VZEROUPPER", e.VZEROUPPER(), &VexInstructionTable, 32},
        {"return with immediate", e.RET_NEAR(e.Imm16(8)), &LegacyInstructionTable, 64},
        {"far return with immediate", e.RET_FAR(e.Imm16(8)), &LegacyInstructionTable, 64},
        {"ENTER", e.ENTER(e.Imm16(8), e.Imm8(0)), &LegacyInstructionTable, 64},
        {"CMPXCHG8B", e.CMPXCHG8B(e.MemBaseDisp(0, 0, 64)), &LegacyInstructionTable, 32},
        {"MOVD into MMX", e.MOVD(e.Mmx(1), e.Gpr32(0)), &LegacyInstructionTable, 32},
        {"MOVD into XMM", e.MOVD(e.Xmm(1), e.Gpr32(0)), &LegacyInstructionTable, 128},
        {"NOP5", e.NOP5(), &LegacyInstructionTable, 32},
        {"PUSH of an 8-bit immediate", e.PUSH(e.Imm8(1)), &LegacyInstructionTable, 64},
        {"PUSH of a 32-bit immediate", e.PUSH(e.Imm32(1)), &LegacyInstructionTable, 64},
        {"PUSH of a 16-bit immediate", e.PUSH(e.Imm16(1)), &LegacyInstructionTable, 16},
        {"MOVSW", e.MOVSW(), &LegacyInstructionTable, 16},
        {"SCASD", e.SCASD(), &LegacyInstructionTable, 32},
        {"OUT to a port in DX", e.OUT(e.Gpr16(2), e.Gpr32(0)), &LegacyInstructionTable, 32},
        {"CRC32 of a word", e.CRC32(e.Gpr32(0), e.Gpr16(1)), &LegacyInstructionTable, 16},
        {"CRC32 of a byte", e.CRC32(e.Gpr64(0), e.Gpr8(1)), &LegacyInstructionTable, 64},
        {"VPEXTRW to memory", e.VPEXTRW(e.MemBaseDisp(0, 0, 16), e.Xmm(1), e.Imm8(1)), &LegacyInstructionTable, 32},
        {"VEX PEXTRW to memory", e.PEXTRW(e.MemBaseDisp(0, 0, 16), e.Xmm(1), e.Imm8(1)), &VexInstructionTable, 32},
    };
    for (const SCase& test : cases) {
        EXPECT_EQ(Build(test.node, *test.table).operand_width, test.width) << test.what;
    }
}

TEST(InstructionBuild, OperandConversion)
{
    CEncoder e(LegacyInstructionTable);
    EXPECT_EQ(mirex_register_from_operand(e.Gpr8(6)), R::SIL);
    EXPECT_EQ(mirex_register_from_operand(e.Gpr8(4)), R::SPL);
    EXPECT_EQ(mirex_register_from_operand(e.Gpr16(15)), R::R15W);
    EXPECT_EQ(mirex_register_from_operand(e.Mmx(7)), R::MMX7);
    EXPECT_EQ(mirex_register_from_operand(e.Ymm(9)), R::YMM9);
    EXPECT_EQ(mirex_register_from_operand(e.Gpr64(255)), R::INVALID);

    struct SCase {
        const COperand* operand;
        int64_t value;
        uint32_t width;
    };
    const SCase displacements[] = {
        {e.MemBaseDisp(0, 127, 32), 127, 8},   {e.MemBaseDisp(0, 128, 32), 128, 32}, {e.MemBaseDisp(0, 0, 32), 0, 0},
        {e.MemBaseDisp(0, -128, 32), -128, 8}, {e.MemIndexDisp(1, 3, 0, 32), 0, 32}, {e.Mem(2, 3, 0, 0, 32), 0, 0},
    };
    for (const SCase& test : displacements) {
        const SMirexDisplacement displacement = mirex_displacement_from_operand(test.operand);
        EXPECT_EQ(displacement.Value, test.value);
        EXPECT_EQ(displacement.Width, test.width) << test.value;
    }

    const mirex_encoder_operand_t indexOnly = mirex_encoder_operand_from_operand(e.MemIndexDisp(3, 12, 4, 64), 0);
    EXPECT_EQ(indexOnly.memory.base, R::INVALID);
    EXPECT_EQ(indexOnly.memory.index, R::R12);
    EXPECT_EQ(indexOnly.memory.scale, 8u);
    const mirex_encoder_operand_t based = mirex_encoder_operand_from_operand(e.MemBaseDisp(13, 4, 64), 0);
    EXPECT_EQ(based.memory.base, R::R13);
    EXPECT_EQ(based.memory.index, R::INVALID);
    const mirex_encoder_operand_t constant = mirex_encoder_operand_from_operand(e.MemConstant4x32(0, 128), -44);
    EXPECT_EQ(constant.memory.base, R::RIP);
    EXPECT_EQ(constant.memory.displacement, -44);
    EXPECT_EQ(constant.memory.displacement_width, 32u);
    const mirex_encoder_operand_t immediate = mirex_encoder_operand_from_operand(e.Imm8(0xFF), 0);
    EXPECT_EQ(immediate.unsigned_value, ~uint64_t{0});
    EXPECT_EQ(immediate.width, 8u);
    const mirex_encoder_operand_t label = mirex_encoder_operand_from_operand(e.JumpLabel(9), 0);
    EXPECT_EQ(label.kind, Kind::BRDISP);
    EXPECT_EQ(label.width, 32u);
    EXPECT_THROW((void)mirex_encoder_operand_from_operand(nullptr, 0), EResultCode);
}

TEST(InstructionBuild, TooManyOperandsFail)
{
    CEncoder e(VexInstructionTable);
    const COperand* x = e.Xmm(1);
    InstructionNode* node =
        e.InsertInstruction(nullptr, static_cast<uint32_t>(EncoderInstruction::PBLENDVB), x, x, x, x);
    mirex_encoder_instruction_t description;
    EXPECT_THROW(mirex_inst_build(description, *node, VexInstructionTable[node->Number], 0), EResultCode);
}

} // namespace
