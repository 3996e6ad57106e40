// Locking resources through the runtime, and finding subresources in locked memory.

#include "d3d10/resources/resource_kinds.h"
#include "orrin3d/context/context.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/buffer_state.h"
#include "plinth/memory_copy.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace D3D10 {
namespace {

constexpr uint32_t kWriteEntire = D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_LOCKENTIRE;

// Locks of tiled memory go through the aperture, which shows the tiles as rows.
constexpr uint32_t kTiledLock = D3DDDI_LOCK_DONOTEVICT | D3DDDI_LOCK_ACQUIREAPERTURE | D3DDDI_LOCK_USEALTERNATEVA;

// Memory that nothing has written yet may be handed over with anything in it, so the tail that the processor may
// fetch beyond the last index is cleared.
constexpr uint32_t kIndexFetchGranule = 4096;

} // namespace

HRESULT CResource::CallLock(D3DDDICB_LOCK& lock) const
{
    return AskKernel([&] { return m_Host.GetKernelCallbacks().pfnLockCb(m_Host.GetRuntimeDevice(), &lock); });
}

HRESULT CResource::CallUnlock(std::span<const Orrin3D::AllocationHandle> allocations) const
{
    const D3DDDICB_UNLOCK request = {.NumAllocations = static_cast<uint32_t>(allocations.size()),
                                     .phAllocations = allocations.data()};
    return m_Host.GetKernelCallbacks().pfnUnlockCb(m_Host.GetRuntimeDevice(), &request);
}

HRESULT CResource::Lock(D3DDDICB_LOCK& lock)
{
    if (m_Shared && (lock.Flags & D3DDDI_LOCK_USEALTERNATEVA) && !m_Primary) {
        return E_INVALIDARG;
    }
    lock.hAllocation = GetAllocationHandle();
    const HRESULT result = CallLock(lock);
    if (result == S_OK) {
        // A discard may move the resource to other memory.
        m_Hardware->SetAllocationHandle(lock.hAllocation);
    }
    return result;
}

HRESULT CResource::Unlock()
{
    const Orrin3D::AllocationHandle allocation = GetAllocationHandle();
    return CallUnlock({&allocation, 1});
}

bool CResource::MoveToAllocation(Orrin3D::AllocationHandle allocation)
{
    m_Hardware->SetAllocationHandle(allocation);
    return true;
}

void CResource::LeaveAllocation()
{
    m_Hardware->SetAllocationHandle(0);
}

SMappedSubresource CResource::GetSubresourceLayout(uint32_t subresource, std::byte* base) const
{
    const uint32_t mip = GetMipLevel(subresource);
    const uint32_t slice = GetArraySlice(subresource);
    const bool cube = m_Description.Dimension == D3D10DDIRESOURCE_TEXTURECUBE;
    Tallow::OffsetRequest request = {.ArrayIndex = cube ? slice / 6 : slice, .MipLevel = mip};
    request.CubeFace = cube ? slice % 6 : 0;
    const Tallow::SSubresourceOffset offset = Tallow::ResourceInfoGetOffset(GetLayout(), request);

    SMappedSubresource mapped = {.Data = base + offset.LockOffset, .RowPitch = offset.LockPitch, .DepthPitch = 0};
    switch (m_Description.Dimension) {
    case D3D10DDIRESOURCE_BUFFER:
        mapped.DepthPitch = offset.LockPitch;
        break;
    case D3D10DDIRESOURCE_TEXTURE3D:
        if (subresource != 0 && GetSubresourceDepth(subresource) < 3) {
            request.Slice = 1;
            mapped.DepthPitch = Tallow::ResourceInfoGetOffset(GetLayout(), request).LockOffset - offset.LockOffset;
        } else {
            mapped.DepthPitch = offset.SliceSize;
        }
        break;
    case D3D11DDIRESOURCE_BUFFEREX:
        break;
    default:
        mapped.DepthPitch = offset.LockPitch * GetSubresourceHeightInElements(subresource);
        break;
    }
    return mapped;
}

