#include "orrin3d/compiler/analysis/allocation/coalescing.h"
#include "orrin3d/compiler/analysis/allocation/colouring.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/lir/serial/comparison.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kCompared = 300, kCopied = 301;
constexpr ValueNumber kLower = 303, kUpper = 304, kLowerCopy = 305, kUpperCopy = 306, kJoined = 307;

// A selection of two components, clear of the flags above.
constexpr ValueNumber kSelectedPair = 320;

COrvLIRInstruction& Compare(CSerialBlock& code, ValueNumber flag, uint32_t channelGroup)
{
    auto& compare = code.Append(CreateCSComparisonInstruction(code.GetContext(), SerialOp::FCMP, 16, 2));
    compare.FlagDestination().Values = {flag};
    compare.SetSource(0, 10);
    compare.SetSource(1, 12);
    compare.SetChannelGroup(channelGroup);
    return compare;
}

void Select(CSerialBlock& code, ValueNumber flag, uint32_t channelGroup, ValueNumber selected = kSelectedPair)
{
    auto& select = code.Alu(SerialOp::FSEL, selected, 14, 16);
    select.SetPredicated(true);
    select.FlagSource().Values = {flag};
    select.SetChannelGroup(channelGroup);
    code.UseMark(selected);
}

void CopyFlag(CSerialBlock& code, ValueNumber to, ValueNumber from)
{
    auto& copy = code.Append(CreateDataMovementInstruction(code.GetContext(), DataMovementOp::COPYFLAG, 16, 1));
    copy.FlagDestination().Values = {to};
    copy.FlagSource().Values = {from};
}

// The flags of both instances into the two halves of one, and into registers 14 and 15.
void JoinFlags(CSerialBlock& code, ValueNumber lower, ValueNumber upper)
{
    auto& join = code.Append(CreateJoinInstruction(code.GetContext(), JoinOp::JOINFLAG, 16, 1, 2));
    join.FlagSource(0).Values = {lower};
    join.FlagSource(1).Values = {upper};
    join.FlagDestination().Values = {kJoined, kJoined + 1};
    join.Destination(0).Values = {14, 15};
    code.UseMark(14);
}

std::function<void(CSerialBlock&)> CopyFlagBetween(uint32_t writerGroup, uint32_t readerGroup)
{
    return [=](CSerialBlock& code) {
        Compare(code, kCompared, writerGroup);
        CopyFlag(code, kCopied, kCompared);
        Select(code, kCopied, readerGroup);
    };
}

struct SFlagCase {
    const char* Name;
    uint32_t WriterGroup;
    uint32_t ReaderGroup;
};

uint32_t ParityOf(uint32_t channelGroup)
{
    return channelGroup < 2 ? 0 : 1;
}

// With 32 channels the second instance works on the upper half of a flag register, which is the odd flag of the
// pair: an instruction of channel group 2 reads and writes bits 16 to 31 whichever flag it names. A flag copy moves a
// whole half and runs for no instance, so a value that only a copy writes takes its place from the instance that
// reads it.
TEST(ValueGroups, AFlagThatOnlyACopyWritesIsPlacedForTheInstanceThatReadsIt)
{
    const SFlagCase cases[] = {
        {"first instance", 0, 0},
        {"second instance", 2, 2},
        {"read by the second instance alone", 0, 2},
    };
    for (const SFlagCase& row : cases) {
        SCOPED_TRACE(row.Name);
        CSerialBlockKernel kernel(16);
        COrvKernelFunctionList& list = kernel.Build(CopyFlagBetween(row.WriterGroup, row.ReaderGroup));
        kernel.m_Symbols.AddedValueCount = 340 - CSerialBlock::kFixedValues;
        ComputeLiveValues(list, LivenessMode::Observe);
        COrvLIRInterferenceGraph graph(list, {list, 32, kNoValue});
        CoalesceMoves(graph, list.Options());
        const SColouring colouring = AssignRegisters(graph, {.Registers = 16, .Flags = 4});
        ASSERT_TRUE(colouring.UnplacedFlagGroups.empty());
        EXPECT_EQ(colouring.Registers[graph.Find(kCompared)] % 2, ParityOf(row.WriterGroup));
        EXPECT_EQ(colouring.Registers[graph.Find(kCopied)] % 2, ParityOf(row.ReaderGroup));
    }
}

