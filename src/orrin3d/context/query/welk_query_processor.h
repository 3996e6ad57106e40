/*
 * Adapts the public query processor to Welk by overriding its hooks for counters, snapshot writes,
 * statistics and stream-output size, while construction is inherited unchanged.
 */
#pragma once

#include "orrin3d/context/query/query_processor.h"

namespace Orrin3D {

// Welk has one stream, and cannot predicate: the device reads a predicate's result back.
class CWelkQueryProcessor : public CPublicQueryProcessor {
public:
    using CPublicQueryProcessor::CPublicQueryProcessor;

    bool IsPredicationCapable() const override { return false; }
    std::span<const QueryKind> GetCounterKinds() const override;

private:
    const SCounterLayout& GetCounterLayout() const override;
    // The kind is ignored, since each one gets the same room: two results side by side.
    uint32_t GetStreamOutputSize(QueryKind) const override { return 2 * sizeof(SStreamOutputResult); }
    Status WriteStatisticsSnapshot(CPrivateQuery& query, QueryEdge edge) override;
    Status WriteStreamOutSnapshot(CPrivateQuery& query, QueryEdge edge) override;
    SPipelineStatisticsResult ResolveStatistics(const CPrivateQuery& query) const override;
    bool HasAlternativeStatistics() const;
};

} // namespace Orrin3D