bool CResource::FillSystemCopy(uint32_t, std::byte*, D3D10_DDI_MAP, SMappedSubresource&)
{
    return false;
}

bool CResource::FlushSystemCopy(uint32_t)
{
    return false;
}

bool CResource::MapThroughAlignedCopy(uint32_t subresource, D3D10_DDI_MAP type, SMappedSubresource& mapped)
{
    if (subresource >= GetSubresourceCount()) {
        return false;
    }
    if (m_AlignedCopies.empty()) {
        m_AlignedCopies.resize(GetSubresourceCount());
    }
    SAlignedCopy& copy = m_AlignedCopies[subresource];
    const uint32_t rowSize = GetFormatInfo(GetFormat()).BitsPerElement * GetSubresourceWidthInElements(subresource) / 8;
    const uint32_t rows = GetSubresourceHeightInElements(subresource);
    const uint32_t depth = GetSubresourceDepth(subresource);
    const size_t size = size_t{rowSize} * rows * depth;
    if (copy.Size != size) {
        copy.Data.reset(static_cast<std::byte*>(CAllocator::Allocate(size)));
        copy.Size = copy.Data ? size : 0;
        if (!copy.Data) {
            return false;
        }
    }
    // The unmap writes the whole copy back, so every map hands out what the subresource holds.
    const uint32_t depthPitch = rowSize * rows;
    for (uint32_t z = 0; z < depth; ++z) {
        Plinth::MemCopy2D(copy.Data.get() + size_t{z} * depthPitch, rowSize,
                          mapped.Data + size_t{z} * mapped.DepthPitch, mapped.RowPitch, rowSize, rows);
    }
    copy.Mapped = mapped;
    copy.WritesBack = type != D3D10_DDI_MAP_READ;
    copy.InUse = true;
    mapped = {copy.Data.get(), rowSize, depthPitch};
    return true;
}

void CResource::UnmapAlignedCopy(uint32_t subresource)
{
    if (subresource >= m_AlignedCopies.size() || !m_AlignedCopies[subresource].InUse) {
        return;
    }
    SAlignedCopy& copy = m_AlignedCopies[subresource];
    copy.InUse = false;
    if (!copy.WritesBack) {
        return;
    }
    const uint32_t rowSize = GetFormatInfo(GetFormat()).BitsPerElement * GetSubresourceWidthInElements(subresource) / 8;
    const uint32_t rows = GetSubresourceHeightInElements(subresource);
    for (uint32_t z = 0; z < GetSubresourceDepth(subresource); ++z) {
        Plinth::MemCopy2D(copy.Mapped.Data + size_t{z} * copy.Mapped.DepthPitch, copy.Mapped.RowPitch,
                          copy.Data.get() + size_t{z} * rowSize * rows, rowSize, rowSize, rows);
    }
}

void CResource::SetMapType(D3D10_DDI_MAP type, uint32_t flags)
{
    m_MapType = type;
    m_MapFlags = flags;
}

// Buffers.

// A stream-output buffer may still be named by what the state processor has recorded, as the buffer that left its slot.
CResourceBuffer::~CResourceBuffer()
{
    if (m_PersistentAddress) {
        (void)CResource::Unlock();
    }
    if (m_StreamState) {
        if (Orrin3D::CContext* context = GetHost().GetHardwareContext()) {
            context->GetStateProcessor().ReleaseResourceView(std::move(m_StreamState));
        }
    }
}

HRESULT CResourceBuffer::Lock(D3DDDICB_LOCK& lock)
{
    if (!(lock.Flags & D3DDDI_LOCK_IGNORESYNC)) {
        if (m_PersistentAddress) {
            (void)CResource::Unlock();
            m_PersistentAddress = nullptr;
        }
        return CResource::Lock(lock);
    }
    if (m_PersistentAddress) {
        lock.hAllocation = GetAllocationHandle();
        lock.pData = m_PersistentAddress;
        return S_OK;
    }
    const HRESULT result = CResource::Lock(lock);
    if (result == S_OK) {
        m_PersistentAddress = static_cast<std::byte*>(lock.pData);
    }
    return result;
}

