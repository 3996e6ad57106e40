/*
 * Measures what the pipeline's workers counted between a query's Begin and End, and tracks
 * hardware ends still to be issued. Begin clears both snapshots and sums the sources' running
 * counters into the first, End sums them into the second, and GetData adds the difference to the
 * caller's record. The pending-end count is separate from this: it is guarded by the query's lock
 * and works for every query type.
 */
#include "dudi/objects/queries.h"

#include "dudi/objects/result_codes.h"

#include <new>
#include <span>

namespace DUDI {

namespace {

constexpr uint32_t kStreams = 4;

std::span<IQueryDataSource* const> Sources(IQueryDataSource* const* sources, uint32_t count)
{
    // A null array gives an empty span whatever the count, so the sums simply stay as they were.
    return {sources, sources ? count : 0};
}

void Add(SStreamOutStatistics& into, const SStreamOutStatistics& pair)
{
    into.NumPrimitivesWritten += pair.NumPrimitivesWritten;
    into.PrimitivesStorageNeeded += pair.PrimitivesStorageNeeded;
}

// The counters of the statistics record, in its order.
constexpr uint64_t SPipelineStatistics::*kCounters[] = {
    &SPipelineStatistics::IAVertices,    &SPipelineStatistics::IAPrimitives,  &SPipelineStatistics::VSInvocations,
    &SPipelineStatistics::GSInvocations, &SPipelineStatistics::GSPrimitives,  &SPipelineStatistics::CInvocations,
    &SPipelineStatistics::CPrimitives,   &SPipelineStatistics::PSInvocations, &SPipelineStatistics::HSInvocations,
    &SPipelineStatistics::DSInvocations, &SPipelineStatistics::CSInvocations,
};
// GetData reads this many entries from the front of kCounters, so reordering that table changes
// which counters the shorter record receives.
constexpr size_t kDirect3D10Counters = 8;

// Adds to `block` and `totals` without clearing them; callers zero them beforehand.
void AddStatistics(IQueryDataSource* const* sources, uint32_t count, SPipelineStatistics& block,
                   SStreamOutStatistics& totals)
{
    for (IQueryDataSource* source : Sources(sources, count)) {
        SPipelineStatistics statistics = {};
        source->GetPipelineStatistics(&statistics);
        for (uint64_t SPipelineStatistics::*counter : kCounters) {
            block.*counter += statistics.*counter;
        }
        SStreamOutStatistics emitted = {};
        source->GetTotalStreamOutStatistics(&emitted);
        Add(totals, emitted);
    }
}

void AddStream(IQueryDataSource* const* sources, uint32_t count, uint32_t stream, SStreamOutStatistics& block)
{
    for (IQueryDataSource* source : Sources(sources, count)) {
        SStreamOutStatistics pair = {};
        source->GetStreamOutStatistics(stream, &pair);
        Add(block, pair);
    }
}

} // namespace

void CQueryBase::Begin(IQueryDataSource* const*, uint32_t) {}

void CQueryBase::End(IQueryDataSource* const*, uint32_t) {}

void CQueryBase::GetData(void*) {}

void CQueryBase::AddPendingEnd()
{
    std::lock_guard lock(m_Lock);
    ++m_PendingEnds;
}

void CQueryBase::CompletePendingEnd()
{
    // Each call must follow its own AddPendingEnd, since the unsigned count would wrap below zero
    // and leave waiters blocked.
    std::lock_guard lock(m_Lock);
    --m_PendingEnds;
    if (m_Waiting && m_PendingEnds == 0) {
        m_Event.notify_all();
    }
}

// The count and the waiting flag change only under the lock, so a reader that finds an end pending cannot miss the
// wake-up of the thread that issues it.
bool CQueryBase::WaitForHardwareEnds(uint32_t batch)
{
    // Tested before waiting, because the caller has yet to submit this batch and a wait for its
    // end might never finish.
    if (m_EndBatch == batch) {
        return true;
    }
    std::unique_lock lock(m_Lock);
    if (m_PendingEnds != 0) {
        m_Waiting = 1;
        // The wait releases the lock so that CompletePendingEnd can take it, and the predicate
        // sends spurious wake-ups back to sleep.
        m_Event.wait(lock, [this] { return m_PendingEnds == 0; });
        m_Waiting = 0;
    }
    return false;
}

// The end snapshot is cleared here because End only accumulates; a second End without a new Begin
// would count the sources twice.
void CQueryPipelineStats::Begin(IQueryDataSource* const* sources, uint32_t count)
{
    m_Begin = {};
    m_End = {};
    m_BeginTotals = {};
    m_EndTotals = {};
    AddStatistics(sources, count, m_Begin, m_BeginTotals);
}

void CQueryPipelineStats::End(IQueryDataSource* const* sources, uint32_t count)
{
    AddStatistics(sources, count, m_End, m_EndTotals);
}

// The record must already hold the counts to add to. With 100 vertices in it, 60 counted by the
// workers and 40 handed on through stream output, IAVertices becomes 100 + 60 - 40 = 120.
void CQueryPipelineStats::GetData(void* result)
{
    auto& out = *static_cast<SPipelineStatistics*>(result);
    const size_t counters = GetQueryType() == D3D11DDI_QUERY_PIPELINESTATS ? std::size(kCounters) : kDirect3D10Counters;
    for (size_t i = 0; i < counters; ++i) {
        out.*kCounters[i] += m_End.*kCounters[i] - m_Begin.*kCounters[i];
    }
    // Begin minus End is the negated growth, so adding it takes away what was handed on.
    out.IAVertices += m_BeginTotals.NumPrimitivesWritten - m_EndTotals.NumPrimitivesWritten;
    out.IAPrimitives += m_BeginTotals.PrimitivesStorageNeeded - m_EndTotals.PrimitivesStorageNeeded;
}

void CQuerySOStatsBase::GetData(void* result)
{
    auto& out = *static_cast<SStreamOutStatistics*>(result);
    out.NumPrimitivesWritten += m_End.NumPrimitivesWritten - m_Begin.NumPrimitivesWritten;
    out.PrimitivesStorageNeeded += m_End.PrimitivesStorageNeeded - m_Begin.PrimitivesStorageNeeded;
}

void CQuerySOStatsBase::BeginStream(IQueryDataSource* const* sources, uint32_t count, uint32_t stream)
{
    m_Begin = {};
    m_End = {};
    AddStream(sources, count, stream, m_Begin);
}

void CQuerySOStatsBase::EndStream(IQueryDataSource* const* sources, uint32_t count, uint32_t stream)
{
    AddStream(sources, count, stream, m_End);
}

void CQuerySOStats::Begin(IQueryDataSource* const* sources, uint32_t count)
{
    BeginStream(sources, count, m_Stream);
}

void CQuerySOStats::End(IQueryDataSource* const* sources, uint32_t count)
{
    EndStream(sources, count, m_Stream);
}

// BeginStream resets m_Begin on each pass, so the sum is kept in a local and stored last. Streams
// that read 1, 2, 0 and 4 leave 7.
void CQuerySOStats_AllStreams::Begin(IQueryDataSource* const* sources, uint32_t count)
{
    SStreamOutStatistics totals = {};
    for (uint32_t stream = 0; stream < kStreams; ++stream) {
        BeginStream(sources, count, stream);
        Add(totals, m_Begin);
    }
    m_Begin = totals;
}

void CQuerySOStats_AllStreams::End(IQueryDataSource* const* sources, uint32_t count)
{
    for (uint32_t stream = 0; stream < kStreams; ++stream) {
        // Accumulates straight into m_End, which Begin has left at zero.
        AddStream(sources, count, stream, m_End);
    }
}

uint32_t CQueryProcessor::CreateQuery(const D3D10DDIARG_CREATEQUERY& description, CQueryBase** query)
{
    const uint32_t type = description.Query;
    CQueryBase* created = nullptr;
    switch (type) {
    case D3D10DDI_QUERY_PIPELINESTATS:
    case D3D11DDI_QUERY_PIPELINESTATS:
        created = new (std::nothrow) CQueryPipelineStats(type);
        break;
    case D3D10DDI_QUERY_STREAMOUTPUTSTATS:
        // This type names no stream, so it reads stream 0.
        created = new (std::nothrow) CQuerySOStats(0);
        break;
    case D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE:
        created = new (std::nothrow) CQuerySOStats_AllStreams;
        break;
    case D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM0:
    case D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM1:
    case D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM2:
    case D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM3:
        // The difference is the stream index, 0 to 3, which relies on the four enumerators being
        // consecutive. The object itself reports D3D10DDI_QUERY_STREAMOUTPUTSTATS as its type, not
        // the type asked for.
        created = new (std::nothrow) CQuerySOStats(type - D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM0);
        break;
    case D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0:
    case D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM1:
    case D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM2:
    case D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM3:
        created = new (std::nothrow) CQuerySOStats(type - D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0);
        break;
    default:
        // The base class samples nothing and leaves the result alone, but still counts pending
        // ends.
        created = new (std::nothrow) CQueryBase(type);
        break;
    }
    *query = created;
    return created ? kSuccess : kFail;
}

// No end may still be pending and no reader waiting, as both use the query's lock. A null query is
// accepted.
void CQueryProcessor::DestroyQuery(CQueryBase* query)
{
    delete query;
}

} // namespace DUDI
