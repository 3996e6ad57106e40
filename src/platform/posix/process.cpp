#include "platform/process.h"

#include <chrono>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace OS {

uint32_t CurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

void WriteDebugOutput(const char* text)
{
    std::fputs(text, stderr);
}

uint64_t PerformanceCounter()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

uint64_t PerformanceFrequency()
{
    return std::chrono::steady_clock::period::den / std::chrono::steady_clock::period::num;
}

void* AllocateExecutablePages(size_t size) noexcept
{
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void FreeExecutablePages(void* pages, size_t size) noexcept
{
    if (pages) {
        munmap(pages, size);
    }
}

} // namespace OS
