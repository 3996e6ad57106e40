#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// The values that placement found the same in every channel, computed once. Only those whose inputs are all such
// values, and whose readers can all read one channel of them or are candidate copies and phis, stay candidates.

// Takes the candidacy from an instruction with an input that is not a candidate, and from the inputs of every reader
// that neither takes propagated sources nor is a candidate copy or phi. Returns whether it took any.
bool PrunePlacementMode(COrvLIRBasicBlock& block, COrvSSAMappingTable& table);

// Puts each candidate into its form of one channel, and makes its readers read that channel alone. A candidate that
// has no such form stops being one. Fails when a candidate is neither a copy, a phi nor channel-serial arithmetic.
[[nodiscard]] Status ConvertUniformInstructions(COrvLIRBasicBlock& block, COrvSSAMappingTable& table);

// Prunes the candidates of every block until none is taken, then converts them. Placement must be current.
[[nodiscard]] Status ConvertUniformValues(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
