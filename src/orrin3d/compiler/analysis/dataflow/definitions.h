#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Adds to `defined` every value that an instruction of the block writes and, for each call, every value that the
// callee may write (its WrittenValues, which must be current). The set is not cleared first.
void CollectDefinedValues(const COrvKernelFunctionList& kernel, const COrvLIRBasicBlock& block, CValueSet& defined);

// One step of the forward must-definition analysis: the block's MustDefined becomes the values that all its
// predecessors' sets hold, with those that the block itself writes and those that its callees define on every path.
// Answers whether the set changed.
bool ComputeMustDefined(const COrvKernelFunctionList& kernel, COrvLIRBasicBlock& block);

// Runs the step over every block of every function until nothing changes, and leaves in each function's
// DefinedOnEveryPath the set of its exit block. Every set starts empty, so a block that a back edge reaches counts
// only what the paths that enter the loop define: the result may leave out a value that each path does define, and
// never holds one that some path leaves undefined.
void ComputeMustDefinedValues(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
