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

// What decides which load brings the rows of an indexed block.
struct SConstantBlockTarget {
    uint32_t ExecWidth = 8;
    bool SamplerLoads = false;  // the adapter reads constants through an index by the sampler
    uint32_t ProgramLength = 0; // instructions of the shader's program
};

// Loads of neighbouring elements of one aligned block of a buffer become one load of the block, and a block that a
// dominating block has loaded is not loaded again. `merged` holds the blocks that the dominators have described, and
// receives those of this block. The readers of each single load then read its element of the block load: a register
// holds two elements, the second at dword 4. An index that the block computed by adding a literal to another value
// counts as that value, with the literal in the offset. At width 4, where a value is half a register, each element
// of a direct block and each instance's row of an indexed one comes in a value of its own, which a split after the
// block load hands to the readers. Returns whether anything was rewritten; the single loads are left for dead-code
// removal. Single loads of either indexed form are taken alike; the target decides the form of the block load.
bool BuildConstantBufferBlocks(COrvLIRBasicBlock& block, ConstantBlockForm form, const SConstantBlockTarget& target,
                               std::vector<SOrvConstantAccess>& merged, COrvSSAMappingTable& table,
                               COrvShaderSymbolTable& symbols);

// Of every function, walking its dominator tree. In SSA form, with the def-use table current. The target is the
// kernel's width and adapter, with the length of the shader's program.
bool BuildConstantBufferBlocks(COrvKernelFunctionList& kernel, ConstantBlockForm form, uint32_t programLength);

} // namespace Orrin3D
