#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Sweeps out the instructions that are marked Removed.
void PurgeDeletedInstructions(COrvKernelFunctionList& kernel);

// In SSA form: removes the instructions without side effects whose results nobody reads. The def-use table is current
// afterwards, whatever it was before.
void EliminateDeadInstructions(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
