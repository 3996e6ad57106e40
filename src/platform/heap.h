#pragma once

#include <cstddef>

namespace OS {

// Every block of the process heap starts on a multiple of this.
inline constexpr size_t kHeapAlignment = 16;

// A block of the process heap, or null. All the system memory of the driver comes through here.
void* HeapAllocate(size_t size) noexcept;

// Null is ignored.
void HeapFree(void* block) noexcept;

} // namespace OS
