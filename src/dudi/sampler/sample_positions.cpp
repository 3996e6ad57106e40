/*
 * Builds, at compile time, a table of kernels that answer where a sample lies within its pixel. A
 * pattern record names a base pattern by its class and lists which of its entries the samples use;
 * each kernel is a template instance bound to one record and one lane count, so a call does no
 * pattern lookup by count or quality. Static assertions check the patterns and records while
 * compiling. SamplePositionKernels picks the three lane variants for a view, while PatternRecord
 * and StandardSamplePositions expose the same tables as data.
 */
#include "dudi/sampler/sample_positions.h"

#include "dudi/sampler/zero_kernels.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace DUDI {

namespace {

// A power of two, so the scaling is exact: -8 becomes -0.5 and 7 becomes 0.4375.
constexpr float kSixteenth = 1.0f / 16;

constexpr SSamplePosition kOne[] = {{0, 0}};
constexpr SSamplePosition kTwo[] = {{4, 4}, {-4, -4}};
constexpr SSamplePosition kFour[] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
constexpr SSamplePosition kEight[] = {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}};
constexpr SSamplePosition kSixteen[] = {{1, 1},  {-1, -3}, {-3, 2},  {4, -1}, {-5, -2}, {2, 5},  {5, 3}, {3, -5},
                                        {-2, 6}, {0, -7},  {-4, -6}, {-6, 4}, {-8, 0},  {7, -4}, {6, 7}, {-7, -8}};
// Left out of the row-and-column assertion below: 32 samples on 16 coordinates per axis must share
// some.
constexpr SSamplePosition kThirtyTwo[] = {
    {0, -1}, {2, 1},   {-1, 2}, {-3, 0},  {3, -2},  {-2, -3}, {1, 4},  {1, -4},  {5, 0},  {4, 3},  {-4, 3},
    {-2, 5}, {-5, -2}, {-6, 1}, {-1, -6}, {4, -5},  {-4, -5}, {3, 6},  {6, -3},  {0, 7},  {7, 2},  {2, -7},
    {6, 5},  {-5, 6},  {-7, 4}, {-7, -4}, {-8, -1}, {-3, -8}, {7, -6}, {-6, -7}, {5, -8}, {-8, 7},
};

struct SBasePattern {
    const SSamplePosition* Positions;
    uint32_t Count;
};

// Row k holds the pattern of 2^k positions, which is what lets ClassRow turn a class into an
// index.
constexpr SBasePattern kBasePatterns[kSampleCountRows] = {{kOne, 1},   {kTwo, 2},      {kFour, 4},
                                                          {kEight, 8}, {kSixteen, 16}, {kThirtyTwo, 32}};

// The standard patterns of 2 to 16 samples put every sample in a row and a column of its own, inside the pixel.
template <size_t N>
constexpr bool OwnRowsAndColumns(const SSamplePosition (&pattern)[N])
{
    for (size_t i = 0; i < N; ++i) {
        // Sixteen steps per axis, from the pixel's left or top edge at -8 up to one step short of
        // the opposite edge.
        if (pattern[i].X < -8 || pattern[i].X > 7 || pattern[i].Y < -8 || pattern[i].Y > 7) {
            return false;
        }
        for (size_t j = i + 1; j < N; ++j) {
            if (pattern[i].X == pattern[j].X || pattern[i].Y == pattern[j].Y) {
                return false;
            }
        }
    }
    return true;
}
static_assert(OwnRowsAndColumns(kTwo) && OwnRowsAndColumns(kFour) && OwnRowsAndColumns(kEight) &&
              OwnRowsAndColumns(kSixteen));

// Class 16 gives row 4. Class 0 gives 32, past the table, so callers test for it or reduce the row
// first.
constexpr uint32_t ClassRow(uint32_t patternClass)
{
    return static_cast<uint32_t>(std::countr_zero(patternClass));
}

// Lists the entries in sample order; the rest of Index stays zero. Pattern<0, 3>(4) puts sample 1
// at entry 3 of the four-sample pattern.
template <uint32_t... I>
constexpr SamplePatternRecord Pattern(uint32_t patternClass)
{
    return {patternClass, {I...}};
}

