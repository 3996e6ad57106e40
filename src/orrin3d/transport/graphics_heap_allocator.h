#pragma once

#include "orrin3d/hardware/status.h"
#include "plinth/object.h"

#include <array>
#include <list>

namespace Orrin3D {

// Hands out blocks of a range of offsets: the smallest free block that fits, with free neighbours merged. Freeing
// needs no memory.
class CGraphicsHeapAllocator {
public:
    struct CBlockDesc {
        uint32_t Offset;
        uint32_t Size;
        bool Free = false;

        // Of a free block: the next one of its size class, which is no smaller.
        std::list<CBlockDesc>::iterator NextFree = {};
    };
    using Block = std::list<CBlockDesc>::iterator;

    CGraphicsHeapAllocator() { m_FreeLists.fill(m_Blocks.end()); }
    CGraphicsHeapAllocator(const CGraphicsHeapAllocator&) = delete;
    CGraphicsHeapAllocator& operator=(const CGraphicsHeapAllocator&) = delete;

    // Extends the range at its end. It starts out empty.
    Status Grow(uint32_t bytes);

    // The size is rounded up to the alignment. The block crosses no multiple of `boundary`, unless that is 0. Fails
    // with NoHeapSpace.
    Status Allocate(uint32_t size, uint32_t alignment, uint32_t boundary, Block& block);
    void Free(Block block);

    // Makes the whole range one free block.
    void Reset();

    uint32_t GetBytesInUse() const { return m_BytesInUse; }

private:
    static constexpr uint32_t kSizeClassCount = 7;
    static constexpr uint32_t kSmallestClassLimit = 64;

    static uint32_t GetSizeClass(uint32_t size);
    static bool GoesAfterEqualBlocks(uint32_t size);
    void InsertFreeBlock(Block block);
    void Unlink(Block block);
    Status Split(Block block, uint32_t offset, uint32_t size);

    std::list<CBlockDesc> m_Blocks; // in address order
    std::array<Block, kSizeClassCount> m_FreeLists;
    uint32_t m_RangeSize = 0;
    uint32_t m_BytesInUse = 0;
};

} // namespace Orrin3D
