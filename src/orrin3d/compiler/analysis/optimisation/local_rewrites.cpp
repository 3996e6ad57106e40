#include "orrin3d/compiler/analysis/optimisation/local_rewrites.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"

namespace Orrin3D {

bool IsWholeCopy(const COrvLIRInstruction& instruction)
{
    return instruction.Is(DataMovementOp::COPYREG) && !instruction.IsPredicated() &&
           instruction.GetDestinationCount() == 1 && !instruction.Destination().IsPartial() &&
           instruction.GetSourceCount() != 0 && instruction.Source().IsPlain() && !instruction.Source().IsEmpty();
}

namespace {

// The channels in which a reader reads its sources: those that its result writes, or all where it has none.
ComponentMask UsedChannels(const COrvLIRInstruction& reader)
{
    return reader.GetDestinationCount() != 0 && !reader.IsFixedDestination(0) ? reader.Destination().EffectiveMask()
                                                                              : kMaskXYZW;
}

// The channels of an instruction's result that its readers take: all of them where a reader is not known to read
// channel by channel. The rewrites run before the liveness pass narrows the live masks, so this stands for it, and
// looks on through the copies and moves that the walk looks through, which take only what their own readers take.
ComponentMask ReadResultChannels(const COrvSSAMappingTable& table, const COrvLIRInstruction& producer)
{
    const CValueList& result = producer.Destination().Values;
    ComponentMask read = 0;
    for (const ValueNumber value : result) {
        for (const COrvLIRInstruction* user : table.GetUsers(value)) {
            if (IsWholeCopy(*user) && user->Source().Values == result) {
                read |= ReadResultChannels(table, *user);
                continue;
            }
            const bool isMove =
                user->Is(ParallelOp::FMOV) && user->GetDestinationCount() == 1 && !user->IsFixedDestination(0);
            const ComponentMask used =
                isMove ? user->Destination().EffectiveMask() & ReadResultChannels(table, *user) : UsedChannels(*user);
            bool isRegisterSource = false;
            for (uint32_t s = 0; s < user->GetSourceCount(); ++s) {
                const SLIRSource& source = user->Source(s);
                if (std::ranges::find(source.Values, value) == source.Values.end()) {
                    continue;
                }
                // What an instruction keeps of its previous value is read in place; its other sources are read
                // channel by channel only by a channel-wise operation.
                if (!source.IsPlain() || (!source.Implicit && !user->IsChannelwiseALU())) {
                    return kMaskXYZW;
                }
                read |= source.Implicit ? source.PreservedChannels : source.Swizzle.Reads(used);
                isRegisterSource = true;
            }
            if (!isRegisterSource) {
                return kMaskXYZW;
            }
        }
    }
    return read;
}

// Whether every value that an instruction defines is read by `reader` alone.
bool IsReadOnlyBy(const COrvSSAMappingTable& table, const COrvLIRInstruction& definer, const COrvLIRInstruction& reader)
{
    return std::ranges::all_of(definer.Destination().Values, [&](ValueNumber value) {
        return std::ranges::all_of(table.GetUsers(value),
                                   [&](const COrvLIRInstruction* user) { return user == &reader; });
    });
}

// A move that the walk may look through: the producer's value reaches the reader unchanged in the channels read. A
// clamp would be lost, as would a modifier.
bool PassesValueThrough(const COrvLIRInstruction& move, const COrvLIRInstruction& reader)
{
    const SLIRSource& moved = move.Source();
    return !move.IsSourceLiteral(0) && !move.IsPredicated() && !moved.IsEmpty() && !moved.Negate && !moved.Absolute &&
           moved.IsPlain() && !moved.FromAccumulator && !move.Destination().Saturate &&
           move.GetFlagSourceCount() == 0 && move.GetExecWidth() == reader.GetExecWidth();
}

// One step of the walk: each channel in `used` reads channel `read[c]` of an instruction that supplies the channels
// of `supplied`. The fields of the composed swizzle that named channel c name that channel instead.
bool ComposeStep(SILSwizzle read, ComponentMask used, ComponentMask supplied, SILSwizzle& composed,
                 ComponentMask& covered)
{
    const SILSwizzle before = composed;
    uint32_t selects[kComponentCount] = {before[0], before[1], before[2], before[3]};
    covered = 0;
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        if (!HasComponent(used, c)) {
            continue;
        }
        const uint32_t t = read[c];
        if (!HasComponent(supplied, t)) {
            return false;
        }
        covered |= static_cast<ComponentMask>(1u << t);
        for (uint32_t f = 0; f < kComponentCount; ++f) {
            if (before[f] == c) {
                selects[f] = t;
            }
        }
    }
    composed = {selects[0], selects[1], selects[2], selects[3]};
    return true;
}

} // namespace

