/*
 * Probes the limits of the label allocator and of the scan over vertex outputs. The allocator
 * hands out consecutive numbers, so a test can fill it to a chosen point and know exactly which
 * push must fail. The vertex test fills the clip and cull distances to their shared limit and then
 * goes one past it. No test passes state to another.
 */
#include "orrin3d/compiler/decomposer/label_allocator.h"
#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"

#include <gtest/gtest.h>

namespace Orrin3D {
namespace {

TEST(LabelAllocator, ASwitchHidesOnlyTheBreakOfItsLoop)
{
    CLabelAllocator labels;
    ASSERT_EQ(labels.PushLoopLabels(), Status::Success);
    const uint32_t loopBreak = labels.GetBreakLabel();
    const uint32_t loopContinue = labels.GetLoopContinueLabel();
    ASSERT_EQ(labels.PushBreakLabel(), Status::Success);
    EXPECT_NE(labels.GetBreakLabel(), loopBreak);
    EXPECT_EQ(labels.GetLoopContinueLabel(), loopContinue);
    ASSERT_EQ(labels.PopBreakLabel(), Status::Success);
    EXPECT_EQ(labels.GetBreakLabel(), loopBreak);
    EXPECT_EQ(labels.PopLoopLabels(), Status::Success);
    // The only loop is already popped, so this pop meets empty stacks and must report failure.
    EXPECT_EQ(labels.PopLoopLabels(), Status::Failed);
}

TEST(LabelAllocator, FailsBeforeALabelOutgrowsItsField)
{
    CLabelAllocator labels;
    uint32_t function = 0;
    ASSERT_EQ(labels.GetFunctionLabel(7, function), Status::Success);
    // The loop ends at the first failed push. The bound inside stops a run in which pushes keep
    // succeeding.
    for (uint32_t taken = 0; Succeeded(labels.PushIfLabel()); ++taken) {
        ASSERT_LT(taken, 0x8000u);
    }
    uint32_t label = 0;
    EXPECT_EQ(labels.GetFunctionLabel(8, label), Status::Failed);
    // Function 7 got its label before the allocator filled up, so asking again needs no new one,
    // while function 8 would.
    EXPECT_EQ(labels.GetFunctionLabel(7, label), Status::Success);
    EXPECT_EQ(label, function);
}

// The three labels of a loop come and go together: a failed push or pop leaves every stack as it was.
TEST(LabelAllocator, ALoopTakesAllThreeLabelsOrNone)
{
    // Hands out every label below `next`.
    const auto takeUpTo = [](CLabelAllocator& labels, uint32_t next) {
        // Stops once the label just handed out is `next - 1`, so the following allocation yields
        // `next` itself.
        for (uint32_t label = 0; label + 1 < next;) {
            ASSERT_EQ(labels.AllocateLabel(label), Status::Success);
        }
    };
    CLabelAllocator labels;
    takeUpTo(labels, 32764);
    ASSERT_EQ(labels.PushLoopLabels(), Status::Success);
    EXPECT_EQ(labels.GetLoopBeginLabel(), 32764u);
    EXPECT_EQ(labels.GetLoopContinueLabel(), 32765u);
    EXPECT_EQ(labels.GetBreakLabel(), 32766u);
    ASSERT_EQ(labels.PopLoopLabels(), Status::Success);

    CLabelAllocator nearlyFull;
    // The loop would now need 32765, 32766 and 32767. The last does not fit, which makes 32766 the
    // highest label in use.
    takeUpTo(nearlyFull, 32765);
    EXPECT_EQ(nearlyFull.PushLoopLabels(), Status::Failed);
    EXPECT_EQ(nearlyFull.GetLoopBeginLabel(), 0u);
    EXPECT_EQ(nearlyFull.GetLoopContinueLabel(), 0u);
    EXPECT_EQ(nearlyFull.PopLoopLabels(), Status::Failed);

    CLabelAllocator loop;
    ASSERT_EQ(loop.PushLoopLabels(), Status::Success);
    const uint32_t begin = loop.GetLoopBeginLabel();
    // Removes the break label alone, so the loop pop finds one of its three labels gone.
    ASSERT_EQ(loop.PopBreakLabel(), Status::Success);
    EXPECT_EQ(loop.PopLoopLabels(), Status::Failed);
    EXPECT_EQ(loop.GetLoopBeginLabel(), begin);
    EXPECT_EQ(loop.GetLoopContinueLabel(), begin + 1);
}

TEST(VertexEntry, HoldsEightDistances)
{
    CShaderOutputDecl outputs(kShaderRegisterCount);
    // Four clip and four cull components make eight. The X component declared further down is the
    // ninth, whichever kind it is.
    outputs.DeclareComponents(1, SystemValue::ClipDistance, kMaskXYZW);
    outputs.DeclareComponents(3, SystemValue::CullDistance, kMaskXYZW);
    SVertexHeaderOutputs found;
    EXPECT_EQ(ScanVertexOutputs(outputs, found), Status::Success);
    outputs.DeclareComponents(4, SystemValue::CullDistance, kMaskX);
    EXPECT_EQ(ScanVertexOutputs(outputs, found), Status::Failed);
}

} // namespace
} // namespace Orrin3D
