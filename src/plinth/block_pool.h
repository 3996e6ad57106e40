// Blocks of one size kept for reuse, so that objects made and dropped at a steady rate on several threads cost no heap
// allocation once the pool holds as many as are alive at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

namespace Plinth {

// Each block begins with a header naming the pool it goes back to (none for a block of the heap), so that an object
// placed in a pool is deleted as any other. The pool must outlive its blocks.
template <typename Allocator>
class CBlockPool {
public:
    // Blocks of at least `objectBytes`, of which at most `keptBlocks` freed ones are kept.
    CBlockPool(size_t objectBytes, uint32_t keptBlocks) : m_ObjectBytes(objectBytes), m_KeptLimit(keptBlocks) {}
    ~CBlockPool()
    {
        while (SFreeBlock* block = m_Free) {
            m_Free = block->Next;
            Allocator::Free(block);
        }
    }
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;

    // Room for an object of `size` bytes: a kept block, or a new one; null without memory.
    void* Allocate(size_t size) noexcept
    {
        if (size > m_ObjectBytes) {
            return AllocateUnpooled(size);
        }
        {
            const std::lock_guard lock(m_Lock);
            if (SFreeBlock* block = m_Free) {
                m_Free = block->Next;
                --m_Kept;
                return Place(block, this);
            }
        }
        void* block = Allocator::Allocate(kHeaderBytes + m_ObjectBytes);
        return block ? Place(block, this) : nullptr;
    }

    // Room from the heap that goes back to it.
    static void* AllocateUnpooled(size_t size) noexcept
    {
        void* block = Allocator::Allocate(kHeaderBytes + size);
        return block ? Place(block, nullptr) : nullptr;
    }

    // Gives back what either Allocate returned.
    static void Free(void* object) noexcept
    {
        if (!object) {
            return;
        }
        void* block = static_cast<std::byte*>(object) - kHeaderBytes;
        CBlockPool* pool = static_cast<SHeader*>(block)->Pool;
        if (pool) {
            pool->Keep(block);
        } else {
            Allocator::Free(block);
        }
    }

    uint32_t GetKeptCount()
    {
        const std::lock_guard lock(m_Lock);
        return m_Kept;
    }

private:
    struct SHeader {
        CBlockPool* Pool;
    };
    struct SFreeBlock {
        SFreeBlock* Next;
    };
    // The header keeps the object as aligned as the heap's own blocks.
    static constexpr size_t kHeaderBytes = std::max(sizeof(SHeader), alignof(std::max_align_t));

    static void* Place(void* block, CBlockPool* pool) noexcept
    {
        static_cast<SHeader*>(block)->Pool = pool;
        return static_cast<std::byte*>(block) + kHeaderBytes;
    }

    void Keep(void* block) noexcept
    {
        {
            const std::lock_guard lock(m_Lock);
            if (m_Kept < m_KeptLimit) {
                auto* free = static_cast<SFreeBlock*>(block);
                free->Next = m_Free;
                m_Free = free;
                ++m_Kept;
                return;
            }
        }
        Allocator::Free(block);
    }

    const size_t m_ObjectBytes;
    const uint32_t m_KeptLimit;
    std::mutex m_Lock;
    SFreeBlock* m_Free = nullptr;
    uint32_t m_Kept = 0;
};

// The base of objects that may be placed in a pool with `new (pool) T(...)`; a plain `new` takes them from the heap,
// and `delete` gives either back where it came from.
template <typename Allocator>
struct CPoolAllocated {
    static void* operator new(size_t size) noexcept { return CBlockPool<Allocator>::AllocateUnpooled(size); }
    static void* operator new(size_t size, CBlockPool<Allocator>& pool) noexcept { return pool.Allocate(size); }
    static void operator delete(void* object) noexcept { CBlockPool<Allocator>::Free(object); }
    static void operator delete(void* object, CBlockPool<Allocator>& /*pool*/) noexcept
    {
        CBlockPool<Allocator>::Free(object);
    }
};

} // namespace Plinth
