#include "orrin3d/compiler/analysis/allocation/colouring.h"
#include "orrin3d/compiler/analysis/allocation/spill_costs.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kInput = 10;
constexpr uint32_t kValueCount = 320;

// With its liveness, as the allocator sees it.
COrvKernelFunctionList& BuildLive(CSerialBlockKernel& kernel, const std::function<void(CSerialBlock&)>& write)
{
    COrvKernelFunctionList& list = kernel.Build(write);
    kernel.m_Symbols.AddedValueCount = kValueCount - CSerialBlock::kFixedValues;
    ComputeLiveValues(list, LivenessMode::Observe);
    return list;
}

struct SCostCase {
    const char* Name;
    void (*Write)(CSerialBlock& code);
    std::vector<std::pair<ValueNumber, float>> Costs;
};

// A definition costs 2, and 18 more where no other range ends in its own; each stretch of reads behind which a range
// ends costs 2, as does one that reaches the top of the block. A value that the kernel receives counts as defined.
const SCostCase kCostCases[] = {
    {"ARangeInWhichNoOtherEndsCostsNineDefinitionsMore",
     [](CSerialBlock& c) {
         c.MoveLiteral(300, 1);
         c.Add(301, 300, 300);
         c.UseMark(301);
     },
     {{300, 20.0f}, {301, 22.0f}}},
    {"ARangeAcrossTheEndOfAnotherIsTheCheapest",
     [](CSerialBlock& c) {
         c.MoveLiteral(300, 1);
         c.MoveLiteral(301, 2);
         c.Add(302, 301, 301);
         c.Add(303, 300, 302);
         c.UseMark(303);
     },
     {{300, 4.0f}, {301, 20.0f}, {302, 22.0f}, {303, 22.0f}}},
    {"EachStretchOfReadsBehindAnEndCountsOnce",
     [](CSerialBlock& c) {
         c.MoveLiteral(300, 1);
         c.MoveLiteral(301, 2);
         c.Add(302, 300, 301);
         c.MoveLiteral(303, 3);
         c.Add(304, 300, 303);
         c.Add(305, 304, 300);
         c.Add(306, 305, 302);
         c.UseMark(306);
     },
     {{300, 6.0f}, {302, 4.0f}}},
    {"AReceivedValueCountsAsDefinedAtTheTop",
     [](CSerialBlock& c) {
         c.Add(300, kInput, kInput);
         c.UseMark(300);
     },
     {{kInput, 4.0f}, {300, 22.0f}}},
    {"AnIdentityCopyNeitherEndsNorBeginsARange",
     [](CSerialBlock& c) {
         c.MoveLiteral(300, 1);
         c.Copy(300, 300);
         c.Add(301, 300, 300);
         c.UseMark(301);
     },
     {{300, 20.0f}, {301, 22.0f}}},
};

class SpillCostsOfOneBlock : public testing::TestWithParam<SCostCase> {};

TEST_P(SpillCostsOfOneBlock, AreWhatTheStoresAndFillsOfEachValueWouldCost)
{
    CSerialBlockKernel kernel;
    COrvKernelFunctionList& list = BuildLive(kernel, GetParam().Write);
    const std::vector<float> costs = AccumulateSpillCosts(list);
    for (const auto& [value, cost] : GetParam().Costs) {
        ASSERT_LT(value, costs.size());
        EXPECT_EQ(costs[value], cost) << "value " << value;
    }
}

INSTANTIATE_TEST_SUITE_P(, SpillCostsOfOneBlock, testing::ValuesIn(kCostCases),
                         [](const auto& row) { return row.param.Name; });

// A value that the block hands on is never one whose spill would free nothing.
TEST(SpillCosts, AValueLiveOutOfItsBlockNeverCostsTheNineDefinitions)
{
    CSerialBlockKernel kernel;
    COrvKernelFunctionList& list = kernel.Build([](CSerialBlock& c) {
        c.MoveLiteral(300, 1);
        c.Add(301, 300, 300);
    });
    COrvLIRBasicBlock& block = kernel.Block();
    block.LiveOut = {{300, kMaskXYZW}, {301, kMaskXYZW}};
    SSpillCostCounts counts;
    ComputeSpillCosts(block, CollectFlagValues(list), false, false, counts);
    counts.Definitions.resize(302);
    counts.Crossings.resize(302);
    EXPECT_EQ(counts.Definitions[300], 1.0f);
    EXPECT_EQ(counts.Definitions[301], 1.0f);
    EXPECT_EQ(counts.Crossings[300], 0.0f);
    EXPECT_EQ(counts.Crossings[301], 0.0f);
}

// Four values live at once in three registers: a, read across the ends of x and of b and c; t, read across their ends
// too; and b and c, which end together at their only read, so that spilling either frees nothing. Costs a 4, t 4, b and
// c 20 each; a blocks six others, t four, b and c three each. Per register that it frees a is the cheapest; counted by
// its accesses alone, t would be.
TEST(SpillCosts, TheColouringLeavesOutTheValueThatIsCheapestForWhatItFrees)
{
    constexpr ValueNumber a = 300, x = 301, t = 302, b = 303, c = 304;
    CSerialBlockKernel kernel;
    COrvKernelFunctionList& list = BuildLive(kernel, [](CSerialBlock& code) {
        code.MoveLiteral(a, 1);
        code.MoveLiteral(x, 2);
        code.Add(t, a, x);
        code.MoveLiteral(b, 3);
        code.MoveLiteral(c, 4);
        code.Add(305, b, c);
        code.Add(306, t, 305);
        code.Add(307, 306, a);
        code.UseMark(307);
    });
    COrvLIRInterferenceGraph graph(list, {list, 8, kNoValue});
    const SColouring colouring = AssignRegisters(graph, {.Registers = 3, .Flags = 2});
    std::vector<ValueNumber> unplaced;
    for (const uint32_t group : colouring.UnplacedRegisterGroups) {
        if (group != CValueGroups::kFixedGroup) {
            unplaced.push_back(graph.Groups()[group].First);
        }
    }
    EXPECT_EQ(unplaced, std::vector<ValueNumber>{a});
}

} // namespace
} // namespace Orrin3D::Tests
