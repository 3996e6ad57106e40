#pragma once

#include "orrin3d/transport/command_list.h"
#include "orrin3d/transport/graphics_heap.h"

#include <optional>

namespace Orrin3D {

enum class QueryKind : uint32_t {
    None = 0,
    Event = 1,
    Occlusion = 2,
    OcclusionPredicate = 3,
    Timestamp = 4,
    TimestampDisjoint = 5,
    PipelineStatistics = 6,
    StreamOutputStatistics = 7,
    StreamOverflowPredicate = 8, // of all streams
    Stream0Statistics = 9,
    Stream0OverflowPredicate = 10,
    Stream1Statistics = 11,
    Stream1OverflowPredicate = 12,
    Stream2Statistics = 13,
    Stream2OverflowPredicate = 14,
    Stream3Statistics = 15,
    Stream3OverflowPredicate = 16,
    OrvCounterSet = 17,
    WelkCounterSet0 = 18,
    WelkCounterSet1 = 19,
    WelkCounterSet2 = 20,
    WelkCounterSet3 = 21,
    RyssCounterSet0 = 22,
    RyssCounterSet1 = 23,
    RyssCounterSet2 = 24,
    RyssCounterSet3 = 25,
    KernelTrace = 26,
    KernelDebug = 27, // has a counter number, but every operation on it fails
    WelkOverrideControl = 28,
    RyssOverrideControl = 29,
    DeviceInformation = 30,
};

constexpr bool IsStreamOutputKind(QueryKind kind)
{
    return kind >= QueryKind::StreamOutputStatistics && kind <= QueryKind::Stream3OverflowPredicate;
}

// The stream-output kinds come in pairs: the statistics, then the predicate.
constexpr bool IsStreamOverflowPredicate(QueryKind kind)
{
    return IsStreamOutputKind(kind) && static_cast<uint32_t>(kind) % 2 == 0;
}

constexpr uint32_t GetStreamOfKind(QueryKind kind)
{
    const bool namesStream = IsStreamOutputKind(kind) && kind >= QueryKind::Stream0Statistics;
    return namesStream ? (static_cast<uint32_t>(kind) - static_cast<uint32_t>(QueryKind::Stream0Statistics)) / 2 : 0;
}

constexpr bool IsCounterSetKind(QueryKind kind)
{
    return kind >= QueryKind::OrvCounterSet && kind <= QueryKind::RyssCounterSet3;
}

// Some processors count time in only so many bits.
constexpr uint64_t kShortTimestampMask = (uint64_t{1} << 29) - 1;

// The results. An event gives a bool; occlusion and timestamp queries give a uint64_t.

struct STimestampDisjointResult {
    uint64_t Frequency;
    bool Disjoint;
};

struct SPipelineStatisticsResult {
    uint64_t InputVertices;
    uint64_t InputPrimitives;
    uint64_t VertexInvocations;
    uint64_t GeometryInvocations;
    uint64_t GeometryPrimitives;
    uint64_t ClipperInvocations;
    uint64_t ClipperPrimitives;
    uint64_t PixelInvocations;
    uint64_t HullInvocations;
    uint64_t DomainInvocations;
    uint64_t ComputeInvocations;
};

// Also of the overflow predicates, and what the processor stores at the begin and at the end.
struct SStreamOutputResult {
    uint64_t PrimitivesWritten;
    uint64_t StorageNeeded;
};

// The two words of the adapter record, the second first.
struct SDeviceInformationResult {
    uint32_t Second;
    uint32_t First;
};

// The processor takes a snapshot of some counters at the begin of a query, and another at its end.
class CPrivateQuery : public CPublicQuery {
public:
    explicit CPrivateQuery(QueryKind kind) : m_Kind(kind) {}

    QueryKind GetKind() const { return m_Kind; }

    // Of the last end; 0 before.
    Fence GetFence() const { return m_Fence; }
    void SetFence(Fence fence) override;

    // Null for an event.
    CGraphicsHeapBlock* GetMemory() const { return m_Memory.Get(); }
    Status AllocateMemory(CGraphicsHeapManager& heaps, uint32_t size);

    // Makes this a deferred context's stand-in for the source, which gets the results and the fences.
    void ShareWith(CPrivateQuery& source);

    // What the processor has stored. Its fence must have passed.
    template <typename T>
    T Read(uint32_t offset) const
    {
        T value = {};
        if (const std::byte* memory = m_Memory ? m_Memory->GetCpuAddress() : nullptr) {
            std::memcpy(&value, memory + offset, sizeof(value));
        }
        return value;
    }

    // Whether the query counts among the state processor's active occlusion queries. Returns what it was.
    bool ExchangeOcclusionActive(bool active) { return std::exchange(m_OcclusionActive, active); }

    // The CPU's performance counter at the last end of a timestamp or counter query.
    uint64_t GetCpuCount() const { return m_CpuCount; }

    // A short timestamp is extended once, at its first read.
    std::optional<uint64_t>& ExtendedTimestamp() { return m_ExtendedTimestamp; }

private:
    QueryKind m_Kind;
    Fence m_Fence = 0;
    Plinth::CRef<CGraphicsHeapBlock> m_Memory;
    Plinth::CRef<CPrivateQuery> m_Source;
    bool m_OcclusionActive = false;
    uint64_t m_CpuCount = 0;
    std::optional<uint64_t> m_ExtendedTimestamp;
};

} // namespace Orrin3D
