#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Hands the result of a channel-serial float add or multiply to the adds that read it through the accumulator, when
// nothing else reads it and nothing between them writes the accumulator: the producer then writes the accumulator and
// has no destination, and each consumer reads it in source 0 instead of a register. Walks each block from its last
// instruction to its first, after the phis are gone and before the last liveness analysis. Registers below
// `firstTemporary` are never chained: they are read where the code does not show it.
void ChainThroughAccumulator(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, ValueNumber firstTemporary);
void ChainThroughAccumulator(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
