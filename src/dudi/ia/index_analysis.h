// The analysis of a range of an index buffer: its runs between strip cuts, its smallest and largest index and, on
// request, a plan of which positions the post-shader vertex cache must shade into which of its records.
#pragma once

#include "dudi/objects/resource.h"

#include <cstdint>

namespace DUDI {

// A plan is built for at most this many positions.
constexpr uint32_t kCachePlanPositionLimit = 0x40000;
constexpr uint32_t kCacheRecords = 128;

struct SCacheModelEntry {
    uint32_t IndexValue;
    uint32_t NextUse;
    uint32_t Count;
    uint32_t Next;
    uint32_t Previous;
};

// Entries 0 to 127 stand for the cache records; 128 and 129 are the head and tail of the recent list, 130 and 131
// those of the waiting list.
struct CacheModel {
    SCacheModelEntry Entries[kCacheRecords + 4];
};

struct SIndexHashEntry {
    uint32_t IndexValue;
    uint32_t Position; // or record number
};

// The input assembler's working storage for the analysis.
struct SIndexAnalysisContext {
    SIndexSegment* SegmentList;
    uint32_t SegmentCount;
    uint32_t SegmentCapacity;
    SIndexHashEntry HashTable[2048];
    uint32_t NextUse[kCachePlanPositionLimit];
    CacheModel Model;
};

// Fill the record's segments, minimum and maximum, scanned range and, when asked, its cache plan: 0, or 0x8007000E
// when the segment list cannot grow, after which the record describes nothing and must be dropped.
[[nodiscard]] uint32_t AnalyzeIndexBuffer16(SIndexAnalysisContext& context, const uint16_t* indices,
                                            uint32_t firstPosition, uint32_t positionCount, uint8_t buildPlan,
                                            SIndexRangeRecord& record);
[[nodiscard]] uint32_t AnalyzeIndexBuffer32(SIndexAnalysisContext& context, const uint32_t* indices,
                                            uint32_t firstPosition, uint32_t positionCount, uint8_t buildPlan,
                                            SIndexRangeRecord& record);

// The exact smallest and largest of `byteCount / 2` indices, strip cuts included (0xFFFF and 0 when there are none).
void IndexMinMax16(const uint16_t* indices, uint32_t byteCount, uint16_t* minimum, uint16_t* maximum);
// Appends a segment to the context's list, which grows 10 entries at a time: 0, or 0x8007000E with the list released.
[[nodiscard]] uint32_t AppendIndexRun(SIndexAnalysisContext& context, uint32_t start, uint32_t length);
// Splits the range at its strip cuts into the context's list and sets the record's bounds from the other indices.
[[nodiscard]] uint32_t SplitIndexRuns16(SIndexAnalysisContext& context, const uint16_t* range, uint32_t firstPosition,
                                        uint32_t count, SIndexRangeRecord& record);
[[nodiscard]] uint32_t SplitIndexRuns32(SIndexAnalysisContext& context, const uint32_t* range, uint32_t firstPosition,
                                        uint32_t count, SIndexRangeRecord& record);
// Simulates the input assembler's cache over the context's segments: count + 1 plan bytes (owned by the caller), or
// null for too long a range or without memory.
uint8_t* BuildCachePlan16(SIndexAnalysisContext& context, const uint16_t* indices, uint32_t firstPosition,
                          uint32_t count);
uint8_t* BuildCachePlan32(SIndexAnalysisContext& context, const uint32_t* indices, uint32_t firstPosition,
                          uint32_t count);

// The cache model keeps the records used within the last 104 references on its recent list and the rest on its
// waiting list, ordered from the farthest next use (the next victim, at the head) to the nearest.
constexpr uint32_t kRecentHead = kCacheRecords;
constexpr uint32_t kRecentTail = kCacheRecords + 1;
constexpr uint32_t kWaitingHead = kCacheRecords + 2;
constexpr uint32_t kWaitingTail = kCacheRecords + 3;
constexpr uint32_t kRecentRecords = 104;

void ResetCacheModel(CacheModel& model);
void TouchCacheSlot(CacheModel& model, uint32_t record, uint32_t nextUse, uint32_t indexValue);

} // namespace DUDI
