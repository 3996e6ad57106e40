#include "encoder/operand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace WGFShaderCompilerEncoder;

namespace {

TEST(Operands, SharedRegistersAndTheNoRegisterObject)
{
    struct SCase {
        uint32_t Class;
        uint8_t Number;
        uint32_t Width;
    };
    constexpr SCase kCases[] = {{REGCLASS_GPR8, 4, 8},    {REGCLASS_GPR16, 15, 16}, {REGCLASS_GPR32, 0, 32},
                                {REGCLASS_GPR64, 13, 64}, {REGCLASS_MMX, 7, 64},    {REGCLASS_XMM, 9, 128},
                                {REGCLASS_YMM, 15, 256}};
    for (const SCase& test : kCases) {
        const COperand* reg = GetRegister(test.Class, test.Number);
        EXPECT_EQ(reg, GetRegister(test.Class, test.Number)) << "registers are shared objects";
        EXPECT_TRUE(IsRegisterOperand(reg));
        EXPECT_EQ(GetRegisterIndex(reg), test.Number);
        EXPECT_EQ(reg->GetClass(), test.Class);
        EXPECT_EQ(reg->GetWidth(), test.Width);
        const COperand* none = GetRegister(test.Class, kNoRegisterNumber);
        EXPECT_TRUE(IsRegisterOperand(none));
        EXPECT_EQ(GetRegisterIndex(none), 255u);
        EXPECT_EQ(none->GetClass(), static_cast<uint32_t>(REGCLASS_NONE));
        EXPECT_EQ(none->GetWidth(), 0u);
    }
    EXPECT_EQ(GetXmmRegister(3), GetRegister(REGCLASS_XMM, 3));
    EXPECT_EQ(GetGpr64Register(5)->GetClass(), static_cast<uint32_t>(REGCLASS_GPR64));
    EXPECT_EQ(ResolveOperand(nullptr)->GetKind(), static_cast<uint32_t>(OPERAND_NONE));
    EXPECT_FALSE(IsRegisterOperand(nullptr));
    EXPECT_FALSE(IsMemoryOperand(nullptr));
    EXPECT_EQ(GetImmediateValue(nullptr), 0);
}

TEST(Operands, ImmediatesReadBackSignExtended)
{
    COperandArena arena;
    struct SCase {
        const char* Name;
        void (*Init)(COperand*);
        int32_t Value;
        uint32_t Width;
    };
    const SCase kCases[] = {
        {"imm8 0xFF", [](COperand* o) { o->InitImm8(0xFF); }, -1, 8},
        {"imm8 0x7F", [](COperand* o) { o->InitImm8(0x7F); }, 127, 8},
        {"imm16 0x8000", [](COperand* o) { o->InitImm16(0x8000); }, -32768, 16},
        {"imm32", [](COperand* o) { o->InitImm32(0x80000000u); }, INT32_MIN, 32},
        {"imm64", [](COperand* o) { o->InitImm64(5); }, 0, 64},
        {"jump label", [](COperand* o) { o->InitJumpLabel(7); }, 0, 32},
    };
    for (const SCase& test : kCases) {
        COperand* operand = arena.NewOperand();
        test.Init(operand);
        EXPECT_EQ(GetImmediateValue(operand), test.Value) << test.Name;
        EXPECT_EQ(operand->GetWidth(), test.Width) << test.Name;
    }
    // A narrow immediate writes only its own bits of the value word.
    COperand* reused = arena.NewOperand();
    reused->InitImm64(0x1122334455667788);
    reused->InitImm8(0xAA);
    EXPECT_EQ(reused->GetQword(), 0x11223344556677AAu);
    EXPECT_TRUE(IsImmediateOperand(reused));
    reused->InitCallLabel(0x1234);
    EXPECT_FALSE(IsImmediateOperand(reused));
    EXPECT_EQ(reused->GetWord(), 0x1234);
}

TEST(Operands, MemoryFormsAndOffsets)
{
    COperandArena arena;
    struct SCase {
        int32_t Form;
        bool Scaled;
    };
    constexpr SCase kCases[] = {{0, true}, {3, true}, {4, true}, {7, true}, {8, false}, {-1, false}};
    for (const SCase& test : kCases) {
        COperand* memory = arena.NewOperand();
        memory->InitMemory(test.Form, 12, 13, -8, 128);
        EXPECT_EQ(IsScaledMemoryOperand(memory), test.Scaled) << test.Form;
        EXPECT_TRUE(IsMemoryOperand(memory));
        EXPECT_EQ(GetMemoryIndexRegister(memory), 12);
        EXPECT_EQ(GetMemoryBaseRegister(memory), 13);
        OffsetMemoryOperand(memory, 24);
        EXPECT_EQ(memory->GetDisplacement(), 16);
        EXPECT_EQ(static_cast<int32_t>(memory->GetCode()), test.Form);
        EXPECT_EQ(memory->GetWidth(), 128u);
    }
}

TEST(Operands, ConstantsStayConstantsWhenOffset)
{
    COperandArena arena;
    const uint32_t words[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
    struct SCase {
        int32_t Delta;
        uint8_t First;
    };
    constexpr SCase kCases[] = {{0, 0}, {4, 4}, {8, 8}, {15, 15}, {16, 0}, {-4, 12}};
    for (const SCase& test : kCases) {
        COperand* constant = arena.NewOperand();
        constant->InitConstant(words, 32);
        EXPECT_FALSE(IsScaledMemoryOperand(constant));
        OffsetMemoryOperand(constant, test.Delta);
        EXPECT_TRUE(IsConstantMemoryOperand(constant)) << test.Delta;
        EXPECT_EQ(static_cast<int32_t>(constant->GetCode()), kMemoryFormConstant);
        for (uint8_t byte = 0; byte < 16; ++byte) {
            EXPECT_EQ(constant->GetConstant()[byte], (test.First + byte) % 16) << test.Delta;
        }
    }
}

TEST(Operands, ArenaRecordsStayValidAcrossBlocks)
{
    COperandArena arena;
    std::vector<COperand*> records;
    for (uint32_t index = 0; index < COperandArena::kRecordsPerBlock + 1; ++index) {
        COperand* record = arena.NewOperand();
        EXPECT_EQ(record->GetKind(), static_cast<uint32_t>(OPERAND_NONE));
        record->InitImm32(index);
        records.push_back(record);
    }
    EXPECT_EQ(arena.BlockCount(), 2u);
    for (uint32_t index = 0; index < records.size(); ++index) {
        EXPECT_EQ(records[index]->GetCode(), index);
    }
    arena.FreeAll();
    EXPECT_EQ(arena.BlockCount(), 0u);
    EXPECT_NE(arena.NewOperand(), nullptr);
}

TEST(Operands, RewoundArenaReusesItsBlocksWithClearedRecords)
{
    COperandArena arena;
    std::vector<COperand*> first;
    for (uint32_t index = 0; index < 2 * COperandArena::kRecordsPerBlock + 1; ++index) {
        first.push_back(arena.NewOperand());
        first.back()->InitImm32(index);
    }
    EXPECT_EQ(arena.BlockCount(), 3u);
    for (uint32_t round = 0; round < 2; ++round) {
        arena.Rewind();
        for (uint32_t index = 0; index < first.size(); ++index) {
            COperand* record = arena.NewOperand();
            EXPECT_EQ(record, first[index]);
            EXPECT_EQ(record->GetKind(), static_cast<uint32_t>(OPERAND_NONE));
            record->InitImm32(index);
        }
        EXPECT_EQ(arena.BlockCount(), 3u);
    }
}

} // namespace
