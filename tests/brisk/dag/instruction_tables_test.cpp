#include "brisk/dag/instruction_tables.h"

#include "brisk/dag/operand_record.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/opcodes.h"

#include <gtest/gtest.h>

namespace WGFShaderCompiler {
namespace {

using enum Opcode;

TEST(InstructionTables, MapsOnlyTheOneQuadInstructions)
{
    const std::pair<Opcode, uint32_t> cases[] = {
        {Add, QOP_ADD},
        {UMad, QOP_IMAD},
        {If, QOP_TEST},
        {Case, QOP_CASE},
        {DerivRtyCoarse, QOP_DERIV_RTY},
        {FToD, QOP_FTOD},
        {DAtan, QOP_DATAN},
        {DAcos, QOP_DACOS},
        {SampleB, QOP_NONE},
        {DerivRtxFine, QOP_NONE},
        {DclTemps, QOP_NONE},
        {Mad, QOP_NONE},
        {Mov, QOP_NONE},
        {DRsq, QOP_NONE},
    };
    for (auto [opcode, quad] : cases) {
        EXPECT_EQ(MapOpcode(ToNumber(opcode)), quad) << ToNumber(opcode);
    }
    EXPECT_EQ(MapOpcode(233), QOP_NONE);
    EXPECT_EQ(MapOpcode(0xFFFFFFFF), QOP_NONE);
}

TEST(InstructionTables, OperandKindsOfSourcesAndDestinations)
{
    struct SCase {
        Opcode Instruction;
        uint32_t Sources;
        uint32_t Destination;
    };
    const SCase cases[] = {
        {FToI, ValueKind::Float, ValueKind::Integer},
        {CallC, ValueKind::Integer, ValueKind::None},
        {UToF, ValueKind::Integer, ValueKind::Float},
        {DEq, ValueKind::Double, ValueKind::Float},
        {FToD, ValueKind::Float, ValueKind::Double},
        {DSinCos, ValueKind::Double, ValueKind::Double},
        {ImmAtomicCmpExch, ValueKind::Integer, ValueKind::Integer},
        {LdUavTyped, ValueKind::Integer, ValueKind::Integer},
        {SinCos, ValueKind::Float, ValueKind::Float},
        {Bfi, ValueKind::None, ValueKind::None},
        {DLdRawTransposed, ValueKind::Integer, ValueKind::Double},
    };
    for (const SCase& row : cases) {
        EXPECT_EQ(OperandKindOfOpcode(ToNumber(row.Instruction), true), row.Sources) << ToNumber(row.Instruction);
        EXPECT_EQ(OperandKindOfOpcode(ToNumber(row.Instruction), false), row.Destination) << ToNumber(row.Instruction);
    }
}

TEST(InstructionTables, AtomicCodesAndSmallQueries)
{
    EXPECT_EQ(AtomicOperationCode(ToNumber(AtomicIAdd)), 2u);
    EXPECT_EQ(AtomicOperationCode(ToNumber(ImmAtomicIAdd)), 2u);
    EXPECT_EQ(AtomicOperationCode(ToNumber(ImmAtomicCmpExch)), AtomicOperationCode(ToNumber(AtomicCmpStore)));
    EXPECT_EQ(AtomicOperationCode(ToNumber(ImmAtomicConsume)), 12u);
    EXPECT_EQ(AtomicOperationCode(ToNumber(IAdd)), 0u);
    EXPECT_TRUE(IsCommutative(QOP_UMUL_HI));
    EXPECT_FALSE(IsCommutative(QOP_DIV));
    EXPECT_FALSE(IsCommutative(QOP_DDIV));
    EXPECT_FALSE(IsComputationOpcode(ToNumber(DclIndexableTemp)));
    EXPECT_FALSE(IsComputationOpcode(ToNumber(SampleInfo)));
    EXPECT_TRUE(IsComputationOpcode(ToNumber(DclGlobalFlags)));
    EXPECT_EQ(GetResInfoKind(1), ValueKind::Float);
    EXPECT_EQ(GetResInfoKind(2), ValueKind::Integer);
    EXPECT_THROW((void)GetResInfoKind(3), BriskException);
}

} // namespace
} // namespace WGFShaderCompiler
