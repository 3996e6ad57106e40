// The process that has loaded the driver.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The Windows calling convention, which generated code follows on both targets.
#define ZOQ_MS_ABI __attribute__((ms_abi))

namespace OS {

uint32_t CurrentProcessId();

// The executable's path, with backslashes, terminated in `buffer`; empty when it is unknown or does not fit.
std::string_view ExecutablePath(std::span<char> buffer);

bool IsModuleLoaded(const char* name);

void WriteDebugOutput(const char* text);

// A monotonic clock, and its ticks per second.
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();

// Zeroed pages that can be written and executed, or null.
void* AllocateExecutablePages(size_t size) noexcept;
void FreeExecutablePages(void* pages, size_t size) noexcept;

// A reference to a library of the system folder; nowhere else is searched.
class CSystemLibrary {
public:
    explicit CSystemLibrary(const char* name);
    ~CSystemLibrary();
    CSystemLibrary(const CSystemLibrary&) = delete;
    CSystemLibrary& operator=(const CSystemLibrary&) = delete;

    bool IsLoaded() const { return m_Handle != nullptr; }

    // Null when the library or the function is missing.
    template <typename TFunction>
    TFunction Find(const char* name) const
    {
        return m_Handle ? reinterpret_cast<TFunction>(FindAddress(name)) : nullptr;
    }

private:
    void* FindAddress(const char* name) const;

    void* m_Handle;
};

} // namespace OS
