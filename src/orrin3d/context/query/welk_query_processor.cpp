/*
 * Stores and resolves query counters for Welk, which has fewer statistics than the result
 * structure holds and a single stream-output stream. Snapshots follow the result's own member
 * order, so one run of neighbouring registers can be copied and later cast back. An adapter
 * workaround changes both how statistics are written and how they are resolved.
 */
#include "orrin3d/context/query/welk_query_processor.h"

#include "orrin3d/context/context.h"
#include "orrin3d/context/query/instrumentation_queries.h"

namespace Orrin3D {
namespace {

// The first counters of a result, whose registers lie in the same order.
constexpr uint32_t kStatisticsSize = offsetof(SPipelineStatisticsResult, HullInvocations);
// Counted in 32-bit registers, each of which takes one store command.
constexpr uint32_t kStatisticsWords = kStatisticsSize / sizeof(uint32_t);

} // namespace

std::span<const QueryKind> CWelkQueryProcessor::GetCounterKinds() const
{
    using enum QueryKind;
    // The position is the counter number here too, but the lists differ between processors: number
    // 6 is KernelDebug here and KernelTrace on Ryss.
    static constexpr QueryKind kKinds[] = {WelkCounterSet0,     WelkCounterSet1,   WelkCounterSet2, WelkCounterSet3,
                                           WelkOverrideControl, DeviceInformation, KernelDebug};
    return kKinds;
}

const SCounterLayout& CWelkQueryProcessor::GetCounterLayout() const
{
    static constexpr SCounterLayout kLayout = {.IsRyss = false, .ReportSize = 192, .CounterSelect = 13};
    return kLayout;
}

bool CWelkQueryProcessor::HasAlternativeStatistics() const
{
    return m_Context.GetAdapter().Has(Platform::Workaround::AlternativeStatistics);
}

Status CWelkQueryProcessor::WriteStatisticsSnapshot(CPrivateQuery& query, QueryEdge edge)
{
    const bool alternative = HasAlternativeStatistics();
    // The workaround's second flush has to be counted here. The fence is not, since WriteStep adds
    // its size at an end.
    const uint32_t size = (alternative ? 2 : 1) * GetPipeControlSize() + kStatisticsWords * CQueryWriter::kStoreSize;
    const auto write = [&](CQueryWriter& step) {
        step.PipeControl(Flush::Everything);
        step.StoreRegisters(SnapshotOffset(edge, kStatisticsSize), Register::InputVertices, kStatisticsWords);
        if (alternative) {
            step.PipeControl(Flush::Everything);
        }
    };
    // The extra flag goes into the fence, so it has an effect only at the end of the query.
    return WriteStep(query, edge, size, write, alternative ? Flush::RenderCache : 0);
}

SPipelineStatisticsResult CWelkQueryProcessor::ResolveStatistics(const CPrivateQuery& query) const
{
    // Starts at zero, so the members from HullInvocations on, which have no snapshot, are reported
    // as 0.
    std::array<uint64_t, sizeof(SPipelineStatisticsResult) / sizeof(uint64_t)> counts = {};
    for (uint32_t offset = 0; offset < kStatisticsSize; offset += sizeof(uint64_t)) {
        counts[offset / sizeof(uint64_t)] =
            query.Read<uint64_t>(kStatisticsSize + offset) - query.Read<uint64_t>(offset);
    }
    auto result = std::bit_cast<SPipelineStatisticsResult>(counts);
    if (HasAlternativeStatistics()) {
        // Under the workaround the stored vertex invocations are dropped and the input vertex
        // count stands in for them.
        result.VertexInvocations = result.InputVertices;
    }
    return result;
}

Status CWelkQueryProcessor::WriteStreamOutSnapshot(CPrivateQuery& query, QueryEdge edge)
{
    // Welk streams out on stream 0 alone, and its counters count that stream. Another stream is given no primitive, so
    // its statistics count none and it never overflows; taken from the counters, it would show stream 0's.
    if (GetStreamOfKind(query.GetKind()) != 0) {
        // Zeros at both edges give a difference of 0. The step still goes through WriteStep, so
        // the end gets its fence and the query can become ready.
        return WriteStep(query, edge, 2 * CCommandProcessor::kValueStoreSize, [&](CQueryWriter& step) {
            const uint32_t offset = SnapshotOffset(edge, sizeof(SStreamOutputResult));
            step.StoreValue(offset + offsetof(SStreamOutputResult, PrimitivesWritten), 0);
            step.StoreValue(offset + offsetof(SStreamOutputResult, StorageNeeded), 0);
        });
    }
    return WriteStep(query, edge, GetPipeControlSize() + 4 * CQueryWriter::kStoreSize, [&](CQueryWriter& step) {
        const uint32_t offset = SnapshotOffset(edge, sizeof(SStreamOutputResult));
        step.PipeControl(Flush::Everything);
        step.StoreCounter(offset + offsetof(SStreamOutputResult, PrimitivesWritten), Register::WelkPrimitivesWritten);
        step.StoreCounter(offset + offsetof(SStreamOutputResult, StorageNeeded), Register::WelkPrimitivesNeeded);
    });
}

} // namespace Orrin3D
