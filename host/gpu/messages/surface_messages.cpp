// The data-port messages for unordered access: untyped ones to raw and structured buffers and shared memory, typed ones
// to formatted surfaces.

#include <bit>

#include "host/gpu/messages/address_space.h"
#include "host/gpu/messages/receivers.h"
#include "host/gpu/surfaces/texture_filter.h"

namespace Host::Gpu {
namespace {

constexpr uint32_t kPixelMaskDword = 7;
constexpr uint32_t kTypedLanes = 8;

// The field has two bits, so a fourth value can arrive; UntypedLanes rejects it.
enum class UntypedMode : uint32_t { Simd4x2, Simd16, Simd8 };

// The message control has a bit for each channel that is left out.
uint32_t ChannelsOf(uint32_t control)
{
    // A control of 0b1100 leaves out the upper two channels and gives the mask 0b0011.
    return ~control & 0xF;
}

uint32_t CountOf(uint32_t channels)
{
    return static_cast<uint32_t>(std::popcount(channels));
}

// Calls visit(channel, its place among the chosen channels).
template <typename Visitor>
void ForEachChannel(uint32_t channels, Visitor visit)
{
    // The place advances only for chosen channels, because operands are sent without gaps. Mask
    // 0b1010 visits channel 1 at place 0 and channel 3 at place 1.
    for (uint32_t channel = 0, place = 0; channel < 4; ++channel) {
        if (Bit(channels, channel)) {
            visit(channel, place++);
        }
    }
}

// A message as operands of one or two registers each, after an optional header with a pixel mask.
class COperands {
public:
    // Keeps a reference, so the message must outlive this object. A lane takes part only if the
    // send enables it and, where there is a header, its pixel bit is set too. The bits used start
    // at firstPixel, so lane 0 of an upper half is tested against bit 8.
    COperands(const SMessage& message, uint32_t lanes, uint32_t firstPixel)
        : m_Message(message), m_Registers(lanes / kRegisterDwords), m_First(message.HasHeader() ? 1 : 0),
          m_Lanes(static_cast<uint32_t>(message.EnabledLanes & LowMask(lanes)))
    {
        if (message.HasHeader()) {
            m_Lanes &=
                message.In(0, kPixelMaskDword).Field(firstPixel, firstPixel + lanes - 1).Require("the pixel mask");
        }
    }

    // Rounds down: five registers without a header at sixteen lanes count as two operands. Expect
    // later compares the exact length, so the odd register does not go unnoticed.
    uint32_t Count() const { return (m_Message.Length() - m_First) / m_Registers; }
    // Results are as wide as operands, so at sixteen lanes result 1 starts at register 2.
    uint32_t RegisterOf(uint32_t result) const { return result * m_Registers; }
    SValue At(uint32_t operand, uint32_t lane) const { return m_Message.In(m_First + operand * m_Registers, lane); }

    void Expect(uint32_t operands, uint32_t results) const
    {
        m_Message.ExpectLengths(m_First + operands * m_Registers, results * m_Registers);
    }

    // The operands before the last `dataOperands`, of which there must be between one and `most`.
    uint32_t CountAddresses(uint32_t dataOperands, uint32_t most) const
    {
        // The first test must come first, since the subtraction is unsigned and would wrap. Seven
        // registers with a header, at eight lanes with four data operands, leave two addresses.
        if (Count() <= dataOperands || Count() - dataOperands > most) {
            Fail("a message of %u registers is too short or too long for its surface", m_Message.Length());
        }
        return Count() - dataOperands;
    }

    template <typename Visitor>
    void ForEachLane(Visitor visit) const
    {
        // Goes from the lowest set bit upwards, clearing one each time. Atomics depend on this
        // order when several lanes hit the same address.
        for (uint32_t lanes = m_Lanes; lanes != 0; lanes &= lanes - 1) {
            visit(static_cast<uint32_t>(std::countr_zero(lanes)));
        }
    }

