/*
 * Emits the two memory messages of channel-serial code on Welk, a scattered dword read and a typed
 * image write. The constructors fix the order of the sources and the message length, and EmitEU
 * builds its payload and descriptor on the same layout, so the two must change together. Both
 * emitters put the header in the first message register and the data behind it, then issue one
 * send. On a configuration they cannot encode they return Failed before emitting anything.
 */
#include "orrin3d/compiler/lir/serial/welk_memory.h"

#include "orrin3d/compiler/lir/emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

using namespace EU;

namespace {

// Message controls.
constexpr uint32_t kEightDwords = 2;
constexpr uint32_t kSixteenDwords = 3;
constexpr uint32_t kImageWrite = 5;

constexpr uint32_t kStoreLength = 6; // the header, u and four channels

} // namespace

CWelkCSLdInstruction::CWelkCSLdInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                           uint32_t registers)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, LIRTrait::AlwaysOverlaps | LIRTrait::MessageHeader)
{
    // EmitEU works out its own register count from the width, so the caller's must agree: 1 for
    // eight channels, 2 for sixteen or 32.
    AddSource(registers);
    AddSource(1);
    AddDestination(registers);
    Message().Length = 1 + registers;
}

void CWelkCSLdInstruction::SetResourceIndex(uint32_t index)
{
    m_ResourceIndex = index <= kHighestShaderResource ? index : m_ResourceIndex;
}

std::string_view CWelkCSLdInstruction::GetName() const
{
    return Is(SerialOp::WELK_LD_RAW_SRV) ? "LD_RAW_SRV" : "LD_STRUCTURED_SRV";
}

// The load reads one dword a channel, all four channels of it, so no channel mask tells two loads apart.
void CWelkCSLdInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // The index is no operand, so without it loads of one address from two buffers could pass for
    // the same value.
    key.Append(m_ResourceIndex);
}

Status CWelkCSLdInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    // Eight channels are one message; sixteen, and the halves of a 32-channel kernel, the sixteen-channel form.
    const bool hasForm = GetExecWidth() == 8 || GetExecWidth() == 16 || GetExecWidth() == 32;
    if (!GetContext().IsWelk() || !m_IsShaderResource || !hasForm) {
        return Status::Failed;
    }
    // Width 32 gives 16 channels and 2 registers, so 3 registers go out with the header and 2 come
    // back.
    const uint32_t channels = std::min(GetExecWidth(), 16u);
    const uint32_t registers = channels / 8;
    const uint32_t descriptor = context.GetDescriptors().BuildDataPortReadDescriptor(
        {1 + registers, registers, true}, DataPortRead::DwordScattered, channels == 8 ? kEightDwords : kSixteenDwords,
        DataPort::Render, context.GetResourceBindingTableIndex(m_ResourceIndex));

    const CLIREmitter emitter(*this, context);
    emitter.EmitNoMask(Mov, 8, emitter.MessageRegister(), emitter.Source(1));
    // The message counts in dwords: byte address 20 becomes 5, and so does 22, as the low two bits
    // drop out.
    emitter.EmitNoMask(Shr, channels, emitter.MessageRegister(1), emitter.Source(0), Imm(2));
    context.Emit(context.Align1(Send, channels, emitter.Destination(), emitter.MessageRegister(), Imm(descriptor))
                     .To(DataPort::Render));
    return Status::Success;
}

CWelkCSStoreInstruction::CWelkCSStoreInstruction(CLIRContext& context, uint32_t execWidth)
    : COrvLIRInstruction(context, kKind, SerialOp::STORE_UAV_TYPED, execWidth,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader)
{
    AddFlagSource();
    AddSources(kStoreLength, 1);
    Message().Length = kStoreLength;
}

Status CWelkCSStoreInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (!GetContext().IsWelk()) {
        return Status::Failed;
    }
    const CLIREmitter emitter(*this, context);
    const bool second = Flags().SecondHalf;
    for (uint32_t i = 1; i < kStoreLength; ++i) {
        // The flag comes before the message sources in the operand numbering, hence its size is
        // added. The header, source 0, is left to the code below.
        if (!Message().IsInPlace(FlagSource().Size() + i)) {
            context.Emit(
                context.Align1(Mov, 8, emitter.MessageRegister(i), emitter.SourceOrLiteral(i)).SecondHalf(second));
        }
    }
    // The header begins with the mask of the eight channels.
    const SEUOperand header = emitter.MessageRegister();
    emitter.EmitNoMask(Mov, 8, header, emitter.Source(0));
    // This must follow the copy of the header, which would overwrite the mask. For the second half
    // a flag of 0xA50F becomes 0x00A5, which moves channels 8 to 15 down to the low eight bits.
    emitter.EmitNoMask(Shr, 1, header.As(UW), FlagRegister(FlagSource().Value()), Imm(second ? 8 : 0));

    const uint32_t descriptor = context.GetDescriptors().BuildDataPortWriteDescriptor(
        {kStoreLength, 0, true}, DataPortWrite::RenderTarget, kImageWrite,
        context.GetUAVBindingTableIndex(m_ResourceIndex));
    context.Emit(context.Align1(Send, 8, Null(), header, Imm(descriptor)).SecondHalf(second).To(DataPort::Render));
    return Status::Success;
}

LIRPtr<CWelkCSLdInstruction> CreateWelkCSLdInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                       uint32_t registers)
{
    return context.Create<CWelkCSLdInstruction>(opcode, execWidth, registers);
}

LIRPtr<CWelkCSStoreInstruction> CreateWelkCSStoreInstruction(CLIRContext& context, uint32_t execWidth)
{
    return context.Create<CWelkCSStoreInstruction>(execWidth);
}

} // namespace Orrin3D
