#include "orrin3d/compiler/eu/scheduler/dependences.h"

#include <algorithm>
#include <array>

namespace Orrin3D::ISAScheduler {

namespace {

// Memory and the URB are tracked like two registers whose dependences take no time.
constexpr SRegisterRange kMemory = {RegisterKind::None, 0, 1};
constexpr SRegisterRange kUrb = {RegisterKind::None, 1, 1};

// By register kind. Slots beyond these do not exist and are not tracked. One set serves every generation, sized for
// the largest register files: a slot that a generation lacks is never written by its code, so tracking it adds no edge,
// while a slot left untracked would drop a dependence.
constexpr std::array<uint32_t, 6> kSlotCounts = {128, 136, 16, 8, 16, 2};

// Walks a block backwards, remembering for every slot who reads it and who writes it next.
class CDependenceBuilder {
public:
    CDependenceBuilder(std::span<const CInstInfo> block, std::span<SDagNode> nodes, CEdgeStore& store)
        : m_Block(block), m_Nodes(nodes), m_Store(store), m_LastEdgeTo(nodes.size())
    {
        for (size_t kind = 0; kind < m_Slots.size(); ++kind) {
            m_Slots[kind].resize(kSlotCounts[kind]);
        }
    }

    void Build();

private:
    struct SLaterUses {
        std::vector<uint32_t> Readers;
        std::optional<uint32_t> Writer;
    };

    template <typename TVisit>
    void ForEachAccess(TVisit visit);
    void AddEdge(uint32_t to, DependenceType type, uint32_t latency = 0, RegisterKind kind = RegisterKind::None,
                 uint32_t slot = 0);
    void Connect(const CInstInfo& instruction, RegisterKind kind, uint32_t slot, bool isWrite);
    void Record(RegisterKind kind, uint32_t slot, bool isWrite);
    void FenceLaterNodes();

    // Where the current node's latest edge to a later node lies. A value written once and read all through the block
    // gives its writer an edge to every reader, so searching the edge list for each one would cost the square.
    struct SEdgeLookup {
        uint32_t From = kNoEdge;
        uint32_t Edge = kNoEdge;
    };
    static constexpr uint32_t kNoEdge = 0xFFFFFFFF;

    SEdge* FindEdge(uint32_t to, DependenceType type, RegisterKind kind);