HRESULT CResourceBuffer::Unlock()
{
    return m_PersistentAddress ? S_OK : CResource::Unlock();
}

bool CResourceBuffer::MoveToAllocation(Orrin3D::AllocationHandle allocation)
{
    if (m_PersistentAddress) {
        (void)CResource::Unlock();
        m_PersistentAddress = nullptr;
    }
    return CResource::MoveToAllocation(allocation);
}

void CResourceBuffer::LeaveAllocation()
{
    if (m_PersistentAddress) {
        (void)CResource::Unlock();
        m_PersistentAddress = nullptr;
    }
    CResource::LeaveAllocation();
}

namespace {

// Uploads the application's data and clears what an index fetch may read beyond it.
bool InitializeBufferContents(CResource& buffer, const D3D10_DDIARG_SUBRESOURCE_UP* initialData)
{
    if (initialData && !buffer.GetHost().UpdateSubresource(buffer, 0, nullptr, initialData->pSysMem,
                                                           initialData->SysMemPitch, initialData->SysMemSlicePitch)) {
        return false;
    }
    const uint32_t width = buffer.GetMip(0).TexelWidth;
    if (!buffer.Description().Has(D3D10_DDI_BIND_INDEX_BUFFER) || width % kIndexFetchGranule == 0) {
        return true;
    }
    const uint32_t end = std::min(Plinth::AlignUp(width, kIndexFetchGranule), buffer.GetLayout().LockSize);
    D3DDDICB_LOCK lock = {};
    lock.Flags = kWriteEntire;
    if (buffer.Lock(lock) != S_OK || !lock.pData) {
        return false;
    }
    if (end > width) {
        std::memset(static_cast<std::byte*>(lock.pData) + width, 0, end - width);
    }
    return buffer.Unlock() == S_OK;
}

} // namespace

bool CResourceBuffer::InitializeContents(const D3D10_DDIARG_SUBRESOURCE_UP* initialData)
{
    return InitializeBufferContents(*this, initialData);
}

bool CResourceBuffer::FinishCreation()
{
    if (GetClass() != ResourceClass::StreamOutputBuffer) {
        return true;
    }
    if (Failed(Orrin3D::CStreamBufferState::Create(GetMip(0).TexelWidth, m_Hardware.Get(), m_StreamState))) {
        return false;
    }
    // The counters come with the buffer, so that the twins through which command lists record it share them.
    Orrin3D::CContext* context = GetHost().GetHardwareContext();
    return !context || context->GetStateProcessor().AcquireResourceView(m_StreamState.Get());
}

// Vertex and index buffers.

bool CResourceBufferVBIB::InitializeContents(const D3D10_DDIARG_SUBRESOURCE_UP* initialData)
{
    return InitializeBufferContents(*this, initialData);
}

CResourceBufferVBIB::~CResourceBufferVBIB()
{
    if (m_Entries.empty()) {
        return;
    }
    if (m_Entries[m_Current].Address) {
        UnlockAll();
    }
    // A draw of the batch being recorded may still read an entry that a discard or an update has since left, and the
    // base class flushes for the current entry alone: freed unsubmitted, such an entry would reach the kernel as a
    // handle of no allocation, and the batch that names it would be lost.
    const bool unsubmitted =
        std::ranges::any_of(m_Entries, [&](const SEntry& entry) { return m_Host.HasUnsubmittedUse(*entry.Hardware); });
    if (unsubmitted && !m_Host.IsDeferred()) {
        m_Host.Flush();
    }
    for (uint32_t index = 0; index < m_Entries.size(); ++index) {
        if (index != m_Current && !m_RuntimeHandle) {
            Deallocate(m_Entries[index].Hardware->GetAllocationHandle());
        }
    }
    m_Hardware = m_Entries[m_Current].Hardware;
}

