/*
 * Rewires double-precision operands by a search that runs backwards: from the operand through
 * copies to a join, from each half of that join to the split that wrote it, and from there to the
 * split's own source. The search only reads the def-use table. A step that does not match ends it
 * and leaves the operand as it was; the block-level function does the rewriting and keeps the
 * table in step.
 */
#include "orrin3d/compiler/analysis/ssa/double_round_trips.h"

#include "orrin3d/compiler/analysis/graph/basic_block.h"

#include <ranges>

namespace Orrin3D {

namespace {

constexpr uint32_t kHalves = 2;

// The value where a walk ended and its definer, which is null if the table knows none. The default
// stands for no origin at all.
struct STrace {
    ValueNumber Value = kNoValue;
    COrvLIRInstruction* Definer = nullptr;
};

// Follows a value back through the register copies that pass it on.
STrace TraceValue(const COrvSSAMappingTable& table, ValueNumber value)
{
    COrvLIRInstruction* definer = table.GetDefiningInstruction(value);
    // With c copied from b and b from a, c leads to a and the definer of a. A copy whose source is
    // missing or empty ends the walk as the definer itself.
    while (definer && definer->IsCopyRegOrFlag() && definer->GetSourceCount() != 0 && !definer->Source().IsEmpty()) {
        value = definer->Source().Value();
        definer = table.GetDefiningInstruction(value);
    }
    return {value, definer};
}

// Null is of no kind, so a definer that was not found needs no check of its own.
bool IsOfKind(const COrvLIRInstruction* instruction, LIRKind kind)
{
    return instruction && instruction->GetKind() == kind;
}

// Where half `half` of a double-precision join comes from: the value and the instruction that wrote it, seen through
// copies and through a join of registers that a register split takes apart again.
STrace FindHalfOrigin(const COrvSSAMappingTable& table, const COrvLIRInstruction& join, uint32_t half)
{
    const STrace written = TraceValue(table, join.Source(half).Value());
    const COrvLIRInstruction* split = written.Definer;
    if (!IsOfKind(split, LIRKind::Split)) {
        return written;
    }
    const auto destinations = split->Destinations();
    const auto found = std::ranges::find_if(destinations, [&](const SLIRDestination& destination) {
        return !destination.IsEmpty() && destination.Value() == written.Value;
    });
    // An empty trace has no definer and so matches no split, which makes the caller give up on the
    // operand.
    if (found == destinations.end() || split->Source().IsEmpty()) {
        return {};
    }
    // Destination n of the split holds what source n of the join put in: if (p, q) is split from
    // the join of (a, b), q has position 1 and leads to b.
    const auto position = static_cast<uint32_t>(found - destinations.begin());
    const STrace joined = TraceValue(table, split->Source().Value());
    if (!IsOfKind(joined.Definer, LIRKind::Join) || position >= joined.Definer->GetSourceCount() ||
        joined.Definer->Source(position).IsEmpty()) {
        return {};
    }
    return TraceValue(table, joined.Definer->Source(position).Value());
}

// The double-precision split whose halves a double-precision operand is put together from, in their order, if it
// is one. Halves of one split that were swapped make another value.
const COrvLIRInstruction* FindRoundTrip(const COrvSSAMappingTable& table, const SLIRSource& source)
{
    if (source.Size() != kHalves) {
        return nullptr;
    }
    const COrvLIRInstruction* join = TraceValue(table, source.Value()).Definer;
    if (!IsOfKind(join, LIRKind::SerialJoinDouble) || join->GetSourceCount() < kHalves) {
        return nullptr;
    }
    const COrvLIRInstruction* split = nullptr;
    for (uint32_t half = 0; half < kHalves; ++half) {
        const STrace origin = FindHalfOrigin(table, *join, half);
        // The first half picks the split and the second has to lead to the same one. Comparing at
        // the same index keeps the order: for a split into (l, h), a join of (h, l) fails at half
        // 0, where destination 0 is l and not h.
        const bool isHalf = IsOfKind(origin.Definer, LIRKind::SerialSplitDouble) &&
                            (!split || origin.Definer == split) && origin.Definer->GetDestinationCount() == kHalves &&
                            origin.Definer->Destination(half).Value() == origin.Value;
        if (!isHalf) {
            return nullptr;
        }
        split = origin.Definer;
    }
    return split->Source().Size() == kHalves ? split : nullptr;
}

bool IsExaminedReader(const COrvLIRInstruction& instruction)
{
    return instruction.IsDoublePrecision() && instruction.GetKind() != LIRKind::SerialJoinDouble &&
           instruction.GetKind() != LIRKind::SerialSplitDouble;
}

} // namespace

void BypassDoublePrecisionRoundTrips(COrvLIRBasicBlock& block, COrvSSAMappingTable& table)
{
    for (COrvLIRInstruction& instruction : block.Instructions) {
        if (!IsExaminedReader(instruction)) {
            continue;
        }
        for (SLIRSource& source : instruction.Sources()) {
            // One round trip is undone per operand: if the split's source ends another one, the
            // reader stops there.
            const COrvLIRInstruction* split = FindRoundTrip(table, source);
            if (!split) {
                continue;
            }
            const SLIRSource& original = split->Source();
            // The table finds readers by the values they name, so the instruction is taken out
            // under the old numbers before they change and entered again under the new ones.
            instruction.UnregisterFromValueTables(table);
            source.Values[0] = original.Values[0];
            source.Values[1] = original.Values[1];
            instruction.RegisterInValueTables(table);
        }
    }
}

void BypassDoublePrecisionRoundTrips(COrvKernelFunctionList& kernel)
{
    COrvSSAMappingTable& table = kernel.ValueTable();
    for (COrvKernelFunction& function : kernel.Functions()) {
        for (COrvLIRBasicBlock* block : std::views::reverse(function.Graph.GetForwardOrder())) {
            BypassDoublePrecisionRoundTrips(*block, table);
        }
    }
}

} // namespace Orrin3D
