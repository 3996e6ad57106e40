/*
 * Checks what the analysis of live values does to small vertex kernels, and the register pressure
 * it reports for larger generated ones. The narrowing tests write a few instructions by hand, run
 * the pass pipeline through CheckNarrowedKernel and inspect the kernel from the pipeline's
 * observer, at the pass named NarrowChannels. The pressure test solves liveness a second time in
 * CRegisterPressureTruth, with plain sets of values, and compares the two results block by block.
 */
#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/analysis/pipeline.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/kernel_trace.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/comparison.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "tests/orrin3d/compiler/analysis/block_program.h"
#include "tests/orrin3d/compiler/analysis/compile_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace Orrin3D::Tests {
namespace {

constexpr uint32_t kWidth = 8;
constexpr ValueNumber kInput = 2;
constexpr ValueNumber kCopied = 10;
constexpr ValueNumber kMasked = 11;

// Runs the pipeline over a vertex program of the given instructions, whose values lie below `valueCount`, and hands
// `check` the kernel as the narrowing of channels leaves it.
void CheckNarrowedKernel(const std::function<void(COrvLIRInstructionList&)>& write, uint32_t valueCount,
                         const std::function<void(const COrvKernelFunctionList&)>& check)
{
    CBlockProgram program(ShaderStage::Vertex, kWidth);
    program.Write = write;
    Platform::SAdapterInfo adapter = {.Platform = {.Generation = Platform::Generation::Ryss_0}};
    COrvShaderSymbolTable symbols(1, {});
    symbols.TakePayloadRegisters(4);
    // The instructions use fixed value numbers, so the table's count is raised to cover them: a
    // program whose highest value is 11 passes 12. A `valueCount` below what the table already
    // holds would wrap, as the difference is unsigned.
    symbols.NewValue(valueCount - symbols.GetValueCount());
    COrvKernelFunctionList kernel(adapter, CompileOptions::kRyssParallel, program, symbols);
    ASSERT_EQ(kernel.Initialize(nullptr), Status::Success);

    // Without this flag, a pipeline that reports no pass of that name would let the tests succeed
    // with nothing checked.
    bool checked = false;
    SPipelineRequest request;
    request.Observer = [&](std::string_view pass, const COrvKernelFunctionList& narrowed) {
        if (pass == "NarrowChannels") {
            checked = true;
            // The check runs while the pipeline is under way, so it sees the kernel at this pass
            // and nothing that follows.
            check(narrowed);
        }
    };
    SPipelineResult result;
    ASSERT_EQ(RunKernelPassPipeline(kernel, request, result), Status::Success);
    EXPECT_TRUE(checked);
}

// The move that gives a partial write the previous value that it carries on.
void AppendCopyOfInput(COrvLIRInstructionList& list)
{
    // The masked write test finds this move by its opcode and takes its destination as the value
    // to be carried on, so its program may hold no other IMOV.
    auto& move = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::IMOV, kWidth));
    move.SetDestination(0, kCopied);
    move.SetSource(0, kInput);
}

// When the add goes, a copy of the previous value has to take its place, so KeepsTheAdd decides
// both expectations. Name becomes part of the test's name, where googletest accepts letters,
// digits and underscores and wants no duplicates.
struct SMaskedWriteCase {
    const char* Name;
    SILSwizzle Read; // of the masked write's result, which writes x alone
    bool KeepsTheAdd;
};

// The add writes x, so it is needed exactly when the swizzle names x. With `wzyy` the reader takes
// w, z and y, which come from the previous value, and the add has to go.
const SMaskedWriteCase kMaskedWriteCases[] = {
    {"ItsChannelIsRead", "x", true},
    {"AllChannelsAreRead", "xyzw", true},
    {"OnlyKeptChannelsAreRead", "y", false},
    {"NoWrittenChannelIsRead", "wzyy", false},
};

class CMaskedWriteTest : public testing::TestWithParam<SMaskedWriteCase> {};

