#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <immintrin.h>

namespace Plinth {

// A counting semaphore on an atomic count, with a mutex and a condition variable for the waiters that sleep. The
// standard semaphore of the Windows build's library waits through a shared pool of condition variables and can miss
// a release, which left a worker asleep while its device waited to join it; this one wakes a sleeper for every unit
// released. A waiter may first spin on the count for a while, as waking a sleeping thread costs more than the short
// tasks that a device hands out one after another; a release wakes a sleeper only for the units that the spinning
// waiters will not take, so a release that a spinner takes up, or that no thread sleeps on, makes no system call.
class CSemaphore {
public:
    CSemaphore() = default;
    explicit CSemaphore(uint64_t count) : m_Count(count) {}
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    void Release(uint64_t units = 1)
    {
        const uint64_t count = m_Count.fetch_add(units) + units;
        if (m_Sleepers.load() == 0 || count <= m_Spinners.load()) {
            return;
        }
        {
            // A sleeper between its look at the count and its wait holds the lock, so it cannot miss the signal.
            const std::lock_guard lock(m_Lock);
        }
        if (units == 1) {
            m_Signal.notify_one();
        } else {
            m_Signal.notify_all();
        }
    }

    // Takes a unit when one is there.
    bool TryAcquire()
    {
        uint64_t count = m_Count.load();
        while (count != 0) {
            if (m_Count.compare_exchange_weak(count, count - 1)) {
                return true;
            }
        }
        return false;
    }

    // Sleeps until a unit can be taken.
    void Acquire()
    {
        if (TryAcquire()) {
            return;
        }
        std::unique_lock lock(m_Lock);
        m_Sleepers.fetch_add(1);
        m_Signal.wait(lock, [this] { return TryAcquire(); });
        m_Sleepers.fetch_sub(1);
    }

    // Spins on the count for up to `spin` and takes a unit that comes meanwhile; false when none came. A caller that
    // gets false must go on to `Acquire`, since a release made while it spun may have left its unit to it.
    bool TryAcquireFor(std::chrono::nanoseconds spin)
    {
        m_Spinners.fetch_add(1);
        const bool taken = Spin(spin);
        m_Spinners.fetch_sub(1);
        return taken;
    }

private:
    // The clock is read once every this many pauses.
    static constexpr uint32_t kPausesBetweenClockReads = 64;

    bool Spin(std::chrono::nanoseconds spin)
    {
        const auto end = std::chrono::steady_clock::now() + spin;
        do {
            for (uint32_t pause = 0; pause < kPausesBetweenClockReads; ++pause) {
                if (m_Count.load(std::memory_order_relaxed) != 0 && TryAcquire()) {
                    return true;
                }
                _mm_pause();
            }
        } while (std::chrono::steady_clock::now() < end);
        return TryAcquire();
    }

    // Every operation on the counts is sequentially consistent: a release that adds to the count and then finds no
    // sleeper, or a spinner, is certain that a waiter which counted itself a sleeper, or stopped spinning, afterwards
    // sees the unit.
    std::atomic<uint64_t> m_Count = 0;
    std::atomic<uint32_t> m_Sleepers = 0;
    std::atomic<uint32_t> m_Spinners = 0;
    std::mutex m_Lock;
    std::condition_variable m_Signal;
};

} // namespace Plinth
