/*
 * Over-allocates each block so that its start can be rounded up to 64 bytes, with the raw pointer
 * kept just before it for FreeAligned64 to find.
 */
#include "dudi/objects/allocator.h"

#include <cstring>

namespace DUDI {

void* AllocateAligned64(size_t size) noexcept
{
    constexpr size_t kRoom = kCacheLineAlignment + sizeof(void*);
    // The second test keeps the enlarged size from wrapping.
    if (size == 0 || size > SIZE_MAX - kRoom) {
        return nullptr;
    }
    void* raw = OS::HeapAllocate(size + kRoom);
    if (!raw) {
        return nullptr;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    // Raw 0x1010 gives first 0x1018 and aligned 0x1040, with the raw pointer stored at 0x1038.
    const uintptr_t aligned = (first + kCacheLineAlignment - 1) & ~(uintptr_t{kCacheLineAlignment} - 1);
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &raw, sizeof(void*));
    return reinterpret_cast<void*>(aligned);
}

void FreeAligned64(void* block) noexcept
{
    if (block) {
        void* raw;
        std::memcpy(&raw, static_cast<uint8_t*>(block) - sizeof(void*), sizeof(void*));
        OS::HeapFree(raw);
    }
}

} // namespace DUDI