SProducer FindSourceProducer(const COrvSSAMappingTable& table, const COrvLIRInstruction& reader, uint32_t source,
                             Coverage coverage)
{
    const SLIRSource& operand = reader.Source(source);
    if (operand.IsEmpty() || reader.IsSourceLiteral(source) || !operand.IsPlain()) {
        return {};
    }
    const uint32_t group = reader.GetChannelGroup();
    // Each channel of `used` reads channel read[c] of `values`; the composed swizzle names, for each channel of the
    // reader, the channel of those values that it stands for.
    SILSwizzle read = operand.Swizzle;
    ComponentMask used = UsedChannels(reader);
    const CValueList* values = &operand.Values;
    SILSwizzle composed;
    for (;;) {
        const COrvLIRInstruction* producer = table.GetDefiningInstruction((*values)[0]);
        if (!producer || producer->GetChannelGroup() != group || producer->GetImplicitSourceCount() > 1 ||
            producer->GetDestinationCount() != 1 || producer->IsFixedDestination(0) ||
            producer->Destination().Values != *values) {
            return {};
        }
        if (IsWholeCopy(*producer)) {
            values = &producer->Source().Values;
            continue;
        }
        const ComponentMask written = producer->Destination().EffectiveMask();
        SILSwizzle step = composed;
        ComponentMask covered = 0;
        if (!ComposeStep(read, used, written, step, covered)) {
            // The channels read must all be those that a partial write keeps of its previous value, which holds them
            // in place: the next step reads that value as this one read the partial write.
            const SLIRSource* previous = producer->FindPreviousValue(0);
            if (!previous || previous->IsEmpty() || !previous->IsPlain() ||
                (read.Reads(used) & ~previous->PreservedChannels) != 0) {
                return {};
            }
            values = &previous->Values;
            continue;
        }
        // Exactly the channels read: a producer that others read in further channels stays as it is.
        const bool isMove = producer->Is(ParallelOp::FMOV);
        const ComponentMask live =
            coverage == Coverage::Exact || isMove ? written & ReadResultChannels(table, *producer) : written;
        if (coverage == Coverage::Exact && covered != live) {
            return {};
        }
        composed = step;
        if (!isMove) {
            return {producer, composed};
        }
        if (!PassesValueThrough(*producer, reader)) {
            return {};
        }
        // What the move writes of its source in the channels that are read of it must come from one producer too.
        read = producer->Source().Swizzle;
        used = live;
        values = &producer->Source().Values;
    }
}

const COrvLIRInstruction* SkipTieCopies(const COrvSSAMappingTable& table, const SLIRSource& source,
                                        uint32_t channelGroup)
{
    if (source.IsEmpty() || !source.IsPlain()) {
        return nullptr;
    }
    const COrvLIRInstruction* definer = table.GetDefiningInstruction(source.Value());
    while (definer && IsWholeCopy(*definer)) {
        if (definer->GetChannelGroup() != channelGroup) {
            return nullptr;
        }
        definer = table.GetDefiningInstruction(definer->Source().Value());
    }
    return definer;
}

const COrvLIRInstruction* FindSoleDefiner(const COrvSSAMappingTable& table, const COrvLIRInstruction& reader,
                                          const SLIRSource& source)
{
    if (source.IsEmpty() || !source.IsPlain()) {
        return nullptr;
    }
    const COrvLIRInstruction* next = &reader;
    const CValueList* values = &source.Values;
    for (;;) {
        const COrvLIRInstruction* definer = table.GetDefiningInstruction((*values)[0]);
        if (!definer || definer->GetDestinationCount() != 1 || definer->Destination().Values != *values ||
            !IsReadOnlyBy(table, *definer, *next)) {
            return nullptr;
        }
        if (!IsWholeCopy(*definer)) {
            return definer;
        }
        if (definer->GetChannelGroup() != reader.GetChannelGroup()) {
            return nullptr;
        }
        next = definer;
        values = &definer->Source().Values;
    }
}

SILSwizzle ComposeSwizzles(SILSwizzle inner, SILSwizzle outer, ComponentMask channels)
{
    uint32_t selects[kComponentCount];
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        selects[c] = HasComponent(channels, c) ? inner[outer[c]] : c;
    }
    return {selects[0], selects[1], selects[2], selects[3]};
}

Status TakeOverResult(const COrvLIRInstruction& replaced, COrvLIRInstruction& replacement)
{
    RETURN_IF_FAILED(replacement.CopyDestinationOperand(replaced, 0, 0));
    SLIRDestination& result = replacement.Destination();
    result.WriteMask = replaced.Destination().WriteMask;
    result.LiveMask = replaced.Destination().LiveMask;
    result.Saturate = replaced.Destination().Saturate;
    replacement.CopyImplicitSources(replaced);
    replacement.SetPredicateInverted(replaced.IsPredicateInverted());
    replacement.Flags() = replaced.Flags();
    replacement.SetChannelGroup(replaced.GetChannelGroup());
    replacement.PassState() = replaced.PassState();
    return Status::Success;
}

Status CopyFullSource(const COrvLIRInstruction& other, uint32_t from, COrvLIRInstruction& instruction, uint32_t to)
{
    RETURN_IF_FAILED(instruction.CopySourceOperand(other, from, to));
    SLIRSource& source = instruction.Source(to);
    source.Negate = other.Source(from).Negate;
    source.Absolute = other.Source(from).Absolute;
    source.Swizzle = other.Source(from).Swizzle;
    return Status::Success;
}

} // namespace Orrin3D
