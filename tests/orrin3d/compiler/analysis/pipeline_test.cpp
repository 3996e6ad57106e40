/*
 * Compiles random programs from end to end and checks the status, the register allocation, the
 * scratch space and the results of the compiled kernel. An SCompile is built from a generation, a
 * seed and a program shape, some with a register budget, and each compile gets an SCompile of its
 * own. Tests change its kernel options, request or program before Compile(), and read its result,
 * symbols and code afterwards. Where a test must know which passes ran, it sets an observer in the
 * request that receives pass names and the kernel.
 */
#include "tests/orrin3d/compiler/analysis/compile_fixture.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

namespace Orrin3D::Tests {
namespace {

struct SCase {
    const char* Name;
    SProgramShape Shape;
    uint32_t Registers; // for each eight channels
    // Checked in both directions: a case marked false fails if the compile uses any scratch space,
    // and one marked true fails if it uses none.
    bool Spills;
};

// Fields that a shape leaves out keep the defaults of SProgramShape. The names become test names,
// so they must be unique and hold only letters and digits.
const SCase kCases[] = {
    {"Straight", {}, 64, false},
    {"Branches", {.Nesting = 1}, 64, false},
    {"NestedInAFullFile", {.Flags = 2, .Statements = 50, .Nesting = 3}, 24, false},
    {"MoreFlagsThanRegisters", {.Flags = 6, .Statements = 50, .Nesting = 2}, 64, false},
    {"Subroutines", {.Flags = 2, .Statements = 20, .Nesting = 2, .Subroutines = 2}, 64, false},
    {"SpilledStraight", {.Variables = 24}, 14, true},
    {"SpilledStraightWithFlags", {.Variables = 24, .Flags = 6, .Statements = 50}, 14, true},
    {"SpilledNested", {.Variables = 20, .Flags = 5, .Statements = 50, .Nesting = 3}, 14, true},
    {"SpilledWithManyFlags", {.Variables = 30, .Flags = 10, .Statements = 80, .Nesting = 3}, 10, true},
    {"SpilledFlagsOutnumberValues", {.Variables = 8, .Flags = 16, .Statements = 60, .Nesting = 4}, 8, true},
    {"SpilledSubroutines", {.Variables = 20, .Flags = 3, .Statements = 20, .Nesting = 2, .Subroutines = 2}, 16, true},
};

constexpr Generation kGenerations[] = {Generation::Welk, Generation::Ryss_0, Generation::Ryss_5};

class CRandomProgramTest : public testing::TestWithParam<SCase> {};

TEST_P(CRandomProgramTest, EveryChannelGetsItsResult)
{
    // The EXPECT checks below do not leave the test, so HasFailure() stops the loop after the
    // first seed that goes wrong.
    for (uint32_t seed = 0; seed < 16 && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SProgramShape shape = GetParam().Shape;
        // Odd seeds run sixteen channels and even ones eight, while seed / 2 picks the generation.
        // Seeds 0 and 1 are thus Welk at both widths, 2 and 3 Ryss_0, 4 and 5 Ryss_5, and 6 starts
        // again at Welk.
        shape.Width = seed & 1 ? 16 : 8;
        // A budget of 14 becomes 28 at sixteen channels, so both widths are equally short of
        // registers.
        const uint32_t registers = GetParam().Registers * shape.Width / 8;
        SCompile compile(kGenerations[seed / 2 % std::size(kGenerations)], seed, shape, registers);
        ASSERT_EQ(compile.Compile(), Status::Success) << compile.Kernel.ToString();
        ASSERT_TRUE(compile.Result.IsAllocated);
        EXPECT_EQ(compile.Program.Symbols.GetScratchSize() != 0, GetParam().Spills);
        EXPECT_LE(compile.Result.RegisterCount, registers);
        EXPECT_NO_THROW(compile.ExpectRightResults()) << compile.Kernel.ToString();
    }
}

INSTANTIATE_TEST_SUITE_P(, CRandomProgramTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.Name; });

// Adds the comparison as 0 or 1 for each instruction, over the blocks of all functions,
// subroutines included.
uint32_t CountWideSerialALU(const COrvKernelFunctionList& kernel)
{
    uint32_t count = 0;
    for (const COrvKernelFunction& function : kernel.Functions()) {
        for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                count += instruction.GetKind() == LIRKind::SerialALU && instruction.GetExecWidth() == 16;
            }
        }
    }
    return count;
}

