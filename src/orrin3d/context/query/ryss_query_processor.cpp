/*
 * Turns Ryss queries into command steps that store hardware counters in the query's memory, and
 * later turns those snapshots into results. The end's snapshot lies behind the begin's, and
 * resolving subtracts one from the other. Predicates need no resolving on the CPU: the command
 * processor loads both snapshots into its predicate registers and compares them there. WriteStep
 * reserves space before its lambda runs, so the size passed to it must cover what the lambda
 * writes. Kernel traces store no counters here and leave the work to their own query object.
 */
#include "orrin3d/context/query/ryss_query_processor.h"

#include "orrin3d/context/query/instrumentation_queries.h"
#include "orrin3d/context/query/kernel_trace_query.h"

namespace Orrin3D {
namespace {

constexpr uint32_t kCounterSize = sizeof(uint64_t);
constexpr uint32_t kStreamCount = 4;
constexpr uint32_t kStreamSnapshotSize = sizeof(SStreamOutputResult);
// A record is one stream's begin snapshot followed by its end snapshot. In a four-stream query,
// the end snapshot of stream 2 starts at 2 * kStreamRecordSize + kStreamSnapshotSize.
constexpr uint32_t kStreamRecordSize = 2 * kStreamSnapshotSize;
constexpr uint32_t kWritten = offsetof(SStreamOutputResult, PrimitivesWritten);
constexpr uint32_t kNeeded = offsetof(SStreamOutputResult, StorageNeeded);

// A predicate's memory is filled with this at its begin, so that one without an end compares as having counted.
constexpr uint64_t kNotYetStored = UINT64_MAX;

struct SStatistic {
    // The first of the counter's two 32-bit registers; StoreCounter takes the other from four
    // bytes further on.
    Register Counter;
    uint64_t SPipelineStatisticsResult::*Result;
};

// The rows fix the order of the counters in a snapshot, and the writing and resolving loops both
// walk them. The 11 rows take 88 bytes. They must not outgrow kStatisticsSize, because the end
// snapshot starts at that offset and the command space is reckoned from it.
constexpr SStatistic kStatistics[] = {
    {Register::HullInvocations, &SPipelineStatisticsResult::HullInvocations},
    {Register::DomainInvocations, &SPipelineStatisticsResult::DomainInvocations},
    {Register::InputVertices, &SPipelineStatisticsResult::InputVertices},
    {Register::InputPrimitives, &SPipelineStatisticsResult::InputPrimitives},
    {Register::VertexInvocations, &SPipelineStatisticsResult::VertexInvocations},
    {Register::GeometryInvocations, &SPipelineStatisticsResult::GeometryInvocations},
    {Register::GeometryPrimitives, &SPipelineStatisticsResult::GeometryPrimitives},
    {Register::ClipperInvocations, &SPipelineStatisticsResult::ClipperInvocations},
    {Register::ClipperPrimitives, &SPipelineStatisticsResult::ClipperPrimitives},
    {Register::PixelInvocations, &SPipelineStatisticsResult::PixelInvocations},
    {Register::ComputeInvocations, &SPipelineStatisticsResult::ComputeInvocations},
};
constexpr uint32_t kStatisticsSize = sizeof(SPipelineStatisticsResult);

// A query has one record for each stream that it watches.
constexpr uint32_t GetRecordCount(QueryKind kind)
{
    return kind == QueryKind::StreamOverflowPredicate ? kStreamCount : 1;
}

// Work is done while the predicate is set, and the comparisons come out true when the query's result is false.
constexpr PredicateLoad GetFinalLoad(bool skipValue)
{
    // Suppose an occlusion query counted no samples, so its snapshots are 500 and 500 and compare
    // equal. With skipValue true, Load sets the predicate and the work runs; with skipValue false,
    // LoadInverted clears it and the work is skipped.
    return skipValue ? PredicateLoad::Load : PredicateLoad::LoadInverted;
}

void LoadPredicateSources(CQueryWriter& step, uint32_t firstOffset, uint32_t secondOffset)
{
    step.LoadCounter(Register::PredicateSource0, firstOffset);
    step.LoadCounter(Register::PredicateSource1, secondOffset);
}

} // namespace

std::span<const QueryKind> CRyssQueryProcessor::GetCounterKinds() const
{
    using enum QueryKind;
    // A kind's position is its counter number, so inserting or reordering entries renumbers the
    // counters. The array is static because the returned span only points at it.
    static constexpr QueryKind kKinds[] = {RyssCounterSet0,     RyssCounterSet1,   RyssCounterSet2, RyssCounterSet3,
                                           RyssOverrideControl, DeviceInformation, KernelTrace,     KernelDebug};
    return kKinds;
}

const SCounterLayout& CRyssQueryProcessor::GetCounterLayout() const
{
    static constexpr SCounterLayout kLayout = {.IsRyss = true, .ReportSize = 256, .CounterSelect = 21};
    return kLayout;
}

uint32_t CRyssQueryProcessor::GetStreamOutputSize(QueryKind kind) const
{
    return GetRecordCount(kind) * kStreamRecordSize;
}

Status CRyssQueryProcessor::WriteOcclusionSnapshot(CPrivateQuery& query, QueryEdge edge)
{
    // An end must not take the path below, since the fill would wipe out the count stored by the
    // begin.
    if (query.GetKind() != QueryKind::OcclusionPredicate || edge == QueryEdge::End) {
        return CPublicQueryProcessor::WriteOcclusionSnapshot(query, edge);
    }
    return WriteStep(query, edge, 2 * CCommandProcessor::kValueStoreSize + GetPipeControlSize(),
                     [](CQueryWriter& step) {
                         // The fill has to precede the depth count, which then replaces the first
                         // slot. Until an end is stored the slots hold, say, 500 and UINT64_MAX;
                         // they differ, so the predicate reads as true.
                         step.StoreValue(0, kNotYetStored);
                         step.StoreValue(kCounterSize, kNotYetStored);
                         step.PipeControl(Flush::DepthStall, PostSyncOperation::WriteDepthCount, 0);
                     });
}

Status CRyssQueryProcessor::WriteStatisticsSnapshot(CPrivateQuery& query, QueryEdge edge)
{
    // Registers are stored 32 bits at a time, so each 64-bit counter needs two store commands.
    const uint32_t size = GetPipeControlSize() + kStatisticsSize / sizeof(uint32_t) * CQueryWriter::kStoreSize;
    return WriteStep(query, edge, size, [&](CQueryWriter& step) {
        // The registers are read only after this flush, so that earlier work in the batch is in
        // the counts.
        step.PipeControl(Flush::Everything);
        uint32_t offset = SnapshotOffset(edge, kStatisticsSize);
        for (const SStatistic& statistic : kStatistics) {
            step.StoreCounter(offset, statistic.Counter);
            offset += kCounterSize;
        }
    });
}

SPipelineStatisticsResult CRyssQueryProcessor::ResolveStatistics(const CPrivateQuery& query) const
{
    SPipelineStatisticsResult result = {};
    uint32_t offset = 0;
    for (const SStatistic& statistic : kStatistics) {
        // The subtraction is unsigned, so the difference stays right even if the counter wrapped
        // between the two snapshots.
        result.*statistic.Result = query.Read<uint64_t>(kStatisticsSize + offset) - query.Read<uint64_t>(offset);
        offset += kCounterSize;
    }
    return result;
}

Status CRyssQueryProcessor::WriteStreamOutSnapshot(CPrivateQuery& query, QueryEdge edge)
{
    const QueryKind kind = query.GetKind();
    const bool fills = edge == QueryEdge::Begin && IsStreamOverflowPredicate(kind);
    // Two counters of two registers each make four stores. A fill adds four value stores, for both
    // counters in both snapshots.
    const uint32_t recordCommands = 4 * CQueryWriter::kStoreSize + (fills ? 4 * CCommandProcessor::kValueStoreSize : 0);

    return WriteStep(query, edge, GetPipeControlSize() + GetRecordCount(kind) * recordCommands,
                     [&](CQueryWriter& step) {
                         step.PipeControl(Flush::Everything);
                         for (uint32_t index = 0; index < GetRecordCount(kind); ++index) {
                             const uint32_t record = index * kStreamRecordSize;
                             if (fills) {
                                 for (uint32_t counter : {kWritten, kNeeded}) {
                                     // Both snapshots are filled before the counters are stored,
                                     // so the begin's real values overwrite their half and only
                                     // the end's half keeps the fill.
                                     step.StoreValue(record + counter, kNotYetStored);
                                     step.StoreValue(record + kStreamSnapshotSize + counter, kNotYetStored);
                                 }
                             }
                             const uint32_t snapshot = record + SnapshotOffset(edge, kStreamSnapshotSize);
                             // A kind with one record reads its own stream. For the kind with
                             // four, index walks streams 0 to 3, which relies on GetStreamOfKind
                             // giving 0 for it. The registers of neighbouring streams lie eight
                             // bytes apart.
                             const uint32_t stream = (GetStreamOfKind(kind) + index) * kCounterSize;
                             step.StoreCounter(snapshot + kWritten, Register::StreamPrimitivesWritten + stream);
                             step.StoreCounter(snapshot + kNeeded, Register::StreamPrimitivesNeeded + stream);
                         }
                     });
}

SStreamOutputResult CRyssQueryProcessor::ResolveStreamOutput(const CPrivateQuery& query) const
{
    SStreamOutputResult sum = {};
    for (uint32_t index = 0; index < GetRecordCount(query.GetKind()); ++index) {
        // With four records the totals cover all streams: written counts of 10, 0, 5 and 0 give
        // 15. With one record the sum is that stream's own difference.
        const SStreamOutputResult stream = ResolveStream(query, index * kStreamRecordSize);
        sum.PrimitivesWritten += stream.PrimitivesWritten;
        sum.StorageNeeded += stream.StorageNeeded;
    }
    return sum;
}

uint32_t CRyssQueryProcessor::GetPredicateCompareSize() const
{
    const CCommandProcessor& commands = GetTransport().GetCommandProcessor();
    // Room for one LoadPredicateSources, which is two counters of two loads each, and the
    // Predicate command after it. Both callers rely on this count.
    return 4 * commands.GetRegisterLoadFromMemorySize() + commands.GetPredicateSize();
}

Status CRyssQueryProcessor::SetOcclusionPredicate(CPrivateQuery& query, bool value)
{
    // Begin is passed only because WriteStep adds a fence at an End. Setting a predicate must not
    // mark the query as ended again.
    return WriteStep(query, QueryEdge::Begin, GetPipeControlSize() + GetPredicateCompareSize(),
                     [&](CQueryWriter& step) {
                         // The snapshots may have been written just before in the same batch, so
                         // they have to reach memory before the loads below read them.
                         step.PipeControl(Flush::Everything);
                         LoadPredicateSources(step, 0, kCounterSize);
                         step.Predicate(GetFinalLoad(value), PredicateCombine::Set, PredicateCompare::SourcesEqual);
                     });
}

// A stream has not overflowed when both its counters rose alike. The first comparison only notes its difference.
Status CRyssQueryProcessor::SetStreamOverflowPredicate(CPrivateQuery& query, bool value)
{
    const uint32_t records = GetRecordCount(query.GetKind());
    // Each record takes two comparisons, one per counter, so the four-stream predicate needs
    // eight.
    const uint32_t size = GetPipeControlSize() + 2 * records * GetPredicateCompareSize();
    return WriteStep(query, QueryEdge::Begin, size, [&](CQueryWriter& step) {
        step.PipeControl(Flush::Everything);
        for (uint32_t index = 0; index < records; ++index) {
            const uint32_t record = index * kStreamRecordSize;
            LoadPredicateSources(step, record + kWritten, record + kStreamSnapshotSize + kWritten);
            // Keep leaves the predicate as the earlier streams set it, so the And below still
            // finds their outcome.
            step.Predicate(PredicateLoad::Keep, PredicateCombine::Set, PredicateCompare::SourcesEqual);
            LoadPredicateSources(step, record + kNeeded, record + kStreamSnapshotSize + kNeeded);
            // Each stream's outcome is combined with that of the streams before it, and only the
            // last load may invert. If stream 2 alone overflowed, the outcomes run true, true,
            // false, false, and the last one is loaded plain or inverted. Inverting earlier would
            // feed the wrong value into the next And.
            step.Predicate(index + 1 == records ? GetFinalLoad(value) : PredicateLoad::Load,
                           index == 0 ? PredicateCombine::Set : PredicateCombine::And, PredicateCompare::DeltasEqual);
        }
    });
}

Status CRyssQueryProcessor::NewQuery(QueryKind kind, Plinth::CRef<CPrivateQuery>& query)
{
    // The trace needs its own class because the methods below reach its state through
    // AsKernelTrace.
    return kind == QueryKind::KernelTrace ? CreateObject<CKernelTraceQuery>(query)
                                          : CPublicQueryProcessor::NewQuery(kind, query);
}

Status CRyssQueryProcessor::RegisterQuery(CPrivateQuery& query)
{
    CKernelTraceQuery* trace = AsKernelTrace(query);
    return trace ? trace->Attach(m_Context) : Status::Success;
}

void CRyssQueryProcessor::UnregisterQuery(CPrivateQuery& query)
{
    if (CKernelTraceQuery* trace = AsKernelTrace(query)) {
        trace->Detach();
    }
}

Status CRyssQueryProcessor::WriteKernelTrace(CPrivateQuery& query, QueryEdge edge)
{
    if (edge == QueryEdge::Begin) {
        // AsKernelTrace is not checked for null here, so this must be called for kernel-trace
        // queries only. The begin writes no commands.
        return AsKernelTrace(query)->Begin();
    }
    RETURN_IF_FAILED(AsKernelTrace(query)->End());
    // With a size of 0 no result memory is referenced and only the fence is written. It is what
    // tells GetQueryData that the processor has passed the end.
    return WriteStep(query, edge, 0, [](CQueryWriter&) {});
}

void CRyssQueryProcessor::ResolveKernelTrace(CPrivateQuery& query, void* result)
{
    *static_cast<SKernelTraceResult*>(result) = AsKernelTrace(query)->Resolve();
}

} // namespace Orrin3D
