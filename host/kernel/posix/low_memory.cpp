/*
 * Maps private pages for the object's lifetime and unmaps them with it.
 */
#include "host/kernel/low_memory.h"

#include <new>
#include <sys/mman.h>

namespace Host {

CLowMemory::CLowMemory(size_t size)
{
    // MAP_32BIT keeps the addresses low; MAP_ANONYMOUS makes the pages start zeroed.
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (pages == MAP_FAILED) {
        throw std::bad_alloc();
    }
    m_Bytes = {static_cast<uint8_t*>(pages), size};
}

CLowMemory::~CLowMemory()
{
    munmap(m_Bytes.data(), m_Bytes.size());
}

} // namespace Host
