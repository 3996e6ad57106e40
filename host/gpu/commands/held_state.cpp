/*
 * Keeps the state of a context as its commands set it, and answers queries about it. Apply takes
 * bases, buffers and pointers apart into fields and maps, and holds other commands whole in a slot
 * for their kind and stage; surface states and binding tables come in through setters of their
 * own. The Find methods report missing state with null or an empty optional, while Get, OffsetOf
 * and Surface build on them and fault.
 */
#include "host/gpu/commands/held_state.h"

#include "host/gpu/fault.h"

namespace Host::Gpu {
namespace {

// The low five bits of a pointer are not part of its offset: the word 0x1041 names offset 0x1040.
constexpr uint32_t kPointerFlags = 31;
// The slot field has six bits and the pitch field twelve, so a command can give up to 63 and 4095;
// SetVertexBuffers has to check both against these limits.
constexpr uint32_t kVertexBufferSlots = 33;
constexpr uint32_t kMaxVertexPitch = 2048;

template <typename TMap>
const typename TMap::mapped_type* FindIn(const TMap& map, const typename TMap::key_type& key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// From a base address on to the end of its allocation.
SMemory HeapFrom(const SMemory& allocation, uint32_t baseWord, const char* what)
{
    // A base without an allocation is no fault here; it leaves the heap null.
    if (allocation.IsNull()) {
        return {};
    }
    const uint32_t offset = Bits(baseWord, 12, 31) << 12;
    // The result is dropped, as the call is there for its check. It must precede subspan, which
    // requires an offset within the span.
    allocation.At(offset, 0, what);
    return {allocation.Owner, allocation.Bytes.subspan(offset)};
}

} // namespace

const char* NameOf(Pointer pointer)
{
    constexpr const char* kNames[] = {"blend state",       "depth-stencil state", "colour-calculator state",
                                      "clip viewport",     "setup viewport",      "depth range",
                                      "scissor rectangle", "sampler table",       "binding table"};
    return kNames[static_cast<uint32_t>(pointer)];
}

void CHeldState::Apply(const SCommand& command)
{
    const Stage stage = command.Format->Owner;
    switch (command.Format->Kind) {
    case Command::StateBase:
        return SetBases(command);
    case Command::VertexBuffers:
        return SetVertexBuffers(command);
    case Command::StreamedVertexIndex:
        return SetStreamedVertexIndex(command);
    case Command::StreamOutputBuffer:
        StreamOutputBuffers[Bits(command[1], 29, 30)] = {command.Address(), Bits(command[1], 0, 11)};
        return;
    case Command::WelkBindingTables:
        return SetWelkStagePointers(Pointer::BindingTable, command);
    case Command::WelkSamplers:
        return SetWelkStagePointers(Pointer::Samplers, command);
    case Command::WelkViewports:
        // Each pointer has a bit of its own that says whether it is modified: in the header for
        // the viewports, in bit 0 of the pointer's word for the output merger. Pointers whose bit
        // is clear keep their offset.
        SetPointer(Pointer::ClipViewport, Bit(command[0], 10), command[1]);
        SetPointer(Pointer::SetupViewport, Bit(command[0], 11), command[2]);
        return SetPointer(Pointer::DepthRange, Bit(command[0], 12), command[3]);
    case Command::WelkOutputMerger:
        SetPointer(Pointer::Blend, Bit(command[1], 0), command[1]);
        SetPointer(Pointer::DepthStencil, Bit(command[2], 0), command[2]);
        return SetPointer(Pointer::ColorCalculator, Bit(command[3], 0), command[3]);
    case Command::BindingTable:
        return SetPointer(Pointer::BindingTable, true, Bits(command[1], 0, 15), stage);
    case Command::Samplers:
        return SetPointer(Pointer::Samplers, true, command[1], stage);
    case Command::BlendPointer:
        return SetPointer(Pointer::Blend, Bit(command[1], 0), command[1]);
    case Command::DepthStencilPointer:
        return SetPointer(Pointer::DepthStencil, Bit(command[1], 0), command[1]);
    case Command::ColorCalculatorPointer:
        return SetPointer(Pointer::ColorCalculator, Bit(command[1], 0), command[1]);
    case Command::ClipViewportPointer:
        return SetPointer(Pointer::ClipViewport, true, command[1]);
    case Command::DepthRangePointer:
        return SetPointer(Pointer::DepthRange, true, command[1]);
    case Command::ScissorPointer:
        return SetPointer(Pointer::Scissor, true, command[1]);
    default:
        // Replaces the command held for the same kind and stage, so new pixel constants leave the
        // vertex constants alone.
        m_Commands[SlotOf(command.Format->Kind, stage)] = command;
    }
}

// Pointers are held as offsets and meet the heap only when Indirect reads through them, so those
// set earlier apply to the new dynamic-state base without being sent again.
void CHeldState::SetBases(const SCommand& command)
{
    GeneralState = HeapFrom(command.Addresses[0].Allocation, command[1], "the general-state base");
    DynamicState = HeapFrom(command.Addresses[1].Allocation, command[3], "the dynamic-state base");
    Instructions = HeapFrom(command.Addresses[2].Allocation, command[5], "the instruction base");
}

void CHeldState::SetVertexBuffers(const SCommand& command)
{
    for (size_t entry = 0; entry < command.Addresses.size(); ++entry) {
        // Entries have four dwords after the header: entry 1 starts at dword 5 and has its step
        // rate in dword 8. The place comes from the tag, not from the entry's words.
        const uint32_t word = command[1 + 4 * entry];
        const uint32_t slot = Bits(word, 26, 31);
        const uint32_t pitch = Bits(word, 0, 11);
        if (slot >= kVertexBufferSlots || pitch > kMaxVertexPitch) {
            Fail("vertex buffer %u with pitch %u", slot, pitch);
        }
        const bool isNull = Bit(word, 13);
        // Ryss keeps the buffer's place that it holds unless the entry marks the place as modified (bit 14).
        const bool keepsPlace = !IsWelk() && !isNull && !Bit(word, 14);
        // An entry that keeps its place still replaces pitch, step mode and step rate. If the slot
        // was never set, the place kept is a null one.
        const SAddress place = isNull ? SAddress{} : keepsPlace ? VertexBuffers[slot].Data : command.Addresses[entry];
        VertexBuffers[slot] = {place, pitch, Bit(word, 20), command[4 + 4 * entry]};
    }
}

void CHeldState::SetStreamedVertexIndex(const SCommand& command)
{
    SStreamedVertexIndex& index = StreamedVertexIndices[Bits(command[1], 29, 30)];
    // The count must be taken before the index is overwritten: with Next at 12, a command that
    // loads 0 and has bit 0 set leaves a count of 12 and Next at 0.
    if (Bit(command[1], 0)) {
        StreamedVertexCount = index.Next;
    }
    index = {command[2], command[3]};
}

void CHeldState::SetWelkStagePointers(Pointer pointer, const SCommand& command)
{
    SetPointer(pointer, Bit(command[0], 8), command[1], Stage::Vertex);
    SetPointer(pointer, Bit(command[0], 9), command[2], Stage::Geometry);
    SetPointer(pointer, Bit(command[0], 12), command[3], Stage::Pixel);
}

void CHeldState::SetPointer(Pointer pointer, bool modifies, uint32_t word, Stage stage)
{
    if (modifies) {
        m_Pointers[{pointer, stage}] = word & ~kPointerFlags;
    }
}

void CHeldState::SetSurface(uint32_t offset, SSurfaceRecord record)
{
    // A binding table held at this offset is out of date once a surface state takes its place.
    m_BindingTables.erase(offset);
    m_Surfaces[offset] = std::move(record);
}

void CHeldState::SetBindingTable(uint32_t offset, std::vector<uint32_t> entries)
{
    // A table overwrites the surface states that start within its bytes: 10 entries at 0x100 reach
    // up to 0x128, so surfaces at 0x100 and 0x120 go and one at 0x140 stays. This needs the size
    // of `entries`, so it comes before the move.
    m_Surfaces.erase(m_Surfaces.lower_bound(offset),
                     m_Surfaces.lower_bound(offset + 4 * static_cast<uint32_t>(entries.size())));
    m_BindingTables[offset] = std::move(entries);
}

const SCommand* CHeldState::Find(Command kind, Stage stage) const
{
    // A slot without a format was never filled. The pointer leads into the slot itself, so a later
    // Apply of the same kind and stage changes what it shows.
    const SCommand& command = m_Commands[SlotOf(kind, stage)];
    return command.Format != nullptr ? &command : nullptr;
}

const SCommand& CHeldState::Get(Command kind, Stage stage) const
{
    const SCommand* command = Find(kind, stage);
    if (command == nullptr) {
        Fail("the %s command was never sent", NameOf(kind, stage));
    }
    return *command;
}

std::optional<uint32_t> CHeldState::FindOffset(Pointer pointer, Stage stage) const
{
    const uint32_t* offset = FindIn(m_Pointers, {pointer, stage});
    // Offset 0 counts as not set, even if a command sent it.
    return offset == nullptr || *offset == 0 ? std::nullopt : std::optional(*offset);
}

uint32_t CHeldState::OffsetOf(Pointer pointer, Stage stage) const
{
    const std::optional<uint32_t> offset = FindOffset(pointer, stage);
    if (!offset) {
        Fail("the pointer to the %s is 0 or was never set", NameOf(pointer));
    }
    return *offset;
}

const std::vector<uint32_t>* CHeldState::FindBindingTable(uint32_t offset) const
{
    return FindIn(m_BindingTables, offset);
}

const SSurfaceRecord* CHeldState::FindSurface(uint32_t offset) const
{
    // Entries of a binding table may carry flags in the low bits, whereas surfaces are found by
    // the bare offset.
    return FindIn(m_Surfaces, offset & ~kPointerFlags);
}

// Goes from the table's offset to entry `index`, and from the offset in that entry to the surface.
// Each step can fail by itself, and each has its own message.
const SSurfaceRecord& CHeldState::Surface(uint32_t table, uint32_t index) const
{
    const std::vector<uint32_t>* entries = FindBindingTable(table);
    if (entries == nullptr) {
        Fail("no binding table was sent for offset 0x%x", table);
    }
    if (index >= entries->size()) {
        Fail("binding index %u is beyond the table of %u entries", index, static_cast<uint32_t>(entries->size()));
    }
    const SSurfaceRecord* record = FindSurface((*entries)[index]);
    if (record == nullptr) {
        Fail("binding index %u names offset 0x%x, for which no surface state was sent", index, (*entries)[index]);
    }
    return *record;
}

} // namespace Host::Gpu
