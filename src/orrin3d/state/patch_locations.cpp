/*
 * Lists the places in the command buffer that hold graphics addresses, with one function for each
 * kind of command. Each function starts a collector with the command's offset, takes the
 * allocation from the command's tag and hands the address to Add, which works out the word to
 * patch. Commands that cover a range share OfRange, which lists a first and a last address.
 */
#include "orrin3d/state/patch_locations.h"

namespace Orrin3D {

void CPatchLocations::Add(PatchSlot slot, SAllocationAddress address, SField field)
{
    // Allocation index 0 means no allocation, so the address is dropped and the count stays as it
    // was. A caller may add at most six entries, the size of m_Entries.
    if (address.AllocationIndex != 0) {
        SPatchLocationEntry& entry = m_Entries[m_Count++];
        entry.AllocationIndex = address.AllocationIndex;
        entry.SlotId = static_cast<uint32_t>(slot);
        entry.AllocationOffset = address.Offset;
        // A field in word 2 of a command written at byte 64 is patched at 64 + 2 * 4 = 72.
        entry.PatchOffset = m_CommandOffset + field.WordIndex * uint32_t{sizeof(uint32_t)};
    }
}

template <typename Command, typename Tag>
CPatchLocations CPatchLocations::OfRange(PatchSlot slot, const Tag& tag, uint32_t commandOffset)
{
    const SAllocationAddress start = {tag.Get(Tag::AllocationIndex), tag.Get(Tag::Offset)};
    CPatchLocations locations(commandOffset);
    locations.Add(slot, start, Command::Start);
    // The end is the last byte itself, not one past it: offset 4096 with size 256 ends at 4351.
    locations.Add(slot, start + (tag.Get(Tag::Size) - 1), Command::End);
    return locations;
}

CPatchLocations CPatchLocations::OfStateBaseAddress(const CStateBaseAddressImage& image, uint32_t commandOffset)
{
    CPatchLocations locations(commandOffset);
    // The word's flag bits travel as the offset, so that patching keeps them.
    const auto addHeap = [&](PatchSlot slot, SField heap, SField base, SField bound) {
        // Three heaps with a base and a bound each can give six entries, which fills m_Entries.
        for (SField field : {base, bound}) {
            locations.Add(slot, {image.Tag.Get(heap), image.Words()[field.WordIndex]}, field);
        }
    };
    addHeap(PatchSlot::DynamicState, image.Tag.DynamicHeap, image.DynamicBase, image.DynamicBound);
    addHeap(PatchSlot::GeneralState, image.Tag.GeneralHeap, image.GeneralBase, image.GeneralBound);
    addHeap(PatchSlot::GeneralState, image.Tag.InstructionHeap, image.InstructionBase, image.InstructionBound);
    return locations;
}

CPatchLocations CPatchLocations::OfDepthSurface(PatchSlot slot, const AddressTag& tag, uint32_t commandOffset)
{
    CPatchLocations locations(commandOffset);
    locations.Add(slot, {tag.Get(AddressTag::AllocationIndex), 0}, DepthBufferCommand::Address);
    return locations;
}

CPatchLocations CPatchLocations::OfIndexBuffer(const RangeTag& tag, uint32_t commandOffset)
{
    return OfRange<IndexBufferCommand>(PatchSlot::IndexBuffer, tag, commandOffset);
}

CPatchLocations CPatchLocations::OfVertexBuffer(uint32_t slot, const VertexBufferTagEntry& tag, uint32_t entryOffset)
{
    return OfRange<VertexBufferEntry>(Nth(PatchSlot::FirstVertexBuffer, slot), tag, entryOffset);
}

CPatchLocations CPatchLocations::OfStreamOutputBuffer(uint32_t slot, const RangeTag& tag, uint32_t commandOffset)
{
    return OfRange<StreamOutputBufferCommand>(Nth(PatchSlot::FirstStreamOutputBuffer, slot), tag, commandOffset);
}

} // namespace Orrin3D
