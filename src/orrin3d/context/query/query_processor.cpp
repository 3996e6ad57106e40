/*
 * Creates queries, writes the commands that snapshot the processor's counters at a begin and an
 * end, and turns the snapshots into results. WriteSnapshot and ResolveQueryData both switch on the
 * kind, and together with GetQueryDataSize they must agree on where a snapshot lies. An end ties
 * the query to a fence, and GetQueryData resolves once that fence has passed. A deferred context
 * has no heap: its dependent queries share the memory of their source, and it cannot read results.
 * The last counter set and the last extended timestamp are kept here across queries, so those
 * paths depend on what ran before.
 */
#include "orrin3d/context/query/query_processor.h"

#include "orrin3d/context/context.h"
#include "orrin3d/context/query/instrumentation_queries.h"
#include "orrin3d/context/query/ryss_query_processor.h"
#include "orrin3d/context/query/welk_query_processor.h"
#include "orrin3d/transport/generation_factory.h"

#include <algorithm>

namespace Orrin3D {
namespace {

constexpr uint32_t kCounterSize = sizeof(uint64_t);
constexpr uint32_t kStatisticsMemorySize = 1664;
constexpr uint64_t kTimestampFrequency = 12'500'000;
// At 12.5 MHz a tick is 80 nanoseconds, and 36 bits wrap after about 5,498 seconds, a little over
// 91 minutes.
constexpr uint64_t kTimestampMask = (uint64_t{1} << 36) - 1;

template <typename T>
Status Deliver(void* result, const T& value)
{
    // The caller's buffer must have room for the kind's own result type: an event writes one byte
    // here, an occlusion count eight.
    std::memcpy(result, &value, sizeof(value));
    return Status::Success;
}

} // namespace

Status CreateQueryProcessor(CContext& context, Plinth::CRef<CPublicQueryProcessor>& processor)
{
    return CreateForGeneration<CWelkQueryProcessor, CRyssQueryProcessor>(context.GetGeneration(), processor, context);
}

Status CPublicQueryProcessor::Initialize()
{
    // m_Heaps stays null on a deferred context, and CreateQuery takes that as the sign to allocate
    // nothing.
    if (m_Context.IsDeferred()) {
        return Status::Success;
    }
    return CreateObject<CGraphicsHeapManager>(m_Heaps, m_Context.GetResourceManager());
}

CPublicCommandTransport& CPublicQueryProcessor::GetTransport() const
{
    return m_Context.GetTransport();
}

Status CPublicQueryProcessor::NewQuery(QueryKind kind, Plinth::CRef<CPrivateQuery>& query)
{
    // The static casts to CCounterQuery and COverrideQuery elsewhere rest on this choice of class
    // by kind.
    if (IsCounterSetKind(kind)) {
        return CreateObject<CCounterQuery>(query, kind);
    }
    if (kind == QueryKind::WelkOverrideControl || kind == QueryKind::RyssOverrideControl) {
        return CreateObject<COverrideQuery>(query, kind);
    }
    return CreateObject<CPrivateQuery>(query, kind);
}

Status CPublicQueryProcessor::CreateQuery(QueryKind kind, Plinth::CRef<CPrivateQuery>& query)
{
    Status status = NewQuery(kind, query);
    if (const uint32_t size = GetQueryDataSize(kind); Succeeded(status) && m_Heaps && size != 0) {
        status = query->AllocateMemory(*m_Heaps, size);
    }
    // A query whose memory could not be had is dropped, so a failure leaves the caller with null
    // rather than a query without storage.
    if (Failed(status)) {
        query.Reset();
    }
    return status;
}

Status CPublicQueryProcessor::CreateDependentQuery(CPrivateQuery& source, Plinth::CRef<CPrivateQuery>& query)
{
    RETURN_IF_FAILED(CreateQuery(source.GetKind(), query));
    if (m_Context.IsDeferred()) {
        // CreateQuery gave this one no memory, so it borrows the source's and passes its fences on
        // to it.
        query->ShareWith(source);
    }
    return Status::Success;
}

uint32_t CPublicQueryProcessor::GetQueryDataSize(QueryKind kind) const
{
    switch (kind) {
    case QueryKind::Occlusion:
    case QueryKind::OcclusionPredicate:
    case QueryKind::TimestampDisjoint:
        // Two counters of 8 bytes: the begin at offset 0 and the end at 8. A timestamp has no
        // begin, so it needs just one.
        return 2 * kCounterSize;
    case QueryKind::Timestamp:
        return kCounterSize;
    case QueryKind::PipelineStatistics:
        return kStatisticsMemorySize;
    case QueryKind::WelkOverrideControl:
    case QueryKind::RyssOverrideControl:
        return sizeof(SOverrideResult);
    default:
        if (IsStreamOutputKind(kind)) {
            return GetStreamOutputSize(kind);
        }
        // Zero means no memory, as for an event or a counter set that is not supported. With
        // 256-byte reports, a supported set takes 2 * 256 + 64 = 576 bytes.
        return IsCounterSetKind(kind) && IsCounterKindSupported(kind) ? GetCounterLayout().GetMemorySize() : 0;
    }
}

bool CPublicQueryProcessor::IsCounterKindSupported(QueryKind kind) const
{
    return std::ranges::count(GetCounterKinds(), kind) != 0;
}

bool CPublicQueryProcessor::IsReportQuery(const CPrivateQuery& query)
{
    return IsCounterSetKind(query.GetKind()) && static_cast<const CCounterQuery&>(query).HasRing();
}

void CPublicQueryProcessor::SetStatisticsEnable(bool enable)
{
    m_StatisticsEnable = enable;
    ForwardStatisticsEnable(enable);
}

void CPublicQueryProcessor::ForwardStatisticsEnable(bool enable)
{
    m_Context.GetStateProcessor().Pipeline().BracketResourceUpload(enable);
}

void CPublicQueryProcessor::SetStatisticsMask(uint32_t mask)
{
    m_Context.GetStateProcessor().Pipeline().SetStatisticsEnables(mask);
}

Status CPublicQueryProcessor::ReferenceMemory(const CPrivateQuery& query, SAllocationAddress& memory) const
{
    const CGraphicsHeapBlock* block = query.GetMemory();
    return block ? block->ReferenceBlock(m_Context.GetResourceManager(), memory) : Status::Failed;
}

Status CPublicQueryProcessor::WriteFence(CPrivateQuery& query, CCommandWriter& writer, FlushFlags flags) const
{
    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    if (m_Context.IsDeferred()) {
        RETURN_IF_FAILED(GetTransport().RecordQueryEnd(writer, (flags & Flush::RenderCache) != 0, query));
    } else {
        // The query takes the current fence before it is advanced below; taken afterwards, it
        // would stand for later commands. A deferred context records the end in its list instead
        // and sets no fence here.
        query.SetFence(resources.GetCurrentFence());
    }
    resources.WriteResourceValue(writer, flags);
    resources.AdvanceFence();
    return Status::Success;
}

Status CPublicQueryProcessor::WriteSnapshot(CPrivateQuery& query, QueryEdge edge)
{
    const bool ends = edge == QueryEdge::End;
    switch (const QueryKind kind = query.GetKind()) {
    case QueryKind::Event:
        // An event and a timestamp have nothing to store at a begin, so a begin of either fails.
        return ends ? WriteStep(query, edge, 0, [](CQueryWriter&) {}) : Status::Failed;
    case QueryKind::Occlusion:
    case QueryKind::OcclusionPredicate:
        return WriteOcclusion(query, edge);
    case QueryKind::Timestamp:
        return ends ? WriteTimestamp(query, edge, 0) : Status::Failed;
    case QueryKind::TimestampDisjoint:
        return WriteTimestamp(query, edge, SnapshotOffset(edge, kCounterSize));
    case QueryKind::PipelineStatistics:
        return WriteStatisticsSnapshot(query, edge);
    case QueryKind::KernelTrace:
        return WriteKernelTrace(query, edge);
    case QueryKind::WelkOverrideControl:
    case QueryKind::RyssOverrideControl:
        return WriteRegisterOverrides(query, edge);
    case QueryKind::DeviceInformation:
        return Status::Success;
    default:
        if (IsCounterSetKind(kind)) {
            // An unsupported set is accepted but writes nothing; ResolveQueryData matches this by
            // succeeding without filling the result.
            return IsCounterKindSupported(kind) ? WriteCounters(query, edge) : Status::Success;
        }
        return IsStreamOutputKind(kind) ? WriteStreamOutSnapshot(query, edge) : Status::Failed;
    }
}

// Only an end that follows a begin lowers the count: an end without one, or a second end, would take a count away
// from another query that is still running.
Status CPublicQueryProcessor::WriteOcclusion(CPrivateQuery& query, QueryEdge edge)
{
    const bool begins = edge == QueryEdge::Begin;
    // The exchange returns the earlier flag, so a second begin leaves the count alone, yet it
    // still writes a fresh begin snapshot.
    if (query.ExchangeOcclusionActive(begins) != begins) {
        CPublicStateProcessor& state = m_Context.GetStateProcessor();
        begins ? state.AddActiveQuery() : state.RemoveActiveQuery();
    }
    return WriteOcclusionSnapshot(query, edge);
}

Status CPublicQueryProcessor::WriteOcclusionSnapshot(CPrivateQuery& query, QueryEdge edge)
{
    return WriteStep(query, edge, GetPipeControlSize(), [&](CQueryWriter& step) {
        // The depth stall holds the write back until earlier depth tests are done, so that the
        // stored count includes them.
        step.PipeControl(Flush::DepthStall, PostSyncOperation::WriteDepthCount, SnapshotOffset(edge, kCounterSize));
    });
}

Status CPublicQueryProcessor::WriteTimestamp(CPrivateQuery& query, QueryEdge edge, uint32_t offset)
{
    return WriteStep(query, edge, GetPipeControlSize(), [&](CQueryWriter& step) {
        step.PipeControl(Flush::Everything, PostSyncOperation::WriteTimestamp, offset);
    });
}

Status CPublicQueryProcessor::WriteCounters(CPrivateQuery& query, QueryEdge edge)
{
    auto& counters = static_cast<CCounterQuery&>(query);
    if (!counters.IsConfigured()) {
        // Without a configuration there is nothing to report, but the end still goes through an
        // empty step, as an event's does.
        return edge == QueryEdge::End ? WriteStep(query, edge, 0, [](CQueryWriter&) {}) : Status::Success;
    }
    if (edge == QueryEdge::Begin && !counters.ApplyConfiguration(m_EscapeRoute, m_LastCounterSet)) {
        // After a refusal the remembered set is cleared, so that the next begin does not take it
        // to be in force.
        m_LastCounterSet = 0;
        return Status::NoCommandSpace;
    }
    return WriteStep(query, edge, counters.GetReportCommandSize(edge, GetPipeControlSize()),
                     [&](CQueryWriter& step) { counters.WriteReport(step, edge, GetCounterLayout()); });
}

Status CPublicQueryProcessor::WriteRegisterOverrides(CPrivateQuery& query, QueryEdge edge)
{
    const std::span<const Platform::SRegisterWrite> writes = static_cast<COverrideQuery&>(query).GetWrites(edge);
    const auto size = static_cast<uint32_t>(writes.size()) * CCommandProcessor::kRegisterLoadImmediateSize;
    return WriteStep(query, edge, size, [&](CQueryWriter& step) {
        for (const Platform::SRegisterWrite& write : writes) {
            step.LoadRegister(static_cast<Register>(write.Register), write.Value);
        }
    });
}

Status CPublicQueryProcessor::SetPredicate(CPrivateQuery& query, bool value)
{
    if (query.GetKind() == QueryKind::OcclusionPredicate) {
        return SetOcclusionPredicate(query, value);
    }
    return IsStreamOverflowPredicate(query.GetKind()) ? SetStreamOverflowPredicate(query, value) : Status::Failed;
}

Status CPublicQueryProcessor::GetQueryData(CPrivateQuery& query, QueryReadMode mode, void* result)
{
    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    // This test comes before the wait, so a pending fence is not waited for. The caller gets a
    // status instead: NotReady if it asked for no flush, NoCommandSpace otherwise.
    if (m_Context.IsDeferred() || resources.IsFencePending(query.GetFence())) {
        return mode == QueryReadMode::NoFlush ? Status::NotReady : Status::NoCommandSpace;
    }
    if (mode == QueryReadMode::Wait) {
        resources.WaitForFence(query.GetFence());
    }
    // The fence is checked even after a wait, because the snapshots may be read only once it has
    // passed.
    return resources.IsResourceIdle(query.GetFence()) ? ResolveQueryData(query, result) : Status::NotReady;
}

Status CPublicQueryProcessor::ResolveQueryData(CPrivateQuery& query, void* result)
{
    const Platform::SAdapterInfo& adapter = m_Context.GetAdapter();
    switch (const QueryKind kind = query.GetKind()) {
    case QueryKind::Event:
        return Deliver(result, true);
    case QueryKind::Occlusion:
    case QueryKind::OcclusionPredicate:
        // A predicate gives the full count too, not a bool: 1200 at the begin and 1500 at the end
        // give 300.
        return Deliver(result, query.Read<uint64_t>(kCounterSize) - query.Read<uint64_t>(0));
    case QueryKind::Timestamp:
        return Deliver(result, ResolveTimestamp(query));
    case QueryKind::TimestampDisjoint:
        static_cast<STimestampDisjointResult*>(result)->Frequency = kTimestampFrequency;
        static_cast<STimestampDisjointResult*>(result)->Disjoint = false;
        return Status::Success;
    case QueryKind::PipelineStatistics:
        return Deliver(result, ResolveStatistics(query));
    case QueryKind::KernelTrace:
        ResolveKernelTrace(query, result);
        return Status::Success;
    case QueryKind::WelkOverrideControl:
    case QueryKind::RyssOverrideControl:
        return Deliver(result, static_cast<COverrideQuery&>(query).GetResult());
    case QueryKind::DeviceInformation:
        return Deliver(result, SDeviceInformationResult{adapter.DeviceInformation[1], adapter.DeviceInformation[0]});
    default:
        if (IsCounterSetKind(kind)) {
            return IsCounterKindSupported(kind)
                       ? static_cast<CCounterQuery&>(query).Resolve(GetCounterLayout(), adapter, result)
                       : Status::Success;
        }
        return IsStreamOutputKind(kind) ? Deliver(result, ResolveStreamOutput(query)) : Status::Failed;
    }
}

SStreamOutputResult CPublicQueryProcessor::ResolveStream(const CPrivateQuery& query, uint32_t offset)
{
    const auto begin = query.Read<SStreamOutputResult>(offset);
    // A snapshot is two counters, 16 bytes in all, so the end's lies 16 bytes after the begin's.
    const auto end = query.Read<SStreamOutputResult>(offset + sizeof(SStreamOutputResult));
    return {end.PrimitivesWritten - begin.PrimitivesWritten, end.StorageNeeded - begin.StorageNeeded};
}

SStreamOutputResult CPublicQueryProcessor::ResolveStreamOutput(const CPrivateQuery& query) const
{
    return ResolveStream(query, 0);
}

uint64_t CPublicQueryProcessor::ResolveTimestamp(CPrivateQuery& query)
{
    const auto raw = query.Read<uint64_t>(0);
    if (!m_Context.GetAdapter().Has(Platform::Workaround::ShortTimestamps)) {
        return raw & kTimestampMask;
    }
    // An end is extended once, because doing so moves the reference point that later queries are
    // extended from. Further reads return the kept value until SetFence clears it.
    std::optional<uint64_t>& extended = query.ExtendedTimestamp();
    if (!extended) {
        extended = m_LastTimestamp = ExtendTimestamp(raw, query.GetCpuCount(), m_LastTimestamp, m_LastCpuCount);
        m_LastCpuCount = query.GetCpuCount();
    }
    return *extended;
}

uint64_t ExtendTimestamp(uint64_t raw, uint64_t cpuCount, uint64_t lastTimestamp, uint64_t lastCpuCount)
{
    constexpr uint64_t kPeriod = kShortTimestampMask + 1;
    const uint64_t low = raw & kShortTimestampMask;
    const uint64_t lastLow = lastTimestamp & kShortTimestampMask;

    // The low 29 bits come from the new timestamp and the upper ones from the last; the branches
    // then correct the upper part by whole periods. Equal CPU counts need no correction.
    uint64_t extended = lastTimestamp - lastLow + low;
    if (cpuCount > lastCpuCount) {
        // The CPU difference adds whole periods, and a low part that fell behind adds one more.
        // With a last timestamp of 2^29 + 100, a low part of 40 and a CPU difference below one
        // period, the result is 2^30 + 40.
        extended += ((cpuCount - lastCpuCount) & ~kShortTimestampMask) + (low < lastLow ? kPeriod : 0);
    } else if (cpuCount < lastCpuCount) {
        // Queries can be read in another order than they ended, so this steps back: from 2^29 +
        // 40, a low part of 500 and a difference below one period give 500.
        extended -= ((lastCpuCount - cpuCount) & ~kShortTimestampMask) + (low > lastLow ? kPeriod : 0);
    }
    return extended;
}

} // namespace Orrin3D
