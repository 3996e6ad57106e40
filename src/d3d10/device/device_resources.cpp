// The device's operations that create, open, destroy and map resources.

#include "d3d10/blit/resource_copy.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/device/command_list.h"
#include "d3d10/device/device.h"
#include "d3d10/resources/resource_kinds.h"
#include "d3d10/tasks/compute_engine.h"
#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/state/record/state_environment.h"
#include "orrin3d/transport/resource_manager.h"
#include "orrin3d/transport/surface_resource.h"

namespace D3D10 {
namespace {

constexpr uint32_t kDiscardEntire = D3DDDI_LOCK_DISCARD | D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_LOCKENTIRE;
constexpr uint32_t kNoOverwriteEntire =
    D3DDDI_LOCK_IGNORESYNC | D3DDDI_LOCK_DONOTWAIT | D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_LOCKENTIRE;
constexpr uint32_t kWriteEntire = D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_LOCKENTIRE;
// A tiled surface is locked through the aperture, which shows its tiles as rows.
// Of every address that a map hands out (Direct3D 11.3, 5.6.1).
constexpr uintptr_t kMapAlignment = 16;
constexpr uint32_t kTiledLock = D3DDDI_LOCK_DONOTEVICT | D3DDDI_LOCK_ACQUIREAPERTURE | D3DDDI_LOCK_USEALTERNATEVA;
// What a lock of the linear twin does not ask: the twin is plain memory, and a map waits for it. A discard of the
// twin would lose what the unmap has yet to copy out of it. Nor does it ignore the processor: the driver's own copy
// fills the twin first, and a "no overwrite" map that wrote before that copy ran would have its rows overwritten.
constexpr uint32_t kNotForShadowMap = kTiledLock | D3DDDI_LOCK_DONOTWAIT | D3DDDI_LOCK_IGNORESYNC;
constexpr uint32_t kNotForShadowDiscard = kTiledLock | D3DDDI_LOCK_DISCARD;

uint32_t ResourceMapLockFlags(D3D10_DDI_MAP type, uint32_t mapFlags)
{
    uint32_t flags = D3DDDI_LOCK_LOCKENTIRE;
    switch (type) {
    case D3D10_DDI_MAP_WRITE_DISCARD:
        flags |= D3DDDI_LOCK_DISCARD;
        break;
    case D3D10_DDI_MAP_WRITE_NOOVERWRITE:
        flags |= D3DDDI_LOCK_IGNORESYNC | D3DDDI_LOCK_DONOTWAIT;
        break;
    case D3D10_DDI_MAP_WRITE:
        flags |= D3DDDI_LOCK_WRITEONLY;
        break;
    case D3D10_DDI_MAP_READ:
        flags |= D3DDDI_LOCK_READONLY;
        break;
    default:
        break;
    }
    if (mapFlags & D3D10_DDI_MAP_FLAG_DONOTWAIT) {
        flags |= D3DDDI_LOCK_DONOTWAIT;
    }
    return flags;
}

uint32_t StagingMapLockFlags(D3D10_DDI_MAP type, uint32_t mapFlags)
{
    uint32_t flags = D3DDDI_LOCK_LOCKENTIRE;
    if (type == D3D10_DDI_MAP_WRITE_DISCARD) {
        flags |= D3DDDI_LOCK_DISCARD;
    } else if (type == D3D10_DDI_MAP_WRITE) {
        flags |= D3DDDI_LOCK_WRITEONLY;
    } else if (type == D3D10_DDI_MAP_READ) {
        flags |= D3DDDI_LOCK_READONLY;
    }
    if (mapFlags & D3D10_DDI_MAP_FLAG_DONOTWAIT) {
        flags |= D3DDDI_LOCK_DONOTWAIT;
    }
    return flags;
}

// What a lock may ask of this memory; a read need not wait for work that only reads it.
uint32_t AdjustLockFlags(const CResource& resource, D3D10_DDI_MAP type, uint32_t flags)
{
    if (!Tallow::ResourceInfoAllowsDiscard(resource.GetLayout())) {
        flags &= ~D3DDDI_LOCK_DISCARD;
    }
    if (resource.IsTiled()) {
        flags |= kTiledLock;
    } else if (type == D3D10_DDI_MAP_READ) {
        flags |= D3DDDI_LOCK_IGNOREREADSYNC;
    }
    return flags;
}

bool IsStillDrawing(HRESULT result)
{
    return result == DXGI_DDI_ERR_WASSTILLDRAWING || result == D3DERR_WASSTILLDRAWING;
}

// What a map reports when neither the lock nor the linear twin gave it memory. A map may report only a lack of memory,
// the processor still drawing or a removed device; the lock's own refusal, such as no room in the aperture through
// which a tiled surface is seen, means the twin was the way left, and that it could not be had is a lack of memory.
HRESULT MapFailure(HRESULT lockResult)
{
    return lockResult == D3DDDIERR_DEVICEREMOVED ? lockResult : E_OUTOFMEMORY;
}

D3D10DDI_MAPPED_SUBRESOURCE ToDdi(const SMappedSubresource& mapped)
{
    return {mapped.Data, mapped.RowPitch, mapped.DepthPitch};
}

} // namespace

bool CDevice::AreMapUsesSubmitted(const CResource& resource, bool testRead, bool testWrite) const
{
    const Orrin3D::CPrivateResourceManager& manager = GetContext().GetResourceManager();
    const Orrin3D::CResource& hardware = resource.GetHardwareResource();
    return (!testRead || manager.IsResourceSubmitted(&hardware, Orrin3D::Access::Read)) &&
           (!testWrite || manager.IsResourceSubmitted(&hardware, Orrin3D::Access::Write));
}

// A lock that discards may take memory that no unsubmitted batch names.
uint32_t CDevice::AddUnreferencedFlag(const CResource& resource, uint32_t flags) const
{
    return AreMapUsesSubmitted(resource, true, true) ? flags | D3DDDI_LOCK_NOEXISTINGREFERENCE : flags;
}

CRef<CResource> CDevice::CreateResource(const D3D11DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                        CResource* source)
{
    CRef<CResource> resource;
    return CResource::CreateForDevice(m_ResourceHost, arguments, runtimeResource, source, resource) ? resource
                                                                                                    : nullptr;
}

CRef<CResource> CDevice::CreateResource10(const D3D10DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                          CResource* source)
{
    CRef<CResource> resource;
    return CResource::Create(m_ResourceHost, arguments, runtimeResource, source, resource) ? resource : nullptr;
}

CRef<CResource> CDevice::OpenResource(const D3D10DDIARG_OPENRESOURCE* arguments, HANDLE runtimeResource, CResource*)
{
    CRef<CResource> resource;
    return arguments && CResource::Open(m_ResourceHost, *arguments, runtimeResource, resource) ? resource : nullptr;
}

void CDevice::DestroyResource(CRef<CResource> resource)
{
    if (resource && !resource->GetHardwareResource().IsClone() && !AreMapUsesSubmitted(*resource, true, true)) {
        (void)Flush();
    }
}

bool CDevice::ResourceIsStagingBusy(CResource* resource)
{
    WriteCreationContents();
    if (!resource) {
        return false;
    }
    const Orrin3D::CResource& hardware = resource->GetHardwareResource();
    return hardware.IsClone() || m_ResourceHost.IsBusy(hardware);
}

void CDevice::ResolvePendingClear(CResource& resource)
{
    Orrin3D::CSurfaceResource* surface = Orrin3D::AsSurface(&resource.GetHardwareResource());
    if (!surface || surface->GetKind() != Orrin3D::ResourceKind::Surface2D || !surface->FastClear().Pending) {
        return;
    }
    // The surface counts as written out afterwards, so the write-out must not wait on the application's predicate.
    const CPredicationPause unpredicated(*this);
    CStatisticsPause pause(*this);
    (void)RetryAfterFlush([&] { return GetContext().GetClearProcessor().ResolveColorFastClear(*surface); });
    State().ResolveResourceHazard();
}

// The depth surface has to hold what its hierarchical and fast-clear data say before the CPU reads it.
void CDevice::ResolveDepthForReading(CResource& resource)
{
    Orrin3D::CSurfaceResource* surface = Orrin3D::AsSurface(&resource.GetHardwareResource());
    if (!surface) {
        return;
    }
    const CPredicationPause unpredicated(*this);
    CStatisticsPause pause(*this);
    (void)RetryAfterFlush([&] {
        return GetContext().GetClearProcessor().ResolveSurfaceFastClear(surface, Orrin3D::DepthResolve::Depth);
    });
}

HRESULT CDevice::ResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                             D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    WriteCreationContents();
    return MapSubresource(resource, subresource, type, flags, mapped);
}

