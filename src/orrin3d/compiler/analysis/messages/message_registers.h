#pragma once

#include "orrin3d/compiler/analysis/pipeline.h"

namespace Orrin3D {

// Gives every send its run of the message register file, round a ring so that neighbours need not wait for each other.
// A result that nothing but a send of its block reads is computed straight into that run.
void AssignMessageRegisters(COrvKernelFunctionList& kernel, const SPipelineRequest& request);

} // namespace Orrin3D
