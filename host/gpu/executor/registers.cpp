/*
 * Turns the operands of an instruction into byte offsets in one thread's tracked storage and loads
 * or stores the elements there. Read maps a lane to a distance from the operand's first element;
 * ReadAt, ReadIndirect and WriteAt add the operand's base or an address register to it and check
 * the sum against the operand's Limit. The flags lie in the same storage: SetFlag changes one
 * lane's bit, and Predicate turns such bits into a mask of lanes. Values carry a mask of unwritten
 * bits with them, which is passed on until something requires a definite value.
 */
#include "host/gpu/executor/registers.h"

namespace Host::Gpu {
namespace {

// A byte of a packed float vector: sign, 3 bits of exponent biased by 3, 4 bits of mantissa.
uint32_t ExpandPackedFloat(uint32_t byte)
{
    const uint32_t sign = Bits(byte, 7, 7) << 31;
    const uint32_t magnitude = Bits(byte, 0, 6);
    // The shift puts the 4 mantissa bits at the top of a float's 23, and the addition changes the
    // exponent's bias from 3 to 127. Byte 0x30 gives 0x01800000 + 0x3E000000 = 0x3F800000, which
    // is 1.0. Zero needs its own case, as it would come out as 0.125.
    return magnitude == 0 ? sign : sign | ((magnitude << 19) + ((127u - 3u) << 23));
}

SValue ReadImmediate(const SInstruction& instruction, const SOperand& source, uint32_t lane)
{
    if (source.DataType == Type::PackedFloats) {
        return {ExpandPackedFloat(source.Immediate >> (8 * (lane % 4)))};
    }
    if (source.DataType == Type::PackedIntegers) {
        // A destination of 4-byte elements takes every second nibble, so lane 3 reads nibble 6;
        // other sizes use all eight in turn.
        const uint32_t nibble = SizeOf(instruction.Destination.DataType) == 4 ? 2 * (lane % 4) : lane % 8;
        return {static_cast<uint16_t>(SignExtend(source.Immediate >> (4 * nibble), 4))};
    }
    return {source.Immediate & LowMask(8 * SizeOf(source.DataType))};
}

uint32_t FlagOffset(const SInstruction& instruction)
{
    return Storage::kFlag + 4 * (instruction.Flag / 2);
}

uint32_t FlagBit(const SInstruction& instruction, uint32_t lane)
{
    // The OR keeps the bit in the half that an odd Flag selects: with Flag 1, channel 3 is bit 19,
    // but channel 16 is still bit 16.
    return (16 * (instruction.Flag % 2) | (instruction.FirstChannel + lane)) % kMaxChannels;
}

SValue TestFlags(const SPredicate& predicate, SValue flags, uint32_t bit)
{
    using enum SPredicate::Kind;
    if (predicate.Test == Own || predicate.Test == Component) {
        // Component takes one bit from the channel's group of four: with Argument 2, bit 5 leads
        // to bit 6.
        const uint32_t chosen = predicate.Test == Own ? bit : bit / 4 * 4 + predicate.Argument;
        return flags.Field(chosen, chosen);
    }
    // One written bit of the deciding value settles the group, whatever the others hold.
    const uint32_t first = bit / predicate.Argument * predicate.Argument;
    const SValue group = flags.Field(first, first + predicate.Argument - 1);
    const bool any = predicate.Test == Any;
    const uint64_t deciding = (any ? group.Bits : ~group.Bits) & ~group.Unwritten & LowMask(predicate.Argument);
    // Without a deciding bit the answer is false for Any and true otherwise. It counts as
    // unwritten if any bit of the group is, since that bit could have decided differently.
    return deciding != 0 ? SValue{any} : SValue{!any, !group.IsWritten()};
}

} // namespace

CRegisters::CRegisters(uint32_t dispatchMask)
{
    // The state register holds the thread's identity, which is always 0 here, and the dispatch and vector masks.
    m_Storage.Store(Storage::kState, {0}, 8);
    m_Storage.Store(Storage::kState + 8, {dispatchMask});
    m_Storage.Store(Storage::kState + 12, {dispatchMask});
    m_Storage.Store(Storage::kControl, {0});
    m_Storage.Store(Storage::kNotification, {0});
    // The first 8 bytes of the timestamp are left to CThread::Compute, which stores the
    // instruction count there before each ALU instruction.
    m_Storage.Store(Storage::kTimestamp + 8, {0}, 8);
}

uint32_t CRegisters::GeneralOffset(uint32_t reg, uint32_t dword)
{
    const uint32_t offset = Storage::kGeneral + reg * kRegisterBytes + 4 * dword;
    if (offset >= Storage::kMessage) {
        Fail("there is no general register %u", offset / kRegisterBytes);
    }
    return offset;
}

SValue CRegisters::Read(const SInstruction& instruction, const SOperand& source, uint32_t lane) const
{
    if (source.Mode == Addressing::Immediate) {
        return ReadImmediate(instruction, source, lane);
    }
    const uint32_t size = SizeOf(source.DataType);
    // Rows start VerticalStride elements apart and hold Width elements, HorizontalStride apart.
    // With strides 8 and 2, Width 4 and 2-byte elements, lane 5 is row 1, column 1, at 16 + 4 = 20
    // bytes.
    const uint32_t row = lane / source.Width;
    const uint32_t column = instruction.Align16 ? source.Swizzle[lane % 4] : lane % source.Width;
    const uint32_t inRow = column * source.HorizontalStride * size;
    if (source.Mode == Addressing::IndirectPerRow) {
        // Each row has an address sub-register of its own, so the vertical stride plays no part.
        return ReadIndirect(source, source.AddressIndex + row, inRow, size);
    }
    return ReadAt(source, row * source.VerticalStride * size + inRow, size);
}

SValue CRegisters::ReadAt(const SOperand& operand, uint32_t distance, uint32_t size) const
{
    if (operand.Mode == Addressing::Indirect) {
        return ReadIndirect(operand, operand.AddressIndex, distance, size);
    }
    if (operand.Mode != Addressing::Direct) {
        Fail("a source is not a register");
    }
    const uint32_t offset = static_cast<uint32_t>(operand.Offset) + distance;
    // Limit is an offset in the storage, so an overrun faults here and does not read the
    // neighbouring register file.
    if (offset + size > operand.Limit) {
        Fail("a source runs off the end of its register file");
    }
    return m_Storage.Load(offset, size);
}

SValue CRegisters::Address(uint32_t index) const
{
    if (index >= kRegisterBytes / 2) {
        Fail("there is no address sub-register %u", index);
    }
    return m_Storage.Load(Storage::kAddress + 2 * index, 2);
}

SValue CRegisters::ReadIndirect(const SOperand& operand, uint32_t addressIndex, uint32_t distance, uint32_t size) const
{
    const SValue address = Address(addressIndex);
    // The sum wraps at 16 bits, which lets a negative Offset work: address 0x40 with Offset -16
    // gives 0x30.
    const auto offset = static_cast<uint16_t>(address.Dword() + static_cast<uint32_t>(operand.Offset) + distance);
    if (!address.IsWritten() || offset + size > operand.Limit) {
        // An unknown address or an overrun gives a wholly unwritten value and no fault, unlike in
        // ReadAt and WriteAt.
        return {0, LowMask(8 * size)};
    }
    return m_Storage.Load(offset, size);
}

void CRegisters::WriteAt(const SOperand& operand, uint32_t distance, SValue value, uint32_t size)
{
    if (operand.Mode == Addressing::Null) {
        return;
    }
    uint32_t offset = static_cast<uint32_t>(operand.Offset) + distance;
    if (operand.Mode == Addressing::Indirect) {
        offset = static_cast<uint16_t>(offset + Address(operand.AddressIndex).Require("the destination's address"));
    }
    if (offset + size > operand.Limit) {
        Fail("the destination runs off the end of its register file");
    }
    m_Storage.Store(offset, value, size);
}

SValue CRegisters::Predicate(const SInstruction& instruction) const
{
    if (instruction.Predicate.Test == SPredicate::Kind::None) {
        return {LowMask(kMaxChannels)};
    }
    const SValue flags = m_Storage.Load(FlagOffset(instruction));
    SValue lanes;
    for (uint32_t lane = 0; lane < (instruction.UsesDoubles ? 8 : instruction.ExecSize); ++lane) {
        const SValue holds = TestFlags(instruction.Predicate, flags, FlagBit(instruction, lane));
        // Inversion leaves the unwritten mark alone, as an unknown flag stays unknown. Bits above
        // the last lane stay 0.
        lanes.Bits |= (holds.Bits ^ instruction.Predicate.Invert) << lane;
        lanes.Unwritten |= holds.Unwritten << lane;
    }
    return lanes;
}

void CRegisters::SetFlag(const SInstruction& instruction, uint32_t lane, SValue bit)
{
    const uint64_t mask = uint64_t{1} << FlagBit(instruction, lane);
    SValue flags = m_Storage.Load(FlagOffset(instruction));
    flags.Bits = (flags.Bits & ~mask) | (bit.Bits != 0 ? mask : 0);
    // The mark is replaced along with the bit, so a later written result makes the flag definite
    // again, and the other lanes keep theirs.
    flags.Unwritten = (flags.Unwritten & ~mask) | (bit.IsWritten() ? 0 : mask);
    m_Storage.Store(FlagOffset(instruction), flags);
}

uint32_t CRegisters::Control() const
{
    return m_Storage.Load(Storage::kControl).Require("the control register");
}

Rounding CRegisters::GetRounding() const
{
    return static_cast<Rounding>(Bits(Control(), 4, 5));
}

bool CRegisters::KeepsDoubleDenormals() const
{
    return Bit(Control(), 6);
}

} // namespace Host::Gpu
