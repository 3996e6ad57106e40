/*
 * Answers two questions about a value's origin without changing any instruction. For one channel,
 * TraceChannelValue hands each earlier instruction of the block to StepBack, and the value that
 * comes back is the one looked for in the instruction before it. For placement,
 * ComputeSourcePlacement reduces the blocks recorded on the defining instructions pairwise through
 * SelectEarlierPlacement, so those records must be set before it is called.
 */
#include "orrin3d/compiler/analysis/optimisation/value_chains.h"

#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"

namespace Orrin3D {

namespace {

// Where in the walk the value stands after looking at one instruction: passed on to another value, or found.
struct STraceStep {
    ValueNumber Value;
    bool IsFound;
};

STraceStep StepBack(const COrvLIRInstruction& instruction, ValueNumber value, uint32_t channel)
{
    for (uint32_t j = 0; j < instruction.GetDestinationCount(); ++j) {
        const SLIRDestination& destination = instruction.Destination(j);
        const auto found = std::ranges::find(destination.Values, value);
        if (found == destination.Values.end()) {
            continue;
        }
        const auto k = static_cast<uint32_t>(found - destination.Values.begin());
        if (HasComponent(destination.EffectiveMask(), channel)) {
            // Register k of destination j is taken from register k of source j; a copy without
            // such a source register ends the walk at its own result.
            const bool isCopy = instruction.IsCopyRegOrFlag() && j < instruction.GetExplicitSourceCount() &&
                                k < instruction.Source(j).Size();
            return isCopy ? STraceStep{instruction.Source(j).Values[k], false} : STraceStep{value, true};
        }
        // Where v7 is computed in channels 0 and 1 and carries 2 and 3 over from v5, a trace of v7
        // in channel 2 goes on with v5.
        const SLIRSource* previous = instruction.FindPreviousValue(j);
        if (!previous || previous->IsEmpty() || !HasComponent(previous->PreservedChannels, channel)) {
            return {value, true};
        }
        // A previous value with fewer registers than the result gives its last one for the rest.
        // The check for an empty source above keeps Size() - 1 from wrapping.
        return {previous->Values[std::min(k, previous->Size() - 1)], false};
    }
    return {value, false};
}

} // namespace

ValueNumber TraceChannelValue(const COrvLIRInstruction& position, ValueNumber value, uint32_t channel)
{
    for (const COrvLIRInstruction* instruction = position.GetPrevious(); instruction;
         instruction = instruction->GetPrevious()) {
        const STraceStep step = StepBack(*instruction, value, channel);
        if (step.IsFound) {
            return step.Value;
        }
        value = step.Value;
    }
    return value;
}

uint32_t SelectEarlierPlacement(uint32_t a, uint32_t b, std::span<const uint32_t> order)
{
    const auto first = std::ranges::find_if(order, [&](uint32_t block) { return block == a || block == b; });
    if (first == order.end()) {
        return SLIRPassState::kPinned;
    }
    // With the order {4, 2, 7}, blocks 7 and 2 give 2, but 9 and 2 give kPinned.
    const uint32_t other = *first == a ? b : a;
    return std::ranges::find(first, order.end(), other) != order.end() ? *first : SLIRPassState::kPinned;
}

uint32_t ComputeSourcePlacement(const COrvLIRInstruction& instruction, const COrvSSAMappingTable& table,
                                std::span<const uint32_t> order)
{
    uint32_t placement = 0;
    bool isPinned = false;
    const auto meet = [&](const SLIRSource& source) {
        for (ValueNumber value : source.Values) {
            // Once pinned, the block stays 0 for the remaining values, so no later input can undo
            // the result.
            const COrvLIRInstruction* definer = isPinned ? nullptr : table.GetDefiningInstruction(value);
            const uint32_t block = definer ? definer->PassState().PlacementBlock : 0;
            if (block == SLIRPassState::kPinned) {
                isPinned = true;
            } else if (placement == 0) {
                // The first placed input is taken without a look at the order, so a block that all
                // placed inputs share is returned even if the order lacks it.
                placement = block;
            } else if (block != 0 && block != placement) {
                placement = SelectEarlierPlacement(placement, block, order);
                isPinned = placement == SLIRPassState::kPinned;
            }
        }
    };
    for (const SLIRSource& source : instruction.Sources()) {
        if (!source.Scalar) {
            meet(source);
        }
    }
    std::ranges::for_each(instruction.FlagSources(), meet);
    return isPinned ? SLIRPassState::kPinned : placement;
}

} // namespace Orrin3D
