/*
 * Finds the runs between strip cuts in a range of indices, along with the smallest and largest
 * index, and can simulate a 128-record vertex cache over those runs to plan which positions are
 * shaded. An analysis empties the context's segment list, refills it, hands it to the range record
 * and only then builds the plan, which walks the same list. Segment starts are absolute positions
 * in the index buffer, while plan bytes and next uses count from the first scanned position. The
 * context is scratch storage reused from one analysis to the next.
 */
#include "dudi/ia/index_analysis.h"

#include "dudi/objects/result_codes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace DUDI {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kSegmentGrowth = 10;
// Picks one of the 2048 table entries by the low 11 bits, so indices 5 and 2053 share an entry and
// the later one replaces the earlier.
constexpr uint32_t kHashMask = 0x7FF;
// Top bit of a plan byte; the low seven bits hold the record number, 0 to 127.
constexpr uint8_t kShadeBit = 0x80;

template <typename Index>
constexpr Index kCut = std::numeric_limits<Index>::max();

// Bytes of 0xFF make both fields of an entry kNone, a value no index inside a segment has once the
// cuts are split out.
void ClearHashTable(SIndexAnalysisContext& context)
{
    std::memset(context.HashTable, 0xFF, sizeof(context.HashTable));
}

void Unlink(CacheModel& model, uint32_t entry)
{
    SCacheModelEntry& e = model.Entries[entry];
    model.Entries[e.Previous].Next = e.Next;
    model.Entries[e.Next].Previous = e.Previous;
}

void InsertAfter(CacheModel& model, uint32_t previous, uint32_t entry)
{
    SCacheModelEntry& e = model.Entries[entry];
    e.Previous = previous;
    e.Next = model.Entries[previous].Next;
    model.Entries[e.Next].Previous = entry;
    model.Entries[previous].Next = entry;
}

// Links `first` .. `last` in order between the two sentinels, each with `count`.
void LinkRun(CacheModel& model, uint32_t head, uint32_t tail, uint32_t first, uint32_t last, uint32_t count)
{
    model.Entries[head].Next = tail;
    model.Entries[tail].Previous = head;
    for (uint32_t r = first; r <= last; ++r) {
        InsertAfter(model, model.Entries[tail].Previous, r);
        model.Entries[r].Count = count;
    }
}

// Two cuts in a row, or a cut at either end, give a run of length 0, so at least one segment is
// appended. From position 10, the indices 1, 2, cut, 3, cut give {10, 2}, {13, 1} and {15, 0}. A
// range of nothing but cuts leaves the minimum at 0xFFFFFFFF and the maximum at 0.
template <typename Index>
uint32_t SplitIndexRuns(SIndexAnalysisContext& context, const Index* range, uint32_t firstPosition, uint32_t count,
                        SIndexRangeRecord& record)
{
    uint32_t maximum = 0;
    uint32_t minimum = kNone;
    uint32_t start = firstPosition;
    for (uint32_t i = 0; i < count; ++i) {
        const Index value = range[i];
        if (value == kCut<Index>) {
            const uint32_t position = firstPosition + i;
            if (AppendIndexRun(context, start, position - start) != kSuccess) {
                return kOutOfMemory;
            }
            start = position + 1;
            continue;
        }
        maximum = std::max<uint32_t>(maximum, value);
        minimum = std::min<uint32_t>(minimum, value);
    }
    // The run after the last cut; empty when the range ends with a cut.
    if (AppendIndexRun(context, start, firstPosition + count - start) != kSuccess) {
        return kOutOfMemory;
    }
    record.MaximumIndex = maximum;
    record.MinimumIndex = minimum;
    return kSuccess;
}

template <typename Index, typename Visit>
void ForEachSegmentPosition(const SIndexAnalysisContext& context, const Index* indices, Visit visit)
{
    for (uint32_t s = 0; s < context.SegmentCount; ++s) {
        const SIndexSegment& segment = context.SegmentList[s];
        for (uint32_t p = segment.Start; p < segment.Start + segment.Length; ++p) {
            visit(p, uint32_t{indices[p]});
        }
    }
}

