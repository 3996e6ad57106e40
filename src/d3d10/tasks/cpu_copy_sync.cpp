#include "d3d10/tasks/cpu_copy_sync.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/resources/resource.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader_resource_view.h"

#include <cstring>

namespace D3D10 {

CResource* ResourceOfCopy(const DUDI::IResource& copy)
{
    const auto* record = reinterpret_cast<const SCloakingResource*>(static_cast<uintptr_t>(copy.GetOwner()));
    return record ? record->GetResource() : nullptr;
}

HRESULT SyncBufferCopy(SDeviceLock& lock, DUDI::IResource& copy, bool toCpu)
{
    CResource* resource = ResourceOfCopy(copy);
    const DUDI::SLevelDimensions* level = copy.GetMipDimensions(0);
    if (!resource || !level || copy.GetSubresourceCount() == 0) {
        return E_FAIL;
    }
    if (toCpu && !copy.GetSubresourceOverride(0) && !copy.AllocateSubresourceOverride(0)) {
        return E_OUTOFMEMORY;
    }
    const CDeviceLockScope call(lock);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT result =
        lock.pDevice->ResourceMap(*resource, 0, toCpu ? D3D10_DDI_MAP_READ : D3D10_DDI_MAP_WRITE, 0, mapped);
    if (FAILED(result) || !mapped.pData) {
        return FAILED(result) ? result : E_FAIL;
    }
    auto* own = reinterpret_cast<uint8_t*>(copy.GetSubresourceOverride(0));
    if (toCpu) {
        std::memcpy(own, mapped.pData, level->Width);
    } else if (own) {
        std::memcpy(mapped.pData, own, level->Width);
    }
    lock.pDevice->ResourceUnmap(*resource, 0);
    copy.SetSubresourceDirty(0, false);
    return S_OK;
}

HRESULT SyncViewCpuCopy(SDeviceLock& lock, DUDI::IShaderResourceView& view, bool toCpu)
{
    DUDI::IResource* copy = view.GetResource();
    if (!copy) {
        return S_OK;
    }
    // A copy that has no storage yet has never taken the contents, stale mark or not.
    if (toCpu && !copy->HasDirtySubresources() && copy->GetSubresourceDataOrOverride(0) != 0) {
        return S_OK;
    }
    const auto dimension = static_cast<DUDI::ResourceDimension>(copy->GetDimension());
    // Textures reach the CPU through their mirrors' own copies; this path moves buffers.
    if (dimension != DUDI::ResourceDimension::Buffer && dimension != DUDI::ResourceDimension::BufferEx) {
        return E_NOTIMPL;
    }
    return SyncBufferCopy(lock, *copy, toCpu);
}

} // namespace D3D10