// A write of no channel that is read still carries its previous value on, but computes nothing.
TEST_P(CMaskedWriteTest, ComputesOnlyWhatIsRead)
{
    const auto write = [](COrvLIRInstructionList& list) {
        CLIRContext& context = list.GetContext();
        AppendCopyOfInput(list);
        auto& add = list.Append(CreateCPALUInstruction(context, ParallelOp::IADD_I, kWidth));
        // The add reads kCopied twice, as its operand and as its previous value: x becomes
        // kCopied.x + 5, while y, z and w stay those of kCopied.
        add.SetDestination(0, kMasked);
        add.SetSource(0, kCopied);
        add.RecordSourceLiteral(0, 5);
        // The mask is set first, as the implicit source stands for the channels that it leaves
        // out. Only after that is there a previous value to find, and the pointer to it is used
        // unchecked.
        add.Destination().WriteMask = kMaskX;
        add.AddImplicitSourcesForPartialWrites();
        add.FindPreviousValue(0)->Values = {kCopied};
        // This reader makes channels of kMasked live, and its swizzle is the whole difference
        // between the cases.
        auto& use = list.Append(CreateDataMovementInstruction(context, DataMovementOp::USEREG, kWidth, 1));
        use.SetSource(0, kMasked);
        use.Source().Swizzle = GetParam().Read;
    };
    CheckNarrowedKernel(write, kMasked + 1, [](const COrvKernelFunctionList& narrowed) {
        std::optional<ValueNumber> moved;
        bool hasAdd = false;
        bool copiesIt = false;
        for (const COrvLIRBasicBlock& block : narrowed.Functions().front().Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                // Blocks are walked in program order, so a copy counts only if it comes after the
                // move and reads its result. The value is taken from the kernel at hand, not
                // assumed to be kCopied still.
                moved = instruction.Is(ParallelOp::IMOV) ? std::optional(instruction.DestinationValue(0)) : moved;
                hasAdd |= instruction.Is(ParallelOp::IADD_I);
                copiesIt |= instruction.IsCopyRegOrFlag() && moved && instruction.Source().Value() == *moved;
            }
        }
        EXPECT_EQ(hasAdd, GetParam().KeepsTheAdd) << narrowed.ToString();
        // An add that vanished with no copy in its place would leave the reader without its value,
        // which the first expectation alone would not notice.
        EXPECT_EQ(copiesIt, !GetParam().KeepsTheAdd) << narrowed.ToString();
    });
}

INSTANTIATE_TEST_SUITE_P(, CMaskedWriteTest, testing::ValuesIn(kMaskedWriteCases),
                         [](const auto& row) { return row.param.Name; });

struct SMaskedFlagCase {
    const char* Name;
    ComponentMask Selected; // the channels of the select that reads the flag, which the comparison writes in x alone
    bool KeepsTheComparison;
};

// With kMaskY the select takes the flag's y, which the masked comparison does not write. That
// channel comes from kOlderFlag, so the comparison with the limit decides nothing and a COPYFLAG
// has to replace it.
const SMaskedFlagCase kMaskedFlagCases[] = {
    {"ItsChannelIsRead", kMaskX, true},
    {"OnlyAKeptChannelIsRead", kMaskY, false},
};

class CMaskedFlagWriteTest : public testing::TestWithParam<SMaskedFlagCase> {};

// A comparison that sets a flag in channels that no reader takes only carries the older flag on.
TEST_P(CMaskedFlagWriteTest, ComputesOnlyWhatIsRead)
{
    constexpr ValueNumber kOlderFlag = 12, kFlag = 13, kSelected = 14;
    constexpr uint32_t kLimit = 5;
    const auto write = [](COrvLIRInstructionList& list) {
        CLIRContext& context = list.GetContext();
        // No mask is set here, unlike in the second comparison, so the flag's y has a value to
        // carry on.
        auto& older = list.Append(CreateCPComparisonInstruction(context, ParallelCompareOp::UCMP, kWidth));
        older.SetSource(0, kInput);
        older.SetSourceLiteral(1, 0);
        older.FlagDestination().Values = {kOlderFlag};
        auto& compare = list.Append(CreateCPComparisonInstruction(context, ParallelCompareOp::UCMP, kWidth));
        compare.SetSource(0, kInput);
        compare.SetSourceLiteral(1, kLimit);
        compare.FlagDestination().Values = {kFlag};
        compare.FlagDestination().WriteMask = kMaskX;
        compare.AddImplicitSourcesForPartialWrites();
        compare.FindPreviousFlagValue(0)->Values = {kOlderFlag};
        auto& select = list.Append(CreateCPALUInstruction(context, ParallelOp::USEL, kWidth));
        select.SetDestination(0, kSelected);
        // The select reads its flag in the channels that it writes, so this mask sets which flag
        // channels are live. Its other channels take kInput as their previous value, and the
        // USEREG below reads the whole result, which keeps the select needed in both cases.
        select.Destination().WriteMask = GetParam().Selected;
        select.SetSource(0, kInput);
        select.SetSourceLiteral(1, 0);
        select.FlagSource().Values = {kFlag};
        select.AddImplicitSourcesForPartialWrites();
        select.FindPreviousValue(0)->Values = {kInput};
        auto& use = list.Append(CreateDataMovementInstruction(context, DataMovementOp::USEREG, kWidth, 1));
        use.SetSource(0, kSelected);
    };
    CheckNarrowedKernel(write, kSelected + 1, [](const COrvKernelFunctionList& narrowed) {
        bool comparesWithTheLimit = false;
        bool copiesAFlag = false;
        for (const COrvLIRBasicBlock& block : narrowed.Functions().front().Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                // Both comparisons are UCMP, and the older one is still needed when the other
                // goes, so the opcode alone would not tell them apart. The literal does: 5 here
                // against 0 in the older one.
                comparesWithTheLimit |= instruction.Is(ParallelCompareOp::UCMP) && instruction.IsSourceLiteral(1) &&
                                        instruction.GetLiteral(1) == kLimit;
                copiesAFlag |= instruction.Is(DataMovementOp::COPYFLAG);
            }
        }
        EXPECT_EQ(comparesWithTheLimit, GetParam().KeepsTheComparison) << narrowed.ToString();
        EXPECT_EQ(copiesAFlag, !GetParam().KeepsTheComparison) << narrowed.ToString();
    });
}