HRESULT CResourceBufferVBIB::Lock(D3DDDICB_LOCK& lock)
{
    HRESULT result = S_OK;
    if (m_Entries.empty()) {
        m_Entries.push_back({m_Hardware, nullptr});
        m_Current = 0;
        result = LockAll(kWriteEntire);
        if (result != S_OK) {
            // The ring is made only of memory that the kernel handed out: the next map asks it again.
            m_Entries.clear();
            lock.hAllocation = m_Hardware->GetAllocationHandle();
            lock.pData = nullptr;
            return result;
        }
    } else if (lock.Flags & D3DDDI_LOCK_DISCARD) {
        result = Rename(lock.Flags);
    }
    if (result == S_OK && !(lock.Flags & (D3DDDI_LOCK_DISCARD | D3DDDI_LOCK_IGNORESYNC))) {
        result = WaitForCurrent(lock.Flags);
    }
    const SEntry& entry = m_Entries[m_Current];
    m_Hardware = entry.Hardware;
    lock.hAllocation = entry.Hardware->GetAllocationHandle();
    lock.pData = entry.Address;
    return result;
}

bool CResourceBufferVBIB::MoveToAllocation(Orrin3D::AllocationHandle allocation)
{
    UnlockAll();
    m_Entries.clear();
    m_Current = 0;
    return CResource::MoveToAllocation(allocation);
}

void CResourceBufferVBIB::LeaveAllocation()
{
    UnlockAll();
    m_Entries.clear();
    m_Current = 0;
    CResource::LeaveAllocation();
}

HRESULT CResourceBufferVBIB::Rename(uint32_t flags)
{
    m_Current = (m_Current + 1) % GetEntryCount();
    SEntry& entry = m_Entries[m_Current];
    // Whether a draw read the entry since it moved is the ring's own record: the pending bits of its bindings are not
    // that, since a copy or a view that reads the buffer sets bits that no vertex or index binding clears again, and
    // memory that a held draw still reads would be handed out as if it were fresh.
    // An entry whose lock was refused before holds no memory to hand out: it is locked again below.
    if ((std::exchange(entry.Fresh, false) || !m_Host.IsBusy(*entry.Hardware)) && entry.Address) {
        return S_OK;
    }
    const uint64_t size = GetLayout().RenderSize;
    HRESULT result = S_OK;
    if (m_Current == 0 && GetEntryCount() < kMostEntries && size * (GetEntryCount() + 1) < kMostBytes && Grow(result)) {
        return result;
    }
    UnlockAll();
    m_Current = 0;
    // The caller's word that no unsubmitted batch names the memory was said of the entry current before the discard.
    // Any other entry may be read by a draw of the batch being recorded, which must keep what it reads: each entry
    // says so for itself.
    const HRESULT locked = LockAll(flags & ~D3DDDI_LOCK_NOEXISTINGREFERENCE, true);
    m_Entries[m_Current].Fresh = false;
    return locked;
}

// The entries stay locked, so their held mappings never wait. A lock that neither discards nor ignores the processor
// must see what queued work writes and must not write what it still reads: it locks the current entry again with the
// caller's waiting, once any work that names the entry has been submitted. Nothing is locked when nothing queued
// names the entry.
HRESULT CResourceBufferVBIB::WaitForCurrent(uint32_t flags)
{
    SEntry& entry = m_Entries[m_Current];
    if (entry.Address && !m_Host.IsBusy(*entry.Hardware)) {
        return S_OK;
    }
    if (m_Host.HasUnsubmittedUse(*entry.Hardware)) {
        m_Host.Flush();
    }
    const Orrin3D::AllocationHandle allocation = entry.Hardware->GetAllocationHandle();
    if (entry.Address) {
        entry.Address = nullptr;
        static_cast<void>(CallUnlock({&allocation, 1}));
    }
    constexpr uint32_t kCallersWait = D3DDDI_LOCK_DONOTWAIT | D3DDDI_LOCK_IGNOREREADSYNC;
    D3DDDICB_LOCK lock = {};
    lock.hAllocation = allocation;
    lock.Flags = kWriteEntire | (flags & kCallersWait);
    const HRESULT result = CallLock(lock);
    if (result != S_OK) {
        // Still drawing: the entry stays locked as the ring keeps it, and the caller hears why it gets no memory.
        lock.Flags = kWriteEntire | D3DDDI_LOCK_IGNORESYNC;
        if (CallLock(lock) != S_OK) {
            return result;
        }
    }
    entry.Hardware->SetAllocationHandle(lock.hAllocation);
    entry.Address = static_cast<std::byte*>(lock.pData);
    return result;
}