    SAtomicResult Apply(AtomicOperation operation, SValue old, uint32_t firstOperand, uint32_t lane) const
    {
        // Operands that the operation does not take are not in the message, so they are replaced
        // by empty values instead of being read past its end.
        const uint32_t count = OperandCount(operation);
        return ApplyAtomic(operation, old, count > 0 ? At(firstOperand, lane) : SValue{},
                           count > 1 ? At(firstOperand + 1, lane) : SValue{});
    }

private:
    const SMessage& m_Message;
    uint32_t m_Registers;
    uint32_t m_First;
    uint32_t m_Lanes;
};

bool IsStructured(const CAddressSpace& space)
{
    // A space may have no surface at all; its addresses are then plain byte addresses, like those
    // of a raw buffer.
    return space.Surface() != nullptr && space.Surface()->Type == SurfaceType::StructuredBuffer;
}

// `first` is a byte address, or a structure's index with `second` the offset in it.
SValue UntypedAddress(const CAddressSpace& space, SValue first, SValue second, uint32_t channel)
{
    if (!IsStructured(space)) {
        // Addresses are rounded down to a dword: 0x17 with channel 2 gives 0x14 + 8 = 0x1C. The
        // sum has 64 bits, so an address close to 4 GiB goes past the end and does not wrap to the
        // start.
        return {(first.Bits & ~uint64_t{3}) + 4 * channel, first.Unwritten};
    }
    const uint32_t stride = space.Surface()->Pitch;
    const uint64_t offset = (second.Bits & ~uint64_t{3}) + 4 * channel;
    // A channel must lie within its own structure, or it would reach into the next one. With
    // stride 16, index 2 and offset 12, channel 0 is at 44, while channel 1 would end at byte 20
    // of the structure and is out of bounds. The result counts as unwritten wherever the index or
    // the offset does.
    return {offset + 4 <= stride ? first.Bits * stride + offset : kOutOfBounds.Bits,
            first.Unwritten | second.Unwritten};
}

struct SUntypedAccess {
    // Decodes what the untyped messages share and checks the length before any lane runs. A send
    // of eight lanes finds its mask bits by its first channel, so channel 24 starts at bit 8; with
    // the quirk they start at bit 0.
    SUntypedAccess(const SEnvironment& environment, const SMessage& message, uint32_t lanes, uint32_t dataOperands,
                   uint32_t results)
        : Space(environment, message),
          Operands(message, lanes,
                   lanes == 8 && !environment.Quirks.UntypedMessagesIgnoreQuarter ? message.FirstChannel % 16 : 0)
    {
        // A null surface does not tell whether it stands in for a raw or a structured buffer.
        const bool isNull = Space.Surface() != nullptr && Space.Surface()->Type == SurfaceType::Null;
        // The number of address operands is also the index of the first data operand. For a null
        // surface it follows from the length: three registers at eight lanes, without a header and
        // with one data operand, mean two addresses.
        FirstData = isNull ? Operands.CountAddresses(dataOperands, 2) : (IsStructured(Space) ? 2 : 1);
        Operands.Expect(FirstData + dataOperands, results);
    }

    SValue Address(uint32_t lane, uint32_t channel) const
    {
        // With a single address operand both arguments are operand 0, and UntypedAddress then
        // ignores the second.
        return UntypedAddress(Space, Operands.At(0, lane), Operands.At(FirstData - 1, lane), channel);
    }

