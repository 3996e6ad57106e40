#include "orrin3d/compiler/analysis/optimisation/placement.h"

#include "orrin3d/compiler/analysis/optimisation/uniform_conversion.h"
#include "orrin3d/compiler/lir/common/definitions.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

constexpr uint32_t kWidth = 8;
constexpr uint32_t kPinned = SLIRPassState::kPinned;
constexpr ValueNumber kLiteral = 10;  // a move of a literal at the entry
constexpr ValueNumber kChannels = 11; // the channel numbers, which differ from channel to channel
constexpr ValueNumber kTested = 12;
constexpr ValueNumber kFlag = 13;
constexpr ValueNumber kInside = 14; // a move of a literal in the then-part
constexpr ValueNumber kSum = 15;    // of two values of the entry, in the then-part
constexpr ValueNumber kAfter = 16;  // a move of a literal after the conditional
constexpr ValueNumber kOther = 17;  // a second move of a literal at the entry
constexpr ValueNumber kMerged = 18; // at the end of the conditional, of kOther and kLiteral
constexpr uint32_t kEndLabel = 1;
constexpr uint32_t kAfterLabel = 2;

void MoveLiteral(COrvLIRInstructionList& list, ValueNumber to, uint32_t literal = 1)
{
    auto& move = list.Append(CreateCSALUInstruction(list.GetContext(), SerialOp::MOV_I, kWidth, 1));
    move.SetDestination(0, to);
    move.SetSourceLiteral(0, literal);
}

// An if on a flag that tests `tested`, with a then-part that moves and adds, a phi where its ways meet, and a move
// after it.
void WriteConditional(COrvLIRInstructionList& list, ValueNumber tested)
{
    AppendIf(list, kFlag, tested, kEndLabel);
    MoveLiteral(list, kInside);
    AppendALU(list, SerialOp::IADD, kSum, {kLiteral, kLiteral});
    Use(list, kSum);
    list.Append(CreateLabelInstruction(list.GetContext(), kEndLabel));
    auto& phi = list.Append(CreatePhiInstruction(list.GetContext(), ValueKind::Register, 2, kMerged));
    phi.SetDestination(0, kMerged);
    phi.SetSource(0, kOther);
    phi.SetSource(1, kLiteral);
    list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::ENDIF, kWidth, 0))
        .RecordSourceLiteral(0, kAfterLabel);
    list.Append(CreateLabelInstruction(list.GetContext(), kAfterLabel));
    MoveLiteral(list, kAfter);
    Use(list, kAfter);
    Use(list, kInside);
    Use(list, kMerged);
}

class Placement : public testing::TestWithParam<bool>, public CRewriteFixture {
protected:
    void WriteProgram(bool testsChannels)
    {
        Write([&](COrvLIRInstructionList& list) {
            MoveLiteral(list, kLiteral);
            MoveLiteral(list, kOther, 2);
            auto& ramp =
                list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::IRAMP_I, kWidth, 1));
            ramp.SetDestination(0, kChannels);
            AppendALU(list, SerialOp::IADD, kTested, {testsChannels ? kChannels : kLiteral, kLiteral});
            WriteConditional(list, kTested);
        });
        Kernel().GetMainKernelFunction().Graph.ComputeDominators();
    }

    const SLIRPassState& StateOf(ValueNumber value) { return DefinerOf(value).PassState(); }
};

