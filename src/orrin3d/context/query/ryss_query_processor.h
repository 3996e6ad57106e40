/*
 * Adapts the common query processor to Ryss by overriding the steps that differ by hardware: which
 * counters are stored, how they are resolved and how predicates are evaluated. The public base
 * methods drive these private overrides, so callers need not know which processor they hold. The
 * class adds no state of its own.
 */
#pragma once

#include "orrin3d/context/query/query_processor.h"

namespace Orrin3D {

// Ryss counts the tessellation and compute stages and four streams, predicates by itself, and can trace kernels.
class CRyssQueryProcessor : public CPublicQueryProcessor {
public:
    using CPublicQueryProcessor::CPublicQueryProcessor;

    Status RegisterQuery(CPrivateQuery& query) override;
    void UnregisterQuery(CPrivateQuery& query) override;
    bool IsPredicationCapable() const override { return true; }
    std::span<const QueryKind> GetCounterKinds() const override;

private:
    Status NewQuery(QueryKind kind, Plinth::CRef<CPrivateQuery>& query) override;
    const SCounterLayout& GetCounterLayout() const override;
    uint32_t GetStreamOutputSize(QueryKind kind) const override;

    Status WriteOcclusionSnapshot(CPrivateQuery& query, QueryEdge edge) override;
    Status WriteStatisticsSnapshot(CPrivateQuery& query, QueryEdge edge) override;
    Status WriteStreamOutSnapshot(CPrivateQuery& query, QueryEdge edge) override;
    Status WriteKernelTrace(CPrivateQuery& query, QueryEdge edge) override;
    Status SetOcclusionPredicate(CPrivateQuery& query, bool value) override;
    Status SetStreamOverflowPredicate(CPrivateQuery& query, bool value) override;

    SPipelineStatisticsResult ResolveStatistics(const CPrivateQuery& query) const override;
    SStreamOutputResult ResolveStreamOutput(const CPrivateQuery& query) const override;
    void ResolveKernelTrace(CPrivateQuery& query, void* result) override;

    // Bytes for loading both predicate sources and comparing them once. It leaves out the flush,
    // which callers add once per step however many comparisons follow.
    uint32_t GetPredicateCompareSize() const;
};

} // namespace Orrin3D
