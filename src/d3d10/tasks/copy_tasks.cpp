/*
 * Carries out queued copies, resolves, blits, clears and read-hazard calls as ordered tasks. Each
 * task names the CPU copies it writes and reads, and the shared base registers those uses with the
 * hazard trackers so that other tasks on the same copies can be ordered around it. ExecuteInOrder
 * then does the work, on the inner device under the device lock or, for buffers kept in CPU
 * memory, from one CPU copy to another, and marks the destination's copy dirty. Retire gives back
 * the pins that kept the copies in use. The record behind a copy holds the flag saying whether the
 * CPU's bytes are the newest, which decides where a copy reads from.
 */
#include "d3d10/tasks/copy_tasks.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/resources/format_info.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/tasks/cpu_copy_sync.h"
#include "d3d10/tasks/hazard_tracker.h"
#include "dudi/objects/debug_log.h"
#include "dudi/objects/resource.h"

#include <algorithm>
#include <cstring>

namespace D3D10 {

namespace {

// The copy carries its record's address as an integer owner. An owner of 0 gives null, just as a
// null copy does, so callers have one test for both.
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

// For tasks that used the whole resource; tasks on a single subresource go through ReleasePin.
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
    // The end slice is exclusive. Subresources are numbered mip first, then slice: with 4 mips,
    // slice 2 at mip 1 is 2 * 4 + 1 = 9.
    for (uint32_t slice = view.GetFirstSlice(); slice < view.GetEndSlice(); ++slice) {
        ReleasePin(copy, slice * mips + view.GetMipSlice());
    }
}

// The exclusive end of a run of `extent` elements from `start`, cut off at `limit`. A start past
// the limit gives an end below the start, which callers have to read as an empty range.
uint32_t Clip(uint32_t start, uint32_t extent, uint32_t limit)
{
    return std::min(start + extent, limit);
}

// The destination's storage for `bytes` more bytes at `offset`, made on first use; null when it cannot be had.
uint8_t* CpuStorage(DUDI::IResource& copy)
{
    // An override address of 0 means that no storage exists yet. Later calls find the first
    // allocation and keep its contents, so a partial write leaves the other bytes as they were.
    if (!copy.GetSubresourceOverride(0) && !copy.AllocateSubresourceOverride(0)) {
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(copy.GetSubresourceOverride(0));
}

// Hands `read` the source subresource's newest bytes and its row and depth pitches: its CPU copy when the CPU wrote
// it, otherwise the inner device's resource mapped for reading for the duration. False when neither can be read.
template <typename Read>
bool ReadNewest(SDeviceLock& lock, DUDI::IResource& source, uint32_t subresource, Read read)
{
    // CPU-written bytes live in the override of subresource 0 alone, so any other subresource has
    // to come from the inner device.
    if (IsCpuWritten(&source) && subresource == 0) {
        read(reinterpret_cast<const uint8_t*>(source.GetSubresourceOverride(0)), source.GetRowPitch(0),
             source.GetDepthPitch(0));
        return true;
    }
    CResource* resource = ResourceOfCopy(source);
    if (!resource) {
        return false;
    }
    // The lock is held from the map to the unmap, so `read` runs under it and should do no more
    // than copy the bytes out. The mapped pointer is dead once this function returns.
    const CDeviceLockScope call(lock);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    if (FAILED(lock.pDevice->ResourceMap(*resource, subresource, D3D10_DDI_MAP_READ, 0, mapped)) || !mapped.pData) {
        return false;
    }
    read(static_cast<const uint8_t*>(mapped.pData), mapped.RowPitch, mapped.DepthPitch);
    lock.pDevice->ResourceUnmap(*resource, subresource);
    return true;
}

// From here on IsCpuWritten answers true for the copy, provided it has storage, and later copies
// take their bytes from it instead of from the inner resource. Call it only after the bytes have
// arrived.
void MarkCpuWritten(DUDI::IResource& copy)
{
    if (SCloakingResource* record = RecordOfCopy(&copy)) {
        record->m_CpuCopyCurrent = true;
    }
}

// A buffer is one row of bytes, so the width of its first level is its size; a copy without that
// level counts as 0 bytes.
uint32_t BufferBytes(const DUDI::IResource& copy)
{
    const DUDI::SLevelDimensions* level = copy.GetMipDimensions(0);
    return level ? level->Width : 0;
}

} // namespace

// Takes the pin on one subresource that a task's Retire later gives back, so both have to name the
// same subresource. A null copy needs no pin, and the release ignores it too.
void AddTaskPin(DUDI::IResource* copy, uint32_t subresource)
{
    if (copy) {
        copy->AcquireSubresource(subresource);
    }
}

// A resource without a cloaking record has no CPU memory to be kept in, and so counts as false.
bool IsKeptInCpuMemory(const CResource& resource)
{
    return resource.Cloaking && resource.Cloaking.Get()->IsKeptInCpuMemory();
}

// Copies the shorter of the two lengths: from 1024 bytes into 256, the first 256. The caller must
// not rely on holding the device lock for it, since ReadNewest takes the lock itself when it has
// to map the source.
void CopyBetweenCpuCopies(SDeviceLock& lock, DUDI::IResource& destination, DUDI::IResource& source)
{
    uint8_t* storage = CpuStorage(destination);
    const uint32_t bytes = std::min(BufferBytes(destination), BufferBytes(source));
    const bool read = storage && ReadNewest(lock, source, 0, [&](const uint8_t* data, uint32_t, uint32_t) {
                          std::memcpy(storage, data, bytes);
                      });
    if (!read) {
        MarkRemoved(lock);
        // Leaves before the destination is marked, so that bytes which never arrived are not taken
        // for the newest.
        return;
    }
    MarkCpuWritten(destination);
}

void CopyRegionBetweenCpuCopies(SDeviceLock& lock, DUDI::IResource& destination, uint32_t x, DUDI::IResource& source,
                                uint32_t sourceSubresource, const D3D10_DDI_BOX& box)
{
    // Signed 64-bit arithmetic lets an `x` past the end, or an inverted box, come out negative
    // instead of wrapping. Into 64 bytes at x = 48, a box from 0 to 32 has room for 16 bytes; at x
    // = 80 the room is -16 and nothing is copied, which is no failure.
    const int64_t room = static_cast<int64_t>(BufferBytes(destination)) - x;
    const int64_t bytes = std::min(room, static_cast<int64_t>(box.right) - box.left);
    if (bytes <= 0) {
        return;
    }
    uint8_t* storage = CpuStorage(destination);
    const bool read =
        storage &&
        ReadNewest(lock, source, sourceSubresource, [&](const uint8_t* data, uint32_t rowPitch, uint32_t depthPitch) {
            // The pitches lead to the box's first row and slice, and `left` is added as bytes.
            // With left 16, top 2, front 0 and a row pitch of 256, the data starts at 16 + 512 =
            // 528. Only one row is copied from there.
            const size_t origin = static_cast<size_t>(box.left) + static_cast<size_t>(box.top) * rowPitch +
                                  static_cast<size_t>(box.front) * depthPitch;
            std::memcpy(storage + x, data + origin, static_cast<size_t>(bytes));
        });
    if (!read) {
        MarkRemoved(lock);
        return;
    }
    MarkCpuWritten(destination);
}

// The box that a region copy writes in the destination: the source box's size, or the whole source
// subresource without one, moved to (x, y, z) and clipped to the destination subresource. A
// 64-wide source at x = 100 in a width of 128 gives 100 to 128. At x = 200 it gives 200 to 128, so
// the caller must test for an empty box.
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
    // An inverted source range becomes 0 instead of a huge unsigned extent.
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
    // The flag alone is not enough: callers turn the override's address straight into a pointer,
    // so it has to be nonzero as well. A null copy or one without a record is never CPU-written,
    // which lets callers pass an optional copy unchecked.
    return record && record->m_CpuCopyCurrent && copy->GetSubresourceOverride(0) != 0;
}