// A decision that differs from channel to channel makes the code it controls stay in its own block; one that does
// not lets that code be placed at the entry. The code after the conditional is not controlled by it, but a phi where
// its ways meet is: it holds the value of the way that each channel took, though both values come from the entry.
TEST_P(Placement, ADecisionOfTheChannelsKeepsTheCodeItControlsInItsBlock)
{
    const bool testsChannels = GetParam();
    WriteProgram(testsChannels);
    ASSERT_EQ(PropagateControlLevels(Kernel()), Status::Success);
    const uint32_t thenPart = StateOf(kInside).Block->Index;
    ASSERT_NE(thenPart, 0u);
    EXPECT_EQ(StateOf(kLiteral).PlacementBlock, 0u);
    EXPECT_EQ(StateOf(kLiteral).Placement, PlacementMode::Uniform);
    EXPECT_EQ(StateOf(kChannels).PlacementBlock, kPinned);
    EXPECT_EQ(StateOf(kTested).PlacementBlock, testsChannels ? kPinned : 0u);
    EXPECT_EQ(StateOf(kInside).PlacementBlock, testsChannels ? thenPart : 0u);
    EXPECT_EQ(StateOf(kSum).PlacementBlock, testsChannels ? thenPart : 0u);
    EXPECT_EQ(StateOf(kInside).Placement, testsChannels ? PlacementMode::PerChannel : PlacementMode::Uniform);
    EXPECT_EQ(StateOf(kAfter).PlacementBlock, 0u);
    const uint32_t join = StateOf(kMerged).Block->Index;
    EXPECT_EQ(StateOf(kMerged).PlacementBlock, testsChannels ? join : 0u);
    EXPECT_EQ(StateOf(kMerged).Placement, testsChannels ? PlacementMode::PerChannel : PlacementMode::Uniform);
    // Nothing changes on a second walk.
    uint32_t changes = 0;
    for (COrvLIRBasicBlock& block : Kernel().GetMainKernelFunction().Graph.Blocks()) {
        static_cast<void>(ComputePlacement(block, Kernel().ValueTable(), changes));
    }
    EXPECT_EQ(changes, 0u);
}

// An if that every channel enters, in which a decision breaks straight out to the block behind it, as a switch of a
// default alone is laid out. The break's own block is reached alike by all channels; when the channels decide the
// break, those that took it reach the phi by another way than those that ran on, and the phi differs between them.
TEST_P(Placement, AConditionalBreakStraightToAJoinMakesItsPhiDifferByChannel)
{
    constexpr ValueNumber kBreakFlag = 19;
    constexpr uint32_t kJoinLabel = 3;
    const bool breaksByChannel = GetParam();
    Write([&](COrvLIRInstructionList& list) {
        MoveLiteral(list, kLiteral);
        MoveLiteral(list, kOther, 2);
        auto& ramp = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::IRAMP_I, kWidth, 1));
        ramp.SetDestination(0, kChannels);
        for (const auto& [flag, tested] :
             {std::pair{kFlag, kLiteral}, {kBreakFlag, breaksByChannel ? kChannels : kOther}}) {
            auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), SerialOp::ICMP, kWidth, 1));
            test.FlagDestination().Values = {flag};
            test.SetSource(0, tested);
            test.SetSourceLiteral(1, 0);
            const bool isBreak = flag == kBreakFlag;
            auto& branch = list.Append(
                CreateFlowControlInstruction(list.GetContext(), isBreak ? FlowOp::BREAK_F : FlowOp::IF_F, kWidth, 0));
            branch.FlagSource().Values = {flag};
            branch.RecordSourceLiteral(0, kEndLabel);
            if (isBreak) {
                branch.RecordSourceLiteral(1, kJoinLabel);
            }
        }
        MoveLiteral(list, kInside);
        Use(list, kInside);
        list.Append(CreateLabelInstruction(list.GetContext(), kEndLabel));
        list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::ENDIF, kWidth, 0))
            .RecordSourceLiteral(0, kJoinLabel);
        list.Append(CreateLabelInstruction(list.GetContext(), kJoinLabel));
        auto& phi = list.Append(CreatePhiInstruction(list.GetContext(), ValueKind::Register, 2, kMerged));
        phi.SetDestination(0, kMerged);
        phi.SetSource(0, kOther);
        phi.SetSource(1, kLiteral);
        Use(list, kMerged);
    });
    Kernel().GetMainKernelFunction().Graph.ComputeDominators();
    ASSERT_EQ(PropagateControlLevels(Kernel()), Status::Success);
    ASSERT_EQ(StateOf(kMerged).Block->Predecessors.size(), 2u);
    EXPECT_EQ(StateOf(kInside).PlacementBlock, breaksByChannel ? StateOf(kInside).Block->Index : 0u);
    EXPECT_EQ(StateOf(kMerged).PlacementBlock, breaksByChannel ? StateOf(kMerged).Block->Index : 0u);
    EXPECT_EQ(StateOf(kMerged).Placement, breaksByChannel ? PlacementMode::PerChannel : PlacementMode::Uniform);
}