HRESULT CDevice::MapSubresource(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                D3D10DDI_MAPPED_SUBRESOURCE& mapped, uint32_t moreLockFlags)
{
    mapped = {};
    if (resource.Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL)) {
        if (type != D3D10_DDI_MAP_READ && resource.GetRuntimeHandle()) {
            // The application's depth is the processor's alone.
            return S_OK;
        }
        if (type == D3D10_DDI_MAP_READ) {
            ResolveDepthForReading(resource);
        }
    }
    ResolvePendingClear(resource);
    return MapForCpu(resource, subresource, type,
                     AdjustLockFlags(resource, type, ResourceMapLockFlags(type, flags)) | moreLockFlags, false, mapped);
}

HRESULT CDevice::StagingResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                    D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    WriteCreationContents();
    mapped = {};
    return MapForCpu(resource, subresource, type, AdjustLockFlags(resource, type, StagingMapLockFlags(type, flags)),
                     true, mapped);
}

HRESULT CDevice::MapForCpu(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t lockFlags,
                           bool staging, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    if (lockFlags & D3DDDI_LOCK_DISCARD) {
        lockFlags = AddUnreferencedFlag(resource, lockFlags);
    } else if (!(lockFlags & D3DDDI_LOCK_IGNORESYNC)) {
        const bool writes = type == D3D10_DDI_MAP_WRITE || type == D3D10_DDI_MAP_READWRITE;
        if (!AreMapUsesSubmitted(resource, writes, writes || type == D3D10_DDI_MAP_READ)) {
            // The lock then waits only for submitted work.
            (void)Flush();
        }
    }
    D3DDDICB_LOCK lock = {};
    lock.Flags = lockFlags;
    const CResource* locked = &resource;
    if (const HRESULT result = resource.Lock(lock); result != S_OK) {
        if (IsStillDrawing(result)) {
            return DXGI_DDI_ERR_WASSTILLDRAWING;
        }
        locked =
            LockShadow(resource, subresource, type != D3D10_DDI_MAP_WRITE_DISCARD, lockFlags & ~kNotForShadowMap, lock);
        if (!locked) {
            return MapFailure(result);
        }
    }
    auto* base = static_cast<std::byte*>(lock.pData);
    SMappedSubresource layout = locked->GetSubresourceLayout(subresource, base);
    if (resource.UsesSystemCopy() && !resource.FillSystemCopy(subresource, base, type, layout)) {
        return S_OK;
    }
    // Where no aligned copy can be made, the map still shows the subresource, at the address it has.
    if (staging && reinterpret_cast<uintptr_t>(layout.Data) % kMapAlignment != 0 &&
        !resource.Description().IsBuffer()) {
        (void)resource.MapThroughAlignedCopy(subresource, type, layout);
    }
    resource.GetHardwareResource().GetParent().SetMappedAddress(base);
    resource.SetMapType(type, lockFlags);
    mapped = ToDdi(layout);
    return S_OK;
}

