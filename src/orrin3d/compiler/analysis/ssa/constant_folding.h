#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Lets every instruction use the constants that those before it are known to produce.
void FoldConstants(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
