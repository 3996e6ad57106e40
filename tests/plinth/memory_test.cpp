#include "plinth/hash.h"
#include "plinth/linear_allocator.h"
#include "plinth/memory_copy.h"
#include "plinth/multi_pool_allocator.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <numeric>

namespace Plinth {
namespace {

using namespace Orrin3D;
using ::Test::CFailingAllocation;

struct CTracked : CObject<D3D10::CAllocator> {
    explicit CTracked(int& alive) : Alive(++alive) {}
    ~CTracked() override { --Alive; }
    int& Alive;
};

TEST(Object, LivesUntilItsLastReferenceGoes)
{
    int alive = 0;
    CRef<CTracked> first = MakeRef<CTracked>(alive);
    CRef<CObject<D3D10::CAllocator>> second = first;
    first.Reset();
    EXPECT_EQ(alive, 1);
    second = second.Get();
    EXPECT_EQ(alive, 1);
    second = nullptr;
    EXPECT_EQ(alive, 0);
}

TEST(Object, IsNotConstructedWithoutMemory)
{
    int alive = 0;
    const CFailingAllocation failing(0);
    EXPECT_FALSE(MakeRef<CTracked>(alive));
    EXPECT_EQ(alive, 0);
}

TEST(Allocator, RefusesNothingAndTooMuch)
{
    EXPECT_EQ(D3D10::CAllocator::Allocate(0), nullptr);
    EXPECT_EQ(D3D10::CAllocator::Allocate((size_t{1} << 32) + 16), nullptr);
    const CFailingAllocation failing(0);
    EXPECT_THROW(operator delete(operator new(8)), std::bad_alloc);
}

TEST(LinearAllocator, PadsToAnyAlignmentAndKeepsTheReserve)
{
    CLinearAllocator<CAllocator> range(0, 128);
    range.SetReserved(16);
    EXPECT_EQ(range.Allocate(10, 64), 0u);
    EXPECT_EQ(range.Allocate(10, 48), 48u);
    EXPECT_EQ(range.Allocate(50, 64), std::nullopt);
    EXPECT_EQ(range.Allocate(54), 58u);
    EXPECT_EQ(range.Allocate(1), std::nullopt);
}

TEST(MultiPool, ServesAlignedDistinctBlocksOfEverySize)
{
    CMultiPoolAllocator pools(CMPAllocatorProfileLIRInstruction::kSizes);
    std::vector<uint8_t*> blocks;
    for (size_t size = 0; size <= 1100; ++size) {
        blocks.push_back(static_cast<uint8_t*>(pools.Allocate(size)));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % alignof(std::max_align_t), 0u);
        std::fill_n(blocks.back(), size, static_cast<uint8_t>(size));
    }
    for (size_t size = 0; size < blocks.size(); ++size) {
        ASSERT_EQ(size_t(std::count(blocks[size], blocks[size] + size, static_cast<uint8_t>(size))), size);
        pools.Free(blocks[size], size);
    }
}

TEST(MultiPool, GoesToTheHeapOnlyForAChunkAndRecoversFromFailure)
{
    struct CPooled : CObjectLocalAlloc {
        double Value[5];
    };
    CMultiPoolAllocator pools(ISAScheduler::CMPAllocatorProfileISAScheduler::kSizes);
    std::unique_ptr<CPooled> objects[CMultiPoolAllocator::kBlocksPerChunk];
    {
        const CFailingAllocation failing(0);
        EXPECT_THROW(objects[0].reset(new (pools) CPooled), std::bad_alloc);
    }
    const CFailingAllocation counter;
    for (int round = 0; round < 3; ++round) {
        for (auto& object : objects) {
            object.reset();
            object.reset(new (pools) CPooled);
        }
    }
    EXPECT_EQ(counter.Requests(), 1u);
}

TEST(MemoryCopy, CopiesExactlyTheRangeAtEveryAlignment)
{
    uint8_t source[400];
    std::iota(std::begin(source), std::end(source), 1);
    for (const auto copy : {MemCopyAligned16, MemCopyMaskedHead}) {
        for (const size_t size : {0, 3, 15, 16, 17, 127, 128, 143, 300}) {
            for (size_t offset = 0; offset < 16; ++offset) {
                alignas(16) std::array<uint8_t, 400> actual{};
                std::array<uint8_t, 400> expected{};
                copy(&actual[offset], source + 5, size);
                std::copy_n(source + 5, size, &expected[offset]);
                ASSERT_EQ(actual, expected) << size << " bytes at " << offset;
            }
        }
    }
}

TEST(MemoryCopy, LeavesTheGapsBetweenRows)
{
    char picture[] = "............";
    MemCopy2D(picture, 4, "ab-cd-ef-", 3, 2, 3);
    EXPECT_STREQ(picture, "ab..cd..ef..");
    MemCopy2D(picture, 3, "uvwxyz", 3, 3, 2);
    EXPECT_STREQ(picture, "uvwxyz..ef..");
}

TEST(HashDwords, DependsOnEveryWordAndOnTheirOrder)
{
    EXPECT_EQ(HashDwords({}), 0x71374491B5C0FBCFu);
    EXPECT_NE(HashDwords(std::array{0u}), HashDwords({}));
    EXPECT_NE(HashDwords(std::array{1u, 2u}), HashDwords(std::array{2u, 1u}));
}

} // namespace
} // namespace Plinth
