/*
 * Checks when a saturating move can be folded into the instruction that produces its source. Each
 * row of the table writes a small block with a producer, a clamp and a reader of the clamped
 * value. The test runs the pass on that block and looks at three signs that must agree: whether
 * the producer saturates, which value the reader takes, and whether the clamped value still has
 * users.
 */
#include "orrin3d/compiler/analysis/optimisation/saturate_folding.h"

#include "orrin3d/compiler/lir/serial/alu.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

constexpr uint32_t kWidth = 8;
// No row defines kA or kB, so they are inputs of the block.
constexpr ValueNumber kA = 5;
constexpr ValueNumber kB = 6;
constexpr ValueNumber kProduced = 20;
constexpr ValueNumber kClamped = 21;
constexpr ValueNumber kResult = 22;

COrvLIRInstruction& Clamp(COrvLIRInstructionList& list, ValueNumber to, ValueNumber from)
{
    auto& move = AppendALU(list, SerialOp::FMOV, to, {from});
    move.Destination().Saturate = true;
    return move;
}

struct SFoldCase {
    const char* Name;
    // The instruction that defines kResult must read kClamped as its source 0, because the test
    // looks there for the replacement.
    void (*Write)(COrvLIRInstructionList& list); // kProduced, its clamp into kClamped, and a reader of that
    bool Folds;
};

const SFoldCase kFoldCases[] = {
    {"AFloatAdditionSaturatesItself",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FADD, kProduced, {kA, kB});
         Clamp(list, kClamped, kProduced);
         AppendALU(list, SerialOp::FMUL, kResult, {kClamped, kA});
     },
     true},
    {"AnIntegerAdditionKeepsTheClamp",
     [](COrvLIRInstructionList& list) {
         // The move reads the bits of the sum as a float and clamps that, which is not what
         // saturating an integer sum does.
         AppendALU(list, SerialOp::IADD, kProduced, {kA, kB});
         Clamp(list, kClamped, kProduced);
         AppendALU(list, SerialOp::FMUL, kResult, {kClamped, kA});
     },
     false},
    {"AnIntegerSelectKeepsTheClamp",
     [](COrvLIRInstructionList& list) {
         // The flag is set directly instead of through the predicated parameter, because a select
         // writes its destination in either case and needs no old value.
         AppendALU(list, SerialOp::ISEL, kProduced, {kA, kB}).FlagSource().Values = {150};
         Clamp(list, kClamped, kProduced);
         AppendALU(list, SerialOp::FMUL, kResult, {kClamped, kA});
     },
     false},
    // Its native form saturates, but what it clamps is the float that it converts.
    {"AHalfConversionKeepsTheClamp",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::F32TO16, kProduced, {kA});
         Clamp(list, kClamped, kProduced);
         AppendALU(list, SerialOp::FMUL, kResult, {kClamped, kA});
     },
     false},
    {"AResultReadBeforeTheClampStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FADD, kProduced, {kA, kB});
         // This reader wants the unclamped sum, so the addition must not saturate.
         AppendALU(list, SerialOp::FMUL, 30, {kProduced, kA});
         Clamp(list, kClamped, kProduced);
         AppendALU(list, SerialOp::FMUL, kResult, {kClamped, 30});
     },
     false},
    {"AResultReadAfterTheClampStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FADD, kProduced, {kA, kB});
         Clamp(list, kClamped, kProduced);
         AppendALU(list, SerialOp::FMUL, kResult, {kClamped, kProduced});
     },
     false},
    {"AResultClampedTwiceSaturatesItselfForTheLaterClamp",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FADD, kProduced, {kA, kB});
         // Once the addition saturates, this clamp changes nothing more, so its reader still sees
         // the same value.
         Clamp(list, 30, kProduced);
         Clamp(list, kClamped, kProduced);
         AppendALU(list, SerialOp::FMUL, kResult, {kClamped, 30});
     },
     true},
    {"AClampThatNegatesStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FADD, kProduced, {kA, kB});
         // Clamping to 0..1 after the negation differs from clamping before it: for 0.5 the move
         // gives 0, while a saturating addition would give 0.5.
         Clamp(list, kClamped, kProduced).Source().Negate = true;
         AppendALU(list, SerialOp::FMUL, kResult, {kClamped, kA});
     },
     false},
    {"APredicatedProducerStays",
     [](COrvLIRInstructionList& list) {
         // Where flag 150 is clear, the addition does not write, so its saturation would miss a
         // value that the move does clamp.
         AppendALU(list, SerialOp::FADD, kProduced, {kA, kB}, true);
         Clamp(list, kClamped, kProduced);
         AppendALU(list, SerialOp::FMUL, kResult, {kClamped, kA});
     },
     false},
};

class SaturateFolding : public testing::TestWithParam<SFoldCase>, public CRewriteFixture {};

TEST_P(SaturateFolding, FoldsOnlyWhereTheProducerClampsAsTheMoveDid)
{
    // This must come first, since it creates the kernel that the pass and the lookups below use.
    Write(GetParam().Write);
    FoldSaturatingMoves(Kernel());
    const bool folds = GetParam().Folds;
    const COrvLIRInstruction& producer = DefinerOf(kProduced);
    const COrvLIRInstruction& reader = DefinerOf(kResult);
    EXPECT_EQ(producer.Destination().Saturate, folds);
    EXPECT_EQ(reader.Source(0).Value(), folds ? kProduced : kClamped);
    // The move itself may remain after folding; what counts is that nothing reads its result.
    EXPECT_EQ(Kernel().ValueTable().GetUsers(kClamped).empty(), folds);
}

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(, SaturateFolding, testing::ValuesIn(kFoldCases),
                         [](const auto& row) { return row.param.Name; });

} // namespace
} // namespace Orrin3D::Tests
