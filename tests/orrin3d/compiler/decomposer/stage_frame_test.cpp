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
    EXPECT_EQ(labels.PopLoopLabels(), Status::Failed);
}

TEST(LabelAllocator, FailsBeforeALabelOutgrowsItsField)
{
    CLabelAllocator labels;
    uint32_t function = 0;
    ASSERT_EQ(labels.GetFunctionLabel(7, function), Status::Success);
    for (uint32_t taken = 0; Succeeded(labels.PushIfLabel()); ++taken) {
        ASSERT_LT(taken, 0x8000u);
    }
    uint32_t label = 0;
    EXPECT_EQ(labels.GetFunctionLabel(8, label), Status::Failed);
    EXPECT_EQ(labels.GetFunctionLabel(7, label), Status::Success);
    EXPECT_EQ(label, function);
}

TEST(VertexEntry, HoldsEightDistances)
{
    CShaderOutputDecl outputs(kShaderRegisterCount);
    outputs.DeclareComponents(1, SystemValue::ClipDistance, kMaskXYZW);
    outputs.DeclareComponents(3, SystemValue::CullDistance, kMaskXYZW);
    SVertexHeaderOutputs found;
    EXPECT_EQ(ScanVertexOutputs(outputs, found), Status::Success);
    outputs.DeclareComponents(4, SystemValue::CullDistance, kMaskX);
    EXPECT_EQ(ScanVertexOutputs(outputs, found), Status::Failed);
}

} // namespace
} // namespace Orrin3D
