/*
 * Stores, frees and searches the index ranges a buffer has analysed. A record lists its segments
 * in an owned array or, without one, in a single inline segment, and the searches read either form
 * through one accessor. BuildIndexRangeInfo fills the cache and the lookup here reads it, both
 * under the buffer's lock and with the same key.
 */
#include "dudi/objects/resource.h"

#include "dudi/objects/draw_state.h"
#include "dudi/objects/result_codes.h"

#include <cstring>
#include <new>

namespace DUDI {

namespace {

constexpr uint32_t IndexSize(uint32_t format)
{
    return format == kIndexFormat32 ? 4 : 2;
}

const SIndexSegment* Segments(const SIndexRangeRecord& record)
{
    return record.Segments ? record.Segments : &record.InlineSegment;
}

uint64_t SegmentEnd(const SIndexSegment& segment)
{
    // Widened before adding, so an end past the 32-bit range does not wrap to a small value.
    return uint64_t{segment.Start} + segment.Length;
}

} // namespace

// The old array is freed first, so `segments` must not point into it. Count 0 or a failed
// allocation leaves SegmentCount 1 and no array, which makes readers use the inline segment.
uint32_t SetIndexRangeSegments(SIndexRangeRecord& record, const SIndexSegment* segments, uint32_t count)
{
    delete[] record.Segments;
    record.Segments = nullptr;
    record.SegmentCount = 1;
    if (count == 0) {
        return kSuccess;
    }
    record.Segments = new (std::nothrow) SIndexSegment[count];
    if (!record.Segments) {
        return kOutOfMemory;
    }
    std::memcpy(record.Segments, segments, count * sizeof(SIndexSegment));
    record.SegmentCount = count;
    return kSuccess;
}

void FreeIndexRangeRecord(SIndexRangeRecord* record)
{
    if (record) {
        delete[] record->Segments;
        delete[] record->CachePlan;
        delete record;
    }
}

SIndexSegmentSpan FindIndexSegment(const SIndexRangeRecord& record, uint32_t indexCount, uint32_t firstPosition)
{
    const SIndexSegment* segments = Segments(record);
    const uint32_t n = record.SegmentCount;
    uint32_t a = 0;
    while (a < n && SegmentEnd(segments[a]) <= firstPosition) {
        ++a;
    }
    uint32_t b = a;
    while (b < n && SegmentEnd(segments[b]) < uint64_t{firstPosition} + indexCount) {
        ++b;
    }
    // Each boundary crossed counts as one skipped position: for segments {0, 3} and {4, 3},
    // position 0 and count 7, b reaches 1 and 6 indices remain.
    uint32_t skipped = b - a;
    if (a < n && segments[a].Start > firstPosition) {
        skipped = b - a + (segments[a].Start - firstPosition);
    }
    if (b == n) {
        if (a < n) {
            --skipped;
        }
        if (n < 2) {
            a = 1;
            b = 0;
        } else {
            b = n - 2;
        }
    }
    return {a, b, firstPosition, indexCount - skipped};
}

bool IndexRangeSpansSegments(const SIndexRangeRecord& record, uint32_t byteOffset, uint32_t firstIndex,
                             uint32_t indexCount)
{
    const uint32_t n = record.SegmentCount;
    if (n == 1) {
        return false;
    }
    const uint32_t indexSize = record.Kind == static_cast<uint32_t>(IndexKind::Bits32) ? 4 : 2;
    const uint64_t position = uint64_t{firstIndex} + byteOffset / indexSize;
    const SIndexSegment* segments = Segments(record);
    uint32_t a = 0;
    while (a < n && SegmentEnd(segments[a]) <= position) {
        ++a;
    }
    if (a == n) {
        return n == 0;
    }
    if (position < segments[a].Start) {
        return true;
    }
    // With segments {0, 3} and {4, 3} and position 1, count 2 ends inside the first, while count 3
    // moves b to 1 and returns true.
    uint32_t b = a;
    while (b < n && SegmentEnd(segments[b]) - position < indexCount) {
        ++b;
    }
    return b < n ? a < b : a < n - 1;
}

// Takes no lock itself; BuildIndexRangeInfo calls it with m_Lock held.
void CBuffer::DropIndexRanges()
{
    for (SIndexFamily* family : {&m_Indices32, &m_Indices16}) {
        family->WholeBuffer.reset();
        family->Ranges.clear();
    }
}

CIndexRangeRef CBuffer::FindIndexRangeInfo(uint32_t format, uint32_t byteOffset, uint32_t firstIndex,
                                           uint32_t indexCount)
{
    std::lock_guard lock(m_Lock);
    const SIndexFamily& family = format == kIndexFormat32 ? m_Indices32 : m_Indices16;
    // 16-bit indices at byte offset 12 with first index 3 give key 9.
    const auto found = family.Ranges.find({firstIndex + byteOffset / IndexSize(format), indexCount});
    return found != family.Ranges.end() ? found->second : family.WholeBuffer;
}

} // namespace DUDI
