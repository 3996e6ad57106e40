#include "d3d10/cloaking/cloaking_resource.h"

#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader_resource_view.h"

#include <cstring>
#include <utility>

namespace D3D10 {

SCloakingResource::~SCloakingResource()
{
    if (DUDI::IResource* counterpart = GetCpuResource()) {
        ReleaseAllUses(*counterpart);
    }
}

uint32_t SCloakingResource::Initialize(const D3D11DDIARG_CREATERESOURCE& arguments)
{
    DUDI::IResource* counterpart = nullptr;
    const uint32_t result = DUDI::CreateResource(arguments, &counterpart);
    return Adopt(result, counterpart, arguments.ArraySize, arguments.MipLevels);
}

uint32_t SCloakingResource::Initialize10(const D3D10DDIARG_CREATERESOURCE& arguments)
{
    DUDI::IResource* counterpart = nullptr;
    const uint32_t result = DUDI::CreateResource10(arguments, &counterpart);
    return Adopt(result, counterpart, arguments.ArraySize, arguments.MipLevels);
}

uint32_t SCloakingResource::Adopt(uint32_t result, DUDI::IResource* counterpart, uint32_t arraySize, uint32_t mipLevels)
{
    if (result != 0) {
        return result;
    }
    m_SubresourceCount = arraySize * mipLevels;
    m_Width0 = m_pResource->GetSubresourceWidthInElements(0);
    m_BindFlags = counterpart->GetBindFlags();
    m_Renamable = counterpart->GetPrivateCopyFlag() != 0;
    counterpart->SetOwner(reinterpret_cast<uintptr_t>(this));
    m_pCpuResource.store(counterpart, std::memory_order_release);
    return 0;
}

DUDI::IResource* SCloakingResource::GetCpuResource() const
{
    return m_pCpuResource.load(std::memory_order_acquire);
}

void SCloakingResource::ReleaseCpuResource(DUDI::IResource& counterpart, uint32_t subresource)
{
    if (counterpart.ReleaseSubresource(subresource) != 0) {
        return;
    }
    // Detached without the section: a release may come from a caller that holds the lock record's section, which is
    // taken after this record's, never before it.
    DUDI::IResource* expected = &counterpart;
    m_pCpuResource.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    DestroyStaging(counterpart);
    delete &counterpart;
}

void SCloakingResource::DestroyStaging(DUDI::IResource& counterpart)
{
    for (uint32_t subresource = 0; subresource < counterpart.GetSubresourceCount(); ++subresource) {
        CResource* staging = GetStaging(counterpart, subresource);
        if (!staging) {
            continue;
        }
        counterpart.SetSubresourceOverride(subresource, 0, counterpart.GetSubresourceOverrideUnchecked(subresource));
        CRef<CResource> reference = CRef<CResource>::Adopt(staging);
        const CDeviceLockScope call(*m_pLock);
        m_pLock->pDevice->DestroyResource(std::move(reference));
    }
}

CResource* SCloakingResource::GetStaging(const DUDI::IResource& counterpart, uint32_t subresource)
{
    return subresource < counterpart.GetSubresourceCount()
               ? reinterpret_cast<CResource*>(static_cast<uintptr_t>(counterpart.GetSubresourceUserValue(subresource)))
               : nullptr;
}

void SCloakingResource::KeepStaging(DUDI::IResource& counterpart, uint32_t subresource, CRef<CResource> staging)
{
    counterpart.SetSubresourceOverride(subresource, reinterpret_cast<uintptr_t>(staging.Detach()),
                                       counterpart.GetSubresourceOverrideUnchecked(subresource));
}

void SCloakingResource::ReleaseAllUses(DUDI::IResource& counterpart)
{
    const uint32_t count = counterpart.GetSubresourceCount();
    for (uint32_t subresource = 0; subresource < count; ++subresource) {
        // The last release deletes the counterpart, so nothing of it is read after that.
        if (subresource + 1 == count) {
            ReleaseCpuResource(counterpart, subresource);
        } else {
            counterpart.ReleaseSubresource(subresource);
        }
    }
}

void SCloakingResource::AddUseAll()
{
    if (DUDI::IResource* counterpart = GetCpuResource()) {
        for (uint32_t subresource = 0; subresource < counterpart->GetSubresourceCount(); ++subresource) {
            counterpart->AcquireSubresource(subresource);
        }
    }
}

DUDI::IResource* SCloakingResource::Rename(const void* data)
{
    const std::lock_guard guard(m_Section);
    DUDI::IResource* current = GetCpuResource();
    if (!current) {
        return nullptr;
    }
    if (current->IsSubresourceInUse(0)) {
        DUDI::IResource* fresh = current->Clone(data);
        if (!fresh) {
            return nullptr;
        }
        fresh->SetOwner(reinterpret_cast<uintptr_t>(this));
        m_pCpuResource.store(fresh, std::memory_order_release);
        ReleaseCpuResource(*current, 0);
        current = fresh;
    } else if (data) {
        (void)current->SetData(0, data);
    }
    // A constant buffer's copy now holds what the application writes, ahead of the inner buffer, which the update task
    // brings level at its place in the queue: a draw queued before that task runs must not refill the copy from the
    // inner buffer's older bytes. Any other buffer is marked stale, which also drops the index ranges cached from its
    // old contents; its readers take the copy while the record says that the CPU wrote it last.
    current->SetSubresourceDirty(0, (m_BindFlags & D3D10_DDI_BIND_CONSTANT_BUFFER) == 0);
    if (m_BindFlags & D3D10_DDI_BIND_CONSTANT_BUFFER) {
        current->AcquireSubresource(0);
    }
    return current;
}

void SCloakingResource::UploadCpuCopy()
{
    DUDI::IResource* counterpart = GetCpuResource();
    const auto* copy = counterpart ? reinterpret_cast<const void*>(counterpart->GetSubresourceOverride(0)) : nullptr;
    if (copy) {
        m_pLock->pDevice->ResourceUpdateSubresourceUPInPlace(*m_pResource, 0, nullptr, copy, 0, 0);
    }
}

void SCloakingResource::RefreshCpuCopy(bool read)
{
    if (!m_Renamable) {
        return;
    }
    const std::lock_guard guard(m_Section);
    if (read && m_ReadbackPending) {
        DUDI::IResource* counterpart = GetCpuResource();
        if (!counterpart || (!counterpart->GetSubresourceOverride(0) && !counterpart->AllocateSubresourceOverride(0))) {
            return;
        }
        const CDeviceLockScope call(*m_pLock);
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        CDevice& device = *m_pLock->pDevice;
        if (FAILED(device.ResourceMap(*m_pResource, 0, D3D10_DDI_MAP_READ, 0, mapped)) || !mapped.pData) {
            return;
        }
        std::memcpy(reinterpret_cast<void*>(counterpart->GetSubresourceOverride(0)), mapped.pData,
                    counterpart->GetSubresourceSize(0));
        device.ResourceUnmap(*m_pResource, 0);
    }
    m_ReadbackPending = false;
    m_CpuCopyCurrent = true;
}

void* SCloakingResource::BeginCpuAccess(DUDI::IResource& counterpart, uint32_t subresource, D3D10_DDI_MAP type)
{
    const std::lock_guard guard(m_Section);
    counterpart.AddMapUse(subresource);
    const uint64_t held = m_CpuCopyCurrent ? counterpart.GetSubresourceOverride(subresource)
                                           : counterpart.GetSubresourceBase(subresource);
    if (held) {
        counterpart.SetSubresourceMapState(subresource, static_cast<uint32_t>(type), 0);
        NoteNoOverwriteWrite(type, held == counterpart.GetSubresourceOverride(subresource));
        return reinterpret_cast<void*>(held);
    }
    const CDeviceLockScope call(*m_pLock);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    if (FAILED(m_pLock->pDevice->ResourceMap(*m_pResource, subresource, type, 0, mapped)) || !mapped.pData) {
        return nullptr;
    }
    counterpart.MapSubresource(subresource, static_cast<uint32_t>(type), 0, mapped);
    NoteNoOverwriteWrite(type, false);
    return mapped.pData;
}

// The counterpart leaves a subresource clean for a no-overwrite map, as the contents that queued work reads stay as
// they are. The map still writes the rest, into the inner device's memory, and a CPU copy kept in rows of its own
// would go on handing out the old bytes of what was written: it is marked stale when the map ends, so the next read on
// the CPU takes the resource's bytes again. Marked when the map begins, a worker refreshing the copy for an earlier
// draw could clear the mark before the application had written, and the draw that follows would read the old bytes.
// A map that hands out the CPU copy itself writes there, and needs nothing.
void SCloakingResource::NoteNoOverwriteWrite(D3D10_DDI_MAP type, bool writesCpuCopy)
{
    if (type == D3D10_DDI_MAP_WRITE_NOOVERWRITE && !writesCpuCopy) {
        const std::lock_guard guard(m_Section);
        m_NoOverwriteWriteOpen = true;
    }
}

void SCloakingResource::EndNoOverwriteWrite(DUDI::IResource& counterpart, uint32_t subresource)
{
    // Under the section, which a worker holds while it refreshes the copy and clears the mark.
    const std::lock_guard guard(m_Section);
    if (std::exchange(m_NoOverwriteWriteOpen, false)) {
        counterpart.SetSubresourceDirty(subresource, true);
    }
}

void SCloakingResource::EndCpuAccess(DUDI::IResource& counterpart, uint32_t subresource)
{
    const std::lock_guard guard(m_Section);
    if (counterpart.ReleaseMapUse(subresource) != 0) {
        return;
    }
    constexpr uint32_t kStaysMapped =
        D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_INDEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT;
    constexpr uint32_t kTargets = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_DEPTH_STENCIL;
    if ((m_BindFlags & kStaysMapped) && !(m_BindFlags & kTargets)) {
        return;
    }
    DropMapping(counterpart, subresource);
}

void SCloakingResource::DropMapping(DUDI::IResource& counterpart, uint32_t subresource)
{
    if (!counterpart.GetSubresourceBase(subresource)) {
        return;
    }
    {
        const CDeviceLockScope call(*m_pLock);
        m_pLock->pDevice->ResourceUnmap(*m_pResource, subresource);
    }
    counterpart.UnmapSubresource(subresource);
}

void SCloakingResource::RecordMapping(uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                      const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    if (DUDI::IResource* counterpart = GetCpuResource(); counterpart && mapped.pData) {
        counterpart->MapSubresource(subresource, static_cast<uint32_t>(type), flags, mapped);
        NoteNoOverwriteWrite(type, false);
    }
}

void SCloakingResource::ClearMapping(uint32_t subresource)
{
    if (DUDI::IResource* counterpart = GetCpuResource()) {
        EndNoOverwriteWrite(*counterpart, subresource);
        counterpart->UnmapSubresource(subresource);
    }
}

SCloakingResource* SCloakingResource::OwnerOf(const DUDI::IResource& counterpart)
{
    return reinterpret_cast<SCloakingResource*>(static_cast<uintptr_t>(counterpart.GetOwner()));
}

DUDI::IResource* SCloakingResource::GetCounterpartOf(const CResource* resource)
{
    return resource && resource->Cloaking ? resource->Cloaking.Get()->GetCpuResource() : nullptr;
}

void SCloakingResource::MarkAllDirty(const CResource* resource)
{
    if (DUDI::IResource* counterpart = GetCounterpartOf(resource)) {
        counterpart->SetAllSubresourcesDirty(true);
    }
}

void SCloakingResource::MarkSubresourceDirty(const CResource* resource, uint32_t subresource)
{
    if (DUDI::IResource* counterpart = GetCounterpartOf(resource)) {
        counterpart->SetSubresourceDirty(subresource, true);
    }
}

void SCloakingResource::EndCpuMapping(CResource& resource, uint32_t subresource, SDeviceLock& lock)
{
    DUDI::IResource* counterpart = GetCounterpartOf(&resource);
    if (!counterpart || subresource >= counterpart->GetSubresourceCount() ||
        counterpart->GetSubresourceBase(subresource) == 0) {
        return;
    }
    {
        const CDeviceLockScope call(lock);
        lock.pDevice->ResourceUnmap(resource, subresource);
    }
    counterpart->UnmapSubresource(subresource);
}

void SCloakingResource::EndAllCpuMappings(CResource& resource, SDeviceLock& lock)
{
    if (const DUDI::IResource* counterpart = GetCounterpartOf(&resource)) {
        const uint32_t count = counterpart->GetSubresourceCount();
        for (uint32_t subresource = 0; subresource < count; ++subresource) {
            EndCpuMapping(resource, subresource, lock);
        }
    }
}

void SCloakingResource::MarkOutputViewDirty(const COutputView* view)
{
    DUDI::IResource* counterpart = view ? GetCounterpartOf(&view->GetResource()) : nullptr;
    if (!counterpart) {
        return;
    }
    const uint32_t mips = counterpart->GetMipLevels();
    for (uint32_t slice = view->GetFirstSlice(); slice < view->GetEndSlice(); ++slice) {
        counterpart->SetSubresourceDirty(slice * mips + view->GetMipSlice(), true);
    }
}

void SCloakingResource::MarkViewDirty(const CResourceView* view)
{
    const DUDI::IShaderResourceView* counterpart = view ? view->CpuView.Get() : nullptr;
    DUDI::IResource* resource = counterpart ? counterpart->GetResource() : nullptr;
    if (!resource) {
        return;
    }
    const uint32_t mips = resource->GetMipLevels();
    const uint32_t lastSlice = counterpart->GetFirstArraySlice() + counterpart->GetArraySize();
    const uint32_t lastMip = counterpart->GetMostDetailedMip() + counterpart->GetMipLevels();
    for (uint32_t slice = counterpart->GetFirstArraySlice(); slice < lastSlice; ++slice) {
        for (uint32_t mip = counterpart->GetMostDetailedMip(); mip < lastMip; ++mip) {
            resource->SetSubresourceDirty(slice * mips + mip, true);
        }
    }
}

void SCloakingResource::UnmapSubresource(CResource* resource, uint32_t subresource)
{
    if (SCloakingResource* record = resource ? resource->Cloaking.Get() : nullptr) {
        const std::lock_guard guard(record->m_Section);
        EndCpuMapping(*resource, subresource, *record->m_pLock);
    }
}

void SCloakingResource::UnmapAllSubresources(CResource* resource)
{
    SCloakingResource* record = resource ? resource->Cloaking.Get() : nullptr;
    if (record && resource->Description().Usage != D3D10_DDI_USAGE_IMMUTABLE) {
        const std::lock_guard guard(record->m_Section);
        EndAllCpuMappings(*resource, *record->m_pLock);
    }
}

} // namespace D3D10
