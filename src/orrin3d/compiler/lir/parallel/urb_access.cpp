/*
 * Turns URB messages and the edits of their headers into native instructions, and describes how a
 * message's payload relates to its sources. The constructor lays out the operands: the header,
 * then the data, with the payload block as the last destination. MapPayloadToSource describes that
 * block by component, and the emitter asks NeedsPayloadCopy about the same components, so that
 * data already in place costs no move. For a message, EmitEU first rejects unsupported cases, then
 * fills the payload, header before data, and ends with the send. Sizes and components count
 * values, of which a register holds two in single mode and one in the dual modes.
 */
#include "orrin3d/compiler/lir/parallel/urb_access.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

using namespace EU;

namespace {

using enum URBAccessOp;

// In the header: which half of its register a single vector travels in.
constexpr SField kUpperHalfSelect = Bit(5, 16);

// The dword of an atomic goes into the descriptor and not into the payload, so atomics do not
// count as writes here.
bool IsWrite(URBAccessOp opcode)
{
    return opcode == WRITE_HWORD || opcode == WRITE_OWORD;
}

// Fills the payload of one instruction and sends it. Data is numbered by k from 0 without the
// header: item k is source 1 + k and payload component m_HeaderSize + k.
class CAccessEmitter : CParallelEmitter {
public:
    CAccessEmitter(const CRyssCPURBAccessInstruction& access, COrvCodeGeneratorContext& context)
        : CParallelEmitter(access, context), m_Access(access), m_Attributes(access.Attributes()),
          m_HeaderSize(GetHeaderSize(m_Attributes.Mode))
    {
    }

    void EmitURBWriteHWord() const
    {
        CopyRegister(MessageRegister(), Header());
        const uint32_t count = m_Access.GetDataSourceCount();
        for (uint32_t k = 0; k < count; ++k) {
            // In single mode an even k begins a register, so one move may serve k and k + 1. If k
            // is in place but k + 1 is not, no pair is made: k is skipped and the next turn moves
            // k + 1 alone into the upper half.
            if (IsSingle() && k % 2 == 0 && k + 1 < count && EmitDataPair(k)) {
                ++k;
            } else if (IsMisplaced(k)) {
                EmitData(k, IsSingle() && k % 2 != 0);
            }
        }
        // The length is in registers and rounds up. Three vectors take 1 + (3 + 1) / 2 = 3
        // registers in single mode and 1 + 3 = 4 in the dual modes.
        const uint32_t length = 1 + (count + m_HeaderSize - 1) / m_HeaderSize;
        EmitSend(UrbOpcode::WriteHWord, length, false, !IsSingle() && !m_Attributes.NoInterleave);
    }

    void EmitURBWriteOWord() const
    {
        const bool upperHalf = IsSingle() && m_Attributes.HeaderSelect;
        EmitVectorHeader(0, upperHalf);
        // In place means the lower half of the data register, where the payload block has
        // component 2. For the upper half the move is therefore needed wherever the source was
        // allocated.
        if (upperHalf || IsMisplaced(0)) {
            EmitData(0, upperHalf);
        }
        EmitSend(UrbOpcode::WriteOWord, 2, false, !IsSingle());
    }

    void EmitURBReadOWord() const
    {
        // The half to read into follows from where the result was allocated: a destination that
        // starts inside its register needs the upper half.
        EmitVectorHeader(1, Destination().Byte != 0);
        EmitSend(UrbOpcode::ReadOWord, 1, !m_Attributes.EndOfThread, !IsSingle());
    }

    void EmitURBAtomic(UrbOpcode opcode) const
    {
        // The move returns nothing, and neither does an increment that ends the thread.
        const bool responds = opcode == UrbOpcode::AtomicIncrement && !m_Attributes.EndOfThread;
        const uint32_t descriptor = m_Context.GetDescriptors().BuildURBDescriptor(Frame(1, responds), {opcode});
        CopyRegister(MessageRegister(), Header());
        // The dword is known only at run time, so the descriptor is put together in the address
        // register, which the send then takes in place of an immediate. Without NoMask a disabled
        // first channel would leave a stale descriptor there.
        Emit(m_Context.Align16(Or, 1, A0(), Source(1), Imm(descriptor)).NoMask());
        Emit(Message(responds, A0()).NoMask());
    }

private:
    bool IsSingle() const { return m_Attributes.Mode == URBDispatchMode::Single; }
    bool IsMisplaced(uint32_t k) const { return m_Access.NeedsPayloadCopy(m_HeaderSize + k, 1); }
    SEUOperand Header() const { return Register(m_Access.Source().Value()); }
    // In single mode k = 0 and 1 share register 1, and k = 3 is in register 2; in the dual modes k
    // = 3 is in register 4.
    SEUOperand DataRegister(uint32_t k) const { return MessageRegister(1 + k / m_HeaderSize); }

