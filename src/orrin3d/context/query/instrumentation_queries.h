// The queries of the metrics tool: performance counters, and register overrides around a piece of work.
#pragma once

#include "orrin3d/context/query/query_writer.h"
#include "services/instrumentation/overrides.h"
#include "services/instrumentation/report_ring.h"

namespace Orrin3D {

template <size_t ValueCount>
struct SCounterResult {
    uint64_t Values[ValueCount]; // the elapsed time, then the counters
    uint32_t ContextChanged;     // another context ran in between
    uint32_t KernelDriverFirst;
    uint64_t KernelDriverSecond;
};

// The time is in microseconds.
using SWelkCounterResult = SCounterResult<41>;

// The time is in nanoseconds.
struct SRyssCounterResult {
    SCounterResult<64> Counters;
    uint32_t ReportIndex;
    uint32_t ReportCount;
};
static_assert(offsetof(SWelkCounterResult, ContextChanged) == 328 && offsetof(SRyssCounterResult, ReportIndex) == 528);

// The memory of a counter query: a report from the begin, one from the end, and some registers.
struct SCounterLayout {
    bool IsRyss;
    uint32_t ReportSize;
    uint32_t CounterSelect;

    uint32_t GetReport(QueryEdge edge) const { return SnapshotOffset(edge, ReportSize); }
    uint32_t GetContextId(QueryEdge edge) const { return 2 * ReportSize + SnapshotOffset(edge, 8); }
    uint32_t GetRingTail() const { return 2 * ReportSize + 16; }
    uint32_t GetRingHead() const { return 2 * ReportSize + 24; }
    uint32_t GetClocks(QueryEdge edge) const { return 2 * ReportSize + 32 + SnapshotOffset(edge, 16); }
    uint32_t GetMemorySize() const { return 2 * ReportSize + 64; }
};

class CCounterQuery : public CPrivateQuery {
public:
    // Asks the kernel-mode driver for the set's configuration.
    explicit CCounterQuery(QueryKind kind);

    bool IsConfigured() const { return m_Configuration.SetId != 0; }
    bool HasRing() const { return m_Ring != nullptr; }

    // Sends the configuration unless it is in force. False when the kernel-mode driver refuses it for now.
    bool ApplyConfiguration(const Platform::SEscapeRoute& route, uint32_t& lastSetId);

    uint32_t GetReportCommandSize(QueryEdge edge, uint32_t pipeControlSize) const;
    void WriteReport(CQueryWriter& step, QueryEdge edge, const SCounterLayout& layout) const;

    // With a ring, each call gives the next interval between two reports.
    Status Resolve(const SCounterLayout& layout, const Platform::SAdapterInfo& adapter, void* result);

private:
    struct SInterval;

    bool IsTriggered() const;
    bool FindInterval(const SCounterLayout& layout, SInterval& interval);
    template <size_t ValueCount>
    void Convert(const SCounterLayout& layout, const SInterval& interval, uint64_t tickScale, uint64_t tickMask,
                 uint64_t unitsPerSecond, SCounterResult<ValueCount>& result) const;

    Platform::SCounterConfiguration m_Configuration = {};
    std::unique_ptr<Services::PerfReportRing> m_Ring;
};

// The head of the override record.
using SOverrideResult = std::array<std::byte, 64>;

class COverrideQuery : public CPrivateQuery {
public:
    explicit COverrideQuery(QueryKind kind);

    std::span<const Platform::SRegisterWrite> GetWrites(QueryEdge edge) const;
    SOverrideResult GetResult() const;

private:
    Services::OverrideRegisterRecord m_Record = {};
};

} // namespace Orrin3D