bool CResourceBufferVBIB::Grow(HRESULT& result)
{
    const Orrin3D::AllocationHandle allocation = Allocate();
    if (allocation == 0) {
        return false;
    }
    CRef<Orrin3D::CResource> hardware;
    if (!CreateHardwareResource(allocation, nullptr, hardware)) {
        Deallocate(allocation);
        return false;
    }
    hardware->SetLayout(&GetLayout());
    D3DDDICB_LOCK lock = {};
    lock.hAllocation = allocation;
    lock.Flags = kWriteEntire;
    result = CallLock(lock);
    if (result != S_OK) {
        Deallocate(allocation);
        return true;
    }
    hardware->SetAllocationHandle(lock.hAllocation);
    m_Current = GetEntryCount();
    m_Entries.push_back({std::move(hardware), static_cast<std::byte*>(lock.pData)});
    return true;
}

HRESULT CResourceBufferVBIB::LockAll(uint32_t flags, bool vouchEach)
{
    for (SEntry& entry : m_Entries) {
        D3DDDICB_LOCK lock = {};
        lock.hAllocation = entry.Hardware->GetAllocationHandle();
        lock.Flags = flags;
        if (vouchEach && !m_Host.HasUnsubmittedUse(*entry.Hardware)) {
            lock.Flags |= D3DDDI_LOCK_NOEXISTINGREFERENCE;
        }
        if (CallLock(lock) != S_OK) {
            m_Host.Flush();
            lock.Flags |= D3DDDI_LOCK_NOEXISTINGREFERENCE;
            if (const HRESULT result = CallLock(lock); result != S_OK) {
                return result;
            }
        }
        entry.Fresh = (flags & D3DDDI_LOCK_DISCARD) && lock.hAllocation != entry.Hardware->GetAllocationHandle();
        entry.Hardware->SetAllocationHandle(lock.hAllocation);
        entry.Address = static_cast<std::byte*>(lock.pData);
    }
    return S_OK;
}

// One call for each locked entry, so that unlocking needs no memory: the destructor unlocks too, and a list
// refused there would end the process with the entries still locked.
void CResourceBufferVBIB::UnlockAll()
{
    for (SEntry& entry : m_Entries) {
        if (entry.Address) {
            const Orrin3D::AllocationHandle allocation = entry.Hardware->GetAllocationHandle();
            entry.Address = nullptr;
            static_cast<void>(CallUnlock({&allocation, 1}));
        }
    }
}

// Volumes.

CResource& CResource3D::Holder()
{
    CResource* twin = GetExistingShadow();
    return twin ? *twin : *this;
}

bool CResource3D::AllocateSystemCopy(uint32_t subresource)
{
    if (m_SystemCopies.empty()) {
        m_SystemCopies.resize(GetSubresourceCount());
    }
    if (subresource >= GetSubresourceCount()) {
        return true;
    }
    SSystemCopy& copy = m_SystemCopies[subresource];
    if (copy.Data) {
        return false;
    }
    const uint32_t bits = GetFormatInfo(GetFormat()).BitsPerElement;
    const uint32_t rowPitch = bits * GetSubresourceWidthInElements(subresource) / 8;
    const uint32_t depthPitch = rowPitch * GetSubresourceHeightInElements(subresource);
    const uint64_t size = uint64_t{depthPitch} * GetSubresourceDepth(subresource);
    copy.Data.reset(static_cast<std::byte*>(CAllocator::Allocate(size)));
    if (!copy.Data) {
        return false;
    }
    copy.RowPitch = rowPitch;
    copy.DepthPitch = depthPitch;
    return true;
}

