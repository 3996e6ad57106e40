/*
 * Maps the runtime's queries onto those of the hardware's query processor and converts their
 * results to the layouts that the runtime reads. A table indexed by runtime type gives the
 * hardware kind, whether the query is a predicate and the form of its result; counter types go to
 * classes of their own. Create returns a query only after Initialize has made its hardware query,
 * which Begin, End, SetPredicate and GetData use without a check. GetData polls the processor into
 * ResultArea and, once the result is there, passes it on through the virtual Deliver.
 */
#include "d3d10/queries/query.h"

#include "d3d10/queries/counter_queries.h"
#include "orrin3d/context/query/query_processor.h"

#include <array>
#include <cstring>

namespace D3D10 {
namespace {

using Orrin3D::QueryKind;

// How a hardware result becomes what the runtime reads.
enum class ResultForm {
    Bool,              // the byte of an event, widened
    Count,             // a 64-bit count or timestamp
    CountIsNonZero,    // a predicate read from a count
    TimestampDisjoint, // frequency, then the widened disjoint byte
    Statistics10,      // the first eight pipeline counters
    Statistics11,      // all eleven
    StreamOutput,      // primitives written, storage needed
    StreamOverflow,    // whether more storage was needed than written
};

// One row for each runtime type, so the order of the rows must follow the runtime's numbering. Row
// 5, the occlusion predicate, runs as Occlusion without hardware predication and as
// OcclusionPredicate with it. Form is the same for both, so the two kinds of a row must leave
// results of one layout.
struct SQueryType {
    QueryKind Kind;
    QueryKind PredicationKind; // with predication in the processor; the plain kind otherwise
    bool Predicate;
    ResultForm Form;
};

// By runtime type.
constexpr std::array<SQueryType, D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM3 + 1> kQueryTypes = {{
    {QueryKind::Event, QueryKind::Event, false, ResultForm::Bool},
    {QueryKind::Occlusion, QueryKind::Occlusion, false, ResultForm::Count},
    {QueryKind::Timestamp, QueryKind::Timestamp, false, ResultForm::Count},
    {QueryKind::TimestampDisjoint, QueryKind::TimestampDisjoint, false, ResultForm::TimestampDisjoint},
    {QueryKind::PipelineStatistics, QueryKind::PipelineStatistics, false, ResultForm::Statistics10},
    {QueryKind::Occlusion, QueryKind::OcclusionPredicate, true, ResultForm::CountIsNonZero},
    {QueryKind::StreamOutputStatistics, QueryKind::StreamOutputStatistics, false, ResultForm::StreamOutput},
    {QueryKind::StreamOutputStatistics, QueryKind::StreamOverflowPredicate, true, ResultForm::StreamOverflow},
    {QueryKind::PipelineStatistics, QueryKind::PipelineStatistics, false, ResultForm::Statistics11},
    {QueryKind::Stream0Statistics, QueryKind::Stream0Statistics, false, ResultForm::StreamOutput},
    {QueryKind::Stream1Statistics, QueryKind::Stream1Statistics, false, ResultForm::StreamOutput},
    {QueryKind::Stream2Statistics, QueryKind::Stream2Statistics, false, ResultForm::StreamOutput},
    {QueryKind::Stream3Statistics, QueryKind::Stream3Statistics, false, ResultForm::StreamOutput},
    {QueryKind::Stream0Statistics, QueryKind::Stream0OverflowPredicate, true, ResultForm::StreamOverflow},
    {QueryKind::Stream1Statistics, QueryKind::Stream1OverflowPredicate, true, ResultForm::StreamOverflow},
    {QueryKind::Stream2Statistics, QueryKind::Stream2OverflowPredicate, true, ResultForm::StreamOverflow},
    {QueryKind::Stream3Statistics, QueryKind::Stream3OverflowPredicate, true, ResultForm::StreamOverflow},
}};

// Strips the bits that mark a device-dependent counter and leaves its index: 0x40000002 becomes 2.
constexpr uint32_t kCounterIndexMask = 0x3FFFFFFF;
constexpr uint32_t kStatistics10Count = 8;

// The upper bound is inclusive, so the kernel dump counts as a counter here and is then refused by
// IsOfferedCounter.
bool IsCounter(uint32_t type)
{
    return type >= D3D10DDI_COUNTER_DEVICE_DEPENDENT_0 && type <= kKernelDumpCounter;
}

// Writes sizeof(T) bytes, so T must be exactly the type that the runtime reads for the query.
template <typename T>
void Store(void* data, const T& value)
{
    std::memcpy(data, &value, sizeof(value));
}

} // namespace

template <typename T>
T CQuery::SRawResult::As() const
{
    // Copying the bytes avoids the alignment and aliasing rules that a cast pointer would have to
    // meet; the assertion keeps the copy within the raw result.
    static_assert(sizeof(T) <= sizeof(Bytes));
    T value;
    std::memcpy(&value, Bytes, sizeof(value));
    return value;
}

// A counter's index is its position in the processor's own list. Where that list has three kinds,
// index 3 and above give None.
Orrin3D::QueryKind GetCounterHardwareKind(uint32_t counter, const Orrin3D::CPublicQueryProcessor& processor)
{
    const auto kinds = processor.GetCounterKinds();
    const uint32_t index = counter & kCounterIndexMask;
    return index < kinds.size() ? kinds[index] : QueryKind::None;
}

QueryKind CQuery::KindOfType(uint32_t type, bool hardwarePredication, const Orrin3D::CPublicQueryProcessor& processor)
{
    if (type < kQueryTypes.size()) {
        const SQueryType& entry = kQueryTypes[type];
        return hardwarePredication ? entry.PredicationKind : entry.Kind;
    }
    return IsCounter(type) ? GetCounterHardwareKind(type, processor) : QueryKind::None;
}

// With arguments, makes a query of its own; without them, one that depends on the source and takes
// its type. Each failure is reported to the host here before null is returned, so a caller need
// not report it again.
CRef<CQuery> CQuery::Create(IQueryHost& host, const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source)
{
    if (!arguments && !source) {
        host.SetError(E_OUTOFMEMORY);
        return nullptr;
    }
    const uint32_t type = arguments ? arguments->Query : source->GetType();
    // Refused before anything is made, so that a counter not offered gets its own error and not
    // the one for lack of memory.
    if (IsCounter(type) && !IsOfferedCounter(type)) {
        host.SetError(kCounterRefused);
        return nullptr;
    }
    // A type that is neither in the table nor a counter gives null, and is reported like a failed
    // allocation.
    CRef<CQuery> query = IsCounter(type)             ? CreateCounterQuery(host, static_cast<D3D10DDI_QUERY>(type))
                         : type < kQueryTypes.size() ? Plinth::MakeRef<CQuery>(host, static_cast<D3D10DDI_QUERY>(type))
                                                     : nullptr;
    if (!query) {
        host.SetError(E_OUTOFMEMORY);
        return nullptr;
    }
    // The runtime would otherwise take the empty handle for a query.
    if (!query->Initialize(arguments, source)) {
        host.SetError(E_OUTOFMEMORY);
        return nullptr;
    }
    return query;
}

bool CQuery::Initialize(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source)
{
    Orrin3D::CPublicQueryProcessor& processor = m_Host.GetQueryProcessor();
    m_Kind = KindOfType(m_Type, m_Host.HasHardwarePredication(), processor);
    // Counter types lie far past the end of the table, so the bound has to be tested before the
    // row is read.
    m_Predicate = m_Type < kQueryTypes.size() && kQueryTypes[m_Type].Predicate;
    if (arguments) {
        m_MiscFlags = arguments->MiscFlags;
        return Succeeded(processor.CreateQuery(m_Kind, m_Hardware));
    }
    // A dependent query takes its flags from the source and its hardware query from the source's,
    // so the source must itself have been initialized.
    m_MiscFlags = source->m_MiscFlags;
    m_Source = source;
    return Succeeded(processor.CreateDependentQuery(*source->m_Hardware, m_Hardware));
}

CQuery::~CQuery() = default;

// Events and timestamps answer at their End; counters are left to their own kinds.
bool CQuery::HasBegin() const
{
    return m_Type < kQueryTypes.size() && m_Type != D3D10DDI_QUERY_EVENT && m_Type != D3D10DDI_QUERY_TIMESTAMP;
}

// A command that finds no room in a fresh batch never will, so the query gives up after a few flushes.
template <typename Operation>
void CQuery::WriteWithRoom(Operation&& operation)
{
    constexpr int kMostFlushes = 4;
    for (int flushes = 0;; ++flushes) {
        const Status status = operation();
        // The order of the tests matters: a flush happens only when room was lacking and the limit
        // is not reached. The operation thus runs at most five times, with four flushes between
        // the runs. Giving up is silent, as no status is returned.
        if (status != Status::NoCommandSpace || flushes == kMostFlushes || Failed(m_Host.Flush())) {
            return;
        }
    }
}

void CQuery::Begin()
{
    // The lambda runs again after each flush, so it must write the whole command anew.
    WriteWithRoom([&] { return m_Host.GetQueryProcessor().BeginQuery(*m_Hardware); });
}

void CQuery::End()
{
    WriteWithRoom([&] { return m_Host.GetQueryProcessor().EndQuery(*m_Hardware); });
}

void CQuery::SetPredicate(bool value)
{
    WriteWithRoom([&] { return m_Host.GetQueryProcessor().SetPredicate(*m_Hardware, value); });
}

HRESULT CQuery::GetData(uint32_t flags, void* data)
{
    const auto mode = (flags & D3D10_DDI_GET_DATA_DO_NOT_FLUSH) != 0 ? Orrin3D::QueryReadMode::NoFlush
                                                                     : Orrin3D::QueryReadMode::FlushAllowed;
    // ResultArea is virtual, so a counter's result lands directly in its own record or report.
    const Status status = m_Host.GetQueryProcessor().GetQueryData(*m_Hardware, mode, ResultArea());
    // A result that the processor has not written by now never will be on a removed device: the query answers so,
    // in place of being still drawing for ever.
    if (status != Status::Success && m_Host.IsRemoved()) {
        return D3DDDIERR_DEVICEREMOVED;
    }
    // The read itself needed room for commands. The flush makes some for the next poll, AfterFlush
    // lets a counter prepare for it, and the runtime is told to ask again.
    if (status == Status::NoCommandSpace) {
        static_cast<void>(m_Host.Flush());
        AfterFlush();
        return DXGI_DDI_ERR_WASSTILLDRAWING;
    }
    // Other failures also answer as still drawing, so the runtime keeps polling until success or
    // removal of the device.
    if (status != Status::Success) {
        return DXGI_DDI_ERR_WASSTILLDRAWING;
    }
    return Deliver(data);
}

void CQuery::AwaitSubmittedEnd()
{
    // Tolerates a query without a hardware query, where Begin and End do not. The status is
    // dropped, so the caller cannot learn here whether a result arrived.
    if (m_Hardware) {
        static_cast<void>(
            m_Host.GetQueryProcessor().GetQueryData(*m_Hardware, Orrin3D::QueryReadMode::Wait, ResultArea()));
    }
}

// Reinterprets the stored bytes without looking at the query's type, so it holds only for
// stream-output queries whose result has already been read.
D3D10_DDI_QUERY_DATA_SO_STATISTICS CQuery::GetStreamOutputCounts() const
{
    const auto stream = m_Raw.As<Orrin3D::SStreamOutputResult>();
    return {stream.PrimitivesWritten, stream.StorageNeeded};
}

HRESULT CQuery::Deliver(void* data) const
{
    if (!data) {
        return E_FAIL;
    }
    WriteResult(data);
    return S_OK;
}

// Indexes the table without a bound check. That holds because Create makes a plain CQuery only for
// types in the table, and the counter classes override Deliver and never come here.
void CQuery::WriteResult(void* data) const
{
    const SRawResult& raw = m_Raw;
    switch (kQueryTypes[m_Type].Form) {
    case ResultForm::Bool:
        Store(data, BOOL{raw.As<bool>()});
        break;
    case ResultForm::Count:
        Store(data, raw.As<uint64_t>());
        break;
    case ResultForm::CountIsNonZero:
        // Compared before narrowing: a count of 0x100000000 cast to a 32-bit BOOL would become 0
        // and read as false.
        Store(data, BOOL{raw.As<uint64_t>() != 0});
        break;
    case ResultForm::TimestampDisjoint: {
        const auto disjoint = raw.As<Orrin3D::STimestampDisjointResult>();
        Store(data, D3D10_DDI_QUERY_DATA_TIMESTAMP_DISJOINT{disjoint.Frequency, BOOL{disjoint.Disjoint}});
        break;
    }
    case ResultForm::Statistics10:
        // Copies 64 bytes, not the 88 of all eleven counters, which would run past the end of the
        // Direct3D 10 structure.
        std::memcpy(data, raw.Bytes, kStatistics10Count * sizeof(uint64_t));
        break;
    case ResultForm::Statistics11:
        Store(data, raw.As<Orrin3D::SPipelineStatisticsResult>());
        break;
    case ResultForm::StreamOutput:
        Store(data, raw.As<Orrin3D::SStreamOutputResult>());
        break;
    case ResultForm::StreamOverflow: {
        const auto stream = raw.As<Orrin3D::SStreamOutputResult>();
        // Storage needed for 10 primitives with 8 written gives true; 10 and 10 gives false.
        Store(data, BOOL{stream.StorageNeeded > stream.PrimitivesWritten});
        break;
    }
    }
}

} // namespace D3D10
