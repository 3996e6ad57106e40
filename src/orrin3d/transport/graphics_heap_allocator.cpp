#include "orrin3d/transport/graphics_heap_allocator.h"

#include "plinth/arithmetic.h"

namespace Orrin3D {

// Class 0 holds blocks of up to 64 bytes, and each further class twice that; the last has no limit.
uint32_t CGraphicsHeapAllocator::GetSizeClass(uint32_t size)
{
    uint32_t sizeClass = 0;
    while (sizeClass < kSizeClassCount - 1 && size > kSmallestClassLimit << sizeClass) {
        ++sizeClass;
    }
    return sizeClass;
}

// Among free blocks of one size, one in the lower half of its class goes before the others and one in the upper half
// after them, so that the first of those to be taken is the newest small block and the oldest large one. The middle is
// taken in 32 bits, which makes it small for the class without a limit: there every block goes after its equals.
bool CGraphicsHeapAllocator::GoesAfterEqualBlocks(uint32_t size)
{
    const uint32_t sizeClass = GetSizeClass(size);
    const uint32_t upper = sizeClass < kSizeClassCount - 1 ? kSmallestClassLimit << sizeClass : UINT32_MAX;
    const uint32_t lower = sizeClass > 0 ? kSmallestClassLimit << (sizeClass - 1) : 0;
    return size > (upper + lower) / 2;
}

void CGraphicsHeapAllocator::InsertFreeBlock(Block block)
{
    Block* link = &m_FreeLists[GetSizeClass(block->Size)];
    const bool afterEqual = GoesAfterEqualBlocks(block->Size);
    while (*link != m_Blocks.end() && ((*link)->Size < block->Size || (afterEqual && (*link)->Size == block->Size))) {
        link = &(*link)->NextFree;
    }
    block->NextFree = std::exchange(*link, block);
    block->Free = true;
}

void CGraphicsHeapAllocator::Unlink(Block block)
{
    Block* link = &m_FreeLists[GetSizeClass(block->Size)];
    while (*link != block) {
        link = &(*link)->NextFree;
    }
    *link = block->NextFree;
    block->Free = false;
}

Status CGraphicsHeapAllocator::Grow(uint32_t bytes)
{
    if (bytes != 0) {
        RETURN_IF_FAILED(CatchOutOfMemory([&] { m_Blocks.push_back({m_RangeSize, bytes}); }));
        m_RangeSize += bytes;
        m_BytesInUse += bytes;
        Free(std::prev(m_Blocks.end()));
    }
    return Status::Success;
}

Status CGraphicsHeapAllocator::Allocate(uint32_t size, uint32_t alignment, uint32_t boundary, Block& block)
{
    size = Plinth::AlignUp(size ? size : 1, alignment);
    if (boundary != 0 && size > boundary) {
        return Status::NoHeapSpace;
    }
    for (uint32_t sizeClass = GetSizeClass(size); sizeClass < kSizeClassCount; ++sizeClass) {
        for (Block free = m_FreeLists[sizeClass]; free != m_Blocks.end(); free = free->NextFree) {
            uint32_t offset = Plinth::AlignUp(free->Offset, alignment);
            if (boundary != 0 && offset % boundary + size > boundary) {
                offset = Plinth::AlignUp(offset, boundary);
            }
            if (uint64_t{offset} + size <= free->Offset + free->Size) {
                block = free;
                return Split(free, offset, size);
            }
        }
    }
    return Status::NoHeapSpace;
}

// The neighbours of a free block are in use, so what is left on either side becomes a block of its own.
Status CGraphicsHeapAllocator::Split(Block block, uint32_t offset, uint32_t size)
{
    const uint32_t end = offset + size;
    std::list<CBlockDesc> gaps;
    RETURN_IF_FAILED(CatchOutOfMemory([&] {
        gaps = {{block->Offset, offset - block->Offset}, {end, block->Offset + block->Size - end}};
    }));

    Unlink(block);
    block->Offset = offset;
    block->Size = size;
    m_BytesInUse += size;

    for (const Block position : {block, std::next(block)}) {
        const Block gap = gaps.begin();
        if (gap->Size == 0) {
            gaps.erase(gap);
        } else {
            m_Blocks.splice(position, gaps, gap);
            InsertFreeBlock(gap);
        }
    }
    return Status::Success;
}

void CGraphicsHeapAllocator::Free(Block block)
{
    m_BytesInUse -= block->Size;
    const auto absorb = [&](Block neighbour) {
        if (neighbour->Free) {
            Unlink(neighbour);
            block->Offset = std::min(block->Offset, neighbour->Offset);
            block->Size += neighbour->Size;
            m_Blocks.erase(neighbour);
        }
    };
    if (block != m_Blocks.begin()) {
        absorb(std::prev(block));
    }
    if (std::next(block) != m_Blocks.end()) {
        absorb(std::next(block));
    }
    InsertFreeBlock(block);
}

void CGraphicsHeapAllocator::Reset()
{
    if (!m_Blocks.empty()) {
        m_Blocks.erase(std::next(m_Blocks.begin()), m_Blocks.end());
        m_Blocks.front().Size = m_RangeSize;
        m_FreeLists.fill(m_Blocks.end());
        m_BytesInUse = 0;
        InsertFreeBlock(m_Blocks.begin());
    }
}

} // namespace Orrin3D
