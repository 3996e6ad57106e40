/*
 * Checks that creating a stream output keeps its declarations and derives from them which buffers
 * are used, and that creation fails and hands out no object when a declaration names a buffer out
 * of range.
 */
#include "orrin3d/shaders/stream_output.h"

#include <gtest/gtest.h>

namespace Orrin3D {
namespace {

// An entry with this register is a gap: it still marks its buffer as used but is left out of the
// register entry count.
constexpr uint32_t kGap = SStreamOutputDeclaration::kNoRegister;

TEST(StreamOutput, KeepsItsEntriesAndTheBuffersTheyUse)
{
    const SStreamOutputDeclaration entries[] = {
        {.Buffer = 0, .Register = 1, .Mask = kMaskXYZW},
        {.Buffer = 2, .Register = kGap, .Mask = kMaskXY},
        {.Buffer = 2, .Register = 3, .Mask = kMaskX, .Stream = 1},
    };
    const uint32_t strides[] = {16, 0, 12};
    Plinth::CRef<CStreamOutput> output;
    ASSERT_EQ(CStreamOutput::Create(entries, strides, 1, output), Status::Success);

    ASSERT_EQ(output->GetEntries().size(), 3u);
    EXPECT_EQ(output->GetEntries()[2].Register, 3u);
    EXPECT_EQ(output->GetEntries()[2].Stream, 1u);
    EXPECT_EQ(output->GetRegisterEntryCount(), 2u);
    EXPECT_EQ(output->GetUsedBufferCount(), 2u);
    EXPECT_TRUE(output->IsBufferUsed(2));
    // Buffer 4 lies past the last valid buffer, so the query must answer false for it.
    EXPECT_FALSE(output->IsBufferUsed(1) || output->IsBufferUsed(4));
    EXPECT_EQ(output->GetStride(2), 12u);
    EXPECT_FALSE(output->UsesOnlyBuffer0(false));
}

TEST(StreamOutput, RefusesABufferThatDoesNotExist)
{
    // Only the second entry is bad, so one bad entry refuses the whole declaration.
    const SStreamOutputDeclaration entries[] = {{.Buffer = 0, .Register = 0}, {.Buffer = 4, .Register = 1}};
    const uint32_t stride = 16;
    Plinth::CRef<CStreamOutput> output;
    EXPECT_EQ(CStreamOutput::Create(entries, {&stride, 1}, 0, output), Status::Failed);
    EXPECT_FALSE(output);
}

} // namespace
} // namespace Orrin3D