INSTANTIATE_TEST_SUITE_P(, CMaskedFlagWriteTest, testing::ValuesIn(kMaskedFlagCases),
                         [](const auto& row) { return row.param.Name; });

// A predicated write that stays, as it reads the accumulator, but of which no written channel is read: its predicate
// decides nothing. Unless a later select reads the flag, the comparison that computes it is dead, and the write must
// not go on reading that flag.
TEST(UnreadPredicate, IsDroppedUnlessALaterReaderKeepsTheFlag)
{
    constexpr ValueNumber kFlag = 12, kSum = 13, kSelected = 14;
    for (const bool isSelected : {false, true}) {
        SCOPED_TRACE(isSelected ? "selected later" : "read by the write alone");
        const auto write = [&](COrvLIRInstructionList& list) {
            CLIRContext& context = list.GetContext();
            AppendCopyOfInput(list);
            auto& compare = list.Append(CreateCPComparisonInstruction(context, ParallelCompareOp::UCMP, kWidth));
            compare.SetSource(0, kInput);
            compare.SetSourceLiteral(1, 5);
            compare.FlagDestination().Values = {kFlag};
            auto& add = list.Append(CreateCPALUInstruction(context, ParallelOp::IADD, kWidth, 1, true));
            add.SetDestination(0, kSum);
            add.SetSourceFromAccumulator(0);
            add.SetSource(1, kInput);
            // The add writes x and the reader takes y, so what is read is y of kCopied whether the
            // predicate holds or not.
            add.Destination().WriteMask = kMaskX;
            add.FlagSource().Values = {kFlag};
            add.AddImplicitSourcesForPartialWrites();
            add.FindPreviousValue(0)->Values = {kCopied};
            auto& use = list.Append(CreateDataMovementInstruction(context, DataMovementOp::USEREG, kWidth, 1));
            use.SetSource(0, kSum);
            use.Source().Swizzle = "y";
            // The select needs the flag for itself, so the comparison has to stay, and the add is
            // then expected to keep its predicate.
            if (isSelected) {
                auto& select = list.Append(CreateCPALUInstruction(context, ParallelOp::USEL, kWidth));
                select.SetDestination(0, kSelected);
                select.SetSource(0, kInput);
                select.SetSourceLiteral(1, 0);
                select.FlagSource().Values = {kFlag};
                list.Append(CreateDataMovementInstruction(context, DataMovementOp::USEREG, kWidth, 1))
                    .SetSource(0, kSelected);
            }
        };
        CheckNarrowedKernel(write, kSelected + 1, [&](const COrvKernelFunctionList& narrowed) {
            bool hasComparison = false;
            const COrvLIRInstruction* add = nullptr;
            for (const COrvLIRBasicBlock& block : narrowed.Functions().front().Graph.Blocks()) {
                for (const COrvLIRInstruction& instruction : block.Instructions) {
                    hasComparison |= instruction.Is(ParallelCompareOp::UCMP);
                    add = instruction.Is(ParallelOp::IADD) ? &instruction : add;
                }
            }
            ASSERT_NE(add, nullptr) << narrowed.ToString();
            EXPECT_EQ(hasComparison, isSelected) << narrowed.ToString();
            EXPECT_EQ(add->IsPredicated(), isSelected) << narrowed.ToString();
            // The predicate and its flag source have to go together: a source left behind would
            // still read a value that nothing computes any more.
            EXPECT_EQ(add->FlagSource().IsEmpty(), !isSelected) << narrowed.ToString();
        });
    }
}

