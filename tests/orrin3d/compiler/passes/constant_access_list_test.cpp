#include "orrin3d/compiler/passes/constant_access_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace Orrin3D {
namespace {

using CList = CShaderDirectConstantBufferAccessList;
using SCounts = CList::SLoadCounts;

struct SRead {
    uint32_t Element;
    ComponentMask Mask;
};

CList ListOf(const std::vector<SRead>& reads, uint32_t buffer = 0)
{
    CList list;
    for (const SRead& read : reads) {
        list.AddAccess({buffer, read.Element, read.Mask, 1, 1.0f, ILOpcode::Nop});
    }
    return list;
}

std::vector<SRead> Elements(uint32_t first, uint32_t count)
{
    std::vector<SRead> reads;
    for (uint32_t element = first; element < first + count; ++element) {
        reads.push_back({element, 0b0001});
    }
    return reads;
}

struct SBlockCase {
    const char* Name;
    std::vector<SRead> Reads;
    std::vector<SRead> Earlier;
    SCounts Counts;
};

// Outside a branch one load serves a block of eight elements, and a span of five or six takes a second.
TEST(ConstantAccessList, TheBlockScalingCountsItsBlocksAndLoads)
{
    const SBlockCase kCases[] = {
        {"elements 0 to 5", Elements(0, 6), {}, {1, 0, 2}},
        {"elements 0 to 7", Elements(0, 8), {}, {1, 0, 1}},
        {"elements 0 to 3", Elements(0, 4), {}, {1, 0, 1}},
        {"two blocks", {{0, 0b0001}, {1, 0b0010}, {9, 0b0001}}, {}, {2, 0, 2}},
        {"a block loaded before", Elements(0, 6), Elements(0, 6), {0, 0, 0}},
        {"a fifth element after four loaded", Elements(0, 5), Elements(0, 4), {1, 0, 2}},
    };
    for (const SBlockCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        CList list = ListOf(each.Reads);
        const CList earlier = ListOf(each.Earlier);
        list.ScaleByNewBlockRegisters(each.Earlier.empty() ? CList::ListStack{} : CList::ListStack{&earlier, 1});
        EXPECT_EQ(list.GetLoadCounts(), each.Counts);
    }
}

// In a branch each component new to it takes a load of its own.
TEST(ConstantAccessList, TheComponentScalingCountsTheNewComponents)
{
    CList list = ListOf({{0, 0b0111}, {3, 0b0011}});
    const CList earlier = ListOf({{0, 0b0001}, {3, 0b0011}});
    list.ScaleByNewComponents({&earlier, 1});
    EXPECT_EQ(list.GetLoadCounts(), (SCounts{0, 2, 2}));
    list.ScaleByNewComponents({});
    EXPECT_EQ(list.GetLoadCounts(), (SCounts{0, 7, 7}));
}

// A list that takes in another takes its counts too, whatever the records that they merge into.
TEST(ConstantAccessList, AMergedListAddsItsCounts)
{
    CList branch = ListOf(Elements(0, 6));
    branch.ScaleByNewBlockRegisters({});
    CList total = ListOf(Elements(0, 2));
    total.MergeAccessList(branch);
    total.MergeAccessList(branch);
    EXPECT_EQ(total.GetLoadCounts(), (SCounts{2, 0, 4}));
}

// Of a span of six the second load serves elements 4 and 5 alone, so each of them weighs half and the other four a
// quarter; a span of eight is one load that all share. The selection takes the heaviest first.
TEST(ConstantAccessList, TheBlockScalingSharesEachLoadAmongTheElementsItServes)
{
    struct SCase {
        const char* Name;
        uint32_t Count;
        std::vector<std::pair<uint32_t, float>> Selected; // element, weight
    };
    const SCase kCases[] = {
        {"elements 0 to 5", 6, {{4, 0.5f}, {5, 0.5f}, {0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}}},
        {"elements 0 to 7",
         8,
         {{0, 0.125f}, {1, 0.125f}, {2, 0.125f}, {3, 0.125f}, {4, 0.125f}, {5, 0.125f}, {6, 0.125f}, {7, 0.125f}}},
    };
    for (const SCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        CList list = ListOf(Elements(0, each.Count));
        list.ScaleByNewBlockRegisters({});
        std::vector<std::pair<uint32_t, float>> selected;
        for (const auto& access : list.SelectAccesses(8)) {
            selected.emplace_back(access.Element, access.Weight);
        }
        EXPECT_EQ(selected, each.Selected);
    }
}

// A register holds four components, and a record of three leaves room that only one of one can take: the two cost a
// register together, in either order. The selection ends at the first record that does not fit.
TEST(ConstantAccessList, TheSelectionStopsAtTheFirstRecordBeyondTheBudget)
{
    struct SCase {
        const char* Name;
        std::vector<SRead> Reads; // heaviest first
        uint32_t Registers;
        size_t Selected;
    };
    const SCase kCases[] = {
        {"four singles in one register", {{0, 0b0001}, {1, 0b0001}, {2, 0b0001}, {3, 0b0001}}, 1, 4},
        {"a fifth single is one component too many",
         {{0, 0b0001}, {1, 0b0001}, {2, 0b0001}, {3, 0b0001}, {4, 0b0001}},
         1,
         4},
        {"a triple and a single in one register", {{0, 0b0111}, {1, 0b0001}}, 1, 1},
        {"a triple and a single in two", {{0, 0b0111}, {1, 0b0001}}, 2, 2},
        {"a single and a triple in two", {{0, 0b0001}, {1, 0b0111}}, 2, 2},
        {"a pair, then a triple that does not fit, then a single that would",
         {{0, 0b0011}, {1, 0b0111}, {2, 0b0001}},
         1,
         1},
        {"nothing", {}, 4, 0},
    };
    for (const SCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        CList list;
        float weight = 10.0f;
        for (const SRead& read : each.Reads) {
            list.AddAccess({0, read.Element, read.Mask, 1, weight--, ILOpcode::Nop});
        }
        EXPECT_EQ(list.SelectAccesses(each.Registers).size(), each.Selected);
    }
}

// Reads that share a component become one record of all their components, weights summed, the later use kept and the
// operation dropped when they differ.
TEST(ConstantAccessList, ReadsOfOneComponentMergeIntoOneRecord)
{
    CList list;
    list.AddAccess({0, 3, 0b0011, 4, 1.0f, ILOpcode::Rcp});
    list.AddAccess({0, 3, 0b0110, 9, 2.0f, ILOpcode::IToF});
    const auto selected = list.SelectAccesses(4);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].Mask, 0b0111u);
    EXPECT_EQ(selected[0].Weight, 3.0f);
    EXPECT_EQ(selected[0].LastUse, 9u);
    EXPECT_EQ(selected[0].Operation, ILOpcode::Nop);
}

// A record weighs for each register component it would take, and three take a register that only one more can share.
TEST(ConstantAccessList, WeightsAreDividedByTheComponentsOfTheirRecords)
{
    CList list;
    const ComponentMask kMasks[] = {0b0000, 0b0001, 0b0011, 0b0111, 0b1111};
    for (uint32_t element = 0; element < std::size(kMasks); ++element) {
        list.AddAccess({0, element, kMasks[element], element, 7.0f, ILOpcode::Nop});
    }
    list.DivideWeightsByComponentCount();
    std::vector<std::pair<uint32_t, float>> weights;
    for (const auto& access : list.SelectAccesses(8)) {
        weights.emplace_back(access.Element, access.Weight);
    }
    const std::vector<std::pair<uint32_t, float>> kExpected = {
        {4, 7.0f / 4}, {3, 2.0f}, {2, 3.5f}, {1, 7.0f}, {0, 7.0f}};
    EXPECT_EQ(weights, kExpected);
}

} // namespace
} // namespace Orrin3D
