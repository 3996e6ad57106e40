#include "dudi/objects/allocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DUDI {
namespace {

TEST(AlignedBlocks, StartOnA64ByteBoundaryAndHoldTheirSize)
{
    for (size_t size : {size_t{1}, size_t{63}, size_t{64}, size_t{4097}}) {
        void* block = AllocateAligned64(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << size;
        std::memset(block, 0xA5, size);
        FreeAligned64(block);
    }
}

TEST(AlignedBlocks, RefuseZeroAndImpossibleSizes)
{
    EXPECT_EQ(AllocateAligned64(0), nullptr);
    EXPECT_EQ(AllocateAligned64(SIZE_MAX), nullptr);
    EXPECT_EQ(AllocateAligned64(SIZE_MAX - 70), nullptr);
    FreeAligned64(nullptr);
}

struct SCounted {
    explicit SCounted(int* destroyed) noexcept : Destroyed(destroyed) {}
    ~SCounted() { ++*Destroyed; }
    alignas(64) int* Destroyed;
};

TEST(AlignedBlocks, OwnedObjectsAreDestroyedOnce)
{
    int destroyed = 0;
    {
        CAligned64Ptr<SCounted> object = MakeAligned64<SCounted>(&destroyed);
        ASSERT_TRUE(object);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object.get()) % 64, 0u);
    }
    EXPECT_EQ(destroyed, 1);
}

} // namespace
} // namespace DUDI
