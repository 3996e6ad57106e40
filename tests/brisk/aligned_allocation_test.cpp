// Aligned blocks: their alignment, their whole size usable, and their release (checked by the sanitizers).
#include "brisk/interface/aligned_allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace WGFShaderCompiler;

namespace {

TEST(AlignedAllocation, GivesAlignedBlocksOfTheWholeSize)
{
    std::vector<void*> blocks;
    for (size_t alignment : {32u, 64u}) {
        for (size_t size : {0u, 1u, 31u, 64u, 1000u, 131200u}) {
            void* block = AllocateAligned(size, alignment);
            ASSERT_NE(block, nullptr) << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << size;
            std::memset(block, 0xA5, size);
            blocks.push_back(block);
        }
    }
    for (void* block : blocks) {
        FreeAligned(block);
    }
    FreeAligned(nullptr);
}

TEST(AlignedAllocation, RefusesWhatItCannotGive)
{
    EXPECT_EQ(AllocateAligned(16, 48), nullptr);
    EXPECT_EQ(AllocateAligned(SIZE_MAX - 8, 64), nullptr);
    // D3D10::CAllocator refuses 4 GiB and more.
    EXPECT_EQ(AllocateAligned(size_t{1} << 32, 64), nullptr);
}

} // namespace