template <uint32_t Count>
constexpr SamplePatternRecord AllOf(uint32_t patternClass)
{
    SamplePatternRecord record{patternClass, {}};
    for (uint32_t i = 0; i < Count; ++i) {
        record.Index[i] = i;
    }
    return record;
}

constexpr SamplePatternRecord kNone = {0, {}};
// Class 1 with an all-zero Index sends every sample to the single position of kOne, the pixel
// centre.
constexpr SamplePatternRecord kCentre = {1, {}};

// The place of a record is its key: row times kQualityColumns plus quality. Every row needs all
// nine entries, as a missing one would shift the rows after it.
constexpr SamplePatternRecord kRecords[kSampleCountRows * kQualityColumns] = {
    // 1 sample
    AllOf<1>(1),
    AllOf<1>(1),
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    // 2 samples
    AllOf<2>(2),
    AllOf<2>(2),
    kCentre,
    Pattern<0, 3>(4),
    Pattern<1, 2>(4),
    Pattern<0, 7>(8),
    Pattern<1, 6>(8),
    Pattern<2, 5>(8),
    Pattern<3, 4>(8),
    // 4 samples
    AllOf<4>(4),
    AllOf<4>(4),
    kCentre,
    Pattern<0, 3, 4, 7>(8),
    Pattern<1, 2, 5, 6>(8),
    Pattern<0, 4, 7, 8>(16),
    Pattern<1, 5, 11, 13>(16),
    Pattern<2, 6, 9, 15>(16),
    Pattern<3, 10, 12, 14>(16),
    // 8 samples
    AllOf<8>(8),
    AllOf<8>(8),
    kCentre,
    Pattern<0, 2, 4, 6, 9, 11, 13, 15>(16),
    Pattern<1, 3, 5, 7, 8, 10, 12, 14>(16),
    Pattern<0, 9, 11, 13, 16, 18, 21, 31>(32),
    Pattern<1, 5, 10, 15, 19, 22, 26, 29>(32),
    Pattern<2, 7, 8, 12, 17, 24, 27, 28>(32),
    Pattern<3, 4, 6, 14, 20, 23, 25, 30>(32),
    // 16 samples
    AllOf<16>(16),
    AllOf<16>(16),
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    // 32 samples
    AllOf<32>(32),
    AllOf<32>(32),
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
    kNone,
};

// Qualities 3 to 8 of a count draw disjoint samples from the next larger patterns, each within its base pattern.
constexpr bool SubsetsAreDisjoint()
{
    // Rows 1 to 3 are the counts 2, 4 and 8; the others have no subset records.
    for (uint32_t row = 1; row <= 3; ++row) {
        const uint32_t samples = 1u << row;
        for (uint32_t q = 3; q < kQualityColumns; ++q) {
            const SamplePatternRecord& a = kRecords[row * kQualityColumns + q];
            for (uint32_t i = 0; i < samples; ++i) {
                // The kernels index the base pattern without a check of their own, so an entry
                // past its end has to fail here.
                if (a.Index[i] >= kBasePatterns[ClassRow(a.Class)].Count) {
                    return false;
                }
            }
            for (uint32_t r = q + 1; r < kQualityColumns; ++r) {
                const SamplePatternRecord& b = kRecords[row * kQualityColumns + r];
                // Records of different classes index different patterns, so equal numbers there
                // are no clash. For 2 samples, quality 3 is compared with quality 4 but not with
                // quality 5.
                for (uint32_t i = 0; a.Class == b.Class && i < samples; ++i) {
                    for (uint32_t j = 0; j < samples; ++j) {
                        if (a.Index[i] == b.Index[j]) {
                            return false;
                        }
                    }
                }
            }
        }
    }
    return true;
}
static_assert(SubsetsAreDisjoint());

constexpr uint32_t kLaneCounts[kLaneGroups] = {1, 4, 8};

