/*
 * Builds small slot lists by hand, runs one sort or one compaction on them and compares the result
 * with a table row. MakeList lays out the state before, with Positions as the inverse of Values;
 * ExpectList checks the state after, that inverse included. Removed entries hold kEmpty.
 */
#include "orrin3d/state/stream/slot_list.h"

#include <gmock/gmock.h>

namespace Orrin3D {
namespace {

using testing::ElementsAreArray;

constexpr uint32_t kEmpty = UINT32_MAX;

// sortedPrefix is the position of the last sorted entry, not a count, so a list needs sorting when
// something lies beyond it: prefix 2 of six entries does, prefix 1 of two does not. Values other
// than kEmpty must stay below the 16 places of Positions.
SSlotList MakeList(std::vector<uint32_t> values, uint32_t sortedPrefix, uint32_t lastPosition)
{
    SSlotList list;
    // Read before the move below, which takes the contents out of values.
    list.Count = static_cast<uint32_t>(values.size());
    list.Values = std::move(values);
    list.Positions.resize(16);
    for (uint32_t position = 0; position < list.Count; ++position) {
        if (list.Values[position] != kEmpty) {
            list.Positions[list.Values[position]] = position;
        }
    }
    list.SortedPrefix = sortedPrefix;
    list.LastPosition = lastPosition;
    list.NeedsSorting = sortedPrefix + 1 < list.Count;
    list.NeedsCompacting = true;
    return list;
}

struct SExpected {
    std::vector<uint32_t> Values;
    uint32_t SortedPrefix, LastPosition;
    bool NeedsSorting;
};

void ExpectList(const SSlotList& list, const SExpected& expected)
{
    // Compares the first Count values and ignores what may lie behind them in the vector.
    EXPECT_THAT(std::vector(list.Values.begin(), list.Values.begin() + list.Count), ElementsAreArray(expected.Values));
    EXPECT_EQ(list.SortedPrefix, expected.SortedPrefix);
    EXPECT_EQ(list.LastPosition, expected.LastPosition);
    EXPECT_EQ(list.NeedsSorting, expected.NeedsSorting);
    for (uint32_t position = 0; position < list.Count; ++position) {
        EXPECT_EQ(list.Positions[list.Values[position]], position) << "slot " << list.Values[position];
    }
}

// Sorting takes what lies past the sorted prefix into it and drops the removed entries, which sort last.
TEST(SlotList, SortingMergesTheTailAndDropsTheEmptyEntries)
{
    struct SCase {
        const char* Name;
        std::vector<uint32_t> Values;
        uint32_t SortedPrefix;
        SExpected Expected;
    };
    const SCase cases[] = {
        {"all unsorted", {5, 2, kEmpty, 7}, 0, {{2, 5, 7}, 2, 2, false}},
        {"a sorted prefix", {1, 4, 3, kEmpty, 2, kEmpty}, 2, {{1, 2, 3, 4}, 3, 3, false}},
        {"nothing but removals", {kEmpty, kEmpty}, 0, {{}, 0, 0, false}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SSlotList list = MakeList(row.Values, row.SortedPrefix, 0);
        SortSlotList(list);
        ExpectList(list, row.Expected);
    }
}

// Compacting moves what remains from the last position on down over the removed entries, in order; from below the
// sorted prefix that leaves the list to be sorted again.
TEST(SlotList, CompactingClosesTheGapsFromTheLastPosition)
{
    struct SCase {
        const char* Name;
        std::vector<uint32_t> Values;
        uint32_t SortedPrefix, LastPosition;
        SExpected Expected;
    };
    // The prefix falls to the position where compacting began if that lies lower: from position 1
    // with prefix 3, the values 9 and 4 move to positions 1 and 2 and the prefix becomes 1. Prefix
    // 2 with a start at 2 stays 2.
    const SCase cases[] = {
        {"gaps from the sorted prefix on", {3, kEmpty, 9, kEmpty}, 1, 1, {{3, 9}, 1, 1, true}},
        {"gaps past a sorted list", {3, 9, kEmpty}, 2, 2, {{3, 9}, 2, 1, false}},
        {"gaps within the sorted prefix", {3, kEmpty, 9, 4}, 3, 1, {{3, 9, 4}, 1, 2, true}},
        {"everything removed", {kEmpty, kEmpty}, 1, 0, {{}, 0, 0, false}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SSlotList list = MakeList(row.Values, row.SortedPrefix, row.LastPosition);
        CompactSlotList(list);
        EXPECT_FALSE(list.NeedsCompacting);
        ExpectList(list, row.Expected);
    }
}

} // namespace
} // namespace Orrin3D
