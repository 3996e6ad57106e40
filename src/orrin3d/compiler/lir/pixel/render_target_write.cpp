/*
 * Lays out, describes and encodes a write of pixel outputs to a render target. The constructor
 * appends the parts in message order, and the running message length gives each one its offset.
 * The queries built on those parts tell which source values can be computed straight into the
 * message or share its registers. At the end the emitter copies what is not in place, fills the
 * header if there is one, and sends. Part i must stay source i throughout, with the two header
 * sources after the last part.
 */
#include "orrin3d/compiler/lir/pixel/render_target_write.h"

#include "orrin3d/compiler/lir/emitter.h"

namespace Orrin3D {

using namespace EU;
using enum RenderTargetOp;

namespace {

using Form = SRenderTargetPart::Form;

struct SMessageForm {
    std::string_view Name;
    uint32_t Width;
    uint32_t Control;
    bool EditsHeader; // the others send the thread's header as it is
};

// Indexed by the opcode's number, so the rows must keep the order of RenderTargetOp.
constexpr SMessageForm kForms[] = {
    {"WRITERT_SIMD16", 16, 0, true},
    {"WRITERT_SIMD16_REPDATA", 16, 1, false},
    {"WRITERT_SIMD16_REPDATA_FASTCLEAR", 16, 1, false},
    {"WRITERT_SIMD8_DUALSRC_LO", 8, 2, false},
    {"WRITERT_SIMD8_DUALSRC_HI", 8, 3, false},
    {"WRITERT_SIMD8_LO", 8, 4, true},
};

// This bit and the next lie above the form's own control values, 0 to 4, so the three can be
// combined with Or.
constexpr uint32_t kSecondSlotGroupControl = 8;
constexpr uint32_t kLastTargetControl = 16;
constexpr uint32_t kHeaderSourceZeroAlphaBit = 0x800;
constexpr uint32_t kHeaderTargetIndexDword = 2;

const SMessageForm& FormOf(RenderTargetOp opcode)
{
    return kForms[static_cast<size_t>(opcode)];
}

} // namespace

class COrvPSWriteRTInstruction::CEmitter : CLIREmitter {
public:
    CEmitter(const COrvPSWriteRTInstruction& write, COrvCodeGeneratorContext& context)
        : CLIREmitter(write, context), m_Write(write), m_Form(FormOf(write.GetOpcode()))
    {
    }

    void EmitWrite() const
    {
        uint32_t position = 0;
        for (uint32_t i = 0; i < m_Write.m_Parts.size(); ++i) {
            EmitPart(i, position);
            // Advances by the size the source was created with, not by what it still holds, so
            // that values removed from one part don't shift the positions of the parts after it.
            position += m_Write.Source(i).Scalar ? 1 : m_Write.m_Parts[i].Components;
        }
        if (m_Write.UsesMessageRegisters()) {
            EmitHeader(m_Write.m_Parts.size());
        }
        EmitSend();
    }

private:
    // The position is that of the source's first value before any was removed.
    void EmitPart(uint32_t i, uint32_t position) const
    {
        const SRenderTargetPart& part = m_Write.m_Parts[i];
        // An empty source needs no move; its registers keep their place in the message.
        if (m_Write.Source(i).IsEmpty()) {
            return;
        }
        // Clamping needs a float move; without it the bits are copied unchanged as integers.
        const EUType type = part.Saturate ? F : UD;
        const SEUOperand to = MessageRegister(part.Offset).As(type);
        const SEUOperand from = Source(i).As(type);
        const bool lowInPlace = m_Write.Message().IsInPlace(position);
        // With a single register or a scalar, position + 1 would already belong to the next part.
        const bool highInPlace = part.Components == 2 && !from.IsScalar() && m_Write.Message().IsInPlace(position + 1);

        // Takes the low word of each dword, so sixteen pixels fit into one register. The upper
        // eight pixels of a dual-source write go to words 8 to 15.
        if (part.Layout == Form::Words) {
            EmitNoMask(Mov, m_Form.Width, to.As(UW).At(m_Write.Is(WRITERT_SIMD8_DUALSRC_HI) ? 8 : 0),
                       from.IsScalar() ? from.As(UW) : from.As(UW).Region(16, 8, 2));
        } else if (part.Layout == Form::PlaneConstants) {
            // The region picks dwords 3, 7, 11 and 15 of the two source registers: the constant
            // term of each of four planes, which become the four colour channels.
            Emit(m_Context.Align1(Mov, 4, to, from.At(3).Region(8, 2, 4)).NoMask().Saturate(part.Saturate));
        } else if (part.Layout == Form::Register) {
            EmitNoMask(Mov, 8, to, from);
        } else if (lowInPlace || highInPlace) {
            // One half is already in the message, so only the other is moved: with the low half in
            // place, a part at offset 4 is written at register 5. The source isn't advanced, which
            // relies on the value in place no longer being among its values.
            Emit(Align1(Mov, 8, HalfOf(lowInPlace), to.Next(lowInPlace), from).Saturate(part.Saturate));
        } else if (m_Write.NeedsPayloadCopy(part.Offset, part.Components)) {
            Emit(Align1(Mov, m_Form.Width, OwnHalf(), to, from).Saturate(part.Saturate));
        }
    }

