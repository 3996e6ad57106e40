#pragma once

#include "orrin3d/transport/indirect_state.h"
#include "orrin3d/transport/resource_manager.h"

namespace Orrin3D {

// What the memory manager asks of the state processor.
class IIndirectStateOwner {
public:
    // Puts the heap on the allocation list and makes it the base of its kind of state.
    virtual Status BindHeap(HeapKind kind, CIndirectStateHeap& heap) = 0;

    // All state in the heap is lost, and has to be written again.
    virtual void MarkHeapDirty(HeapKind kind) = 0;

    // Has the next emission invalidate the processor's instruction, state and constant caches.
    virtual void InvalidateStateCaches() = 0;

    // A heap could not be mapped again: forget all state.
    virtual void ReemitAfterSubmission() = 0;

protected:
    ~IIndirectStateOwner() = default;
};

// Owns the heaps that hold the state which commands point to, on all generations. A heap is carved from front to
// back. When it is full it is replaced by a larger one or, at its greatest size, discarded.
class CIndirectStateMemoryManager : public Plinth::CObject<CAllocator> {
public:
    static Status Create(CContextBase& context, IIndirectStateOwner& owner,
                         Plinth::CRef<CIndirectStateMemoryManager>& manager);

    CIndirectStateMemoryManager(CContextBase& context, IIndirectStateOwner& owner);
    ~CIndirectStateMemoryManager() override;
    Status Initialize();

    // When the heap is full, all its blocks become invalid and no block is returned. The status is then NotReady
    // (the heap grew), NoHeapSpace with HeapDiscarded (it was at its greatest size and started over), or NoCommandSpace
    // (a heap without memory of its own), and the caller starts its emission over.
    Status AllocateState(HeapKind kind, uint32_t size, uint32_t alignment, Plinth::CRef<CIndirectState>& state);

    // Replaces the block by a fresh one like it; on failure the block stays.
    Status ReallocateState(Plinth::CRef<CIndirectState>& state);

    // The block's bytes stay as they are until the heap is reset, so commands that point to them remain good.
    static void RetireState(Plinth::CRef<CIndirectState>& state);

    // Every batch has to bind the heaps anew.
    Status BindHeaps();

    void ResetHeaps();

    // Makes all the heap's blocks invalid; its space is taken back only by a reset or when it grows.
    void InvalidateHeap(HeapKind kind);

    // Rises whenever the heap starts over, from 1.
    uint64_t GetGeneration(HeapKind kind) const;

    // Null for the surface heap.
    CIndirectStateHeap* GetHeap(HeapKind kind) const { return m_Heaps[static_cast<uint32_t>(kind)].Memory.Get(); }

private:
    struct SHeap {
        Plinth::CRef<CIndirectStateHeap> Memory;
        CIndirectStateLinearAllocator Offsets;
        Plinth::CRef<CHeapGeneration> Generation; // made at Initialize, and kept through every reset
    };

    SHeap& HeapOf(HeapKind kind) { return m_Heaps[static_cast<uint32_t>(kind)]; }
    Status ReplaceHeap(HeapKind kind, uint32_t size);
    Status DiscardHeap(HeapKind kind);
    Status MakeRoom(HeapKind kind, uint32_t request);

    CPrivateResourceManager& m_Resources;
    IIndirectStateOwner& m_Owner;
    std::array<SHeap, CPrivateResourceManager::kStateHeapCount> m_Heaps;
};

// The part of a cache entry that keeps its state in a block.
class CStateBlock {
public:
    CStateBlock(HeapKind heap, uint32_t alignment) : m_HeapKind(heap), m_Alignment(alignment) {}

    // Whether the block is missing or invalid.
    bool NeedsRefresh() const { return !m_Block || !m_Block->IsValid(); }

    // In the heap; 0 without a block.
    uint32_t GetHeapOffset() const { return m_Block ? m_Block->GetOffset() : 0; }

    // Takes a new block and fills it from the source, or with zeros when that is null.
    Status AllocateStateData(CIndirectStateMemoryManager& memory, const void* source, uint32_t size);

    // The same, but an invalid block is replaced by one of its own size.
    Status AllocateStateDataEx(CIndirectStateMemoryManager& memory, const void* source, uint32_t size);

    // Fills the next bytes of the present block.
    Status AppendStateData(const void* source, uint32_t size);

    void ReturnStateBlock() { CIndirectStateMemoryManager::RetireState(m_Block); }

private:
    Plinth::CRef<CIndirectState> m_Block;
    HeapKind m_HeapKind;
    uint32_t m_Alignment;
};

} // namespace Orrin3D
