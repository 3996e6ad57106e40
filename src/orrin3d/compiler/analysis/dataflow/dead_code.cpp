#include "orrin3d/compiler/analysis/dataflow/dead_code.h"

#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

// Rebuilding the table is cheaper than taking many readers out of a long list one by one.
void PurgeDeletedInstructions(COrvKernelFunctionList& kernel)
{
    kernel.ForEachBlock([](COrvLIRBasicBlock& block) {
        for (COrvLIRInstruction& instruction : block.Instructions) {
            if (instruction.PassState().Removed) {
                block.Instructions.Remove(instruction);
            }
        }
    });
    if (kernel.ValueTable().IsActive()) {
        kernel.RebuildValueTable();
    }
}

void EliminateDeadInstructions(COrvKernelFunctionList& kernel)
{
    std::vector<uint32_t> reads(kernel.Symbols().GetValueCount());
    kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
        instruction.ForEachSourceValue([&](ValueNumber value) { reads[value] += !instruction.PassState().Removed; });
    });
    const auto markIfUnused = [&](COrvLIRInstruction& instruction) {
        bool isUsed =
            instruction.GetDestinationValueCount() == 0 || instruction.HasSideEffects() || instruction.IsEndOfThread();
        instruction.ForEachDestinationValue([&](ValueNumber value) { isUsed |= reads[value] != 0; });
        if (!isUsed && !std::exchange(instruction.PassState().Removed, true)) {
            instruction.ForEachSourceValue([&](ValueNumber value) { --reads[value]; });
        }
    };
    for (COrvKernelFunction& function : kernel.Functions()) {
        for (COrvLIRBasicBlock& block : function.Graph.Blocks() | std::views::reverse) {
            std::ranges::for_each(block.Instructions.Reversed(), markIfUnused);
        }
    }
    PurgeDeletedInstructions(kernel);
}

} // namespace Orrin3D
