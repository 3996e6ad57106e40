/*
 * Finds memory wholly below 4 GB by trying fixed addresses 16 MB apart, and throws when no attempt
 * succeeds.
 */
#include "host/kernel/low_memory.h"

#include <new>
#include <windows.h>

namespace Host {

CLowMemory::CLowMemory(size_t size)
{
    constexpr uintptr_t kStep = 0x1000000;
    for (uintptr_t address = kStep; address + size <= UINT32_MAX; address += kStep) {
        if (void* pages =
                VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
            m_Bytes = {static_cast<uint8_t*>(pages), size};
            return;
        }
    }
    throw std::bad_alloc();
}

CLowMemory::~CLowMemory()
{
    // A release takes the base address and size 0.
    VirtualFree(m_Bytes.data(), 0, MEM_RELEASE);
}

} // namespace Host