// Memory that the CPU cannot see as rows, a tiled surface where no aperture shows it or a shared one, is mapped through
// the resource's linear twin, and the unmap copies the twin into place. Unless the map discards, the twin first takes
// what the subresource holds, and the lock waits for that copy. Null when there is no twin to map.
CResource* CDevice::LockShadow(CResource& resource, uint32_t subresource, bool takesContents, uint32_t lockFlags,
                               D3DDDICB_LOCK& lock)
{
    if ((!resource.IsTiled() && !resource.IsShared()) || !m_ResourceCopy) {
        return nullptr;
    }
    // The copy out of the twin that a recording's unmap records runs only when the list runs, after every later map of
    // the recording has written the twin. So each map of a recording writes a twin of its own, which the list keeps,
    // as each discard in a list is memory of its own (Direct3D 11.3, 6.3.8).
    if (IsDeferred()) {
        CRef<CResource> fresh = CreateRecordedTwin(resource);
        if (!fresh) {
            return nullptr;
        }
        resource.ReplaceShadowResource(std::move(fresh));
    }
    CResource* twin = resource.GetShadowResource();
    if (!twin) {
        return nullptr;
    }
    if (takesContents) {
        {
            const CStatisticsPause pause(*this);
            m_ResourceCopy->CopySubresourceRegion(*twin, subresource, 0, 0, 0, resource, subresource, nullptr);
        }
        if (!AreMapUsesSubmitted(*twin, true, true)) {
            (void)Flush();
        }
    }
    lock = {};
    lock.Flags = lockFlags;
    if (twin->Lock(lock) != S_OK) {
        return nullptr;
    }
    resource.SetMappedThroughShadow(subresource, true);
    return twin;
}

