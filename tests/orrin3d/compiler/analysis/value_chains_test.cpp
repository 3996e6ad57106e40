/*
 * Checks how a channel is followed back through a partial write, a copy and a sum, and how the
 * blocks in which definers are placed limit the placement of their readers. WriteChain builds that
 * code and has to run before a test looks up a definer or sets a placement.
 */
#include "orrin3d/compiler/analysis/optimisation/value_chains.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kOld = 7;
constexpr ValueNumber kWritten = 20;
constexpr ValueNumber kCopied = 21;
constexpr ValueNumber kSum = 22;

class ValueChains : public testing::Test, public CRewriteFixture {
protected:
    ValueChains() : CRewriteFixture(Platform::Generation::Ryss_0, ShaderStage::Vertex) {}

    // A write of channel x that keeps the others of kOld, a copy of it, and a sum of both, which the end reads.
    void WriteChain()
    {
        Write([](COrvLIRInstructionList& list) {
            auto& write = AppendALU(list, ParallelOp::FMOV, kWritten, {5});
            write.Destination().WriteMask = kMaskX;
            write.AddImplicitSourcesForPartialWrites();
            // This implicit source carries the channels y, z and w of 7 over into 20.
            write.Source(1).Values = {kOld};
            auto& copy = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, 8, 1));
            copy.SetDestination(0, kCopied);
            copy.SetSource(0, kWritten);
            AppendALU(list, ParallelOp::FADD, kSum, {kWritten, kCopied});
            Use(list, kSum);
        });
    }
};

TEST_F(ValueChains, AChannelIsFollowedThroughCopiesAndCarriedChannels)
{
    WriteChain();
    const COrvLIRInstruction& end = *Code().back();
    // Channel x is written by the move itself, so the trace ends at 20; channel z goes from 21
    // through 20 to 7.
    EXPECT_EQ(TraceChannelValue(end, kCopied, 0), kWritten);
    EXPECT_EQ(TraceChannelValue(end, kCopied, 2), kOld);
    EXPECT_EQ(TraceChannelValue(end, 40, 1), 40u); // written nowhere before
    EXPECT_EQ(TraceChannelValue(DefinerOf(kWritten), kWritten, 2), kWritten);
}

TEST_F(ValueChains, ThePlacementOfInputsIsTheEarliestOnTheChain)
{
    WriteChain();
    // Blocks from earliest to latest. A block that is not listed, such as 9, cannot be compared,
    // and the result is kPinned.
    constexpr uint32_t kOrder[] = {3, 5, 8};
    EXPECT_EQ(SelectEarlierPlacement(5, 3, kOrder), 3u);
    EXPECT_EQ(SelectEarlierPlacement(5, 9, kOrder), SLIRPassState::kPinned);
    COrvLIRInstruction& write = DefinerOf(kWritten);
    COrvLIRInstruction& copy = DefinerOf(kCopied);
    const COrvLIRInstruction& sum = DefinerOf(kSum);
    const COrvSSAMappingTable& table = Kernel().ValueTable();
    EXPECT_EQ(ComputeSourcePlacement(write, table, kOrder), 0u); // nothing that it reads has a definer
    write.PassState().PlacementBlock = 5;
    EXPECT_EQ(ComputeSourcePlacement(sum, table, kOrder), 5u); // the copy is not placed
    copy.PassState().PlacementBlock = 8;
    // The sum reads 20, placed in 5, and 21, placed in 8; 5 comes first in the order.
    EXPECT_EQ(ComputeSourcePlacement(sum, table, kOrder), 5u);
    copy.PassState().PlacementBlock = 9;
    EXPECT_EQ(ComputeSourcePlacement(sum, table, kOrder), SLIRPassState::kPinned);
    // A pinned definer pins what reads it.
    write.PassState().PlacementBlock = SLIRPassState::kPinned;
    EXPECT_EQ(ComputeSourcePlacement(copy, table, kOrder), SLIRPassState::kPinned);
}

} // namespace
} // namespace Orrin3D::Tests
