#include "plinth/hash.h"
#include "plinth/linear_allocator.h"
#include "plinth/memory_copy.h"
#include "plinth/multi_pool_allocator.h"
#include "plinth/sample_gather.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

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

// Welk keeps sample k of pixel (x, y) at element column 2 (x - x mod 2) + x mod 2 + 2 (k mod 2) and element row
// 2 (y - y mod 2) + y mod 2 + 2 (k div 2). Each source element holds its own column and row.
TEST(GatherInterleavedSamples, PacksEachPixelsSamplesTogether)
{
    constexpr uint32_t kColumns = 8, kRows = 8, kPitch = kColumns * 4 + 12;
    std::array<std::byte, kPitch * kRows> picture{};
    for (uint32_t row = 0; row < kRows; ++row) {
        for (uint32_t column = 0; column < kColumns; ++column) {
            const uint32_t value = row << 16 | column;
            std::memcpy(&picture[row * kPitch + column * 4], &value, 4);
        }
    }
    const auto place = [](uint32_t pixel, uint32_t bit) { return 2 * (pixel - pixel % 2) + pixel % 2 + 2 * bit; };
    for (const uint32_t samples : {2u, 4u}) {
        for (const uint32_t rows : {1u, 2u, 3u}) {
            for (const uint32_t pixels : {1u, 2u, 3u, 4u}) {
                SCOPED_TRACE(testing::Message() << samples << " samples, " << rows << " x " << pixels);
                std::vector<uint32_t> packed(rows * pixels * samples + 1, 0xEEEEEEEE);
                const std::byte* from = picture.data();
                auto* to = reinterpret_cast<std::byte*>(packed.data());
                GatherInterleavedSamples(Platform::Generation::Welk, samples, rows, pixels, 4, kPitch, from, to);

                std::vector<uint32_t> expected;
                for (uint32_t y = 0; y < rows; ++y) {
                    for (uint32_t x = 0; x < pixels; ++x) {
                        for (uint32_t k = 0; k < samples; ++k) {
                            expected.push_back(place(y, k / 2) << 16 | place(x, k % 2));
                        }
                    }
                }
                expected.push_back(0xEEEEEEEE);
                EXPECT_EQ(packed, expected);
                EXPECT_EQ(to, reinterpret_cast<std::byte*>(&packed[rows * pixels * samples]));
                EXPECT_EQ(from - picture.data(), static_cast<ptrdiff_t>(place(rows, 0) * kPitch));
            }
        }
    }
}

TEST(GatherInterleavedSamples, CopiesNothingOutsideWelksTwoAndFourSamples)
{
    constexpr size_t kPitch = 64;
    const std::array<std::byte, 6 * kPitch> picture{};
    std::array<std::byte, 64> packed{};
    const struct {
        Platform::Generation Generation;
        uint32_t Samples;
    } cases[] = {{Platform::Generation::Ryss_0, 4},
                 {Platform::Generation::Ryss_5, 2},
                 {Platform::Generation::Welk, 1},
                 {Platform::Generation::Welk, 8}};
    for (const auto& [generation, samples] : cases) {
        const std::byte* from = picture.data();
        std::byte* to = packed.data();
        GatherInterleavedSamples(generation, samples, 2, 2, 4, kPitch, from, to);
        EXPECT_EQ(from, picture.data());
        EXPECT_EQ(to, packed.data());
    }
    // Without pixels the rows are still passed over: one, then three for the odd row, then one.
    const std::byte* from = picture.data();
    std::byte* to = packed.data();
    GatherInterleavedSamples(Platform::Generation::Welk, 4, 3, 0, 4, kPitch, from, to);
    EXPECT_EQ(from - picture.data(), static_cast<ptrdiff_t>(5 * kPitch));
    EXPECT_EQ(to, packed.data());
}

TEST(HashDwords, DependsOnEveryWordAndOnTheirOrder)
{
    // Worked out apart from this code, from the three rounds of subtractions, exclusive ors and shifts.
    const std::pair<std::vector<uint32_t>, uint64_t> known[] = {
        {{}, 0x71374491B5C0FBCFu},
        {{0}, 0x8E38A71BDC12D2FFu},
        {{1, 2, 3}, 0x32C8B2D3E2CAA1C6u},
        {{0xFFFFFFFF, 0x80000000}, 0xB7B2EF94C2DF248Bu},
    };
    for (const auto& [words, hash] : known) {
        EXPECT_EQ(HashDwords(words), hash) << testing::PrintToString(words);
    }
    EXPECT_NE(HashDwords(std::array{0u}), HashDwords({}));
    EXPECT_NE(HashDwords(std::array{1u, 2u}), HashDwords(std::array{2u, 1u}));
}

} // namespace
} // namespace Plinth
