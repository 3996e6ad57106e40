#include "orrin3d/compiler/analysis/optimisation/partial_write_forwarding.h"

#include "orrin3d/compiler/analysis/optimisation/local_rewrites.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"

namespace Orrin3D {

namespace {

// A channel-parallel ALU instruction of one unpredicated result. Its write mask decides which channels it writes,
// whatever it computes in them.
bool IsSingleWrite(const COrvLIRInstruction& instruction)
{
    return instruction.GetKind() == LIRKind::ParallelALU && !instruction.IsPredicated() &&
           instruction.GetDestinationCount() == 1 && instruction.GetFlagDestinationCount() == 0 &&
           !instruction.IsFixedDestination(0) && std::ranges::none_of(instruction.FlagSources(), &SLIRSource::Implicit);
}

// One whose channels each depend on the same channels of the sources alone.
bool IsChannelwiseWrite(const COrvLIRInstruction& instruction)
{
    return IsSingleWrite(instruction) && instruction.IsChannelwiseALU();
}

// The one implicit source of a partial write, which carries the channels outside its written ones over.
const SLIRSource* FindCarriedValue(const COrvLIRInstruction& instruction)
{
    if (instruction.GetImplicitSourceCount() != 1) {
        return nullptr;
    }
    const SLIRSource& carried = instruction.Source(instruction.GetExplicitSourceCount());
    return carried.IsEmpty() ? nullptr : &carried;
}

// The partial write that defines a value, and its previous version, if the write leaves all of `channels` as they
// were in that version.
const SLIRSource* FindCarriedChannels(const COrvSSAMappingTable& table, const SLIROperand& operand,
                                      ComponentMask channels)
{
    const COrvLIRInstruction* write = table.GetDefiningInstruction(operand.Value());
    if (!write || !IsSingleWrite(*write) || write->Destination().Values != operand.Values) {
        return nullptr;
    }
    const SLIRSource* carried = FindCarriedValue(*write);
    const ComponentMask written = write->Destination().EffectiveMask();
    if (!carried || written == kMaskXYZW || (channels & written) != 0 ||
        (channels & ~carried->PreservedChannels) != 0 || carried->Size() != operand.Size()) {
        return nullptr;
    }
    return carried;
}

bool HaveLiterals(const COrvLIRInstruction& instruction)
{
    return instruction.CountLiteralSources() != 0;
}

// Whether two sources read their values alike: with the same modifiers and regions, neither from the accumulator.
bool ReadAlike(const SLIRSource& a, const SLIRSource& b)
{
    return a.Size() == b.Size() && a.Negate == b.Negate && a.Absolute == b.Absolute && a.Scalar == b.Scalar &&
           a.Replicated == b.Replicated && a.SubRegister == b.SubRegister && !a.FromAccumulator && !b.FromAccumulator;
}

// Whether each channel of `channels` stands for the same channel of what it reads.
bool IsInPlace(SILSwizzle swizzle, ComponentMask channels)
{
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        if (HasComponent(channels, c) && swizzle[c] != c) {
            return false;
        }
    }
    return true;
}

// The instruction whose result source s of both writes stands for, each in the channels that it writes and in place,
// where the two read it through different values; null when there is none.
const COrvLIRInstruction* FindCommonProducer(const COrvSSAMappingTable& table, const COrvLIRInstruction& first,
                                             const COrvLIRInstruction& second, uint32_t s)
{
    const SProducer a = FindSourceProducer(table, first, s, Coverage::Any);
    const SProducer b = FindSourceProducer(table, second, s, Coverage::Any);
    if (!a.Instruction || a.Instruction != b.Instruction ||
        !IsInPlace(a.Swizzle, first.Destination().EffectiveMask()) ||
        !IsInPlace(b.Swizzle, second.Destination().EffectiveMask())) {
        return nullptr;
    }
    return a.Instruction;
}

SILSwizzle MergeSwizzles(SILSwizzle first, ComponentMask firstChannels, SILSwizzle second, ComponentMask secondChannels)
{
    uint32_t selects[kComponentCount];
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        selects[c] = HasComponent(secondChannels, c) ? second[c] : HasComponent(firstChannels, c) ? first[c] : c;
    }
    return {selects[0], selects[1], selects[2], selects[3]};
}

// Two partial writes to merge, and for each source the instruction whose result both read in place where they read
// it through different values, which the merged write then reads itself; null where both read the same values.
struct SMerge {
    COrvLIRInstruction* Second = nullptr;
    CSmallVector<const COrvLIRInstruction*, kComponentCount> Producers;
};

