#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"
#include "orrin3d/compiler/analysis/loads/constant_load_groups.h"

#include <deque>
#include <memory>
#include <unordered_map>

namespace Orrin3D {

class COrvShaderSymbolTable;

// The groups of a function's scattered constant loads and the loads they hold. Every load of a group lies in the block
// of its first load or in one that block dominates.
struct SConstantLoadGroups {
    std::deque<SConstantLoadReference> References;
    std::vector<std::unique_ptr<SConstantLoadGroup>> Groups;                  // in the order in which they were started
    std::unordered_map<const COrvLIRInstruction*, COrvLIRBasicBlock*> Blocks; // of the loads
};

// Walks the dominator tree: a load joins a group of its block or of a dominating one as the mode lets it, or starts a
// group of its own. A group leaves the search when the walk leaves the block that started it.
SConstantLoadGroups CollectConstantBufferLoadGroups(COrvLIRControlFlowGraph& graph, const COrvSSAMappingTable& table,
                                                    ConstantGroupingMode mode);

// Replaces each group of direct loads by one load of its register (or at eight channels of its two registers) in the
// place of its first load, and each load by a move that replicates its channel of that. A group of indexed loads is
// served the same way by a load of each register through the index in registers; its first load was placed at the
// entry, so the index is the same in every channel, as the block load that reads the first channel's needs.
void MergeConstantBufferLoads(SConstantLoadGroups& groups, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols);

// Of every function, at the grouping level of the options; level 0 changes nothing. In SSA form, with the def-use table
// current.
void MergeConstantBufferLoads(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
