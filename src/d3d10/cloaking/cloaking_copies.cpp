// Copies, updates, resolves, hazards and mip generation of the cloaking devices. Each runs on the inner device and
// then tells the software pipeline's counterpart which of its subresources no longer hold the resource's contents;
// an update may write the counterpart's own copy at once instead. The switching device applies predication itself
// and lets queued work that reads the resources finish first.
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/cloaking/instantiate_both_kinds.h"
#include "d3d10/entry/device_kind.h"
#include "d3d10/queries/query.h"
#include "d3d10/resources/format_info.h"
#include "d3d10/resources/resource.h"
#include "dudi/objects/resource.h"

#include <thread>

namespace D3D10 {

namespace {

// Whether an update leaves part of the subresource as it was: every boxed update of a buffer or a cube counts as
// one, as does a box short of the subresource's extent in any dimension that the texture has.
bool IsPartialUpdate(const CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box)
{
    if (!box) {
        return false;
    }
    const D3D10DDIRESOURCE_TYPE dimension = resource.Description().Dimension;
    if (resource.Description().IsBuffer() || dimension == D3D10DDIRESOURCE_TEXTURECUBE) {
        return true;
    }
    const auto differs = [](int32_t first, int32_t last, uint32_t extent) {
        return first != 0 || static_cast<uint32_t>(last) != extent;
    };
    const bool rows = differs(box->left, box->right, resource.GetSubresourceWidthInElements(subresource));
    const bool columns = differs(box->top, box->bottom, resource.GetSubresourceHeightInElements(subresource));
    const bool slices = differs(box->front, box->back, resource.GetSubresourceDepth(subresource));
    return rows || (dimension != D3D10DDIRESOURCE_TEXTURE1D && columns) ||
           (dimension == D3D10DDIRESOURCE_TEXTURE3D && slices);
}

void MarkGpuNewer(CResource& resource)
{
    if (SCloakingResource* record = resource.Cloaking.Get()) {
        record->m_ReadbackPending = true;
        record->m_CpuCopyCurrent = false;
    }
}

} // namespace

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetPredication(CQuery* query, BOOL value)
{
    if constexpr (Kind == CloakingKind::Switching) {
        // The device tests the predicate itself, work by work, as the software pipeline's work has to be skipped too.
        m_Predicate = query;
        m_PredicateValue = value;
    } else {
        CForwardingDevice::SetPredication(query, value);
    }
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::IsPredicatedOff()
{
    if (Kind != CloakingKind::Switching || !m_Predicate) {
        return false;
    }
    uint32_t result = 0;
    HRESULT status = QueryGetData(*m_Predicate, 0, &result);
    while (status == DXGI_DDI_ERR_WASSTILLDRAWING && !m_Predicate->IsPredicateHint()) {
        std::this_thread::yield();
        status = QueryGetData(*m_Predicate, 0, &result);
    }
    return status == S_OK && result == static_cast<uint32_t>(m_PredicateValue);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ResourceUpdateSubresourceUP(CResource& resource, uint32_t subresource,
                                                        const D3D10_DDI_BOX* box, const void* data, uint32_t rowPitch,
                                                        uint32_t depthPitch)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return;
        }
        WaitIfUsed(resource, subresource);
    }
    SCloakingResource::UnmapSubresource(&resource, subresource);
    UnderLock([&](IDevice& inner) {
        inner.ResourceUpdateSubresourceUP(resource, subresource, box, data, rowPitch, depthPitch);
    });
    UpdateOwnCopy(resource, subresource, box, data, rowPitch, depthPitch);
    MarkGpuNewer(resource);
}

