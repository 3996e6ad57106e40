#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Replaces phis, imports and exports by copies, most of which the allocator coalesces, and deactivates the def-use
// table. The values that these copies write are then the only ones with several definitions.
void ReplacePhis(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
