#include "orrin3d/compiler/analysis/allocation/colouring.h"
#include "orrin3d/compiler/analysis/allocation/spill_code.h"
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
    const std::vector<float> costs = AccumulateSpillCosts(list).Costs;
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

// The first of each unplaced group, and whether the colouring asks for a split, and of which values.
struct SOutcome {
    std::vector<ValueNumber> Unplaced;
    bool WantsSplit;
    std::vector<ValueNumber> SplitValues;

    bool operator==(const SOutcome&) const = default;
};

SOutcome ColourLive(CSerialBlockKernel& kernel, const std::function<void(CSerialBlock&)>& write,
                    const SColouringRules& rules)
{
    COrvKernelFunctionList& list = kernel.Build(write);
    list.ValueTable().SetActive(false);
    kernel.m_Symbols.AddedValueCount = kValueCount - CSerialBlock::kFixedValues;
    ComputeLiveValues(list, LivenessMode::Observe);
    COrvLIRInterferenceGraph graph(list, {list, 8, kNoValue});
    const SColouring colouring = AssignRegisters(graph, rules);
    SOutcome outcome = {{}, colouring.WantsSplit, colouring.SplitValues};
    for (const uint32_t group : colouring.UnplacedRegisterGroups) {
        if (group != CValueGroups::kFixedGroup) {
            outcome.Unplaced.push_back(graph.Groups()[group].First);
        }
    }
    return outcome;
}

// a, b and v are live at once in two registers; v is written there in vain and read only after a later definition,
// so a spill would not store it there, and v is the cheapest for what it frees. A group that a spill would store is
// given up first: a, whose place the colouring then cannot find, and as a spill of it stores, no split is asked for.
TEST(SpillCosts, TheColouringGivesUpAGroupThatASpillWouldStoreFirst)
{
    constexpr ValueNumber a = 300, b = 301, v = 302, c = 303, d = 304, e = 305, f = 306;
    CSerialBlockKernel kernel;
    const SOutcome outcome = ColourLive(kernel,
                                        [](CSerialBlock& code) {
                                            code.MoveLiteral(a, 1);
                                            code.MoveLiteral(b, 2);
                                            code.MoveLiteral(v, 3);
                                            code.Add(c, a, b);
                                            code.Add(v, c, c);
                                            code.MoveLiteral(d, 5);
                                            code.Add(e, d, d);
                                            code.Add(f, e, v);
                                            code.UseMark(f);
                                        },
                                        {.Registers = 2, .Flags = 2, .MaySplit = true});
    EXPECT_EQ(outcome, (SOutcome{{a}, false, {}}));
}

// In one register a and v, both written once in vain, conflict; whichever is given up is what a spill would not
// store. Only where splits are allowed does its failed place ask for one.
TEST(SpillCosts, AGroupThatASpillWouldNotStoreIsSplitWhereSplitsAreAllowed)
{
    constexpr ValueNumber a = 300, v = 301;
    const auto write = [](CSerialBlock& code) {
        code.MoveLiteral(a, 1);
        code.MoveLiteral(a, 2);
        code.MoveLiteral(v, 3);
        code.UseMark(a);
        code.MoveLiteral(v, 4);
        code.UseMark(v);
    };
    for (const bool maySplit : {false, true}) {
        CSerialBlockKernel kernel;
        const SOutcome outcome = ColourLive(kernel, write, {.Registers = 1, .Flags = 2, .MaySplit = maySplit});
        ASSERT_EQ(outcome.Unplaced.size(), 1u) << maySplit;
        EXPECT_EQ(outcome.WantsSplit, maySplit);
        EXPECT_EQ(outcome.SplitValues, outcome.Unplaced);
    }
}

// A spill need not store a value that nothing reads where it is defined, nor a flag that a move has just put into its
// register home or taken out of it; it must store one that is read after every definition, and the home itself.
TEST(SpillCosts, MarkTheValuesThatASpillWouldNotStore)
{
    constexpr ValueNumber dead = 300, read = 301, sum = 302, home = 303, saved = 304, restored = 305, again = 306;
    CSerialBlockKernel kernel;
    COrvKernelFunctionList& list = BuildLive(kernel, [](CSerialBlock& c) {
        c.MoveLiteral(dead, 1);
        c.MoveLiteral(read, 2);
        c.Add(sum, read, read);
        c.UseMark(sum);
        auto& spill = c.Append(CreateDataMovementInstruction(c.GetContext(), DataMovementOp::FLAGTOREG, 8, 1));
        spill.SetDestination(0, home);
        spill.FlagSource().Values = {saved};
        auto& fill = c.Append(CreateDataMovementInstruction(c.GetContext(), DataMovementOp::REGTOFLAG, 8, 1));
        fill.SetSource(0, home);
        fill.FlagDestination().Values = {restored};
        auto& reader = c.Append(CreateDataMovementInstruction(c.GetContext(), DataMovementOp::FLAGTOREG, 8, 1));
        reader.SetDestination(0, again);
        reader.FlagSource().Values = {restored};
        c.UseMark(again);
    });
    const std::vector<uint8_t> marks = AccumulateSpillCosts(list).StoredMarks;
    const std::pair<ValueNumber, uint8_t> expected[] = {{dead, 1},  {read, 0},     {sum, 0},  {home, 0},
                                                        {saved, 1}, {restored, 1}, {again, 0}};
    for (const auto& [value, mark] : expected) {
        ASSERT_LT(value, marks.size());
        EXPECT_EQ(marks[value], mark) << "value " << value;
    }
}

// Only a definition that nothing reads gets a number of its own: its readers could not follow a new one. One that the
// instruction also reads keeps its number, and so does every value outside the request.
TEST(SpillCosts, ASplitRenamesOnlyTheDefinitionsThatNothingReads)
{
    constexpr ValueNumber v = 300, w = 301, other = 302;
    CSerialBlockKernel kernel;
    COrvKernelFunctionList& list = kernel.Build([](CSerialBlock& c) {
        c.MoveLiteral(v, 1); // overwritten unread
        c.MoveLiteral(v, 2);
        c.Add(w, v, v);
        c.Add(w, w, w); // in place, and unread
        c.MoveLiteral(other, 3);
        c.UseMark(v);
    });
    list.ValueTable().SetActive(false);
    kernel.m_Symbols.AddedValueCount = kValueCount - CSerialBlock::kFixedValues;
    ComputeLiveValues(list, LivenessMode::Observe);
    const ValueNumber fresh = list.Symbols().GetValueCount();
    const ValueNumber values[] = {v, w};
    EXPECT_TRUE(SplitConflictingValues(list, values));
    EXPECT_EQ(kernel.Order(), (std::vector<ValueNumber>{fresh, v, w, w, other, v}));
    EXPECT_FALSE(SplitConflictingValues(list, std::span<const ValueNumber>(values, 1)));
}

} // namespace
} // namespace Orrin3D::Tests
