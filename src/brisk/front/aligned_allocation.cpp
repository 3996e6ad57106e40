#include "brisk/interface/aligned_allocation.h"

#include "plinth/allocator.h"

#include <cstring>
#include <limits>

namespace WGFShaderCompiler {

// The heap's own block lies in front of the aligned one; its address sits in the word just before.
void* AllocateAligned(size_t size, size_t alignment) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0 ||
        size > std::numeric_limits<size_t>::max() - alignment - sizeof(void*)) {
        return nullptr;
    }
    void* heap = D3D10::CAllocator::Allocate(size + alignment + sizeof(void*));
    if (!heap) {
        return nullptr;
    }
    uintptr_t first = reinterpret_cast<uintptr_t>(heap) + sizeof(void*);
    auto* block = reinterpret_cast<uint8_t*>((first + alignment - 1) & ~(uintptr_t{alignment} - 1));
    std::memcpy(block - sizeof(void*), &heap, sizeof(heap));
    return block;
}

void FreeAligned(void* block) noexcept
{
    if (!block) {
        return;
    }
    void* heap;
    std::memcpy(&heap, static_cast<uint8_t*>(block) - sizeof(void*), sizeof(heap));
    D3D10::CAllocator::Free(heap);
}

} // namespace WGFShaderCompiler
