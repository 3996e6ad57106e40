#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Marks the sampler messages and render-target writes that a further message of their run follows (the same nonzero
// sequence index, the same kind, one right after the other) to be sent with atomic thread control, unless the
// responses of two of the run arrive in one register, or two of the run whose payloads were computed into their
// message registers share one. The last of a run is left as it is: what follows it is no part of the run. After
// register allocation, when the values are registers.
void MarkAtomicSendRuns(COrvLIRBasicBlock& block);
void MarkAtomicSendRuns(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
