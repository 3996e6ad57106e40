#include "orrin3d/compiler/analysis/allocation/parked_values.h"

namespace Orrin3D {

namespace {

struct SLoop {
    uint32_t Header;
    uint32_t End;
};

// The first block that can run while a channel waits at `target`.
uint32_t FindStartOfWait(const COrvLIRBasicBlock& target, std::span<const SLoop> loops)
{
    uint32_t start = target.Index;
    for (const COrvLIRBasicBlock* source : target.Predecessors) {
        start = std::min(start, source->Index + 1);
        if (source->Depths.Loop > target.Depths.Loop) {
            for (const SLoop& loop : loops) {
                const bool isLeft =
                    loop.Header <= source->Index && source->Index <= loop.End && loop.End < target.Index;
                start = isLeft ? std::min(start, loop.Header) : start;
            }
        }
    }
    return start;
}

} // namespace

std::vector<std::vector<ValueNumber>> FindParkedValues(const COrvLIRControlFlowGraph& graph)
{
    std::vector<SLoop> loops;
    for (const COrvLIRBasicBlock& block : graph.Blocks()) {
        for (const COrvLIRBasicBlock* successor : block.Successors) {
            if (successor->Index <= block.Index) {
                loops.push_back({successor->Index, block.Index});
            }
        }
    }
    std::vector<std::vector<ValueNumber>> parked(graph.GetBlockCount());
    for (const COrvLIRBasicBlock& target : graph.Blocks()) {
        const uint32_t end = target.Index + (target.Reconverges() && target.Predecessors.size() > 1);
        for (uint32_t block = FindStartOfWait(target, loops); block < end; ++block) {
            std::ranges::transform(target.LiveIn, std::back_inserter(parked[block]), &SLiveValue::Value);
        }
    }
    for (std::vector<ValueNumber>& values : parked) {
        std::ranges::sort(values);
        values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    return parked;
}

} // namespace Orrin3D
