/*
 * Takes vertices that were run twice out of the software pipeline's statistics, and leaves other
 * query types to their usual handling. CreateQuery picks the class once; the free functions
 * recognise it again by dynamic_cast, so callers hold a plain CQueryBase. Begin and end each store
 * a running count, and the read uses their difference, so it must follow both.
 */
#include "d3d10/cloaking/cloaking_query_processor.h"

#include "dudi/objects/result_codes.h"

#include <new>

namespace D3D10 {

void CCloakingQueryPipelineStats::BeginWithCount(DUDI::IQueryDataSource* const* sources, uint32_t count,
                                                 uint32_t overlap)
{
    m_BeginCount = overlap;
    Begin(sources, count);
}

void CCloakingQueryPipelineStats::EndWithCount(DUDI::IQueryDataSource* const* sources, uint32_t count, uint32_t overlap)
{
    m_EndCount = overlap;
    End(sources, count);
}

uint32_t CCloakingQueryPipelineStats::GetDataCorrected(void* result)
{
    GetData(result);
    auto& statistics = *static_cast<DUDI::SPipelineStatistics*>(result);
    // Unsigned subtraction stays right if the running count wraps once: begin 0xFFFFFFFE and end 3
    // give 5.
    const uint32_t overlap = m_EndCount - m_BeginCount;
    statistics.IAVertices -= overlap;
    // The Direct3D 10 statistics structure has no compute counter, so adding one for that type
    // would write past its end.
    if (GetQueryType() == D3D11DDI_QUERY_PIPELINESTATS) {
        statistics.CSInvocations += m_EndCsInvocations - m_BeginCsInvocations;
    }
    return overlap;
}

uint32_t CCloakingQueryProcessor::CreateQuery(const D3D10DDIARG_CREATEQUERY& description, DUDI::CQueryBase** query)
{
    if (description.Query != D3D10DDI_QUERY_PIPELINESTATS && description.Query != D3D11DDI_QUERY_PIPELINESTATS) {
        return DUDI::CQueryProcessor::CreateQuery(description, query);
    }
    *query = new (std::nothrow) CCloakingQueryPipelineStats(description.Query);
    return *query ? 0 : DUDI::kFail;
}

void BeginCpuQuery(DUDI::CQueryBase& query, DUDI::IQueryDataSource* const* sources, uint32_t count, uint32_t overlap)
{
    // A plain Begin on the counted form would leave an earlier begin count in place, skewing the
    // later subtraction.
    if (auto* statistics = dynamic_cast<CCloakingQueryPipelineStats*>(&query)) {
        statistics->BeginWithCount(sources, count, overlap);
    } else {
        query.Begin(sources, count);
    }
}

void EndCpuQuery(DUDI::CQueryBase& query, DUDI::IQueryDataSource* const* sources, uint32_t count, uint32_t overlap)
{
    if (auto* statistics = dynamic_cast<CCloakingQueryPipelineStats*>(&query)) {
        statistics->EndWithCount(sources, count, overlap);
    } else {
        query.End(sources, count);
    }
}

void AddCpuQueryData(DUDI::CQueryBase& query, void* result)
{
    if (auto* statistics = dynamic_cast<CCloakingQueryPipelineStats*>(&query)) {
        static_cast<void>(statistics->GetDataCorrected(result));
    } else {
        query.GetData(result);
    }
}

} // namespace D3D10
