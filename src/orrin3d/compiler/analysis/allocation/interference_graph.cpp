#include "orrin3d/compiler/analysis/allocation/interference_graph.h"

#include "orrin3d/compiler/analysis/allocation/parked_values.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"

#include <numeric>

namespace Orrin3D {

// Walks each block backward. A write conflicts with what is live behind it, with what disabled channels keep, and with
// those of its own sources that the expansion reads after it has begun to write.
//
// The walk runs twice, first only counting each value's edges, so that every list is allocated once at its size: at
// 16 channels the lists are the compile's largest structure after the instructions, and grown by doubling they held
// nearly twice what they needed while the colouring ran.
class COrvLIRInterferenceGraph::CBuilder {
public:
    CBuilder(COrvKernelFunctionList& kernel, COrvLIRInterferenceGraph& graph)
        : m_Kernel(kernel), m_Graph(graph), m_Live(graph.m_Groups.GetValueCount()),
          m_Lanes(graph.m_Groups.GetValueCount()), m_Flags(CollectFlagValues(kernel))
    {
    }

    void Build()
    {
        CollectLanes();
        m_Degrees.assign(m_Lanes.size(), 0);
        m_Counts = true;
        Walk();
        for (ValueNumber value = 0; value < m_Lanes.size(); ++value) {
            m_Graph.m_Neighbours[value].reserve(m_Degrees[value]);
        }
        m_Counts = false;
        m_MovesByDepth.clear();
        Walk();
        RemoveRepeatedEdges();
        for (const std::vector<SMove>& moves : m_MovesByDepth | std::views::reverse) {
            m_Graph.m_Moves.insert(m_Graph.m_Moves.end(), moves.begin(), moves.end());
        }
    }

private:
    void Walk()
    {
        for (COrvKernelFunction& function : m_Kernel.Functions()) {
            const std::vector<std::vector<ValueNumber>> parked = FindParkedValues(function.Graph);
            for (const COrvLIRBasicBlock& block : function.Graph.Blocks()) {
                m_Parked = parked[block.Index];
                m_Live.Assign(block.LiveOut);
                for (const COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
                    Visit(instruction, block.Depths.Loop);
                }
            }
        }
    }