// The twin's rows go into the resource. A map that only read leaves the resource as it is: the processor may have
// written it since.
void CDevice::UnlockShadow(CResource& resource, uint32_t subresource)
{
    CResource* twin = resource.GetShadowResource();
    resource.SetMappedThroughShadow(subresource, false);
    if (!twin || twin->Unlock() != S_OK || resource.GetMapType() == D3D10_DDI_MAP_READ || !m_ResourceCopy) {
        return;
    }
    // A map is no predicated work: what it wrote reaches the resource whatever the predicate answers, where the
    // processor tests it and where a list does.
    const CPredicationPause unpredicated(*this);
    const CStatisticsPause pause(*this);
    m_ResourceCopy->CopySubresourceRegion(resource, subresource, 0, 0, 0, *twin, subresource, nullptr);
}

HRESULT CDevice::MapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t lockFlags,
                            D3D10DDI_MAPPED_SUBRESOURCE& mapped, bool mayUseShadow)
{
    mapped = {};
    // A map without discard keeps the memory that the recording has given the clone already.
    const bool renames = type == D3D10_DDI_MAP_WRITE_DISCARD || resource.GetAllocationHandle() == 0;
    if (IsDeferred() && resource.IsClone() && renames) {
        if (!RenameRecordedClone(resource)) {
            return E_OUTOFMEMORY;
        }
        // A constant buffer takes its slot in the new block; other memory is new and need not be renamed again.
        if (resource.GetClass() != ResourceClass::ConstantBuffer) {
            lockFlags &= ~D3DDDI_LOCK_DISCARD;
        }
    }
    D3DDDICB_LOCK lock = {};
    lock.Flags = AddUnreferencedFlag(resource, lockFlags);
    const CResource* locked = &resource;
    if (resource.Lock(lock) != S_OK) {
        (void)Flush();
        lock.Flags |= D3DDDI_LOCK_NOEXISTINGREFERENCE;
        if (const HRESULT result = resource.Lock(lock); result != S_OK) {
            locked = mayUseShadow ? LockShadow(resource, subresource, false, lock.Flags & ~kNotForShadowDiscard, lock)
                                  : nullptr;
            if (!locked) {
                return MapFailure(result);
            }
        }
    }
    const SMappedSubresource layout = locked->GetSubresourceLayout(subresource, static_cast<std::byte*>(lock.pData));
    resource.SetMapType(type, lock.Flags);
    mapped = ToDdi(layout);
    return S_OK;
}

// The CPU writes what a recording maps now, while the processor reads it only when the list runs, after all that the
// recording wrote before or after. So every discard of a clone takes memory of its own, which the list keeps: the
// memory of the resource that it stands for, and that of an earlier discard, may still be read.
bool CDevice::RenameRecordedClone(CResource& clone)
{
    CCommandList* list = GetRecordedCommandList();
    const Orrin3D::AllocationHandle fresh = list ? clone.AllocateForRenaming() : 0;
    if (fresh == 0) {
        return false;
    }
    return list->RecordAllocation(fresh) && clone.MoveToAllocation(fresh);
}

HRESULT CDevice::DynamicResourceMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t,
                                           D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    WriteCreationContents();
    uint32_t flags = kDiscardEntire;
    if (!Tallow::ResourceInfoAllowsDiscard(resource.GetLayout())) {
        flags &= ~D3DDDI_LOCK_DISCARD;
    }
    if (resource.IsTiled()) {
        flags |= kTiledLock;
    }
    const HRESULT result = MapDiscard(resource, subresource, type, flags, mapped, true);
    // A map of the twin leaves the resource where it was until the unmap copies into it.
    if (mapped.pData && !resource.IsMappedThroughShadow(subresource)) {
        RefreshBindingsOf(resource.Description().BindFlags);
    }
    return result;
}

HRESULT CDevice::DynamicIABufferMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t,
                                           D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    WriteCreationContents();
    const HRESULT result = MapDiscard(resource, subresource, type, kDiscardEntire, mapped);
    if (mapped.pData) {
        RefreshBindingsOf(D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_INDEX_BUFFER);
    }
    return result;
}