using CValues = std::set<ValueNumber>;

// The values that an instruction reads: all of its sources, but a previous value of which no channel is kept.
CValues ReadValues(const COrvLIRInstruction& instruction)
{
    // Being a set, it counts a value once however many sources read it. Flags and registers share
    // it, and CountRegisters parts them later.
    CValues read;
    for (const std::span<const SLIRSource> sources : {instruction.FlagSources(), instruction.Sources()}) {
        for (const SLIRSource& source : sources) {
            if (!source.Implicit || source.PreservedChannels != 0) {
                read.insert(source.Values.begin(), source.Values.end());
            }
        }
    }
    return read;
}

// The most register values live at one point of each block of a function without calls or phis, from a liveness of
// whole values solved over the graph: flags hold no register, and a value that an instruction reads twice is one.
class CRegisterPressureTruth {
public:
    // Gathers the flags first, then solves the live-in sets to a fixed point. Blocks are
    // remembered by their address, so the kernel must outlive this object and its blocks must stay
    // where they are.
    explicit CRegisterPressureTruth(const COrvKernelFunctionList& kernel)
    {
        const auto& blocks = kernel.Functions().front().Graph.Blocks();
        for (const COrvLIRBasicBlock& block : blocks) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                for (const SLIRSource& flag : instruction.FlagSources()) {
                    m_Flags.insert(flag.Values.begin(), flag.Values.end());
                }
                for (const SLIRDestination& flag : instruction.FlagDestinations()) {
                    m_Flags.insert(flag.Values.begin(), flag.Values.end());
                }
            }
        }
        // The sets start empty and a pass can only add to them, so the loop ends once a whole pass
        // changes nothing. For a block that branches back to itself, the first pass finds no
        // live-in behind that edge, the second one takes it in, and a last one confirms the
        // result. The reverse order of blocks saves passes but does not alter the outcome.
        for (bool changed = true; changed;) {
            changed = false;
            for (const COrvLIRBasicBlock& block : blocks | std::views::reverse) {
                CValues live = LiveOut(block);
                for (const COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
                    Step(instruction, live);
                }
                // The exchange stores the new set and hands back the old one. On a first visit the
                // old one is empty, so an empty live-in counts as no change, which is right
                // because LiveOut takes a missing entry as empty.
                changed |= std::exchange(m_LiveIn[&block], live) != live;
            }
        }
    }

    // Counts at the end of the block and before each instruction, going backwards. If only v1 is
    // live out and the block is v1 = v2 + v3, the count is 1 at the end and 2 before the add, so
    // the result is 2.
    uint32_t MaxLiveValues(const COrvLIRBasicBlock& block) const
    {
        CValues live = LiveOut(block);
        uint32_t most = CountRegisters(live);
        for (const COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
            Step(instruction, live);
            most = std::max(most, CountRegisters(live));
        }
        return most;
    }

    bool IsFlag(ValueNumber value) const { return m_Flags.contains(value); }
    // While the sets are being solved, a successor may not have been visited yet and adds nothing;
    // a later pass makes up for it. A block without successors has nothing live out.
    CValues LiveOut(const COrvLIRBasicBlock& block) const
    {
        CValues live;
        for (const COrvLIRBasicBlock* successor : block.Successors) {
            const auto found = m_LiveIn.find(successor);
            if (found != m_LiveIn.end()) {
                live.insert(found->second.begin(), found->second.end());
            }
        }
        return live;
    }

private:
    // Goes backwards over one instruction. Writes are taken out before reads are put in: for v = v
    // + 1 the other order would drop v, although it is live before the instruction.
    static void Step(const COrvLIRInstruction& instruction, CValues& live)
    {
        instruction.ForEachDestinationValue([&](ValueNumber value) { live.erase(value); });
        const CValues read = ReadValues(instruction);
        live.insert(read.begin(), read.end());
    }

    uint32_t CountRegisters(const CValues& live) const
    {
        return static_cast<uint32_t>(std::ranges::count_if(live, [&](ValueNumber v) { return !IsFlag(v); }));
    }

    CValues m_Flags;
    std::map<const COrvLIRBasicBlock*, CValues> m_LiveIn;
};