    CAddressSpace Space;
    COperands Operands;
    uint32_t FirstData;
};

uint32_t UntypedLanes(uint32_t control)
{
    const auto mode = static_cast<UntypedMode>(Bits(control, 4, 5));
    // Simd4x2 is rejected here because only ReadUntyped supports it, and that handles it before
    // calling this.
    if (mode != UntypedMode::Simd16 && mode != UntypedMode::Simd8) {
        Fail("an untyped message in mode %u", Bits(control, 4, 5));
    }
    return mode == UntypedMode::Simd16 ? 16 : 8;
}

// Each slot has four dwords of a single register, with its address in the first two. Channels go
// to their own position in the slot and are not packed as in the other modes, so the response is
// one register for any mask.
void ReadUntypedSlots(const SEnvironment& environment, SMessage& message, uint32_t channels)
{
    message.ExpectLengths(1, 1);
    const CAddressSpace space(environment, message);
    for (uint32_t slot = 0; slot < 2; ++slot) {
        // A disabled slot gets an empty channel mask, so nothing is loaded for it and its part of
        // the response is not touched.
        ForEachChannel(message.IsSlotEnabled(slot) ? channels : 0, [&](uint32_t channel, uint32_t) {
            const SValue address = UntypedAddress(space, message.In(0, 4 * slot), message.In(0, 4 * slot + 1), channel);
            message.Out(0, 4 * slot + channel, space.Load(address));
        });
    }
}

// Empty outside the view. Coordinates that the message leaves out are 0.
std::optional<STexelAddress> TypedAddress(const SSurface& surface, const std::array<uint32_t, 3>& coordinates)
{
    if (surface.Type == SurfaceType::Null) {
        return std::nullopt;
    }
    const uint32_t level = surface.LevelField;
    // Surfaces with one coordinate take the slice from the second operand: {5, 3} means x 5, y 0
    // and slice 3.
    const bool isRow = CoordinateCount(surface.Type) == 1;
    const uint32_t x = coordinates[0];
    const uint32_t y = isRow ? 0 : coordinates[1];
    const uint32_t slice = coordinates[isRow ? 1 : 2];
    // For a 3D texture the slice count is that of the whole level, so the view's first slice is
    // included in the comparison; for other types the slice alone is compared. With FirstSlice 2
    // and a count of 8, slice 6 is outside in 3D but inside otherwise. The sum is done in 64 bits
    // so that a huge slice cannot wrap back into range.
    const uint32_t firstInRange = surface.Type == SurfaceType::Texture3D ? surface.FirstSlice : 0;
    if (x >= surface.LevelWidth(level) || y >= surface.LevelHeight(level) ||
        uint64_t{firstInRange} + slice >= surface.SliceCount(level)) {
        return std::nullopt;
    }
    return STexelAddress{x, y, surface.FirstSlice + slice, level};
}

// FirstData is computed from Operands in the initializer list, so it must stay declared after it.
// The limit of three addresses matches the coordinate array in Address.
struct STypedAccess {
    STypedAccess(const SEnvironment& environment, const SMessage& message, bool upperPixels, uint32_t dataOperands,
                 uint32_t results)
        : Surface(SurfaceOf(environment, message)), Operands(message, kTypedLanes, upperPixels ? kTypedLanes : 0),
          FirstData(Operands.CountAddresses(dataOperands, 3))
    {
        if (!message.HasHeader()) {
            Fail("a typed message needs a header");
        }
        Operands.Expect(FirstData + dataOperands, results);
    }

    std::optional<STexelAddress> Address(uint32_t lane) const
    {
        std::array<uint32_t, 3> coordinates{};
        for (uint32_t i = 0; i < FirstData; ++i) {
            // The address must have been written even if it turns out to lie outside the view;
            // data is less strict.
            coordinates[i] = Operands.At(i, lane).Require("the address of a typed access");
        }
        return TypedAddress(Surface, coordinates);
    }