HRESULT CDevice::DynamicIABufferMapNoOverwrite(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t,
                                               D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    WriteCreationContents();
    mapped = {};
    D3DDDICB_LOCK lock = {};
    lock.Flags = AddUnreferencedFlag(resource, kNoOverwriteEntire);
    if (const HRESULT result = resource.Lock(lock); result != S_OK) {
        return result;
    }
    resource.SetMapType(type, lock.Flags);
    mapped = ToDdi(resource.GetSubresourceLayout(subresource, static_cast<std::byte*>(lock.pData)));
    return S_OK;
}

bool CDevice::MapConstantBuffer(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t,
                                D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    uint32_t flags = kWriteEntire;
    if (type == D3D10_DDI_MAP_WRITE_DISCARD) {
        flags = kDiscardEntire;
    } else if (type == D3D10_DDI_MAP_WRITE_NOOVERWRITE) {
        flags = kNoOverwriteEntire;
    }
    (void)MapDiscard(resource, subresource, type, flags, mapped);
    return mapped.pData != nullptr;
}

HRESULT CDevice::DynamicConstantBufferMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                                 uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    WriteCreationContents();
    if (!MapConstantBuffer(resource, subresource, type, flags, mapped)) {
        return E_OUTOFMEMORY;
    }
    RefreshBindingsOf(D3D10_DDI_BIND_CONSTANT_BUFFER);
    return S_OK;
}

void CDevice::RefreshBindingsOf(uint32_t bindFlags)
{
    // A device's own thread runs work whose calls were answered long ago, while the application's thread may be inside
    // the device: the runtime is never called from there, and the device that queued the work asks in its place.
    if (CDeviceWorkThreadScope::IsCurrent()) {
        return;
    }
    const D3D11DDI_CORELAYER_DEVICECALLBACKS& callbacks = GetCoreLayerCallbacks();
    const D3D10DDI_HRTCORELAYER layer = GetCoreLayer();
    const bool direct3D11 = GetInterfaceFamily() == InterfaceFamily::Direct3D11;
    const auto ranges = [&](std::initializer_list<PFND3D10DDI_STATE_RANGE_CB> all,
                            std::initializer_list<PFND3D10DDI_STATE_RANGE_CB> added) {
        for (const PFND3D10DDI_STATE_RANGE_CB callback : all) {
            if (callback) {
                callback(layer, 0, kAllBoundSlots);
            }
        }
        for (const PFND3D10DDI_STATE_RANGE_CB callback : added) {
            if (direct3D11 && callback) {
                callback(layer, 0, kAllBoundSlots);
            }
        }
    };
    if (bindFlags & D3D10_DDI_BIND_SHADER_RESOURCE) {
        ranges({callbacks.pfnStateVsSrvCb, callbacks.pfnStateGsSrvCb, callbacks.pfnStatePsSrvCb},
               {callbacks.pfnStateHsSrvCb, callbacks.pfnStateDsSrvCb, callbacks.pfnStateCsSrvCb});
    }
    if ((bindFlags & D3D10_DDI_BIND_RENDER_TARGET) && callbacks.pfnStateOmRenderTargetsCb) {
        callbacks.pfnStateOmRenderTargetsCb(layer);
    }
    if ((bindFlags & D3D10_DDI_BIND_INDEX_BUFFER) && callbacks.pfnStateIaIndexBufCb) {
        callbacks.pfnStateIaIndexBufCb(layer);
    }
    if (bindFlags & D3D10_DDI_BIND_VERTEX_BUFFER) {
        ranges({callbacks.pfnStateIaVertexBufCb}, {});
    }
    if (bindFlags & D3D10_DDI_BIND_CONSTANT_BUFFER) {
        ranges({callbacks.pfnStateVsConstBufCb, callbacks.pfnStateGsConstBufCb, callbacks.pfnStatePsConstBufCb},
               {callbacks.pfnStateHsConstBufCb, callbacks.pfnStateDsConstBufCb, callbacks.pfnStateCsConstBufCb});
    }
    if (bindFlags & D3D11_DDI_BIND_UNORDERED_ACCESS) {
        ranges({}, {callbacks.pfnStateCsUavCb});
    }
}

// The copy out of a twin goes to the processor at once.
void CDevice::ResourceUnmap(CResource& resource, uint32_t subresource)
{
    if (UnmapForCpu(resource, subresource)) {
        (void)Flush();
    }
}

void CDevice::StagingResourceUnmap(CResource& resource, uint32_t subresource)
{
    static_cast<void>(UnmapForCpu(resource, subresource));
}

