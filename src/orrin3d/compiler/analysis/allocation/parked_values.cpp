#include "orrin3d/compiler/analysis/allocation/parked_values.h"

namespace Orrin3D {

namespace {

struct SLoop {
    uint32_t Header;
    uint32_t End;
};

// The first block that can run while a channel waits at `target`. The thread runs on from where the channel left,
// and wherever a backward jump in that stretch leads: the earlier turns of a loop that the channel has left, and an
// earlier case body that a later one falls through to, which is no loop at all.
uint32_t FindStartOfWait(const COrvLIRBasicBlock& target, std::span<const SLoop> loops)
{
    uint32_t start = target.Index;
    uint32_t left = target.Index;
    for (const COrvLIRBasicBlock* source : target.Predecessors) {
        start = std::min(start, source->Index + 1);
        left = std::min(left, source->Index);
    }
    for (bool grown = true; grown;) {
        grown = false;
        for (const SLoop& loop : loops) {
            if (left <= loop.End && loop.End < target.Index && loop.Header < start) {
                start = loop.Header;
                left = std::min(left, loop.Header);
                grown = true;
            }
        }
    }
    return start;
}

} // namespace

std::vector<std::vector<uint32_t>> FindWaitTargets(const COrvLIRControlFlowGraph& graph)
{
    std::vector<SLoop> loops;
    for (const COrvLIRBasicBlock& block : graph.Blocks()) {
        for (const COrvLIRBasicBlock* successor : block.Successors) {
            if (successor->Index <= block.Index) {
                loops.push_back({successor->Index, block.Index});
            }
        }
    }
    std::vector<std::vector<uint32_t>> targets(graph.GetBlockCount());
    for (const COrvLIRBasicBlock& target : graph.Blocks()) {
        const uint32_t end = target.Index + (target.Reconverges() && target.Predecessors.size() > 1);
        for (uint32_t block = FindStartOfWait(target, loops); block < end; ++block) {
            targets[block].push_back(target.Index);
        }
    }
    return targets;
}

std::vector<std::vector<ValueNumber>> FindParkedValues(const COrvLIRControlFlowGraph& graph)
{
    const std::vector<std::vector<uint32_t>> targets = FindWaitTargets(graph);
    std::vector<std::vector<ValueNumber>> parked(graph.GetBlockCount());
    for (uint32_t block = 0; block < parked.size(); ++block) {
        for (const uint32_t target : targets[block]) {
            std::ranges::transform(graph.Blocks()[target].LiveIn, std::back_inserter(parked[block]),
                                   &SLiveValue::Value);
        }
    }
    for (std::vector<ValueNumber>& values : parked) {
        std::ranges::sort(values);
        values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    return parked;
}

} // namespace Orrin3D
