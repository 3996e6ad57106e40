// Maps and unmaps of the cloaking devices. The counterpart in each resource's record learns of each mapping the inner
// device hands out. The switching device also waits for
// queued work that still reads a subresource before the application writes it, and may keep constant buffers and
// renamable buffers in CPU memory.
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/cloaking/instantiate_both_kinds.h"
#include "d3d10/entry/device_kind.h"
#include "d3d10/resources/resource.h"
#include "d3d10/tasks/hw_state_tasks.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/resource.h"

#include <algorithm>
#include <cstring>

namespace D3D10 {

namespace {

void NoteMapping(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                 const D3D10DDI_MAPPED_SUBRESOURCE& mapped, HRESULT result)
{
    if (SUCCEEDED(result) && resource.Cloaking) {
        resource.Cloaking.Get()->RecordMapping(subresource, type, flags, mapped);
    }
}

void ForgetMapping(CResource& resource, uint32_t subresource)
{
    if (resource.Cloaking) {
        resource.Cloaking.Get()->ClearMapping(subresource);
    }
}

void MarkCpuCurrent(SCloakingResource& record)
{
    record.m_ReadbackPending = false;
    record.m_CpuCopyCurrent = true;
}

void MarkGpuNewer(SCloakingResource& record)
{
    record.m_ReadbackPending = true;
    record.m_CpuCopyCurrent = false;
}

void SetCpuCopyCurrent(CResource& resource, bool current)
{
    if (resource.Cloaking) {
        resource.Cloaking.Get()->m_CpuCopyCurrent = current;
    }
}

// A CPU copy handed to the application directly.
HRESULT MapCpuAccess(SCloakingResource& record, DUDI::IResource& counterpart, uint32_t subresource, D3D10_DDI_MAP type,
                     D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    mapped = {};
    mapped.pData = record.BeginCpuAccess(counterpart, subresource, type);
    return mapped.pData ? S_OK : E_OUTOFMEMORY;
}

using SGeometryConstantBuffers = std::array<std::array<CResource*, kHWGPConstantBufferSlots>, kHWGPStageCount>;
using SStageConstantBuffers = std::array<CResource*, kHWGPConstantBufferSlots>;

// The hardware record's geometry stages and the software pipeline's stages of the same names.
constexpr std::pair<HWGPStage, DUDI::Stage> kGeometryStages[] = {
    {HWGPStage::Vertex, DUDI::Stage::Vertex},
    {HWGPStage::Hull, DUDI::Stage::Hull},
    {HWGPStage::Domain, DUDI::Stage::Domain},
    {HWGPStage::Geometry, DUDI::Stage::Geometry},
};

// The buffers bound to a stage's constant-buffer slots in the software pipeline's state record, which every binding
// call sets at once: what the calls before this one bound, also those still queued for the inner device.
SStageConstantBuffers BoundConstantBuffers(const DUDI::SStageBinding& binding)
{
    SStageConstantBuffers buffers = {};
    for (uint32_t slot = 0; binding.ConstantBuffers && slot < binding.ConstantBufferCount && slot < buffers.size();
         ++slot) {
        if (binding.ConstantBufferBound[slot]) {
            const auto* record = reinterpret_cast<const SCloakingResource*>(
                static_cast<uintptr_t>(binding.ConstantBuffers[slot].Handle));
            buffers[slot] = record ? record->GetResource() : nullptr;
        }
    }
    return buffers;
}

} // namespace

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::ShouldSynchronizeForMap(const CResource& resource, uint32_t subresource)
{
    const DUDI::IResource* counterpart = SCloakingResource::GetCounterpartOf(&resource);
    return !m_Synchronous && counterpart && counterpart->IsSubresourceInUse(subresource);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::WaitIfUsed(const CResource& resource, uint32_t subresource)
{
    if (ShouldSynchronizeForMap(resource, subresource)) {
        Synchronize();
    }
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::IsRenamable(const CResource& resource)
{
    return resource.Cloaking && resource.Cloaking.Get()->m_Renamable && m_CurrentPath == kCpuPath;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::AddWriteBack(CResource& buffer)
{
    m_WriteBackBuffers.emplace(&buffer, &buffer);
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::MapRecorded(MapOperation map, CResource& resource, uint32_t subresource,
                                           D3D10_DDI_MAP type, uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    WaitIfUsed(resource, subresource);
    const HRESULT result =
        UnderLock([&](IDevice& inner) { return (inner.*map)(resource, subresource, type, flags, mapped); });
    NoteMapping(resource, subresource, type, flags, mapped, result);
    return result;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::UnmapRecorded(UnmapOperation unmap, CResource& resource, uint32_t subresource)
{
    WaitIfUsed(resource, subresource);
    ForgetMapping(resource, subresource);
    UnderLock([&](IDevice& inner) { (inner.*unmap)(resource, subresource); });
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::ResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                           uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    return MapRecorded(&IDevice::ResourceMap, resource, subresource, type, flags, mapped);
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::StagingResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                                  uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    return MapRecorded(&IDevice::StagingResourceMap, resource, subresource, type, flags, mapped);
}

// An idle resource needs no fresh memory: a plain write map keeps the allocation that views and bindings name.
template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::DynamicResourceMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                                         uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    WaitIfUsed(resource, subresource);
    const HRESULT result = UnderLock([&](IDevice& inner) {
        if (inner.ResourceIsStagingBusy(&resource)) {
            return inner.DynamicResourceMapDiscard(resource, subresource, type, flags, mapped);
        }
        return inner.ResourceMap(resource, subresource, D3D10_DDI_MAP_WRITE, 0, mapped);
    });
    NoteMapping(resource, subresource, type, flags, mapped, result);
    return result;
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::DynamicIABufferMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                                         uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    if (IsRenamable(resource)) {
        return MapRenamed(resource, subresource, type, mapped);
    }
    WaitIfUsed(resource, subresource);
    if constexpr (Kind == CloakingKind::Switching) {
        SCloakingResource::UnmapSubresource(&resource, subresource);
    }
    const HRESULT result = UnderLock(
        [&](IDevice& inner) { return inner.DynamicIABufferMapDiscard(resource, subresource, type, flags, mapped); });
    NoteMapping(resource, subresource, type, flags, mapped, result);
    SetCpuCopyCurrent(resource, false);
    return result;
}

// The application writes a fresh CPU copy when queued draws still read the old one, and so does not wait for them.
template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::MapRenamed(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                          D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    SCloakingResource& record = *resource.Cloaking.Get();
    DUDI::IResource* counterpart = record.Rename(nullptr);
    if (!counterpart) {
        mapped = {};
        SetError(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    counterpart->AcquireSubresource(subresource);
    MarkCpuCurrent(record);
    return MapCpuAccess(record, *counterpart, subresource, type, mapped);
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::DynamicIABufferMapNoOverwrite(CResource& resource, uint32_t subresource,
                                                             D3D10_DDI_MAP type, uint32_t flags,
                                                             D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    SCloakingResource* record = resource.Cloaking.Get();
    DUDI::IResource* counterpart = record ? record->GetCpuResource() : nullptr;
    if (Kind == CloakingKind::Switching && counterpart && IsRenamable(resource)) {
        record->RefreshCpuCopy(true);
        counterpart = record->GetCpuResource();
        counterpart->AcquireSubresource(subresource);
        return MapCpuAccess(*record, *counterpart, subresource, type, mapped);
    }
    if (Kind == CloakingKind::Switching && counterpart && !record->m_Renamable) {
        return MapCpuAccess(*record, *counterpart, subresource, type, mapped);
    }
    const HRESULT result = UnderLock([&](IDevice& inner) {
        return inner.DynamicIABufferMapNoOverwrite(resource, subresource, type, flags, mapped);
    });
    NoteMapping(resource, subresource, type, flags, mapped, result);
    if constexpr (Kind == CloakingKind::Switching) {
        SetCpuCopyCurrent(resource, false);
    }
    return result;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DynamicIABufferUnmap(CResource& resource, uint32_t subresource)
{
    SCloakingResource* record = resource.Cloaking.Get();
    DUDI::IResource* counterpart = record ? record->GetCpuResource() : nullptr;
    if constexpr (Kind == CloakingKind::Switching) {
        if (counterpart && record->m_Renamable && record->m_CpuCopyCurrent) {
            record->EndCpuAccess(*counterpart, subresource);
            record->ReleaseCpuResource(*counterpart, subresource);
            if (m_CurrentPath == kCpuPath) {
                AddWriteBack(resource);
                return;
            }
            record->m_CpuCopyCurrent = false;
            record->UploadCpuCopy();
            return;
        }
        const D3D10_DDI_MAP type = resource.GetMapType();
        if (counterpart && !record->m_Renamable && type != D3D10_DDI_MAP_WRITE_DISCARD && type != D3D10_DDI_MAP_WRITE) {
            record->EndNoOverwriteWrite(*counterpart, subresource);
            record->EndCpuAccess(*counterpart, subresource);
            return;
        }
        WaitIfUsed(resource, subresource);
    }
    ForgetMapping(resource, subresource);
    UnderLock([&](IDevice& inner) { inner.DynamicIABufferUnmap(resource, subresource); });
    if (Kind == CloakingKind::Switching && record && record->m_Renamable) {
        MarkGpuNewer(*record);
    }
}

// With constant buffers in CPU memory the application writes the CPU copy, and an update task carries it to the
// buffer. A busy buffer is mapped for discard; an idle one keeps its memory, as nothing reads what is overwritten.
template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::DynamicConstantBufferMapDiscard(CResource& resource, uint32_t subresource,
                                                               D3D10_DDI_MAP type, uint32_t flags,
                                                               D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    SCloakingResource* record = resource.Cloaking.Get();
    if (Kind == CloakingKind::Switching && g_CpuConstantBuffers != 0) {
        // The branch is kept with the buffer: the switch may change before the unmap, when another device is made.
        if (record) {
            record->m_MappedThroughCpu = true;
        }
        return MapCpuConstantBuffer(record, mapped);
    }
    if (record) {
        record->m_MappedThroughCpu = false;
    }
    WaitIfUsed(resource, subresource);
    const HRESULT result = UnderLock([&](IDevice& inner) {
        const D3D10_DDI_MAP innerType = inner.ResourceIsStagingBusy(&resource) ? type : D3D10_DDI_MAP_WRITE_NOOVERWRITE;
        return inner.DynamicConstantBufferMapDiscard(resource, subresource, innerType, flags, mapped);
    });
    NoteMapping(resource, subresource, type, flags, mapped, result);
    return result;
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::MapCpuConstantBuffer(SCloakingResource* record, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    mapped = {};
    DUDI::IResource* counterpart = record ? record->Rename(nullptr) : nullptr;
    if (!counterpart) {
        return E_OUTOFMEMORY;
    }
    if (!counterpart->GetSubresourceData(0) && !counterpart->AllocateSubresourceOverride(0)) {
        // Nothing is handed out to be written, so no unmap will send the copy and release the rename's use of it. The
        // entry reports the failure through the runtime's error callback.
        record->ReleaseCpuResource(*counterpart, 0);
        return E_OUTOFMEMORY;
    }
    mapped.pData = reinterpret_cast<void*>(counterpart->GetSubresourceData(0));
    return S_OK;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DynamicConstantBufferUnmap(CResource& resource, uint32_t subresource)
{
    SCloakingResource* record = resource.Cloaking.Get();
    if (Kind == CloakingKind::Switching && record && record->m_MappedThroughCpu) {
        record->m_MappedThroughCpu = false;
        SendCpuConstantBuffer(resource, record->GetCpuResource());
        return;
    }
    UnmapRecorded(&IDevice::DynamicConstantBufferUnmap, resource, subresource);
}

// The update task sends the copy's bytes to the buffer and releases the use that the rename took of the copy.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::SendCpuConstantBuffer(CResource& buffer, DUDI::IResource* counterpart)
{
    auto* copy = dynamic_cast<DUDI::CBufferBase*>(counterpart);
    if (!copy) {
        return;
    }
    // The update rebinds the slots that hold the buffer at its own place in the order of calls. The hardware record
    // lags behind the changes still queued before it, so the bindings come from the state record.
    SGeometryConstantBuffers geometry = {};
    SStageConstantBuffers pixel = {};
    if (m_CpuState) {
        for (const auto& [hardware, stage] : kGeometryStages) {
            geometry[static_cast<uint32_t>(hardware)] = BoundConstantBuffers(m_CpuState->Binding(stage));
        }
        pixel = BoundConstantBuffers(m_CpuState->Binding(DUDI::Stage::Pixel));
    }
    // While work is queued the update takes its place behind it, so that queued draws still read the old contents.
    // Without memory for the task the device waits for that work instead, since only the update releases the use.
    if (!m_Synchronous) {
        if (auto* task = new CHWUpdateConstantBufferTask(m_SequenceNumber, buffer, *copy, geometry, pixel)) {
            QueueOrderedTask(task);
            return;
        }
        Synchronize();
    }
    CHWUpdateConstantBufferTask task(m_SequenceNumber, buffer, *copy, geometry, pixel);
    task.Execute(*m_Lock, *m_HWGPState);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::UpdateCpuConstantBuffer(SCloakingResource& record, const void* data)
{
    DUDI::IResource* counterpart = record.Rename(data);
    // The update is lost without memory for the fresh copy, and its call may report only a removed device.
    if (!counterpart) {
        D3D10::MarkRemoved(*m_Lock);
        return;
    }
    SendCpuConstantBuffer(*record.GetResource(), counterpart);
}

// The source's bytes: a constant buffer's from its CPU copy, anything else's through a read map of the inner device,
// which the caller ends with `unmap` when it is set.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::CopyIntoCpuConstantBuffer(CResource& destination, uint32_t x, CResource& source,
                                                      uint32_t sourceSubresource, const D3D10_DDI_BOX* box)
{
    const DUDI::IResource* sourceCopy = SCloakingResource::GetCounterpartOf(&source);
    if (!m_Synchronous && sourceCopy && sourceCopy->IsAnySubresourceInUse()) {
        Synchronize();
    }
    const D3D10_DDI_BOX whole = {0,
                                 0,
                                 0,
                                 static_cast<int32_t>(source.GetSubresourceWidthInElements(sourceSubresource)),
                                 static_cast<int32_t>(source.GetSubresourceHeightInElements(sourceSubresource)),
                                 static_cast<int32_t>(source.GetSubresourceDepth(sourceSubresource))};
    const D3D10_DDI_BOX& region = box ? *box : whole;
    if (region.right <= region.left) {
        return;
    }
    const uint8_t* data = nullptr;
    bool mappedSource = false;
    if (source.Description().Has(D3D10_DDI_BIND_CONSTANT_BUFFER) && sourceCopy && sourceCopy->GetSubresourceData(0)) {
        data = reinterpret_cast<const uint8_t*>(sourceCopy->GetSubresourceData(0)) + region.left;
    } else {
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        const HRESULT result = UnderLock([&](IDevice& inner) {
            return inner.ResourceMap(source, sourceSubresource, D3D10_DDI_MAP_READ, 0, mapped);
        });
        if (FAILED(result) || !mapped.pData) {
            return;
        }
        mappedSource = true;
        data = static_cast<const uint8_t*>(mapped.pData) + region.left +
               static_cast<size_t>(region.top) * mapped.RowPitch +
               static_cast<size_t>(region.front) * mapped.DepthPitch;
    }
    WriteCpuConstantBuffer(destination, x, source, sourceSubresource, region, data);
    if (mappedSource) {
        UnderLock([&](IDevice& inner) { inner.ResourceUnmap(source, sourceSubresource); });
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::WriteCpuConstantBuffer(CResource& destination, uint32_t x, CResource& source,
                                                   uint32_t sourceSubresource, const D3D10_DDI_BOX& region,
                                                   const uint8_t* data)
{
    const uint32_t count = static_cast<uint32_t>(region.right - region.left);
    const uint32_t width = destination.GetSubresourceWidthInElements(0);
    const uint32_t capacity = width > x ? width - x : 0;
    if (x != 0 || count < capacity) {
        WaitIfUsed(destination, 0);
    }
    DUDI::IResource* copy = SCloakingResource::GetCounterpartOf(&destination);
    if (copy && copy->IsSubresourceInUse(0) && destination.Cloaking) {
        // A whole-buffer copy while queued work still reads the old contents: the copy gets fresh storage.
        UpdateCpuConstantBuffer(*destination.Cloaking.Get(), data);
        return;
    }
    if (copy && (copy->GetSubresourceData(0) || copy->AllocateSubresourceOverride(0))) {
        std::memcpy(reinterpret_cast<uint8_t*>(copy->GetSubresourceData(0)) + x, data, std::min(capacity, count));
    }
    UnderLock(
        [&](IDevice& inner) { inner.ResourceCopyRegion(destination, 0, x, 0, 0, source, sourceSubresource, &region); });
    SCloakingResource::MarkSubresourceDirty(&destination, 0);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::ResourceUnmap(CResource& resource, uint32_t subresource)
{
    UnmapRecorded(&IDevice::ResourceUnmap, resource, subresource);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DynamicResourceUnmap(CResource& resource, uint32_t subresource)
{
    UnmapRecorded(&IDevice::DynamicResourceUnmap, resource, subresource);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::StagingResourceUnmap(CResource& resource, uint32_t subresource)
{
    UnmapRecorded(&IDevice::StagingResourceUnmap, resource, subresource);
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::ResourceIsStagingBusy(CResource* resource)
{
    Synchronize();
    return UnderLock([&](IDevice& inner) { return inner.ResourceIsStagingBusy(resource); });
}

INSTANTIATE_FOR_BOTH_KINDS(bool, ResourceIsStagingBusy, CResource*)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, ResourceMap, CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                           D3D10DDI_MAPPED_SUBRESOURCE&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, StagingResourceMap, CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                           D3D10DDI_MAPPED_SUBRESOURCE&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, DynamicResourceMapDiscard, CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                           D3D10DDI_MAPPED_SUBRESOURCE&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, DynamicIABufferMapDiscard, CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                           D3D10DDI_MAPPED_SUBRESOURCE&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, DynamicIABufferMapNoOverwrite, CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                           D3D10DDI_MAPPED_SUBRESOURCE&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, DynamicConstantBufferMapDiscard, CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                           D3D10DDI_MAPPED_SUBRESOURCE&)
INSTANTIATE_FOR_BOTH_KINDS(void, ResourceUnmap, CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, StagingResourceUnmap, CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DynamicResourceUnmap, CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DynamicIABufferUnmap, CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DynamicConstantBufferUnmap, CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, UpdateCpuConstantBuffer, SCloakingResource&, const void*)
INSTANTIATE_FOR_BOTH_KINDS(void, CopyIntoCpuConstantBuffer, CResource&, uint32_t, CResource&, uint32_t,
                           const D3D10_DDI_BOX*)
INSTANTIATE_FOR_BOTH_KINDS(void, WriteCpuConstantBuffer, CResource&, uint32_t, CResource&, uint32_t,
                           const D3D10_DDI_BOX&, const uint8_t*)
INSTANTIATE_FOR_BOTH_KINDS(bool, ShouldSynchronizeForMap, const CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, WaitIfUsed, const CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(bool, IsRenamable, const CResource&)
INSTANTIATE_FOR_BOTH_KINDS(void, AddWriteBack, CResource&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, MapRecorded, MapOperation, CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                           D3D10DDI_MAPPED_SUBRESOURCE&)
INSTANTIATE_FOR_BOTH_KINDS(void, UnmapRecorded, UnmapOperation, CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, MapRenamed, CResource&, uint32_t, D3D10_DDI_MAP, D3D10DDI_MAPPED_SUBRESOURCE&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, MapCpuConstantBuffer, SCloakingResource*, D3D10DDI_MAPPED_SUBRESOURCE&)
INSTANTIATE_FOR_BOTH_KINDS(void, SendCpuConstantBuffer, CResource&, DUDI::IResource*)

} // namespace D3D10
