#pragma once

#include "orrin3d/compiler/analysis/graph/control_flow_graph.h"

namespace Orrin3D {

// Appends the instructions of a function body to a list.
using CBodySource = std::function<Status(uint32_t body, COrvLIRInstructionList& list)>;

// Moves a function's instructions into the blocks of an empty graph, with the bodies that an interface call may reach
// laid out behind that call. Fails if the branches do not nest or a label is missing.
Status BuildControlFlowGraph(COrvLIRControlFlowGraph& graph, COrvLIRInstructionList& list, bool singlePath,
                             const CBodySource& bodies);

} // namespace Orrin3D