// The output is four rows of `Lanes` floats: X, Y and two rows of zeros. With four lanes, lane 2
// has its X at element 2 and its Y at element 6.
template <uint32_t Lanes, uint32_t Record>
void ZOQ_MS_ABI GetSamplePosition(void* output, const uint32_t* sampleIndices)
{
    constexpr SamplePatternRecord record = kRecords[Record];
    // Record 22 is row 2, quality 4: four samples.
    constexpr uint32_t samples = 1u << (Record / kQualityColumns);
    float lanes[4 * Lanes] = {};
    for (uint32_t lane = 0; lane < Lanes; ++lane) {
        const uint32_t index = sampleIndices[lane];
        // An index past the sample count, or a record without a pattern, leaves the lane at zero.
        // The class test also keeps ClassRow from indexing past the base patterns.
        if (index < samples && record.Class != 0) {
            // With 2 samples at quality 3, index 1 maps to entry 3 of kFour, {2, 6}, which gives
            // 0.125 and 0.375.
            const SSamplePosition position = kBasePatterns[ClassRow(record.Class)].Positions[record.Index[index]];
            lanes[lane] = position.X * kSixteenth;
            lanes[Lanes + lane] = position.Y * kSixteenth;
        }
    }
    // Written only after every index has been read, so the output may overlap the indices.
    std::memcpy(output, lanes, sizeof(lanes));
}

template <uint32_t... Entries>
constexpr std::array<ViewRoutine, sizeof...(Entries)> KernelTable(std::integer_sequence<uint32_t, Entries...>)
{
    constexpr uint32_t records = kSampleCountRows * kQualityColumns;
    // The lane group varies slowest: entry 130 is 2 * 54 + 22, the eight-lane kernel of record 22.
    return {AsViewRoutine(GetSamplePosition<kLaneCounts[Entries / records], Entries % records>)...};
}

} // namespace

const SamplePatternRecord& PatternRecord(uint32_t sampleCountLog2, uint32_t quality)
{
    // Values out of range wrap instead of failing. kStandardPatternQuality is not translated here,
    // so a caller passes 0 for the standard pattern.
    return kRecords[(sampleCountLog2 % kSampleCountRows) * kQualityColumns + quality % kQualityColumns];
}

const ViewRoutine* SamplePositionKernelTable()
{
    // Built on the first call and kept for the life of the program, so kernels and pointers taken
    // from it stay valid.
    static const std::array<ViewRoutine, kSamplePositionKernels> table =
        KernelTable(std::make_integer_sequence<uint32_t, kSamplePositionKernels>());
    return table.data();
}

const SSamplePosition* StandardSamplePositions(uint32_t patternClass, uint32_t* count)
{
    // The modulo keeps the row inside the table for any class; `count` is written unconditionally
    // and must not be null.
    const SBasePattern& pattern = kBasePatterns[ClassRow(patternClass) % kSampleCountRows];
    *count = pattern.Count;
    return pattern.Positions;
}

SLaneKernels SamplePositionKernels(uint32_t sampleCount, uint32_t quality)
{
    const SLaneKernels zeros = {AsViewRoutine(ZeroResult1), AsViewRoutine(ZeroResult4), AsViewRoutine(ZeroResult8)};
    const uint32_t column = quality == kStandardPatternQuality ? 0 : quality;
    // has_single_bit refuses 0 and counts such as 3. A count and quality that pass here but have a
    // kNone record, such as 16 samples at quality 4, get a kernel that answers zeros itself.
    const bool known = std::has_single_bit(sampleCount) && sampleCount <= 32 && column < kQualityColumns;
    if (quality == kCenterPatternQuality || !known) {
        return zeros;
    }
    const uint32_t row = static_cast<uint32_t>(std::countr_zero(sampleCount));
    const ViewRoutine* table = SamplePositionKernelTable();
    const auto entry = [&](uint32_t group) {
        // Must mirror the split in KernelTable: 4 samples at quality 4 for group 1 is 4 + 9 * (2 +
        // 6) = 76, which splits into group 1 and record 22.
        return table[column + kQualityColumns * (row + kSampleCountRows * group)];
    };
    return {entry(0), entry(1), entry(2)};
}

} // namespace DUDI
