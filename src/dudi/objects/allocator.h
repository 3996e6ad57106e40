// The software pipeline's allocation policy, and the 64-byte aligned blocks that its pipelines, units, private
// subresource copies and vertex-fetch programs live in.
#pragma once

#include "plinth/allocator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace DUDI {

// The policy of the pipeline's objects: the device layer's sizes, so the same limits.
struct CAllocator {
    static void* Allocate(size_t size) noexcept { return D3D10::CAllocator::Allocate(size); }
    static void Free(void* block) noexcept { D3D10::CAllocator::Free(block); }
};

constexpr size_t kCacheLineAlignment = 64;

// A block of `size` bytes at a 64-byte boundary, or null; a size of 0 gives null. The raw block's address is kept in
// the word before the returned address.
void* AllocateAligned64(size_t size) noexcept;
// Gives back a block of AllocateAligned64; null is ignored.
void FreeAligned64(void* block) noexcept;

struct SFreeAligned64 {
    void operator()(void* block) const noexcept { FreeAligned64(block); }
};

// Destroys an object built in a 64-byte aligned block and frees the block.
struct SDeleteAligned64 {
    template <typename T>
    void operator()(T* object) const noexcept
    {
        if (object) {
            object->~T();
            FreeAligned64(object);
        }
    }
};

template <typename T>
using CAligned64Ptr = std::unique_ptr<T, SDeleteAligned64>;

// Builds a T in a 64-byte aligned block; null when the block cannot be had. T's constructor must not throw.
template <typename T, typename... TArguments>
CAligned64Ptr<T> MakeAligned64(TArguments&&... arguments) noexcept
{
    static_assert(std::is_nothrow_constructible_v<T, TArguments...>);
    void* block = AllocateAligned64(sizeof(T));
    return CAligned64Ptr<T>(block ? new (block) T(std::forward<TArguments>(arguments)...) : nullptr);
}

} // namespace DUDI
