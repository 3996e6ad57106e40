#pragma once

#include "orrin3d/compiler/eu/scheduler/instruction_info.h"

#include <bitset>
#include <memory>
#include <span>

namespace Orrin3D::ISAScheduler {

// Why a node holds more than one instruction.
enum class BundleKind : uint8_t { None, Accumulator, DependencyControl, IndirectSend, AtomicSend };

struct SEdge {
    uint32_t To; // a later node
    DependenceType Type;
    RegisterKind Kind;
    uint32_t Latency;
    std::bitset<128> Slots{};
};

// The edges of a block, each node's together. They lie in chunks that never move, so that the nodes can point into
// them, and a long block takes a few allocations rather than a growing list for every node.
class CEdgeStore {
public:
    // Copies the edges in, and tells where they now lie.
    std::span<const SEdge> Keep(std::span<const SEdge> edges);

private:
    // Chunks grow from a small one, so that a short block keeps little, up to 64 KB: a larger block would come from
    // its own mapping, and giving that back makes the heap keep later large blocks.
    static constexpr size_t kFirstChunkEdges = 64;
    static constexpr size_t kLargestChunkEdges = 2048;

    std::vector<std::unique_ptr<SEdge[]>> m_Chunks;
    size_t m_Used = 0; // of the last chunk
    size_t m_Capacity = 0;
};

// Consecutive instructions that stay together and in order. Times are in cycles from the start of the block.
struct SDagNode {
    uint32_t First = 0; // its first instruction, which is also its id
    uint32_t Count = 0;
    BundleKind Bundle = BundleKind::None;
    bool IsBarrier = false;
    uint32_t Occupancy = 0;            // of the issue port
    std::span<const SEdge> Edges = {}; // in the graph's store
    uint32_t PredecessorCount = 0;

    uint32_t Delay = 0; // the longest path from here to the end of the block
    uint32_t EarliestTime = 0;
    uint32_t IssueTime = 0;
    uint32_t EmittedIssueTime = 0;
};

// The dependences among the instructions of a basic block, and an order of them that hides latencies.
class CDependenceDAG {
public:
    // Every instruction's execution size is valid.
    CDependenceDAG(Platform::Generation generation, std::span<const SEUInstruction> block);

    bool HasIndirectInstruction() const;

    // Finds the order and its cycles.
    void Schedule();

    // Estimates the cycles of the order in which the block was emitted.
    void ComputeEmittedOrderTiming();

    std::span<const SDagNode> GetNodes() const { return m_Nodes; }
    std::span<const CInstInfo> GetInstructions() const { return m_Instructions; }
    std::span<const CInstInfo> GetInstructions(const SDagNode& node) const
    {
        return GetInstructions().subspan(node.First, node.Count);
    }

    // Node indices; empty until scheduled.
    std::span<const uint32_t> GetScheduledOrder() const { return m_Order; }
    uint32_t GetScheduledCycles() const { return m_ScheduledCycles; }
    uint32_t GetEmittedOrderCycles() const { return m_EmittedOrderCycles; }

    // The block's work, in groups of four channels.
    uint32_t CountChannelGroups() const;

private:
    void ComputeDelays();
    void Issue(uint32_t index);

    std::vector<CInstInfo> m_Instructions;
    std::vector<SDagNode> m_Nodes;
    CEdgeStore m_Edges;
    std::vector<uint32_t> m_Order;
    uint32_t m_ScheduledCycles = 0;
    uint32_t m_EmittedOrderCycles = 0;
};

} // namespace Orrin3D::ISAScheduler