// The counterpart's own copy is written with the same rows, so that it need not be read back; a partial update of a
// copy that is stale anyway only leaves it stale.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::UpdateOwnCopy(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                          const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    DUDI::IResource* counterpart = SCloakingResource::GetCounterpartOf(&resource);
    if (!counterpart) {
        return;
    }
    const bool ownCopyKept =
        counterpart->GetShadowFlag() != 0 && !resource.Description().Has(D3D10_DDI_BIND_RENDER_TARGET);
    if (!ownCopyKept || (IsPartialUpdate(resource, subresource, box) && counterpart->IsSubresourceDirty(subresource))) {
        counterpart->SetSubresourceDirty(subresource, true);
        return;
    }
    auto* copy = reinterpret_cast<void*>(counterpart->GetSubresourceOverride(subresource));
    if (!copy) {
        return;
    }
    // The own copy is packed: its rows follow one another, and so do its slices.
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    mapped.pData = copy;
    mapped.RowPitch =
        resource.GetSubresourceWidthInElements(subresource) * GetFormatInfo(resource.GetFormat()).BitsPerElement / 8;
    mapped.DepthPitch = mapped.RowPitch * resource.GetSubresourceHeightInElements(subresource);
    const HRESULT result = UnderLock([&](IDevice&) {
        return m_Lock->pDevice->CopyRectToMapped(resource, subresource, box, mapped, data, rowPitch, depthPitch, false);
    });
    counterpart->SetSubresourceDirty(subresource, FAILED(result));
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DefaultConstantBufferUpdateSubresourceUP(CResource& buffer, const void* data)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return;
        }
        if (g_CpuConstantBuffers != 0 && buffer.Cloaking) {
            UpdateCpuConstantBuffer(*buffer.Cloaking.Get(), data);
            return;
        }
        const DUDI::IResource* counterpart = SCloakingResource::GetCounterpartOf(&buffer);
        if (!m_Synchronous && counterpart && counterpart->IsAnySubresourceInUse()) {
            Synchronize();
        }
    }
    UnderLock([&](IDevice& inner) { inner.DefaultConstantBufferUpdateSubresourceUP(buffer, data); });
    SCloakingResource::MarkAllDirty(&buffer);
}

// Queued work that reads or writes either resource finishes before the copy, which then runs on the inner device.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::ResourceCopy(CResource& destination, CResource& source)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return;
        }
        Synchronize();
        SCloakingResource::UnmapAllSubresources(&destination);
        MarkGpuNewer(destination);
    }
    UnderLock([&](IDevice& inner) { inner.ResourceCopy(destination, source); });
    SCloakingResource::MarkAllDirty(&destination);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ResourceCopyRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                               uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                               const D3D10_DDI_BOX* box)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return;
        }
        Synchronize();
        SCloakingResource::UnmapSubresource(&destination, destinationSubresource);
        MarkGpuNewer(destination);
    }
    UnderLock([&](IDevice& inner) {
        inner.ResourceCopyRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
    });
    SCloakingResource::MarkSubresourceDirty(&destination, destinationSubresource);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ResourceResolveSubresource(CResource& destination, uint32_t destinationSubresource,
                                                       CResource& source, uint32_t sourceSubresource,
                                                       DXGI_FORMAT format)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return;
        }
        Synchronize();
    }
    UnderLock([&](IDevice& inner) {
        inner.ResourceResolveSubresource(destination, destinationSubresource, source, sourceSubresource, format);
    });
    SCloakingResource::MarkSubresourceDirty(&destination, destinationSubresource);
}

// The inner device resolves the hazard on the hardware; the counterpart has to read the resource again.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::ResourceReadAfterWriteHazard(CResource* resource)
{
    if constexpr (Kind == CloakingKind::Switching) {
        const DUDI::IResource* counterpart = SCloakingResource::GetCounterpartOf(resource);
        if (!m_Synchronous && counterpart && counterpart->IsAnySubresourceInUse()) {
            Synchronize();
        }
    }
    UnderLock([&](IDevice& inner) { inner.ResourceReadAfterWriteHazard(resource); });
    SCloakingResource::MarkAllDirty(resource);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ShaderResourceViewReadAfterWriteHazard(CResourceView* view)
{
    if constexpr (Kind == CloakingKind::Switching) {
        Synchronize();
    }
    UnderLock([&](IDevice& inner) { inner.ShaderResourceViewReadAfterWriteHazard(view); });
    SCloakingResource::MarkViewDirty(view);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::GenMips(CResourceView* view)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return;
        }
        Synchronize();
    }
    UnderLock([&](IDevice& inner) { inner.GenMips(view); });
    SCloakingResource::MarkViewDirty(view);
}

