#include "orrin3d/compiler/analysis/allocation/coalescing.h"

namespace Orrin3D {

namespace {

bool IsEnabled(MoveKind kind, const SCompileOptions& options)
{
    using enum CompileOption;
    return kind == MoveKind::Payload || options.Has(kind == MoveKind::Split  ? CoalesceSplits
                                                    : kind == MoveKind::Join ? CoalesceJoins
                                                                             : CoalesceCopies);
}

// Lays the group of `guest` over that of `host` so that the two roots meet.
bool TryToMerge(COrvLIRInterferenceGraph& graph, ValueNumber host, ValueNumber guest)
{
    CValueGroups& groups = graph.Groups();
    SValueGroup& outer = groups.Of(host);
    SValueGroup& inner = groups.Of(guest);
    const uint32_t offset = (host - outer.First) - (guest - inner.First);
    if (groups.IndexOf(guest) == CValueGroups::kFixedGroup || inner.EndsThread || offset >= outer.Size ||
        offset + inner.Size > outer.Size) {
        return false;
    }
    // Two such messages overlap at the top of the file, so neither can house a value that lives through the other.
    if (outer.EndsThread && groups.GetEndOfThreadCount() > 1) {
        return false;
    }
    const Parity demanded = Shifted(inner.Alignment, offset);
    if (demanded != Parity::Any && outer.Alignment != Parity::Any && demanded != outer.Alignment) {
        return false;
    }
    const auto placeOf = [&](ValueNumber value) { return outer.First + offset + (value - inner.First); };
    if (std::ranges::any_of(inner.Values(), [&](ValueNumber v) { return graph.Interfere(placeOf(v), v); })) {
        return false;
    }
    for (const ValueNumber value : inner.Values()) {
        graph.MergeNodes(placeOf(value), value);
    }
    outer.Alignment = demanded != Parity::Any ? demanded : outer.Alignment;
    outer.SpillCost += inner.SpillCost;
    inner.Size = 0;
    return true;
}

} // namespace

void CoalesceMoves(COrvLIRInterferenceGraph& graph, const SCompileOptions& options, bool mergesFlags)
{
    const CValueGroups& groups = graph.Groups();
    for (const SMove& move : graph.GetMoves()) {
        const ValueNumber from = graph.Find(move.From);
        const ValueNumber to = graph.Find(move.To);
        const ValueKind kind = groups.Of(from).Kind;
        if (IsEnabled(move.Kind, options) && groups.IndexOf(from) != groups.IndexOf(to) && kind == groups.Of(to).Kind &&
            (kind == ValueKind::Register || mergesFlags) && !TryToMerge(graph, from, to)) {
            TryToMerge(graph, to, from);
        }
    }
}

} // namespace Orrin3D
