/*
 * Works out the sizes of a resource from its description and its list of mip levels, and finds the
 * object that holds its memory. The element counts reduce a subresource to its mip level, and the
 * total size is summed from them.
 */
#include "d3d10/resources/resource.h"

#include <algorithm>

namespace D3D10 {

CResource::CResource(IResourceHost& host, HANDLE runtimeHandle, ResourceClass resourceClass)
    : m_Host(host), m_RuntimeHandle(runtimeHandle), m_Class(resourceClass)
{
}

uint32_t CResource::GetSubresourceWidthInElements(uint32_t subresource) const
{
    const uint32_t width = GetMip(GetMipLevel(subresource)).PhysicalWidth;
    // A compressed level of physical width 8 counts 2 elements, and so does a pixel-pair level of
    // physical width 4.
    if (IsAnyBlockCompressedFormat(m_Description.Format)) {
        return width / 4;
    }
    return IsPixelPairFormat(m_Description.Format) ? width / 2 : width;
}

uint32_t CResource::GetSubresourceHeightInElements(uint32_t subresource) const
{
    const uint32_t height = GetMip(GetMipLevel(subresource)).PhysicalHeight;
    return IsAnyBlockCompressedFormat(m_Description.Format) ? height / 4 : height;
}

uint32_t CResource::GetSubresourceDepth(uint32_t subresource) const
{
    return GetMip(GetMipLevel(subresource)).PhysicalDepth;
}

CResource& CResource::GetMemoryOwner()
{
    const Orrin3D::CResource& hardware = GetHardwareResource();
    return hardware.IsClone() && hardware.GetAllocationHandle() == 0 ? GetLayoutOwner() : *this;
}

uint64_t CResource::GetTotalByteSize() const
{
    const uint64_t bits = GetFormatInfo(m_Description.Format).BitsPerElement;
    uint64_t total = 0;
    for (uint32_t level = 0; level < m_Description.MipCount; ++level) {
        // One factor is widened first, so that the product is formed in 64 bits.
        total += uint64_t{GetSubresourceWidthInElements(level)} * GetSubresourceHeightInElements(level) *
                 GetSubresourceDepth(level) * bits / 8;
    }
    return total * m_Description.ArraySize;
}

void CResource::MarkAllWritten()
{
    // Clones share these records, so a clear through a clone is not skipped either.
    std::ranges::for_each(*m_Records, [](SSubresourceRecord& record) { record.State = ClearState::Written; });
}

} // namespace D3D10
