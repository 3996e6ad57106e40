// Constant-buffer loads, and the frame that they share with the scratch messages.

#include "orrin3d/compiler/lir/common/data_movement_emitter.h"

namespace Orrin3D {

using namespace EU;
using enum DataMovementOp;
using Platform::Workaround;

namespace {

// Goes out as the binding-table index of a scratch message when scratch has no shared surface.
// GetBindingTableIndex chooses between the two.
constexpr uint32_t kStatelessSurface = 255;
constexpr uint32_t kOneOWordEach = 0; // the controls of a dual-block message
constexpr uint32_t kFourOWordsEach = 2;

} // namespace

// Block messages are asked here for one, two or four registers. Any other count falls through to
// one, so a three-register load has to be split before it gets here, as
// EmitLoadBlockConstantImmediate does with 2 + 1.
CDataMovementEmitter::BlockControl CDataMovementEmitter::ControlOf(uint32_t registers)
{
    return registers == 4 ? kFourRegisters : registers == 2 ? kTwoRegisters : kOneRegister;
}

// The tests compare opcodes by their order: constant loads through LOADBLOCKCONSTANT come first in
// the enumeration and everything after them is treated as scratch. LOADDUALCONSTANT_SAMPLER lies
// past that limit too, but its emitters name the sampler as the target themselves and do not ask
// here.
DataPort CDataMovementEmitter::GetMessageTarget() const
{
    if (m_Opcode > LOADBLOCKCONSTANT) {
        return IsWelk() ? DataPort::Render : DataPort::Data;
    }
    // The second workaround covers just the scattered and dual loads on Welk, which are the
    // opcodes up to LOADDUALCONSTANT. Block loads there keep the constant cache unless
    // NoConstantCache is set.
    const bool avoidsConstantCache =
        m_Context.Has(Workaround::NoConstantCache) ||
        (IsWelk() && m_Opcode <= LOADDUALCONSTANT && m_Context.Has(Workaround::NoScatteredConstantCacheReads));
    return avoidsConstantCache ? DataPort::Sampler : DataPort::Constant;
}

// Constant loads, the sampler's included, translate the declared buffer index through the stage's
// context, so the result depends on that stage's table layout. The opcode test has to name the
// sampler load separately because it stands at the end of the enumeration.
uint32_t CDataMovementEmitter::GetBindingTableIndex() const
{
    if (m_Opcode <= LOADBLOCKCONSTANT || m_Opcode == LOADDUALCONSTANT_SAMPLER) {
        return m_Context.GetConstantBufferBindingTableIndex(m_Move.Attributes().SurfaceIndex);
    }
    return UsesSharedScratchSurface() ? m_Context.GetScratchBindingTableIndex() : kStatelessSurface;
}

// The length is that after the header.
uint32_t CDataMovementEmitter::ReadDescriptor(uint32_t length, uint32_t response, DataPortRead operation,
                                              uint32_t control) const
{
    // The frame counts the whole message. A dual load with a header register and one register of
    // addresses passes length 1 and sends 2, while a block load passes 0 because its offset
    // travels inside the header.
    const SMessageFrame frame = {GetHeaderLength() + length, response, m_Move.UsesMessageRegisters()};
    return m_Context.GetDescriptors().BuildDataPortReadDescriptor(frame, operation, control, GetMessageTarget(),
                                                                  GetBindingTableIndex());
}

// With a surface index known only at run time, the descriptor can't be an immediate. The index is
// the last explicit source, where LayOutMessage adds it, and the highest constant-buffer index
// goes along as the limit. A source added behind it would be taken for the surface.
SEUOperand CDataMovementEmitter::PrepareDescriptor(uint32_t descriptor) const
{
    if (!m_Move.HasAlternateEmission()) {
        return Imm(descriptor);
    }
    return EmitEUAlternate(descriptor, m_Move.GetExplicitSourceCount() - 1, m_Context.GetHighestConstantBufferIndex());
}

// For a further message to the same surface.
SEUOperand CDataMovementEmitter::ChangeDescriptor(uint32_t from, uint32_t to) const
{
    if (!m_Move.HasAlternateEmission()) {
        return Imm(to);
    }
    // The surface index is already part of the address register, so only the difference between
    // the two descriptors is added. If the new one is smaller, the unsigned difference wraps and
    // the 32-bit addition still arrives at the right value.
    if (to != from) {
        EmitNoMask(Add, 1, A0(), A0(), Imm(to - from));
    }
    return A0();
}

// The header is the first source, because LayOutMessage adds it before the others. Block loads
// must call this before they write their offset into dword 2 of the same register, or the copy
// would overwrite the offset.
void CDataMovementEmitter::EmitHeaderCopy(EUType type) const
{
    if (m_Move.UsesMessageRegisters()) {
        EmitNoMask(Mov, 8, MessageRegister().As(type), Register(m_Move.Source().Value()).As(type));
    }
}

void CDataMovementEmitter::EmitScatteredHeaderCopy(SScattered form, LIRHalf half) const
{
    if (m_Move.UsesMessageRegisters()) {
        const SEUOperand header = Register(m_Move.Source().Value()).As(form.Type());
        Emit(Align1(Mov, form.Channels, half, MessageRegister().As(form.Type()), header).NoMask());
    }
}

// A read without a channel group or mask control.
CEUInstructionEncoder CDataMovementEmitter::PlainRead(uint32_t channels, const SEUOperand& result,
                                                      const SEUOperand& descriptor) const
{
    return m_Context.Align1(Send, channels, result, MessageRegister().As(result.Type), descriptor)
        .To(GetMessageTarget());
}

// One address for each channel, at most sixteen. The indexed form adds the literal part to each
// channel's index; the immediate form gives all channels the same address, and only that form may
// run with the mask off.
void CDataMovementEmitter::EmitLoadScatteredConstant() const
{
    const SScattered form = {std::min(m_Width, 16u)};
    const SEUOperand addresses = MessageRegister(GetHeaderLength());
    // The literal counts dwords and the message takes bytes: a ConstantOffset of 16 and a literal
    // of 3 give 28.
    const SEUOperand offset = Imm(m_Move.Attributes().ConstantOffset + 4 * m_Move.GetLiteral(), D);
    const bool isIndexed = m_Opcode == LOADSCATTEREDCONSTANT;
    const bool noMask = !isIndexed && m_Move.Flags().NoMask;
    if (isIndexed) {
        const SEUOperand index = Source(m_Move.GetAddressSource()).As(D);
        Emit(Align1(Add, form.Channels, LIRHalf::First, addresses.As(D), index, offset).NoMask(false));
    } else {
        Emit(Align1(Mov, form.Channels, LIRHalf::First, addresses, offset));
    }
    const uint32_t response = isIndexed ? form.Registers() : m_Move.Destination().Size();
    const SEUOperand descriptor =
        PrepareDescriptor(ReadDescriptor(form.Registers(), response, DataPortRead::DwordScattered, form.Control()));
    EmitScatteredHeaderCopy(form, LIRHalf::First);
    CEUInstructionEncoder send = PlainRead(form.Channels, Destination().As(form.Type()), descriptor);
    Emit(SetEncoderQuarterControl(send, LIRHalf::First).NoMask(noMask));
}

void CDataMovementEmitter::EmitLoadDualConstantImmediate() const
{
    const bool split = m_Move.Attributes().SplitOffsets;
    // With split offsets each half of the register gets its own literal, the second starting at
    // dword 4. Otherwise a single move of eight channels puts the first literal into both halves.
    for (uint32_t half = 0; half < (split ? 2u : 1u); ++half) {
        const SEUOperand address = MessageRegister(GetHeaderLength(), 4 * half).As(D);
        Emit(Align1(Mov, split ? 4 : 8, LIRHalf::First, address, Imm(m_Move.GetLiteral(half), D)).NoMask());
    }
    const SEUOperand descriptor = PrepareDescriptor(ReadDescriptor(1, 1, DataPortRead::OWordDualBlock, kOneOWordEach));
    EmitHeaderCopy();
    Emit(PlainRead(8, Destination(), descriptor).NoMask(split));
}

// Adds the row to the literal, so with a literal of 5, row 2 is read at index + 7. Each channel
// keeps its own index here, unlike in EmitSplitRowAddresses.
void CDataMovementEmitter::EmitRowAddress(uint32_t messageRegister, uint32_t row, bool noMask) const
{
    const SEUOperand index = Source(m_Move.GetAddressSource()).As(D);
    const SEUOperand offset = Imm(m_Move.GetLiteral() + row, D);
    Emit(Align16(Add, m_Width, LIRHalf::First, MessageRegister(messageRegister).As(D), index, offset).NoMask(noMask));
}

// Both halves of the message take the first half's index, each with an offset of its own.
void CDataMovementEmitter::EmitSplitRowAddresses(uint32_t messageRegister, const SEUOperand& firstIndex) const
{
    for (uint32_t half = 0; half < 2; ++half) {
        Emit(Align1(Add, 4, LIRHalf::First, MessageRegister(messageRegister, 4 * half).As(D),
                    firstIndex.As(D).Scalar(half == 1), Imm(m_Move.GetLiteral(half), D))
                 .NoMask());
    }
}

// Four rows come in one message; fewer take one each.
void CDataMovementEmitter::EmitLoadDualConstant() const
{
    const bool split = m_Move.Attributes().SplitOffsets;
    if (split) {
        EmitSplitRowAddresses(GetHeaderLength(), Source(m_Move.GetAddressSource()).Scalar());
    } else {
        EmitRowAddress(GetHeaderLength(), 0, false);
    }
    if (m_Move.UsesMessageRegisters()) {
        Emit(
            Align16(Mov, 8, LIRHalf::First, MessageRegister().As(D), Register(m_Move.Source().Value()).As(D)).NoMask());
    }

    // Only a result of exactly four registers uses the wide control, with four registers in the
    // answer. For two or three, the first message brings one register and the loop below sends the
    // others, rewriting just the address register and leaving the header in place.
    const uint32_t rows = GetResultRegisters();
    const SEUOperand descriptor = PrepareDescriptor(ReadDescriptor(1, rows == 4 ? 4 : 1, DataPortRead::OWordDualBlock,
                                                                   rows == 4 ? kFourOWordsEach : kOneOWordEach));
    Emit(m_Context.Align16(Send, 8, Destination(), MessageRegister(), descriptor).To(GetMessageTarget()).NoMask(split));
    // The further rows' messages have the first one's descriptor (one response register, the same control), so the
    // address register already holds theirs on the alternate path: adding their difference would add 0.
    for (uint32_t row = 1; row < rows && rows != 4; ++row) {
        EmitRowAddress(GetHeaderLength(), row, false);
        auto send = Align16(Send, 8, LIRHalf::First, Destination().Next(row), MessageRegister(), descriptor);
        Emit(send.To(GetMessageTarget()).NoMask(false));
    }
}

// Three registers take two messages.
void CDataMovementEmitter::EmitLoadBlockConstantImmediate() const
{
    const auto descriptorOf = [&](uint32_t registers) {
        return ReadDescriptor(0, registers, DataPortRead::OWordBlock, ControlOf(registers));
    };
    // A count of three begins with a message for two registers, since no control exists for three.
    const uint32_t registers = GetResultRegisters();
    const uint32_t first = descriptorOf(registers == 3 ? 2 : registers);
    EmitHeaderCopy();
    EmitNoMask(Mov, 1, MessageRegister(0, 2).As(D), Imm(m_Move.GetLiteral(), D));
    Emit(PlainRead(16, Destination().As(UW), PrepareDescriptor(first)).NoMask());
    // Two registers hold four rows, so the rest begins at the literal + 4: a literal of 10 reads
    // rows 10 to 13, then 14 and 15 into the third register. ChangeDescriptor may alter the
    // address register, so it has to follow the first send.
    if (registers == 3) {
        EmitNoMask(Mov, 1, MessageRegister(0, 2).As(D), Imm(m_Move.GetLiteral() + 4, D));
        Emit(PlainRead(16, Destination().Next(2).As(UW), ChangeDescriptor(first, descriptorOf(1))).NoMask());
    }
}

// Reads a single row into the lower half of one register: eight channels of words are sixteen
// bytes. The index is taken as a scalar, so one address serves the whole load, and it is added
// straight into dword 2 of the copied header.
void CDataMovementEmitter::EmitLoadBlockConstant() const
{
    EmitHeaderCopy();
    EmitNoMask(Add, 1, MessageRegister(0, 2).As(D), Source(1).As(D).Scalar(), Imm(m_Move.GetLiteral(), D));
    const SEUOperand descriptor = PrepareDescriptor(ReadDescriptor(0, 1, DataPortRead::OWordBlock, kLowOWord));
    Emit(PlainRead(8, Destination().As(UW), descriptor).NoMask());
}

// These messages have no header, so the first address goes into message register 0. Further rows
// build theirs in register 1, which is why the layout sets aside two registers for two or three
// rows.
void CDataMovementEmitter::EmitSamplerRowLoad() const
{
    const bool split = m_Move.Attributes().SplitOffsets;
    if (split) {
        EmitSplitRowAddresses(0, Source(0));
    } else {
        EmitRowAddress(0, 0, true);
    }
    const SEUOperand descriptor = PrepareDescriptor(m_Context.GetDescriptors().BuildSamplerDescriptor(
        {1, 1}, SamplerSimdMode::Simd4x2, SamplerMessage::Load, 0, GetBindingTableIndex()));
    Emit(m_Context.Align16(Send, 8, Destination(), MessageRegister(), descriptor)
             .To(SharedFunction::Sampler)
             .NoMask(split));
    for (uint32_t row = 1; row < GetResultRegisters(); ++row) {
        EmitRowAddress(1, row, false);
        auto send = Align16(Send, 8, LIRHalf::First, Destination().Next(row), MessageRegister(1), descriptor);
        Emit(send.To(SharedFunction::Sampler).NoMask(false));
    }
}

// One load of eight channels fetches four rows for both halves. The addresses are built in the result, the answer
// arrives in the payload block, a register for each component, and is transposed from there.
void CDataMovementEmitter::EmitSamplerRowLoad4() const
{
    const SEUOperand rows = Destination();
    const auto column = [](const SEUOperand& operand, uint32_t dword) {
        return operand.At(dword).Stride(4).Region(8, 2, 4);
    };
    // Puts index + literal into every dword of a half; the loop then adds 1, 2 and 3 to dwords 1,
    // 2 and 3 of both halves. An index of 2 and a literal of 8 give 10, 11, 12, 13. The index is
    // read only by this first instruction, before anything else touches the result register.
    Emit(Align16(Add, 8, LIRHalf::First, rows.As(D), Source(0).As(D), Imm(m_Move.GetLiteral(), D)).NoMask());
    for (uint32_t row = 1; row < 4; ++row) {
        EmitNoMask(Add, 2, column(rows.As(D), row), column(rows.As(D), row), Imm(row, D));
    }
    const SEUOperand descriptor = PrepareDescriptor(m_Context.GetDescriptors().BuildSamplerDescriptor(
        {1, 4}, SamplerSimdMode::Simd8, SamplerMessage::Load, 0, GetBindingTableIndex()));
    Emit(m_Context.Align1(Send, 8, MessageRegister(), rows, descriptor).To(SharedFunction::Sampler).NoMask());
    for (uint32_t component = 0; component < 4; ++component) {
        for (uint32_t row = 0; row < 4; ++row) {
            // Message register c holds component c of all eight channels, the first half's rows in
            // dwords 0 to 3 and the second's in 4 to 7. Component 1 of row 2 therefore moves from
            // dwords 2 and 6 of message register 1 to dwords 1 and 5 of result register 2.
            EmitNoMask(Mov, 2, column(rows.Next(row), component), column(MessageRegister(component), row));
        }
    }
}

} // namespace Orrin3D