// The register budget is judged by this count, so a flag counted as a register, a value read twice counted twice or a
// value live across a block's end left out would change which programs fit.
TEST(RegisterPressure, IsTheMostRegisterValuesLiveAtOnePoint)
{
    // These two record that the generated programs contain the cases that are easy to get wrong.
    // Without them the comparison could succeed on programs that have neither.
    bool sawFlagLiveOut = false;
    bool sawRepeatedRead = false;
    for (uint32_t seed = 0; seed < 30 && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SCompile compile(Generation::Ryss_0, seed, {.Flags = 2, .Statements = 40, .Nesting = 3});
        ASSERT_EQ(compile.Decompose(), Status::Success);
        // Live values are computed before the pressure, and the truth is built after both, so it
        // looks at the very kernel that was measured.
        ComputeLiveValues(compile.Kernel, LivenessMode::Observe);
        const uint32_t greatest = ComputeRegisterPressure(compile.Kernel);
        const CRegisterPressureTruth truth(compile.Kernel);
        uint32_t expected = 0;
        for (const COrvLIRBasicBlock& block : compile.Kernel.Functions().front().Graph.Blocks()) {
            // Compared block by block, as a wrong count below the greatest one would not show in
            // the total.
            EXPECT_EQ(block.MaxLiveValues, truth.MaxLiveValues(block)) << "block " << block.Index;
            expected = std::max(expected, truth.MaxLiveValues(block));
            sawFlagLiveOut |= std::ranges::any_of(truth.LiveOut(block), [&](auto v) { return truth.IsFlag(v); });
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                uint32_t reads = 0;
                instruction.ForEachSourceValue([&](ValueNumber) { ++reads; });
                // An instruction that takes v5 in both of its sources gives 2 reads against a set
                // of size 1. Those with implicit sources are passed over, as their set may be
                // smaller for another reason: a previous value with no kept channel was left out.
                sawRepeatedRead |= ReadValues(instruction).size() < reads && instruction.GetImplicitSourceCount() == 0;
            }
        }
        EXPECT_EQ(greatest, expected);
        if (HasFailure()) {
            std::cerr << compile.Kernel.ToString();
        }
    }
    EXPECT_TRUE(sawFlagLiveOut);
    EXPECT_TRUE(sawRepeatedRead);
}

// Liveness narrows a move to the channel that is read of it, and through it what the move reads of the cycle counter;
// the counter's read still writes all four channels of its destination.
TEST(CycleCounterRead, KeepsAllItsChannelsWhereLivenessNarrowsItsReader)
{
    constexpr ValueNumber kTime = 10;
    constexpr ValueNumber kMoved = 11;
    const auto write = [](COrvLIRInstructionList& list) {
        CLIRContext& context = list.GetContext();
        list.Append(CreateDebugInstruction(context, kWidth, 1, "xyzw")).SetDestination(0, kTime);
        auto& move = list.Append(CreateCPALUInstruction(context, ParallelOp::IMOV, kWidth));
        move.SetDestination(0, kMoved);
        move.SetSource(0, kTime);
        auto& use = list.Append(CreateDataMovementInstruction(context, DataMovementOp::USEREG, kWidth, 1));
        use.SetSource(0, kMoved);
        use.Source().Swizzle = "x";
    };
    CheckNarrowedKernel(write, kMoved + 1, [](const COrvKernelFunctionList& narrowed) {
        // Stays empty if no such instruction is found, and an empty optional equals no mask, so a
        // missing instruction fails the test.
        std::optional<ComponentMask> counter;
        std::optional<ComponentMask> moved;
        for (const COrvLIRBasicBlock& block : narrowed.Functions().front().Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                if (instruction.GetKind() == LIRKind::Debug) {
                    counter = instruction.Destination().EffectiveMask();
                } else if (instruction.Is(ParallelOp::IMOV)) {
                    moved = instruction.Destination().EffectiveMask();
                }
            }
        }
        // That the move did shrink to x shows that narrowing reached this chain; without it, four
        // channels on the counter would prove nothing.
        EXPECT_EQ(moved, std::optional<ComponentMask>(kMaskX)) << narrowed.ToString();
        EXPECT_EQ(counter, std::optional<ComponentMask>(kMaskXYZW)) << narrowed.ToString();
    });
}

} // namespace
} // namespace Orrin3D::Tests
