/*
 * Lists the pairs of values that an instruction hands on unchanged from a source to a destination,
 * which could therefore share a register. AppendMoves picks the pairing by the instruction's form,
 * and the helpers match components by position or, for a payload, by the instruction's own
 * mapping. Entries go behind what the list already holds, so a caller that wants the moves of one
 * instruction clears it first.
 */
#include "orrin3d/compiler/analysis/allocation/moves.h"

namespace Orrin3D {

namespace {

bool IsUnmodified(const SLIRSource& source)
{
    return source.IsPlain() && !source.Negate && !source.Absolute && source.Swizzle.Bits == SILSwizzle().Bits;
}

// Pairs the source from one component on with the destination from another, as far as both go.
void Pair(std::vector<SMove>& moves, MoveKind kind, const SLIRSource* source, uint32_t from,
          const SLIRDestination& destination, uint32_t to)
{
    // A null source, as for a destination without a previous value, adds nothing, and the shorter
    // side ends the pairing.
    for (; source && source->IsPlain() && from < source->Size() && to < destination.Size(); ++from, ++to) {
        moves.push_back({source->Values[from], destination.Values[to], kind});
    }
}

void AppendGathered(std::vector<SMove>& moves, MoveKind kind, std::span<const SLIRSource> parts,
                    const SLIRDestination& whole)
{
    for (uint32_t i = 0; i < parts.size(); ++i) {
        // The parts get equal shares: two parts of a four-component whole start at 0 and 2.
        // Without parts the division is not reached.
        Pair(moves, kind, &parts[i], 0, whole, i * (whole.Size() / static_cast<uint32_t>(parts.size())));
    }
}

void AppendPayload(std::vector<SMove>& moves, const COrvLIRInstruction& send, uint32_t destination)
{
    const SLIRDestination& payload = send.Destination(destination);
    for (uint32_t component = 0; component < payload.Size(); ++component) {
        const std::optional<SPayloadSource> origin = send.MapPayloadToSource(destination, component);
        // A component that maps to no source of the instruction gets no move.
        if (origin && origin->Source < send.GetSourceCount()) {
            const SLIRSource& source = send.Source(origin->Source);
            if (origin->Component < source.Size() && IsUnmodified(source)) {
                moves.push_back({source.Values[origin->Component], payload.Values[component], MoveKind::Payload});
            }
        }
    }
}

} // namespace

void AppendMoves(const COrvLIRInstruction& instruction, std::vector<SMove>& moves)
{
    if (instruction.IsCopyRegOrFlag() || instruction.IsJoin()) {
        // The kind matters later: the interference graph drops the conflict with a still live
        // original for Copy, Split and Join, but not for PreviousValue or Payload.
        const MoveKind kind = instruction.IsJoin() ? MoveKind::Join : MoveKind::Copy;
        return instruction.GetFlagDestinationCount() != 0
                   ? AppendGathered(moves, kind, instruction.FlagSources(), instruction.FlagDestination())
                   : AppendGathered(moves, kind, instruction.Sources(), instruction.Destination());
    }
    // Where the next result of a split starts in its source: two results of two components take
    // 0-1 and 2-3.
    uint32_t component = 0;
    for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
        const SLIRDestination& destination = instruction.Destination(i);
        if (instruction.IsSplit()) {
            Pair(moves, MoveKind::Split, &instruction.Source(), component, destination, 0);
            component += destination.Size();
        } else if (!destination.Fixed) {
            Pair(moves, MoveKind::PreviousValue, instruction.FindPreviousValue(i), 0, destination, 0);
        } else if (instruction.HasPayload()) {
            AppendPayload(moves, instruction, i);
        }
    }
    for (uint32_t i = 0; i < instruction.GetFlagDestinationCount(); ++i) {
        Pair(moves, MoveKind::PreviousValue, instruction.FindPreviousFlagValue(i), 0, instruction.FlagDestination(i),
             0);
    }
}

} // namespace Orrin3D
