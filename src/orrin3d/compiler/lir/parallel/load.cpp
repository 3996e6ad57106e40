/*
 * Builds and emits buffer reads for channel-parallel code, with one operand layout for Welk and
 * another for later hardware. The constructor fixes that layout, and both emitters then find
 * addresses, header, run-time resource number and payload block by position, so the two sides must
 * change together. The resource is set after creation through SetResource; it is part of the
 * value-numbering key and selects the binding table entry in the message.
 */
#include "orrin3d/compiler/lir/parallel/load.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

using namespace EU;

namespace {

// Leaves out the run-time resource number. As that source is added after the addresses, this count
// is also its index, which EmitSurfaceRead relies on.
uint32_t CountAddressSources(ParallelLoadOp opcode)
{
    return opcode == ParallelLoadOp::LD_STRUCTURED_SRV ? 2 : 1;
}

} // namespace

COrvCPLdInstruction::COrvCPLdInstruction(CLIRContext& context, ParallelLoadOp opcode, uint32_t execWidth,
                                         uint32_t components, bool dynamicResource)
    : COrvLIRInstruction(context, kKind, opcode, execWidth,
                         context.IsWelk() ? LIRTrait::MessageHeader : LIRTrait::AlwaysOverlaps),
      m_DynamicResource(dynamicResource && !context.IsWelk())
{
    // Source 0 is the addresses and source 1 the header. A request for a run-time resource number
    // is dropped here, so HasAlternateEmission is false.
    if (context.IsWelk()) {
        AddSource(1);
        AddSource(components);
        AddDestination(1);
        Message().Length = 2 * components;
    } else {
        // The bool adds one source. LD_STRUCTURED_SRV with a run-time number and four components
        // has 2 + 1 = 3 sources and a fixed block of (2 + 1) * 4 = 12 values.
        AddSources(CountAddressSources(opcode) + m_DynamicResource, 1);
        AddDestination(components);
        AddFixedDestination((CountAddressSources(opcode) + 1) * components);
        Message().Length = GetSourceCount();
    }
}

std::string_view COrvCPLdInstruction::GetName() const
{
    return Is(ParallelLoadOp::LD_RAW_SRV) ? "LD_RAW_SRV" : "LD_STRUCTURED_SRV";
}

bool COrvCPLdInstruction::IsRemovableWhenUnused() const
{
    return GetContext().IsWelk() || COrvLIRInstruction::IsRemovableWhenUnused();
}

ValueNumber COrvCPLdInstruction::GetPayloadValue() const
{
    return GetContext().IsWelk() ? COrvLIRInstruction::GetPayloadValue() : Destination(1).Value();
}

void COrvCPLdInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // Keeps reads of equal addresses in different buffers apart.
    key.Append(m_Resource);
}

Status COrvCPLdInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (GetContext().IsWelk()) {
        EmitScatteredRead(context);
    } else {
        EmitSurfaceRead(context);
    }
    return Status::Success;
}

// Each channel reads the dword at its own address.
void COrvCPLdInstruction::EmitScatteredRead(COrvCodeGeneratorContext& context) const
{
    constexpr uint32_t kEightDwords = 2;
    constexpr uint32_t kBytesToDwordsShift = 2;
    const CParallelEmitter emitter(*this, context);
    emitter.Emit(context.Align16(Mov, 8, emitter.MessageRegister(), emitter.Source(1)).NoMask());
    // The message counts in dwords, so byte address 20 becomes 5.
    emitter.Emit(emitter.Vector(Shr, emitter.MessageRegister(1), emitter.Source(0), Imm(kBytesToDwordsShift)).NoMask());
    const uint32_t descriptor = context.GetDescriptors().BuildDataPortReadDescriptor(
        {2, 1, true}, DataPortRead::DwordScattered, kEightDwords, DataPort::Render,
        context.GetResourceBindingTableIndex(m_Resource));
    emitter.Emit(
        emitter.Vector(Send, emitter.Register(Destination().Value()), emitter.MessageRegister(), Imm(descriptor))
            .To(DataPort::Render));
}

void COrvCPLdInstruction::EmitSurfaceRead(COrvCodeGeneratorContext& context) const
{
    const CParallelEmitter emitter(*this, context);
    const uint32_t addressCount = CountAddressSources(GetOpcode());
    // Comes before the Send, which leaves the skipped channels out.
    emitter.PreservePreviousValue();
    for (uint32_t i = 0; i < addressCount; ++i) {
        const SEUOperand address = emitter.Source(i).Scalar(GetExecWidth() == 4);
        // Address i fills channel i alone: an element index goes to x and a byte offset to y.
        emitter.Emit(emitter.Vector(Mov, emitter.MessageRegister().Mask(1u << i), address).NoMask());
    }
    const DataPort port = context.GetDescriptors().GetSurfacePort(false);
    // The descriptor takes the channels to leave out: if only x and y are written, 1111 & ~0011 =
    // 1100 in binary.
    const uint32_t skippedChannels = kMaskXYZW & ~Destination().EffectiveMask();
    const uint32_t fixed = context.GetDescriptors().BuildDataPortReadDescriptor(
        {1, 1}, DataPortRead::UntypedSurface, skippedChannels, port, context.GetResourceBindingTableIndex(m_Resource));
    const SEUOperand descriptor =
        m_DynamicResource ? emitter.EmitEUAlternate(fixed, addressCount, context.GetHighestTextureIndex()) : Imm(fixed);
    emitter.Emit(
        emitter.Vector(Send, emitter.Register(Destination().Value()), emitter.MessageRegister(), descriptor).To(port));
}

LIRPtr<COrvCPLdInstruction> CreateCPLdInstruction(CLIRContext& context, ParallelLoadOp opcode, uint32_t execWidth,
                                                  uint32_t components, bool dynamicResource)
{
    return context.Create<COrvCPLdInstruction>(opcode, execWidth, components, dynamicResource);
}

} // namespace Orrin3D
