#pragma once

#include "platform/heap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

// The allocation policies of the layers. A policy has no state, reports failure as null, and hands out blocks aligned
// to OS::kHeapAlignment.

namespace Orrin3D {

struct CAllocator {
    static void* Allocate(size_t size) noexcept { return OS::HeapAllocate(size); }
    static void Free(void* block) noexcept { OS::HeapFree(block); }
};

} // namespace Orrin3D

namespace D3D10 {

// Also stands behind the library's plain new. The device layer keeps sizes in 32 bits, so it refuses more.
struct CAllocator {
    static void* Allocate(size_t size) noexcept
    {
        return size == 0 || size > UINT32_MAX ? nullptr : OS::HeapAllocate(size);
    }
    static void Free(void* block) noexcept { OS::HeapFree(block); }
};

} // namespace D3D10

namespace Plinth {

struct SFreeStorage {
    void operator()(void* block) const noexcept { OS::HeapFree(block); }
};

// An owned block of plain elements, straight from the process heap.
template <typename T>
using CStorage = std::unique_ptr<T[], SFreeStorage>;

// Zeroed room for the elements, or null. A count of 0 still gives a block.
template <typename T>
CStorage<T> AllocateStorage(size_t count) noexcept
{
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= OS::kHeapAlignment);
    if (count > PTRDIFF_MAX / sizeof(T)) {
        return nullptr;
    }
    const size_t size = count ? count * sizeof(T) : 1;
    void* block = OS::HeapAllocate(size);
    return CStorage<T>(static_cast<T*>(block ? std::memset(block, 0, size) : nullptr));
}

} // namespace Plinth