template <typename Index>
uint8_t* BuildCachePlan(SIndexAnalysisContext& context, const Index* indices, uint32_t firstPosition, uint32_t count)
{
    // NextUse has room for no more positions than this.
    if (count > kCachePlanPositionLimit) {
        return nullptr;
    }
    // The extra byte serves positions past the range. Bytes at cut positions stay unwritten,
    // because a cut lies in no segment.
    auto* plan = new (std::nothrow) uint8_t[size_t{count} + 1];
    if (!plan) {
        return nullptr;
    }
    ClearHashTable(context);
    std::fill_n(context.NextUse, count, kNone);
    // Each position becomes the next use of the previous position with the same index. If a
    // colliding index took the table entry in between, the link is lost and the earlier use keeps
    // kNone, which only makes the plan less economical.
    ForEachSegmentPosition(context, indices, [&](uint32_t p, uint32_t v) {
        SIndexHashEntry& entry = context.HashTable[v & kHashMask];
        if (entry.IndexValue == v) {
            context.NextUse[entry.Position - firstPosition] = p;
        }
        entry = {v, p};
    });

    CacheModel& model = context.Model;
    ResetCacheModel(model);
    ClearHashTable(context);
    // In this second pass the table maps an index to the record that holds it, no longer to a
    // position.
    ForEachSegmentPosition(context, indices, [&](uint32_t p, uint32_t v) {
        SIndexHashEntry& entry = context.HashTable[v & kHashMask];
        uint32_t record;
        if (entry.IndexValue == v) {
            record = entry.Position;
            plan[p - firstPosition] = static_cast<uint8_t>(record);
        } else {
            // A miss takes the waiting record whose next use is farthest away. In a fresh model
            // that is record 104, so the first plan byte is 104 | 0x80 = 0xE8.
            record = model.Entries[kWaitingHead].Next;
            const uint32_t evicted = model.Entries[record].IndexValue;
            if (evicted != kNone) {
                // Without this the evicted index would still hit a record that now holds another
                // vertex. It must come before the new entry is written, since both indices may
                // share one table entry.
                context.HashTable[evicted & kHashMask] = {kNone, kNone};
            }
            entry = {v, record};
            plan[p - firstPosition] = static_cast<uint8_t>(record | kShadeBit);
        }
        TouchCacheSlot(model, record, context.NextUse[p - firstPosition], v);
    });
    // Positions past the range read index 0; this byte gives them the next victim and has them
    // shaded.
    plan[count] = static_cast<uint8_t>(model.Entries[kWaitingHead].Next | kShadeBit);
    return plan;
}

// Stores the context's segments, the plan when asked and the scanned range in the record.
template <typename Index>
uint32_t FinishAnalysis(SIndexAnalysisContext& context, const Index* indices, uint32_t firstPosition, uint32_t count,
                        uint8_t buildPlan, SIndexRangeRecord& record)
{
    if (SetIndexRangeSegments(record, context.SegmentList, context.SegmentCount) != kSuccess) {
        return kOutOfMemory;
    }
    // A null plan is no failure: the record then has none, and an indexed draw uses the LRU lookup
    // instead.
    uint8_t* plan = buildPlan ? BuildCachePlan(context, indices, firstPosition, count) : nullptr;
    delete[] record.CachePlan;
    record.CachePlan = plan;
    record.FirstIndex = firstPosition;
    record.IndexCount = count;
    return kSuccess;
}

// Keeps the allocated list and its capacity for the next analysis.
void EmptySegmentList(SIndexAnalysisContext& context)
{
    context.SegmentCount = 0;
}

} // namespace

void IndexMinMax16(const uint16_t* indices, uint32_t byteCount, uint16_t* minimum, uint16_t* maximum)
{
    uint16_t low = 0xFFFF;
    uint16_t high = 0;
    for (uint32_t i = 0; i < byteCount / 2; ++i) {
        low = std::min(low, indices[i]);
        high = std::max(high, indices[i]);
    }
    *minimum = low;
    *maximum = high;
}

uint32_t AppendIndexRun(SIndexAnalysisContext& context, uint32_t start, uint32_t length)
{
    if (context.SegmentCount == context.SegmentCapacity) {
        const uint32_t capacity = context.SegmentCapacity + kSegmentGrowth;
        auto* grown = new (std::nothrow) SIndexSegment[capacity];
        if (!grown) {
            // The old list goes too, and the zeroed fields let a later analysis start again from
            // nothing.
            delete[] context.SegmentList;
            context.SegmentList = nullptr;
            context.SegmentCount = 0;
            context.SegmentCapacity = 0;
            return kOutOfMemory;
        }
        std::copy_n(context.SegmentList, context.SegmentCount, grown);
        delete[] context.SegmentList;
        context.SegmentList = grown;
        context.SegmentCapacity = capacity;
    }
    context.SegmentList[context.SegmentCount++] = {start, length};
    return kSuccess;
}

uint32_t SplitIndexRuns16(SIndexAnalysisContext& context, const uint16_t* range, uint32_t firstPosition, uint32_t count,
                          SIndexRangeRecord& record)
{
    return SplitIndexRuns(context, range, firstPosition, count, record);
}

