#include "brisk/front/passes/call_depth_analysis.h"

#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"
#include "brisk/front/shader_compiler.h"
#include "brisk/interface/compiler.h"
#include "brisk/interface/declarations.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::OperandType;

// Direct3D nests 32 calls below the main program; the hull shader's phase entries add one level.
constexpr int32_t kDepthLimit = 33;
constexpr int32_t kHullDepthLimit = 34;

CallGraph BuildCallGraph(const CDeclarations& declarations, const DecodedInstruction* records, uint32_t count)
{
    const uint32_t bodies = declarations.GetFunctionBodyCount();
    CallGraph graph;
    uint32_t current = 0;
    std::vector<uint32_t> callees;
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (Is(record, Call)) {
            callees.push_back(bodies + LabelNumber(record.Operands[0]) + 1);
        } else if (Is(record, CallC)) {
            callees.push_back(bodies + LabelNumber(record.Operands[1]) + 1);
        } else if (Is(record, FCall)) {
            for (uint32_t body : InterfaceCallBodies(declarations, record)) {
                callees.push_back(body + 1);
            }
        } else if (Is(record, Label)) {
            graph[current].Callees = std::move(callees);
            callees.clear();
            const SDecodedOperand& label = record.Operands[0];
            current = LabelNumber(label) + (HasType(label, OperandType::Label) ? bodies : 0) + 1;
        }
    }
    graph[current].Callees = std::move(callees);
    return graph;
}

} // namespace

int32_t ComputeCallDepth(CallGraph& graph, uint32_t node, int32_t budget)
{
    if (budget == 0) {
        return 0;
    }
    // A node met again while it is being computed lies on a cycle, which goes round until any budget is spent.
    constexpr int32_t kOnChain = -1;
    if (graph[node].Done) {
        return graph[node].Depth == kOnChain ? budget : graph[node].Depth;
    }
    graph[node].Done = true;
    graph[node].Depth = kOnChain;
    // Computing a callee may add nodes to the map, which keeps every entry in place; the list is copied all the same.
    const std::vector<uint32_t> callees = graph[node].Callees;
    int32_t depth = 0;
    for (uint32_t callee : callees) {
        depth = std::max(depth, ComputeCallDepth(graph, callee, budget - 1) + 1);
    }
    graph[node].Depth = depth;
    return depth;
}

bool AnalyseCallDepth(const CDeclarations& declarations, const DecodedInstruction* records, uint32_t count,
                      uint32_t stage)
{
    CallGraph graph = BuildCallGraph(declarations, records, count);
    const int32_t limit = stage == ToNumber(ShaderStage::Hull) ? kHullDepthLimit : kDepthLimit;
    return ComputeCallDepth(graph, 0, limit) >= limit;
}

} // namespace WGFShaderCompiler
