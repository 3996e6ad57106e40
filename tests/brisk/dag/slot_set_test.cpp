#include "brisk/dag/slot_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace WGFShaderCompiler {
namespace {

using Model = std::set<uint32_t>;

TEST(SlotSet, SizesLeaveRoomForFourMoreBits)
{
    const std::pair<uint32_t, uint32_t> sizes[] = {{0, 4}, {60 * 4, 32}, {7, 4}, {28, 8}};
    for (auto [slots, bytes] : sizes) {
        SlotSet set;
        InitSlotSet(set, slots);
        EXPECT_EQ(set.ByteSize, bytes) << slots;
        EXPECT_EQ(set.BitCount, slots + 4);
        EXPECT_TRUE(set.Empty);
        SetSlot(set, bytes * 8); // past the words: neither written nor read
        EXPECT_FALSE(TestSlot(set, bytes * 8));
        EXPECT_TRUE(set.Empty);
    }
}

// The operations against plain sets, with empty sets (flagged or computed) drawn often enough to reach every
// shortcut; a set of a smaller phase reads as absent past its end.
TEST(SlotSet, CombinationsAgreeWithAPlainSetModel)
{
    std::mt19937 random(20261229);
    auto draw = [&](SlotSet& set, Model& model, uint32_t slots) {
        InitSlotSet(set, slots);
        model.clear();
        uint32_t count = random() % 4 == 0 ? 0 : random() % 12;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t slot = random() % slots;
            SetSlot(set, slot);
            model.insert(slot);
        }
        if (count != 0 && random() % 8 == 0) {
            for (uint32_t slot : model) {
                ClearSlot(set, slot); // zero words without the empty flag
            }
            model.clear();
        }
    };
    auto agrees = [](const SlotSet& set, const Model& model, uint32_t slots) {
        for (uint32_t slot = 0; slot < slots; ++slot) {
            if (TestSlot(set, slot) != (model.count(slot) != 0)) {
                return false;
            }
        }
        return true;
    };
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        uint32_t slots = 64;
        uint32_t small = random() % 2 == 0 ? 64 : 24;
        SlotSet a, b, c, out;
        Model ma, mb, mc, unused;
        draw(a, ma, slots);
        draw(b, mb, small);
        draw(c, mc, slots);
        draw(out, unused, slots);
        Model expected = ma;
        for (uint32_t slot : mb) {
            if (!mc.count(slot)) {
                expected.insert(slot);
            }
        }
        CombineSlotSets(out, a, b, c);
        ASSERT_TRUE(agrees(out, expected, slots));
        Model unionModel = ma;
        unionModel.insert(mb.begin(), mb.end());
        UnionSlotSet(a, b);
        ASSERT_TRUE(agrees(a, unionModel, slots));
        CopySlotSet(c, b);
        ASSERT_TRUE(agrees(c, mb, slots));
        ASSERT_TRUE(SlotSetsEqual(c, b));
    }
}

TEST(SlotSet, AComputedEmptySetDiffersFromAFlaggedOne)
{
    SlotSet flagged, computed, a;
    InitSlotSet(flagged, 16);
    InitSlotSet(computed, 16);
    InitSlotSet(a, 16);
    SetSlot(a, 3);
    CombineSlotSets(computed, flagged, a, a); // b - c computed word by word
    EXPECT_FALSE(computed.Empty);
    EXPECT_FALSE(SlotSetsEqual(computed, flagged));
    CombineSlotSets(computed, flagged, flagged, a);
    EXPECT_TRUE(SlotSetsEqual(computed, flagged));

    SlotSetPair pair;
    InitSlotSet(pair.A, 16);
    InitSlotSet(pair.B, 16);
    AssignSlot(pair, 5, true);
    MarkSlotIfAbsent(pair, 5);
    EXPECT_FALSE(TestSlot(pair.B, 5));
    AssignSlot(pair, 5, false);
    EXPECT_TRUE(TestSlot(pair.B, 5));
    EXPECT_FALSE(TestSlot(pair.A, 5));
    AssignSlot(pair, 400, true); // past the sets
    EXPECT_FALSE(TestSlot(pair.A, 400));
}

} // namespace
} // namespace WGFShaderCompiler
