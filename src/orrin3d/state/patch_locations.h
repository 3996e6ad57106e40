#pragma once

// For a kernel-mode driver that wants a list of the addresses in a batch in addition to the tags. Each function takes
// the offset at which the command was written in the command buffer, and names no address whose tag has no allocation.
// The tags themselves need no copying into the shadow here: each travels in its command's image, which the command
// writer copies into the shadow whole when it writes it.

#include "orrin3d/state/record/command_images.h"
#include "orrin3d/transport/command_list.h"

namespace Orrin3D {

enum class PatchSlot : uint32_t {
    DynamicState = 1,
    GeneralState,
    DepthBuffer,
    HierarchicalDepthBuffer,
    StencilBuffer,
    IndexBuffer,
    FirstVertexBuffer = 8,
    FirstStreamOutputBuffer = 572,
};

// The addresses of one command, to be handed to the transport's AddPatchLocation.
class CPatchLocations {
public:
    static CPatchLocations OfStateBaseAddress(const CStateBaseAddressImage& image, uint32_t commandOffset);
    // For the depth, the stencil and the hierarchical depth buffer.
    static CPatchLocations OfDepthSurface(PatchSlot slot, const AddressTag& tag, uint32_t commandOffset);
    static CPatchLocations OfIndexBuffer(const RangeTag& tag, uint32_t commandOffset);
    static CPatchLocations OfVertexBuffer(uint32_t slot, const VertexBufferTagEntry& tag, uint32_t entryOffset);
    static CPatchLocations OfStreamOutputBuffer(uint32_t slot, const RangeTag& tag, uint32_t commandOffset);

    std::span<const SPatchLocationEntry> GetEntries() const { return {m_Entries.data(), m_Count}; }

private:
    explicit CPatchLocations(uint32_t commandOffset) : m_CommandOffset(commandOffset) {}

    void Add(PatchSlot slot, SAllocationAddress address, SField field);
    template <typename Command, typename Tag>
    static CPatchLocations OfRange(PatchSlot slot, const Tag& tag, uint32_t commandOffset);

    uint32_t m_CommandOffset;
    uint32_t m_Count = 0;
    std::array<SPatchLocationEntry, 6> m_Entries = {};
};

} // namespace Orrin3D
