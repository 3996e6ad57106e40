#include "orrin3d/compiler/lir/common/kernel_trace.h"

#include "orrin3d/compiler/lir/common/data_movement_emitter.h"

namespace Orrin3D {

using namespace EU;

namespace {

constexpr SEUOperand kTimestamp = Arf(EUArchitectureRegister::Timestamp);
constexpr SEUOperand kTimestampEvent = kTimestamp.As(UB).At(8);
constexpr uint32_t kIncrementAndReturn = 0x35; // the atomic operation, eight channels, the old value comes back
constexpr uint32_t kWriteOneChannel = 0x2E;    // eight channels, with y, z and w masked off

struct STraceRegisters {
    SEUOperand Slot;
    SEUOperand Work;
    SEUOperand Record;
};

STraceRegisters TopRegisters(const COrvCodeGeneratorContext& context)
{
    const uint32_t count = context.GetLimits().GeneralRegisterCount;
    return {Grf(count - 3), Grf(count - 2), Grf(count - 1)};
}

class CTraceWriter {
public:
    CTraceWriter(COrvCodeGeneratorContext& context, uint32_t channelGroup) : m_Context(context), m_Group(channelGroup)
    {
    }

    void Move(uint32_t channels, const SEUOperand& to, const SEUOperand& from) { Emit(Mov, channels, to, from); }

    void BeginRecord(const STraceRegisters& registers, const SEUOperand& earlierRecord, uint32_t identifier)
    {
        Move(4, registers.Record, earlierRecord);
        Move(2, registers.Record, kTimestamp);
        Move(1, registers.Record.As(UB).At(10), kTimestampEvent);
        Move(1, registers.Record.At(2), ImmWord(identifier));
        Move(8, registers.Work, Imm(0));
        const uint32_t descriptor = m_Context.GetDescriptors().BuildDataPortWriteDescriptor(
            {1, 1}, DataPortWrite::UntypedAtomic, kIncrementAndReturn, m_Context.GetTraceCounterSurfaceIndex(0));
        SendMessage(1, registers.Slot, registers.Work, descriptor);
    }

    // Completes the record, and turns the slot into the indexes of its eight dwords.
    void EndRecord(const STraceRegisters& registers)
    {
        Move(2, registers.Record.At(4), kTimestamp);
        Move(1, registers.Record.As(UB).At(11), kTimestampEvent);
        Move(1, registers.Record.At(7), Sr0());
        Move(1, registers.Record.At(6), Sr0(2));
        Emit(Shl, 8, registers.Slot, registers.Slot.Region(8, 8, 0), Imm(3));
        Move(8, registers.Work, kUpperRamp);
        Move(4, registers.Work, kLowerRamp);
        Emit(Add, 8, registers.Slot, registers.Slot, registers.Work);
    }

    // The payload is the indexes, a register of zeros and the record.
    void WriteRecord(const SEUOperand& payload)
    {
        SendMessage(8, Null(), payload,
                    m_Context.GetDescriptors().BuildDataPortWriteDescriptor({3, 0}, DataPortWrite::UntypedSurface,
                                                                            kWriteOneChannel,
                                                                            m_Context.GetTraceBufferSurfaceIndex(0)));
    }

    void FillPayload(const SEUOperand& to, const SEUOperand& from)
    {
        m_Context.Emit(m_Context.Align1(Mov, 8, to, from).NoMask().Quarter(m_Group));
    }

private:
    void Emit(EUOpcode opcode, uint32_t channels, const auto&... operands)
    {
        m_Context.Emit(m_Context.Align1(opcode, channels, operands...).NoMask());
    }

    // Both messages are untyped surface messages, which Ryss_5 takes on its second data-cache unit, as it does those of
    // the compute stage; Ryss takes them on the data cache.
    void SendMessage(uint32_t channels, const SEUOperand& response, const SEUOperand& payload, uint32_t descriptor)
    {
        CEUInstructionEncoder send = m_Context.Align1(Send, channels, response, payload, Imm(descriptor));
        m_Context.Emit(send.To(m_Context.GetDescriptors().GetSurfacePort(false)).NoMask().Quarter(m_Group));
    }