    void EmitHeader(uint32_t threadHeader) const
    {
        const SRenderTargetContents& contents = m_Write.Contents();
        EmitNoMask(Mov, 8, MessageRegister(1), Source(threadHeader + 1));
        EmitNoMask(Mov, 8, MessageRegister(0), Source(threadHeader));
        // Must follow the copy of the whole register, which would overwrite the bit.
        if (contents.HasSourceZeroAlpha) {
            EmitNoMask(Or, 1, MessageRegister(0), Source(threadHeader), Imm(kHeaderSourceZeroAlphaBit));
        }
        // Index 0 leaves the dword as the thread's header has it.
        if (m_Form.EditsHeader && contents.TargetIndex != 0) {
            EmitNoMask(Mov, 1, MessageRegister(0, kHeaderTargetIndexDword), Imm(contents.TargetIndex));
        }
    }

    // A message of which nothing is written may lie anywhere that a thread may end from.
    SEUOperand GetFirstRegister() const
    {
        if (m_Write.GetSourceCount() != 0 || m_Write.Is(WRITERT_SIMD16_REPDATA)) {
            return MessageRegister();
        }
        // Places the message at the end of the register file: with 128 registers and a length of 8
        // it starts at 120.
        const uint32_t top = m_Context.GetLimits().GeneralRegisterCount - m_Write.Message().Length;
        return Payload(m_Write.GetContext().IsWelk() ? 1 : top);
    }

    void EmitSend() const
    {
        const bool secondSlotGroup = m_Write.m_IsSecondSlotGroup && !m_Write.Is(WRITERT_SIMD8_LO);
        // The last target of a second slot group, written as WRITERT_SIMD8_DUALSRC_HI, gives 3 | 8
        // | 16 = 27. WRITERT_SIMD8_LO leaves the slot group bit out.
        const uint32_t control = m_Form.Control | (secondSlotGroup ? kSecondSlotGroupControl : 0) |
                                 (m_Write.m_IsLastTarget ? kLastTargetControl : 0);
        // The surface follows OutputIndex, not TargetIndex: if a shader writes targets 0 and 2,
        // the second has output index 1.
        const uint32_t descriptor = m_Context.GetDescriptors().BuildDataPortWriteDescriptor(
            {m_Write.Message().Length, 0, m_Write.UsesMessageRegisters(), m_Write.IsEndOfThread()},
            DataPortWrite::RenderTarget, control,
            m_Context.GetRenderTargetBindingTableIndex(m_Write.Contents().OutputIndex));
        const EUType type = m_Form.Width == 16 ? UW : UD;
        // Without a header the render cache writes the pixels of the channels that the message runs on.
        Emit(Align1(Sendc, m_Form.Width, OwnHalf(), Null().As(type), GetFirstRegister().As(type), Imm(descriptor))
                 .To(SharedFunction::RenderCache)
                 .Atomic(m_Write.PassState().SequenceFlag && !m_Write.GetContext().IsWelk()));
    }

