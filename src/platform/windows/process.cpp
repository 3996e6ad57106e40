#include "platform/process.h"

#include <windows.h>

namespace OS {

uint32_t CurrentProcessId()
{
    return GetCurrentProcessId();
}

std::string_view ExecutablePath(std::span<char> buffer)
{
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return {buffer.data(), length < buffer.size() ? length : 0};
}

bool IsModuleLoaded(const char* name)
{
    return GetModuleHandleA(name) != nullptr;
}

void WriteDebugOutput(const char* text)
{
    OutputDebugStringA(text);
}

uint64_t PerformanceCounter()
{
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return ticks.QuadPart;
}

uint64_t PerformanceFrequency()
{
    LARGE_INTEGER ticksPerSecond;
    QueryPerformanceFrequency(&ticksPerSecond);
    return ticksPerSecond.QuadPart;
}

void* AllocateExecutablePages(size_t size) noexcept
{
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
}

void FreeExecutablePages(void* pages, size_t) noexcept
{
    if (pages) {
        VirtualFree(pages, 0, MEM_RELEASE);
    }
}

CSystemLibrary::CSystemLibrary(const char* name) : m_Handle(LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
{
}

CSystemLibrary::~CSystemLibrary()
{
    if (m_Handle) {
        FreeLibrary(static_cast<HMODULE>(m_Handle));
    }
}

void* CSystemLibrary::FindAddress(const char* name) const
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_Handle), name));
}

} // namespace OS
