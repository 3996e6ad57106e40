/*
 * Fills the caller's list with n points from 0 to 1 by stepping up the first half and storing the
 * second half as its complement, so the list stays symmetric even where a table reciprocal is
 * rounded. The integer rule adds one step repeatedly. The two fractional rules turn the factor
 * into a half factor, look up the steps that belong to the whole numbers around it and leave the
 * loops to BlendEdgeParams. The caller must pass an n that fits the factor, because n selects the
 * split and the last point written.
 */
#include "dudi/tessellator/edge_params.h"

namespace DUDI {

namespace {

// How many points of the half edge take the first blend order, by half point count: for c at or above `first`,
// 2 * (c - first + 1 with its highest bit cleared) + 1.
constexpr std::array<int32_t, 33> SplitTable(int32_t first)
{
    // Entries below `first` stay 0. With first = 3 and c = 5, value is 3 and highest is 2, so the
    // entry is 2 * (3 - 2) + 1 = 3.
    std::array<int32_t, 33> table{};
    for (int32_t c = first; c <= 32; ++c) {
        int32_t value = c - first + 1;
        int32_t highest = 1;
        while (highest * 2 <= value) {
            highest *= 2;
        }
        table[c] = 2 * (value - highest) + 1;
    }
    return table;
}

constexpr std::array<int32_t, 33> kOddSplitTable = SplitTable(3);
constexpr std::array<int32_t, 33> kEvenSplitTable = SplitTable(2);

static_assert(kOddSplitTable[5] == 3 && kOddSplitTable[10] == 1 && kOddSplitTable[32] == 29);
static_assert(kEvenSplitTable[4] == 3 && kEvenSplitTable[9] == 1 && kEvenSplitTable[32] == 31);

void StoreMirrored(int32_t* list, int32_t n, int32_t i, int32_t value)
{
    list[i] = value;
    list[n - 1 - i] = kFixedOne - value;
}

// The two blend loops shared by both fractional rules: the half factor `half` lies between two whole numbers whose
// reciprocal steps are `floorStep` and `ceilStep`; the points blend them by the fraction of `half`.
void BlendEdgeParams(int32_t* list, int32_t n, int32_t half, int32_t floorStep, int32_t ceilStep, int32_t split,
                     int32_t last)
{
    // The sums approach one half (0x8000) and are multiplied by weights of up to 0x10000, so the
    // products reach about 2^31 and need 64 bits.
    const int64_t fraction = half & 0xFFFF;
    const int64_t rest = kFixedOne - fraction;
    int64_t floorSum = 0;
    int64_t ceilSum = 0;
    int32_t i = 1;
    for (; i <= split; ++i) {
        ceilSum += ceilStep;
        floorSum += floorStep;
        StoreMirrored(list, n, i, static_cast<int32_t>((ceilSum * fraction + floorSum * rest + kFixedHalf) >> 16));
    }
    // Here floorSum is advanced after the store, so it lags one step and the segment that follows
    // `split` is just fraction * ceilStep long. With steps 1/3 and 1/5, a fraction of one half,
    // split 1 and last 2, points 1 and 2 lie at 4/15 and 11/30, a short segment of 1/10.
    for (; i <= last; ++i) {
        ceilSum += ceilStep;
        StoreMirrored(list, n, i, static_cast<int32_t>((floorSum * rest + ceilSum * fraction + kFixedHalf) >> 16));
        floorSum += floorStep;
    }
}

} // namespace

void ComputeIntegerEdgeParams(int32_t* list, uint32_t n)
{
    list[0] = 0;
    list[n - 1] = kFixedOne;
    const int32_t step = ReciprocalTable[n - 1];
    int32_t value = 0;
    for (uint32_t i = 1; i < (n >> 1); ++i) {
        value += step;
        list[i] = value;
        list[n - 1 - i] = kFixedOne - value;
    }
    if (n & 1) {
        list[n >> 1] = kFixedHalf;
    }
}

void ComputeFractionalOddEdgeParams(int32_t* list, int32_t n, int32_t factor)
{
    const int32_t half = ((factor + kFixedEpsilon) >> 1) + kFixedHalf;
    list[0] = 0;
    list[n - 1] = kFixedOne;
    const int32_t floorValue = half & static_cast<int32_t>(0xFFFF0000);
    const int32_t fraction = half & 0xFFFF;
    if (n == 4) {
        // One third of the way, blended between the floor's and the ceiling's spacing.
        const int64_t third = 0x5555;
        // A factor of 2.0 gives a half of 1.5, so list[1] is 10923, about one sixth. At a half of
        // 2.0 the fraction is 0 and the result is `third` itself.
        const int64_t blended = floorValue == kFixedOne
                                    ? fraction * third
                                    : (kFixedOne - fraction) * third + static_cast<int64_t>(fraction) * 65536;
        list[1] = static_cast<int32_t>((blended + kFixedHalf) >> 16);
        list[2] = kFixedOne - list[1];
        return;
    }
    const int32_t ceilValue = (half + 0xFFFF) & static_cast<int32_t>(0xFFFF0000);
    const int32_t floorStep = ReciprocalTable[2 * (floorValue >> 16) - 1];
    const int32_t ceilStep = ReciprocalTable[2 * (ceilValue >> 16) - 1];
    const bool whole = floorValue == ceilValue;
    // A whole half factor has a fraction of 0, and the lagging second loop would then repeat the
    // point at `split`. Setting last to split skips that loop.
    const int32_t split = whole ? (ceilValue >> 16) - 1 : kOddSplitTable[n >> 1];
    const int32_t last = whole ? split : (n >> 1) - 1;
    BlendEdgeParams(list, n, half, floorStep, ceilStep, split, last);
}

void ComputeFractionalEvenEdgeParams(int32_t* list, int32_t n, int32_t factor)
{
    int32_t half = (factor + kFixedEpsilon) >> 1;
    // A factor of 1.0 is handled as 2.0; otherwise the floor would be 0 and select entry 0 of the
    // reciprocal table.
    if (half == kFixedHalf) {
        half = kFixedOne;
    }
    list[0] = 0;
    list[n - 1] = kFixedOne;
    const int32_t floorValue = half & static_cast<int32_t>(0xFFFF0000);
    const int32_t ceilValue = (half + 0xFFFF) & static_cast<int32_t>(0xFFFF0000);
    const int32_t floorStep = ReciprocalTable[2 * (floorValue >> 16)];
    const int32_t ceilStep = ReciprocalTable[2 * (ceilValue >> 16)];
    const bool whole = floorValue == ceilValue;
    const int32_t split = whole ? (ceilValue >> 16) - 1 : kEvenSplitTable[(n - 1) >> 1];
    const int32_t last = whole ? split : (n >> 1) - 1;
    BlendEdgeParams(list, n, half, floorStep, ceilStep, split, last);
    list[n >> 1] = kFixedHalf;
}

} // namespace DUDI
