#include "orrin3d/compiler/analysis/optimisation/local_rewrites.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"

namespace Orrin3D {

bool IsWholeCopy(const COrvLIRInstruction& instruction)
{
    return instruction.Is(DataMovementOp::COPYREG) && !instruction.IsPredicated() &&
           instruction.GetDestinationCount() == 1 && !instruction.Destination().IsPartial() &&
           instruction.GetSourceCount() != 0 && instruction.Source().IsPlain() && !instruction.Source().IsEmpty();
}

namespace {

// The channels of its source that a reader takes.
ComponentMask ReadChannels(const COrvLIRInstruction& reader, uint32_t source)
{
    const ComponentMask used = reader.GetDestinationCount() != 0 && !reader.IsFixedDestination(0)
                                   ? reader.Destination().EffectiveMask()
                                   : kMaskXYZW;
    return reader.Source(source).Swizzle.Reads(used);
}

} // namespace

SProducer FindSourceProducer(const COrvSSAMappingTable& table, const COrvLIRInstruction& reader, uint32_t source)
{
    const SLIRSource& operand = reader.Source(source);
    if (operand.IsEmpty() || reader.IsSourceLiteral(source) || !operand.IsPlain()) {
        return {};
    }
    const COrvLIRInstruction* producer = table.GetDefiningInstruction(operand.Value());
    if (!producer || producer->GetDestinationCount() != 1 || producer->IsFixedDestination(0) ||
        producer->Destination().Values != operand.Values) {
        return {};
    }
    const ComponentMask written = producer->Destination().EffectiveMask();
    if ((ReadChannels(reader, source) & ~written) != 0) {
        return {};
    }
    return {producer, operand.Swizzle};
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
