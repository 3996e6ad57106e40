// The device-dependent counters: queries through which tools read the processor's performance counters, the
// override controls, a word about the device and the kernels' traces. Their results are records that stay in the
// query; a read hands out a pointer to the record, which holds until the next read or the query's end.
#pragma once

#include "d3d10/queries/query.h"
#include "orrin3d/context/query/instrumentation_queries.h"
#include "orrin3d/context/query/kernel_trace_query.h"

#include <array>

namespace D3D10 {

// Counters 0 to 7 by their index. The dynamic set is offered only while the kernel-mode driver allows the
// instrumentation tool, and the kernel dump is never made.
enum class CounterId : uint32_t {
    DynamicSet = D3D10DDI_COUNTER_DEVICE_DEPENDENT_0,
    Set1,
    Set2,
    Set3,
    OverrideControl,
    DeviceInformation,
    KernelTrace,
    KernelDump,
};

// Whether the device makes queries of this counter; the others are refused with kCounterRefused.
bool IsOfferedCounter(uint32_t counter);
// Null when out of memory or for a counter that is not offered.
CRef<CQuery> CreateCounterQuery(IQueryHost& host, D3D10DDI_QUERY counter);

// A performance-counter set. The record is rebuilt from the processor's report at each read.
class CQueryPerfCounters final : public CQuery {
public:
    static constexpr uint32_t kWordCount = 67;
    using SRecord = std::array<uint64_t, kWordCount>;

    // The tool's record of a report of the processor's counter set `kind`; false for a kind that is no such set.
    static bool BuildRecord(Orrin3D::QueryKind kind, const SRecord& report, SRecord& record);

    using CQuery::CQuery;

protected:
    void* ResultArea() override { return m_Report.data(); }
    HRESULT Deliver(void* data) const override;
    void AfterFlush() override;

private:
    SRecord m_Report = {};
    mutable SRecord m_Record = {};
};
static_assert(sizeof(CQueryPerfCounters::SRecord) >= sizeof(Orrin3D::SRyssCounterResult) &&
              sizeof(CQueryPerfCounters::SRecord) >= sizeof(Orrin3D::SWelkCounterResult));

// The registers that the metrics tool overrides around a piece of work.
class CQueryOverrideControl final : public CQuery {
public:
    static constexpr size_t kRecordSize = 120;

    using CQuery::CQuery;

protected:
    void* ResultArea() override { return m_Record.data(); }
    HRESULT Deliver(void* data) const override;

private:
    alignas(uint64_t) std::array<std::byte, kRecordSize> m_Record = {};
};
static_assert(CQueryOverrideControl::kRecordSize >= sizeof(Orrin3D::SOverrideResult));

// One word that the adapter record gives about the device.
class CQueryDeviceInfo final : public CQuery {
public:
    using CQuery::CQuery;

protected:
    void* ResultArea() override { return &m_Word; }
    HRESULT Deliver(void* data) const override;
    void AfterFlush() override;

private:
    Orrin3D::SDeviceInformationResult m_Word = {};
};

// While it runs, the traced kernels append records to buffers of the query processor.
class CQueryKernelTrace final : public CQuery {
public:
    using CQuery::CQuery;
    ~CQueryKernelTrace() override;

    // Of the record that a read points to.
    static constexpr uint32_t GetDataSize() { return sizeof(Orrin3D::SKernelTraceResult); }

protected:
    bool Initialize(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source) override;
    void* ResultArea() override { return &m_Record; }
    HRESULT Deliver(void* data) const override;

private:
    Orrin3D::SKernelTraceResult m_Record = {};
    bool m_Attached = false;
};

} // namespace D3D10
