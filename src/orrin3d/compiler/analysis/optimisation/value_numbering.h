#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

#include <unordered_map>

namespace Orrin3D {

// Whether an instruction may stand in for a later one with the same key. Reads of memory that a store, an atomic
// or a barrier can change in between never may, since the walk does not look at what lies between the two.
bool IsValueNumberable(const COrvLIRInstruction& instruction);

// The results of the copies that the walk has met, each to the value that it copied.
using CCopyMap = std::unordered_map<ValueNumber, ValueNumber>;

// What the walk knows of the blocks that dominate the one it is in.
struct SValueNumberingScopes {
    COrvLIRValueNumberingHashTable Keys; // to the first value of the instruction that has the key
    std::unordered_map<ValueNumber, COrvLIRInstruction*> Definers;
    CCopyMap Copies; // of the whole walk: in SSA form a copy's result stands for its source wherever it is read
};

// Lets the instruction read, in place of each whole operand that copies made, the operand that the first of those
// copies read; then notes what the instruction copies, if it is such a copy itself. So two equal instructions of which
// one reads a value and the other its copy get the same key.
void ForwardCopySources(COrvLIRInstruction& instruction, CCopyMap& copies, const COrvShaderSymbolTable& symbols,
                        COrvSSAMappingTable& table);

// Gives the readers of each value that an earlier equal instruction in this block or a dominating one computed
// already that earlier value, and marks the later instruction removed. The block's own entries go into the innermost
// open scope. What the block's phis merge is forgotten first, as nothing after a phi reads what it merged.
void NumberBlockValues(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, SValueNumberingScopes& scopes,
                       const COrvShaderSymbolTable& symbols);

// Walks the dominator tree of every function, with one table scope for each block's subtree.
void NumberValues(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
