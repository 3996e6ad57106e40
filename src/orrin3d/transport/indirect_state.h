#pragma once

#include "orrin3d/transport/private_resource.h"
#include "plinth/linear_allocator.h"

namespace Orrin3D {

enum class HeapKind : uint32_t {
    General, // kernels and scratch space
    Surface, // has no memory: surface states live in the state area of the command buffer
    Dynamic, // samplers, viewports, blend states, constants
};

// Hands out offsets, either in a whole heap or state area, whose first bytes are kept back so that offset 0 can mean
// none, or in a block.
class CIndirectStateLinearAllocator {
public:
    static constexpr uint32_t kReservedBytes = 64;

    CIndirectStateLinearAllocator() = default;
    CIndirectStateLinearAllocator(uint32_t size, bool reserveFirstBytes);

    // Fails with NoHeapSpace in a heap or state area, and with NoStreamSpace in a block.
    Status Allocate(uint32_t size, uint32_t alignment, uint32_t& offset);

    void SetSize(uint32_t size);
    void Rewind() { m_Range.SetUsed(0); }
    uint32_t GetUsed() const { return m_Range.GetUsed(); }
    uint32_t GetAvailable() const { return m_Range.GetAvailable(); }

private:
    Plinth::CLinearAllocator<CAllocator> m_Range;
};

// A heap's contents from one reset to the next, counted. Blocks refer to it with the count that they were made in, so
// that all of them become invalid at once, also those that a shared shader keeps beyond the life of their context. One
// record serves every reset of its heap, so that starting a heap over allocates nothing.
class CHeapGeneration : public Plinth::CObject<CAllocator> {
public:
    uint64_t GetNumber() const { return m_Number.load(std::memory_order_acquire); }
    bool IsCurrent(uint64_t number) const { return GetNumber() == number; }

    // Every block made so far becomes invalid; those made from now on lie in the given heap, or in none.
    void Restart(CIndirectStateHeap* heap)
    {
        m_Number.fetch_add(1, std::memory_order_acq_rel);
        m_Heap.store(heap, std::memory_order_release);
    }
    void SetHeap(CIndirectStateHeap* heap) { m_Heap.store(heap, std::memory_order_release); }

    std::byte* GetMapping(uint64_t number) const
    {
        CIndirectStateHeap* heap = IsCurrent(number) ? m_Heap.load(std::memory_order_acquire) : nullptr;
        return heap ? heap->GetMapping() : nullptr;
    }

private:
    std::atomic<CIndirectStateHeap*> m_Heap = nullptr;
    std::atomic<uint64_t> m_Number = 1;
};

// A block of a heap, which its owner carves further.
class CIndirectState : public Plinth::CObject<CAllocator> {
public:
    CIndirectState(CHeapGeneration& generation, HeapKind heap, uint32_t offset, uint32_t size, uint32_t alignment);

    // False once the block is retired or its heap reset; the owner then has to write its state again.
    bool IsValid() const { return m_Generation && m_Generation->IsCurrent(m_GenerationNumber); }
    void Invalidate() { m_Generation.Reset(); }
    // Makes the block another place of a heap, as if it had been made there.
    void Place(CHeapGeneration& generation, uint32_t offset, uint32_t size, uint32_t alignment);

    HeapKind GetHeapKind() const { return m_HeapKind; }
    uint32_t GetOffset() const { return static_cast<uint32_t>(m_Space.GetBase()); }
    uint32_t GetSize() const { return m_Space.GetSize(); }
    uint32_t GetAlignment() const { return m_Alignment; }
    uint32_t GetRemainingBytes() const { return m_Space.GetAvailable(); }

    // Null for an invalid block, and for one of the heap that has no memory.
    std::byte* GetCpuAddress() const;

    // The next bytes of the block, or null.
    std::byte* SubAllocateStateSpace(uint32_t size, uint32_t alignment);

private:
    Plinth::CRef<CHeapGeneration> m_Generation;
    uint64_t m_GenerationNumber;
    Plinth::CLinearAllocator<CAllocator> m_Space;
    HeapKind m_HeapKind;
    uint32_t m_Alignment;
};

} // namespace Orrin3D
