/*
 * Queues copies of texture contents under one lock, so that creating threads can add while the
 * immediate context drains. The rows are copied before the lock is taken, and Take empties the
 * queue in one step. The flag m_Waiting changes only under that lock, which lets IsEmpty read it
 * without locking.
 */
#include "d3d10/device/creation_contents.h"

#include "d3d10/blit/copy_rules.h"
#include "d3d10/resources/format_info.h"
#include "orrin3d/hardware/status.h"

namespace D3D10 {

bool CCreationContents::Add(CResource& resource, uint32_t subresource, const void* data, uint32_t rowPitch,
                            uint32_t depthPitch)
{
    SRows rows{.Resource = &resource, .Subresource = subresource};
    // Elements are blocks of a compressed format.
    const uint32_t width = resource.GetSubresourceWidthInElements(subresource);
    const uint32_t height = resource.GetSubresourceHeightInElements(subresource);
    // Tightly packed, whatever the caller's pitch: 6 elements of 32 bits give 6 * 32 / 8 = 24
    // bytes.
    rows.RowPitch = width * GetFormatInfo(resource.Description().Format).BitsPerElement / 8;
    rows.DepthPitch = rows.RowPitch * height;
    const size_t depth = resource.Description().Dimension == D3D10DDIRESOURCE_TEXTURE3D
                             ? resource.GetMip(resource.GetMipLevel(subresource)).TexelDepth
                             : 1;
    return Orrin3D::Succeeded(Orrin3D::CatchOutOfMemory([&] {
        rows.Bytes.resize(rows.DepthPitch * depth);
        const SMappedSubresource packed = {rows.Bytes.data(), rows.RowPitch, rows.DepthPitch};
        (void)CopyRowsToMapped(resource, subresource, nullptr, packed, data, rowPitch, depthPitch, false);
        const std::lock_guard lock(m_Lock);
        // If this throws for want of memory, the flag stays as it was and the caller gets false.
        m_Rows.push_back(std::move(rows));
        m_Waiting.store(true, std::memory_order_release);
    }));
}

bool CCreationContents::AddStencilToTake(CResource& resource)
{
    return Orrin3D::Succeeded(Orrin3D::CatchOutOfMemory([&] {
        const std::lock_guard lock(m_Lock);
        m_Rows.push_back({.Resource = &resource, .TakesStencil = true});
        m_Waiting.store(true, std::memory_order_release);
    }));
}

std::vector<CCreationContents::SRows> CCreationContents::Take()
{
    const std::lock_guard lock(m_Lock);
    m_Waiting.store(false, std::memory_order_relaxed);
    return std::exchange(m_Rows, {});
}

// The runtime's handle still holds the resource, so letting go of the rows destroys nothing here.
void CCreationContents::Drop(const CResource& resource)
{
    // Taken in the same order as in WriteAll, which holds m_Writing while Take locks m_Lock; the
    // reverse could deadlock. It also waits out rows already taken from m_Rows, which the erase
    // cannot reach.
    const std::lock_guard writing(m_Writing);
    const std::lock_guard lock(m_Lock);
    std::erase_if(m_Rows, [&](const SRows& rows) { return rows.Resource.Get() == &resource; });
    m_Waiting.store(!m_Rows.empty(), std::memory_order_release);
}

} // namespace D3D10
