#pragma once

#include "orrin3d/transport/graphics_heap_allocator.h"
#include "orrin3d/transport/resource_manager.h"

#include <mutex>
#include <vector>

namespace Orrin3D {

class CGraphicsHeapManager;

// A small piece of memory that the processor writes and the CPU reads. When its last reference goes it returns to its
// manager, which keeps it out of use until its fence has passed.
class CGraphicsHeapBlock : public Plinth::CObject<CAllocator> {
public:
    CGraphicsHeapBlock(CGraphicsHeapManager& manager, CGraphicsHeapAllocator::Block block, CPrivateResource& heap);
    ~CGraphicsHeapBlock() override;

    // Null while the heaps are unlocked.
    std::byte* GetCpuAddress() const;

    // Puts the block's heap on the allocation list of any context of the device.
    Status ReferenceBlock(CPrivateResourceManager& resources, SAllocationAddress& address) const;

    // Of the last work that writes the block.
    void SetFence(Fence fence) { m_Fence = fence; }

private:
    Plinth::CRef<CGraphicsHeapManager> m_Manager;
    CGraphicsHeapAllocator::Block m_Block;
    CPrivateResource& m_Heap;
    uint32_t m_OffsetInHeap;
    Fence m_Fence = 0;
};

// The result memory of an immediate context's queries: pages that stay mapped, and that are added as they are needed.
class CGraphicsHeapManager : public Plinth::CObject<CAllocator> {
public:
    static constexpr uint32_t kHeapSize = 4096;
    static constexpr uint32_t kMostHeaps = 4096;

    explicit CGraphicsHeapManager(CPrivateResourceManager& resources, uint32_t mostHeaps = kMostHeaps);
    Status Initialize();

    // When all is taken, waits for the blocks that were freed first; NoCommandSpace if their work is not submitted.
    Status AllocateBlock(uint32_t size, Plinth::CRef<CGraphicsHeapBlock>& block);

    bool LockHeaps();
    bool UnlockHeaps();

private:
    friend CGraphicsHeapBlock;

    struct SPendingFree {
        Fence LastUse;
        CGraphicsHeapAllocator::Block Block;
    };

    void FreeBlock(CGraphicsHeapAllocator::Block block, Fence lastUse);
    Status ReclaimOldestFence();
    Status AddHeap();

    Plinth::CRef<CPrivateResourceManager> m_Resources;
    uint32_t m_MostHeaps;
    std::recursive_mutex m_Mutex;
    CGraphicsHeapAllocator m_Allocator;
    std::vector<Plinth::CRef<CPrivateResource>> m_Heaps;
    Plinth::CLinkedList<SPendingFree, CAllocator> m_PendingFrees; // by rising fence
};

} // namespace Orrin3D
