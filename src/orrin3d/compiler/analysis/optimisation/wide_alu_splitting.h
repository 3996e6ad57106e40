#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Replaces a channel-serial operation of sixteen channels whose result is mostly taken apart into its halves again by
// two of eight channels, one for each half: the splits of its result are folded into the halves, sixteen-channel
// readers get a join of them, and each source is taken from the join that made it or from a new split. In SSA form,
// with the def-use table current. Each half runs as the quarter of its channels, which every generation encodes.
void SplitWideALUInstructions(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols);
void SplitWideALUInstructions(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
