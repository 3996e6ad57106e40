// Plain new and delete of the library, the standard containers' too, go through the device layer's allocator.

#include "plinth/allocator.h"

#include <new>

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return D3D10::CAllocator::Allocate(size ? size : 1);
}

void* operator new(size_t size)
{
    if (void* block = operator new(size, std::nothrow)) {
        return block;
    }
    throw std::bad_alloc();
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}
void* operator new[](size_t size)
{
    return operator new(size);
}

void operator delete(void* block) noexcept
{
    D3D10::CAllocator::Free(block);
}
void operator delete(void* block, size_t) noexcept
{
    D3D10::CAllocator::Free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    D3D10::CAllocator::Free(block);
}
void operator delete[](void* block) noexcept
{
    D3D10::CAllocator::Free(block);
}
void operator delete[](void* block, size_t) noexcept
{
    D3D10::CAllocator::Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    D3D10::CAllocator::Free(block);
}
