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

// Fill the record's segments, minimum and maximum, scanned range and, when asked, its cache plan.
uint32_t AnalyzeIndexBuffer16(SIndexAnalysisContext& context, const uint16_t* indices, uint32_t firstPosition,
                              uint32_t positionCount, uint8_t buildPlan, SIndexRangeRecord& record);
uint32_t AnalyzeIndexBuffer32(SIndexAnalysisContext& context, const uint32_t* indices, uint32_t firstPosition,
                              uint32_t positionCount, uint8_t buildPlan, SIndexRangeRecord& record);

} // namespace DUDI
