#include "orrin3d/compiler/analysis/pipeline.h"

#include "host/gpu/executor/thread.h"
#include "host/gpu/messages/shared_functions.h"
#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "tests/orrin3d/compiler/analysis/random_program.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

namespace Orrin3D::Tests {
namespace {

using Platform::Generation;

struct SCompile {
    SCompile(Generation generation, uint32_t seed, const SProgramShape& shape, uint32_t registers = 128)
        : Adapter(Describe(generation)), Program(seed, shape),
          Kernel(Adapter, Options(generation), Program, Program.Symbols), Code(Adapter)
    {
        Request.MaxRegisters = registers;
        Request.FlagRegisters = generation == Generation::Welk ? 2 : 4;
    }

    static Platform::SAdapterInfo Describe(Generation generation)
    {
        Platform::SAdapterInfo adapter = {};
        adapter.Platform.Generation = generation;
        return adapter;
    }

    // Folding would turn the programs' unmasked writes into literals.
    static SCompileOptions Options(Generation generation)
    {
        SCompileOptions options =
            generation == Generation::Welk ? CompileOptions::kWelkPixel : CompileOptions::kRyssPixel;
        options.Clear(CompileOption::ConstantFolding);
        return options;
    }

    Status Compile()
    {
        for (const CShaderFunction& function : Program.Functions) {
            RETURN_IF_FAILED(Kernel.AddFunction(&function));
        }
        RETURN_IF_FAILED(RunKernelPassPipeline(Kernel, Request, Result));
        if (Result.IsAllocated) {
            RETURN_IF_FAILED(Kernel.EmitKernel(Code));
        }
        return Code.ResolveLabels();
    }

    // The use of the result, and its place in the code.
    std::pair<const COrvLIRInstruction*, uint32_t> FindResult()
    {
        COrvCodeGeneratorContext main(Adapter);
        for (const COrvLIRBasicBlock& block : Kernel.GetMainKernelFunction().Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                if (instruction.Is(DataMovementOp::USEREG)) {
                    return {&instruction, static_cast<uint32_t>(main.GetCode().size())};
                }
                EXPECT_EQ(instruction.EmitEU(main), Status::Success);
            }
        }
        return {};
    }

