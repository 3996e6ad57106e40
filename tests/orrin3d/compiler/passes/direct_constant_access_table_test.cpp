/*
 * Feeds reads to a CDirectConstantAccessTable one channel at a time and compares the run lengths
 * it reports with expected ones. One test repeats the same four reads in every order of the
 * channels; the other tries register and channel numbers outside the table, and the value for no
 * channel.
 */
#include "orrin3d/compiler/passes/direct_constant_access_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace Orrin3D {
namespace {

constexpr uint32_t kRegister = 7;

struct SRunCase {
    const char* Name;
    std::array<uint32_t, 4> Offsets;
    std::array<uint32_t, 4> Operations;
    // A run counts the channel itself and those above that read on from it. In "two pairs"
    // channels 0 and 1 read 10 and 11, so channel 0 has 2; channel 2 jumps to 20, so channel 1 has
    // 1.
    std::array<uint32_t, 4> Runs;
};

const SRunCase kRunCases[] = {
    {"successive offsets", {10, 11, 12, 13}, {0, 0, 0, 0}, {4, 3, 2, 1}},
    {"two pairs", {10, 11, 20, 21}, {0, 0, 0, 0}, {2, 1, 2, 1}},
    {"another operation breaks the run", {10, 11, 12, 13}, {0, 0, 41, 41}, {2, 1, 2, 1}},
    {"falling offsets", {13, 12, 11, 10}, {0, 0, 0, 0}, {1, 1, 1, 1}},
};

// The runs come out the same whatever order the channels are recorded in.
TEST(DirectConstantAccessTable, RunsCountTheChannelsAboveThatReadOnInAnyOrder)
{
    for (const SRunCase& each : kRunCases) {
        // Has to start sorted: next_permutation moves on to larger orders and reports none after
        // the last, so the loop covers all 24.
        std::array<int32_t, 4> order = {0, 1, 2, 3};
        do {
            SCOPED_TRACE(std::string(each.Name) + ", from channel " + std::to_string(order[0]));
            CDirectConstantAccessTable table;
            for (const int32_t channel : order) {
                const SDirectConstantAccess access = {
                    .Buffer = 2, .Element = 5, .Offset = each.Offsets[channel], .Operation = each.Operations[channel]};
                ASSERT_EQ(table.RecordDirectConstantBufferAccess(access, kRegister, channel), Status::Success);
            }
            EXPECT_TRUE(table.IsRecorded(kRegister));
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(table.GetRunLength(kRegister, c), each.Runs[c]) << "channel " << c;
            }
        } while (std::ranges::next_permutation(order).found);
    }
}

TEST(DirectConstantAccessTable, RefusesRegistersAndChannelsOutsideItAndMarksAWholeRegister)
{
    CDirectConstantAccessTable table;
    EXPECT_EQ(table.RecordDirectConstantBufferAccess({}, 32, 0), Status::Failed);
    EXPECT_EQ(table.RecordDirectConstantBufferAccess({}, 3, 4), Status::Failed);
    EXPECT_EQ(table.RecordDirectConstantBufferAccess({}, 3, -2), Status::Failed);
    EXPECT_FALSE(table.IsRecorded(3));
    EXPECT_EQ(table.RecordDirectConstantBufferAccess({}, 3, CDirectConstantAccessTable::kNoChannel), Status::Success);
    EXPECT_TRUE(table.IsRecorded(3));
    // Without a channel there is no read to count, so the length is 0 and not the 1 of a lone
    // read.
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(table.GetRunLength(3, c), 0u);
    }
}

} // namespace
} // namespace Orrin3D
