/*
 * Carries out URB messages by decoding the descriptor into a placement and moving dwords between
 * the message and the tracked entries. The two generations have their own opcodes and descriptor
 * fields, but share the placement, StoreData and the header's handles. Register 0 is the header
 * and data starts in register 1. For a write, the data is stored before the fixed functions are
 * told of it, so that they find the entry filled.
 */
#include "host/gpu/messages/receivers.h"

#include <algorithm>
#include <vector>

namespace Host::Gpu {
namespace {

constexpr uint32_t kVectorBytes = 16;
constexpr uint32_t kRowBytes = 32;
constexpr uint32_t kSlotOffsetDword = 3;
constexpr uint32_t kMaskDword = 5;

enum class WelkOpcode : uint32_t { Write, Synchronise };
enum class RyssOpcode : uint32_t { WriteRows, WriteVector, ReadRows, ReadVector, AtomicMove, AtomicIncrement };

// Where a message's data goes or comes from. Interleaved, each half of a register belongs to the entry of its own slot.
struct SPlacement {
    bool Interleaved = false;
    bool HasSlotOffsets = false;
    uint32_t GlobalOffset = 0;
    // Bytes that one step of an offset stands for. Write also tells a vector message from a row
    // message by it.
    uint32_t OffsetUnit = kRowBytes;
    uint32_t ChannelMask = 0xFF; // by the dword of a register
    bool Completes = false;      // a read that is the last of the entry
};

// The handle is the low 16 bits of the slot's header dword, which covers the whole range that
// Allocate hands out.
SValue HandleOf(const SMessage& message, uint32_t slot)
{
    return message.In(0, slot).Field(0, 15);
}

SValue StartOf(const SMessage& message, const SPlacement& placement, uint32_t slot)
{
    const SValue own = placement.HasSlotOffsets ? message.In(0, kSlotOffsetDword + slot) : SValue{0};
    // With a slot offset of 2, a global offset of 3 and units of 16 bytes, the start is byte 80.
    // An unwritten slot offset is passed on, not faulted here: a write then faults, while a read
    // gives an undefined result.
    return {uint64_t{own.Dword() + placement.GlobalOffset} * placement.OffsetUnit, own.Unwritten};
}

// `firstDword` and `dwordCount` choose the part of each data register that is written.
void StoreData(const SEnvironment& environment, const SMessage& message, const SPlacement& placement,
               uint32_t firstDword, uint32_t dwordCount)
{
    for (uint32_t reg = 0; reg + 1 < message.Length(); ++reg) {
        for (uint32_t dword = 0; dword < dwordCount; ++dword) {
            const uint32_t slot = placement.Interleaved ? dword / 4 : 0;
            // This comes before the handle and the offset are required, so a masked dword or a
            // disabled slot may leave them unwritten.
            if (!Bit(placement.ChannelMask, dword) || (placement.Interleaved && !message.IsSlotEnabled(slot))) {
                continue;
            }
            CTrackedMemory& entry =
                Present(environment.Urb, "URB").Entry(HandleOf(message, slot).Require("the URB handle"));
            const SValue start = StartOf(message, placement, slot);
            start.Require("the URB offset");
            // Interleaved, a register advances each slot's entry by 16 bytes: dword 6 of the
            // second data register goes to byte 16 + 8 = 24 of slot 1's entry. Otherwise the same
            // dword goes to byte 32 + 24 = 56 of the one entry.
            const uint64_t offset = start.Bits + (placement.Interleaved ? reg * kVectorBytes + 4 * (dword % 4)
                                                                        : reg * kRowBytes + 4 * dword);
            // The half register that pads a message may hang over the end of the entry.
            const bool isPadding = reg + 2 == message.Length() && !placement.Interleaved && dword >= 4;
            // Padding is still stored where the entry has room for it; just the part beyond the
            // end is dropped.
            if (!isPadding || entry.Contains(offset, 4)) {
                entry.Store(offset, message.In(1 + reg, firstDword + dword));
            }
        }
    }
}

SUrbEvent EventOf(const SMessage& message)
{
    SUrbEvent event;
    std::copy_n(message.Payload.begin(), event.Header.size(), event.Header.begin());
    event.EndsThread = message.EndsThread();
    return event;
}

void ReceiveOnWelk(const SEnvironment& environment, SMessage& message)
{
    const uint32_t descriptor = message.Descriptor;
    const auto opcode = static_cast<WelkOpcode>(Bits(descriptor, 0, 3));
    // The opcode field has four bits but two known values, so the rest is turned away before it
    // reaches the branches below.
    if (opcode > WelkOpcode::Synchronise || Bit(descriptor, 11)) {
        Fail("unknown URB opcode or swizzle control");
    }
    SUrbEvent event = EventOf(message);
    event.Allocate = Bit(descriptor, 13);
    event.Used = Bit(descriptor, 14);
    event.Complete = Bit(descriptor, 15);
    IFixedFunctions& stage = Present(environment.FixedFunctions, "fixed functions");

    // Synchronising stores no data: the stage's answer of eight dwords is the whole response.
    if (opcode == WelkOpcode::Synchronise) {
        message.ExpectLengths(1, 1);
        const std::array<SValue, 8> response = stage.Synchronise(event);
        for (uint32_t dword = 0; dword < response.size(); ++dword) {
            message.Out(0, dword, response[dword]);
        }
        return;
    }
    // Passing the message's own length accepts whatever length it has; what is checked is the
    // response, one register when a new handle is asked for and none otherwise.
    message.ExpectLengths(message.Length(), event.Allocate ? 1 : 0);
    StoreData(environment, message, {.Interleaved = Bit(descriptor, 10), .GlobalOffset = Bits(descriptor, 4, 9)}, 0,
              kRegisterDwords);
    const uint32_t handle = stage.OnUrbWrite(event);
    if (event.Allocate) {
        // The order matters: filling the response after setting dword 0 would wipe out the handle.
        message.FillResponse(kUnwritten);
        message.Out(0, 0, {handle});
    }
}

// Without interleaving, a single vector travels in the half of the register that the header chooses.
uint32_t FirstDwordOfVector(const SMessage& message)
{
    // Bit 16 of the dword gives 0 or 1, so the vector starts at dword 0 or 4.
    return 4 * message.In(0, kMaskDword).Field(16, 16).Require("the choice of a register half");
}

void Write(const SEnvironment& environment, SMessage& message, SPlacement placement)
{
    const bool isVector = placement.OffsetUnit == kVectorBytes;
    message.ExpectLengths(isVector ? 2 : message.Length(), 0);
    // A message of a header alone stores nothing and needs no channel mask, yet the stage still
    // hears of it below.
    if (message.Length() > 1) {
        const bool oneHalf = isVector && !placement.Interleaved;
        // Bits 8 to 15 become bits 0 to 7, one for each dword of a data register.
        placement.ChannelMask = message.In(0, kMaskDword).Field(8, 15).Require("the URB channel mask");
        StoreData(environment, message, placement, oneHalf ? FirstDwordOfVector(message) : 0,
                  oneHalf ? 4 : kRegisterDwords);
    }
    Present(environment.FixedFunctions, "fixed functions").OnUrbWrite(EventOf(message));
}

void ReadVector(const SEnvironment& environment, SMessage& message, const SPlacement& placement)
{
    // A read that ends the thread has nowhere to put data, but it can still give its entry back.
    message.ExpectLengths(1, message.EndsThread() ? 0 : 1);
    CUrb& urb = Present(environment.Urb, "URB");
    std::vector<uint32_t> completed;
    for (uint32_t slot = 0; slot < (placement.Interleaved ? 2 : 1); ++slot) {
        if (placement.Interleaved && !message.IsSlotEnabled(slot)) {
            continue;
        }
        // An index that is out of range gives an undefined result, not a fault.
        const SValue handle = HandleOf(message, slot);
        const SValue start = StartOf(message, placement, slot);
        // Each test guards the next: the handle's value is used once it is known to be written,
        // and Entry, which faults on an unknown handle, is reached after Contains.
        const bool valid = handle.IsWritten() && start.IsWritten() && urb.Contains(handle.Dword()) &&
                           urb.Entry(handle.Dword()).Contains(start.Bits, kVectorBytes);
        const uint32_t first = placement.Interleaved ? 4 * slot : FirstDwordOfVector(message);
        for (uint32_t i = 0; i < 4 && !message.EndsThread(); ++i) {
            message.Out(0, first + i, valid ? urb.Entry(handle.Dword()).Load(start.Bits + 4 * i) : kUnwritten);
        }
        // Two slots that read one entry give it back once.
        if (placement.Completes && std::ranges::find(completed, handle.Require("the URB handle")) == completed.end()) {
            completed.push_back(handle.Dword());
        }
    }
    // Entries are given back after both slots have read, as the slots may share one.
    for (const uint32_t handle : completed) {
        Present(environment.FixedFunctions, "fixed functions").ReleaseInputEntry(handle);
    }
}

void ReceiveOnRyss(const SEnvironment& environment, SMessage& message)
{
    const uint32_t descriptor = message.Descriptor;
    const auto opcode = static_cast<RyssOpcode>(Bits(descriptor, 0, 2));
    // Completion counts for vector reads alone; for the other opcodes bit 15 is ignored.
    const SPlacement placement = {.Interleaved = Bit(descriptor, 14),
                                  .HasSlotOffsets = Bit(descriptor, 16),
                                  .GlobalOffset = Bits(descriptor, 3, 13),
                                  .OffsetUnit = opcode == RyssOpcode::WriteRows ? kRowBytes : kVectorBytes,
                                  .Completes = opcode == RyssOpcode::ReadVector && Bit(descriptor, 15)};
    switch (opcode) {
    case RyssOpcode::WriteRows:
    case RyssOpcode::WriteVector:
        Write(environment, message, placement);
        break;
    case RyssOpcode::ReadVector:
        ReadVector(environment, message, placement);
        break;
    case RyssOpcode::AtomicMove:
    case RyssOpcode::AtomicIncrement: {
        // The global offset goes to the counter as it is, in dwords, and is not scaled by the
        // placement's unit.
        uint32_t& counter = Present(environment.Urb, "URB")
                                .Counter(HandleOf(message, 0).Require("the URB handle"), placement.GlobalOffset);
        // The response takes the old value, so it must be filled before the change. From 5, an
        // increment answers 5 and leaves 6; a move answers 5 and leaves 0.
        message.FillResponse({counter});
        counter = opcode == RyssOpcode::AtomicIncrement ? counter + 1 : 0;
        break;
    }
    default:
        Fail("URB opcode %u is not modelled", static_cast<uint32_t>(opcode));
    }
}

} // namespace

void ReceiveUrbMessage(const SEnvironment& environment, SMessage& message)
{
    // Handles, slot offsets and masks are all read from register 0, so nothing below works without
    // a header.
    if (!message.HasHeader()) {
        Fail("a URB message needs a header");
    }
    if (environment.IsWelk()) {
        ReceiveOnWelk(environment, message);
    } else {
        ReceiveOnRyss(environment, message);
    }
}

} // namespace Host::Gpu