// A flag join of 32 channels reads its first flag in the lower half of sixteen channels and its second in the upper
// one, whatever its own channel group: a flag that only a copy writes takes its place from the join's instance.
TEST(ValueGroups, AFlagJoinPlacesTheFlagsThatOnlyCopiesWriteForTheirInstances)
{
    CSerialBlockKernel kernel(16);
    COrvKernelFunctionList& list = kernel.Build([&](CSerialBlock& code) {
        Compare(code, kLower, 0);
        Compare(code, kUpper, 2);
        CopyFlag(code, kLowerCopy, kLower);
        CopyFlag(code, kUpperCopy, kUpper);
        JoinFlags(code, kLowerCopy, kUpperCopy);
    });
    kernel.m_Symbols.AddedValueCount = 340 - CSerialBlock::kFixedValues;
    ComputeLiveValues(list, LivenessMode::Observe);
    COrvLIRInterferenceGraph graph(list, {list, 32, kNoValue});
    const SColouring colouring = AssignRegisters(graph, {.Registers = 16, .Flags = 4});
    ASSERT_TRUE(colouring.UnplacedFlagGroups.empty());
    EXPECT_EQ(colouring.Registers[graph.Find(kLowerCopy)] % 2, 0u);
    EXPECT_EQ(colouring.Registers[graph.Find(kUpperCopy)] % 2, 1u);
    EXPECT_EQ(colouring.Registers[graph.Find(kJoined)] % 2, 0u);
}

// A comparison that writes one channel of a flag and keeps the rest of the previous one.
std::function<void(CSerialBlock&)> WritePartialFlag(bool readsThePreviousAfter)
{
    return [=](CSerialBlock& code) {
        Compare(code, kLower, 0);
        auto& compare = Compare(code, kCopied, 0);
        compare.FlagDestination().WriteMask = kMaskX;
        compare.AddImplicitSourcesForPartialWrites();
        compare.FindPreviousFlagValue(0)->Values = {kLower};
        Select(code, kCopied, 0);
        if (readsThePreviousAfter) {
            Select(code, kLower, 0, kSelectedPair + 2);
        }
    };
}

struct SFlagMoveCase {
    const char* Name;
    std::function<void(CSerialBlock&)> Write;
    std::vector<std::pair<ValueNumber, ValueNumber>> Merged;
    std::vector<std::pair<ValueNumber, ValueNumber>> Apart;
};

// A flag move costs an instruction, or three for a join through the work registers, and holds a second flag while it
// runs. Its two sides share a flag wherever they do not meet and the instances of 32 channels let them.
TEST(ValueGroups, FlagMovesAreMergedWhereTheirSidesFit)
{
    const SFlagMoveCase cases[] = {
        {"a copy", CopyFlagBetween(2, 2), {{kCompared, kCopied}}, {}},
        {"a partial comparison and the flag that it keeps", WritePartialFlag(false), {{kLower, kCopied}}, {}},
        {"a partial comparison whose previous flag is read after it", WritePartialFlag(true), {}, {{kLower, kCopied}}},
        {"a join of the flags of both instances",
         [](CSerialBlock& code) {
             Compare(code, kLower, 0);
             Compare(code, kUpper, 2);
             JoinFlags(code, kLower, kUpper);
             Select(code, kJoined, 0);
         },
         {{kLower, kJoined}, {kUpper, kJoined + 1}},
         {}},
        {"a copy into the other instance's half", CopyFlagBetween(0, 2), {}, {{kCompared, kCopied}}},
    };
    for (const SFlagMoveCase& row : cases) {
        SCOPED_TRACE(row.Name);
        CSerialBlockKernel kernel(16);
        COrvKernelFunctionList& list = kernel.Build(row.Write);
        kernel.m_Symbols.AddedValueCount = 340 - CSerialBlock::kFixedValues;
        ComputeLiveValues(list, LivenessMode::Observe);
        COrvLIRInterferenceGraph graph(list, {list, 32, kNoValue});
        CoalesceMoves(graph, CompileOptions::kRyssPixel);
        for (const auto& [a, b] : row.Merged) {
            EXPECT_EQ(graph.Find(a), graph.Find(b)) << a << " and " << b;
        }
        for (const auto& [a, b] : row.Apart) {
            EXPECT_NE(graph.Find(a), graph.Find(b)) << a << " and " << b;
        }
        const SColouring colouring = AssignRegisters(graph, {.Registers = 16, .Flags = 4});
        ASSERT_TRUE(colouring.UnplacedFlagGroups.empty());
        for (const auto& [a, b] : row.Merged) {
            EXPECT_EQ(colouring.Registers[a], colouring.Registers[b]) << a << " and " << b;
        }
    }
}

} // namespace
} // namespace Orrin3D::Tests
