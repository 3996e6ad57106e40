#pragma once

#include "orrin3d/compiler/analysis/allocation/interference_graph.h"

namespace Orrin3D {

// Merges the two sides of every move that can do without it: register copies, splits, joins, payloads and partly
// written registers with the values that they keep, and, when `mergesFlags` holds, the same moves between flags. The
// smaller group goes into the larger as a whole and is left empty. The instructions are not touched, so a colouring
// that fails can start again without this.
void CoalesceMoves(COrvLIRInterferenceGraph& graph, const SCompileOptions& options, bool mergesFlags = true);

} // namespace Orrin3D
