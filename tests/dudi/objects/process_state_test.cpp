#include "dudi/codegen/sampler_shaders.h"
#include "dudi/objects/process_state.h"
#include "host/kernel/posix/machine.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// Every pool of one object set, with the number of objects each holds and whether any of them is null.
struct SPoolCounts {
    size_t Smallest = SIZE_MAX, Largest = 0;
    bool HoldsNull = false;
};

template <typename T>
void Count(CPool<T>& pool, SPoolCounts& counts)
{
    const size_t count = pool.Count();
    counts.Smallest = std::min(counts.Smallest, count);
    counts.Largest = std::max(counts.Largest, count);
    std::vector<T*> objects;
    while (T* object = pool.TryPop()) {
        objects.push_back(object);
    }
    counts.HoldsNull = counts.HoldsNull || objects.size() != count;
    for (T* object : objects) {
        static_cast<void>(pool.Push(object));
    }
}

SPoolCounts CountPools(CStateManager& manager)
{
    SPoolCounts counts;
    Count(manager.m_Parsers, counts);
    Count(manager.m_Compilers, counts);
    Count(manager.m_CopyGenerators, counts);
    Count(manager.m_Encoders, counts);
    Count(manager.m_StreamOutputGenerators, counts);
    Count(manager.m_TexCodeGenerators, counts);
    Count(manager.m_LinkageGenerators, counts);
    return counts;
}

TEST(ProcessState, OneObjectSetPerProcessorAndAtLeastOne)
{
    for (auto [processors, sets] : {std::pair{3u, 3u}, {0u, 1u}}) {
        Host::CMachine machine;
        machine.ProcessorCount = processors;
        CStateManager manager;
        ASSERT_EQ(manager.InitializeProcessState(), 0u) << processors;
        const SPoolCounts counts = CountPools(manager);
        EXPECT_EQ(counts.Smallest, sets) << processors;
        EXPECT_EQ(counts.Largest, sets) << processors;
        EXPECT_FALSE(counts.HoldsNull);
        EXPECT_EQ(manager.m_DefaultOutputDeclaration.ElementCount, 32u);
        EXPECT_EQ(manager.m_DefaultOutputDeclaration.Elements[31].Mask, 0xFu);
        // A second call finds the state made and adds nothing.
        EXPECT_EQ(manager.InitializeProcessState(), 0u);
        EXPECT_EQ(CountPools(manager).Largest, sets);
    }
}

// A refused allocation anywhere in the initialization is reported as out of memory, pools nothing null (a compiler
// that cannot be made included), and leaves the state uninitialized, so that the next call completes it.
int32_t ZOQ_MS_ABI CompileNothing(const char*, size_t, const char*, const void*, void*, const char*, const char*,
                                  uint32_t, uint32_t, void*, IExtensionBlob**, IExtensionBlob**, int32_t*)
{
    return -1;
}

TEST(ProcessState, RefusedAllocationsFailTheInitializationAndPoolNoNull)
{
    Host::CMachine machine;
    machine.ProcessorCount = 1;
    // With a compile entry, sampler shaders are available exactly when the sampler-shader compiler got its compiler.
    OverrideSamplerShaderCompileEntry(true, &CompileNothing);
    {
        CStateManager warm; // the encoder's and compiler's one-time set-up, outside the sweep
        ASSERT_EQ(warm.InitializeProcessState(), 0u);
    }
    for (size_t failing = 0;; failing += 1 + failing / 16) {
        ASSERT_LT(failing, 200000u);
        CStateManager manager;
        uint32_t result;
        bool struck;
        {
            const ::Test::CFailingAllocation failure(failing);
            result = manager.InitializeProcessState();
            struck = failure.Struck();
        }
        EXPECT_FALSE(CountPools(manager).HoldsNull) << failing;
        if (!struck) {
            EXPECT_EQ(result, 0u);
            break;
        }
        if (result == 0) {
            // Only the sampler-shader compiler absorbs a refusal: without its compiler or library it is pooled
            // with sampler shaders unavailable.
            CSamplerShaderCompiler* samplerShaders = manager.m_SamplerShaders.TryPop();
            ASSERT_NE(samplerShaders, nullptr) << failing;
            EXPECT_FALSE(samplerShaders->IsAvailable()) << failing;
            ASSERT_TRUE(manager.m_SamplerShaders.Push(samplerShaders));
            EXPECT_TRUE(manager.m_Initialized) << failing;
            continue;
        }
        EXPECT_EQ(result, 0x8007000Eu) << failing;
        EXPECT_FALSE(manager.m_Initialized) << failing;
        // Every other failure is completed by a second call; the rest leave the teardown a partial set to free,
        // which the leak checker of the sanitizer build watches.
        if (failing % 2 == 0) {
            ASSERT_EQ(manager.InitializeProcessState(), 0u) << failing;
        }
    }
    OverrideSamplerShaderCompileEntry(false, nullptr);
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

// An object given back while memory is refused goes back all the same: were it lost, the pool would shrink with each
// refusal until every borrower waited for ever.
TEST(Pool, AnObjectGivenBackWhileMemoryIsRefusedStaysInThePool)
{
    CPool<int> pool;
    int only = 1;
    ASSERT_TRUE(pool.Push(&only));
    {
        const ::Test::CFailingAllocation refusal(0);
        const CBorrowed<int> borrowed(pool);
        EXPECT_EQ(borrowed.Get(), &only);
    }
    EXPECT_EQ(pool.Count(), 1u);
    EXPECT_EQ(pool.TryPop(), &only);
}

} // namespace
} // namespace DUDI
