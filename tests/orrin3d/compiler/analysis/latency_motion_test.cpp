/*
 * Small serial blocks check how far HoistLongLatencyInstructions lifts joins and splits towards
 * the definitions of their sources. Each case writes a block, the test declares its live-in
 * values, and the order afterwards is compared with the expected one.
 */
#include "orrin3d/compiler/analysis/optimisation/latency_motion.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kLiveIn = 10; // and 11, 12
// Neither live into the block nor written in it, so a join that reads it has no known place to
// move to.
constexpr ValueNumber kElsewhere = 99;

struct SMotionCase {
    const char* Name;
    uint32_t Budget;
    void (*Write)(CSerialBlock& code);
    // A split shows only as its first result, and a use mark as the value it marks.
    std::vector<ValueNumber> Order; // of the instructions afterwards, by their first result
};

const SMotionCase kMotionCases[] = {
    {"AJoinOfLiveValuesGoesBehindTheFirstInstruction",
     16,
     [](CSerialBlock& c) {
         c.Add(30, kLiveIn, kLiveIn);
         c.Add(31, 30, kLiveIn);
         c.Add(32, 31, kLiveIn);
         // Both sources are live in, yet the join lands behind 30, not ahead of it.
         c.Join(40, kLiveIn, 11);
     },
     {30, 40, 31, 32}},
    {"AJoinGoesBehindTheLastDefinerOfItsSources",
     16,
     [](CSerialBlock& c) {
         c.Add(30, kLiveIn, kLiveIn);
         c.Add(31, kLiveIn, kLiveIn);
         c.Add(32, kLiveIn, kLiveIn);
         c.Add(33, kLiveIn, kLiveIn);
         c.Join(40, 31, kLiveIn);
     },
     {30, 31, 40, 32, 33}},
    {"AValueFromNowhereKeepsItInPlace",
     16,
     [](CSerialBlock& c) {
         c.Add(30, kLiveIn, kLiveIn);
         c.Add(31, kLiveIn, kLiveIn);
         c.Join(40, kElsewhere, kLiveIn);
     },
     {30, 31, 40}},
    {"NothingMovesAboveAUseMark",
     16,
     [](CSerialBlock& c) {
         c.Add(30, kLiveIn, kLiveIn);
         c.Add(31, kLiveIn, kLiveIn);
         c.UseMark(12);
         c.Add(32, kLiveIn, kLiveIn);
         c.Add(33, kLiveIn, kLiveIn);
         // The mark on 12 is a barrier, so the join stops right behind it although its sources are
         // live from the start.
         c.Join(40, kLiveIn, 11);
     },
     {30, 31, 12, 40, 32, 33}},
    {"WithoutBudgetJoinsStayAndSplitsMove",
     0,
     [](CSerialBlock& c) {
         c.Add(30, kLiveIn, kLiveIn);
         c.Add(31, kLiveIn, kLiveIn);
         c.Join(40, kLiveIn, 11);
         c.Split(50, 51, 40);
     },
     {30, 31, 40, 50}},
    {"ASplitFollowsItsSource",
     0,
     [](CSerialBlock& c) {
         c.Join(40, kLiveIn, 11);
         c.Add(30, kLiveIn, kLiveIn);
         c.Add(31, kLiveIn, kLiveIn);
         // Budget 0 holds joins back but not splits: this one passes 31 and 30 to follow 40.
         c.Split(50, 51, 40);
     },
     {40, 50, 30, 31}},
};

class LatencyMotion : public testing::TestWithParam<SMotionCase> {};

TEST_P(LatencyMotion, MovesLongLatencyInstructionsUpToTheirSources)
{
    CSerialBlockKernel kernel;
    kernel.Build(GetParam().Write);
    COrvLIRBasicBlock& block = kernel.Block();
    // Must be set before the pass; otherwise 10 and 11 would look as unknown as 99.
    block.LiveIn = {{kLiveIn, kMaskXYZW}, {11, kMaskXYZW}, {12, kMaskXYZW}};
    const std::vector<ValueNumber> before = kernel.Order();
    // The result must say whether the order changed, hence the copy taken beforehand.
    EXPECT_EQ(HoistLongLatencyInstructions(block, GetParam().Budget, false), before != GetParam().Order);
    EXPECT_EQ(kernel.Order(), GetParam().Order);
}

// Case names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(, LatencyMotion, testing::ValuesIn(kMotionCases),
                         [](const auto& row) { return row.param.Name; });

} // namespace
} // namespace Orrin3D::Tests
