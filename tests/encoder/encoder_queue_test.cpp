// The emitter's queue, labels, operand factories and form numbers.
#include "emitter_testing.h"

#include "encoder/code_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace EncoderTest;

namespace {

uint32_t Number(EncoderInstruction form)
{
    return static_cast<uint32_t>(form);
}

// Numbers of all queued nodes from first to last; a bound label shows up with its label number.
std::vector<uint32_t> QueuedNumbers(IEncoder& encoder)
{
    std::vector<uint32_t> numbers;
    for (const InstructionNode* node = encoder.GetFirstInstruction(); node; node = node->Next) {
        numbers.push_back(node->Number);
        // Checks the back links on the way: the next node must point back here, and the last one
        // must be the insert position. The helper therefore fits only queues whose insert position
        // is at the end.
        EXPECT_EQ(node->Next ? node->Next->Previous : encoder.GetInsertPosition(), node);
    }
    return numbers;
}

TEST(EncoderQueue, InsertionLinksAfterThePositionAndRemovalUnlinks)
{
    CEncoder encoder(LegacyInstructionTable);
    // With no node to follow and an empty queue, the new node becomes both the first one and the
    // insert position.
    InstructionNode* first = encoder.InsertInstruction(nullptr, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(encoder.GetFirstInstruction(), first);
    EXPECT_EQ(encoder.GetInsertPosition(), first);
    InstructionNode* last = encoder.Emit(3, nullptr, nullptr, nullptr, nullptr);
    // Goes between 1 and 3; an insertion in the middle must leave the insert position on 3.
    encoder.InsertInstruction(first, 2, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(encoder.GetInsertPosition(), last);
    // Follows the insert position itself, so the position has to move on to 4, as QueuedNumbers
    // checks.
    encoder.InsertInstruction(last, 4, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(QueuedNumbers(encoder), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(encoder.InstructionCount(), 4u);

    EXPECT_FALSE(encoder.RemoveInstruction(nullptr));
    EXPECT_TRUE(encoder.RemoveInstruction(first));
    // Removing the node at the insert position moves the position back to the one before it, here
    // 3.
    EXPECT_TRUE(encoder.RemoveInstruction(encoder.GetInsertPosition()));
    EXPECT_EQ(QueuedNumbers(encoder), (std::vector<uint32_t>{2, 3}));
    encoder.RemoveInstruction(encoder.GetFirstInstruction());
    encoder.RemoveInstruction(encoder.GetFirstInstruction());
    EXPECT_EQ(encoder.GetFirstInstruction(), nullptr);
    EXPECT_EQ(encoder.GetInsertPosition(), nullptr);
    EXPECT_EQ(encoder.InstructionCount(), 0u);
}

// Nodes come back for reuse after a removal and after Reset; a reused node carries only what its new call gives.
TEST(EncoderQueue, ReusedNodesStartAfresh)
{
    CEncoder encoder(LegacyInstructionTable);
    constexpr uint32_t kMany = 600;
    for (uint32_t number = 1; number <= kMany; ++number) {
        // Marks all 600 nodes, so a node taken up again without being cleared would show its old
        // Lock below.
        encoder.LOCK();
        encoder.Emit(number, nullptr, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(QueuedNumbers(encoder).size(), kMany);
    encoder.Reset(0, 0);
    EXPECT_EQ(encoder.GetFirstInstruction(), nullptr);
    InstructionNode* first = encoder.Emit(7, nullptr, nullptr, nullptr, nullptr);
    InstructionNode* middle = encoder.Emit(8, nullptr, nullptr, nullptr, nullptr);
    encoder.Emit(9, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(first->Lock, 0u);
    EXPECT_TRUE(encoder.RemoveInstruction(middle));
    // The label and the insertion come after a removal, so either may take over a freed node;
    // IsLabel is checked on both. The label goes to the end and 10 right after 7, which gives 7,
    // 10, 9, 5.
    InstructionNode* label = encoder.BindLabel(5);
    InstructionNode* inserted = encoder.InsertInstruction(first, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(QueuedNumbers(encoder), (std::vector<uint32_t>{7, 10, 9, 5}));
    EXPECT_EQ(label->IsLabel, 1u);
    EXPECT_EQ(inserted->IsLabel, 0u);
    EXPECT_EQ(encoder.InstructionCount(), 3u);
    // Labels were never counted, so removing one leaves the count of instructions as it is.
    EXPECT_TRUE(encoder.RemoveInstruction(label));
    EXPECT_EQ(QueuedNumbers(encoder), (std::vector<uint32_t>{7, 10, 9}));
    EXPECT_EQ(encoder.InstructionCount(), 3u);
}

TEST(EncoderQueue, LockMarksOnlyTheNextInstruction)
{
    CEncoder encoder(LegacyInstructionTable);
    encoder.LOCK();
    EXPECT_EQ(encoder.GetFirstInstruction(), nullptr);
    // A second call queues nothing either: the mark stays pending, and binding a label does not
    // use it up, so it reaches the XADD.
    encoder.LOCK();
    InstructionNode* label = encoder.BindLabel(encoder.NewLabel());
    InstructionNode* locked = encoder.XADD(encoder.MemBaseDisp(1, 0, 32), encoder.Gpr32(0));
    InstructionNode* after = encoder.ADD(encoder.Gpr32(0), encoder.Gpr32(1));
    EXPECT_EQ(label->IsLabel, 1u);
    EXPECT_EQ(locked->Lock, 1u);
    EXPECT_EQ(after->Lock, 0u);
    EXPECT_EQ(encoder.InstructionCount(), 2u);
}

TEST(EncoderQueue, RemoveNopTakesOnlyNops)
{
    CEncoder encoder(LegacyInstructionTable);
    InstructionNode* add = encoder.ADD(encoder.Gpr32(0), encoder.Gpr32(1));
    InstructionNode* plain = encoder.NOP();
    InstructionNode* withOperands = encoder.NOP(encoder.Gpr32(0), encoder.Gpr32(0));
    // NOP2 has a number of its own, so RemoveNop refuses it although it does nothing when run.
    InstructionNode* nop2 = encoder.NOP2();
    // A label whose number happens to be the NOP's is no NOP: removing it would leave its jumps without a target.
    InstructionNode* label = encoder.BindLabel(Number(EncoderInstruction::NOP));
    EXPECT_FALSE(encoder.RemoveNop(add));
    EXPECT_FALSE(encoder.RemoveNop(nop2));
    EXPECT_FALSE(encoder.RemoveNop(label));
    EXPECT_FALSE(encoder.RemoveNop(nullptr));
    EXPECT_TRUE(encoder.RemoveNop(plain));
    EXPECT_TRUE(encoder.RemoveNop(withOperands));
    EXPECT_EQ(QueuedNumbers(encoder),
              (std::vector<uint32_t>{Number(EncoderInstruction::ADD), Number(EncoderInstruction::NOP2),
                                     Number(EncoderInstruction::NOP)}));
}

TEST(EncoderQueue, FormsQueueTheirNumbersAndOperands)
{
    CEncoder encoder(LegacyInstructionTable);
    const COperand* x1 = encoder.Xmm(1);
    const COperand* x2 = encoder.Xmm(2);
    const COperand* r = encoder.Gpr64(3);
    const COperand* i = encoder.Imm8(4);
    struct SCase {
        InstructionNode* node;
        uint32_t number;
        std::array<const COperand*, 4> operands;
    };
    // Overloads share one number and differ in their operands: SHL is 577 with or without a count,
    // and without one it is given CL, register 1 at byte width. Numbers do not rise with the
    // predicate, as P6 is 928 and P5 is 932 for CMPPD, so one must not be worked out from the
    // other. A null operand in the middle, as for INSERTQ, keeps its place.
    const SCase cases[] = {
        {encoder.ADDPS(x1, x2), 7, {x1, x2, nullptr, nullptr}},
        {encoder.SHL(r), 577, {r, encoder.Gpr8(1), nullptr, nullptr}},
        {encoder.SHL(r, i), 577, {r, i, nullptr, nullptr}},
        {encoder.SAR(r), 553, {r, encoder.Gpr8(1), nullptr, nullptr}},
        {encoder.SHR(r), 579, {r, encoder.Gpr8(1), nullptr, nullptr}},
        {encoder.IMUL(r), 221, {r, nullptr, nullptr, nullptr}},
        {encoder.IMUL(r, r), 221, {r, r, nullptr, nullptr}},
        {encoder.IMUL(r, r, i), 221, {r, r, i, nullptr}},
        {encoder.RET_NEAR(), 541, {}},
        {encoder.CMPPD_P6(x1, x2), 928, {x1, x2, nullptr, nullptr}},
        {encoder.CMPPD_P5(x1, x2), 932, {x1, x2, nullptr, nullptr}},
        {encoder.CMPSD_XMM_P6(x1, x2), 930, {x1, x2, nullptr, nullptr}},
        {encoder.VCMPPD_P0(x1, x1, x2), 940, {x1, x1, x2, nullptr}},
        {encoder.VCMPSS_P31(x1, x1, x2), 1067, {x1, x1, x2, nullptr}},
        {encoder.XSETBV(), 907, {}},
        {encoder.VZEROUPPER(), 895, {}},
        {encoder.INSERTQ(x1, nullptr, i, i), 227, {x1, nullptr, i, i}},
    };
    for (const SCase& test : cases) {
        EXPECT_EQ(test.node->Number, test.number);
        // Compares addresses, which works because a register factory hands out the same operand
        // for the same register.
        EXPECT_EQ(test.node->Operands, test.operands) << test.number;
    }
}

TEST(EncoderQueue, LabelsCountFromOneAndStopAtSixteenBits)
{
    CEncoder encoder(LegacyInstructionTable);
    // Uses up a label first, so the 1 below shows that Reset restarts the count.
    encoder.NewLabel();
    encoder.Reset(0, 0);
    EXPECT_EQ(encoder.NewLabel(), 1u);
    EXPECT_EQ(encoder.NewLabel(), 2u);
    // Hands out all that remain, up to 65535; the label operands take a 16-bit number, so the next
    // call must throw rather than go on counting.
    for (uint32_t label = 3; label <= 0xFFFF; ++label) {
        ASSERT_EQ(encoder.NewLabel(), label);
    }
    try {
        (void)encoder.NewLabel();
        ADD_FAILURE() << "a label past 16 bits was handed out";
    } catch (const EResultCode& failure) {
        EXPECT_EQ(failure.Code(), kResultFail);
    }
}

TEST(EncoderQueue, LabelsAloneAssembleIntoEmptyCode)
{
    CEncoder encoder(LegacyInstructionTable);
    JitCodeBlock block;
    const uint32_t first = encoder.NewLabel();
    const uint32_t second = encoder.NewLabel();
    encoder.BindLabel(first);
    encoder.BindLabel(second);
    EXPECT_TRUE(AssembledCode(encoder, block).empty());
    EXPECT_EQ(encoder.Writer().LabelOffset(first), 0u);
    EXPECT_EQ(encoder.Writer().LabelOffset(second), 0u);
}

TEST(EncoderQueue, JumpLabelsMakeFixupsByTheirOpcodeLength)
{
    CEncoder encoder(LegacyInstructionTable);
    JitCodeBlock block;
    // With both options off, the jumps keep four-byte displacements, although 11 and 5 would fit
    // in one byte.
    encoder.SetBranchOptions(false, false);
    const uint32_t label = encoder.NewLabel();
    encoder.JMP(encoder.JumpLabel(static_cast<uint16_t>(label)));
    encoder.JZ(encoder.JumpLabel2(static_cast<uint16_t>(label)));
    encoder.CALL_NEAR(encoder.CallLabel(static_cast<uint16_t>(label)));
    encoder.BindLabel(label);
    const std::vector<uint8_t> code = AssembledCode(encoder, block);
    // Stops the test on a wrong size, as std::equal below reads as many expected bytes as the code
    // has.
    ASSERT_EQ(code.size(), 16u);
    const std::vector<FixupRecord>& fixups = encoder.Writer().Fixups();
    ASSERT_EQ(fixups.size(), 3u);
    EXPECT_EQ(fixups[0].Kind, FixupKind::Jump);
    EXPECT_EQ(fixups[0].Position, 1u);
    EXPECT_EQ(fixups[1].Kind, FixupKind::ConditionalJump);
    EXPECT_EQ(fixups[1].Position, 7u);
    EXPECT_EQ(fixups[2].Kind, FixupKind::Call);
    EXPECT_EQ(fixups[2].Position, 12u);
    // The label lies at 16, and a displacement counts from the end of its instruction: JMP ends at
    // 5, giving 11; JZ ends at 11, giving 5; CALL ends at 16, giving 0. Each fixup position is the
    // first displacement byte, after one opcode byte, or two for JZ: 0 + 1, 5 + 2 and 11 + 1.
    const uint8_t expected[] = {0xE9, 11, 0, 0, 0, 0x0F, 0x84, 5, 0, 0, 0, 0xE8, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(code.begin(), code.end(), expected));
}

TEST(EncoderQueue, VectorModeChoosesTheVectorRegisters)
{
    CEncoder encoder(LegacyInstructionTable);
    EXPECT_EQ(encoder.GetVectorBits(), 128u);
    EXPECT_EQ(encoder.VectorRegister(3), encoder.Xmm(3));
    encoder.Reset(7, 1);
    EXPECT_EQ(encoder.GetVectorBits(), 256u);
    EXPECT_EQ(encoder.VectorRegister(3), encoder.Ymm(3));
    // Mode 2 has no vector width, so the caller gets a null operand, not some default register.
    encoder.Reset(7, 2);
    EXPECT_EQ(encoder.GetVectorBits(), 0u);
    EXPECT_EQ(encoder.VectorRegister(3), nullptr);
}

TEST(EncoderQueue, OperandFactories)
{
    CEncoder encoder(LegacyInstructionTable);
    // Imm picks the one-byte form for -128 to 127 and four bytes outside that range; -128 is
    // stored as the byte 0x80.
    EXPECT_TRUE(encoder.Imm(127)->IsImm8());
    EXPECT_TRUE(encoder.Imm(128)->IsImm32());
    EXPECT_TRUE(encoder.Imm(-129)->IsImm32());
    EXPECT_EQ(encoder.Imm(-128)->GetRegisterByte(), 0x80);
    // Gpr8 and Ymm hand out the very same operand for 255, and it still counts as a register.
    EXPECT_EQ(encoder.Gpr8(255), encoder.Ymm(255));
    EXPECT_TRUE(IsRegisterOperand(encoder.Gpr8(255)));

    const COperand* index = encoder.MemIndexDisp(2, 9, 16, 32);
    EXPECT_EQ(index->GetCode(), 6u);
    EXPECT_EQ(index->GetIndexByte(), 9);
    EXPECT_TRUE(index->IsScaledMemory());
    EXPECT_FALSE(encoder.MemBaseDisp(3, 0, 32)->IsScaledMemory());

    // Scale code 1, index 2, base 3 and displacement -8. Moving the copy by 24 gives -8 + 24 = 16,
    // and the original must keep its -8.
    COperand* memory = encoder.Mem(1, 2, 3, -8, 64);
    COperand* copy = encoder.CopyMemoryOperand(memory);
    EXPECT_NE(copy, memory);
    OffsetMemoryOperand(copy, 24);
    EXPECT_EQ(memory->GetDisplacement(), -8);
    EXPECT_EQ(copy->GetDisplacement(), 16);
    EXPECT_EQ(copy->GetCode(), 1u);
    EXPECT_EQ(copy->GetBaseByte(), 3);

    // A copied constant stays a constant with all of its bytes.
    const uint32_t words[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
    COperand* constant = encoder.MemConstant(words, 128);
    COperand* constantCopy = encoder.CopyMemoryOperand(constant);
    EXPECT_TRUE(constantCopy->IsConstant());
    EXPECT_EQ(std::memcmp(constantCopy->GetConstant(), words, sizeof(words)), 0);
    // For a constant the offset turns the 16 bytes round instead of changing an address: byte 0
    // now reads what was byte 4, and byte 15 what was at (15 + 4) mod 16 = 3.
    OffsetMemoryOperand(constantCopy, 4);
    EXPECT_TRUE(constantCopy->IsConstant());
    EXPECT_EQ(constantCopy->GetConstant()[0], 4);
    EXPECT_EQ(constantCopy->GetConstant()[15], 3);
    EXPECT_EQ(constant->GetConstant()[0], 0);

    const COperand* splat = encoder.MemConstant4x32(0x3F800000, 128);
    for (uint32_t word = 0; word < 4; ++word) {
        uint32_t value = 0;
        std::memcpy(&value, splat->GetConstant() + 4 * word, sizeof(value));
        EXPECT_EQ(value, 0x3F800000u);
    }
}

// An operand made after Reset reads as fresh storage: what a narrow constructor leaves unwritten is zero, not what the
// record held for the shader before.
TEST(EncoderQueue, OperandsAfterResetReadAsFreshStorage)
{
    CEncoder encoder(LegacyInstructionTable);
    const uint32_t words[4] = {0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4};
    // Fills operand records with nonzero bytes before Reset, so leftovers would show in the
    // narrower operands made afterwards.
    encoder.Imm64(0x1122334455667788);
    encoder.MemConstant(words, 128);
    encoder.AbsoluteTarget64(0x8877665544332211);
    encoder.Reset(0, 0);
    const COperand* imm8 = encoder.Imm8(0xAA);
    const COperand* imm16 = encoder.Imm16(0x8001);
    const COperand* label = encoder.JumpLabel(5);
    EXPECT_EQ(imm8->GetQword(), 0xAAu);
    EXPECT_EQ(imm16->GetQword(), 0x8001u);
    EXPECT_EQ(label->GetQword(), 5u);
    // The value lies outside the 16 payload bytes, so these must read zero even for 0xAA.
    for (const COperand* operand : {imm8, imm16, label}) {
        for (uint32_t byte = 0; byte < 16; ++byte) {
            EXPECT_EQ(operand->GetConstant()[byte], 0) << "payload byte " << byte;
        }
    }
}

TEST(EncoderQueue, SetImm32OperandsRewritesThe32BitImmediates)
{
    CEncoder encoder(LegacyInstructionTable);
    COperand* wide = encoder.Imm32(1);
    COperand* narrow = encoder.Imm8(2);
    // Serves only to carry two immediates of different width; it is never assembled.
    InstructionNode* node = encoder.IMUL(encoder.Gpr32(0), wide, narrow);
    SetImm32Operands(node, 0xDEADBEEF);
    EXPECT_EQ(wide->GetCode(), 0xDEADBEEFu);
    EXPECT_EQ(narrow->GetRegisterByte(), 2);
}

TEST(EncoderQueue, CreateEncoderUsesTheLegacyTable)
{
    std::unique_ptr<IEncoder> encoder(CreateEncoder());
    ASSERT_NE(encoder, nullptr);
    JitCodeBlock block;
    encoder->ADDPS(encoder->Xmm(1), encoder->Xmm(2));
    const std::vector<uint8_t> code = AssembledCode(*encoder, block);
    // No VEX prefix: 0F 58 is ADDPS, and 0xCA is 11 001 010, the register form with destination 1
    // and source 2.
    EXPECT_EQ(code, (std::vector<uint8_t>{0x0F, 0x58, 0xCA}));
}

} // namespace
