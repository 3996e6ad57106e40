#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

#include <span>

namespace Orrin3D {

// Moves instructions between blocks: into the conditional code that alone reads them, so that they run only on the
// paths that need them, and out of loops. Only instructions that compute from their sources alone, channel by
// channel, and that no write to memory can change, are moved.

// The block below `block` that all readers of the instruction lie in, deeper in conditionals but not in loops; null
// when it stays. Gives the readers.
COrvLIRBasicBlock* FindSinkTarget(const COrvLIRBasicBlock& block, const COrvLIRInstruction& instruction,
                                  const COrvSSAMappingTable& table, std::vector<COrvLIRInstruction*>& users);

// Sinks what it can of the block, from its last instruction to its first. Returns whether it moved any.
bool SinkInstructions(COrvLIRBasicBlock& block, const COrvSSAMappingTable& table, const COrvShaderSymbolTable& symbols);

// Every block that dominates others, in every function. Returns whether anything moved; liveness is then stale.
bool SinkIntoConditionalCode(COrvKernelFunctionList& kernel);

// Where a hoisted instruction goes: before `Position` in `Block`. A result that is live out of `Reference`, the
// loop's block that carries values round, keeps its value number in the loop through a copy.
struct SHoistTarget {
    const COrvLIRBasicBlock& Reference;
    COrvLIRBasicBlock& Block;
    COrvLIRInstruction* Position;
};

// Moves an instruction out of its block, gives it the new source values (0 beyond those given), and leaves a copy
// for every result that the loop carries. Returns the instruction in `block` to go on from: the last copy, or the
// one before the moved instruction, or null at the start of the block.
COrvLIRInstruction* HoistInstruction(COrvLIRBasicBlock& block, COrvLIRInstruction& instruction,
                                     const SHoistTarget& target, std::span<const ValueNumber> newSources,
                                     COrvShaderSymbolTable& symbols, COrvSSAMappingTable& table);

} // namespace Orrin3D