    void EmitData(uint32_t k, bool upperHalf) const
    {
        if (IsSingle()) {
            // A single vector fills half a register and is moved whatever the channel enables are.
            // The halves of a dual register belong to different objects or instances, so that move
            // stays under the enables.
            EmitNoMask(Mov, 4, DataRegister(k).AtByte(upperHalf ? kHalfBytes : 0), Source(1 + k));
        } else {
            Emit(m_Context.Align1(Mov, 8, DataRegister(k), Source(1 + k)));
        }
    }

    // One move fills a register if its halves come from those of another, or both from the same place.
    bool EmitDataPair(uint32_t k) const
    {
        const SEUOperand first = Source(1 + k);
        const SEUOperand second = Source(2 + k);
        const bool isSame = first.Byte == second.Byte;
        // Both halves must need a move, since the wide move would otherwise overwrite one that is
        // already in place.
        if (!IsMisplaced(k) || !IsMisplaced(k + 1) || first.Number != second.Number ||
            !(isSame || second.Byte == first.Byte + kHalfBytes)) {
            return false;
        }
        // A vertical stride of 0 reads the same four channels twice, for equal sources; a stride
        // of 4 reads eight in a row.
        EmitNoMask(Mov, 8, DataRegister(k), first.Region(isSame ? 0 : 4, 4, 1));
        return true;
    }

    // In single mode the header is edited in a destination, which is the payload block if there is no other.
    void EmitVectorHeader(uint32_t copy, bool upperHalf) const
    {
        SEUOperand header = Header();
        if (IsSingle()) {
            // A write asks for destination 0 and a read for 1, which follows its data. The minimum
            // stops at the payload block: a read that was created with its data alone has two
            // destinations, and min(1, 2 - 1) picks the block.
            header = Destination(std::min(copy, m_Access.GetDestinationCount() - 1));
            CopyRegister(header, Header());
            const SEUOperand dword = header.At(kUpperHalfSelect.WordIndex);
            // The incoming header may have the bit in either state, so it is set or cleared
            // explicitly: OR with 0x10000, or AND with 0xFFFEFFFF.
            EmitNoMask(upperHalf ? Or : And, 1, dword, dword,
                       Imm(upperHalf ? kUpperHalfSelect.Mask() : ~kUpperHalfSelect.Mask()));
        }
        CopyRegister(MessageRegister(), header);
    }

    // Callers pass the same `responds` here and to Message, so that the response length in the
    // descriptor agrees with the destination of the send.
    SMessageFrame Frame(uint32_t length, bool responds) const
    {
        return {length, responds ? 1u : 0u, true, m_Attributes.EndOfThread};
    }

    CEUInstructionEncoder Message(bool responds, const SEUOperand& descriptor) const
    {
        return m_Context.Align1(Send, 8, responds ? Destination() : Null(), MessageRegister(), descriptor)
            .To(SharedFunction::Urb);
    }

    void EmitSend(UrbOpcode opcode, uint32_t length, bool responds, bool interleave) const
    {
        const uint32_t descriptor = m_Context.GetDescriptors().BuildURBDescriptor(
            Frame(length, responds),
            {opcode, m_Attributes.GlobalOffset, interleave, m_Attributes.PerSlotOffset, m_Attributes.Complete});
        // In single mode the moves into the payload ignore the channel enables, and the send has
        // to do the same. In the dual modes it runs under them.
        Emit(Message(responds, Imm(descriptor)).NoMask(IsSingle()));
    }

    const CRyssCPURBAccessInstruction& m_Access;
    const SURBAccessAttributes& m_Attributes;
    // Computed from m_Attributes in the constructor, so it must stay declared after it.
    uint32_t m_HeaderSize;
};

} // namespace

CRyssCPURBAccessInstruction::CRyssCPURBAccessInstruction(CLIRContext& context, URBAccessOp opcode, uint32_t execWidth,
                                                         uint32_t sourceCount, uint32_t destinationCount,
                                                         const SURBAccessAttributes& attributes)
    : COrvLIRInstruction(context, kKind, opcode, execWidth,
                         LIRTrait::AlwaysOverlaps | LIRTrait::NoSourceSubstitution | LIRTrait::MessageHeader),
      m_Attributes(attributes)
{
    const bool isRead = opcode == READ_HWORD || opcode == READ_OWORD;
    // A read that completes its entry changes the URB and counts as a side effect, like writes and
    // atomics.
    SetTrait(LIRTrait::SideEffects, !isRead || attributes.Complete);
    if (attributes.EndOfThread) {
        SetEndOfThread();
    }
    const uint32_t headerSize = GetHeaderSize(attributes.Mode);
    AddSource(headerSize);
    for (uint32_t i = 1; i < sourceCount; ++i) {
        // Beyond the data of a write and the dword of an atomic, sources get size 0.
        AddSource(IsWrite(opcode) || (!isRead && i == 1) ? 1 : 0);
    }
    for (uint32_t i = 0; i < destinationCount; ++i) {
        AddDestination(headerSize);
    }
    // Added last, because GetPayloadValue and NeedsPayloadCopy take the last destination for the
    // payload, and after the sources, which it counts. Three vectors in single mode give 2 + 4 = 6
    // values, the three registers that the HWord write sends.
    AddFixedDestination(headerSize + (IsWrite(opcode) ? Plinth::AlignUp(GetDataSourceCount(), headerSize) : 0));
}