// The continuation of a partial write: its only reader, which computes the same from the same operands into other
// channels and carries the first one's over, or reads them only where the first one carried its own previous value.
SMerge FindMergeableContinuation(const COrvLIRInstruction& first, const COrvSSAMappingTable& table)
{
    const ValueNumber result = first.Destination().Value();
    const auto users = table.GetUsers(result);
    COrvLIRInstruction* second = users.size() == 1 ? users.front() : nullptr;
    const SLIRSource* carried = second && IsChannelwiseWrite(*second) ? FindCarriedValue(*second) : nullptr;
    if (!carried || carried->Values != first.Destination().Values ||
        second->As<COrvCPALUInstruction>()->GetOpcode() != first.As<COrvCPALUInstruction>()->GetOpcode() ||
        second->Destination().Saturate != first.Destination().Saturate ||
        second->GetExplicitSourceCount() != first.GetExplicitSourceCount() || HaveLiterals(*second) ||
        second->Flags() != first.Flags() || second->GetChannelGroup() != first.GetChannelGroup()) {
        return {};
    }
    const ComponentMask firstChannels = first.Destination().EffectiveMask();
    const ComponentMask secondChannels = second->Destination().EffectiveMask();
    if ((firstChannels & secondChannels) != 0) {
        return {};
    }
    // The merged write selects every channel by the second one's flags.
    if (first.GetFlagSourceCount() != second->GetFlagSourceCount()) {
        return {};
    }
    for (uint32_t f = 0; f < first.GetFlagSourceCount(); ++f) {
        const SLIRSource& flag = first.FlagSource(f);
        const SLIRSource& other = second->FlagSource(f);
        if (flag.Value() != other.Value() || !flag.Swizzle.IsIdentity() || !other.Swizzle.IsIdentity()) {
            return {};
        }
    }
    SMerge merge = {second, {}};
    bool readsFirst = false;
    for (uint32_t s = 0; s < first.GetExplicitSourceCount(); ++s) {
        const SLIRSource& source = first.Source(s);
        const SLIRSource& other = second->Source(s);
        if (!ReadAlike(source, other)) {
            return {};
        }
        const COrvLIRInstruction* producer = nullptr;
        if (source.Values != other.Values) {
            producer = FindCommonProducer(table, first, *second, s);
            if (!producer) {
                return {};
            }
            readsFirst = readsFirst || std::ranges::find(other.Values, result) != other.Values.end();
        }
        merge.Producers.push_back(producer);
        // Welk's math functions ignore swizzles; a source read from its producer is read in place.
        const SILSwizzle merged = MergeSwizzles(source.Swizzle, firstChannels, other.Swizzle, secondChannels);
        if (!producer && first.GetContext().IsWelk() && second->IsMathFunction() && !merged.IsIdentity()) {
            return {};
        }
    }
    // The merged write drops the first one's result: the second must keep all that it wrote, unless it read that
    // result itself, in channels that the first one carried over.
    if (!readsFirst && (firstChannels & ~carried->PreservedChannels) != 0) {
        return {};
    }
    return merge;
}

} // namespace

bool ForwardAroundPartialWrites(COrvLIRInstruction& reader, COrvSSAMappingTable& table)
{
    if (reader.GetKind() != LIRKind::ParallelALU || reader.GetDestinationCount() != 1 || reader.IsFixedDestination(0)) {
        return false;
    }
    bool changed = false;
    const auto forward = [&](SLIRSource& source, ComponentMask channels) {
        if (const SLIRSource* carried = FindCarriedChannels(table, source, channels)) {
            reader.UnregisterFromValueTables(table);
            source.Values = carried->Values;
            reader.RegisterInValueTables(table);
            changed = true;
        }
    };
    // What an instruction that mixes channels reads of its sources is not told by the channels that it writes; what
    // it keeps of its previous value is.
    const ComponentMask written = reader.Destination().EffectiveMask();
    for (uint32_t s = reader.IsChannelwiseALU() ? reader.GetExplicitSourceCount() : 0; s-- > 0;) {
        SLIRSource& source = reader.Source(s);
        if (!source.IsEmpty() && source.IsPlain() && !source.FromAccumulator && !reader.IsSourceLiteral(s)) {
            forward(source, source.Swizzle.Reads(written));
        }
    }
    if (reader.GetImplicitSourceCount() == 1 && !reader.Source(reader.GetExplicitSourceCount()).IsEmpty()) {
        SLIRSource& carried = reader.Source(reader.GetExplicitSourceCount());
        forward(carried, carried.PreservedChannels);
    }
    return changed;
}

bool MergePartialWrites(COrvLIRInstruction& first, COrvSSAMappingTable& table)
{
    if (!IsChannelwiseWrite(first) || first.Destination().EffectiveMask() == kMaskXYZW || !FindCarriedValue(first) ||
        HaveLiterals(first) || first.Destination().IsEmpty()) {
        return false;
    }
    const SMerge merge = FindMergeableContinuation(first, table);
    COrvLIRInstruction* second = merge.Second;
    if (!second) {
        return false;
    }
    const ComponentMask firstChannels = first.Destination().EffectiveMask();
    const ComponentMask secondChannels = second->Destination().EffectiveMask();
    first.UnregisterFromValueTables(table);
    second->UnregisterFromValueTables(table);
    for (uint32_t s = 0; s < first.GetExplicitSourceCount(); ++s) {
        SLIRSource& source = second->Source(s);
        if (const COrvLIRInstruction* producer = merge.Producers[s]) {
            source.Values = producer->Destination().Values;
            source.Swizzle = {};
        } else {
            source.Swizzle = MergeSwizzles(first.Source(s).Swizzle, firstChannels, source.Swizzle, secondChannels);
        }
    }
    SLIRSource& carried = second->Source(second->GetExplicitSourceCount());
    const SLIRSource& previous = first.Source(first.GetExplicitSourceCount());
    const ComponentMask merged = firstChannels | secondChannels;
    carried.Values = previous.Values;
    carried.PreservedChannels = previous.PreservedChannels & ~merged & kMaskXYZW;
    second->Destination().WriteMask = merged;
    second->Destination().LiveMask |= merged;
    first.PassState().Removed = true;
    second->RegisterInValueTables(table);
    return true;
}

bool ForwardAroundPartialWritesInBlock(COrvLIRBasicBlock& block, COrvSSAMappingTable& table)
{
    bool changed = false;
    for (COrvLIRInstruction& instruction : block.Instructions) {
        while (!instruction.PassState().Removed && ForwardAroundPartialWrites(instruction, table)) {
            changed = true;
        }
    }
    return changed;
}

} // namespace Orrin3D
