#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Moves the instructions whose results take long to arrive (samples, constant loads, joins, splits) up to just behind
// the last instruction that computes one of their sources, so that their latency overlaps the code in between, and
// sinks the instruction that computes a render-target write's last payload value down to the write. Samples, loads
// and joins stop moving once their sources have taken `budget` components; splits always move. Samples of one message
// run move together when `keepsRuns` is set. Nothing moves across a label, a use mark or an instruction with effects.
// Within blocks, with the liveness of the blocks current; tells whether anything moved.
bool HoistLongLatencyInstructions(COrvLIRBasicBlock& block, uint32_t budget, bool keepsRuns);
bool HoistLongLatencyInstructions(COrvKernelFunctionList& kernel, uint32_t budget, bool keepsRuns);

} // namespace Orrin3D
