// Constant buffers: slots of a block that stays locked, or a CPU shadow that an unlock writes back.

#include "d3d10/resources/creation_rules.h"
#include "d3d10/resources/resource_kinds.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/buffer_state.h"
#include "plinth/memory_copy.h"

#include <algorithm>
#include <cstring>

namespace D3D10 {
namespace {

constexpr uint32_t kWriteEntire = D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_LOCKENTIRE;
constexpr uint32_t kDiscardEntire = kWriteEntire | D3DDDI_LOCK_DISCARD;
// Lock compares against both bits together, so a lock with just one of them is treated as an
// ordinary lock.
constexpr uint32_t kNoOverwrite = D3DDDI_LOCK_IGNORESYNC | D3DDDI_LOCK_DONOTWAIT;

// The block is sized again only after this many frames, from the wraps it made in them.
constexpr uint32_t kFramesPerReview = 16;
// More wraps than this in a frame make the block grow.
constexpr uint32_t kWrapsPerFrameToGrow = 64;
// Growth multiplies the size by the wraps per frame over this: at 65 wraps a frame, a block of
// 4096 bytes becomes 4096 * 65 / 32 = 8320.
constexpr uint32_t kGrowthDivisor = 32;
// The kernel keeps every instance that a discard leaves behind until a lock says that no unsubmitted command names
// the memory. A block still used by the batch being recorded cannot say so; after this many such discards the batch
// is submitted first, so that the kernel can take the earlier instances back.
constexpr uint32_t kMostUnvouchedDiscards = 8;

Orrin3D::CConstantBufferResource& AsConstants(Orrin3D::CResource& hardware)
{
    return static_cast<Orrin3D::CConstantBufferResource&>(hardware);
}

} // namespace

// A ring's memory is a whole block, not one buffer, so the width reported here is the block's.
// Before InitializeContents has set a block size, the size is worked out from the buffer's own
// width.
D3D10DDI_MIPINFO CResourceConstantBuffer::GetLayoutMip() const
{
    D3D10DDI_MIPINFO mip = GetMip(0);
    if (UsesConstantRing(m_Description) && !IsShared()) {
        mip.TexelWidth = mip.PhysicalWidth = m_BlockSize ? m_BlockSize : GetConstantBufferBlockSize(mip.TexelWidth);
    }
    return mip;
}

bool CResourceConstantBuffer::InitializeContents(const D3D10_DDIARG_SUBRESOURCE_UP* initialData)
{
    if (IsShared()) {
        return true;
    }
    const uint32_t byteWidth = GetMip(0).TexelWidth;
    m_Ring = UsesConstantRing(m_Description);
    if (m_Ring) {
        m_BlockSize = m_MinimumBlockSize = GetConstantBufferBlockSize(byteWidth);
        m_Slots = Plinth::CLinearAllocator<CAllocator>(0, m_BlockSize);
        // The block must be locked first, because Publish and the copy below write through
        // m_BlockBase.
        if (LockBlock(kWriteEntire) != S_OK || !TakeSlot()) {
            return false;
        }
        Publish();
        if (initialData) {
            std::memcpy(m_BlockBase + m_SlotOffset, initialData->pSysMem, byteWidth);
        }
        return true;
    }
    if (!Succeeded(Orrin3D::CConstantBufferState::Create(0, byteWidth / Orrin3D::CConstantBufferState::kConstantSize,
                                                         m_Hardware.Get(), m_State))) {
        return false;
    }
    m_Shadow.reset(static_cast<std::byte*>(CAllocator::Allocate(Plinth::AlignUp(byteWidth, kConstantSlotAlignment))));
    if (!m_Shadow) {
        return false;
    }
    // Without a ring the hardware layer is given the shadow as its CPU copy of the constants, so
    // the shadow has to exist before any contents are uploaded.
    AsConstants(*m_Hardware).SetCpuData(m_Shadow.get());
    return !initialData || m_Host.UpdateSubresource(*this, 0, nullptr, initialData->pSysMem, initialData->SysMemPitch,
                                                    initialData->SysMemSlicePitch);
}

bool CResourceConstantBuffer::MoveToAllocation(Orrin3D::AllocationHandle allocation)
{
    // The lock belongs to the old allocation, so it is given back while the hardware resource
    // still names that one.
    if (m_BlockBase) {
        UnlockBlock();
    }
    m_Ring = true;
    m_BlockSize = m_MinimumBlockSize = GetConstantBufferBlockSize(GetMip(0).TexelWidth);
    m_Slots = Plinth::CLinearAllocator<CAllocator>(0, m_BlockSize);
    m_Hardware->SetAllocationHandle(allocation);
    if (LockBlock(kWriteEntire) != S_OK) {
        return false;
    }
    m_SlotOffset = 0;
    const uint32_t constants = GetMip(0).TexelWidth / Orrin3D::CConstantBufferState::kConstantSize;
    m_State.Reset();
    return Succeeded(Orrin3D::CConstantBufferState::Create(0, constants, m_Hardware.Get(), m_State));
}

void CResourceConstantBuffer::LeaveAllocation()
{
    if (m_BlockBase) {
        UnlockBlock();
    }
    CResource::LeaveAllocation();
}

CResourceConstantBuffer::~CResourceConstantBuffer()
{
    if (m_Ring && m_BlockBase) {
        UnlockBlock();
    }
    // Memory that a resize replaced waits for the next review; if none came, it is released here.
    if (m_PendingRelease) {
        Deallocate(m_PendingRelease);
    }
}

// Any result but S_OK counts as a failure. The first one flushes the batch, after which the second
// try can tell the kernel that no unsubmitted command names the memory. If that fails too,
// m_BlockBase is null, which Lock and UnlockBlock test for.
HRESULT CResourceConstantBuffer::LockBlock(uint32_t flags)
{
    D3DDDICB_LOCK lock = {};
    lock.Flags = flags;
    HRESULT result = CResource::Lock(lock);
    if (result != S_OK) {
        m_Host.Flush();
        lock.Flags |= D3DDDI_LOCK_NOEXISTINGREFERENCE;
        result = CResource::Lock(lock);
    }
    m_BlockBase =
        result == S_OK ? CResource::GetSubresourceLayout(0, static_cast<std::byte*>(lock.pData)).Data : nullptr;
    return result;
}

// A block whose lock was refused, or not asked for once the device was lost, holds no lock to give back.
void CResourceConstantBuffer::UnlockBlock()
{
    if (m_BlockBase) {
        (void)CResource::Unlock();
    }
    m_BlockBase = nullptr;
}

bool CResourceConstantBuffer::TakeSlot()
{
    const std::optional<uint64_t> offset = m_Slots.Allocate(GetMip(0).TexelWidth, kConstantSlotAlignment);
    if (!offset) {
        return false;
    }
    m_SlotOffset = static_cast<uint32_t>(*offset);
    // An existing state object is just moved to the new slot. One is created for the first slot,
    // and again after Resize has dropped it.
    if (m_State) {
        m_State->SetOffset(m_SlotOffset);
        return true;
    }
    const uint32_t constants = GetMip(0).TexelWidth / Orrin3D::CConstantBufferState::kConstantSize;
    return Succeeded(Orrin3D::CConstantBufferState::Create(m_SlotOffset, constants, m_Hardware.Get(), m_State));
}

// Tells the hardware layer where the constants are now.
void CResourceConstantBuffer::Publish()
{
    AsConstants(*m_Hardware).SetCpuData(m_BlockBase + m_SlotOffset);
    m_Hardware->Tracker().MarkChanged();
}

// In a ring, a discard moves to a fresh slot, a no-overwrite lock returns the current slot without
// asking the kernel, and any other lock takes the whole block again.
HRESULT CResourceConstantBuffer::Lock(D3DDDICB_LOCK& lock)
{
    if (!m_Ring) {
        return LockShadow(lock);
    }
    HRESULT result = S_OK;
    if (lock.Flags & D3DDDI_LOCK_DISCARD) {
        const uint32_t byteWidth = GetMip(0).TexelWidth;
        // The free bytes may hold the buffer and yet be too few once its start is aligned, so the
        // padding counts as well.
        const uint32_t padding = Plinth::AlignUp(m_Slots.GetUsed(), kConstantSlotAlignment) - m_Slots.GetUsed();
        if (m_Slots.GetAvailable() < byteWidth + padding) {
            result = Wrap();
        }
        if (result == S_OK && !TakeSlot()) {
            result = E_OUTOFMEMORY;
        }
    } else if ((lock.Flags & kNoOverwrite) != kNoOverwrite) {
        // This lock carries neither of the no-overwrite flags, so the kernel may wait for the
        // processor before the current slot is handed out again.
        UnlockBlock();
        result = LockBlock(kWriteEntire);
    }
    // A no-overwrite lock makes no attempt of its own, so it can arrive here with S_OK and no
    // block, left by an earlier lock that failed.
    if (result != S_OK || !m_BlockBase) {
        return result != S_OK ? result : E_OUTOFMEMORY;
    }
    Publish();
    lock.hAllocation = GetAllocationHandle();
    lock.pData = m_BlockBase + m_SlotOffset;
    return S_OK;
}

// Starts the block over from offset 0 in fresh memory. The unlock comes before ReviewSize, which
// may replace the allocation, and the new lock comes last so that it applies to whichever
// allocation is then current.
HRESULT CResourceConstantBuffer::Wrap()
{
    UnlockBlock();
    m_Slots.SetUsed(0);
    ++m_WrapsSinceReview;
    ReviewSize();
    uint32_t flags = kDiscardEntire;
    if (!m_Host.IsDeferred()) {
        if (m_Host.HasUnsubmittedUse(*m_Hardware) && ++m_UnvouchedDiscards >= kMostUnvouchedDiscards) {
            m_Host.Flush();
        }
        // Asked again because the flush above may just have ended the use.
        if (!m_Host.HasUnsubmittedUse(*m_Hardware)) {
            flags |= D3DDDI_LOCK_NOEXISTINGREFERENCE;
            m_UnvouchedDiscards = 0;
        }
    }
    return LockBlock(flags);
}

// Runs only from Wrap, so a block that never fills keeps its size. The first call merely sets the
// starting point, for which UINT32_MAX stands as "not yet reviewed".
void CResourceConstantBuffer::ReviewSize()
{
    const uint32_t presents = m_Host.GetPresentCount();
    if (m_PresentsAtReview == UINT32_MAX) {
        m_PresentsAtReview = presents;
        m_WrapsSinceReview = 0;
        return;
    }
    const uint32_t frames = presents - m_PresentsAtReview;
    // At least 17 frames have passed beyond this point, which also keeps the divisions below from
    // dividing by zero.
    if (frames <= kFramesPerReview) {
        return;
    }
    const uint32_t wraps = m_WrapsSinceReview;
    const uint32_t perFrame = wraps / frames;
    // The memory replaced at an earlier review has now been left alone for a whole review period.
    // It must go before Resize stores another handle in the same field.
    if (m_PendingRelease) {
        Deallocate(m_PendingRelease);
        m_PendingRelease = 0;
    }
    uint32_t size = m_BlockSize;
    if (m_BlockSize < kLargestConstantBlock && perFrame > kWrapsPerFrameToGrow) {
        size = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t{m_BlockSize} * perFrame / kGrowthDivisor, kLargestConstantBlock));
    } else if (m_BlockSize > m_MinimumBlockSize && frames > wraps) {
        // Shrinking on every second chance keeps a block that alternates between two loads from thrashing.
        if (!m_SkipShrink) {
            // The new size is half of what an average frame used: 17 wraps of 65536 bytes in 34
            // frames give 17 * 65536 / 68 = 16384.
            size = std::max<uint32_t>(m_MinimumBlockSize,
                                      static_cast<uint32_t>(uint64_t{wraps} * m_BlockSize / (2ull * frames)));
        }
        m_SkipShrink = !m_SkipShrink;
    }
    if (size != m_BlockSize) {
        Resize(size);
    }
    m_PresentsAtReview = presents;
    m_WrapsSinceReview = 0;
}

