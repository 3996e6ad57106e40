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

} // namespace
} // namespace Orrin3D
