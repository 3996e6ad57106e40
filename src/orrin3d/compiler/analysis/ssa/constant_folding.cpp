/*
 * Walks the blocks of each function in forward order with one constant map for the whole kernel,
 * and swaps an instruction for the replacement that constant propagation returns, if any.
 */
#include "orrin3d/compiler/analysis/ssa/constant_folding.h"

#include "orrin3d/compiler/lir/records/constant_map.h"

namespace Orrin3D {

void FoldConstants(COrvKernelFunctionList& kernel)
{
    COrvSSAMappingTable& table = kernel.ValueTable();
    COrvRegImmedMap constants;
    for (COrvKernelFunction& function : kernel.Functions()) {
        for (COrvLIRBasicBlock* block : function.Graph.GetForwardOrder()) {
            for (COrvLIRInstruction& instruction : block->Instructions) {
                if (LIRPtr<> replacement = instruction.PropagateConstants(table, constants)) {
                    // The old instruction marks the place for its replacement, so it goes out
                    // last.
                    block->Insert(&instruction, std::move(replacement), table);
                    block->RemoveInstruction(instruction, table);
                }
            }
        }
    }
}

} // namespace Orrin3D
