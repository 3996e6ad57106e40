#include "platform/heap.h"

#include <cstdlib>

namespace OS {

void* HeapAllocate(size_t size) noexcept
{
    return std::malloc(size);
}

void HeapFree(void* block) noexcept
{
    std::free(block);
}

} // namespace OS
