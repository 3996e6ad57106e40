// The loads from raw and structured buffers.

#include "orrin3d/compiler/decomposer/parallel/translations.h"
#include "orrin3d/compiler/lir/parallel/load.h"

namespace Orrin3D {
namespace {

using SValue = SParallelValue;

// The two layouts differ in their address sources, in the load opcode and in whether a stride is
// needed; this test decides all three.
bool IsStructured(const CParallelTranslator& t)
{
    return t.Instruction.Opcode == ILOpcode::LdStructured;
}

// The address sources come before the resource: an element and an offset for a structured load,
// one offset for a raw load. The index of the resource is therefore also the number of address
// sources, and the loops below use it as their bound.
uint32_t GetResourceSource(const CParallelTranslator& t)
{
    return IsStructured(t) ? 2 : 1;
}

// The load comes back without its address sources, which the caller must set through the
// reference.
COrvCPLdInstruction& AppendLoad(CParallelTranslator& t, const SValue& response)
{
    const SILSource& resource = t.Instruction.Sources[GetResourceSource(t)];
    const ParallelLoadOp opcode = IsStructured(t) ? ParallelLoadOp::LD_STRUCTURED_SRV : ParallelLoadOp::LD_RAW_SRV;
    auto& load = t.List.Append(
        CreateCPLdInstruction(t.List.GetContext(), opcode, t.GetExecWidth(), t.GetPartCount(), resource.IsRelative()));
    load.SetResource(resource.Register);
    load.SetDestination(0, response.First);
    return load;
}

// Welk's message reads a word for each channel, so the resource's swizzle goes into the addresses.
SValue LoadScattered(CParallelTranslator& t, const SILSource& resource)
{
    const SValue addresses = t.NewValue();
    const SValue first = t.Source(0).Unmodified().Channel(0);
    if (IsStructured(t)) {
        const uint32_t stride = t.Stage.GetResourceDeclaration(resource.Type, resource.Register).Stride;
        // The address is element * stride + offset, the same in all channels at first: element 3
        // with stride 16 and offset 4 gives 52.
        t.Alu(ParallelOp::IMAD_IR, addresses, {first, SValue::Int(stride), t.Source(1).Unmodified().Channel(0)});
    } else {
        t.Move(addresses, first, ParallelOp::IMOV);
    }
    for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
        // A dword takes four bytes, so a swizzle of yx adds 4 to the address in x and nothing to
        // the one in y. Additions of zero and channels that are not written are skipped.
        const uint32_t offset = resource.Swizzle[channel] * uint32_t{sizeof(uint32_t)};
        if (HasComponent(t.WrittenChannels(), channel) && offset != 0) {
            t.Alu(ParallelOp::IADD_I, {addresses, 1u << channel}, {addresses, SValue::Int(offset)});
        }
    }
    COrvCPLdInstruction& load = AppendLoad(t, t.Result(1));
    t.SetSource(load, 0, addresses);
    t.SetSource(load, 1, t.Header());
    // The words already stand in the channels that asked for them, so no swizzle is applied here.
    return t.Result(1);
}

SValue LoadConsecutive(CParallelTranslator& t, const SILSource& resource)
{
    const uint32_t resourceSource = GetResourceSource(t);
    if (resource.IsRelative()) {
        // The index of the resource is loaded before the load is appended, so that the
        // instructions that compute it come first in the list.
        t.LoadSourceOperand(resourceSource);
    }
    COrvCPLdInstruction& load = AppendLoad(t, t.Result(1));
    for (uint32_t source = 0; source < resourceSource; ++source) {
        t.SetSource(load, source, t.Source(source).Unmodified().Channel(0));
    }
    if (resource.IsRelative()) {
        // The index takes the slot after the addresses: 1 for a raw load, 2 for a structured one.
        t.SetSource(load, resourceSource, t.SourceSlot(resourceSource).Scalar());
    }
    t.Split(t.Result(1));
    return t.Result(1).Swizzled(resource.Swizzle);
}

void DecomposeBufferLoad(CParallelTranslator& t)
{
    const SILSource& resource = t.Instruction.Sources[GetResourceSource(t)];
    // LoadScattered passes on no index for the resource, so a relative one has to be refused on
    // Welk.
    if (!resource.Is(ILRegisterType::Resource) || (t.IsWelk() && resource.IsRelative())) {
        return t.Fail();
    }
    for (uint32_t source = 0; source < GetResourceSource(t); ++source) {
        // An address is a scalar, whichever channels of the result are written.
        t.LoadSourceOperand(source, kMaskX);
    }
    t.PrepareDestination();
    // The helper emits its load while the argument is evaluated, so the load precedes this move.
    // The words may hold any type, so they are not saturated.
    t.Move(t.FinalResult().Unsaturated(), t.IsWelk() ? LoadScattered(t, resource) : LoadConsecutive(t, resource));
    t.StoreDestinationOperand();
}

} // namespace

CParallelTranslation FindBufferLoadTranslation(const CParallelTranslator& t)
{
    return IsAnyOf(t.Instruction.Opcode, ILOpcode::LdRaw, ILOpcode::LdStructured) ? DecomposeBufferLoad : nullptr;
}

} // namespace Orrin3D
