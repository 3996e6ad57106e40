#include "dudi/objects/process_state.h"
#include "host/kernel/posix/machine.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace DUDI {
namespace {

TEST(ProcessState, TheLaneCountIsFourAndItsRecordIsMadeOnce)
{
    std::vector<CSWGP10MachineType*> seen(8);
    std::vector<std::thread> threads;
    for (CSWGP10MachineType*& record : seen) {
        threads.emplace_back([&record] { record = GetMachineType(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (CSWGP10MachineType* record : seen) {
        EXPECT_EQ(record, seen[0]);
    }
    EXPECT_EQ(GetLaneCount(), 4u);
}

TEST(ProcessState, ProcessorsAreCountedByTheSystem)
{
    Host::CMachine machine;
    machine.ProcessorCount = 6;
    EXPECT_EQ(CountLogicalProcessors(), 6u);
}

TEST(Pool, BorrowersGetObjectsInOrderAndGiveThemBack)
{
    CPool<int> pool;
    int first = 1, second = 2;
    ASSERT_TRUE(pool.Push(&first));
    ASSERT_TRUE(pool.Push(&second));
    {
        const CBorrowed<int> borrowed(pool);
        EXPECT_EQ(borrowed.Get(), &first);
        EXPECT_EQ(pool.Count(), 1u);
    }
    EXPECT_EQ(pool.Count(), 2u);
    EXPECT_EQ(pool.TryPop(), &second);
    EXPECT_EQ(pool.TryPop(), &first);
    EXPECT_EQ(pool.TryPop(), nullptr);

    // A borrower of an empty pool waits until an object comes back.
    std::thread giver([&pool, &first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        static_cast<void>(pool.Push(&first));
    });
    EXPECT_EQ(pool.Pop(), &first);
    giver.join();
}

} // namespace
} // namespace DUDI