INSTANTIATE_TEST_SUITE_P(, Placement, testing::Bool(),
                         [](const auto& each) { return each.param ? "ByChannel" : "ByLiteral"; });

// An input register that the kernel reads channel by channel may differ between channels, and pins its reader;
// a pushed constant, or an input read as one repeated dword, does not.
TEST_F(Placement, WhatReadsAnInputChannelByChannelIsPinned)
{
    constexpr ValueNumber kInput = 100, kPushed = 101;
    constexpr ValueNumber kFromInput = 20, kFromPushed = 21, kFromRepeated = 22;
    m_Symbols.ConstantRegisterValues.Set(3, kPushed);
    Write([](COrvLIRInstructionList& list) {
        AppendALU(list, SerialOp::IADD, kFromInput, {kInput, kInput});
        AppendALU(list, SerialOp::IADD, kFromPushed, {kPushed, kPushed});
        AppendALU(list, SerialOp::IADD, kFromRepeated, {kInput, kPushed}).SetSourceFixedRegister(0, kInput, 0);
        for (const ValueNumber value : {kFromInput, kFromPushed, kFromRepeated}) {
            Use(list, value);
        }
    });
    Kernel().GetMainKernelFunction().Graph.ComputeDominators();
    ASSERT_EQ(PropagateControlLevels(Kernel()), Status::Success);
    EXPECT_EQ(StateOf(kFromInput).PlacementBlock, kPinned);
    EXPECT_EQ(StateOf(kFromPushed).PlacementBlock, 0u);
    EXPECT_EQ(StateOf(kFromRepeated).PlacementBlock, 0u);
}

// A candidate stays one while all its inputs are candidates and every reader can read it as one channel, as what
// takes propagated sources can; a predicated reader, which keeps its old value in the channels that are off, cannot.
TEST_F(Placement, OnlyValuesThatEveryReaderCanReadAsOneChannelStayCandidates)
{
    constexpr ValueNumber kCompared = 20, kPredicatedInput = 21, kMixed = 22, kPredicatedRead = 23;
    Write([](COrvLIRInstructionList& list) {
        MoveLiteral(list, kLiteral);
        auto& ramp = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::IRAMP_I, kWidth, 1));
        ramp.SetDestination(0, kChannels);
        AppendALU(list, SerialOp::IADD, kSum, {kLiteral, kLiteral});
        Use(list, kSum);
        AppendALU(list, SerialOp::IADD, kCompared, {kLiteral, kLiteral});
        auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), SerialOp::ICMP, kWidth, 1));
        test.FlagDestination().Values = {kFlag};
        test.SetSource(0, kCompared);
        test.SetSourceLiteral(1, 0);
        MoveLiteral(list, kPredicatedInput);
        AppendALU(list, SerialOp::IADD, kPredicatedRead, {kPredicatedInput, kPredicatedInput}, true);
        Use(list, kPredicatedRead);
        AppendALU(list, SerialOp::IADD, kMixed, {kChannels, kLiteral});
        Use(list, kMixed);
    });
    Kernel().GetMainKernelFunction().Graph.ComputeDominators();
    ASSERT_EQ(PropagateControlLevels(Kernel()), Status::Success);
    ASSERT_EQ(ConvertUniformValues(Kernel()), Status::Success);
    for (const auto& [value, placement] : {std::pair{kLiteral, PlacementMode::Converted},
                                           {kSum, PlacementMode::Converted},
                                           {kCompared, PlacementMode::Converted},
                                           {kPredicatedInput, PlacementMode::PerChannel},
                                           {kPredicatedRead, PlacementMode::PerChannel},
                                           {kMixed, PlacementMode::PerChannel}}) {
        EXPECT_EQ(StateOf(value).Placement, placement) << "v" << value;
    }
    EXPECT_TRUE(DefinerOf(kFlag).Source(0).Scalar);
    EXPECT_TRUE(DefinerOf(kMixed).Source(1).Scalar);
}

