#include "orrin3d/compiler/analysis/optimisation/code_motion.h"

#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

constexpr uint32_t kWidth = 8;
constexpr ValueNumber kInput = 201; // computed by nothing that the block holds
constexpr ValueNumber kFlag = 202;
constexpr ValueNumber kHoisted = 203;
constexpr ValueNumber kOther = 204;
constexpr ValueNumber kNewInput = 205;
constexpr uint32_t kEndLabel = 1;
constexpr uint32_t kAfterLabel = 2;

// An if whose then-part adds kInput to itself into kHoisted and reads it, around which the test hoists the sum.
class HoistingTest : public testing::Test, public CRewriteFixture {
protected:
    HoistingTest()
    {
        Write([](COrvLIRInstructionList& list) {
            AppendALU(list, SerialOp::IADD, kInput, {kOther, kOther});
            auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), SerialOp::ICMP, kWidth, 1));
            test.FlagDestination().Values = {kFlag};
            test.SetSource(0, kInput);
            test.SetSourceLiteral(1, 0);
            auto& branch = list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::IF_F, kWidth, 0));
            branch.FlagSource().Values = {kFlag};
            branch.RecordSourceLiteral(0, kEndLabel);
            AppendALU(list, SerialOp::IADD, kHoisted, {kInput, kInput});
            Use(list, kHoisted);
            list.Append(CreateLabelInstruction(list.GetContext(), kEndLabel));
            list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::ENDIF, kWidth, 0))
                .RecordSourceLiteral(0, kAfterLabel);
            list.Append(CreateLabelInstruction(list.GetContext(), kAfterLabel));
        });
    }

    COrvLIRInstruction* Hoist(bool isCarried)
    {
        COrvLIRInstruction& sum = DefinerOf(kHoisted);
        COrvLIRBasicBlock& loop = *sum.PassState().Block;
        COrvLIRBasicBlock& entry = Block();
        if (isCarried) {
            loop.LiveOut = {{kHoisted, kMaskXYZW}};
        }
        const ValueNumber sources[] = {kNewInput, kNewInput};
        return HoistInstruction(loop, sum, {loop, entry, entry.GetTail()}, sources, m_Symbols, Kernel().ValueTable());
    }
};

TEST_F(HoistingTest, AnInstructionMovesWithItsNewSources)
{
    COrvLIRInstruction& sum = DefinerOf(kHoisted);
    COrvLIRBasicBlock& thenPart = *sum.PassState().Block;
    ASSERT_NE(&thenPart, &Block());
    EXPECT_EQ(Hoist(false), nullptr); // it was the first of its block
    EXPECT_EQ(sum.PassState().Block, &Block());
    EXPECT_EQ(sum.GetNext(), Block().GetTail());
    EXPECT_EQ(sum.Source(0).Value(), kNewInput);
    EXPECT_EQ(&DefinerOf(kHoisted), &sum);
    EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(kNewInput, sum));
    EXPECT_FALSE(Kernel().ValueTable().ContainsInstruction(kInput, sum));
}

// A result that the loop carries keeps its number there, through a copy of a fresh value that the hoisted
// instruction now defines.
TEST_F(HoistingTest, ACarriedResultIsCopiedWhereItWas)
{
    COrvLIRInstruction& sum = DefinerOf(kHoisted);
    COrvLIRBasicBlock& thenPart = *sum.PassState().Block;
    COrvLIRInstruction* copy = Hoist(true);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Is(DataMovementOp::COPYREG));
    EXPECT_EQ(copy->PassState().Block, &thenPart);
    EXPECT_EQ(&DefinerOf(kHoisted), copy);
    const ValueNumber fresh = sum.Destination().Value();
    EXPECT_NE(fresh, kHoisted);
    EXPECT_EQ(copy->Source().Value(), fresh);
    EXPECT_EQ(&DefinerOf(fresh), &sum);
}

} // namespace
} // namespace Orrin3D::Tests