    void ExpectRightResults()
    {
        const auto inputOf = [](uint32_t channel) { return (channel + 1) * 0x6C8E9CF5; };
        const uint32_t width = Program.GetExecWidth();
        const std::span<const std::byte> bytes = Code.GetCode();
        const Generation generation = Adapter.Platform.Generation;
        Host::Gpu::CKernel kernel(generation, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        Host::Gpu::CSharedFunctions functions({.Generation = generation});
        Host::Gpu::CThread thread(
            kernel, functions,
            {.DispatchMask = (1u << width) - 1, .ScratchSize = 32 * Program.Symbols.GetScratchSize()});
        for (uint32_t channel = 0; channel < width; ++channel) {
            thread.Registers().Set(0, channel, {0});
            thread.Registers().Set(CRandomProgram::kInputRegister, channel, {inputOf(channel)});
        }
        const auto [use, end] = FindResult();
        ASSERT_TRUE(use);
        thread.RunUntil(end);
        for (uint32_t channel = 0; channel < width; ++channel) {
            const Host::Gpu::SValue result = thread.Registers().Get(use->Source().Value(), channel);
            ASSERT_TRUE(result.IsWritten() && result.Dword() == Program.Evaluate(inputOf(channel)))
                << "channel " << channel << "\n"
                << Kernel.ToString();
        }
    }

    Platform::SAdapterInfo Adapter;
    CRandomProgram Program;
    COrvKernelFunctionList Kernel;
    COrvCodeGeneratorContext Code;
    SPipelineRequest Request;
    SPipelineResult Result;
};

struct SCase {
    const char* Name;
    SProgramShape Shape;
    uint32_t Registers; // for each eight channels
    bool Spills;
};

const SCase kCases[] = {
    {"Straight", {}, 64, false},
    {"Branches", {.Nesting = 1}, 64, false},
    {"NestedInAFullFile", {.Flags = 2, .Statements = 50, .Nesting = 3}, 24, false},
    {"MoreFlagsThanRegisters", {.Flags = 6, .Statements = 50, .Nesting = 2}, 64, false},
    {"Subroutines", {.Flags = 2, .Statements = 20, .Nesting = 2, .Subroutines = 2}, 64, false},
    {"SpilledStraight", {.Variables = 24}, 14, true},
    {"SpilledNested", {.Variables = 20, .Flags = 5, .Statements = 50, .Nesting = 3}, 14, true},
    {"SpilledSubroutines", {.Variables = 20, .Flags = 3, .Statements = 20, .Nesting = 2, .Subroutines = 2}, 16, true},
};

class CRandomProgramTest : public testing::TestWithParam<SCase> {};

TEST_P(CRandomProgramTest, EveryChannelGetsItsResult)
{
    for (uint32_t seed = 0; seed < 16 && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SProgramShape shape = GetParam().Shape;
        shape.Width = seed & 1 ? 16 : 8;
        const uint32_t registers = GetParam().Registers * shape.Width / 8;
        SCompile compile(seed & 2 ? Generation::Welk : Generation::Ryss_0, seed, shape, registers);
        ASSERT_EQ(compile.Compile(), Status::Success) << compile.Kernel.ToString();
        ASSERT_TRUE(compile.Result.IsAllocated);
        EXPECT_EQ(compile.Program.Symbols.GetScratchSize() != 0, GetParam().Spills);
        EXPECT_LE(compile.Result.RegisterCount, registers);
        EXPECT_NO_THROW(compile.ExpectRightResults()) << compile.Kernel.ToString();
    }
}

INSTANTIATE_TEST_SUITE_P(, CRandomProgramTest, testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.Name; });

TEST(Pipeline, StraightCodeKeepsNoCopy)
{
    SCompile compile(Generation::Ryss_0, 1, {.Width = 16, .Statements = 200});
    ASSERT_EQ(compile.Compile(), Status::Success);
    compile.Kernel.ForEachInstruction(
        [](const COrvLIRInstruction& instruction) { EXPECT_FALSE(instruction.IsCopyRegOrFlag()); });
}

TEST(Pipeline, AKernelThatMayNotSpillIsReportedAndNotAllocated)
{
    SCompile compile(Generation::Ryss_0, 1, {.Width = 16, .Variables = 70});
    compile.Request.MaySpill = false;
    ASSERT_EQ(compile.Compile(), Status::Success);
    EXPECT_TRUE(compile.Result.BudgetExceeded);
    EXPECT_FALSE(compile.Result.IsAllocated);
    EXPECT_GT(compile.Result.RegisterEstimate, 128u);
    EXPECT_EQ(compile.Program.Symbols.GetScratchSize(), 0u);
}

TEST(Pipeline, ACallOfAMissingSubroutineFails)
{
    SCompile compile(Generation::Ryss_0, 1, {.Statements = 100, .Subroutines = 1});
    compile.Program.Functions.pop_back();
    EXPECT_EQ(compile.Compile(), Status::Failed);
}

TEST(Pipeline, AFailedAllocationGivesAnErrorOrTheSameKernel)
{
    constexpr SProgramShape kShape = {.Variables = 14, .Flags = 5, .Statements = 10, .Nesting = 2, .Subroutines = 1};
    SCompile reference(Generation::Ryss_0, 5, kShape, 14);
    ASSERT_EQ(reference.Compile(), Status::Success);
    for (size_t index = 0;; index += 1 + index / 16) {
        SCompile compile(Generation::Ryss_0, 5, kShape, 14);
        const ::Test::CFailingAllocation failure(index);
        const Status status = CatchOutOfMemory([&] { return compile.Compile(); });
        if (!failure.Struck()) {
            EXPECT_GT(index, 100u);
            EXPECT_TRUE(std::ranges::equal(compile.Code.GetCode(), reference.Code.GetCode()));
            break;
        }
        ASSERT_EQ(status, Status::OutOfMemory) << index;
    }
}

} // namespace
} // namespace Orrin3D::Tests