// Keeps the attribute, which drives the descriptor and suppresses the response, in step with the
// traits. It gives even a plain read a side effect.
void CRyssCPURBAccessInstruction::SetEndOfThread()
{
    m_Attributes.EndOfThread = true;
    SetTrait(LIRTrait::EndOfThread | LIRTrait::SideEffects);
}

std::string_view CRyssCPURBAccessInstruction::GetName() const
{
    // Indexed by opcode, so the order must be that of URBAccessOp.
    constexpr std::string_view kNames[] = {"URB_WRITE_HWORD", "URB_WRITE_OWORD", "URB_READ_HWORD",
                                           "URB_READ_OWORD",  "URB_ATOMIC_INC",  "URB_ATOMIC_MOV"};
    return kNames[static_cast<size_t>(GetOpcode())];
}

RegisterClass CRyssCPURBAccessInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    const RegisterClass channels = GetParallelRegisterClass(*this, destination);
    const uint32_t headerSize = GetHeaderSize(m_Attributes.Mode);
    if (Flags().NoMask || !IsFixedDestination(destination)) {
        return channels;
    }
    // The header is copied into the payload on all channels, whichever are enabled. A payload of nothing else, that of
    // a read or an atomic, is thus written whole: it must not share a register with what the disabled channels of a
    // branch keep, such as the other instance's vertex count.
    if (Destination(destination).Size() <= headerSize) {
        return RegisterClass::Whole;
    }
    // Data follows the header here, so the block keeps the class of its channels and the header is
    // added to it.
    return channels | (headerSize == 1 ? RegisterClass::OneHeaderRegister : RegisterClass::TwoHeaderRegisters);
}

// Header components map to source 0, and each later one to a data source of its own. For a
// single-mode write of three vectors, component 1 gives {0, 1} and component 4 gives {3, 0};
// component 5 is padding from the alignment and has no source.
std::optional<SPayloadSource> CRyssCPURBAccessInstruction::MapPayloadToSource(uint32_t destination,
                                                                              uint32_t component) const
{
    const uint32_t headerSize = GetHeaderSize(m_Attributes.Mode);
    if (!IsFixedDestination(destination) ||
        component >= headerSize + (IsWrite(GetOpcode()) ? GetDataSourceCount() : 0)) {
        return std::nullopt;
    }
    return component < headerSize ? SPayloadSource{0, component} : SPayloadSource{1 + component - headerSize, 0};
}

bool CRyssCPURBAccessInstruction::NeedsPayloadCopy(uint32_t first, uint32_t count) const
{
    return !IsPayloadInPlace(GetDestinationCount() - 1, first, count);
}

void CRyssCPURBAccessInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // The mode has to be in the key because both dual modes have headers of the same size, so the
    // operands cannot tell them apart.
    key.Append(m_Attributes.Mode, m_Attributes.GlobalOffset);
    key.AppendBits({m_Attributes.PerSlotOffset, m_Attributes.EndOfThread, m_Attributes.Complete});
}

Status CRyssCPURBAccessInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    // Each data move copies one value, so a larger source cannot be emitted. The test comes before
    // the emitter is made, so a failure here leaves no partial message.
    if (GetContext().IsWelk() || std::ranges::any_of(Sources().subspan(1, GetDataSourceCount()),
                                                     [](const SLIRSource& data) { return data.Size() > 1; })) {
        return Status::Failed;
    }
    const CAccessEmitter emitter(*this, context);
    switch (GetOpcode()) {
    case WRITE_HWORD:
        emitter.EmitURBWriteHWord();
        break;
    case WRITE_OWORD:
        emitter.EmitURBWriteOWord();
        break;
    case READ_HWORD:
        return Status::Failed;
    case READ_OWORD:
        emitter.EmitURBReadOWord();
        break;
    case ATOMIC_INC:
        emitter.EmitURBAtomic(UrbOpcode::AtomicIncrement);
        break;
    case ATOMIC_MOV:
        emitter.EmitURBAtomic(UrbOpcode::AtomicMove);
        break;
    }
    return Status::Success;
}