// What stays a candidate is computed in one channel: a copy and a sum of eight channels in place, a copy of sixteen
// by a copy of eight, and their readers read one channel of what they wrote. A phi stays in place, but the copies
// that will stand for it write that channel also where it is disabled, as the others do.
constexpr ValueNumber kNarrowCopy = 20, kWideCopy = 21, kUniformSum = 22, kReader = 23, kMergedSum = 24;

TEST(UniformConversion, ACandidateComputesInOneChannelAndItsReadersReadThatChannel)
{
    CRewriteFixture fixture;
    fixture.Write([](COrvLIRInstructionList& list) {
        MoveLiteral(list, kLiteral);
        for (const auto& [to, width] : {std::pair{kNarrowCopy, 8u}, std::pair{kWideCopy, 16u}}) {
            auto& copy =
                list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, width, 1));
            copy.SetDestination(0, to);
            copy.SetSource(0, kLiteral);
        }
        AppendALU(list, SerialOp::IADD, kUniformSum, {kNarrowCopy, kWideCopy});
        auto& phi = list.Append(CreatePhiInstruction(list.GetContext(), ValueKind::Register, 2, kMergedSum));
        phi.SetDestination(0, kMergedSum);
        phi.SetSource(0, kUniformSum);
        phi.SetSource(1, kNarrowCopy);
        AppendALU(list, SerialOp::IADD, kReader, {kMergedSum, kLiteral});
        Use(list, kReader);
    });
    COrvLIRInstruction& narrow = fixture.DefinerOf(kNarrowCopy);
    const COrvLIRInstruction* const wide = &fixture.DefinerOf(kWideCopy);
    COrvLIRInstruction& sum = fixture.DefinerOf(kUniformSum);
    const COrvLIRInstruction* const phi = &fixture.DefinerOf(kMergedSum);
    for (ValueNumber value : {kNarrowCopy, kWideCopy, kUniformSum, kMergedSum}) {
        fixture.DefinerOf(value).PassState().Placement = PlacementMode::Uniform;
    }
    ASSERT_EQ(ConvertUniformInstructions(fixture.Block(), fixture.Kernel().ValueTable()), Status::Success);

    EXPECT_EQ(&fixture.DefinerOf(kNarrowCopy), &narrow);
    EXPECT_EQ(narrow.PassState().Placement, PlacementMode::Converted);
    EXPECT_TRUE(narrow.Flags().NoMask);
    const COrvLIRInstruction& narrowed = fixture.DefinerOf(kWideCopy);
    EXPECT_NE(&narrowed, wide);
    EXPECT_EQ(narrowed.GetExecWidth(), 8u);
    EXPECT_EQ(narrowed.PassState().Placement, PlacementMode::Converted);
    EXPECT_EQ(&fixture.DefinerOf(kUniformSum), &sum);
    EXPECT_EQ(sum.PassState().Placement, PlacementMode::Converted);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(sum.Source(i).Scalar) << "source " << i;
    }
    EXPECT_EQ(&fixture.DefinerOf(kMergedSum), phi);
    EXPECT_EQ(phi->PassState().Placement, PlacementMode::Converted);
    EXPECT_TRUE(phi->Flags().NoMask);
    const COrvLIRInstruction& reader = fixture.DefinerOf(kReader);
    EXPECT_TRUE(reader.Source(0).Scalar);
    EXPECT_FALSE(reader.Source(1).Scalar); // the literal's move was no candidate
    EXPECT_EQ(reader.PassState().Placement, PlacementMode::PerChannel);
}

