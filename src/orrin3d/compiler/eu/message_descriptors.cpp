/*
 * Packs the parameters of messages to the shared units into 32-bit descriptors. Each builder ORs
 * shifted bit fields together from its arguments and the generation alone, with the lengths coming
 * from SMessageFrame. Welk and the later generations differ in bit positions, and for the data
 * port also in type codes, which come from the tables. Where a builder has no message for the
 * generation it returns 0, so a caller must not send that value. GetSurfacePort builds nothing but
 * picks the port to which a surface message goes.
 */
#include "orrin3d/compiler/eu/message_descriptors.h"

namespace Orrin3D {

namespace {

using DescriptorField::BindingTableIndex;

// Fills the table places of operations that a port lacks. The builders place it like any other
// code, so callers ask only for operations that the port has. The 15 in kWelkWriteTypes is an
// ordinary type, not this mark.
constexpr uint8_t kNone = 15;

// Message types by operation, and for reads by port first. The sampler cache reads constants as the constant cache
// does, for the adapters that must avoid the latter.
constexpr uint8_t kWelkReadTypes[] = {0, 2, 4, 6, 1, 3, 5};
// Differs from the table above only for operation 5, which is 1 here and 3 there.
constexpr uint8_t kWelkRenderCacheReadTypes[] = {0, 2, 4, 6, 1, 1, 5};
constexpr uint8_t kWelkWriteTypes[] = {8, 9, 10, 11, 12, 13, 14, 15, 7};
// Kept apart because the atomic is handled without a table lookup. The code equals the last entry
// of kWelkWriteTypes.
constexpr uint8_t kWelkDwordAtomicType = 7;
// The row is the DataPort value and the column the DataPortRead value, so reordering either enum
// means reordering the tables: row 0, column 6 gives type 1.
constexpr uint8_t kRyssReadTypes[][10] = {
    {0, 2, kNone, 3, kNone, kNone, 1, 4, 5, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 5},
    {0, 2, kNone, 3, kNone, kNone, 1, kNone, kNone, kNone},
    {0, 2, kNone, 3, kNone, kNone, 1, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
};
// Compared with Ryss_0, operations 8 and 9 have left rows 0 and 1 for the last row, with types 1
// and 5.
constexpr uint8_t kRyss_5ReadTypes[][10] = {
    {0, 2, kNone, 3, kNone, kNone, 1, 4, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {0, 2, kNone, 3, kNone, kNone, 1, kNone, kNone, kNone},
    {0, 2, kNone, 3, kNone, kNone, 1, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 1, 5},
};
// Indexed by operation only, as the write builder takes no port. Codes can therefore repeat:
// operations 4 and 8 both give 12.
constexpr uint8_t kRyssWriteTypes[] = {8,  10, kNone, 11, 12, kNone, kNone, kNone, 12,   13,
                                       13, 6,  6,     7,  0,  0,     0,     0,     kNone};
constexpr uint8_t kRyss_5WriteTypes[] = {8,  10, kNone, 11, 12, kNone, kNone, kNone, 12,   9,
                                         13, 2,  6,     7,  11, 12,    3,     7,     kNone};

constexpr uint32_t Place(uint32_t high, uint32_t low, FieldValue auto value)
{
    // Place(15, 12, 3) gives 0x3000. The cast lets enums be passed as they are.
    return Bits(0, high, low).Place(static_cast<uint32_t>(value));
}

constexpr uint32_t Place(uint32_t bit, bool value)
{
    return Place(bit, bit, value);
}

constexpr uint32_t PlaceLengths(SMessageFrame frame)
{
    // Leaves out the header and end-of-thread bits, for messages that do not take them from the
    // frame.
    return DescriptorField::MessageLength.Place(frame.MessageLength) |
           DescriptorField::ResponseLength.Place(frame.ResponseLength);
}

constexpr uint32_t PlaceFrame(SMessageFrame frame, bool header)
{
    // The separate `header` overrides frame.Header, for messages where the generation or the unit
    // fixes whether there is one.
    return PlaceLengths(frame) | DescriptorField::Header.Place(header) |
           DescriptorField::EndOfThread.Place(frame.EndOfThread);
}

constexpr uint32_t PlaceFrame(SMessageFrame frame)
{
    return PlaceFrame(frame, frame.Header);
}

constexpr uint32_t PlaceWelkDataPort(uint32_t type, uint32_t control, uint32_t bindingTableIndex)
{
    // Control has five bits here and six in the Ryss layout, so a Welk control goes up to 31 and a
    // Ryss one up to 63.
    return Place(16, 13, type) | Place(12, 8, control) | BindingTableIndex.Place(bindingTableIndex);
}

constexpr uint32_t PlaceRyssDataPort(uint32_t type, uint32_t control, uint32_t bindingTableIndex)
{
    return DescriptorField::RyssDataPortType.Place(type) | Place(13, 8, control) |
           BindingTableIndex.Place(bindingTableIndex);
}

} // namespace

uint32_t CMessageDescriptorKernelLibrary::BuildSamplerDescriptor(SMessageFrame frame, SamplerSimdMode mode,
                                                                 SamplerMessage message, uint32_t sampler,
                                                                 uint32_t bindingTableIndex) const
{
    // The message grows from four bits to five after Welk and pushes the mode up by one. Mode 2
    // with message 5 gives 0x25000 on Welk and 0x45000 later.
    const uint32_t function =
        IsWelk() ? Place(17, 16, mode) | Place(15, 12, message) : Place(18, 17, mode) | Place(16, 12, message);
    return PlaceFrame(frame) | function | DescriptorField::SamplerIndex.Place(sampler) |
           BindingTableIndex.Place(bindingTableIndex);
}

uint32_t CMessageDescriptorKernelLibrary::BuildDataPortReadDescriptor(SMessageFrame frame, DataPortRead operation,
                                                                      uint32_t control, DataPort port,
                                                                      uint32_t bindingTableIndex,
                                                                      bool invalidateAfterRead) const
{
    const auto index = static_cast<size_t>(operation);
    if (IsWelk()) {
        // Only the Welk path checks its range. On later generations port and operation index the
        // table directly and must lie inside it.
        if (port > DataPort::Constant || index >= std::size(kWelkReadTypes)) {
            return 0;
        }
        const uint32_t type = (port == DataPort::Render ? kWelkRenderCacheReadTypes : kWelkReadTypes)[index];
        // A Welk read always gets the header bit, whatever the frame says, and
        // `invalidateAfterRead` has no effect.
        return PlaceFrame(frame, true) | PlaceWelkDataPort(type, control, bindingTableIndex);
    }
    const auto& types = m_Generation == Platform::Generation::Ryss_0 ? kRyssReadTypes : kRyss_5ReadTypes;
    // Bit 13 is also the top bit of the six control bits, so a control of 32 or more sets the same
    // bit as `invalidateAfterRead`.
    return PlaceFrame(frame) | Place(13, invalidateAfterRead) |
           PlaceRyssDataPort(types[static_cast<size_t>(port)][index], control, bindingTableIndex);
}

uint32_t CMessageDescriptorKernelLibrary::BuildDataPortWriteDescriptor(SMessageFrame frame, DataPortWrite operation,
                                                                       uint32_t control, uint32_t bindingTableIndex,
                                                                       bool commit) const
{
    const auto index = static_cast<size_t>(operation);
    if (IsWelk()) {
        const bool isAtomic = operation == DataPortWrite::DwordScatteredAtomic;
        // The atomic is let through whatever its index, since its type comes from the constant and
        // the table is not read for it.
        if (index >= std::size(kWelkWriteTypes) && !isAtomic) {
            return 0;
        }
        return PlaceFrame(frame) | Place(17, commit) |
               PlaceWelkDataPort(isAtomic ? kWelkDwordAtomicType : kWelkWriteTypes[index], control, bindingTableIndex);
    }
    const auto& types = m_Generation == Platform::Generation::Ryss_0 ? kRyssWriteTypes : kRyss_5WriteTypes;
    // The commit bit is 18 here but 17 on Welk.
    return PlaceFrame(frame) | Place(18, commit) | PlaceRyssDataPort(types[index], control, bindingTableIndex);
}

DataPort CMessageDescriptorKernelLibrary::GetSurfacePort(bool typed) const
{
    // Ryss_5 sends typed and untyped surface messages to one port; the others split them between
    // Render and Data.
    if (m_Generation == Platform::Generation::Ryss_5) {
        return DataPort::SecondData;
    }
    return typed ? DataPort::Render : DataPort::Data;
}

uint32_t CMessageDescriptorKernelLibrary::BuildWelkURBDescriptor(SMessageFrame frame, bool allocate,
                                                                 uint32_t opcode) const
{
    return PlaceFrame(frame, true) | Place(13, allocate) | Place(3, 0, opcode);
}

uint32_t CMessageDescriptorKernelLibrary::BuildURBDescriptor(SMessageFrame frame, const SUrbAccess& access) const
{
    if (IsWelk()) {
        return 0;
    }
    const bool isRead = access.Opcode == UrbOpcode::ReadHWord || access.Opcode == UrbOpcode::ReadOWord;
    // Relies on the enum's order: every opcode from AtomicMove on counts as atomic, so a new
    // opcode of another kind belongs before it.
    const bool isAtomic = access.Opcode >= UrbOpcode::AtomicMove;
    // Flags that do not suit the opcode are dropped silently: the per-slot offset for atomics,
    // Complete for anything but a read. The global offset has eleven bits, up to 2047, and starts
    // at bit 3, so an offset of 5 adds 0x28.
    return PlaceFrame(frame, true) | Place(16, access.PerSlotOffset && !isAtomic) |
           Place(15, access.Complete && isRead) | Place(14, access.Interleave) | Place(13, 3, access.GlobalOffset) |
           Place(2, 0, access.Opcode);
}

uint32_t CMessageDescriptorKernelLibrary::BuildGatewayDescriptor(SMessageFrame frame, GatewayFunction function,
                                                                 uint32_t notify, bool acknowledge) const
{
    // Never sets the header bit, even if frame.Header is true. `notify` has two bits, so it goes
    // up to 3.
    return PlaceFrame(frame, false) | Place(16, 15, notify) | Place(14, acknowledge) | Place(2, 0, function);
}

uint32_t CMessageDescriptorKernelLibrary::BuildThreadSpawnerDescriptor(SMessageFrame frame, bool resourceSelect,
                                                                       bool requestType, bool opcode) const
{
    return PlaceFrame(frame) | Place(4, resourceSelect) | Place(1, requestType) | Place(0, opcode);
}

uint32_t CMessageDescriptorKernelLibrary::BuildPixelInterpolatorDescriptor(SMessageFrame frame,
                                                                           const SInterpolation& interpolation) const
{
    if (IsWelk()) {
        return 0;
    }
    // Stays 0 for the message kinds that use neither an offset nor a sample. Otherwise the low
    // byte is shared: offsets X = 5 and Y = 2 give 0x25, and sample 3 gives 0x30.
    uint32_t position = 0;
    if (interpolation.Message == InterpolatorMessage::SharedOffset) {
        position = Place(7, 4, interpolation.OffsetY) | Place(3, 0, interpolation.OffsetX);
    } else if (interpolation.Message == InterpolatorMessage::SamplePosition) {
        position = Place(7, 4, interpolation.SampleIndex);
    }
    // Only the lengths are taken from the frame; its Header and EndOfThread are ignored.
    return PlaceLengths(frame) | Place(16, interpolation.Simd16) | Place(14, interpolation.Linear) |
           Place(13, 12, interpolation.Message) | Place(11, interpolation.SecondSlotGroup) | position;
}

uint32_t CMessageDescriptorKernelLibrary::BuildScratchDescriptor(SMessageFrame frame,
                                                                 const SScratchAccess& access) const
{
    if (IsWelk()) {
        return 0;
    }
    constexpr uint32_t kScratchCategory = Place(18, true);
    // The offset has twelve bits, up to 4095. A write with BlockSize 1 and Offset 3, the other
    // fields 0, gives 0x61003 besides the frame's bits. BlockSize is placed as the code it is
    // given, not converted from a register count.
    return PlaceFrame(frame) | kScratchCategory | Place(17, access.Write) | Place(16, access.DwordChannels) |
           Place(15, 14, access.CacheControl) | Place(13, 12, access.BlockSize) | Place(11, 0, access.Offset);
}

} // namespace Orrin3D