// The halves of a split operation each run as the quarter of their channels, on every generation.
TEST(Pipeline, SplitHalvesComputeTheirOwnChannels)
{
    for (const Generation generation : kGenerations) {
        // Summed over all seeds of one generation, as a single random program need not hold
        // anything to split.
        uint32_t split = 0;
        for (uint32_t seed = 0; seed < 8; ++seed) {
            SCOPED_TRACE("generation " + std::to_string(static_cast<int>(generation)) + " seed " +
                         std::to_string(seed));
            SCompile compile(generation, seed, {.Width = 16, .Statements = 40, .Nesting = seed % 3});
            // Turned on by hand so that the pass also runs on a generation that would not choose
            // it for itself.
            compile.Kernel.Options().Enabled = compile.Kernel.Options().Enabled | CompileOption::SplitWideALU;
            // Empty at the start of each seed, and filled by the first EliminateDeadInstructions
            // alone, so a later run of that pass cannot move the starting count.
            std::optional<uint32_t> wide;
            compile.Request.Observer = [&](std::string_view pass, const COrvKernelFunctionList& kernel) {
                if (pass == "EliminateDeadInstructions" && !wide) {
                    wide = CountWideSerialALU(kernel);
                } else if (pass == "SplitWideALUInstructions") {
                    // An instruction that was split no longer counts as sixteen wide. With 12 wide
                    // ones before and 7 after, split grows by 5.
                    split += wide.value_or(0) - CountWideSerialALU(kernel);
                }
            };
            ASSERT_EQ(compile.Compile(), Status::Success) << compile.Kernel.ToString();
            ASSERT_TRUE(compile.Result.IsAllocated);
            EXPECT_NO_THROW(compile.ExpectRightResults()) << compile.Kernel.ToString();
        }
        // Without this the test would pass on programs in which nothing was split.
        EXPECT_NE(split, 0u) << "generation " << static_cast<int>(generation);
    }
}

TEST(Pipeline, StraightCodeKeepsNoCopy)
{
    SCompile compile(Generation::Ryss_0, 1, {.Width = 16, .Statements = 200});
    ASSERT_EQ(compile.Compile(), Status::Success);
    // Looks at the kernel as the compile left it, so a copy that an earlier pass made and a later
    // one removed does not count.
    compile.Kernel.ForEachInstruction(
        [](const COrvLIRInstruction& instruction) { EXPECT_FALSE(instruction.IsCopyRegOrFlag()); });
}

TEST(Pipeline, AKernelThatMayNotSpillIsReportedAndNotAllocated)
{
    // At sixteen channels a dword variable fills two registers, so 70 of them need about 140,
    // which is more than 128.
    SCompile compile(Generation::Ryss_0, 1, {.Width = 16, .Variables = 70});
    compile.Request.MaySpill = false;
    // Going over the budget is not an error status. A caller has to look at BudgetExceeded and
    // IsAllocated before it uses the result.
    ASSERT_EQ(compile.Compile(), Status::Success);
    EXPECT_TRUE(compile.Result.BudgetExceeded);
    EXPECT_FALSE(compile.Result.IsAllocated);
    EXPECT_GT(compile.Result.RegisterEstimate, 128u);
    EXPECT_EQ(compile.Program.Symbols.GetScratchSize(), 0u);
}

TEST(Pipeline, ACallOfAMissingSubroutineFails)
{
    SCompile compile(Generation::Ryss_0, 1, {.Statements = 100, .Subroutines = 1});
    // The program exists once the SCompile is built, so the calls stay in the code while the
    // function they name is gone.
    compile.Program.Functions.pop_back();
    EXPECT_EQ(compile.Compile(), Status::Failed);
}

// Blocks that land elsewhere on the heap must not change the order of anything the passes visit.
TEST(Pipeline, TheSameProgramCompilesToTheSameBytes)
{
    constexpr SProgramShape kShape = {
        .Width = 16, .Variables = 20, .Flags = 5, .Statements = 30, .Nesting = 3, .Subroutines = 2};
    for (uint32_t seed = 0; seed < 6; ++seed) {
        const Generation chip = kGenerations[seed % std::size(kGenerations)];
        SCompile first(chip, seed, kShape, 28);
        ASSERT_EQ(first.Compile(), Status::Success);
        // These buffers, of 1, 8, 15 and so on up to 197 dwords, stay alive together with the
        // first compile, so the second one cannot get the same addresses again.
        std::vector<std::unique_ptr<uint32_t[]>> scattered;
        for (uint32_t size = 1; size < 200; size += 7) {
            scattered.push_back(std::make_unique<uint32_t[]>(size));
        }
        SCompile second(chip, seed, kShape, 28);
        ASSERT_EQ(second.Compile(), Status::Success);
        // Shows that the budget of 28 registers made the program spill, so the order in which
        // values are spilled is compared too.
        EXPECT_NE(first.Program.Symbols.GetScratchSize(), 0u) << "seed " << seed;
        EXPECT_TRUE(std::ranges::equal(first.Code.GetCode(), second.Code.GetCode())) << "seed " << seed;
    }
}