// The parameters of a task that stands alone: the first and only member of its batch.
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

// The one walk over the task's uses, shared by registration and release, so that both passes see
// the same written and read copies. The results of the two uses are added together.
uint32_t COrderedTask::ApplyUses(CHazardTrackers& trackers, HazardPass pass, IAsyncTask** earliest)
{
    // A copy within one resource needs only the write; a whole-resource copy onto itself registers both.
    const uint32_t result = trackers.Apply(m_Written, &SHazardTracker::UseOrderedWrite, *this, pass, earliest);
    return result + trackers.Apply(m_Read, &SHazardTracker::UseOrderedRead, *this, pass, earliest);
}

// Registration has no interest in the earliest task, hence the null.
uint32_t COrderedTask::ApplyRegisteredUses(CHazardTrackers& trackers, HazardPass pass)
{
    return ApplyUses(trackers, pass, nullptr);
}

uint32_t COrderedTask::CollectWriteDependencies(CHazardTrackers& trackers, IAsyncTask** earliest)
{
    return ApplyUses(trackers, HazardPass::Release, earliest);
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

// Takes one of three routes: between CPU copies when the destination is kept in CPU memory, an
// upload when the source's newest bytes are the CPU's, and otherwise the inner device's own copy.
void CResourceCopyTask::ExecuteInOrder()
{
    if (IsKeptInCpuMemory(*m_Destination) && m_DestinationCopy && m_SourceCopy) {
        CopyBetweenCpuCopies(*GetLock(), *m_DestinationCopy, *m_SourceCopy);
    } else {
        // The inner device writes the resource, which no mapping of the CPU copy may hold meanwhile.
        SCloakingResource::EndAllCpuMappings(*m_Destination, *GetLock());
        const CDeviceLockScope call(*GetLock());
        if (IsCpuWritten(m_SourceCopy)) {
            const auto* data = reinterpret_cast<const void*>(m_SourceCopy->GetSubresourceOverride(0));
            // The null box stands for all of subresource 0, the one that holds CPU-written bytes.
            Device().ResourceUpdateSubresourceUPInPlace(*m_Destination, 0, nullptr, data, 0, 0);
        } else {
            Device().ResourceCopy(*m_Destination, *m_Source);
        }
    }
    if (m_DestinationCopy) {
        // Reached from every route, whichever side did the writing.
        m_DestinationCopy->SetAllSubresourcesDirty(true);
    }
}

// Kept apart from ExecuteInOrder, which still reads the copies' storage.
void CResourceCopyTask::Retire()
{
    ReleaseAllPins(m_SourceCopy);
    ReleaseAllPins(m_DestinationCopy);
}

// For a copy within one resource the base is given no read copy, so only the write is registered.
// m_SourceCopy keeps the pointer all the same, because Retire has a pin to give back on the source
// subresource too.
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
    if (IsKeptInCpuMemory(*m_Destination) && m_DestinationCopy && m_SourceCopy) {
        // The inner device accepts a null box for the whole source, but the CPU route needs real
        // bounds to work out its offset and length.
        const D3D10_DDI_BOX whole = {
            0,
            0,
            0,
            static_cast<int32_t>(m_Source->GetSubresourceWidthInElements(m_Region.SourceSubresource)),
            static_cast<int32_t>(m_Source->GetSubresourceHeightInElements(m_Region.SourceSubresource)),
            static_cast<int32_t>(m_Source->GetSubresourceDepth(m_Region.SourceSubresource))};
        // Only X is handed on: the destination's storage is a single row of bytes, in which Y and
        // Z have no place.
        CopyRegionBetweenCpuCopies(*GetLock(), *m_DestinationCopy, m_Region.X, *m_SourceCopy,
                                   m_Region.SourceSubresource, sourceBox ? *sourceBox : whole);
    } else {
        // Only the written subresource's mapping has to end; the others may stay mapped.
        SCloakingResource::EndCpuMapping(*m_Destination, m_Region.DestinationSubresource, *GetLock());
        const CDeviceLockScope call(*GetLock());
        // Limited to buffers because `left` is used below as a byte offset into the CPU's data.
        if (IsCpuWritten(m_SourceCopy) && m_Source->Description().IsBuffer()) {
            // The CPU's bytes go straight to the region the copy would have written.
            const D3D10_DDI_BOX box =
                CopyRegionDestinationBox(*m_Destination, m_Region.DestinationSubresource, m_Region.X, m_Region.Y,
                                         m_Region.Z, *m_Source, m_Region.SourceSubresource, sourceBox);
            const auto* data = reinterpret_cast<const uint8_t*>(m_SourceCopy->GetSubresourceOverride(0));
            // The box passed to the upload lies in the destination, so the source offset goes into
            // the data pointer instead. A source box from 32 to 96 copied to X = 16 of a 64-byte
            // buffer writes 16 to 64, reading 48 bytes from data + 32.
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

// Always the inner device's work: a resolve has no route through the CPU copies. The lock is let
// go before the destination's copy is marked.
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

// As with a region copy, a blit within one resource registers just the write but keeps both copies
// for Retire. `timing` may be null, and then a present goes unreported.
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
        // Reported before the lock is taken, and the end after it is released, so any wait for the
        // lock counts as part of the present. The end is reported for a failed blit as well, which
        // keeps the calls paired.
        m_Timing->OnPresentBegin();
    }
    {
        const CDeviceLockScope call(*GetLock());
        // The call that queued the blit has returned, answered without a word: a blit that fails now is lost, and
        // the device with it.
        if (Device().Blt(m_Destination, m_Source, m_Rotation, m_Flags) != S_OK) {
            // Anything but S_OK ends here, including other success codes such as S_FALSE.
            Device().MarkRemoved();
        }
    }
    if (present) {
        m_Timing->OnPresentEnd();
    }
    // The draws queued behind the blit read its destination again.
    if (m_DestinationCopy) {
        m_DestinationCopy->SetSubresourceDirty(m_Destination.Subresource, true);
    }
}

void CBltTask::Retire()
{
    ReleasePin(m_SourceCopy, m_Source.Subresource);
    ReleasePin(m_DestinationCopy, m_Destination.Subresource);
}

// The color is copied into the task, since the caller's array need not outlive the call that
// queues the clear.
CClearRTVTask::CClearRTVTask(const SParameters& parameters, CRenderTargetView& view, const float color[4],
                             DUDI::IResource* viewCopy)
    : COrderedTask(parameters, "CClearRTVTask", viewCopy, nullptr),
      m_View(&view), m_Color{color[0], color[1], color[2], color[3]}, m_ViewCopy(viewCopy)
{
}

void CClearRTVTask::ExecuteInOrder()
{
    {
        const CDeviceLockScope call(*GetLock());
        Device().ClearRenderTargetView(m_View.Get(), m_Color, {});
    }
    // The draws queued behind the clear wait for it and then take the cleared texels.
    SCloakingResource::MarkOutputViewDirty(m_View.Get());
}

void CClearRTVTask::Retire()
{
    // The view is read again for its mip and slices, so the task has to keep it until it retires.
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
    {
        const CDeviceLockScope call(*GetLock());
        Device().ClearDepthStencilView(m_View.Get(), m_Flags, m_Depth, m_Stencil);
    }
    // The draws queued behind the clear wait for it and then take the cleared texels.
    SCloakingResource::MarkOutputViewDirty(m_View.Get());
}

void CClearDSVTask::Retire()
{
    ReleaseViewPins(m_ViewCopy, *m_View);
}

// Registers the view's copy as written, so that tasks reading it are ordered behind the hazard
// call and see the dirty marks it leaves.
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
    // The lock is taken a second time because the dirty marks are set between the two device
    // calls, outside it. The view is resolved last, after the inner device has been told of the
    // hazard and the copy marked stale.
    const CDeviceLockScope call(*GetLock());
    Device().ResolveViewForRead(*m_View);
}

} // namespace D3D10