// Must be called with the block unlocked and its slots reset, as Wrap does. The new size is set
// before the memory is replaced because GetLayoutMip reports it; on failure the old size returns
// and the old memory stays in use.
void CResourceConstantBuffer::Resize(uint32_t size)
{
    const uint32_t old = m_BlockSize;
    m_BlockSize = size;
    Orrin3D::AllocationHandle previous = 0;
    if (!ReplaceMemory(previous)) {
        m_BlockSize = old;
        return;
    }
    m_Slots.SetSize(size);
    m_PendingRelease = previous;
    m_State.Reset();
}

HRESULT CResourceConstantBuffer::LockShadow(D3DDDICB_LOCK& lock)
{
    const HRESULT result = CResource::Lock(lock);
    if (result != S_OK) {
        return result;
    }
    // The caller writes to the shadow, while the real address is kept for Unlock to copy to.
    m_LockedAddress = static_cast<std::byte*>(lock.pData);
    lock.pData = m_Shadow.get();
    return S_OK;
}

HRESULT CResourceConstantBuffer::Unlock()
{
    // The block stays locked between maps, so later no-overwrite locks can use it at once.
    if (m_Ring) {
        return S_OK;
    }
    if (GetMapType() != D3D10_DDI_MAP_READ && m_LockedAddress) {
        Plinth::MemCopyAligned16(m_LockedAddress, m_Shadow.get(), GetMip(0).TexelWidth);
    }
    m_LockedAddress = nullptr;
    return CResource::Unlock();
}

SMappedSubresource CResourceConstantBuffer::GetSubresourceLayout(uint32_t subresource, std::byte* base) const
{
    SMappedSubresource mapped = CResource::GetSubresourceLayout(subresource, base);
    // In a ring the pitches describe the one buffer that the caller mapped, not the block around
    // it.
    mapped.RowPitch = mapped.DepthPitch = m_Ring ? GetMip(0).TexelWidth : mapped.RowPitch;
    return mapped;
}

} // namespace D3D10
