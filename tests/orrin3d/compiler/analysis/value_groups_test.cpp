#include "orrin3d/compiler/analysis/allocation/coalescing.h"
#include "orrin3d/compiler/analysis/allocation/colouring.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/lir/serial/comparison.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kCompared = 300, kCopied = 301, kSelected = 302;
constexpr ValueNumber kLower = 303, kUpper = 304, kLowerCopy = 305, kUpperCopy = 306, kJoined = 307;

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
        COrvKernelFunctionList& list = kernel.Build([&](CSerialBlock& code) {
            auto& compare = code.Append(CreateCSComparisonInstruction(code.GetContext(), SerialOp::FCMP, 16, 2));
            compare.FlagDestination().Values = {kCompared};
            compare.SetSource(0, 10);
            compare.SetSource(1, 12);
            compare.SetChannelGroup(row.WriterGroup);
            auto& copy = code.Append(CreateDataMovementInstruction(code.GetContext(), DataMovementOp::COPYFLAG, 16, 1));
            copy.FlagDestination().Values = {kCopied};
            copy.FlagSource().Values = {kCompared};
            auto& select = code.Alu(SerialOp::FSEL, kSelected, 14, 16);
            select.SetPredicated(true);
            select.FlagSource().Values = {kCopied};
            select.SetChannelGroup(row.ReaderGroup);
            code.UseMark(kSelected);
        });
        kernel.m_Symbols.AddedValueCount = 320 - CSerialBlock::kFixedValues;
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
        for (const auto& [flag, group] : {std::pair{kLower, 0u}, std::pair{kUpper, 2u}}) {
            auto& compare = code.Append(CreateCSComparisonInstruction(code.GetContext(), SerialOp::FCMP, 16, 2));
            compare.FlagDestination().Values = {flag};
            compare.SetSource(0, 10);
            compare.SetSource(1, 12);
            compare.SetChannelGroup(group);
        }
        for (const auto& [to, from] : {std::pair{kLowerCopy, kLower}, std::pair{kUpperCopy, kUpper}}) {
            auto& copy = code.Append(CreateDataMovementInstruction(code.GetContext(), DataMovementOp::COPYFLAG, 16, 1));
            copy.FlagDestination().Values = {to};
            copy.FlagSource().Values = {from};
        }
        auto& join = code.Append(CreateJoinInstruction(code.GetContext(), JoinOp::JOINFLAG, 16, 1, 2));
        join.FlagSource(0).Values = {kLowerCopy};
        join.FlagSource(1).Values = {kUpperCopy};
        join.FlagDestination().Values = {kJoined, kJoined + 1};
        join.Destination(0).Values = {14, 15};
        code.UseMark(14);
    });
    kernel.m_Symbols.AddedValueCount = 320 - CSerialBlock::kFixedValues;
    ComputeLiveValues(list, LivenessMode::Observe);
    COrvLIRInterferenceGraph graph(list, {list, 32, kNoValue});
    const SColouring colouring = AssignRegisters(graph, {.Registers = 16, .Flags = 4});
    ASSERT_TRUE(colouring.UnplacedFlagGroups.empty());
    EXPECT_EQ(colouring.Registers[graph.Find(kLowerCopy)] % 2, 0u);
    EXPECT_EQ(colouring.Registers[graph.Find(kUpperCopy)] % 2, 1u);
    EXPECT_EQ(colouring.Registers[graph.Find(kJoined)] % 2, 0u);
}

} // namespace
} // namespace Orrin3D::Tests