    COrvCodeGeneratorContext& m_Context;
    uint32_t m_Group;
};

} // namespace

CRyssCommonKernelTraceInstruction::CRyssCommonKernelTraceInstruction(CLIRContext& context, TraceOp opcode,
                                                                     bool useTopRegisters)
    : COrvLIRInstruction(context, kKind, opcode, 8,
                         LIRTrait::SideEffects | LIRTrait::DebugOrTrace | LIRTrait::SchedulingBarrier),
      m_UseTopRegisters(useTopRegisters)
{
    Flags().NoMask = true;
    if (useTopRegisters) {
        return;
    }
    AddDestination(opcode == TraceOp::EPILOGTRACE ? 3 : 1);
    if (opcode == TraceOp::PROLOGTRACE) {
        AddSource(1);
        AddDestination(1);
        AddDestination(1);
    } else if (opcode == TraceOp::EPILOGTRACE) {
        SetTrait(LIRTrait::AlwaysOverlaps); // the payload is filled before the record is read
        AddSources(3, 1);
    }
}

std::string_view CRyssCommonKernelTraceInstruction::GetName() const
{
    constexpr std::string_view kNames[] = {"IPTRACE", "PROLOGTRACE", "EPILOGTRACE"};
    return kNames[OpcodeAs<size_t>()];
}

Status CRyssCommonKernelTraceInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    CTraceWriter writer(context, GetChannelGroup());
    const STraceRegisters top = TopRegisters(context);
    const auto whole = [&](const SLIROperand& operand) { return Grf(context.GetRegisterNumber(operand.Value())); };

    if (GetOpcode() == TraceOp::IPTRACE) {
        writer.Move(1, (m_UseTopRegisters ? top.Record : whole(Destination())).At(3), Ip());
    } else if (GetOpcode() == TraceOp::EPILOGTRACE && m_UseTopRegisters) {
        EmitKernelTraceRecordToStream(context);
    } else if (GetOpcode() == TraceOp::EPILOGTRACE) {
        const STraceRegisters registers = {whole(Source(0)), whole(Source(1)), whole(Source(2))};
        const SEUOperand payload = whole(Destination());
        writer.EndRecord(registers);
        writer.FillPayload(payload, registers.Slot.At(Source(0).SubRegister));
        writer.FillPayload(payload.Next(1), Imm(0));
        writer.FillPayload(payload.Next(2), registers.Record.At(Source(2).SubRegister));
        writer.WriteRecord(payload);
    } else if (m_UseTopRegisters) {
        writer.BeginRecord(top, top.Record, GetLiteral());
    } else {
        writer.BeginRecord({whole(Destination(0)), whole(Destination(1)), whole(Destination(2))}, whole(Source()),
                           GetLiteral());
    }
    return Status::Success;
}

void EmitKernelTraceBeginToStream(COrvCodeGeneratorContext& context, uint32_t identifier)
{
    CTraceWriter writer(context, 0);
    const STraceRegisters top = TopRegisters(context);
    writer.Move(1, top.Record.At(3), Ip());
    writer.BeginRecord(top, top.Record, identifier);
}

void EmitKernelTraceRecordToStream(COrvCodeGeneratorContext& context)
{
    CTraceWriter writer(context, 0);
    const STraceRegisters top = TopRegisters(context);
    writer.EndRecord(top);
    writer.Move(8, top.Work, Imm(0));
    writer.WriteRecord(top.Slot);
}

CRyssCommonDebugInstruction::CRyssCommonDebugInstruction(CLIRContext& context, uint32_t execWidth, uint32_t components,
                                                         SILSwizzle swizzle)
    : COrvLIRInstruction(context, kKind, 0, execWidth, LIRTrait::DebugOrTrace), m_Swizzle(swizzle)
{
    Flags().NoMask = true;
    AddDestination(components);
}

Status CRyssCommonDebugInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const CLIREmitter emitter(*this, context);
    const uint32_t channels = std::min(GetExecWidth(), 8u);
    const SLIRSource* previous = FindPreviousValue(0);
    // The kept channels are copied over as many channels as the read writes, or both halves of a value of two.
    if (previous && !previous->IsEmpty() && previous->Value() != Destination().Value()) {
        const SEUOperand kept = emitter.Destination().Mask(previous->PreservedChannels);
        context.Emit(
            context.Align16(Mov, previous->Size() == 2 ? 8 : channels, kept, emitter.Source(*previous)).NoMask());
    }
    const SEUOperand time = kTimestamp.Scalar().Swizzle(m_Swizzle.Bits);
    context.Emit(context.Align16(Mov, channels, emitter.Destination(), time).NoMask());
    return Status::Success;
}

LIRPtr<CRyssCommonKernelTraceInstruction> CreateKernelTraceInstruction(CLIRContext& context, TraceOp opcode,
                                                                       bool useTopRegisters)
{
    return context.Create<CRyssCommonKernelTraceInstruction>(opcode, useTopRegisters);
}

LIRPtr<CRyssCommonDebugInstruction> CreateDebugInstruction(CLIRContext& context, uint32_t execWidth,
                                                           uint32_t components, SILSwizzle swizzle)
{
    return context.Create<CRyssCommonDebugInstruction>(execWidth, components, swizzle);
}

} // namespace Orrin3D
