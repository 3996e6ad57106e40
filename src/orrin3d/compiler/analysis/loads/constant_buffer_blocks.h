#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"
#include "orrin3d/compiler/lir/records/load_blocks.h"

#include <vector>

namespace Orrin3D {

class COrvShaderSymbolTable;

// Which loads of constant-buffer elements the pass merges: those at a literal element, or those through an index.
enum class ConstantBlockForm : uint8_t {
    Direct,
    Indexed,
};

// Loads of neighbouring elements of one aligned block of a buffer become one load of the block, and a block that a
// dominating block has loaded is not loaded again. `merged` holds the blocks that the dominators have described, and
// receives those of this block. The readers of each single load then read its element of the block load: a register
// holds two elements, the second at dword 4. An index that the block computed by adding a literal to another value
// counts as that value, with the literal in the offset. Returns whether anything was rewritten; the single loads are
// left for dead-code removal.
bool BuildConstantBufferBlocks(COrvLIRBasicBlock& block, ConstantBlockForm form,
                               std::vector<SOrvConstantAccess>& merged, COrvSSAMappingTable& table,
                               COrvShaderSymbolTable& symbols);

// Of every function, walking its dominator tree. In SSA form, with the def-use table current.
bool BuildConstantBufferBlocks(COrvKernelFunctionList& kernel, ConstantBlockForm form);

} // namespace Orrin3D