    const COrvPSWriteRTInstruction& m_Write;
    const SMessageForm& m_Form;
};

COrvPSWriteRTInstruction::COrvPSWriteRTInstruction(CLIRContext& context, RenderTargetOp opcode,
                                                   const SRenderTargetContents& contents)
    : COrvLIRInstruction(context, kKind, opcode, FormOf(opcode).Width, LIRTrait::SideEffects), m_Contents(contents)
{
    const uint32_t registers = GetExecWidth() / 8;
    // Has to come before the first use of GetHeaderLength, which depends on it. A target index
    // other than 0 needs the header because it travels there.
    SetTrait(LIRTrait::MessageHeader,
             contents.HasSourceZeroAlpha || contents.TargetIndex != 0 || contents.ForcedHeader);
    Message().Length = GetHeaderLength();
    if (contents.HasSourceZeroAlpha) {
        AddPart(Form::Dwords, registers);
    }
    if (contents.HasOMask) {
        AddPart(Form::Words, registers);
    }
    LayOutColor(registers);
    if (contents.HasSourceDepth) {
        AddPart(Form::Dwords, registers, contents.SaturatesDepth);
    }
    // Added after the parts, so that the header's sources don't shift the part numbers. By now the
    // length is final, as the fixed destination below needs. At width 16 with everything present
    // it is 2 header + 2 alpha + 1 mask + 8 colour + 2 depth = 15.
    AddSources(GetHeaderLength(), 1);
    if (!context.IsWelk()) {
        SetTrait(LIRTrait::AlwaysOverlaps);
        AddFixedDestination(Message().Length);
    }
}

void COrvPSWriteRTInstruction::AddPart(Form layout, uint32_t components, bool saturate)
{
    AddSource(components);
    m_Parts.push_back({layout, static_cast<uint8_t>(Message().Length), static_cast<uint8_t>(components), saturate});
    // The words of the mask and the replicated colours take one register, however many the source
    // has.
    Message().Length += layout == Form::Dwords ? components : 1;
}

void COrvPSWriteRTInstruction::LayOutColor(uint32_t registers)
{
    // A replicated colour is one register whatever the width: it counts once in the length, as its descriptor says.
    const bool isReplicated = Is(WRITERT_SIMD16_REPDATA) || Is(WRITERT_SIMD16_REPDATA_FASTCLEAR);
    const uint32_t channels = Is(WRITERT_SIMD8_DUALSRC_LO) || Is(WRITERT_SIMD8_DUALSRC_HI) ? 8 : 4;
    if (!m_Contents.HasColor) {
        // Keeps the room without adding a source, so the depth still lands behind the colour: at
        // width 16 without a header, at offset 8.
        Message().Length += isReplicated ? 1 : channels * registers;
    } else if (Is(WRITERT_SIMD16_REPDATA)) {
        AddPart(Form::PlaneConstants, 2, m_Contents.SaturatesColor);
    } else if (isReplicated) {
        AddPart(Form::Register, 1);
    } else {
        for (uint32_t channel = 0; channel < channels; ++channel) {
            AddPart(Form::Dwords, registers, m_Contents.SaturatesColor);
        }
    }
}

bool COrvPSWriteRTInstruction::IsPlainCopy(uint32_t part) const
{
    // A clamped or repacked part needs a move of its own, so its source can't share the message's
    // registers.
    return m_Parts[part].Layout == Form::Dwords && !m_Parts[part].Saturate && Source(part).IsPlain();
}

std::string_view COrvPSWriteRTInstruction::GetName() const
{
    return FormOf(GetOpcode()).Name;
}

RegisterClass COrvPSWriteRTInstruction::GetDestinationRegisterClass(uint32_t) const
{
    if (Flags().NoMask) {
        return RegisterClass::Whole;
    }
    const RegisterClass channels = GetExecWidth() == 8 ? QuarterClass(GetChannelGroup()) : HalfClass(GetChannelGroup());
    return UsesMessageRegisters() ? channels | RegisterClass::TwoHeaderRegisters : channels;
}

bool COrvPSWriteRTInstruction::HasPayload() const
{
    return GetDestinationCount() != 0 && GetSourceCount() != 0 && !Flags().NoMask;
}

std::optional<SPayloadSource> COrvPSWriteRTInstruction::MapPayloadToSource(uint32_t, uint32_t component) const
{
    for (uint32_t i = 0; HasPayload() && i < m_Parts.size(); ++i) {
        const SRenderTargetPart& part = m_Parts[i];
        // The subtraction is unsigned: a component before the part wraps to a huge number and
        // fails the comparison. With offset 4 and two components, 5 gives component 1 and 3 gives
        // no match.
        if (IsPlainCopy(i) && component - part.Offset < part.Components) {
            return SPayloadSource{i, component - part.Offset};
        }
    }
    return std::nullopt;
}

// The part that a flat source value belongs to; the position becomes the value's place within it.
std::optional<uint32_t> COrvPSWriteRTInstruction::FindPart(uint32_t& position) const
{
    // Counts the values that the sources hold now, so empty sources are passed over. With four
    // sources of two values, position 5 becomes 1 in part 2. Positions of the header's sources lie
    // past the parts and find nothing.
    for (uint32_t i = 0; i < m_Parts.size(); position -= Source(i++).Size()) {
        if (position < Source(i).Size()) {
            return i;
        }
    }
    return std::nullopt;
}

// On Welk a clamped colour or depth can be computed into its register too, by an instruction that clamps its result
// itself.
std::optional<uint32_t> COrvPSWriteRTInstruction::FindMessageSlot(uint32_t position) const
{
    const std::optional<uint32_t> part = FindPart(position);
    if (!part || m_Parts[*part].Layout != Form::Dwords || !Source(*part).IsPlain() ||
        (m_Parts[*part].Saturate && !GetContext().IsWelk())) {
        return std::nullopt;
    }
    // FindPart has already reduced the position to the place within the part: at width 16 with a
    // header and colour only, value 5 is place 1 of the part at offset 6, hence slot 7.
    return m_Parts[*part].Offset + position;
}

bool COrvPSWriteRTInstruction::ClampsMessageSlot(uint32_t position) const
{
    const std::optional<uint32_t> part = FindPart(position);
    return part && m_Parts[*part].Saturate;
}

ValueNumber COrvPSWriteRTInstruction::GetPayloadValue() const
{
    // On Welk there is no fixed destination, and the first message register stands for the
    // payload.
    return GetDestinationCount() != 0 ? Destination().Value() : Message().Registers[0];
}

bool COrvPSWriteRTInstruction::NeedsPayloadCopy(uint32_t first, uint32_t count) const
{
    return !IsPayloadInPlace(0, first, count);
}

Status COrvPSWriteRTInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    CEmitter(*this, context).EmitWrite();
    return Status::Success;
}

LIRPtr<COrvPSWriteRTInstruction> CreatePSWriteRTInstruction(CLIRContext& context, RenderTargetOp opcode,
                                                            const SRenderTargetContents& contents)
{
    return context.Create<COrvPSWriteRTInstruction>(opcode, contents);
}

} // namespace Orrin3D