void CDevice::DynamicResourceUnmap(CResource& resource, uint32_t subresource)
{
    if (resource.IsMappedThroughShadow(subresource)) {
        UnlockShadow(resource, subresource);
    } else {
        (void)resource.Unlock();
    }
    ForgetMapping(resource);
}

bool CDevice::UnmapForCpu(CResource& resource, uint32_t subresource)
{
    resource.UnmapAlignedCopy(subresource);
    if (resource.UsesSystemCopy() && !resource.FlushSystemCopy(subresource)) {
        return false;
    }
    const bool throughShadow = resource.IsMappedThroughShadow(subresource);
    if (throughShadow) {
        UnlockShadow(resource, subresource);
    } else {
        (void)resource.Unlock();
    }
    ForgetMapping(resource);
    return throughShadow;
}

void CDevice::ForgetMapping(CResource& resource)
{
    resource.GetHardwareResource().GetParent().SetMappedAddress(nullptr);
    resource.SetMapType(D3D10_DDI_MAP{}, 0);
}

void CDevice::DynamicIABufferUnmap(CResource& resource, uint32_t)
{
    (void)resource.Unlock();
    resource.SetMapType(D3D10_DDI_MAP{}, 0);
}

void CDevice::DynamicConstantBufferUnmap(CResource& resource, uint32_t)
{
    (void)resource.Unlock();
    resource.SetMapType(D3D10_DDI_MAP{}, 0);
}

namespace {

// A clamp that a deferred context recorded, set when the list runs, in order with the list's other work: on the
// resource that the recording's copy stands for, for the processor's reads and for those of the CPU compute engine of
// the device that runs the list, as that device's own call would.
class CRecordedResourceClamp final : public Orrin3D::IRecordedCpuWork {
public:
    CRecordedResourceClamp(CDevice& device, CResource& resource, float minLod)
        : m_Device(device), m_Resource(&resource), m_MinLod(minLod)
    {
    }

    Orrin3D::Status Run() override
    {
        (void)m_Device.ClampResourceLevels(*m_Resource, m_MinLod);
        CSWComputeEngine* engine = m_Device.GetCpuComputeEngine();
        const auto key = reinterpret_cast<uint64_t>(SCloakingResource::GetCounterpartOf(m_Resource.Get()));
        return engine && !engine->SetResourceMinLod(key, m_MinLod) ? Orrin3D::Status::OutOfMemory
                                                                   : Orrin3D::Status::Success;
    }

private:
    CDevice& m_Device;
    CRef<CResource> m_Resource;
    float m_MinLod;
};

} // namespace

bool CDevice::ClampResourceLevels(CResource& resource, float minLod)
{
    Orrin3D::CSurfaceResource* surface = Orrin3D::AsSurface(&resource.GetHardwareResource());
    if (!surface) {
        return false;
    }
    // Direct3D 11.3, 5.8.5: a clamp past a view's last level leaves it no level, however far past it lies. The
    // hardware's levels end at Lod.Max, so every clamp from one level past it on is held as that one, which is past the
    // last level of every view and which the hardware's clamp field still holds.
    const float clamped = std::clamp(minLod, 0.0f, State().Environment().Hardware.Lod.Max + 1.0f);
    if (clamped == surface->GetMinimumLod()) {
        return false;
    }
    surface->SetMinimumLod(clamped);
    surface->Tracker().PendingMask |= Orrin3D::Binding::AnyShaderResource;
    return true;
}

void CDevice::SetResourceMinLOD(CResource* resource, float minLod)
{
    if (!resource) {
        return;
    }
    // On a deferred context the clamp is a command of the list (Direct3D 11.3, 5.8.2, 6.3.5): it holds from where the
    // list runs it, for the list's later reads and for the device's after the list, and a list that never runs leaves
    // the resource's clamp as it was. The list's views read the clamp as it is when their batch is submitted.
    if (IsDeferred()) {
        CRef<CRecordedResourceClamp> recorded =
            Plinth::MakeRef<CRecordedResourceClamp>(GetOwner(), resource->GetLayoutOwner(), minLod);
        if (!recorded || Failed(GetContext().GetTransport().RecordCpuWork(*recorded))) {
            SetError(E_OUTOFMEMORY);
        }
        return;
    }
    if (ClampResourceLevels(*resource, minLod)) {
        RefreshBindingsOf(D3D10_DDI_BIND_SHADER_RESOURCE);
    }
}

void CDevice::ResourceReadAfterWriteHazard(CResource*)
{
    State().ResolveResourceHazard();
}

} // namespace D3D10
