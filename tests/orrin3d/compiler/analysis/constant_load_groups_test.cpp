#include "orrin3d/compiler/analysis/loads/constant_load_groups.h"

#include <gtest/gtest.h>

namespace Orrin3D::Tests {
namespace {

using enum ConstantGroupingMode;

// A group of buffer 1, direct, eight channels wide.
SConstantLoadGroup Single(uint32_t offset, uint8_t mask)
{
    return {.BufferIndex = 1, .ExecWidth = 8, .FirstOffset = offset, .ChannelMask = mask};
}

SConstantLoadGroup Pair(uint32_t first, uint32_t second, uint8_t mask)
{
    return {.BufferIndex = 1,
            .ExecWidth = 8,
            .IsPair = true,
            .FirstOffset = first,
            .SecondOffset = second,
            .PairMask = mask};
}

// Of another buffer.
SConstantLoadGroup Other(uint32_t offset)
{
    return {.BufferIndex = 2, .ExecWidth = 8, .FirstOffset = offset, .ChannelMask = 1};
}

SConstantLoadReference Key(uint32_t offset, uint8_t channel)
{
    return {.ExecWidth = 8, .Channel = channel, .BufferIndex = 1, .Offset = offset};
}

struct SSearchCase {
    const char* Name;
    std::vector<SConstantLoadGroup> Groups; // newest first
    SConstantLoadReference Key;
    uint32_t Window;
    ConstantGroupingMode Mode;
    int32_t Found; // index, or -1
    std::vector<SConstantLoadGroup> After;
};

const SSearchCase kSearchCases[] = {
    {"AnEmptyListHasNone", {}, Key(3, 0), 0, Everywhere, -1, {}},
    {"TheBlockModesLookAtNothingWithoutAWindow", {Single(3, 1)}, Key(3, 0), 0, BlockOnly, -1, {Single(3, 1)}},
    {"TheBlockModesStopAtTheWindow",
     {Other(9), Other(8), Other(7), Single(3, 1)},
     Key(3, 1),
     3,
     BlockOnly,
     -1,
     {Other(9), Other(8), Other(7), Single(3, 1)}},
    {"WithoutPairsAnotherOffsetStartsAGroup", {Single(4, 1)}, Key(3, 1), 1, BlockWithoutPairs, -1, {Single(4, 1)}},
    {"WithinTheWindowASingleGroupBecomesAPair", {Single(4, 0x03)}, Key(3, 1), 1, BlockOnly, 0, {Pair(4, 3, 0x23)}},
    {"ThenItsSecondOffsetGainsChannels", {Pair(4, 3, 0x23)}, Key(3, 2), 1, BlockOnly, 0, {Pair(4, 3, 0x63)}},
    {"BehindTheWindowASingleGroupAtTheOffsetIsJoined",
     {Single(3, 1)},
     Key(3, 2),
     0,
     SameOffsetOutside,
     0,
     {Single(3, 5)}},
    {"BehindTheWindowPairsArePassedOverAndSinglesStay",
     {Pair(3, 5, 0x11), Single(4, 1)},
     Key(3, 1),
     0,
     SameOffsetOutsideToo,
     -1,
     {Pair(3, 5, 0x11), Single(4, 1)}},
    {"PairsBehindTheWindowAreJoinedWhenAsked",
     {Single(4, 1), Pair(6, 3, 0x11)},
     Key(3, 2),
     0,
     PairsOutside,
     1,
     {Single(4, 1), Pair(6, 3, 0x51)}},
    {"EverywhereASingleGroupBehindBecomesAPair", {Single(4, 1)}, Key(3, 0), 0, Everywhere, 0, {Pair(4, 3, 0x11)}},
    {"TheNewerGroupAtAnotherOffsetIsConvertedFirst",
     {Single(4, 1), Single(3, 1)},
     Key(3, 2),
     2,
     BlockOnly,
     0,
     {Pair(4, 3, 0x41), Single(3, 1)}},
    {"AnotherIdentityIsNeverTouched",
     {{.BufferIndex = 2, .ExecWidth = 8, .FirstOffset = 3, .ChannelMask = 1},
      {.BufferIndex = 1, .ExecWidth = 16, .FirstOffset = 3, .ChannelMask = 1},
      {.BufferIndex = 1, .IndexValue = 40, .ExecWidth = 8, .FirstOffset = 3, .ChannelMask = 1},
      {.BufferIndex = 1, .ExecWidth = 8, .LoadKind = 1, .FirstOffset = 3, .ChannelMask = 1}},
     Key(3, 2),
     4,
     Everywhere,
     -1,
     {{.BufferIndex = 2, .ExecWidth = 8, .FirstOffset = 3, .ChannelMask = 1},
      {.BufferIndex = 1, .ExecWidth = 16, .FirstOffset = 3, .ChannelMask = 1},
      {.BufferIndex = 1, .IndexValue = 40, .ExecWidth = 8, .FirstOffset = 3, .ChannelMask = 1},
      {.BufferIndex = 1, .ExecWidth = 8, .LoadKind = 1, .FirstOffset = 3, .ChannelMask = 1}}},
};

class ConstantLoadGroups : public testing::TestWithParam<SSearchCase> {};

TEST_P(ConstantLoadGroups, FindsTheFirstGroupThatMayTakeTheLoad)
{
    std::vector<SConstantLoadGroup> groups = GetParam().Groups;
    std::vector<SConstantLoadGroup*> newestFirst;
    for (SConstantLoadGroup& group : groups) {
        newestFirst.push_back(&group);
    }
    const SConstantLoadGroup* found = FindDCBContext(newestFirst, GetParam().Key, GetParam().Window, GetParam().Mode);
    EXPECT_EQ(found, GetParam().Found < 0 ? nullptr : newestFirst[GetParam().Found]);
    ASSERT_EQ(groups.size(), GetParam().After.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(i);
        const SConstantLoadGroup& want = GetParam().After[i];
        EXPECT_EQ(groups[i].IsPair, want.IsPair);
        EXPECT_EQ(groups[i].FirstOffset, want.FirstOffset);
        EXPECT_EQ(groups[i].SecondOffset, want.SecondOffset);
        EXPECT_EQ(groups[i].ChannelMask, want.ChannelMask);
        EXPECT_EQ(groups[i].PairMask, want.PairMask);
    }
}

INSTANTIATE_TEST_SUITE_P(, ConstantLoadGroups, testing::ValuesIn(kSearchCases),
                         [](const auto& row) { return row.param.Name; });

} // namespace
} // namespace Orrin3D::Tests