uint32_t SplitIndexRuns32(SIndexAnalysisContext& context, const uint32_t* range, uint32_t firstPosition, uint32_t count,
                          SIndexRangeRecord& record)
{
    return SplitIndexRuns(context, range, firstPosition, count, record);
}

uint8_t* BuildCachePlan16(SIndexAnalysisContext& context, const uint16_t* indices, uint32_t firstPosition,
                          uint32_t count)
{
    return BuildCachePlan(context, indices, firstPosition, count);
}

uint8_t* BuildCachePlan32(SIndexAnalysisContext& context, const uint32_t* indices, uint32_t firstPosition,
                          uint32_t count)
{
    return BuildCachePlan(context, indices, firstPosition, count);
}

void ResetCacheModel(CacheModel& model)
{
    for (SCacheModelEntry& entry : model.Entries) {
        entry = {kNone, kNone, 0, 0, 0};
    }
    LinkRun(model, kRecentHead, kRecentTail, 0, kRecentRecords - 1, 1);
    LinkRun(model, kWaitingHead, kWaitingTail, kRecentRecords, kCacheRecords - 1, 0);
    // The tail's count stands for the reference about to come, so the next record touched starts
    // with a count of 1.
    model.Entries[kRecentTail].Count = 1;
}

// Makes a record the newest of the recent list and retires the oldest once 104 references have
// passed it by. A Count is the number of references between the preceding entry's last use and its
// own, so ageing needs one decrement at the head, not a pass over the list. The recent counts,
// tail included, sum to 105 before and after a call.
void TouchCacheSlot(CacheModel& model, uint32_t record, uint32_t nextUse, uint32_t indexValue)
{
    SCacheModelEntry& entry = model.Entries[record];
    // The successor inherits the distance when a record leaves the list; a waiting record has
    // Count 0 and changes nothing. Touching the newest record again, with Count 1, raises the tail
    // to 2, which becomes the record's new count.
    model.Entries[entry.Next].Count += entry.Count;
    Unlink(model, record);
    entry.Count = model.Entries[kRecentTail].Count;
    model.Entries[kRecentTail].Count = 1;
    entry.NextUse = nextUse;
    entry.IndexValue = indexValue;
    InsertAfter(model, model.Entries[kRecentTail].Previous, record);

    const uint32_t oldest = model.Entries[kRecentHead].Next;
    // At most 104 records stay recent, so at least 24 are waiting and a miss can always find a
    // victim.
    if (--model.Entries[oldest].Count != 0) {
        return;
    }
    Unlink(model, oldest);
    uint32_t behind = model.Entries[kWaitingTail].Previous;
    // Searches from the nearest next use backwards: 400 lands between 500 and 300. A record with
    // no next use has kNone and settles near the head, where it is evicted early.
    while (behind != kWaitingHead && model.Entries[behind].NextUse < model.Entries[oldest].NextUse) {
        behind = model.Entries[behind].Previous;
    }
    InsertAfter(model, behind, oldest);
}

uint32_t AnalyzeIndexBuffer16(SIndexAnalysisContext& context, const uint16_t* indices, uint32_t firstPosition,
                              uint32_t positionCount, uint8_t buildPlan, SIndexRangeRecord& record)
{
    EmptySegmentList(context);
    const uint16_t* range = indices + firstPosition;
    uint16_t minimum = 0;
    uint16_t maximum = 0;
    IndexMinMax16(range, positionCount * 2, &minimum, &maximum);
    // A largest value of 0xFFFF means the range holds a cut. Otherwise it is a single run and the
    // bounds just found are final, so the slower split is skipped.
    if (maximum != kCut<uint16_t>) {
        if (AppendIndexRun(context, firstPosition, positionCount) != kSuccess) {
            return kOutOfMemory;
        }
        record.MaximumIndex = maximum;
        record.MinimumIndex = minimum;
    } else if (SplitIndexRuns16(context, range, firstPosition, positionCount, record) != kSuccess) {
        return kOutOfMemory;
    }
    return FinishAnalysis(context, indices, firstPosition, positionCount, buildPlan, record);
}

uint32_t AnalyzeIndexBuffer32(SIndexAnalysisContext& context, const uint32_t* indices, uint32_t firstPosition,
                              uint32_t positionCount, uint8_t buildPlan, SIndexRangeRecord& record)
{
    EmptySegmentList(context);
    if (SplitIndexRuns32(context, indices + firstPosition, firstPosition, positionCount, record) != kSuccess) {
        return kOutOfMemory;
    }
    return FinishAnalysis(context, indices, firstPosition, positionCount, buildPlan, record);
}

} // namespace DUDI
