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
#include "d3d10/resources/resource_view.h"
#include "d3d10/tasks/copy_tasks.h"
#include "d3d10/tasks/hw_state_tasks.h"
#include "dudi/objects/resource.h"
#include "plinth/memory_copy.h"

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

void MarkCpuCurrent(SCloakingResource& record)
{
    record.m_ReadbackPending = false;
    record.m_CpuCopyCurrent = true;
}

// Copies of at most this many bytes that involve a buffer kept in CPU memory run at once rather than queued.
constexpr uint32_t kImmediateCopyBytes = 1000;

uint64_t TotalSizeInBytes(const CResource& resource)
{
    const DUDI::IResource* copy = SCloakingResource::GetCounterpartOf(&resource);
    if (!copy) {
        return resource.GetSubresourceWidthInElements(0);
    }
    uint64_t total = 0;
    for (uint32_t subresource = 0; subresource < copy->GetSubresourceCount(); ++subresource) {
        total += copy->GetSubresourceSize(subresource);
    }
    return total;
}

void AddUseAll(CResource& resource)
{
    if (SCloakingResource* record = resource.Cloaking.Get()) {
        record->AddUseAll();
    }
}

void RefreshCpuCopy(CResource& resource)
{
    if (SCloakingResource* record = resource.Cloaking.Get()) {
        record->RefreshCpuCopy(true);
    }
}

} // namespace

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetPredication(CQuery* query, BOOL value)
{
    // The switching device tests the predicate itself, work by work, as the software pipeline's work has to be
    // skipped too. The pass-through device hands it on, and keeps it for the compute engine's work, which the inner
    // device never sees.
    m_Predicate = query;
    m_PredicateValue = value;
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetPredication(query, value);
    }
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::IsPredicatedOff()
{
    if (!m_Predicate) {
        return false;
    }
    BOOL result = 0;
    HRESULT status = QueryGetData(*m_Predicate, 0, &result);
    while (status == DXGI_DDI_ERR_WASSTILLDRAWING && !m_Predicate->IsPredicateHint()) {
        std::this_thread::yield();
        UnderLock([&](IDevice&) { m_Predicate->AwaitSubmittedEnd(); });
        status = QueryGetData(*m_Predicate, 0, &result);
    }
    return status == S_OK && MatchesPredicateValue(result, m_PredicateValue);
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
        if (IsRenamable(resource)) {
            UpdateRenamedBuffer(resource, subresource, box, data);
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

// A partial update first waits for the queued draws that read the CPU copy and brings it up to date with what the
// graphics processor wrote; a whole one makes it current as it is, renamed where queued draws still read it, so that
// they keep the old bytes. A box that reaches past the copy writes nothing. An update that finds no memory for the
// fresh copy is lost, and the call may report no other failure than a removed device: the device is given up.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::UpdateRenamedBuffer(CResource& buffer, uint32_t subresource, const D3D10_DDI_BOX* box,
                                                const void* data)
{
    SCloakingResource& record = *buffer.Cloaking.Get();
    const uint32_t width = buffer.GetSubresourceWidthInElements(subresource);
    const uint64_t total = TotalSizeInBytes(buffer);
    const uint32_t count = box ? static_cast<uint32_t>(box->right - box->left) : width;
    const uint64_t bytes = width != 0 ? total / width * count : 0;
    const uint64_t left = box ? static_cast<uint32_t>(box->left) : 0;
    if (bytes < total) {
        WaitIfUsed(buffer, subresource);
        record.RefreshCpuCopy(true);
    } else {
        MarkCpuCurrent(record);
    }
    if (DUDI::IResource* counterpart = record.Rename(nullptr)) {
        if (!counterpart->GetSubresourceOverride(0) && !counterpart->AllocateSubresourceOverride(0)) {
            D3D10::MarkRemoved(*m_Lock);
        } else if (data && left + bytes <= counterpart->GetSubresourceSize(0)) {
            Plinth::MemCopyAligned16(reinterpret_cast<uint8_t*>(counterpart->GetSubresourceOverride(0)) + left, data,
                                     bytes);
        }
    } else {
        D3D10::MarkRemoved(*m_Lock);
    }
    AddWriteBack(buffer);
    SCloakingResource::MarkSubresourceDirty(&buffer, subresource);
}

// The counterpart's own copy is written with the same rows, so that it need not be read back; a partial update of a
// copy that is stale anyway only leaves it stale. A copy that keeps the texels decoded, in another format than the
// resource's, cannot take the update's rows: it goes stale, to be decoded again from the resource when next read.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::UpdateOwnCopy(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                          const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    DUDI::IResource* counterpart = SCloakingResource::GetCounterpartOf(&resource);
    if (!counterpart) {
        return;
    }
    const bool decoded = counterpart->GetFormat() != counterpart->GetCreatedFormat();
    const bool ownCopyKept =
        counterpart->GetShadowFlag() != 0 && !decoded && !resource.Description().Has(D3D10_DDI_BIND_RENDER_TARGET);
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

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::CheckAsyncBindings(uint32_t bindFlags)
{
    const bool covered = (m_AsyncBindMask & bindFlags) == bindFlags;
    const bool queue = !m_Synchronous && covered;
    if (!covered) {
        Synchronize();
        m_AsyncBindMask |= bindFlags;
    }
    return queue;
}

template <CloakingKind Kind>
IAsyncTask::SParameters CCloakingDevice<Kind>::SingleTaskParameters() const
{
    const TaskState state = m_AsyncBindMask != 0 ? TaskState::Waiting : TaskState::Ready;
    return COrderedTask::Single(m_SequenceNumber, static_cast<int64_t>(m_DrawCount), state, m_Lock.get(),
                                m_AsyncBindMask);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::QueueSingleTask(IAsyncTask* task)
{
    // A clear, a copy, a resolve or a hazard whose task could not be made is lost, and its call may report no other
    // failure than a removed device: the device is given up.
    if (!task) {
        D3D10::MarkRemoved(*m_Lock);
        return;
    }
    task->BatchMembers[0] = task;
    MarkAsynchronous();
    if (m_TaskQueue->EnqueueTasks(&task, 1)) {
        ++m_SequenceNumber;
        return;
    }
    // With no memory to track it among the queued work, the task waits for that work and runs now, as it does when
    // nothing is queued, so that its copy or its query is not lost.
    Synchronize();
    task->ExecuteInOrder();
    task->Retire();
    delete task;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::QueueCopyTask(IAsyncTask* task, const CResource& destination)
{
    QueueSingleTask(task);
    if (destination.Description().Has(D3D10_DDI_BIND_CONSTANT_BUFFER)) {
        m_Lock->pDevice->RefreshBindingsOf(D3D10_DDI_BIND_CONSTANT_BUFFER);
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::QueueOrderedTask(IHWStateTask* task)
{
    // So is an ordered change whose task could not be made: a query's begin or end, a hazard, a map's release.
    if (!task) {
        D3D10::MarkRemoved(*m_Lock);
        return;
    }
    // Dropping a task that was made would lose what it holds: a query's pending end, a copy's use. With no room behind
    // the queued work, the device waits for that work and makes the change now, as it does when nothing is queued.
    if (!m_StateTasks->Push(*task)) {
        Synchronize();
        task->Execute(*m_Lock, *m_HWGPState);
        delete task;
        return;
    }
    MarkAsynchronous();
}

// Copies that touch a buffer the application writes through its CPU copy run between the CPU copies; small ones at
// once, larger ones, and every copy while work is queued, at their place in the queue.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::ResourceCopy(CResource& destination, CResource& source)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return;
        }
        if (g_CpuConstantBuffers != 0 && destination.Description().Has(D3D10_DDI_BIND_CONSTANT_BUFFER)) {
            CopyIntoCpuConstantBuffer(destination, 0, source, 0, nullptr);
            return;
        }
        const bool queue = CheckAsyncBindings(destination.Description().BindFlags | source.Description().BindFlags);
        const bool renamable = IsRenamable(destination) || IsRenamable(source);
        if (!queue && !renamable) {
            SCloakingResource::UnmapAllSubresources(&destination);
            Inner().ResourceCopy(destination, source);
            MarkGpuNewer(destination);
            SCloakingResource::MarkAllDirty(&destination);
            return;
        }
        if (IsRenamable(destination)) {
            AddWriteBack(destination);
        }
        if (SCloakingResource* record = destination.Cloaking.Get(); record && record->m_Renamable) {
            MarkCpuCurrent(*record);
        }
        DUDI::IResource* destinationCopy = SCloakingResource::GetCounterpartOf(&destination);
        DUDI::IResource* sourceCopy = SCloakingResource::GetCounterpartOf(&source);
        if (!queue && TotalSizeInBytes(source) <= kImmediateCopyBytes) {
            CResourceCopyTask task(SingleTaskParameters(), destination, source, destinationCopy, sourceCopy);
            task.ExecuteInOrder();
            return;
        }
        // The pins come with the task, so that a task that cannot be made leaves none behind.
        auto* task = new CResourceCopyTask(SingleTaskParameters(), destination, source, destinationCopy, sourceCopy);
        if (task) {
            AddUseAll(source);
            AddUseAll(destination);
        }
        QueueCopyTask(task, destination);
        return;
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
        if (g_CpuConstantBuffers != 0 && destination.Description().Has(D3D10_DDI_BIND_CONSTANT_BUFFER)) {
            CopyIntoCpuConstantBuffer(destination, x, source, sourceSubresource, box);
            return;
        }
        const bool queue = CheckAsyncBindings(destination.Description().BindFlags | source.Description().BindFlags);
        const bool renamable = IsRenamable(destination) || IsRenamable(source);
        if (!queue && !renamable) {
            SCloakingResource::UnmapSubresource(&destination, destinationSubresource);
            Inner().ResourceCopyRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
            MarkGpuNewer(destination);
            SCloakingResource::MarkSubresourceDirty(&destination, destinationSubresource);
            return;
        }
        if (IsRenamable(destination)) {
            AddWriteBack(destination);
        }
        const SCopyRegion region = {destinationSubresource, x, y, z, sourceSubresource, box ? *box : D3D10_DDI_BOX{},
                                    box != nullptr,         0};
        DUDI::IResource* destinationCopy = SCloakingResource::GetCounterpartOf(&destination);
        DUDI::IResource* sourceCopy = SCloakingResource::GetCounterpartOf(&source);
        const uint32_t size = box ? static_cast<uint32_t>(box->right - box->left)
                                  : source.GetSubresourceWidthInElements(sourceSubresource);
        if (!queue && size <= kImmediateCopyBytes) {
            RefreshCpuCopy(destination);
            CResourceCopyRegionTask task(SingleTaskParameters(), destination, source, region, destinationCopy,
                                         sourceCopy);
            task.ExecuteInOrder();
            return;
        }
        auto* task = new CResourceCopyRegionTask(SingleTaskParameters(), destination, source, region, destinationCopy,
                                                 sourceCopy);
        if (task) {
            AddTaskPin(sourceCopy, sourceSubresource);
            AddTaskPin(destinationCopy, destinationSubresource);
        }
        RefreshCpuCopy(destination);
        QueueCopyTask(task, destination);
        return;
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
        if (CheckAsyncBindings(destination.Description().BindFlags | source.Description().BindFlags)) {
            DUDI::IResource* destinationCopy = SCloakingResource::GetCounterpartOf(&destination);
            DUDI::IResource* sourceCopy = SCloakingResource::GetCounterpartOf(&source);
            auto* task =
                new CResourceResolveSubresourceTask(SingleTaskParameters(), destination, destinationSubresource, source,
                                                    sourceSubresource, format, destinationCopy, sourceCopy);
            if (task) {
                AddTaskPin(sourceCopy, sourceSubresource);
                AddTaskPin(destinationCopy, destinationSubresource);
            }
            QueueSingleTask(task);
            return;
        }
    }
    UnderLock([&](IDevice& inner) {
        inner.ResourceResolveSubresource(destination, destinationSubresource, source, sourceSubresource, format);
    });
    SCloakingResource::MarkSubresourceDirty(&destination, destinationSubresource);
}

// The inner device resolves the hazard on the hardware; the counterpart has to read the resource again. While work is
// queued, a vertex or stream-output buffer's hazard takes its place among the queued state changes.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::ResourceReadAfterWriteHazard(CResource* resource)
{
    if constexpr (Kind == CloakingKind::Switching) {
        const DUDI::IResource* counterpart = SCloakingResource::GetCounterpartOf(resource);
        if (!m_Synchronous && counterpart && counterpart->IsAnySubresourceInUse()) {
            constexpr uint32_t kOrderedHazards = D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT;
            if ((resource->Description().BindFlags & kOrderedHazards) != 0 && m_AsyncStreamOutputAllowed) {
                QueueOrderedTask(new CHWResourceReadAfterWriteHazardTask(m_SequenceNumber, resource));
                SCloakingResource::MarkAllDirty(resource);
                return;
            }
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
        if (view && CheckAsyncBindings(view->GetResource().Description().BindFlags)) {
            DUDI::IResource* copy = SCloakingResource::GetCounterpartOf(&view->GetResource());
            QueueSingleTask(new CSRVHazardTask(SingleTaskParameters(), *view, copy));
            return;
        }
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

// On a switching device: nothing when the predicate says so, else `work` on the inner device after the queued work.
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

// A clear of an output view takes its place in the queue while work that may read the view's resource is queued;
// otherwise it runs now.
template <CloakingKind Kind>
template <typename TTask, typename TView, typename TWork>
void CCloakingDevice<Kind>::ClearOutputView(TView* view, TWork work, auto... values)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (IsPredicatedOff()) {
            return;
        }
        if (view && CheckAsyncBindings(view->GetResource().Description().BindFlags)) {
            DUDI::IResource* copy = SCloakingResource::GetCounterpartOf(&view->GetResource());
            auto* task = new TTask(SingleTaskParameters(), *view, values..., copy);
            if (task && copy) {
                const uint32_t mips = copy->GetMipLevels();
                for (uint32_t slice = view->GetFirstSlice(); slice < view->GetEndSlice(); ++slice) {
                    copy->AcquireSubresource(slice * mips + view->GetMipSlice());
                }
            }
            QueueSingleTask(task);
            return;
        }
    }
    UnderLock(work);
    // The CPU's copy of what the view covers no longer holds the resource's texels; a later read on the CPU takes
    // them again.
    SCloakingResource::MarkOutputViewDirty(view);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearRenderTargetView(CRenderTargetView* view, const float color[4],
                                                  std::span<const D3D10_DDI_RECT> rectangles)
{
    const auto clear = [&](IDevice& inner) { inner.ClearRenderTargetView(view, color, rectangles); };
    if (!rectangles.empty()) {
        // The queued clear covers the whole view.
        RunUnlessPredicatedOff(clear);
        SCloakingResource::MarkOutputViewDirty(view);
        return;
    }
    ClearOutputView<CClearRTVTask>(view, clear, color);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ClearDepthStencilView(CDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil)
{
    ClearOutputView<CClearDSVTask>(
        view, [&](IDevice& inner) { inner.ClearDepthStencilView(view, flags, depth, stencil); }, flags, depth, stencil);
}

INSTANTIATE_FOR_BOTH_KINDS(void, SetPredication, CQuery*, BOOL)
INSTANTIATE_FOR_BOTH_KINDS(bool, CheckAsyncBindings, uint32_t)
template IAsyncTask::SParameters CCloakingDevice<CloakingKind::PassThrough>::SingleTaskParameters() const;
template IAsyncTask::SParameters CCloakingDevice<CloakingKind::Switching>::SingleTaskParameters() const;
INSTANTIATE_FOR_BOTH_KINDS(void, QueueSingleTask, IAsyncTask*)
INSTANTIATE_FOR_BOTH_KINDS(void, QueueCopyTask, IAsyncTask*, const CResource&)
INSTANTIATE_FOR_BOTH_KINDS(void, QueueOrderedTask, IHWStateTask*)
INSTANTIATE_FOR_BOTH_KINDS(bool, IsPredicatedOff)
INSTANTIATE_FOR_BOTH_KINDS(void, ResourceUpdateSubresourceUP, CResource&, uint32_t, const D3D10_DDI_BOX*, const void*,
                           uint32_t, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, UpdateRenamedBuffer, CResource&, uint32_t, const D3D10_DDI_BOX*, const void*)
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

} // namespace D3D10
