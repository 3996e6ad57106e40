#include "orrin3d/compiler/analysis/allocation/colouring.h"

#include "orrin3d/compiler/lir/parallel/opcode.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kUnplaced = 0xFFFFFFFF;

// The first of the two sources that should differ in their banks.
std::optional<uint32_t> FindSourcePair(const COrvLIRInstruction& instruction)
{
    const auto isAny = [&](auto... opcodes) { return (instruction.Is(opcodes) || ...); };
    using P = ParallelOp;
    using S = SerialOp;
    if (isAny(P::FMAD_IR, P::FMAD_RI, P::FMAD, P::DMAD, S::FMAD, S::DMAD)) {
        return 0;
    }
    if (isAny(P::FLERP, P::UBFE, P::IBFE, S::FLERP, S::UBFE, S::IBFE)) {
        return 1;
    }
    return isAny(P::BFI, S::BFI) ? std::optional(2u) : std::nullopt;
}

// How many registers a neighbour can keep a group from starting at, counting those that its alignment then skips.
uint32_t BlockingWeight(const SValueGroup& group, const SValueGroup& neighbour)
{
    const uint32_t starts = group.Size + neighbour.Size - 1;
    if (group.Alignment == Parity::Any || starts % 2 == 0) {
        return starts;
    }
    const bool endsOnStarts = neighbour.Alignment != Shifted(group.Alignment, group.Size);
    return neighbour.Alignment == Parity::Any || endsOnStarts ? starts + 1 : starts - 1;
}

class CColouring {
public:
    CColouring(COrvLIRInterferenceGraph& graph, const SColouringRules& rules)
        : m_Graph(graph), m_Groups(graph.Groups()), m_Rules(rules), m_Nodes(m_Groups.GetGroupCount()),
          m_Starts(m_Groups.GetGroupCount(), kUnplaced), m_Places(m_Groups.GetValueCount())
    {
        // No node merges while the groups are placed, so each value's root is found once rather than at every edge.
        for (ValueNumber value = 0; value < m_Places.size(); ++value) {
            const ValueNumber root = m_Graph.Find(value);
            m_Places[value] = {m_Groups.IndexOf(root), root - m_Groups.Of(root).First};
        }
    }

    SColouring Run()
    {
        CollectNeighbours();
        CollectWishes();
        PlacePinnedGroups();
        const std::vector<uint32_t> order = Simplify();
        for (const uint32_t group : order | std::views::reverse) {
            if (m_Result.WantsSplit) {
                break;
            }
            Select(group);
        }
        m_Result.Registers.resize(m_Groups.GetValueCount());
        for (ValueNumber value = 0; value < m_Groups.GetValueCount(); ++value) {
            const uint32_t place = m_Result.Registers[value] = RegisterOf(value);
            if (place != kUnplaced && m_Groups.Of(value).Kind == ValueKind::Register) {
                m_Result.RegisterCount = std::max(m_Result.RegisterCount, place + 1);
            }
        }
        return std::move(m_Result);
    }

private:
    // Member `Component` of a group and a root outside it.
    struct SRelation {
        uint32_t Component;
        ValueNumber Other;
    };

    // Where the root of a value lies: its group, and its member there.
    struct SPlace {
        uint32_t Group;
        uint32_t Offset;
    };

    struct SNode {
        uint32_t Weight = 0; // of the neighbours that are still in the graph
        bool IsStacked = false;
        std::vector<uint32_t> Neighbours; // groups
        std::vector<SRelation> Moves;
        std::vector<SRelation> BankPartners;
    };

    bool IsPinned(uint32_t group) const { return group == CValueGroups::kFixedGroup || m_Groups[group].EndsThread; }
    bool IsFlag(uint32_t group) const { return m_Groups[group].Kind == ValueKind::Flag; }
    uint32_t LimitOf(uint32_t group) const { return IsFlag(group) ? m_Rules.Flags : m_Rules.Registers; }

    ValueNumber RootOf(SPlace place) const { return m_Groups[place.Group].First + place.Offset; }

    uint32_t RegisterAt(SPlace place) const
    {
        const uint32_t start = m_Starts[place.Group];
        return start == kUnplaced ? kUnplaced : start + place.Offset;
    }

