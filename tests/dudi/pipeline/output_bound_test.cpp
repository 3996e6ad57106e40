#include "dudi/pipeline/output_bound.h"

#include <gtest/gtest.h>

namespace DUDI {
namespace {

// Each row's bound is the topology's primitive count times the most entries one primitive becomes: a line 2, a
// triangle clipped against p planes 3 (p + 1), p = 4 sides (+ 2 with depth clip) + the clip distances.
TEST(OutputBound, CountsEntriesByPrimitiveAndSaturates)
{
    struct SCase {
        const char* Name;
        SOutputBoundInput Input;
        uint32_t Expected;
    };
    const SCase cases[] = {
        {"points", {1, 100, 1, false, 0}, 100},
        {"line list", {2, 100, 1, false, 0}, 100},
        {"line strip writes two entries a segment", {3, 40000, 1, false, 0}, 2 * 39999},
        {"line strip of one vertex", {3, 1, 1, false, 0}, 0},
        {"line strip with adjacency", {11, 10, 1, false, 0}, 2 * 7},
        {"triangle list", {4, 99, 1, false, 0}, 99 * 5},
        {"triangle list with depth clip and two distances", {4, 99, 1, true, 2}, 99 * 13},
        {"triangle strip", {5, 100, 1, false, 0}, 15 * 98},
        {"triangle strip with depth clip", {5, 100, 1, true, 0}, 21 * 98},
        {"triangle strip with depth clip and eight distances", {5, 100, 1, true, 8}, 45 * 98},
        {"triangle strip of two vertices", {5, 2, 1, false, 0}, 0},
        {"triangle strip with adjacency, even", {13, 8, 1, false, 0}, 15 * 2},
        {"triangle strip with adjacency, odd", {13, 9, 1, false, 0}, 15 * 3},
        {"instances multiply", {5, 100, 7, false, 0}, 7 * 15 * 98},
        {"no instances", {5, 100, 0, false, 0}, 0},
        {"a strip whose u32 product wraps", {5, 0x20000000, 1, true, 0}, kNoOutputBound},
        {"instances past 32 bits", {3, 1u << 20, 1u << 12, false, 0}, kNoOutputBound},
        {"largest that fits", {1, 0xFFFFFFFE, 1, false, 0}, 0xFFFFFFFE},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(OutputIndexBound(c.Input), c.Expected) << c.Name;
    }
}

} // namespace
} // namespace DUDI
