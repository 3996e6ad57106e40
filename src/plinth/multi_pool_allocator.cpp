/*
 * Serves small allocations from pools whose index is also their block size in granules, and passes
 * the rest to the heap. A pool first reuses its freed blocks, then cuts new ones from its current
 * chunk, and takes another chunk when that is used up. Free finds the pool again from the size
 * alone, so CObjectLocalAlloc keeps the size and the allocator in a header before each object.
 */
#include "plinth/multi_pool_allocator.h"

#include "plinth/arithmetic.h"

#include <new>
#include <utility>

// AddressSanitizer is told which blocks are free, so that it sees a pooled object being used after its release.
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) static_cast<void>(size)
#define ASAN_UNPOISON_MEMORY_REGION(address, size) static_cast<void>(size)
#endif

namespace Orrin3D {
namespace {

// Stands before every pooled object, so that `delete` finds the way back.
struct alignas(OS::kHeapAlignment) SObjectHeader {
    CMultiPoolAllocator* Allocator;
    size_t BlockSize;
};

void* AllocateOrThrow(size_t size)
{
    if (void* block = CAllocator::Allocate(size)) {
        return block;
    }
    throw std::bad_alloc();
}

} // namespace

CMultiPoolAllocator::CMultiPoolAllocator(std::span<const uint16_t> profile)
{
    for (const size_t size : profile) {
        if (size <= kLargestPooledSize) {
            const size_t granules = Plinth::DivideRoundingUp(size, kGranule);
            m_PoolIndex[granules] = static_cast<uint8_t>(granules);
        }
    }
    // Runs downwards so that each size without a pool takes the next larger one. If the profile
    // marks 1 and 4 granules, 2 and 3 map to 4, size zero maps to 1, and anything above 4 stays 0,
    // the heap.
    for (size_t granules = kSizeClasses - 1; granules-- > 0;) {
        if (m_PoolIndex[granules] == 0) {
            m_PoolIndex[granules] = m_PoolIndex[granules + 1];
        }
    }
}

CMultiPoolAllocator::~CMultiPoolAllocator()
{
    while (m_Chunks) {
        CAllocator::Free(std::exchange(m_Chunks, m_Chunks->Next));
    }
}

size_t CMultiPoolAllocator::PoolIndexFor(size_t size) const
{
    return size <= kLargestPooledSize ? m_PoolIndex[Plinth::DivideRoundingUp(size, kGranule)] : 0;
}

void CMultiPoolAllocator::AddChunk(SPool& pool, size_t blockSize)
{
    const size_t bytes = kBlocksPerChunk * blockSize;
    // The link at the front of the chunk is aligned to a granule, so the blocks behind it are too.
    // If the allocation throws, neither the list nor the pool has changed.
    m_Chunks = new (AllocateOrThrow(sizeof(SLink) + bytes)) SLink{m_Chunks};
    pool.Unused = reinterpret_cast<std::byte*>(m_Chunks + 1);
    pool.End = pool.Unused + bytes;
    ASAN_POISON_MEMORY_REGION(pool.Unused, bytes);
}

void* CMultiPoolAllocator::Allocate(size_t size)
{
    const size_t index = PoolIndexFor(size);
    if (index == 0) {
        return AllocateOrThrow(size);
    }

    SPool& pool = m_Pools[index];
    const size_t blockSize = index * kGranule;
    if (pool.FreeBlocks) {
        // Must come before the next line, which reads the link stored inside the free block.
        ASAN_UNPOISON_MEMORY_REGION(pool.FreeBlocks, blockSize);
        return std::exchange(pool.FreeBlocks, pool.FreeBlocks->Next);
    }
    // Both are null in a fresh pool, so its first allocation also adds a chunk.
    if (pool.Unused == pool.End) {
        AddChunk(pool, blockSize);
    }
    ASAN_UNPOISON_MEMORY_REGION(pool.Unused, blockSize);
    return std::exchange(pool.Unused, pool.Unused + blockSize);
}

void CMultiPoolAllocator::Free(void* block, size_t size) noexcept
{
    const size_t index = PoolIndexFor(size);
    if (index == 0) {
        CAllocator::Free(block);
        return;
    }
    SPool& pool = m_Pools[index];
    // The link overwrites the start of the released block, so it is written before the block is
    // poisoned.
    pool.FreeBlocks = new (block) SLink{pool.FreeBlocks};
    ASAN_POISON_MEMORY_REGION(block, index * kGranule);
}

void* CObjectLocalAlloc::operator new(size_t size, CMultiPoolAllocator& allocator)
{
    const size_t blockSize = sizeof(SObjectHeader) + size;
    // The stored size includes the header, so that Free gets the same size as Allocate and picks
    // the same pool.
    return new (allocator.Allocate(blockSize)) SObjectHeader{&allocator, blockSize} + 1;
}

void CObjectLocalAlloc::operator delete(void* object) noexcept
{
    if (object) {
        SObjectHeader* header = static_cast<SObjectHeader*>(object) - 1;
        header->Allocator->Free(header, header->BlockSize);
    }
}

} // namespace Orrin3D
