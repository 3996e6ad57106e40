// Whether a shader's calls may nest deeper than Direct3D allows, or recurse, so that the nesting must be guarded
// when it runs. The call graph has the main program as node 0, function body k as node k + 1 and label k as node
// B + k + 1, B being the number of function bodies.
#pragma once

#include "brisk/interface/decoded_instruction.h"

#include <cstdint>
#include <map>
#include <vector>

namespace WGFShaderCompiler {

struct SCallNode {
    int32_t Depth = 0;
    bool Done = false;
    std::vector<uint32_t> Callees; // one entry a call site, in record order
};
using CallGraph = std::map<uint32_t, SCallNode>;

// The depth of the deepest chain of calls from the node, as far as `budget` reaches; a chain that comes back to a
// node on it counts as `budget` deep. Each node is computed once, so a shader of many recursive calls costs no more
// than one of a few; a depth cut short by the budget only arises where the chain from node 0 reaches the budget.
int32_t ComputeCallDepth(CallGraph& graph, uint32_t node, int32_t budget);

} // namespace WGFShaderCompiler
