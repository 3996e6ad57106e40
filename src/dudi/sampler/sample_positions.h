// The sample-position kernels of multisampled views: the position of one sample of the view's pattern, in pixels
// from the pixel centre, for one, four or eight lanes.
#pragma once

#include "brisk/interface/sampled_texture.h"

#include <cstdint>

namespace DUDI {

// A base pattern's positions in sixteenths of a pixel.
struct SSamplePosition {
    int8_t X;
    int8_t Y;
};

// The pattern of one sample count and quality level: sample i is entry Index[i] of the base pattern of class `Class`
// (1, 2, 4, 8, 16 or 32 samples; 0 when the count has no such quality level).
struct SamplePatternRecord {
    uint32_t Class;
    uint32_t Index[32];
};

constexpr uint32_t kSampleCountRows = 6; // 1, 2, 4, 8, 16 and 32 samples
constexpr uint32_t kQualityColumns = 9;
constexpr uint32_t kLaneGroups = 3; // one, four and eight lanes
constexpr uint32_t kSamplePositionKernels = kLaneGroups * kSampleCountRows * kQualityColumns;

constexpr uint32_t kStandardPatternQuality = 0xFFFFFFFF;
constexpr uint32_t kCenterPatternQuality = 0xFFFFFFFE;

// The record of 2^k samples at quality q.
const SamplePatternRecord& PatternRecord(uint32_t sampleCountLog2, uint32_t quality);
// Kernel q + 9 (k + 6 g) serves lane group g, 2^k samples and quality q; each takes (output, sample indices).
const ViewRoutine* SamplePositionKernelTable();

// The base pattern of a class, and its number of positions.
const SSamplePosition* StandardSamplePositions(uint32_t patternClass, uint32_t* count);

// The three kernels of a view of `sampleCount` samples at `quality`; the centre pattern and counts or quality levels
// that no pattern has get the kernels that answer zeros.
SLaneKernels SamplePositionKernels(uint32_t sampleCount, uint32_t quality);

} // namespace DUDI
