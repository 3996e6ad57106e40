/*
 * Splits a kernel at its recorded block ends, builds a dependence graph for each block and writes
 * the instructions back in the order the graph chose. Blocks that may not be reordered get a graph
 * as well, so the cycle totals cover the whole kernel. The code is changed in place, block by
 * block, and the cycle figures are read after scheduling.
 */
#include "orrin3d/compiler/eu/scheduler/scheduler.h"

#include <algorithm>
#include <atomic>

namespace Orrin3D {

namespace ISAScheduler {

namespace {

constexpr size_t kShortestScheduledBlock = 3;

std::atomic<uint32_t> g_SchedulerCount;

// The instructions of one node are written next to each other. The order has to name each node
// exactly once, because the output position is not checked against the end of the block.
void WriteBack(const CDependenceDAG& graph, std::span<SEUInstruction> block)
{
    auto next = block.begin();
    for (const uint32_t node : graph.GetScheduledOrder()) {
        for (const CInstInfo& info : graph.GetInstructions(graph.GetNodes()[node])) {
            *next++ = info.GetInstruction().GetInstruction();
        }
    }
}

} // namespace

CScheduler::CScheduler(Platform::Generation generation, KernelKind kind)
    : m_Generation(generation), m_Kind(kind), m_SerialNumber(++g_SchedulerCount)
{
}

Status CScheduler::ScheduleKernel(std::span<SEUInstruction> code, std::span<const uint32_t> blockEnds)
{
    const auto hasReservedSize = [this](const SEUInstruction& instruction) {
        return CEUInstructionDecoder(m_Generation, instruction).GetExecSize() == 0;
    };
    // Checked for the whole kernel before any block is touched, since building a graph needs valid
    // sizes and a failure must leave the code as it was.
    if (std::ranges::any_of(code, hasReservedSize)) {
        return Status::Failed;
    }

    size_t start = 0;
    for (uint32_t number = 0; start < code.size(); ++number) {
        const bool isRecorded = number < blockEnds.size();
        // A block end is the index of the block's last instruction. Ends 4 and 9 in a kernel of 12
        // give 0 to 4, 5 to 9 and an unrecorded rest of 10 to 11.
        const size_t end = isRecorded ? std::min<size_t>(blockEnds[number] + 1, code.size()) : code.size();
        if (end <= start) {
            // A repeated end closes no new block but still uses up its number.
            continue;
        }
        const std::span<SEUInstruction> block = code.subspan(start, end - start);
        m_Blocks.push_back({number, CDependenceDAG(m_Generation, block)});
        CDependenceDAG& graph = m_Blocks.back().Graph;
        if (isRecorded && block.size() >= kShortestScheduledBlock && !graph.HasIndirectInstruction()) {
            graph.Schedule();
            WriteBack(graph, block);
        }
        start = end;
    }
    return Status::Success;
}

uint32_t CScheduler::GetCycleRatio() const
{
    uint32_t channelGroups = 0;
    for (const SBasicBlock& block : m_Blocks) {
        channelGroups += block.Graph.CountChannelGroups();
    }
    return channelGroups == 0 ? 0 : GetScheduledCycles() / channelGroups;
}

uint32_t CScheduler::GetScheduledCycles() const
{
    uint32_t cycles = 0;
    for (const SBasicBlock& block : m_Blocks) {
        cycles += block.Graph.GetScheduledCycles();
    }
    return cycles;
}

} // namespace ISAScheduler

Status RunInstructionScheduler(COrvCodeGeneratorContext& context, bool enabled, uint32_t* cycleRatio,
                               uint32_t* scheduledCycles)
{
    const std::vector<uint32_t> blockEnds = context.TakeBlockEnds();
    if (!enabled || blockEnds.empty()) {
        return Status::Success;
    }
    ISAScheduler::CScheduler scheduler(context.GetGeneration(), context.GetSetup().Kind);
    // A failure leaves the scheduler without blocks, so both results are then stored as 0.
    const Status status = scheduler.ScheduleKernel(context.GetInstructions(), blockEnds);
    if (cycleRatio) {
        *cycleRatio = scheduler.GetCycleRatio();
    }
    if (scheduledCycles) {
        *scheduledCycles = scheduler.GetScheduledCycles();
    }
    return status;
}

} // namespace Orrin3D
