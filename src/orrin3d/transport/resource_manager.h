#pragma once

#include "orrin3d/hardware/command.h"
#include "orrin3d/hardware/flush_flags.h"
#include "orrin3d/transport/context_base.h"
#include "orrin3d/transport/private_resource.h"
#include "plinth/linked_list.h"

#include <array>
#include <atomic>
#include <span>

namespace Orrin3D {

class CAllocationTable;

// The page in which the processor tells how far it has come.
struct SFencePage {
    static constexpr uint64_t kMarker = 0x0123456789ABCDEF;

    Fence Completed;
    uint64_t Marker; // a page without it is not trusted
    Fence Scratch;   // the target of pipe controls that must write something
    uint64_t Unused;
};
static_assert(sizeof(SFencePage) == 32 && offsetof(SFencePage, Scratch) == 16);

// Ties resources to batches and fences: which allocations a batch needs, when the processor is done with them, and
// when they may be freed.
class CPrivateResourceManager : public Plinth::CObject<CAllocator> {
public:
    static constexpr uint32_t kStateHeapCount = 3;

    explicit CPrivateResourceManager(CContextBase& context);
    Status Initialize();

    CKernelDevice& GetDevice() const { return m_Context.GetDevice(); }
    bool IsDeferred() const { return m_Deferred; }

    // The resource's index in the batch's allocation list. 0 means that the batch has no room for it, which the caller
    // reports as Status::NoCommandSpace.
    uint32_t AddToAllocationList(CResource& resource, Access access);

    // The same, for the address of the resource's first byte.
    Status ReferenceResource(CResource& resource, Access access, SAllocationAddress& address);

    // The fence of the work being recorded. It rises with every draw, dispatch, query end and submission.
    Fence GetCurrentFence() const { return m_CurrentFence.load(std::memory_order_relaxed); }
    Fence GetLastRetiredFence() const { return m_LastRetiredFence.load(std::memory_order_relaxed); }
    void AdvanceFence();

    // After a draw or dispatch.
    void StampBoundResources();

    // Whether the fence belongs to work that is recorded and not yet submitted. From any thread, as a resource may be
    // destroyed on one while the context's own thread records and submits.
    bool IsFencePending(Fence fence) const;

    // Whether the processor has passed the fence. A deferred context never knows.
    bool IsResourceIdle(Fence fence);

    // The fence must have been submitted.
    void WaitForFence(Fence fence);

    // Both are true for no resource.
    bool IsResourceSubmitted(const CResource* resource, Access access) const;
    bool IsResourceComplete(const CResource* resource, Access access);

    // A pipe control that announces the current fence. On a deferred context it only holds the place of one.
    void WriteResourceValue(CCommandWriter& writer, FlushFlags flags);

    // A pipe control that writes the current fence where nobody looks.
    void WriteResourceValueAt16(CCommandWriter& writer, FlushFlags flags);

    // The transport has submitted a batch with these allocations, which ends in a write of the current fence.
    void RetireFence(const CAllocationTable& allocations);

    // The transport has begun a batch.
    void NotifyNewBatch();

    CResource& GetFencePage() const { return *m_FencePage; }

    Status CreateResource(PrivateResourceKind kind, uint32_t size, BindingMask usage,
                          Plinth::CRef<CPrivateResource>& resource);

    // Keeps the reference until the processor, or the command list being recorded, no longer needs the resource.
    void ReleaseResource(Plinth::CRef<CResource> resource);

    // Maps any resource for reading, and leaves it mapped. Null on failure.
    const std::byte* LockForRead(const CResource& resource) const;
    // Maps a resource that the processor is done with for writing, and leaves it mapped. Null on failure.
    std::byte* LockForWrite(const CResource& resource) const;
    bool Unlock(const CResource& resource) const;

    // The heaps of indirect state, which their memory manager publishes here. Some are null.
    std::span<const Plinth::CRef<CIndirectStateHeap>> GetStateHeaps() const { return m_StateHeaps; }
    void SetStateHeap(uint32_t index, CIndirectStateHeap* heap) { m_StateHeaps[index] = heap; }
    bool LockStateResources();
    bool UnlockStateResources();

private:
    bool HasRoomFor(const CResource& resource, const CAllocationTable& table);
    bool HasPassed(Fence fence) const;
    void ProcessPendingReleases();

    CContextBase& m_Context;
    bool m_Deferred;
    Plinth::CRef<CPrivateResource> m_FencePage;
    std::array<Plinth::CRef<CIndirectStateHeap>, kStateHeapCount> m_StateHeaps;
    Plinth::CLinkedList<Plinth::CRef<CResource>, CAllocator> m_PendingReleases;

    // Written only by the context's thread, and read by IsFencePending from any.
    std::atomic<Fence> m_CurrentFence = 2;
    std::atomic<Fence> m_LastRetiredFence = 1;
    Fence m_CompletedFence = 0;

    // Work that exceeds the budget by itself would be refused in every batch, so it is let through the second time.
    Fence m_FirstFenceOfBatch = m_CurrentFence.load(std::memory_order_relaxed);
    bool m_RefusedFirstWork = false;
    bool m_BudgetWaived = false;
};

} // namespace Orrin3D