    // A value has exact lanes if all of its writes agree on them.
    void CollectLanes()
    {
        CValueSet written;
        m_Kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            if (!instruction.IsInit()) {
                ForEachWrite(instruction, [&](ValueNumber value, ValueKind, const SLanes& lanes) {
                    m_Lanes[value] = written.Insert(value) || m_Lanes[value] == lanes ? lanes : SLanes();
                });
            }
        });
    }

    void AddEdge(ValueNumber a, ValueNumber b)
    {
        if (a == b || m_Flags.Contains(a) != m_Flags.Contains(b)) {
            return;
        }
        if (m_Counts) {
            ++m_Degrees[a];
            ++m_Degrees[b];
            return;
        }
        m_Graph.m_Neighbours[a].push_back(b);
        m_Graph.m_Neighbours[b].push_back(a);
    }

    void Visit(const COrvLIRInstruction& instruction, uint32_t loopDepth)
    {
        m_Moves.clear();
        AppendMoves(instruction, m_Moves);
        m_MovesByDepth.resize(std::max<size_t>(m_MovesByDepth.size(), loopDepth + 1));
        m_MovesByDepth[loopDepth].insert(m_MovesByDepth[loopDepth].end(), m_Moves.begin(), m_Moves.end());

        // The lanes of a write only matter against parked values, and finding them is a good part of the walk.
        if (instruction.IsInit() || m_Parked.empty()) {
            instruction.ForEachDestinationValue([&](ValueNumber value) { AddWrite(instruction, value, SLanes()); });
        } else {
            ForEachWrite(instruction, [&](ValueNumber value, ValueKind, const SLanes& lanes) {
                AddWrite(instruction, value, lanes);
            });
        }
        AddOwnSources(instruction);
        if (instruction.IsCall()) {
            AddCall(*m_Kernel.FindCallee(instruction));
        }
        StepBackward(m_Kernel, instruction, m_Live);
    }

    // The bulk of all edges: those of a write with every value live behind it. Kept apart from AddEdge so that the
    // written value's side is looked up once for the whole live set.
    void AddLiveEdges(ValueNumber written, ValueNumber original)
    {
        const bool isFlag = m_Flags.Contains(written);
        const auto meets = [&](ValueNumber live) {
            return live != original && live != written && m_Flags.Contains(live) == isFlag;
        };
        if (m_Counts) {
            for (const ValueNumber live : m_Live) {
                if (meets(live)) {
                    ++m_Degrees[written];
                    ++m_Degrees[live];
                }
            }
            return;
        }
        std::vector<ValueNumber>& neighbours = m_Graph.m_Neighbours[written];
        for (const ValueNumber live : m_Live) {
            if (meets(live)) {
                neighbours.push_back(live);
                m_Graph.m_Neighbours[live].push_back(written);
            }
        }
    }

    // A copy and its original may share a register for as long as neither is written again.
    ValueNumber OriginalOf(ValueNumber written) const
    {
        const auto move = std::ranges::find(m_Moves, written, &SMove::To);
        return move != m_Moves.end() && move->Kind <= MoveKind::Join ? move->From : kNoValue;
    }

    void AddWrite(const COrvLIRInstruction& instruction, ValueNumber written, const SLanes& lanes)
    {
        const ValueNumber original = OriginalOf(written);
        AddLiveEdges(written, original);
        for (const ValueNumber parked : instruction.IsInit() ? std::span<const ValueNumber>() : m_Parked) {
            if (!(lanes.IsExact && lanes == m_Lanes[parked]) && parked != original && !m_Live.ChannelsOf(parked)) {
                AddEdge(written, parked);
            }
        }
        instruction.ForEachDestinationValue([&](ValueNumber other) {
            if (other < written && !HasLiveEdge(written, other)) {
                AddEdge(written, other);
            }
        });
    }

    void AddOwnSources(const COrvLIRInstruction& instruction)
    {
        const bool onlyMoves = instruction.IsCopyRegOrFlag() || instruction.IsSplit() || instruction.IsJoin();
        const bool overlaps = !onlyMoves && instruction.HasOperandOverlap();
        const auto addAll = [&](std::span<const SLIRDestination> destinations, std::span<const SLIRSource> sources) {
            for (const SLIRDestination& destination : destinations) {
                for (const SLIRSource& source : sources) {
                    AddOwnSource(destination, source, onlyMoves || overlaps || destinations.size() > 1, overlaps);
                }
            }
        };
        addAll(instruction.Destinations(), instruction.Sources());
        addAll(instruction.FlagDestinations(), instruction.FlagSources());
    }

    // One native instruction may write where it reads, component for component. But its first register must not be one
    // that its second still needs, and a previous value is moved in before anything is read.
    void AddOwnSource(const SLIRDestination& destination, const SLIRSource& source, bool isReadLate, bool overlaps)
    {
        const bool isInStep = !isReadLate && !destination.Fixed && m_Moves.empty() &&
                              (destination.Size() == 1 || destination.Size() == source.Size());
        for (uint32_t to = 0; to < destination.Size(); ++to) {
            for (uint32_t from = 0; from < source.Size(); ++from) {
                const auto isThisMove = [&](const SMove& move) {
                    const bool isOverwritten = move.Kind == MoveKind::PreviousValue && !source.Implicit && overlaps;
                    return move.From == source.Values[from] && move.To == destination.Values[to] && !isOverwritten;
                };
                if (!(isInStep && from == to) && std::ranges::none_of(m_Moves, isThisMove) &&
                    !HasLiveEdge(destination.Values[to], source.Values[from])) {
                    AddEdge(destination.Values[to], source.Values[from]);
                }
            }
        }
    }

    // A value of the instruction's own that stays live, a source or another result, already met the value that it
    // writes. Its edge would be a repeat, which would only take room in the lists until the repeats are removed.
    bool HasLiveEdge(ValueNumber written, ValueNumber source) const
    {
        return m_Live.AsValueSet().Contains(source) && source != OriginalOf(written);
    }

    // The values that a callee returns are live in it, so their conflicts are found there.
    void AddCall(const COrvKernelFunction& callee)
    {
        std::vector<ValueNumber> kept(m_Parked.begin(), m_Parked.end());
        std::ranges::copy_if(m_Live, std::back_inserter(kept), [&](ValueNumber value) {
            return !callee.WrittenValues.Contains(value) && !std::ranges::binary_search(m_Parked, value);
        });
        callee.WrittenValues.ForEach([&](ValueNumber written) {
            std::ranges::for_each(kept, [&](ValueNumber value) { AddEdge(written, value); });
        });
    }

    void RemoveRepeatedEdges()
    {
        std::vector<ValueNumber> lastSeenBy(m_Lanes.size(), kNoValue);
        for (ValueNumber value = 0; value < m_Lanes.size(); ++value) {
            std::erase_if(m_Graph.m_Neighbours[value],
                          [&](ValueNumber neighbour) { return std::exchange(lastSeenBy[neighbour], value) == value; });
        }
    }

    COrvKernelFunctionList& m_Kernel;
    COrvLIRInterferenceGraph& m_Graph;
    CLiveSet m_Live;
    std::vector<SLanes> m_Lanes;
    CValueSet m_Flags;
    std::span<const ValueNumber> m_Parked;
    std::vector<SMove> m_Moves; // of the instruction in hand
    std::vector<std::vector<SMove>> m_MovesByDepth;
    bool m_Counts = false;
    std::vector<uint32_t> m_Degrees; // of each value, with its repeated edges
};

COrvLIRInterferenceGraph::COrvLIRInterferenceGraph(COrvKernelFunctionList& kernel, CValueGroups groups)
    : m_Groups(std::move(groups)), m_Neighbours(m_Groups.GetValueCount()), m_Parents(m_Groups.GetValueCount())
{
    std::iota(m_Parents.begin(), m_Parents.end(), 0);
    CBuilder(kernel, *this).Build();
}

ValueNumber COrvLIRInterferenceGraph::Find(ValueNumber value)
{
    while (m_Parents[value] != value) {
        value = m_Parents[value] = m_Parents[m_Parents[value]];
    }
    return value;
}

bool COrvLIRInterferenceGraph::Interfere(ValueNumber rootA, ValueNumber rootB)
{
    if (m_Neighbours[rootA].size() > m_Neighbours[rootB].size()) {
        std::swap(rootA, rootB);
    }
    return std::ranges::any_of(m_Neighbours[rootA], [&](ValueNumber neighbour) { return Find(neighbour) == rootB; });
}

void COrvLIRInterferenceGraph::MergeNodes(ValueNumber keptRoot, ValueNumber mergedRoot)
{
    std::vector<ValueNumber>& kept = m_Neighbours[keptRoot];
    std::vector<ValueNumber> merged = std::move(m_Neighbours[mergedRoot]);
    if (kept.size() < merged.size()) {
        kept.swap(merged);
    }
    kept.insert(kept.end(), merged.begin(), merged.end());
    m_Parents[mergedRoot] = keptRoot;
}

} // namespace Orrin3D