    // That of the value's root.
    uint32_t RegisterOf(ValueNumber value) const { return RegisterAt(m_Places[value]); }

    template <typename Visit>
    void ForEachConflict(uint32_t group, Visit visit)
    {
        for (const ValueNumber member : m_Groups[group].Values()) {
            for (const ValueNumber neighbour : m_Graph.GetNeighbours(member)) {
                visit(member - m_Groups[group].First, m_Places[neighbour]);
            }
        }
    }

    // A fixed value counts as a neighbour of its own.
    void CollectNeighbours()
    {
        constexpr SValueGroup kSingle = {.Size = 1};
        std::vector<uint32_t> lastSeenBy(m_Groups.GetValueCount());
        // Gathered apart and then copied, so that each list is allocated once and at its size.
        std::vector<uint32_t> neighbours;
        for (uint32_t group = 1; group < m_Nodes.size(); ++group) {
            neighbours.clear();
            ForEachConflict(group, [&](uint32_t, SPlace place) {
                const uint32_t other = place.Group;
                const bool isFixed = other == CValueGroups::kFixedGroup;
                if (other != group &&
                    std::exchange(lastSeenBy[isFixed ? RootOf(place) : m_Groups[other].First], group) != group) {
                    m_Nodes[group].Weight += BlockingWeight(m_Groups[group], isFixed ? kSingle : m_Groups[other]);
                    if (!IsPinned(other)) {
                        neighbours.push_back(other);
                    }
                }
            });
            m_Nodes[group].Neighbours.assign(neighbours.begin(), neighbours.end());
        }
    }

    void CollectWishes()
    {
        const auto relate = [&](std::vector<SRelation> SNode::*list, ValueNumber a, ValueNumber b) {
            const SPlace placeA = m_Places[a];
            const SPlace placeB = m_Places[b];
            if (placeA.Group != placeB.Group) {
                (m_Nodes[placeA.Group].*list).push_back({placeA.Offset, RootOf(placeB)});
                (m_Nodes[placeB.Group].*list).push_back({placeB.Offset, RootOf(placeA)});
            }
        };
        for (const SMove& move : m_Graph.GetMoves()) {
            relate(&SNode::Moves, move.From, move.To);
        }
        for (const auto& [a, b] : m_Rules.SourcePairs) {
            relate(&SNode::BankPartners, a, b);
        }
    }

    void PlacePinnedGroups()
    {
        m_Starts[CValueGroups::kFixedGroup] = 0;
        if (m_Groups[CValueGroups::kFixedGroup].Size > m_Rules.Registers) {
            m_Result.UnplacedRegisterGroups.push_back(CValueGroups::kFixedGroup);
        }
        for (uint32_t group = 1; group < m_Nodes.size(); ++group) {
            if (IsPinned(group)) {
                MarkBlockedStarts(group);
                const uint32_t top = m_Rules.Registers - m_Groups[group].Size;
                const uint32_t start = IsAligned(group, top) ? top : top - 1;
                m_Starts[group] = start < m_Rules.Registers && !m_IsBlocked[start] ? start : kUnplaced;
                if (m_Starts[group] == kUnplaced) {
                    m_Result.UnplacedRegisterGroups.push_back(group);
                }
            }
        }
    }

