#pragma once

#include "orrin3d/compiler/analysis/graph/control_flow_graph.h"

namespace Orrin3D {

// For each block, in ascending order: the values that channels keep while they are disabled there. The thread runs
// through the code that a channel jumps over, and through the further turns of a loop that the channel has left, and
// nothing that it does meanwhile may harm what is live where the channel waits. Liveness must be current.
std::vector<std::vector<ValueNumber>> FindParkedValues(const COrvLIRControlFlowGraph& graph);

// For each block, the indexes of the blocks at which channels may wait while it runs.
std::vector<std::vector<uint32_t>> FindWaitTargets(const COrvLIRControlFlowGraph& graph);

} // namespace Orrin3D