// A value of sixteen channels computed once keeps its first register alone, and its readers read that register. The
// phi of the second quarter, which merged the second registers of such values, merges values that no longer have a
// definer and is dropped; the phi of the first quarter stays, converted, and is what the reader reads.
TEST(UniformConversion, ThePhiOfTheRegistersThatANarrowedValueNoLongerHasIsDropped)
{
    constexpr ValueNumber kFirst = 40, kSecond = 42, kLow = 44, kHigh = 45, kReader = 46;
    CRewriteFixture fixture;
    fixture.Write([](COrvLIRInstructionList& list) {
        for (const ValueNumber to : {kFirst, kSecond}) {
            AppendALU(list, SerialOp::MOV_I, to, {}, false, 2).SetSourceLiteral(0, to);
        }
        for (const uint32_t quarter : {0u, 1u}) {
            auto& phi = list.Append(CreatePhiInstruction(list.GetContext(), ValueKind::Register, 2, kLow + quarter));
            phi.SetDestination(0, kLow + quarter);
            phi.SetSource(0, kFirst + quarter);
            phi.SetSource(1, kSecond + quarter);
            phi.SetChannelGroup(quarter);
        }
        AppendALU(list, SerialOp::IADD, kReader, {kLow, kLow}, false, 2);
        Use(list, kReader);
    });
    for (const ValueNumber value : {kFirst, kSecond, kLow, kHigh}) {
        fixture.DefinerOf(value).PassState().Placement = PlacementMode::Uniform;
    }
    COrvLIRInstruction& low = fixture.DefinerOf(kLow);
    COrvLIRInstruction& high = fixture.DefinerOf(kHigh);
    COrvSSAMappingTable& table = fixture.Kernel().ValueTable();
    ASSERT_EQ(ConvertUniformInstructions(fixture.Block(), table), Status::Success);
    for (const ValueNumber value : {kFirst + 1, kSecond + 1}) {
        EXPECT_EQ(table.GetDefiningInstruction(value), nullptr) << "v" << value;
    }
    EXPECT_FALSE(low.PassState().Removed);
    EXPECT_EQ(low.PassState().Placement, PlacementMode::Converted);
    EXPECT_TRUE(high.PassState().Removed);
    const COrvLIRInstruction& reader = fixture.DefinerOf(kReader);
    EXPECT_TRUE(reader.Source(0).Scalar);
    EXPECT_EQ(reader.Source(0).Value(), kLow);
    EXPECT_TRUE(table.GetUsers(kHigh).empty());
}

// A pinned phi pins what computes its sources, however far back; a fixed-register move is pinned, but not what it
// reads.
TEST(PhiWebs, APinnedPhiPinsWhatFeedsIt)
{
    constexpr ValueNumber kMerged = 30, kReplicated = 31;
    CRewriteFixture fixture;
    fixture.Write([](COrvLIRInstructionList& list) {
        auto& phi = list.Append(CreatePhiInstruction(list.GetContext(), ValueKind::Register, 2, kMerged));
        phi.SetDestination(0, kMerged);
        phi.SetSource(0, kTested);
        phi.SetSource(1, kReplicated);
        MoveLiteral(list, kLiteral);
        AppendALU(list, SerialOp::IADD, kSum, {kLiteral, kLiteral});
        AppendALU(list, SerialOp::IADD, kTested, {kSum, kLiteral});
        auto& replicate = list.Append(
            CreateDataMovementInstruction(list.GetContext(), DataMovementOp::REPLICATECOMPONENT, kWidth, 1));
        replicate.SetDestination(0, kReplicated);
        replicate.SetSource(0, kAfter);
        MoveLiteral(list, kAfter);
        Use(list, kMerged);
    });
    fixture.DefinerOf(kMerged).PassState().PlacementBlock = kPinned;
    PinPhiWebs(fixture.Block(), fixture.Kernel().ValueTable());
    for (const ValueNumber value : {kTested, kSum, kLiteral, kReplicated}) {
        EXPECT_EQ(fixture.DefinerOf(value).PassState().PlacementBlock, kPinned) << "v" << value;
    }
    EXPECT_EQ(fixture.DefinerOf(kAfter).PassState().PlacementBlock, 0u);
}

} // namespace
} // namespace Orrin3D::Tests
