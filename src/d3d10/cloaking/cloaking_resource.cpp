#include "d3d10/cloaking/cloaking_resource.h"

#include "d3d10/resources/resource.h"
#include "dudi/objects/resource.h"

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
    const std::lock_guard guard(m_Section);
    m_pCpuResource = counterpart;
    return 0;
}

DUDI::IResource* SCloakingResource::GetCpuResource()
{
    const std::lock_guard guard(m_Section);
    return m_pCpuResource;
}

void SCloakingResource::ReleaseCpuResource(DUDI::IResource& counterpart, uint32_t subresource)
{
    if (counterpart.ReleaseSubresource(subresource) != 0) {
        return;
    }
    {
        const std::lock_guard guard(m_Section);
        if (m_pCpuResource == &counterpart) {
            m_pCpuResource = nullptr;
        }
    }
    delete &counterpart;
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

void SCloakingResource::RecordMapping(uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                      const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    if (DUDI::IResource* counterpart = GetCpuResource(); counterpart && mapped.pData) {
        counterpart->MapSubresource(subresource, static_cast<uint32_t>(type), flags, mapped);
    }
}

void SCloakingResource::ClearMapping(uint32_t subresource)
{
    if (DUDI::IResource* counterpart = GetCpuResource()) {
        counterpart->UnmapSubresource(subresource);
    }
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

} // namespace D3D10
