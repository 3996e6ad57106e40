#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// An atomic addition whose every channel addresses one place lets one channel add the sum of all increments, and
// gives each channel what it would have read. The address must come from moves of literals that placement found at
// the entry of the function, and the atomic and the moves must stand outside loops, in blocks that no decision of
// the channels controls. The moves are then made for every channel, so that the channel that sends finds its address
// whichever channels are on, without overwriting a value that a channel which is off still holds.

// Rewrites the atomic additions of one block. New values are numbered from the symbol table.
void RewriteComputeAddressSources(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols);

// Every block of every function. Placement must be current.
void RewriteComputeAddresses(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
