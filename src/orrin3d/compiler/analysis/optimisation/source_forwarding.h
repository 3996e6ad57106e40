#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

class COrvLIRBasicBlock;

// Lets instructions read values from before the partial writes and moves that only pass them on, on every block:
// partial writes first, as long as they change, then moves. Returns whether anything changed.
bool ForwardSources(COrvLIRBasicBlock& block, COrvSSAMappingTable& table);

// Then sweeps what lost its readers.
void ForwardSources(COrvKernelFunctionList& kernel);

// The other way round: a later reader of the value that a partial write continued, which takes only channels the
// write carried over, reads the write's result, so that the older value need not live on beside it. `passed` marks
// the results of the instructions walked so far, which no later reader may be.
void ForwardPreservedChannelReads(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, std::vector<bool>& passed);
void ForwardPreservedChannelReads(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