namespace {

// Where slice `z` of a level lies in the locked memory of a volume.
SMappedSubresource VolumeSlice(const Tallow::ResourceInfo& layout, std::byte* base, uint32_t mip, uint32_t z)
{
    const Tallow::SSubresourceOffset offset =
        Tallow::ResourceInfoGetOffset(layout, {.ArrayIndex = 0, .MipLevel = mip, .Slice = z});
    return {base + offset.LockOffset, offset.LockPitch, 0};
}

} // namespace

bool CResource3D::CopyToSystemCopy(uint32_t subresource, std::byte* base, D3D10_DDI_MAP type,
                                   SMappedSubresource& mapped)
{
    if (subresource >= GetSubresourceCount()) {
        return false;
    }
    (void)AllocateSystemCopy(subresource);
    const SSystemCopy& copy = m_SystemCopies[subresource];
    if (!copy.Data) {
        return false;
    }
    // The unmap writes the whole copy back, so a map for writing alone must also hand out what the level holds: only
    // a discard may leave the words that it does not write undefined.
    if (type != D3D10_DDI_MAP_WRITE_DISCARD) {
        const uint32_t mip = GetMipLevel(subresource);
        const uint32_t rows = GetSubresourceHeightInElements(subresource);
        for (uint32_t z = 0; z < GetSubresourceDepth(subresource); ++z) {
            const SMappedSubresource slice = VolumeSlice(Holder().GetLayout(), base, mip, z);
            Plinth::MemCopy2D(copy.Data.get() + size_t{z} * copy.DepthPitch, copy.RowPitch, slice.Data, slice.RowPitch,
                              copy.RowPitch, rows);
        }
    }
    mapped = {copy.Data.get(), copy.RowPitch, copy.DepthPitch};
    return true;
}

bool CResource3D::CopyFromSystemCopy(uint32_t subresource, std::byte* base)
{
    if (subresource >= m_SystemCopies.size() || !m_SystemCopies[subresource].Data) {
        return false;
    }
    const SSystemCopy& copy = m_SystemCopies[subresource];
    const uint32_t mip = GetMipLevel(subresource);
    const uint32_t rows = GetSubresourceHeightInElements(subresource);
    for (uint32_t z = 0; z < GetSubresourceDepth(subresource); ++z) {
        const SMappedSubresource slice = VolumeSlice(Holder().GetLayout(), base, mip, z);
        Plinth::MemCopy2D(slice.Data, slice.RowPitch, copy.Data.get() + size_t{z} * copy.DepthPitch, copy.RowPitch,
                          copy.RowPitch, rows);
    }
    return true;
}

bool CResource3D::FillSystemCopy(uint32_t subresource, std::byte* base, D3D10_DDI_MAP type, SMappedSubresource& mapped)
{
    if (!NeedsSystemCopy(subresource)) {
        return true;
    }
    if (!CopyToSystemCopy(subresource, base, type, mapped)) {
        return false;
    }
    (void)Holder().Unlock();
    return true;
}

bool CResource3D::FlushSystemCopy(uint32_t subresource)
{
    if (!NeedsSystemCopy(subresource)) {
        return true;
    }
    CResource& holder = Holder();
    D3DDDICB_LOCK lock = {};
    lock.Flags = D3DDDI_LOCK_WRITEONLY | (holder.IsTiled() ? kTiledLock : 0);
    if (holder.Lock(lock) != S_OK) {
        return false;
    }
    return CopyFromSystemCopy(subresource, static_cast<std::byte*>(lock.pData));
}

} // namespace D3D10