// Clears write the view's resource on the graphics processor, after the queued work that reads it.
template <CloakingKind Kind>
template <typename TWork>
void CCloakingDevice<Kind>::RunUnlessPredicatedOff(TWork work)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return;
        }
        Synchronize();
    }
    UnderLock(work);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearRenderTargetView(CRenderTargetView* view, const float color[4],
                                                  std::span<const D3D10_DDI_RECT> rectangles)
{
    RunUnlessPredicatedOff([&](IDevice& inner) { inner.ClearRenderTargetView(view, color, rectangles); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearDepthStencilView(CDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil)
{
    RunUnlessPredicatedOff([&](IDevice& inner) { inner.ClearDepthStencilView(view, flags, depth, stencil); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearUnorderedAccessViewFloat(CResourceView* view, const float values[4])
{
    RunUnlessPredicatedOff([&](IDevice& inner) { inner.ClearUnorderedAccessViewFloat(view, values); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearUnorderedAccessViewUint(CResourceView* view, const uint32_t values[4])
{
    RunUnlessPredicatedOff([&](IDevice& inner) { inner.ClearUnorderedAccessViewUint(view, values); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::CopyStructureCount(CResource& destination, uint32_t offset, CResourceView* source)
{
    RunUnlessPredicatedOff([&](IDevice& inner) { inner.CopyStructureCount(destination, offset, source); });
    SCloakingResource::MarkSubresourceDirty(&destination, 0);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    if (x != 0 && y != 0 && z != 0) {
        RunUnlessPredicatedOff([&](IDevice& inner) { inner.Dispatch(x, y, z); });
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DispatchIndirect(CResource& arguments, uint32_t offset)
{
    RunUnlessPredicatedOff([&](IDevice& inner) { inner.DispatchIndirect(arguments, offset); });
}

INSTANTIATE_FOR_BOTH_KINDS(void, SetPredication, CQuery*, BOOL)
INSTANTIATE_FOR_BOTH_KINDS(bool, IsPredicatedOff)
INSTANTIATE_FOR_BOTH_KINDS(void, ResourceUpdateSubresourceUP, CResource&, uint32_t, const D3D10_DDI_BOX*, const void*,
                           uint32_t, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, UpdateOwnCopy, CResource&, uint32_t, const D3D10_DDI_BOX*, const void*, uint32_t,
                           uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DefaultConstantBufferUpdateSubresourceUP, CResource&, const void*)
INSTANTIATE_FOR_BOTH_KINDS(void, ResourceCopy, CResource&, CResource&)
INSTANTIATE_FOR_BOTH_KINDS(void, ResourceCopyRegion, CResource&, uint32_t, uint32_t, uint32_t, uint32_t, CResource&,
                           uint32_t, const D3D10_DDI_BOX*)
INSTANTIATE_FOR_BOTH_KINDS(void, ResourceResolveSubresource, CResource&, uint32_t, CResource&, uint32_t, DXGI_FORMAT)
INSTANTIATE_FOR_BOTH_KINDS(void, ResourceReadAfterWriteHazard, CResource*)
INSTANTIATE_FOR_BOTH_KINDS(void, ShaderResourceViewReadAfterWriteHazard, CResourceView*)
INSTANTIATE_FOR_BOTH_KINDS(void, GenMips, CResourceView*)
INSTANTIATE_FOR_BOTH_KINDS(void, ClearRenderTargetView, CRenderTargetView*, const float*,
                           std::span<const D3D10_DDI_RECT>)
INSTANTIATE_FOR_BOTH_KINDS(void, ClearDepthStencilView, CDepthStencilView*, uint32_t, float, uint8_t)
INSTANTIATE_FOR_BOTH_KINDS(void, ClearUnorderedAccessViewFloat, CResourceView*, const float*)
INSTANTIATE_FOR_BOTH_KINDS(void, ClearUnorderedAccessViewUint, CResourceView*, const uint32_t*)
INSTANTIATE_FOR_BOTH_KINDS(void, CopyStructureCount, CResource&, uint32_t, CResourceView*)
INSTANTIATE_FOR_BOTH_KINDS(void, Dispatch, uint32_t, uint32_t, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DispatchIndirect, CResource&, uint32_t)

} // namespace D3D10
