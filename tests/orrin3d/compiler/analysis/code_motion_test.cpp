#include "orrin3d/compiler/analysis/optimisation/code_motion.h"

#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "orrin3d/compiler/lir/serial/double_halves.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

#include <gmock/gmock.h>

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
    using CWriteHoisted = void (*)(COrvLIRInstructionList&);

    explicit HoistingTest(CWriteHoisted writeHoisted = [](COrvLIRInstructionList& list) {
        AppendALU(list, SerialOp::IADD, kHoisted, {kInput, kInput});
    })
    {
        Write([writeHoisted](COrvLIRInstructionList& list) {
            AppendALU(list, SerialOp::IADD, kInput, {kOther, kOther});
            AppendIf(list, kFlag, kInput, kEndLabel);
            writeHoisted(list);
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

// The then-part puts the double kHoisted together from two halves.
class DoubleHoistingTest : public HoistingTest {
protected:
    static constexpr ValueNumber kWorkSpace = 220; // a register of its own

    DoubleHoistingTest()
        : HoistingTest([](COrvLIRInstructionList& list) {
              auto& join = list.Append(CreateCSJoinDPInstruction(list.GetContext()));
              join.SetSource(0, kInput);
              join.SetSource(1, kInput);
              join.SetDestination(0, kHoisted);
              join.SetDestination(1, kWorkSpace);
          })
    {
    }
};

// Each half of a carried double is copied on its own.
TEST_F(DoubleHoistingTest, ACarriedDoubleIsCopiedHalfByHalf)
{
    COrvLIRInstruction& join = DefinerOf(kHoisted);
    COrvLIRBasicBlock& thenPart = *join.PassState().Block;
    thenPart.LiveOut = {{kHoisted, kMaskXYZW}, {kHoisted + 1, kMaskXYZW}};
    const ValueNumber sources[] = {kNewInput, kNewInput};
    HoistInstruction(thenPart, join, {thenPart, Block(), Block().GetTail()}, sources, m_Symbols, Kernel().ValueTable());
    std::vector<ValueNumber> copied;
    for (const COrvLIRInstruction& instruction : thenPart.Instructions) {
        if (instruction.Is(DataMovementOp::COPYREG)) {
            ASSERT_EQ(instruction.Destination().Size(), 1u);
            EXPECT_EQ(&DefinerOf(instruction.Source().Value()), &join);
            copied.push_back(instruction.Destination().Value());
        }
    }
    EXPECT_THAT(copied, testing::UnorderedElementsAre(kHoisted, kHoisted + 1));
}

// An if inside an if, both of whose ways read kSunk, which the code before the outer if computes.
class SinkingTest : public testing::Test, public CRewriteFixture {
protected:
    static constexpr ValueNumber kSunk = 210;
    static constexpr ValueNumber kOuterFlag = 211;
    static constexpr ValueNumber kInnerFlag = 212;
    enum : uint32_t { kOuterEnd = 1, kOuterNext, kInnerElse, kInnerBeforeElse, kInnerEnd, kInnerNext };

    static void Compare(COrvLIRInstructionList& list, ValueNumber flag, uint32_t literal)
    {
        auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), SerialOp::ICMP, kWidth, 1));
        test.FlagDestination().Values = {flag};
        test.SetSource(0, kOther);
        test.SetSourceLiteral(1, literal);
    }

    static void Branch(COrvLIRInstructionList& list, FlowOp opcode, std::initializer_list<uint32_t> labels,
                       ValueNumber flag = 0)
    {
        auto& branch = list.Append(CreateFlowControlInstruction(list.GetContext(), opcode, kWidth, 0));
        if (flag != 0) {
            branch.FlagSource().Values = {flag};
        }
        for (uint32_t slot = 0; const uint32_t label : labels) {
            branch.RecordSourceLiteral(slot++, label);
        }
    }

    static void Label(COrvLIRInstructionList& list, uint32_t label)
    {
        list.Append(CreateLabelInstruction(list.GetContext(), label));
    }

    SinkingTest()
    {
        Write([](COrvLIRInstructionList& list) {
            AppendALU(list, SerialOp::IADD, kSunk, {kOther, kOther});
            Compare(list, kOuterFlag, 0);
            Branch(list, FlowOp::IF_F, {kOuterEnd, kOuterEnd}, kOuterFlag);
            Compare(list, kInnerFlag, 1);
            Branch(list, FlowOp::IF_F, {kInnerElse, kInnerEnd}, kInnerFlag);
            Use(list, kSunk);
            Label(list, kInnerBeforeElse);
            Branch(list, FlowOp::ELSE, {kInnerEnd});
            Label(list, kInnerElse);
            Use(list, kSunk);
            Label(list, kInnerEnd);
            Branch(list, FlowOp::ENDIF, {kInnerNext});
            Label(list, kInnerNext);
            Label(list, kOuterEnd);
            Branch(list, FlowOp::ENDIF, {kOuterNext});
            Label(list, kOuterNext);
        });
    }
};

// Both ways of the inner if run only where the outer one is taken, so the sum is computed there, ahead of the inner
// if, and the channels that skip the outer if do without it.
TEST_F(SinkingTest, AValueThatOnlyBothWaysOfAnInnerIfReadGoesAheadOfThatIf)
{
    COrvLIRInstruction& sum = DefinerOf(kSunk);
    COrvLIRInstruction& innerTest = DefinerOf(kInnerFlag);
    COrvLIRBasicBlock& outerThen = *innerTest.PassState().Block;
    ASSERT_NE(&outerThen, &Block());
    EXPECT_TRUE(SinkIntoConditionalCode(Kernel()));
    EXPECT_EQ(sum.PassState().Block, &outerThen);
    EXPECT_EQ(sum.GetNext(), &innerTest);
}

} // namespace
} // namespace Orrin3D::Tests
