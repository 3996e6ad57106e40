// Threads. For locks, semaphores and thread-local values the standard library serves on both targets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OS {

// A thread that is joined, at the latest, when this object ends.
class CThread {
public:
    using Entry = void (*)(void* argument);

    CThread() = default;
    ~CThread() { Join(); }
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // The stack has at least `stackSize` bytes. Returns 0, or the system's error code.
    [[nodiscard]] uint32_t Start(Entry entry, void* argument, size_t stackSize);

    // Does nothing when no thread runs.
    void Join();

private:
    Entry m_Entry = nullptr;
    void* m_Argument = nullptr;
    uintptr_t m_Handle = 0;
};

void YieldThread();
void PinCurrentThread(uint32_t processor);

} // namespace OS