LIRPtr<CRyssCPURBAccessInstruction> CreateCPURBAccessInstruction(CLIRContext& context, URBAccessOp opcode,
                                                                 uint32_t execWidth, uint32_t sourceCount,
                                                                 uint32_t destinationCount,
                                                                 const SURBAccessAttributes& attributes)
{
    return context.Create<CRyssCPURBAccessInstruction>(opcode, execWidth, sourceCount, destinationCount, attributes);
}

// The copy of the header must not land on the value that is still to go into it.
CRyssCPURBMessageHeaderInstruction::CRyssCPURBMessageHeaderInstruction(CLIRContext& context, URBHeaderOp opcode,
                                                                       uint32_t execWidth, URBDispatchMode mode,
                                                                       const SURBHeaderEdit& edit)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, LIRTrait::None), m_Edit(edit)
{
    AddSource(GetHeaderSize(mode));
    AddDestination(GetHeaderSize(mode));
    if (opcode == URBHeaderOp::SET_DYN_VALUE) {
        AddSource(1);
        SetTrait(LIRTrait::AlwaysOverlaps);
    }
}

std::string_view CRyssCPURBMessageHeaderInstruction::GetName() const
{
    return Is(URBHeaderOp::SET_IMM_VALUE) ? "URB_HEADER_SET_IMM_VALUE" : "URB_HEADER_SET_DYN_VALUE";
}

// Component for component the new header is the old one; the edited field is not reported.
std::optional<SPayloadSource> CRyssCPURBMessageHeaderInstruction::MapPayloadToSource(uint32_t, uint32_t component) const
{
    return SPayloadSource{0, component};
}

// The dispatch mode decides only the size of the header, which the operands already give.
void CRyssCPURBMessageHeaderInstruction::AppendToKey(CValueNumberingKey& key) const
{
    key.Append(m_Edit.Value, m_Edit.Dword, m_Edit.Shift, m_Edit.Width, m_Edit.UpperHalf);
}

Status CRyssCPURBMessageHeaderInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const bool isDynamic = Is(URBHeaderOp::SET_DYN_VALUE);
    const bool isDword = m_Edit.Width >= 32;
    // A run-time value is stored with a plain move, which can replace a whole dword or an aligned
    // word but not an arbitrary run of bits.
    if (GetContext().IsWelk() || (isDynamic && !isDword && (m_Edit.Width != 16 || m_Edit.Shift % 16 != 0))) {
        return Status::Failed;
    }
    const CParallelEmitter emitter(*this, context);
    const SEUOperand dword = emitter.Register(Destination().Value(), m_Edit.Dword);
    // The copy comes first, since the edits below change the destination in place.
    emitter.CopyRegister(emitter.Destination(), emitter.Register(Source().Value()));
    if (isDword) {
        emitter.EmitNoMask(Mov, 1, dword, isDynamic ? emitter.FirstDword(1, m_Edit.UpperHalf) : Imm(m_Edit.Value));
    } else if (isDynamic) {
        // A shift of 16 selects word 1, the upper half of the dword.
        emitter.EmitNoMask(Mov, 1, dword.As(UW).At(m_Edit.Shift / 16), emitter.FirstDword(1, m_Edit.UpperHalf).As(UW));
    } else {
        // Width is below 32 here, which keeps the shift of 1u defined. Bits of the value that do
        // not fit the field are cut off.
        const uint32_t field = ((1u << m_Edit.Width) - 1) << m_Edit.Shift;
        const uint32_t ones = m_Edit.Value << m_Edit.Shift & field;
        // OR sets the ones, then AND clears the field's other bits and keeps the rest of the
        // dword. For kEnableAllURBChannels the field is 0xFFFFFF00 and the ones are 0xFF00, so the
        // AND mask is 0xFFFF. A field of all ones needs no AND, one of all zeros no OR.
        if (ones != 0) {
            emitter.EmitNoMask(Or, 1, dword, dword, Imm(ones));
        }
        if (ones != field) {
            emitter.EmitNoMask(And, 1, dword, dword, Imm(ones | ~field));
        }
    }
    return Status::Success;
}

LIRPtr<CRyssCPURBMessageHeaderInstruction> CreateCPURBMessageHeaderInstruction(CLIRContext& context, URBHeaderOp opcode,
                                                                               uint32_t execWidth, URBDispatchMode mode,
                                                                               const SURBHeaderEdit& edit)
{
    return context.Create<CRyssCPURBMessageHeaderInstruction>(opcode, execWidth, mode, edit);
}

} // namespace Orrin3D
