/*
 * Walks a block once, offering each instruction first to the rewrites that alter it where it
 * stands and then to those that build a replacement. The walk itself splices a replacement in: the
 * old definer goes out, then any preparatory moves and the new instruction come in. The
 * kernel-wide form does this for each block and sweeps unused instructions once at the end.
 */
#include "orrin3d/compiler/analysis/optimisation/peephole.h"

#include "orrin3d/compiler/analysis/dataflow/dead_code.h"
#include "orrin3d/compiler/analysis/optimisation/comparison_folding.h"
#include "orrin3d/compiler/analysis/optimisation/math_function_rewrites.h"
#include "orrin3d/compiler/analysis/optimisation/multiply_add_fusion.h"
#include "orrin3d/compiler/analysis/optimisation/partial_write_forwarding.h"
#include "orrin3d/compiler/lir/parallel/opcode.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

namespace {

// Has to cover the additions in the fusion table, as one left out here would not reach
// FuseMultiplyAdd.
bool IsAddition(const COrvLIRInstruction& instruction)
{
    return instruction.Is(SerialOp::FADD) || instruction.Is(SerialOp::DADD) || instruction.Is(ParallelOp::FADD) ||
           instruction.Is(ParallelOp::DADD);
}

SPeepholeRewrite FindRewrite(const COrvLIRInstruction& instruction, const SPeepholeOptions& options,
                             const COrvSSAMappingTable& table)
{
    SPeepholeRewrite rewrite;
    if (instruction.IsFlowControl()) {
        rewrite.Replacement = FoldCompareAndBranch(instruction, table);
        if (!rewrite.Replacement) {
            rewrite.Replacement = FoldChannelBranchCondition(instruction, table);
        }
    } else if (instruction.Is(SerialOp::FRCP) || instruction.Is(ParallelOp::FRCP)) {
        rewrite = RewriteReciprocalRoot(instruction, table, options.Symbols);
    } else if (instruction.Is(SerialOp::FEXP2) || instruction.Is(ParallelOp::FEXP2)) {
        // With this workaround set, FEXP2 is left as it stands, for no later case of the chain is
        // tried.
        if (!options.Adapter.Has(Platform::Workaround::PowerExpansion)) {
            rewrite = FusePower(instruction, table, options.Symbols);
        }
    } else if (options.FusesMultiplyAdd && IsAddition(instruction)) {
        rewrite.Replacement = FuseMultiplyAdd(instruction, table);
    }
    return rewrite;
}

// The rewrites that change an instruction, or the readers of its flag, where it stands.
bool RewriteInPlace(COrvLIRInstruction& instruction, COrvSSAMappingTable& table)
{
    if (instruction.Is(SerialOp::FSEL) || instruction.Is(SerialOp::ISEL) || instruction.Is(SerialOp::USEL)) {
        return FoldFlagRoundTrip(instruction, table);
    }
    if (instruction.Is(SerialOp::DISCARD_FCMP) || instruction.Is(SerialOp::DISCARD_ICMP) ||
        instruction.Is(SerialOp::DISCARD_UCMP)) {
        return FoldCompareOfCompare(instruction, table);
    }
    if (instruction.IsFlowControl()) {
        return FoldBranchCondition(instruction, table);
    }
    if (instruction.GetKind() == LIRKind::ParallelALU) {
        // The result lives on in the second write, so a chain folds step by step as the walk
        // reaches each one: x merges into y, then xy into z.
        return MergePartialWrites(instruction, table);
    }
    return instruction.GetKind() == LIRKind::SerialComparison && FoldSerialComparison(instruction, table);
}

} // namespace

bool ApplyPeepholes(COrvLIRBasicBlock& block, const SPeepholeOptions& options, COrvSSAMappingTable& table)
{
    bool changed = false;
    for (COrvLIRInstruction* instruction = block.Instructions.GetFirst(); instruction;) {
        // Fetched first because the instruction may leave the block. New instructions go in front
        // of it, so this walk does not offer them again.
        COrvLIRInstruction* next = instruction->GetNext();
        if (RewriteInPlace(*instruction, table)) {
            changed = true;
            // A merged write is only marked and has already left the value table, so no
            // replacement may be sought for it.
            if (instruction->PassState().Removed) {
                instruction = next;
                continue;
            }
        }
        SPeepholeRewrite rewrite = FindRewrite(*instruction, options, table);
        if (rewrite.Replacement) {
            // The replacement defines the same values, so the old definer leaves the table first.
            block.RemoveInstruction(*instruction, table);
            // The moves go in before the replacement that reads them; unused slots are null.
            for (LIRPtr<>& before : rewrite.Before) {
                if (before) {
                    block.Insert(next, std::move(before), table);
                }
            }
            block.Insert(next, std::move(rewrite.Replacement), table);
            changed = true;
        }
        instruction = next;
    }
    return changed;
}

void ApplyPeepholes(COrvKernelFunctionList& kernel, bool fusesMultiplyAdd)
{
    const SPeepholeOptions options = {kernel.GetAdapter(), fusesMultiplyAdd, &kernel.Symbols()};
    bool changed = false;
    // The call stands left of `||` so that an earlier change does not short-circuit it and skip
    // the remaining blocks.
    kernel.ForEachBlock(
        [&](COrvLIRBasicBlock& block) { changed = ApplyPeepholes(block, options, kernel.ValueTable()) || changed; });
    if (changed) {
        EliminateDeadInstructions(kernel);
    }
}

} // namespace Orrin3D
