/*
 * Checks the kernels that turn a sample index into a position, chosen by sample count and quality.
 * One-lane results are compared with literal offsets or with entries of the standard pattern
 * table, and the wider kernels are checked for their row layout. An index without a sample must
 * give zeros.
 */
#include "dudi/sampler/sample_positions.h"

#include <gtest/gtest.h>

#include <array>

namespace DUDI {
namespace {

using Position = std::array<float, 4>;

Position OneLane(uint32_t samples, uint32_t quality, uint32_t index)
{
    Position result;
    // No expected position holds 9, so a component the kernel leaves unwritten fails, including
    // the zeros.
    result.fill(9.0f);
    reinterpret_cast<void(ZOQ_MS_ABI*)(void*, const uint32_t*)>(SamplePositionKernels(samples, quality).OneLane)(
        result.data(), &index);
    return result;
}

Position Standard(uint32_t patternClass, uint32_t entry)
{
    uint32_t count = 0;
    // The table is in sixteenths of a pixel, so an entry of 4 becomes 0.25.
    const SSamplePosition position = StandardSamplePositions(patternClass, &count)[entry];
    return {position.X / 16.0f, position.Y / 16.0f, 0, 0};
}

TEST(SamplePositions, PatternsByCountAndQuality)
{
    struct SCase {
        uint32_t Samples, Quality, Index;
        Position Expected;
    };
    // With four samples, quality 5 takes entries 0, 4, 7 and 8 of the sixteen-sample pattern.
    // Index 2 of two samples and a count of 3 both give zeros.
    const SCase cases[] = {
        {1, 0, 0, {0, 0, 0, 0}},
        {1, 1, 1, {0, 0, 0, 0}},
        {2, 0, 0, {0.25f, 0.25f, 0, 0}},
        {2, 0, 1, {-0.25f, -0.25f, 0, 0}},
        {2, 0, 2, {0, 0, 0, 0}},
        {8, 2, 5, {0, 0, 0, 0}},
        {2, kStandardPatternQuality, 1, {-0.25f, -0.25f, 0, 0}},
        {4, 5, 0, Standard(16, 0)},
        {4, 5, 1, Standard(16, 4)},
        {4, 5, 2, Standard(16, 7)},
        {4, 5, 3, Standard(16, 8)},
        {16, 2, 0, {0, 0, 0, 0}},
        {32, 3, 0, {0, 0, 0, 0}},
        {1, 2, 0, {0, 0, 0, 0}},
        {8, kCenterPatternQuality, 3, {0, 0, 0, 0}},
        {32, 0, 31, {-0.5f, 7 / 16.0f, 0, 0}},
        {8, 0, 0xFFFFFFFF, {0, 0, 0, 0}},
        {3, 0, 0, {0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(OneLane(c.Samples, c.Quality, c.Index), c.Expected)
            << c.Samples << " samples, quality " << c.Quality << ", index " << c.Index;
    }
}

TEST(SamplePositions, EightLanesFillEveryLane)
{
    const uint32_t indices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    float result[32];
    std::fill(std::begin(result), std::end(result), 9.0f);
    reinterpret_cast<void(ZOQ_MS_ABI*)(void*, const uint32_t*)>(SamplePositionKernels(4, 0).EightLanes)(result,
                                                                                                        indices);
    // Four samples fill lanes 0 to 3; indices 4 to 7 are past the count and read zeros.
    for (uint32_t lane = 0; lane < 8; ++lane) {
        const Position expected = lane < 4 ? Standard(4, lane) : Position{0, 0, 0, 0};
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(result[8 * c + lane], expected[c]) << lane << " " << c;
        }
    }
    float four[16];
    reinterpret_cast<void(ZOQ_MS_ABI*)(void*, const uint32_t*)>(SamplePositionKernels(2, 0).FourLanes)(four, indices);
    // Rows are four wide here: element 5 is y of lane 1, and element 2 is x of lane 2, past the
    // two samples.
    EXPECT_EQ(four[0], 0.25f);
    EXPECT_EQ(four[5], -0.25f);
    EXPECT_EQ(four[2], 0.0f);
}

} // namespace
} // namespace DUDI
