/*
 * Works out which registers one decoded instruction reads and writes, and from that whether
 * another has to wait for it and for how long. The constructor decodes a send's message first,
 * because the message gives the register counts of its operands, and then turns sources,
 * destination and implied operands into ranges of slots. Indirect operands and barriers are
 * noticed along the way, so both flags are final only once every operand has been added. The
 * dependence and latency queries only read what was gathered.
 */
#include "orrin3d/compiler/eu/scheduler/instruction_info.h"

#include <algorithm>

namespace Orrin3D::ISAScheduler {

namespace {

using enum EUArchitectureRegister;

constexpr uint32_t kSlotsPerFlag = 2;
constexpr uint32_t kSlotsPerFlagRegister = 4;
// Explicit and implied accumulator accesses all map to this one slot, so different accumulators
// are not told apart.
constexpr SRegisterRange kAccumulator = {RegisterKind::Accumulator, static_cast<uint32_t>(Accumulator) >> 4, 1};

// In a message destination's number: the second eight channels go four registers on, not one.
constexpr uint32_t kInterleavedMessage = 0x80;

bool TouchesAccumulator(const std::vector<SAccess>& accesses)
{
    return std::ranges::any_of(accesses, [](const SAccess& a) { return a.Range.Kind == RegisterKind::Accumulator; });
}

// Lines up the masks of two accesses whose first registers are equal or adjacent. If a starts at
// register 4 with mask 0xFFFFFFFF and b at register 5 with 0xFFFF, a's mask is shifted down by 16
// and the two meet in register 5. The swap keeps the unsigned distance from wrapping.
bool ChannelsOverlap(const SAccess& a, const SAccess& b)
{
    if (a.Range.Start > b.Range.Start) {
        return ChannelsOverlap(b, a);
    }
    const uint32_t apart = b.Range.Start - a.Range.Start;
    return apart <= 1 && (a.ChannelMask >> 16 * apart & b.ChannelMask) != 0;
}

} // namespace

bool SRegisterRange::Overlaps(const SRegisterRange& other) const
{
    for (uint32_t index = 0; index < Count && Kind == other.Kind; ++index) {
        // A slot below the other range's start wraps to a huge offset, which the count test then
        // rejects. Against an interleaved range of registers 2 and 6, a plain range of 3 to 5
        // gives offsets 1, 2 and 3; none divides by the stride of 4, so they do not overlap.
        const uint32_t offset = (*this)[index] - other.Start;
        if (offset % other.Stride == 0 && offset / other.Stride < other.Count) {
            return true;
        }
    }
    return false;
}

CInstInfo::CInstInfo(const CEUInstructionDecoder& instruction) : m_Instruction(instruction)
{
    const SEUOpcodeInfo& opcode = instruction.GetOpcodeInfo();
    if (IsSend()) {
        m_Message = SendMsgDescriptor::Decode(instruction);
    }
    if (!opcode.Mnemonic || (IsSend() && !m_Message)) {
        // Without a known opcode or message the accesses stay empty, so these two flags have to
        // hold the instruction in place.
        m_Indirect = m_Barrier = true;
        return;
    }
    // What follows a wait must see what other threads did before their barrier.
    m_Barrier = opcode.IsFlowControl() || opcode.Class == EUOpcodeClass::Wait || (m_Message && m_Message->IsBarrier);
    // Besides its operands an instruction may read the accumulator and a flag, and write both.
    constexpr uint32_t kImplicitAccesses = 2;
    m_Reads.reserve(opcode.SourceCount + kImplicitAccesses);
    m_Writes.reserve(1 + kImplicitAccesses);
    for (uint32_t index = 0; index < opcode.SourceCount; ++index) {
        AddSource(index);
    }
    if (opcode.HasDestination) {
        AddDestination();
    }
    AddImplicitOperands();
}

void CInstInfo::AddSource(uint32_t index)
{
    const SEUOperand source = m_Instruction.GetSource(index);
    if (source.IsImmediate()) {
        return;
    }
    m_Barrier |= source.Is(InstructionPointer) || source.Is(Timestamp);

    uint32_t count = m_Instruction.CountSourceRegisters(index);
    if (m_Message) {
        // A decoded send has an immediate descriptor, which returned early above, so this length
        // applies to the payload.
        count = m_Message->MessageLength;
    } else if (!source.IsScalar() && m_Instruction.GetOpcode() != EUOpcode::Plane) {
        // Sixteen channels take at least two registers, even if the operand's own region gives a
        // smaller count.
        count = std::max(count, GetRegistersPerOperand());
    }
    m_Reads.push_back({GetRange(source, count), GetChannelMask(source.Selects)});
}

void CInstInfo::AddDestination()
{
    SEUOperand destination = m_Instruction.GetDestination();
    if (destination.IsImmediate()) {
        return;
    }
    m_Barrier |= destination.Is(InstructionPointer) || destination.Is(Control);

    const bool interleaved = destination.File == EURegisterFile::Message && (destination.Number & kInterleavedMessage);
    if (interleaved) {
        // The flag bit must go before the range is built: number 0x82 with two registers becomes 2
        // with a stride of 4, which is registers 2 and 6.
        destination.Number -= kInterleavedMessage;
    }
    SRegisterRange range = GetRange(
        destination, m_Message ? m_Message->ResponseLength
                               : std::max(m_Instruction.CountDestinationRegisters(), GetRegistersPerOperand()));
    range.Stride = interleaved ? 4 : 1;
    // With the identity swizzle the mask follows the write mask alone.
    m_Writes.push_back({range, GetChannelMask(SEUOperand::kIdentitySwizzle)});
}

void CInstInfo::AddImplicitOperands()
{
    const EUOpcode opcode = m_Instruction.GetOpcode();
    if (opcode == EUOpcode::Mac || opcode == EUOpcode::Mach || opcode == EUOpcode::Sada2) {
        m_Reads.push_back({kAccumulator});
    }
    // These opcodes put a second result in the accumulator even when the instruction does not ask
    // for an accumulator write.
    const bool hasSecondResult = opcode == EUOpcode::Mach || opcode == EUOpcode::Addc || opcode == EUOpcode::Subb;
    if (hasSecondResult || m_Instruction.Has(EUField::AccumulatorWrite)) {
        m_Writes.push_back({kAccumulator});
    }
    if (const auto predicate = m_Instruction.Get<EUPredicate>(EUField::Predicate); predicate != EUPredicate::None) {
        // Outside Align16, a predicate other than the normal one may look at channels beyond the
        // instruction's own, so the whole flag register counts as read.
        const bool combinesChannels = !m_Instruction.IsAlign16() && predicate != EUPredicate::Normal;
        m_Reads.push_back({GetFlagRange(combinesChannels)});
    }
    // The function control of a send names its target and that of a math its function; neither has a condition.
    if (m_Instruction.Has(EUField::FunctionControl) && !IsSend() && opcode != EUOpcode::Math) {
        m_Writes.push_back({GetFlagRange(false)});
    }
}

SRegisterRange CInstInfo::GetRange(const SEUOperand& operand, uint32_t registerCount)
{
    m_Indirect |= operand.IsIndirect;
    if (operand.IsIndirect || operand.Is(Null)) {
        // The empty range has no slots and so overlaps nothing; for an indirect operand only
        // m_Indirect tells that something is touched.
        return {};
    }
    if (operand.File != EURegisterFile::Architecture) {
        const bool isGeneral = operand.File == EURegisterFile::General;
        return {isGeneral ? RegisterKind::General : RegisterKind::Message, operand.Number, registerCount};
    }
    if (operand.Is(Flag)) {
        // A slot is a byte of the register.
        const bool oneFlag = operand.IsScalar() || m_Instruction.GetExecSize() == 1;
        const uint32_t first = operand.GetIndexInClass() * kSlotsPerFlagRegister;
        // A single value of at most two bytes touches one flag: byte 2 of flag register 1 gives
        // slots 6 and 7. Anything wider takes all four slots of the register.
        return oneFlag && ScaleByDataTypeSize(operand.Type, 1) <= kSlotsPerFlag
                   ? SRegisterRange{RegisterKind::Flag, first + (operand.Byte & kSlotsPerFlag), kSlotsPerFlag}
                   : SRegisterRange{RegisterKind::Flag, first, kSlotsPerFlagRegister};
    }
    return operand.Is(Accumulator) ? kAccumulator
                                   : SRegisterRange{RegisterKind::OtherArchitecture, operand.Number >> 4, 1};
}

SRegisterRange CInstInfo::GetFlagRange(bool wholeRegister) const
{
    const uint32_t first = m_Instruction.GetFlag() * kSlotsPerFlag;
    const uint32_t quarter = m_Instruction.Get(EUField::Quarter);
    // The last two quarters reach into the sub-register after the one that is named.
    if (wholeRegister || quarter >= 2) {
        // Rounds down to the start of the register: flag 3 starts at slot 6, which becomes slots 4
        // to 7.
        return {RegisterKind::Flag, first - first % kSlotsPerFlagRegister, kSlotsPerFlagRegister};
    }
    const uint32_t count = GetRegistersPerOperand();
    // Eight channels fill one slot. In quarter 1 of flag 1 that is slot 3, but on Welk it stays
    // slot 2.
    const bool upperChannels =
        count == 1 && quarter == 1 && m_Instruction.GetGeneration() != Platform::Generation::Welk;
    return {RegisterKind::Flag, first + (upperChannels ? 1 : 0), count};
}

uint32_t CInstInfo::GetChannelMask(uint32_t selects) const
{
    if (!m_Instruction.IsAlign16()) {
        return m_Instruction.GetExecSize() == 16 ? 0xFFFFFFFF : 0xFFFF;
    }
    const uint32_t written = m_Instruction.GetDestination().WriteMask;
    uint32_t mask = 0;
    for (uint32_t component = 0; component < 4; ++component) {
        if (written >> component & 1) {
            // Each component owns four bits. Writing x and y gives 0xFF with the identity swizzle,
            // but 0xF0 if both select y.
            mask |= 0xFu << 4 * (selects >> 2 * component & 3);
        }
    }
    return mask;
}

uint32_t CInstInfo::GetRegistersPerOperand() const
{
    // Sizes below eight would divide to zero, yet still touch one register or one flag slot.
    return std::max(m_Instruction.GetExecSize() / 8, 1u);
}

bool CInstInfo::ReadsAccumulator() const
{
    return TouchesAccumulator(m_Reads);
}

bool CInstInfo::WritesAccumulator() const
{
    return TouchesAccumulator(m_Writes);
}

bool CInstInfo::DependsOn(const CInstInfo& earlier) const
{
    // A mask describes two registers at most, while a message may be longer, so sends are compared
    // by register alone.
    const bool wholeRegisters = IsSend() || earlier.IsSend();
    return std::ranges::any_of(earlier.m_Writes, [&](const SAccess& written) {
        const auto overlaps = [&](const SAccess& access) {
            return access.Range.Overlaps(written.Range) && (wholeRegisters || ChannelsOverlap(access, written));
        };
        return written.Range.Kind != RegisterKind::Accumulator &&
               (std::ranges::any_of(m_Reads, overlaps) || std::ranges::any_of(m_Writes, overlaps));
    });
}

uint32_t CInstInfo::GetLatency(DependenceType type, RegisterKind kind) const
{
    const SLatencyModel& model = GetLatencyModel(m_Instruction.GetGeneration());
    if (type == DependenceType::Barrier) {
        return 0;
    }
    if (type == DependenceType::WriteAfterRead) {
        return IsSend() ? model.SendReadBeforeWrite : model.ReadBeforeWrite;
    }
    // The floor lifts small table entries: on Welk an entry of 2 becomes 18, while 75 stays. A
    // send whose message could not be decoded takes the result latency of the register kind
    // instead.
    return m_Message ? std::max(model.Send[static_cast<size_t>(m_Message->Target)], model.LeastSend)
                     : model.Result[static_cast<size_t>(kind)];
}

} // namespace Orrin3D::ISAScheduler