    // Takes out, again and again, a group that is sure of a place whatever its neighbours get. When there is none, it
    // gives up the one that is cheapest to spill for what it frees, which may yet find a place; a group of which a
    // spill would store nothing comes after all others. The members of a group given up that would not be stored are
    // kept for a split.
    std::vector<uint32_t> Simplify()
    {
        std::vector<uint32_t> stack;
        std::vector<uint32_t> crowded;
        const auto push = [&](uint32_t group, bool isForced) {
            const bool fits =
                m_Nodes[group].Weight + m_Groups[group].Size + (m_Groups[group].Alignment == Parity::Odd) <=
                LimitOf(group);
            if ((fits || isForced) && !std::exchange(m_Nodes[group].IsStacked, true)) {
                stack.push_back(group);
            }
            return fits;
        };
        for (uint32_t group = m_Groups.GetGroupCount(); group-- > 0;) {
            if (!IsPinned(group) && m_Groups[group].Size != 0 && !push(group, false)) {
                crowded.push_back(group);
            }
        }
        std::ranges::sort(crowded, {}, [&](uint32_t index) {
            const SValueGroup& group = m_Groups[index];
            const float cost = group.SpillCost / static_cast<float>(group.Size * (m_Nodes[index].Weight + 1));
            const bool storesNothing =
                std::ranges::all_of(group.Values(), [&](ValueNumber value) { return m_Groups.NeedsNoStore(value); });
            return std::tuple(!group.MaySpill, storesNothing, group.MaySpill ? cost : static_cast<float>(group.Size),
                              index);
        });

        for (size_t next = 0, forced = 0; next < stack.size() || forced < crowded.size();) {
            if (next == stack.size()) {
                const uint32_t givenUp = crowded[forced++];
                if (!m_Nodes[givenUp].IsStacked) {
                    push(givenUp, true);
                    std::ranges::copy_if(m_Groups[givenUp].Values(), std::back_inserter(m_Result.SplitValues),
                                         [&](ValueNumber value) { return m_Groups.NeedsNoStore(value); });
                }
                continue;
            }
            const uint32_t removed = stack[next++];
            for (const uint32_t neighbour : m_Nodes[removed].Neighbours) {
                if (!m_Nodes[neighbour].IsStacked) {
                    m_Nodes[neighbour].Weight -= BlockingWeight(m_Groups[neighbour], m_Groups[removed]);
                    push(neighbour, false);
                }
            }
        }
        return stack;
    }

    void Select(uint32_t group)
    {
        if (Place(group)) {
            return;
        }
        // Making room is slow, and once it has failed the file is full anyway.
        if (m_MayRelocate || !m_Groups[group].MaySpill) {
            if (RelocateFor(group)) {
                return;
            }
            m_MayRelocate &= IsFlag(group);
        }
        m_Result.WantsSplit = m_Rules.MaySplit && !IsFlag(group) && !m_Result.SplitValues.empty();
        (IsFlag(group) ? m_Result.UnplacedFlagGroups : m_Result.UnplacedRegisterGroups).push_back(group);
    }

    bool IsAligned(uint32_t group, uint32_t start) const
    {
        return m_Groups[group].Alignment != (start % 2 == 0 ? Parity::Odd : Parity::Even);
    }

    void MarkBlockedStarts(uint32_t group)
    {
        m_IsBlocked.assign(LimitOf(group), false);
        ForEachConflict(group, [&](uint32_t component, SPlace place) {
            const uint32_t taken = RegisterAt(place);
            if (taken != kUnplaced && taken - component < m_IsBlocked.size()) {
                m_IsBlocked[taken - component] = true;
            }
        });
    }

    bool IsFree(uint32_t group, uint32_t start, uint32_t limit) const
    {
        return start < limit && start + m_Groups[group].Size <= limit && IsAligned(group, start) && !m_IsBlocked[start];
    }

    bool Place(uint32_t group)
    {
        MarkBlockedStarts(group);
        uint32_t& start = m_Starts[group];
        for (const SRelation& move : m_Nodes[group].Moves) {
            const uint32_t partner = RegisterOf(move.Other);
            if (partner != kUnplaced && IsFree(group, partner - move.Component, LimitOf(group))) {
                start = partner - move.Component;
                return true;
            }
        }
        const uint32_t reserved = IsFlag(group) ? 0 : std::min(m_Rules.ReservedTopRegisters, m_Rules.Registers);
        start = FindRegisterRun(group, LimitOf(group) - reserved);
        if (start == kUnplaced && reserved != 0) {
            start = FindRegisterRun(group, LimitOf(group));
        }
        if (start != kUnplaced && m_Rules.Rotates && !IsFlag(group)) {
            m_NextRegister = start + m_Groups[group].Size;
        }
        return start != kUnplaced;
    }

    uint32_t BankOf(uint32_t value) const
    {
        const uint32_t number = value / m_Rules.ValuesPerRegister;
        return ((number & 1) | ((number >> 5) & 2)) % m_Rules.BankCount;
    }

