/*
 * Decides which device-dependent counters are offered, makes their queries and hands their records
 * out. The base class's GetData has the query processor fill the area that ResultArea names and
 * then calls Deliver, which here writes an address into the runtime's data. A performance-counter
 * set first rearranges its report by a table of word ranges, while the other kinds hand out what
 * the processor wrote. A kernel trace also stays registered with the processor from Initialize to
 * its destructor.
 */
#include "d3d10/queries/counter_queries.h"

#include "orrin3d/context/query/query_processor.h"
#include "services/instrumentation/instrumentation.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace D3D10 {
namespace {

using Orrin3D::QueryKind;

// Words of the processor's report that land, one after the other, in the tool's record. Words of the record that no
// range names stay 0.
struct SWordRange {
    // Positions and lengths are in 64-bit words: {13, 17, 5} copies report words 17 to 21 into
    // record words 13 to 17.
    uint32_t Record;
    uint32_t Report;
    uint32_t Count;
};

// Report words 0 to 42 each land once. Record words 18 to 21, 26 and 48 to 66 are in no range.
constexpr SWordRange kWelkRecord[] = {
    {0, 0, 1}, {1, 2, 12}, {13, 17, 5}, {22, 14, 1}, {23, 22, 3}, {27, 1, 1}, {28, 15, 2}, {30, 25, 16}, {46, 41, 2},
};

// Report word 45 has no place in the record.
constexpr SWordRange kRyssRecord[] = {
    {0, 0, 1},  {1, 2, 27},  {28, 34, 5},  {33, 29, 5}, {38, 39, 4},
    {42, 1, 1}, {43, 43, 2}, {46, 48, 16}, {62, 46, 2}, {64, 64, 3},
};

constexpr bool FitsRecord(std::span<const SWordRange> ranges)
{
    // Checked at compile time, so BuildRecord copies without bounds checks. A range may end
    // exactly at the last word: {64, 64, 3} ends at 67, which is kWordCount.
    for (const SWordRange& range : ranges) {
        if (range.Record + range.Count > CQueryPerfCounters::kWordCount ||
            range.Report + range.Count > CQueryPerfCounters::kWordCount) {
            return false;
        }
    }
    return true;
}
static_assert(FitsRecord(kWelkRecord) && FitsRecord(kRyssRecord));

// The comparisons rely on sets 0 to 3 of a family being consecutive in QueryKind. An empty span
// tells BuildRecord that the kind has no layout.
std::span<const SWordRange> RecordOfKind(QueryKind kind)
{
    if (kind >= QueryKind::WelkCounterSet0 && kind <= QueryKind::WelkCounterSet3) {
        return kWelkRecord;
    }
    if (kind >= QueryKind::RyssCounterSet0 && kind <= QueryKind::RyssCounterSet3) {
        return kRyssRecord;
    }
    return {};
}

// The runtime reads a 64-bit address.
HRESULT HandOut(void* data, const void* record)
{
    // Going through uintptr_t widens a 32-bit pointer with zeros, so eight bytes are written on
    // either platform.
    const uint64_t address = reinterpret_cast<uintptr_t>(record);
    std::memcpy(data, &address, sizeof(address));
    return S_OK;
}

} // namespace

bool IsOfferedCounter(uint32_t counter)
{
    const auto id = static_cast<CounterId>(counter);
    if (id == CounterId::DynamicSet) {
        return Services::InstrumentationCountersAllowed();
    }
    // Relies on the order of CounterId: KernelDump comes after KernelTrace and is thereby refused,
    // as is a value outside the enumeration.
    return id >= CounterId::Set1 && id <= CounterId::KernelTrace;
}

// CQuery::Create asks IsOfferedCounter first, so a null from here is reported there as lack of
// memory.
CRef<CQuery> CreateCounterQuery(IQueryHost& host, D3D10DDI_QUERY counter)
{
    switch (static_cast<CounterId>(counter)) {
    case CounterId::DynamicSet:
    case CounterId::Set1:
    case CounterId::Set2:
    case CounterId::Set3:
        return Plinth::MakeRef<CQueryPerfCounters>(host, counter);
    case CounterId::OverrideControl:
        return Plinth::MakeRef<CQueryOverrideControl>(host, counter);
    case CounterId::DeviceInformation:
        return Plinth::MakeRef<CQueryDeviceInfo>(host, counter);
    case CounterId::KernelTrace:
        return Plinth::MakeRef<CQueryKernelTrace>(host, counter);
    case CounterId::KernelDump:
        break;
    }
    return nullptr;
}

bool CQueryPerfCounters::BuildRecord(QueryKind kind, const SRecord& report, SRecord& record)
{
    const std::span<const SWordRange> ranges = RecordOfKind(kind);
    if (ranges.empty()) {
        return false;
    }
    // Cleared before the copy, so the words between ranges read 0 whatever the caller's record
    // held. A kind without a layout returns earlier and leaves the record untouched.
    record = {};
    for (const SWordRange& range : ranges) {
        std::copy_n(report.begin() + range.Report, range.Count, record.begin() + range.Record);
    }
    return true;
}

HRESULT CQueryPerfCounters::Deliver(void* data) const
{
    if (!data) {
        return E_FAIL;
    }
    // The address handed out is that of m_Record, not of m_Report, so a later read rewrites the
    // same memory that an earlier caller still points to.
    if (!BuildRecord(GetHardwareKind(), m_Report, m_Record)) {
        return DXGI_DDI_ERR_WASSTILLDRAWING;
    }
    return HandOut(data, m_Record.data());
}

void CQueryPerfCounters::AfterFlush()
{
    static_cast<void>(Host().PrepareForExecution());
}

HRESULT CQueryOverrideControl::Deliver(void* data) const
{
    const QueryKind kind = GetHardwareKind();
    if (!data || (kind != QueryKind::WelkOverrideControl && kind != QueryKind::RyssOverrideControl)) {
        return S_FALSE;
    }
    return HandOut(data, m_Record.data());
}

HRESULT CQueryDeviceInfo::Deliver(void* data) const
{
    if (!data) {
        return E_FAIL;
    }
    if (GetHardwareKind() != QueryKind::DeviceInformation) {
        return DXGI_DDI_ERR_WASSTILLDRAWING;
    }
    return HandOut(data, &m_Word);
}

void CQueryDeviceInfo::AfterFlush()
{
    static_cast<void>(Host().PrepareForExecution());
}

// The trace buffers are the processor's; a query without them reads an empty record.
bool CQueryKernelTrace::Initialize(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source)
{
    // The base makes the hardware query that is registered next, so it has to succeed first.
    if (!CQuery::Initialize(arguments, source)) {
        return false;
    }
    static_cast<void>(Host().GetQueryProcessor().RegisterQuery(GetHardwareQuery()));
    m_Attached = true;
    return true;
}

CQueryKernelTrace::~CQueryKernelTrace()
{
    // Runs before the base's members are destroyed, so the hardware query still exists to be
    // unregistered. If the base's Initialize failed, m_Attached is false and there is nothing to
    // undo.
    if (m_Attached) {
        Host().GetQueryProcessor().UnregisterQuery(GetHardwareQuery());
    }
}

HRESULT CQueryKernelTrace::Deliver(void* data) const
{
    if (!data) {
        return E_FAIL;
    }
    return HandOut(data, &m_Record);
}

} // namespace D3D10
