#pragma once

#include "orrin3d/compiler/analysis/pipeline.h"

namespace Orrin3D {

// Replaces the values of a kernel that has left SSA form by registers, and fills in the result. Flags are spilled
// whenever they must be; registers only if the request allows it and no retry is due.
Status AllocateRegisters(COrvKernelFunctionList& kernel, const SPipelineRequest& request, SPipelineResult& result);

} // namespace Orrin3D