    // The first free run among those that share the fewest banks with their partners. A bank is a wish, not a rule: two
    // sources in one bank are read one after the other, which costs a cycle, where a group left without a run would
    // cost a spill.
    uint32_t FindRegisterRun(uint32_t group, uint32_t limit) const
    {
        uint32_t best = kUnplaced;
        ptrdiff_t fewestClashes = PTRDIFF_MAX;
        for (uint32_t step = 0; step < limit && fewestClashes != 0; ++step) {
            const uint32_t start = (step + (IsFlag(group) ? 0 : m_NextRegister)) % limit;
            if (IsFree(group, start, limit)) {
                const ptrdiff_t clashes =
                    std::ranges::count_if(m_Nodes[group].BankPartners, [&](const SRelation& pair) {
                        const uint32_t partner = RegisterOf(pair.Other);
                        return partner != kUnplaced && BankOf(partner) == BankOf(start + pair.Component);
                    });
                best = clashes < fewestClashes ? start : best;
                fewestClashes = std::min(fewestClashes, clashes);
            }
        }
        return best;
    }

    // Looks for a run whose occupants can all move elsewhere. The occupants of a start are the placed neighbours that a
    // run there would overlap, so trying each start in turn, and placing its occupants again by the ordinary search,
    // clears any stretch whose occupants fit elsewhere, one run at a time.
    bool RelocateFor(uint32_t group)
    {
        std::vector<std::vector<uint32_t>> occupants(LimitOf(group));
        ForEachConflict(group, [&](uint32_t component, SPlace place) {
            const uint32_t taken = RegisterAt(place);
            if (taken != kUnplaced && taken - component < occupants.size()) {
                occupants[taken - component].push_back(place.Group);
            }
        });
        for (uint32_t start = 0; start + m_Groups[group].Size <= occupants.size(); ++start) {
            if (IsAligned(group, start) && TryToDisplace(group, start, occupants[start])) {
                return true;
            }
        }
        return false;
    }

    bool TryToDisplace(uint32_t group, uint32_t start, std::span<const uint32_t> occupants)
    {
        if (std::ranges::any_of(occupants, [&](uint32_t occupant) { return IsPinned(occupant); })) {
            return false;
        }
        std::vector<std::pair<uint32_t, uint32_t>> displaced;
        for (const uint32_t occupant : occupants) {
            if (m_Starts[occupant] != kUnplaced) {
                displaced.emplace_back(occupant, std::exchange(m_Starts[occupant], kUnplaced));
            }
        }
        m_Starts[group] = start;
        if (std::ranges::all_of(displaced, [&](const auto& occupant) { return Place(occupant.first); })) {
            return true;
        }
        m_Starts[group] = kUnplaced;
        for (const auto& [occupant, formerStart] : displaced) {
            m_Starts[occupant] = formerStart;
        }
        return false;
    }

    COrvLIRInterferenceGraph& m_Graph;
    const CValueGroups& m_Groups;
    const SColouringRules& m_Rules;
    std::vector<SNode> m_Nodes;
    std::vector<uint32_t> m_Starts; // of each group: its first register, kept apart for the walks over all edges
    std::vector<SPlace> m_Places;   // of each value
    std::vector<uint8_t> m_IsBlocked;
    uint32_t m_NextRegister = 0;
    bool m_MayRelocate = true;
    SColouring m_Result;
};

} // namespace

CSourcePairs CollectSourcePairs(COrvKernelFunctionList& kernel)
{
    CSourcePairs pairs;
    kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
        const std::optional<uint32_t> i = FindSourcePair(instruction);
        if (i && !instruction.Source(*i).IsEmpty() && !instruction.Source(*i + 1).IsEmpty()) {
            pairs.emplace_back(instruction.Source(*i).Value(), instruction.Source(*i + 1).Value());
        }
    });
    return pairs;
}

SColouring AssignRegisters(COrvLIRInterferenceGraph& graph, const SColouringRules& rules)
{
    return CColouring(graph, rules).Run();
}

} // namespace Orrin3D
