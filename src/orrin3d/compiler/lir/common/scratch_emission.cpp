// Reads and writes of the thread's scratch memory. Literal 0 is the slot, counted in values.

#include "orrin3d/compiler/lir/common/data_movement_emitter.h"

namespace Orrin3D {

using namespace EU;
using enum DataMovementOp;

namespace {

constexpr uint32_t kDwordsPerSlot = 8;

} // namespace

// Then all threads share one surface, and a source holds the thread's offset in it, in units of 16 bytes.
bool CDataMovementEmitter::UsesSharedScratchSurface() const
{
    return m_Opcode == READSCATTEREDSCRATCHREG_FILL_SSS_I || m_Opcode == READBLOCKSCRATCHREG_FILL_SSS_I ||
           m_Opcode == WRITEBLOCKSCRATCHREG_SPILL_SSS_I;
}

// In units of 16 bytes.
SEUOperand CDataMovementEmitter::BlockOffset(uint32_t component) const
{
    return Imm((m_Move.GetLiteral() + component) * (m_Width == 4 ? 1 : 2), D);
}

// Puts the block offset into the header; with a source of that number, the offset is relative to it.
void CDataMovementEmitter::EmitBlockAddress(uint32_t component, uint32_t offsetSource) const
{
    const EUType type = UsesSharedScratchSurface() ? UD : D;
    const SEUOperand address = MessageRegister(0, 2).As(type);
    if (UsesSharedScratchSurface() || m_Opcode == WRITEBLOCKSCRATCHREG) {
        EmitNoMask(Add, 1, address, Source(offsetSource).As(type).Scalar(), BlockOffset(component).As(type));
    } else {
        EmitNoMask(Mov, 1, address, BlockOffset(component));
    }
}

// The length is that after the header.
CEUInstructionEncoder CDataMovementEmitter::Write(uint32_t channels, LIRHalf half, EUType type, uint32_t length,
                                                  DataPortWrite operation, uint32_t control) const
{
    const uint32_t descriptor = m_Context.GetDescriptors().BuildDataPortWriteDescriptor(
        {1 + length, 0, true}, operation, control, GetBindingTableIndex());
    return Align1(Send, channels, half, Null().As(type), MessageRegister().As(type), Imm(descriptor))
        .To(GetMessageTarget());
}

// Spills and fills. A message moves as many values as fill the instruction's width, or one register at width 4; the
// last moves only what is left, so that neither the next register nor the next slot is touched.
void CDataMovementEmitter::EmitBlockTransfer(const SLIROperand& data, bool write) const
{
    const bool wide = m_Width == 16 && !UsesSharedScratchSurface();
    const uint32_t channels = wide ? 16 : 8;
    const EUType type = wide ? UW : UD;
    const uint32_t step = wide || m_Width == 4 ? 2 : 1;
    EmitHeaderCopy();
    for (uint32_t component = 0; component < data.Size(); component += step) {
        const uint32_t values = std::min(step, data.Size() - component);
        const uint32_t registers = wide ? values : 1;
        const SEUOperand place = Register(data.Value(component));
        const bool isHalf = m_Width == 4 && values == 1;
        const BlockControl control = !isHalf ? ControlOf(registers) : place.Byte != 0 ? kHighOWord : kLowOWord;
        const bool noMask = m_Move.Flags().NoMask || control == kHighOWord;
        const LIRHalf half = HalfOf(write && m_Width == 16 && component % 2 == 1);

        EmitBlockAddress(component, write ? 2 : 1);
        if (write) {
            auto copy = Align1(Mov, 8 * registers, half, MessageRegister(1), Grf(place.Number));
            Emit(copy.NoMask(m_Move.Flags().NoMask || !UsesSharedScratchSurface()));
            Emit(Write(channels, half, type, registers, DataPortWrite::OWordBlock, control).NoMask(noMask));
        } else {
            const SEUOperand descriptor =
                PrepareDescriptor(ReadDescriptor(0, registers, DataPortRead::OWordBlock, control));
            CEUInstructionEncoder send = PlainRead(channels, Grf(place.Number).As(type), descriptor);
            Emit(SetEncoderQuarterControl(send, half).NoMask(noMask));
        }
    }
}

void CDataMovementEmitter::EmitReadBlockScratch() const
{
    const uint32_t registers = m_Move.Destination().Size();
    EmitHeaderCopy();
    EmitNoMask(Mov, 1, MessageRegister(0, 2).As(D), Source(1).As(D).Scalar());
    const SEUOperand descriptor =
        PrepareDescriptor(ReadDescriptor(0, registers, DataPortRead::OWordBlock, ControlOf(registers)));
    Emit(PlainRead(16, Destination().As(UW), descriptor).NoMask(m_Move.Flags().NoMask));
}

// In messages of four, two and one registers.
void CDataMovementEmitter::EmitWriteBlockScratch() const
{
    const uint32_t size = m_Move.Source(1).Size();
    for (uint32_t component = 0; component < size;) {
        const uint32_t registers = std::bit_floor(std::min(size - component, 4u));
        EmitHeaderCopy();
        EmitBlockAddress(component, 2);
        for (uint32_t offset = 0; offset < registers; offset += 2) {
            Emit(Align1(Mov, registers > 1 ? 16 : std::min(m_Width, 8u), LIRHalf::First, MessageRegister(1 + offset),
                        Source(1, component + offset)));
        }
        Emit(Write(16, LIRHalf::First, UW, registers, DataPortWrite::OWordBlock, ControlOf(registers)).Quarter(0));
        component += registers;
    }
}

// Reads into the destination from a component on, at the channels' dword offsets from that component's slot.
void CDataMovementEmitter::EmitScatteredRead(SScattered form, const SEUOperand& offsets, uint32_t component) const
{
    const LIRHalf half = HalfOf(form.Channels == 8 && m_Move.Flags().SecondHalf);
    const SEUOperand slot = Imm(kDwordsPerSlot * (m_Move.GetLiteral() + component), D);
    Emit(Align1(Add, form.Channels, half, MessageRegister(1).As(D), offsets.As(D), slot));
    const SEUOperand descriptor = PrepareDescriptor(
        ReadDescriptor(form.Registers(), form.Registers(), DataPortRead::DwordScattered, form.Control()));
    if (!UsesSharedScratchSurface()) {
        EmitScatteredHeaderCopy(form, half);
    }
    CEUInstructionEncoder send = PlainRead(form.Channels, Destination(0, component).As(form.Type()), descriptor);
    Emit(SetEncoderQuarterControl(send, half).NoMask(m_Move.Flags().NoMask));
}

// Unlike a block read, this leaves disabled channels alone. The channels' offsets wait in the first registers of the
// destination, which is therefore filled from the top.
void CDataMovementEmitter::EmitReadScatteredScratchFill() const
{
    const uint32_t size = m_Move.Destination().Size();
    const SScattered ramp = {size >= 2 ? 16u : 8u};
    const LIRHalf half = HalfOf(ramp.Channels == 8 && m_Move.Flags().SecondHalf);
    const auto scaleThreadOffset = [&](EUOpcode shift) {
        Emit(m_Context.Align1(shift, 1, Source(1), Source(1).Scalar(), Imm(2)).NoMask().Switch());
    };

    if (UsesSharedScratchSurface()) {
        scaleThreadOffset(Shl);
    }
    EmitIntegerRamp(ramp.Registers());
    if (UsesSharedScratchSurface()) {
        Emit(Align1(Add, ramp.Channels, half, Destination(), Destination(), Source(1).Scalar()));
        EmitHeaderCopy();
        EmitNoMask(Mov, 1, MessageRegister(0, 2), Imm(0));
    } else {
        Emit(Align1(Mul, ramp.Channels, half, Destination(), Destination(), Imm(BytesToDwords(4))));
    }
    for (uint32_t remaining = size; remaining > 0;) {
        const SScattered form = {remaining % 2 == 1 ? 8u : 16u};
        remaining -= form.Registers();
        EmitScatteredRead(form, Destination(), remaining);
    }
    if (UsesSharedScratchSurface()) {
        scaleThreadOffset(Shr);
    }
}

void CDataMovementEmitter::EmitWriteScatteredScratch() const
{
    const SScattered form = {std::min(m_Context.GetDispatchWidth(), 16u)};
    const SEUOperand slot = Imm(kDwordsPerSlot * m_Move.GetLiteral(), D);
    const SEUOperand data = MessageRegister(1 + form.Registers()).As(D);
    Emit(Align1(Add, form.Channels, LIRHalf::First, MessageRegister(1).As(D), Source(1).As(D), slot).NoMask(false));
    Emit(Align1(Mov, form.Channels, LIRHalf::First, data, Source(2).As(D)).NoMask(false));
    EmitScatteredHeaderCopy(form, LIRHalf::First);
    Emit(Write(form.Channels, LIRHalf::First, form.Type(), 2 * form.Registers(), DataPortWrite::DwordScattered,
               form.Control())
             .NoMask(false));
}

// The two addresses of a dual message: the slot's halves, each moved by its half of the offsets.
void CDataMovementEmitter::EmitDualAddresses(const std::optional<SEUOperand>& offsets, bool bothHalves) const
{
    // Instance inputs have one copy for both halves, and their slots are 16 bytes apart.
    const bool isInput = m_Opcode == READDUALINSTANCEINPUTSCRATCHREG;
    for (uint32_t half = 0; half < (bothHalves ? 2u : 1u); ++half) {
        const SEUOperand address = MessageRegister(1, 4 * half).As(D);
        const SEUOperand slot = Imm(isInput ? m_Move.GetLiteral() : BlockOffset(0).Number + half, D);
        if (offsets) {
            const uint32_t dword = m_Width == 8 && !offsets->IsScalar() ? 4 * half : 0;
            EmitNoMask(Add, 4, address, offsets->As(D).At(dword), slot);
        } else {
            EmitNoMask(Mov, bothHalves ? 4 : 8, address, slot);
        }
    }
}

void CDataMovementEmitter::EmitReadDualScratch() const
{
    const bool isDirect = m_Opcode == READDUALSCRATCHREG_I;
    const bool oneAddress = isDirect && m_Width == 4;
    EmitDualAddresses(isDirect ? std::nullopt : std::optional(Source(1)), !oneAddress);
    EmitHeaderCopy(D);
    const SEUOperand descriptor = PrepareDescriptor(ReadDescriptor(1, 1, DataPortRead::OWordDualBlock, 0));
    Emit(PlainRead(8, Destination(), descriptor).NoMask(oneAddress));
}

void CDataMovementEmitter::EmitWriteDualScratch() const
{
    const bool isDirect = m_Opcode == WRITEDUALSCRATCHREG_I;
    // A lone half register is written twice to the same place, so it does not matter which half it lies in.
    const bool doubled = isDirect && m_Width == 4 && m_Move.Source(1).Size() == 1;
    const bool noMask = doubled || m_Move.Flags().NoMask;
    EmitDualAddresses(isDirect ? std::nullopt : std::optional(Source(1)), isDirect ? !doubled : m_Width != 4);
    const SEUOperand data = Source(isDirect ? 1 : 2);
    const bool isLoneHalf = m_Width == 4 && m_Move.Source(isDirect ? 1 : 2).Size() == 1;
    Emit(m_Context.Align1(Mov, 8, MessageRegister(2), isLoneHalf ? data.Region(0, 4, 1) : data).NoMask(noMask));
    EmitHeaderCopy();
    Emit(Write(8, LIRHalf::First, UD, 2, DataPortWrite::OWordDualBlock, 0).Quarter(0).NoMask(noMask));
}

} // namespace Orrin3D
