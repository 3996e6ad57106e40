#pragma once

#include "plinth/allocator.h"

#include <array>
#include <memory_resource>
#include <span>

namespace Orrin3D {

// Pools of fixed-size blocks for the compiler's many small, short-lived objects. An allocation is a pop or a bump and a
// release is a push; the chunks go back to the heap only with the allocator. It is a memory resource, so std::pmr
// containers can live in it too. Failure throws std::bad_alloc. One thread at a time.
class CMultiPoolAllocator final : public std::pmr::memory_resource {
public:
    static constexpr size_t kLargestPooledSize = 1024;
    static constexpr size_t kBlocksPerChunk = 128;

    // The profile lists the object sizes that get a pool, in any order. Sizes that align alike share one.
    explicit CMultiPoolAllocator(std::span<const uint16_t> profile);
    ~CMultiPoolAllocator() override;
    CMultiPoolAllocator(const CMultiPoolAllocator&) = delete;
    CMultiPoolAllocator& operator=(const CMultiPoolAllocator&) = delete;

    // A size that no pool serves comes from the heap. Free must be given the same size.
    void* Allocate(size_t size);
    void Free(void* block, size_t size) noexcept;

private:
    static constexpr size_t kGranule = OS::kHeapAlignment;
    static constexpr size_t kSizeClasses = kLargestPooledSize / kGranule + 1;

    struct alignas(kGranule) SLink {
        SLink* Next;
    };

    struct SPool {
        SLink* FreeBlocks = nullptr;
        std::byte* Unused = nullptr;
        std::byte* End = nullptr;
    };

    size_t PoolIndexFor(size_t size) const;
    void AddChunk(SPool& pool, size_t blockSize);

    void* do_allocate(size_t size, size_t) override { return Allocate(size); }
    void do_deallocate(void* block, size_t size, size_t) override { Free(block, size); }
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

    // Both are indexed by a size in granules. Pool index 0 stands for the heap.
    std::array<uint8_t, kSizeClasses> m_PoolIndex{};
    std::array<SPool, kSizeClasses> m_Pools{};
    SLink* m_Chunks = nullptr;
};

struct CMPAllocatorProfileLIRInstruction {
    // An instruction holds its operands in place, so even the smallest takes about 600 bytes.
    static constexpr uint16_t kSizes[] = {608, 640, 672, 768, 1024};
};

namespace ISAScheduler {
struct CMPAllocatorProfileISAScheduler {
    static constexpr uint16_t kSizes[] = {16, 24, 64, 72, 144, 296, 496, 1024};
};
} // namespace ISAScheduler

// The base of an object that lives in a multi-pool allocator: made by `new (allocator) CThing(...)`, and ended by a
// plain `delete` or its std::unique_ptr, before the allocator goes.
class CObjectLocalAlloc {
public:
    static void* operator new(size_t size, CMultiPoolAllocator& allocator);
    static void operator delete(void* object) noexcept;
    static void operator delete(void* object, CMultiPoolAllocator&) noexcept { operator delete(object); }
};

} // namespace Orrin3D
