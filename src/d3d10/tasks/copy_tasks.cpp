#include "d3d10/tasks/copy_tasks.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/resources/format_info.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/tasks/hazard_tracker.h"
#include "dudi/objects/debug_log.h"
#include "dudi/objects/resource.h"

#include <algorithm>

namespace D3D10 {

namespace {

SCloakingResource* RecordOfCopy(const DUDI::IResource* copy)
{
    return copy ? reinterpret_cast<SCloakingResource*>(static_cast<uintptr_t>(copy->GetOwner())) : nullptr;
}

// Gives back the pin that the device took on `subresource` of the copy when it recorded the task.
void ReleasePin(DUDI::IResource* copy, uint32_t subresource)
{
    if (SCloakingResource* record = RecordOfCopy(copy)) {
        record->ReleaseCpuResource(*copy, subresource);
    }
}

void ReleaseAllPins(DUDI::IResource* copy)
{
    if (SCloakingResource* record = RecordOfCopy(copy)) {
        record->ReleaseAllUses(*copy);
    }
}

// The pins of the subresources an output view covers: its one mip in each of its slices.
void ReleaseViewPins(DUDI::IResource* copy, const COutputView& view)
{
    if (!copy) {
        return;
    }
    const uint32_t mips = copy->GetMipLevels();
    for (uint32_t slice = view.GetFirstSlice(); slice < view.GetEndSlice(); ++slice) {
        ReleasePin(copy, slice * mips + view.GetMipSlice());
    }
}

uint32_t Clip(uint32_t start, uint32_t extent, uint32_t limit)
{
    return std::min(start + extent, limit);
}

} // namespace

D3D10_DDI_BOX CopyRegionDestinationBox(const CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                       uint32_t y, uint32_t z, const CResource& source, uint32_t sourceSubresource,
                                       const D3D10_DDI_BOX* sourceBox)
{
    D3D10_DDI_BOX copied = {0,
                            0,
                            0,
                            static_cast<int32_t>(source.GetSubresourceWidthInElements(sourceSubresource)),
                            static_cast<int32_t>(source.GetSubresourceHeightInElements(sourceSubresource)),
                            static_cast<int32_t>(source.GetSubresourceDepth(sourceSubresource))};
    if (sourceBox) {
        copied = *sourceBox;
    }
    const auto extent = [](int32_t from, int32_t to) { return to > from ? static_cast<uint32_t>(to - from) : 0u; };
    return {static_cast<int32_t>(x),
            static_cast<int32_t>(y),
            static_cast<int32_t>(z),
            static_cast<int32_t>(Clip(x, extent(copied.left, copied.right),
                                      destination.GetSubresourceWidthInElements(destinationSubresource))),
            static_cast<int32_t>(Clip(y, extent(copied.top, copied.bottom),
                                      destination.GetSubresourceHeightInElements(destinationSubresource))),
            static_cast<int32_t>(
                Clip(z, extent(copied.front, copied.back), destination.GetSubresourceDepth(destinationSubresource)))};
}

bool IsCpuWritten(const DUDI::IResource* copy)
{
    const SCloakingResource* record = RecordOfCopy(copy);
    return record && record->m_CpuCopyCurrent && copy->GetSubresourceOverride(0) != 0;
}

IAsyncTask::SParameters COrderedTask::Single(uint32_t sequence, int64_t drawIndex, TaskState state, SDeviceLock* lock,
                                             uint32_t dependencyFlags)
{
    return {.Sequence = sequence,
            .TaskId = 0,
            .BatchCount = 1,
            .IncomingDrawIndex = drawIndex,
            .State = state,
            .Lock = lock,
            .DependencyFlags = dependencyFlags};
}

uint32_t COrderedTask::ApplyUses(CHazardTrackers& trackers, bool release, IAsyncTask** earliest)
{
    uint32_t result = 0;
    if (m_Written) {
        result += trackers.Get(*m_Written).UseOrderedWrite(*this, release, earliest);
    }
    // A copy within one resource needs only the write; a whole-resource copy onto itself registers both.
    if (m_Read) {
        result += trackers.Get(*m_Read).UseOrderedRead(*this, release, earliest);
    }
    if (release) {
        for (const DUDI::IResource* copy : {m_Written, m_Read}) {
            if (copy) {
                trackers.Forget(*copy);
            }
        }
    }
    return result;
}

bool COrderedTask::CountDependencies(CHazardTrackers& trackers)
{
    return ApplyUses(trackers, false, nullptr) != 0;
}

uint32_t COrderedTask::CollectWriteDependencies(CHazardTrackers& trackers, IAsyncTask** earliest)
{
    return ApplyUses(trackers, true, earliest);
}

void COrderedTask::Dump() const
{
    DUDI::LogPrintf("%s ", m_Name);
    DumpFields();
}

CResourceCopyTask::CResourceCopyTask(const SParameters& parameters, CResource& destination, CResource& source,
                                     DUDI::IResource* destinationCopy, DUDI::IResource* sourceCopy)
    : COrderedTask(parameters, "CResourceCopyTask", destinationCopy, sourceCopy), m_Destination(&destination),
      m_Source(&source), m_DestinationCopy(destinationCopy), m_SourceCopy(sourceCopy)
{
}

void CResourceCopyTask::ExecuteInOrder()
{
    {
        const CDeviceLockScope call(*GetLock());
        if (IsCpuWritten(m_SourceCopy)) {
            const auto* data = reinterpret_cast<const void*>(m_SourceCopy->GetSubresourceOverride(0));
            Device().ResourceUpdateSubresourceUPInPlace(*m_Destination, 0, nullptr, data, 0, 0);
        } else {
            Device().ResourceCopy(*m_Destination, *m_Source);
        }
    }
    if (m_DestinationCopy) {
        m_DestinationCopy->SetAllSubresourcesDirty(true);
    }
}

void CResourceCopyTask::Retire()
{
    ReleaseAllPins(m_SourceCopy);
    ReleaseAllPins(m_DestinationCopy);
}

CResourceCopyRegionTask::CResourceCopyRegionTask(const SParameters& parameters, CResource& destination,
                                                 CResource& source, const SCopyRegion& region,
                                                 DUDI::IResource* destinationCopy, DUDI::IResource* sourceCopy)
    : COrderedTask(parameters, "CResourceCopyRegionTask", destinationCopy,
                   &source == &destination ? nullptr : sourceCopy),
      m_Destination(&destination), m_Source(&source), m_Region(region), m_DestinationCopy(destinationCopy),
      m_SourceCopy(sourceCopy)
{
}

void CResourceCopyRegionTask::ExecuteInOrder()
{
    const D3D10_DDI_BOX* sourceBox = m_Region.HasSourceBox ? &m_Region.SourceBox : nullptr;
    {
        const CDeviceLockScope call(*GetLock());
        if (IsCpuWritten(m_SourceCopy) && m_Source->Description().IsBuffer()) {
            // The CPU's bytes go straight to the region the copy would have written.
            const D3D10_DDI_BOX box =
                CopyRegionDestinationBox(*m_Destination, m_Region.DestinationSubresource, m_Region.X, m_Region.Y,
                                         m_Region.Z, *m_Source, m_Region.SourceSubresource, sourceBox);
            const auto* data = reinterpret_cast<const uint8_t*>(m_SourceCopy->GetSubresourceOverride(0));
            const uint32_t left = sourceBox ? static_cast<uint32_t>(std::max(sourceBox->left, 0)) : 0;
            if (box.right > box.left) {
                Device().ResourceUpdateSubresourceUPInPlace(*m_Destination, m_Region.DestinationSubresource, &box,
                                                            data + left, 0, 0);
            }
        } else {
            Device().ResourceCopyRegion(*m_Destination, m_Region.DestinationSubresource, m_Region.X, m_Region.Y,
                                        m_Region.Z, *m_Source, m_Region.SourceSubresource, sourceBox);
        }
    }
    if (m_DestinationCopy) {
        m_DestinationCopy->SetSubresourceDirty(m_Region.DestinationSubresource, true);
    }
}

void CResourceCopyRegionTask::Retire()
{
    ReleasePin(m_SourceCopy, m_Region.SourceSubresource);
    ReleasePin(m_DestinationCopy, m_Region.DestinationSubresource);
}

CResourceResolveSubresourceTask::CResourceResolveSubresourceTask(const SParameters& parameters, CResource& destination,
                                                                 uint32_t destinationSubresource, CResource& source,
                                                                 uint32_t sourceSubresource, DXGI_FORMAT format,
                                                                 DUDI::IResource* destinationCopy,
                                                                 DUDI::IResource* sourceCopy)
    : COrderedTask(parameters, "CResourceResolveSubresourceTask", destinationCopy,
                   &source == &destination ? nullptr : sourceCopy),
      m_Destination(&destination), m_DestinationSubresource(destinationSubresource), m_Source(&source),
      m_SourceSubresource(sourceSubresource), m_Format(format), m_DestinationCopy(destinationCopy),
      m_SourceCopy(sourceCopy)
{
}

void CResourceResolveSubresourceTask::ExecuteInOrder()
{
    {
        const CDeviceLockScope call(*GetLock());
        Device().ResourceResolveSubresource(*m_Destination, m_DestinationSubresource, *m_Source, m_SourceSubresource,
                                            m_Format);
    }
    if (m_DestinationCopy) {
        m_DestinationCopy->SetSubresourceDirty(m_DestinationSubresource, true);
    }
}

void CResourceResolveSubresourceTask::Retire()
{
    ReleasePin(m_SourceCopy, m_SourceSubresource);
    ReleasePin(m_DestinationCopy, m_DestinationSubresource);
}

CBltTask::CBltTask(const SParameters& parameters, const SBltSurface& destination, const SBltSurface& source,
                   DXGI_DDI_MODE_ROTATION rotation, uint32_t flags, DUDI::IResource* destinationCopy,
                   DUDI::IResource* sourceCopy, IPresentTiming* timing)
    : COrderedTask(parameters, "CBltTask", destinationCopy,
                   source.Resource == destination.Resource ? nullptr : sourceCopy),
      m_Destination(destination), m_Source(source), m_DestinationResource(destination.Resource),
      m_SourceResource(source.Resource), m_Rotation(rotation), m_Flags(flags), m_DestinationCopy(destinationCopy),
      m_SourceCopy(sourceCopy), m_Timing(timing)
{
}

void CBltTask::ExecuteInOrder()
{
    // A present blit is what the frame timing measures.
    const bool present = (m_Flags & DXGI_DDI_BLT_PRESENT) != 0 && m_Timing;
    if (present) {
        m_Timing->OnPresentBegin();
    }
    {
        const CDeviceLockScope call(*GetLock());
        Device().Blt(m_Destination, m_Source, m_Rotation, m_Flags);
    }
    if (present) {
        m_Timing->OnPresentEnd();
    }
}

void CBltTask::Retire()
{
    ReleasePin(m_SourceCopy, m_Source.Subresource);
    ReleasePin(m_DestinationCopy, m_Destination.Subresource);
}

CClearRTVTask::CClearRTVTask(const SParameters& parameters, CRenderTargetView& view, const float color[4],
                             DUDI::IResource* viewCopy)
    : COrderedTask(parameters, "CClearRTVTask", viewCopy, nullptr),
      m_View(&view), m_Color{color[0], color[1], color[2], color[3]}, m_ViewCopy(viewCopy)
{
}

void CClearRTVTask::ExecuteInOrder()
{
    const CDeviceLockScope call(*GetLock());
    Device().ClearRenderTargetView(m_View.Get(), m_Color, {});
}

void CClearRTVTask::Retire()
{
    ReleaseViewPins(m_ViewCopy, *m_View);
}

CClearDSVTask::CClearDSVTask(const SParameters& parameters, CDepthStencilView& view, uint32_t flags, float depth,
                             uint8_t stencil, DUDI::IResource* viewCopy)
    : COrderedTask(parameters, "CClearDSVTask", viewCopy, nullptr), m_View(&view), m_Flags(flags), m_Depth(depth),
      m_Stencil(stencil), m_ViewCopy(viewCopy)
{
}

void CClearDSVTask::ExecuteInOrder()
{
    const CDeviceLockScope call(*GetLock());
    Device().ClearDepthStencilView(m_View.Get(), m_Flags, m_Depth, m_Stencil);
}

void CClearDSVTask::Retire()
{
    ReleaseViewPins(m_ViewCopy, *m_View);
}

CSRVHazardTask::CSRVHazardTask(const SParameters& parameters, CResourceView& view, DUDI::IResource* viewCopy)
    : COrderedTask(parameters, "CSRVHazardTask", viewCopy, nullptr), m_View(&view), m_ViewCopy(viewCopy)
{
}

void CSRVHazardTask::ExecuteInOrder()
{
    {
        const CDeviceLockScope call(*GetLock());
        Device().ShaderResourceViewReadAfterWriteHazard(m_View.Get());
    }
    if (m_ViewCopy) {
        m_ViewCopy->SetAllSubresourcesDirty(true);
    }
    const CDeviceLockScope call(*GetLock());
    Device().ResolveViewForRead(*m_View);
}

} // namespace D3D10