struct SPruningCase {
    const char* Name;
    Generation Chip;
    SProgramShape Shape;
    CompileOption Cleared; // before the compile
    std::string_view Pass;
    // Whether the observer is to hear of Pass at least once.
    bool Runs;
};

// A pass runs only where some instruction gives it work, and an option that the compile leaves out stays out whatever
// the program holds. The sixteen-channel ALU instructions that only Ryss splits, and the conditional code that motion
// can sink into, are the evidence here.
const SPruningCase kPruningCases[] = {
    {"SixteenChannelsAreSplit",
     Generation::Ryss_0,
     {.Width = 16},
     CompileOption::None,
     "SplitWideALUInstructions",
     true},
    {"EightChannelsAreNot", Generation::Ryss_0, {.Width = 8}, CompileOption::None, "SplitWideALUInstructions", false},
    {"NorIsAClearedOption",
     Generation::Ryss_0,
     {.Width = 16},
     CompileOption::SplitWideALU,
     "SplitWideALUInstructions",
     false},
    {"ConditionalCodeTakesMotion",
     Generation::Welk,
     {.Nesting = 1},
     CompileOption::None,
     "SinkIntoConditionalCode",
     true},
    {"StraightCodeDoesNot", Generation::Welk, {.Nesting = 0}, CompileOption::None, "SinkIntoConditionalCode", false},
    {"NorWhereTheOptionIsCleared",
     Generation::Ryss_5,
     {.Nesting = 1},
     CompileOption::ConditionalMotion,
     "SinkIntoConditionalCode",
     false},
};

TEST(Pipeline, AnOptionalPassRunsOnlyWhereTheProgramGivesItWork)
{
    for (const SPruningCase& row : kPruningCases) {
        SCOPED_TRACE(row.Name);
        SCompile compile(row.Chip, 3, row.Shape);
        // Clearing CompileOption::None leaves the options as they were.
        compile.Kernel.Options().Clear(row.Cleared);
        bool ran = false;
        compile.Request.Observer = [&](std::string_view pass, const COrvKernelFunctionList&) {
            // The observer is called for many passes, so the answer is gathered with an or. A
            // plain assignment would keep only that of the last pass.
            ran |= pass == row.Pass;
        };
        ASSERT_EQ(compile.Compile(), Status::Success);
        EXPECT_EQ(ran, row.Runs);
        EXPECT_NO_THROW(compile.ExpectRightResults());
    }
}

struct SFailureCase {
    Generation Chip;
    SProgramShape Shape;
    uint32_t Registers;
};

// All spill, two in subroutines, the other in sixteen-channel loops.
const SFailureCase kFailureCases[] = {
    {Generation::Ryss_0, {.Variables = 14, .Flags = 5, .Statements = 10, .Nesting = 2, .Subroutines = 1}, 14},
    {Generation::Welk, {.Width = 16, .Variables = 16, .Flags = 4, .Statements = 14, .Nesting = 2}, 26},
    {Generation::Ryss_5,
     {.Width = 16, .Variables = 14, .Flags = 4, .Statements = 10, .Nesting = 2, .Subroutines = 1},
     26},
};

// Fails one allocation at a time, further along on each round, until a compile finishes before its
// failure is due. That last compile must match the reference.
TEST(Pipeline, AFailedAllocationGivesAnErrorOrTheSameKernel)
{
    for (const SFailureCase& row : kFailureCases) {
        SCompile reference(row.Chip, 5, row.Shape, row.Registers);
        ASSERT_EQ(reference.Compile(), Status::Success);
        // Makes sure that the spill code is among what the failures run through.
        ASSERT_NE(reference.Program.Symbols.GetScratchSize(), 0u);
        // Tries each index up to 16 and then takes growing steps, 2 at index 16 and 11 at index
        // 160, which keeps the number of compiles low for long runs.
        for (size_t index = 0;; index += 1 + index / 16) {
            // Built before the failure is armed, so that the allocations of the fixture itself
            // neither count nor fail.
            SCompile compile(row.Chip, 5, row.Shape, row.Registers);
            const ::Test::CFailingAllocation failure(index);
            const Status status = CatchOutOfMemory([&] { return compile.Compile(); });
            if (!failure.Struck()) {
                // Proves that the loop really failed many allocations. If none were ever struck,
                // it would end at index 0 and be caught here.
                EXPECT_GT(index, 100u);
                EXPECT_TRUE(std::ranges::equal(compile.Code.GetCode(), reference.Code.GetCode()));
                break;
            }
            // A struck allocation must show in the status, so a compile that swallows it and
            // reports success fails here.
            ASSERT_EQ(status, Status::OutOfMemory) << index;
        }
    }
}

} // namespace
} // namespace Orrin3D::Tests
