#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Plinth {

// A counting semaphore on a mutex and a condition variable. The standard semaphore of the Windows build's library
// waits through a shared pool of condition variables and can miss a release, which left a worker asleep while its
// device waited to join it; this one wakes a waiter for every unit released.
class CSemaphore {
public:
    CSemaphore() = default;
    explicit CSemaphore(uint64_t count) : m_Count(count) {}
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    void Release(uint64_t units = 1)
    {
        {
            const std::lock_guard lock(m_Lock);
            m_Count += units;
        }
        if (units == 1) {
            m_Signal.notify_one();
        } else {
            m_Signal.notify_all();
        }
    }

    void Acquire()
    {
        std::unique_lock lock(m_Lock);
        m_Signal.wait(lock, [this] { return m_Count != 0; });
        --m_Count;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Signal;
    uint64_t m_Count = 0;
};

} // namespace Plinth
