#include "platform/heap.h"

#include <cstdlib>

// A test program that defines and exports this decides which allocations fail.
extern "C" __attribute__((weak, visibility("default"))) bool ZoqRefuseAllocation();

namespace OS {

void* HeapAllocate(size_t size) noexcept
{
    if (ZoqRefuseAllocation && ZoqRefuseAllocation()) {
        return nullptr;
    }
    return std::malloc(size);
}

void HeapFree(void* block) noexcept
{
    std::free(block);
}

} // namespace OS
