#include "plinth/allocator.h"
#include "plinth/block_pool.h"
#include "plinth/semaphore.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace Plinth {
namespace {

using ::Test::CFailingAllocation;
using CPool = CBlockPool<D3D10::CAllocator>;

// A freed block is handed out again without the heap, until the pool keeps its limit; what it does not keep, an
// oversized request and an unpooled block go to the heap and back.
TEST(BlockPool, ReusesUpToItsLimitOfFreedBlocks)
{
    CPool pool(64, 2);
    std::vector<void*> blocks;
    blocks.reserve(3);
    {
        const CFailingAllocation counter;
        for (int index = 0; index < 3; ++index) {
            blocks.push_back(pool.Allocate(64));
            ASSERT_NE(blocks.back(), nullptr);
        }
        EXPECT_EQ(counter.Requests(), 3u);
    }
    for (void* block : blocks) {
        CPool::Free(block);
    }
    EXPECT_EQ(pool.GetKeptCount(), 2u);
    {
        const CFailingAllocation refuse(0);
        void* first = pool.Allocate(40);
        void* second = pool.Allocate(64);
        EXPECT_FALSE(refuse.Struck());
        EXPECT_TRUE(first && second && first != second);
        EXPECT_EQ(pool.Allocate(64), nullptr) << "an empty pool asks the heap";
        CPool::Free(first);
        CPool::Free(second);
    }
    EXPECT_EQ(pool.GetKeptCount(), 2u);
    {
        const CFailingAllocation refuse(0);
        EXPECT_EQ(pool.Allocate(65), nullptr) << "an oversized request asks the heap";
    }
    void* unpooled = CPool::AllocateUnpooled(16);
    ASSERT_NE(unpooled, nullptr);
    CPool::Free(unpooled);
    EXPECT_EQ(pool.GetKeptCount(), 2u);
    CPool::Free(nullptr);
}

struct SBase : CPoolAllocated<D3D10::CAllocator> {
    virtual ~SBase() = default;
};

struct SDerived final : SBase {
    explicit SDerived(int& alive) : Alive(++alive) {}
    ~SDerived() override { --Alive; }
    int& Alive;
    char Payload[40] = {};
};

// An object placed in a pool goes back to it when deleted through its base; one made with a plain new goes to the
// heap.
TEST(BlockPool, TakesBackTheObjectsPlacedInIt)
{
    CPool pool(sizeof(SDerived), 4);
    int alive = 0;
    SBase* placed = new (pool) SDerived(alive);
    SBase* plain = new SDerived(alive);
    ASSERT_TRUE(placed && plain);
    EXPECT_EQ(alive, 2);
    delete placed;
    delete plain;
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(pool.GetKeptCount(), 1u);
    const CFailingAllocation refuse(0);
    SBase* again = new (pool) SDerived(alive);
    EXPECT_FALSE(refuse.Struck());
    EXPECT_EQ(again, placed);
    delete again;
}

// A unit released while a waiter sleeps and none spins wakes it; a watchdog unsticks a waiter that stayed asleep.
TEST(Semaphore, WakesASleeperForAUnitThatNoSpinnerTakes)
{
    CSemaphore semaphore;
    std::atomic<bool> woke = false;
    std::thread waiter([&] {
        semaphore.Acquire();
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    semaphore.Release(1);
    for (int wait = 0; wait < 500 && !woke; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(woke);
    if (!woke) {
        semaphore.Release(2);
    }
    waiter.join();
}

// Waiters that spin and waiters that sleep, against releases of one to three units at a time: every unit released is
// taken, and none is lost between a release and a waiter that was about to sleep.
TEST(Semaphore, EveryUnitReachesASpinningOrSleepingWaiter)
{
    constexpr uint32_t kWaiters = 4;
    constexpr uint32_t kTakesEach = 2000;
    const uint32_t seed = std::random_device{}();
    CSemaphore semaphore;
    std::atomic<uint32_t> taken = 0;
    std::vector<std::thread> waiters;
    for (uint32_t waiter = 0; waiter < kWaiters; ++waiter) {
        waiters.emplace_back([&, waiter] {
            for (uint32_t take = 0; take < kTakesEach; ++take) {
                const bool spins = (take + waiter) % 2 == 0;
                if (!spins || !semaphore.TryAcquireFor(std::chrono::microseconds(take % 7))) {
                    semaphore.Acquire();
                }
                ++taken;
            }
        });
    }
    std::mt19937 random(seed);
    uint32_t released = 0;
    while (released < kWaiters * kTakesEach) {
        const uint32_t units = std::min<uint32_t>(1 + random() % 3, kWaiters * kTakesEach - released);
        semaphore.Release(units);
        released += units;
        if (random() % 4 == 0) {
            std::this_thread::yield();
        }
    }
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(taken.load(), kWaiters * kTakesEach) << "seed " << seed;
    EXPECT_FALSE(semaphore.TryAcquire()) << "seed " << seed;
}

} // namespace
} // namespace Plinth