    const SSurface& Surface;
    COperands Operands;
    uint32_t FirstData;
};

// A channel that the format lacks need not be written.
void StoreTexel(const SSurface& surface, const STexelAddress& address, const Vector& values, uint32_t channels)
{
    const SFormat& format = GetFormat(surface.FormatCode);
    Texel texel{};
    ForEachChannel(channels, [&](uint32_t channel, uint32_t) {
        // Kernels may send all four channels to a format with fewer, so a missing channel becomes
        // 0 without a check, while an existing one has to be written.
        texel[channel] = format.Channels[channel].Width != 0 ? values[channel].Require("a write to a surface") : 0;
    });
    surface.Write(address, texel, channels);
}

} // namespace

void ReadUntyped(const SEnvironment& environment, SMessage& message)
{
    const uint32_t control = ControlOf(environment, message);
    const uint32_t channels = ChannelsOf(control);
    // This mode must be taken out before UntypedLanes, which would fail on it.
    if (static_cast<UntypedMode>(Bits(control, 4, 5)) == UntypedMode::Simd4x2) {
        ReadUntypedSlots(environment, message, channels);
        return;
    }
    const SUntypedAccess access(environment, message, UntypedLanes(control), 0, CountOf(channels));
    access.Operands.ForEachLane([&](uint32_t lane) {
        ForEachChannel(channels, [&](uint32_t channel, uint32_t place) {
            message.Out(access.Operands.RegisterOf(place), lane, access.Space.Load(access.Address(lane, channel)));
        });
    });
}

void WriteUntyped(const SEnvironment& environment, SMessage& message)
{
    const uint32_t control = ControlOf(environment, message);
    const uint32_t channels = ChannelsOf(control);
    SUntypedAccess access(environment, message, UntypedLanes(control), CountOf(channels), 0);
    access.Operands.ForEachLane([&](uint32_t lane) {
        ForEachChannel(channels, [&](uint32_t channel, uint32_t place) {
            // The channel selects the address and the place selects the operand; they differ as
            // soon as a lower channel is left out.
            access.Space.Store(access.Address(lane, channel), access.Operands.At(access.FirstData + place, lane));
        });
    });
}

void UpdateUntyped(const SEnvironment& environment, SMessage& message)
{
    const uint32_t control = ControlOf(environment, message);
    const auto operation = static_cast<AtomicOperation>(Bits(control, 0, 3));
    const bool returns = Bit(control, 5);
    // Bit 4 means eight lanes when set, and the operation decides how many data operands are
    // expected.
    SUntypedAccess access(environment, message, Bit(control, 4) ? 8 : 16, OperandCount(operation), returns ? 1 : 0);
    access.Operands.ForEachLane([&](uint32_t lane) {
        const SValue address = access.Address(lane, 0);
        // Each lane loads, computes and stores before the next begins, so lanes with the same
        // address build on each other's results. Loading all lanes first would lose updates.
        const SAtomicResult result =
            access.Operands.Apply(operation, access.Space.Load(address), access.FirstData, lane);
        access.Space.Store(address, result.Stored);
        if (returns) {
            message.Out(0, lane, result.Returned);
        }
    });
}

void ReadTyped(const SEnvironment& environment, SMessage& message)
{
    const uint32_t control = ControlOf(environment, message);
    const uint32_t channels = ChannelsOf(control);
    const STypedAccess access(environment, message, Bit(control, 5), 0, CountOf(channels));
    access.Operands.ForEachLane([&](uint32_t lane) {
        const std::optional<STexelAddress> address = access.Address(lane);
        // A lane outside the view still gets a response, with 0 in each chosen channel.
        const Texel texel = address ? access.Surface.Read(*address) : Texel{};
        ForEachChannel(channels, [&](uint32_t channel, uint32_t place) { message.Out(place, lane, {texel[channel]}); });
    });
}

void WriteTyped(const SEnvironment& environment, SMessage& message)
{
    const uint32_t control = ControlOf(environment, message);
    const uint32_t channels = ChannelsOf(control);
    const STypedAccess access(environment, message, Bit(control, 5), CountOf(channels), 0);
    access.Operands.ForEachLane([&](uint32_t lane) {
        Vector values;
        ForEachChannel(channels, [&](uint32_t channel, uint32_t place) {
            values[channel] = access.Operands.At(access.FirstData + place, lane);
        });
        // Outside the view the write is dropped, and its values are not required to be written.
        if (const std::optional<STexelAddress> address = access.Address(lane)) {
            StoreTexel(access.Surface, *address, values, channels);
        }
    });
}

void UpdateTyped(const SEnvironment& environment, SMessage& message)
{
    const uint32_t control = ControlOf(environment, message);
    const auto operation = static_cast<AtomicOperation>(Bits(control, 0, 3));
    const bool returns = Bit(control, 5);
    // The upper pixels are chosen by bit 4 here, since bit 5 asks for the old-style response slot;
    // typed reads and writes use bit 5 for the pixels.
    const STypedAccess access(environment, message, Bit(control, 4), OperandCount(operation), returns ? 1 : 0);
    access.Operands.ForEachLane([&](uint32_t lane) {
        // Stays at its initial value when the address is outside the view, and that is what such a
        // lane returns.
        SAtomicResult result;
        if (const std::optional<STexelAddress> address = access.Address(lane)) {
            // The format is checked only once a lane reaches a texel, so a null surface does not
            // fail here.
            if (GetFormat(access.Surface.FormatCode).Channels[0].Width != 32) {
                Fail("a typed atomic needs a 32-bit format");
            }
            result = access.Operands.Apply(operation, {access.Surface.Read(*address)[0]}, access.FirstData, lane);
            // Atomics work on the first channel alone, hence the mask of 1.
            StoreTexel(access.Surface, *address, {result.Stored}, 1);
        }
        if (returns) {
            message.Out(0, lane, result.Returned);
        }
    });
}

// Welk's typed store: a header that starts with the pixel mask, one coordinate and four channels.
void WriteImage(const SEnvironment& environment, SMessage& message)
{
    message.ExpectLengths(6, 0);
    const SSurface& surface = SurfaceOf(environment, message);
    for (uint32_t lane = 0; lane < kTypedLanes; ++lane) {
        // The enabled test comes first so that the mask has to be written only if some lane is
        // enabled. The mask is in dword 0 here, not in dword 7 as in the headers that COperands
        // reads.
        if (!message.IsEnabled(lane) || message.In(0, 0).Field(lane, lane).Require("the pixel mask") == 0) {
            continue;
        }
        if (const auto address =
                TypedAddress(surface, {message.In(1, lane).Require("the address of a typed access")})) {
            StoreTexel(surface, *address,
                       {message.In(2, lane), message.In(3, lane), message.In(4, lane), message.In(5, lane)}, 0xF);
        }
    }
}

} // namespace Host::Gpu
