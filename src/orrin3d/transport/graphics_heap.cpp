/*
 * Hands out small CPU-readable blocks from heaps of 4096 bytes and reuses each once its last write
 * has passed. One allocator spans the offsets of all heaps from the start, while the heaps
 * themselves are created when a block first lands in them. A block returns its range on
 * destruction, and if its fence has not passed, the range waits in a list that AllocateBlock draws
 * on when space runs out.
 */
#include "orrin3d/transport/graphics_heap.h"

namespace Orrin3D {
namespace {

constexpr uint32_t kBlockAlignment = 64;

} // namespace

// The plain reference to the heap stays valid because the block holds the manager, which keeps its
// heaps until it is destroyed.
CGraphicsHeapBlock::CGraphicsHeapBlock(CGraphicsHeapManager& manager, CGraphicsHeapAllocator::Block block,
                                       CPrivateResource& heap)
    : m_Manager(&manager), m_Block(block), m_Heap(heap), m_OffsetInHeap(block->Offset % CGraphicsHeapManager::kHeapSize)
{
}

CGraphicsHeapBlock::~CGraphicsHeapBlock()
{
    m_Manager->FreeBlock(m_Block, m_Fence);
}

std::byte* CGraphicsHeapBlock::GetCpuAddress() const
{
    return m_Heap.GetMapping() ? m_Heap.GetMapping() + m_OffsetInHeap : nullptr;
}

Status CGraphicsHeapBlock::ReferenceBlock(CPrivateResourceManager& resources, SAllocationAddress& address) const
{
    RETURN_IF_FAILED(resources.ReferenceResource(m_Heap, Access::Write, address));
    address.Offset = m_OffsetInHeap;
    return Status::Success;
}

CGraphicsHeapManager::CGraphicsHeapManager(CPrivateResourceManager& resources, uint32_t mostHeaps)
    : m_Resources(&resources), m_MostHeaps(mostHeaps)
{
}

Status CGraphicsHeapManager::Initialize()
{
    // The product is taken in 32 bits, so the heap count must stay below 1,048,576. The default of
    // 4096 gives 16,777,216 bytes.
    RETURN_IF_FAILED(m_Allocator.Grow(m_MostHeaps * kHeapSize));
    return AddHeap();
}

Status CGraphicsHeapManager::AddHeap()
{
    Plinth::CRef<CPrivateResource> heap;
    RETURN_IF_FAILED(m_Resources->CreateResource(PrivateResourceKind::Results, kHeapSize, Binding::Auxiliary, heap));
    if (!heap->Lock(LockMode::WriteNoWait)) {
        return m_Heaps.empty() ? Status::OutOfGraphicsMemory : Status::NoHeapSpace;
    }
    return CatchOutOfMemory([&] { m_Heaps.push_back(heap); });
}

Status CGraphicsHeapManager::AllocateBlock(uint32_t size, Plinth::CRef<CGraphicsHeapBlock>& block)
{
    const std::scoped_lock lock(m_Mutex);

    CGraphicsHeapAllocator::Block range;
    Status status = m_Allocator.Allocate(size, kBlockAlignment, kHeapSize, range);
    // Each pass frees at least one block, so the loop ends. More than one may be needed, as the
    // freed pieces can be too small or lie apart.
    while (status == Status::NoHeapSpace && !m_PendingFrees.IsEmpty()) {
        RETURN_IF_FAILED(ReclaimOldestFence());
        status = m_Allocator.Allocate(size, kBlockAlignment, kHeapSize, range);
    }
    RETURN_IF_FAILED(status);

    // Blocks cross no heap boundary, so one index is enough: offset 8256 is byte 64 of heap 2.
    const uint32_t heap = range->Offset / kHeapSize;
    while (Succeeded(status) && heap >= m_Heaps.size()) {
        status = AddHeap();
    }
    if (Succeeded(status)) {
        // This resets the caller's reference, which may destroy an older block and enter FreeBlock
        // on this thread, so the mutex has to be recursive.
        status = CreateObject<CGraphicsHeapBlock>(block, *this, range, *m_Heaps[heap]);
    }
    if (Failed(status)) {
        m_Allocator.Free(range);
    }
    return status;
}

void CGraphicsHeapManager::FreeBlock(CGraphicsHeapAllocator::Block block, Fence lastUse)
{
    const std::scoped_lock lock(m_Mutex);
    if (!m_Resources->IsFencePending(lastUse) && m_Resources->IsResourceIdle(lastUse)) {
        m_Allocator.Free(block);
        return;
    }

    auto position = m_PendingFrees.end();
    // Stopping behind equal fences keeps them adjacent, as ReclaimOldestFence needs: 7 added to 5,
    // 7, 9 gives 5, 7, 7, 9.
    while (position != m_PendingFrees.begin() && std::prev(position)->LastUse > lastUse) {
        --position;
    }
    // A block that cannot be remembered stays out of use.
    std::ignore = m_PendingFrees.InsertBefore(position, {lastUse, block});
}

Status CGraphicsHeapManager::ReclaimOldestFence()
{
    const Fence oldest = m_PendingFrees.Front().LastUse;
    // Work not yet submitted cannot finish, so waiting here would never end. The caller has to
    // submit first.
    if (m_Resources->IsFencePending(oldest)) {
        return Status::NoCommandSpace;
    }
    m_Resources->WaitForFence(oldest);
    while (!m_PendingFrees.IsEmpty() && m_PendingFrees.Front().LastUse == oldest) {
        m_Allocator.Free(m_PendingFrees.PopFront().Block);
    }
    return Status::Success;
}

bool CGraphicsHeapManager::LockHeaps()
{
    const std::scoped_lock lock(m_Mutex);
    bool allLocked = true;
    for (const Plinth::CRef<CPrivateResource>& heap : m_Heaps) {
        // The operator does not short-circuit, so a failure does not keep later heaps from being
        // tried.
        allLocked &= heap->GetMapping() || heap->Lock(LockMode::WriteNoWait);
    }
    return allLocked;
}

bool CGraphicsHeapManager::UnlockHeaps()
{
    const std::scoped_lock lock(m_Mutex);
    bool allUnlocked = true;
    for (const Plinth::CRef<CPrivateResource>& heap : m_Heaps) {
        // Blocks compute their address from the current mapping, so a pointer from GetCpuAddress
        // must not be kept across an unlock.
        allUnlocked &= heap->Unlock();
    }
    return allUnlocked;
}

} // namespace Orrin3D
