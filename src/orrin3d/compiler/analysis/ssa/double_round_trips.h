#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

class COrvLIRBasicBlock;

// Lets a double-precision reader of a value that was split into its halves and joined again, unchanged, read the
// value that was split. The splits and joins stay for the unused-result sweep. In SSA form, with the def-use table
// current.
void BypassDoublePrecisionRoundTrips(COrvKernelFunctionList& kernel);
void BypassDoublePrecisionRoundTrips(COrvLIRBasicBlock& block, COrvSSAMappingTable& table);

} // namespace Orrin3D
