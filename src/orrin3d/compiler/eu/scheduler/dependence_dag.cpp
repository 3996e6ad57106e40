#include "orrin3d/compiler/eu/scheduler/dependence_dag.h"

#include "orrin3d/compiler/eu/scheduler/bundles.h"
#include "orrin3d/compiler/eu/scheduler/dependences.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <tuple>

namespace Orrin3D::ISAScheduler {

std::span<const SEdge> CEdgeStore::Keep(std::span<const SEdge> edges)
{
    if (edges.empty()) {
        return {};
    }
    if (m_Used + edges.size() > m_Capacity) {
        m_Capacity = std::max(std::min(2 * m_Capacity, kLargestChunkEdges), std::max(kFirstChunkEdges, edges.size()));
        m_Chunks.push_back(std::make_unique_for_overwrite<SEdge[]>(m_Capacity));
        m_Used = 0;
    }
    SEdge* const kept = m_Chunks.back().get() + m_Used;
    std::ranges::copy(edges, kept);
    m_Used += edges.size();
    return {kept, edges.size()};
}

CDependenceDAG::CDependenceDAG(Platform::Generation generation, std::span<const SEUInstruction> block)
{
    m_Instructions.reserve(block.size());
    for (const SEUInstruction& instruction : block) {
        m_Instructions.emplace_back(CEUInstructionDecoder(generation, instruction));
    }
    m_Nodes = FormBundles(m_Instructions, GetLatencyModel(generation));
    AddDependences(m_Instructions, m_Nodes, m_Edges);
}

bool CDependenceDAG::HasIndirectInstruction() const
{
    return std::ranges::any_of(m_Instructions, &CInstInfo::IsIndirect);
}

uint32_t CDependenceDAG::CountChannelGroups() const
{
    uint32_t groups = 0;
    for (const CInstInfo& info : m_Instructions) {
        groups += std::max(info.GetInstruction().GetExecSize() / 4, 1u);
    }
    return groups;
}

void CDependenceDAG::ComputeEmittedOrderTiming()
{
    uint32_t cycle = 0;
    for (SDagNode& node : m_Nodes) {
        m_EmittedOrderCycles = node.EmittedIssueTime = std::max(cycle, node.EmittedIssueTime);
        for (const SEdge& edge : node.Edges) {
            uint32_t& later = m_Nodes[edge.To].EmittedIssueTime;
            later = std::max(later, node.EmittedIssueTime + edge.Latency);
        }
        cycle = node.EmittedIssueTime + node.Occupancy;
    }
}

// List scheduling: of the nodes whose predecessors are all placed, the one with the longest way to go is next. A node's
// rank is fixed once it is ready, since only its predecessors move its earliest time, so a heap keeps the choice cheap.
void CDependenceDAG::Schedule()
{
    ComputeDelays();
    using SRank = std::tuple<uint32_t, uint32_t, uint32_t>; // inverted delay, earliest time, index
    const auto rank = [this](uint32_t index) {
        return SRank(~m_Nodes[index].Delay, m_Nodes[index].EarliestTime, index);
    };
    std::vector<uint32_t> pending;
    std::priority_queue<SRank, std::vector<SRank>, std::greater<>> ready;
    for (uint32_t index = 0; index < m_Nodes.size(); ++index) {
        pending.push_back(m_Nodes[index].PredecessorCount);
        if (pending.back() == 0) {
            ready.push(rank(index));
        }
    }

    while (!ready.empty()) {
        const uint32_t index = std::get<2>(ready.top());
        ready.pop();
        Issue(index);

        const SDagNode& node = m_Nodes[index];
        for (const SEdge& edge : node.Edges) {
            uint32_t& earliest = m_Nodes[edge.To].EarliestTime;
            earliest = std::max(earliest, node.IssueTime + std::max(node.Occupancy, edge.Latency));
            if (--pending[edge.To] == 0) {
                ready.push(rank(edge.To));
            }
        }
    }
}

// Edges only run forwards, so walking backwards meets every node after its successors.
void CDependenceDAG::ComputeDelays()
{
    for (auto node = m_Nodes.rbegin(); node != m_Nodes.rend(); ++node) {
        node->Delay = node->Occupancy;
        for (const SEdge& edge : node->Edges) {
            node->Delay = std::max(node->Delay, std::max(node->Occupancy, edge.Latency) + m_Nodes[edge.To].Delay);
        }
    }
}

// Puts the node into the first idle gap after its earliest time, or else at the end. The order stays sorted by issue
// time, and all predecessors issue before that earliest time, so the node comes after them. Two nodes that overlap
// leave no gap between them: the room is compared, not subtracted, so that it cannot wrap round to a large one.
void CDependenceDAG::Issue(uint32_t index)
{
    SDagNode& node = m_Nodes[index];
    const auto endOf = [this](uint32_t other) { return m_Nodes[other].IssueTime + m_Nodes[other].Occupancy; };
    const auto enclosesGap = [&](uint32_t first, uint32_t next) {
        return m_Nodes[next].IssueTime > node.EarliestTime && m_Nodes[next].IssueTime >= endOf(first) + node.Occupancy;
    };

    // No gap ends at or before the earliest time, so the search starts at the last node issued by then.
    auto from = std::ranges::upper_bound(m_Order, node.EarliestTime, {},
                                         [this](uint32_t other) { return m_Nodes[other].IssueTime; });
    from = from == m_Order.begin() ? from : from - 1;
    if (const auto first = std::adjacent_find(from, m_Order.end(), enclosesGap); first != m_Order.end()) {
        node.IssueTime = m_Nodes[*first].IssueTime < node.EarliestTime ? node.EarliestTime : endOf(*first);
        m_Order.insert(first + 1, index);
    } else {
        node.IssueTime = m_Order.empty() ? 0 : std::max(endOf(m_Order.back()), node.EarliestTime);
        m_Order.push_back(index);
    }
    m_ScheduledCycles = std::max(m_ScheduledCycles, node.IssueTime);
}

} // namespace Orrin3D::ISAScheduler
