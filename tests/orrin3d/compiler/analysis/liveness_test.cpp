#include "orrin3d/compiler/analysis/pipeline.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "tests/orrin3d/compiler/analysis/block_program.h"

#include <gtest/gtest.h>

namespace Orrin3D::Tests {
namespace {

constexpr uint32_t kWidth = 8;
constexpr ValueNumber kInput = 2;
constexpr ValueNumber kCopied = 10;
constexpr ValueNumber kMasked = 11;

struct SMaskedWriteCase {
    const char* Name;
    SILSwizzle Read; // of the masked write's result, which writes x alone
    bool KeepsTheAdd;
};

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
    CBlockProgram program(ShaderStage::Vertex, kWidth);
    program.Write = [](COrvLIRInstructionList& list) {
        CLIRContext& context = list.GetContext();
        auto& move = list.Append(CreateCPALUInstruction(context, ParallelOp::IMOV, kWidth));
        move.SetDestination(0, kCopied);
        move.SetSource(0, kInput);
        auto& add = list.Append(CreateCPALUInstruction(context, ParallelOp::IADD_I, kWidth));
        add.SetDestination(0, kMasked);
        add.SetSource(0, kCopied);
        add.RecordSourceLiteral(0, 5);
        add.Destination().WriteMask = kMaskX;
        add.AddImplicitSourcesForPartialWrites();
        add.FindPreviousValue(0)->Values = {kCopied};
        auto& use = list.Append(CreateDataMovementInstruction(context, DataMovementOp::USEREG, kWidth, 1));
        use.SetSource(0, kMasked);
        use.Source().Swizzle = GetParam().Read;
    };
    Platform::SAdapterInfo adapter = {.Platform = {.Generation = Platform::Generation::Ryss_0}};
    COrvShaderSymbolTable symbols(1, {});
    symbols.TakePayloadRegisters(4);
    symbols.NewValue(kMasked + 1 - symbols.GetValueCount());
    COrvKernelFunctionList kernel(adapter, CompileOptions::kRyssParallel, program, symbols);
    ASSERT_EQ(kernel.Initialize(nullptr), Status::Success);

    bool checked = false;
    SPipelineRequest request;
    request.Observer = [&](std::string_view pass, const COrvKernelFunctionList& narrowed) {
        if (pass != "NarrowChannels") {
            return;
        }
        checked = true;
        std::optional<ValueNumber> moved;
        bool hasAdd = false;
        bool copiesIt = false;
        for (const COrvLIRBasicBlock& block : narrowed.Functions().front().Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                moved = instruction.Is(ParallelOp::IMOV) ? std::optional(instruction.DestinationValue(0)) : moved;
                hasAdd |= instruction.Is(ParallelOp::IADD_I);
                copiesIt |= instruction.IsCopyRegOrFlag() && moved && instruction.Source().Value() == *moved;
            }
        }
        EXPECT_EQ(hasAdd, GetParam().KeepsTheAdd) << narrowed.ToString();
        EXPECT_EQ(copiesIt, !GetParam().KeepsTheAdd) << narrowed.ToString();
    };
    SPipelineResult result;
    ASSERT_EQ(RunKernelPassPipeline(kernel, request, result), Status::Success);
    EXPECT_TRUE(checked);
}

INSTANTIATE_TEST_SUITE_P(, CMaskedWriteTest, testing::ValuesIn(kMaskedWriteCases),
                         [](const auto& row) { return row.param.Name; });

} // namespace
} // namespace Orrin3D::Tests