    std::span<const CInstInfo> m_Block;
    std::span<SDagNode> m_Nodes;
    CEdgeStore& m_Store;
    std::vector<SEdge> m_Edges;            // of the current node, until they are kept
    std::vector<SEdgeLookup> m_LastEdgeTo; // by later node
    std::vector<uint32_t> m_EarlierEdgeTo; // by edge of the current node: its previous edge to the same node
    std::array<std::vector<SLaterUses>, kSlotCounts.size()> m_Slots;
    uint32_t m_Current = 0;
    std::optional<uint32_t> m_NextBarrier;
};

void CDependenceBuilder::Build()
{
    for (m_Current = static_cast<uint32_t>(m_Nodes.size()); m_Current-- > 0;) {
        m_Edges.clear();
        m_EarlierEdgeTo.clear();
        const bool isBarrier = m_Nodes[m_Current].IsBarrier;
        if (isBarrier) {
            FenceLaterNodes();
        }
        ForEachAccess([this](const CInstInfo& instruction, auto... access) { Connect(instruction, access...); });
        if (m_NextBarrier) {
            AddEdge(*m_NextBarrier, DependenceType::Barrier);
        }
        ForEachAccess([this](const CInstInfo&, auto... access) { Record(access...); });
        if (isBarrier) {
            m_NextBarrier = m_Current;
        }
        m_Nodes[m_Current].Edges = m_Store.Keep(m_Edges);
    }
}

// Calls visit(instruction, kind, slot, isWrite) for all that the current node touches, an instruction's reads first.
template <typename TVisit>
void CDependenceBuilder::ForEachAccess(TVisit visit)
{
    const SDagNode& node = m_Nodes[m_Current];
    for (const CInstInfo& instruction : m_Block.subspan(node.First, node.Count)) {
        const auto visitRange = [&](const SRegisterRange& range, bool isWrite) {
            const uint32_t slotCount = kSlotCounts[static_cast<size_t>(range.Kind)];
            for (uint32_t index = 0; index < range.Count && range[index] < slotCount; ++index) {
                visit(instruction, range.Kind, range[index], isWrite);
            }
        };
        for (const SAccess& read : instruction.GetReads()) {
            visitRange(read.Range, false);
        }
        for (const SAccess& write : instruction.GetWrites()) {
            visitRange(write.Range, true);
        }
        if (const auto& message = instruction.GetMessage()) {
            if (message->ReadsMemory || message->WritesMemory) {
                visitRange(kMemory, message->WritesMemory);
            } else if (message->Target == SharedFunction::Urb) {
                visitRange(kUrb, true);
            }
        }
    }
}

// The edges between two nodes differ in their type or kind, so a chain of them is short.
SEdge* CDependenceBuilder::FindEdge(uint32_t to, DependenceType type, RegisterKind kind)
{
    std::vector<SEdge>& edges = m_Edges;
    const SEdgeLookup& lookup = m_LastEdgeTo[to];
    for (uint32_t index = lookup.From == m_Current ? lookup.Edge : kNoEdge; index != kNoEdge;
         index = m_EarlierEdgeTo[index]) {
        if (edges[index].Type == type && edges[index].Kind == kind) {
            return &edges[index];
        }
    }
    return nullptr;
}

void CDependenceBuilder::AddEdge(uint32_t to, DependenceType type, uint32_t latency, RegisterKind kind, uint32_t slot)
{
    std::vector<SEdge>& edges = m_Edges;
    SEdge* edge = FindEdge(to, type, kind);
    if (!edge) {
        SEdgeLookup& lookup = m_LastEdgeTo[to];
        m_EarlierEdgeTo.push_back(lookup.From == m_Current ? lookup.Edge : kNoEdge);
        lookup = {m_Current, static_cast<uint32_t>(edges.size())};
        edge = &edges.emplace_back(SEdge{to, type, kind, latency});
        ++m_Nodes[to].PredecessorCount;
    }
    if (slot < edge->Slots.size()) {
        edge->Slots.set(slot);
    }
}

void CDependenceBuilder::Connect(const CInstInfo& instruction, RegisterKind kind, uint32_t slot, bool isWrite)
{
    const auto connect = [&](uint32_t to, DependenceType type) {
        if (kind == RegisterKind::None) {
            AddEdge(to, DependenceType::Barrier);
        } else {
            AddEdge(to, type, instruction.GetLatency(type, kind), kind, slot);
        }
    };
    const SLaterUses& later = m_Slots[static_cast<size_t>(kind)][slot];
    if (isWrite) {
        for (const uint32_t reader : later.Readers) {
            connect(reader, DependenceType::ReadAfterWrite);
        }
    }
    if (later.Writer) {
        connect(*later.Writer, isWrite ? DependenceType::WriteAfterWrite : DependenceType::WriteAfterRead);
    }
}

void CDependenceBuilder::Record(RegisterKind kind, uint32_t slot, bool isWrite)
{
    SLaterUses& later = m_Slots[static_cast<size_t>(kind)][slot];
    const bool alreadyReads = !later.Readers.empty() && later.Readers.back() == m_Current;
    if (isWrite) {
        later.Writer = m_Current;
        // A slot of an architecture register stands for several, so its readers may want an earlier write.
        if (kind != RegisterKind::Accumulator && kind != RegisterKind::OtherArchitecture) {
            later.Readers.assign(alreadyReads ? 1 : 0, m_Current);
        }
    } else if (!alreadyReads) {
        later.Readers.push_back(m_Current);
    }
}

// Once all nodes up to the next barrier follow this one, earlier nodes need no edges to any of them.
void CDependenceBuilder::FenceLaterNodes()
{
    const uint32_t end = m_NextBarrier.value_or(static_cast<uint32_t>(m_Nodes.size()));
    for (uint32_t index = m_Current + 1; index < end; ++index) {
        AddEdge(index, DependenceType::Barrier);
    }
    for (std::vector<SLaterUses>& slots : m_Slots) {
        std::ranges::fill(slots, SLaterUses{});
    }
}

} // namespace

void AddDependences(std::span<const CInstInfo> block, std::span<SDagNode> nodes, CEdgeStore& edges)
{
    CDependenceBuilder(block, nodes, edges).Build();
}

} // namespace Orrin3D::ISAScheduler
