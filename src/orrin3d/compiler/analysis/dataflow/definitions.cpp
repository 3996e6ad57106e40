/*
 * Works out, block by block, which values an instruction may have written and which are sure to be
 * written. The two questions read different callee summaries: WrittenValues for the first,
 * DefinedOnEveryPath for the second. The driver clears the must-sets, repeats the block step until
 * a function settles, then publishes the exit block's set as the summary that callers pick up.
 */
#include "orrin3d/compiler/analysis/dataflow/definitions.h"

#include <cassert>
#include <ranges>

namespace Orrin3D {

namespace {

// The pipeline refuses a call of a missing subroutine before any analysis runs.
const COrvKernelFunction& CalleeOf(const COrvKernelFunctionList& kernel, const COrvLIRInstruction& call)
{
    const COrvKernelFunction* callee = kernel.FindCallee(call);
    assert(callee != nullptr);
    return *callee;
}

} // namespace

void CollectDefinedValues(const COrvKernelFunctionList& kernel, const COrvLIRBasicBlock& block, CValueSet& defined)
{
    for (const COrvLIRInstruction& instruction : block.Instructions) {
        instruction.ForEachDestinationValue([&](ValueNumber value) { defined.Insert(value); });
        if (instruction.IsCall()) {
            defined |= CalleeOf(kernel, instruction).WrittenValues;
        }
    }
}

bool ComputeMustDefined(const COrvKernelFunctionList& kernel, COrvLIRBasicBlock& block)
{
    CValueSet defined;
    // A block without predecessors starts from the empty set, so a function's entry claims nothing
    // of what its callers defined before the call.
    if (!block.Predecessors.empty()) {
        defined = block.Predecessors.front()->MustDefined;
        for (const COrvLIRBasicBlock* predecessor : block.Predecessors | std::views::drop(1)) {
            // Predecessors that hold {1, 2} and {2, 3} leave {2}.
            defined &= predecessor->MustDefined;
        }
    }
    for (const COrvLIRInstruction& instruction : block.Instructions) {
        instruction.ForEachDestinationValue([&](ValueNumber value) { defined.Insert(value); });
        if (instruction.IsCall()) {
            defined |= CalleeOf(kernel, instruction).DefinedOnEveryPath;
        }
    }
    if (defined == block.MustDefined) {
        return false;
    }
    block.MustDefined = std::move(defined);
    return true;
}

void ComputeMustDefinedValues(COrvKernelFunctionList& kernel)
{
    for (COrvKernelFunction& function : kernel.Functions()) {
        // The step reads these sets as inputs, so leftovers of an earlier run could feed back
        // through loops and calls.
        function.DefinedOnEveryPath.Clear();
        for (COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            block.MustDefined.Clear();
        }
    }
    // A callee's summary feeds its callers' blocks, so the functions are solved again until no summary grows.
    for (bool changed = true; changed;) {
        changed = false;
        for (COrvKernelFunction& function : kernel.Functions()) {
            for (bool blockChanged = true; blockChanged;) {
                blockChanged = false;
                for (COrvLIRBasicBlock& block : function.Graph.Blocks()) {
                    blockChanged |= ComputeMustDefined(kernel, block);
                }
            }
            // Other functions see nothing but this summary, so a change inside the blocks alone
            // asks for no further round.
            if (!(function.Graph.GetExit().MustDefined == function.DefinedOnEveryPath)) {
                function.DefinedOnEveryPath = function.Graph.GetExit().MustDefined;
                changed = true;
            }
        }
    }
}

} // namespace Orrin3D
