// The software pipeline's half of a cloaking device's queries: pipeline statistics that add what the CPU ran to what
// the graphics processor counted, and for every other type the pipeline's own kind.
#pragma once

#include "dudi/objects/queries.h"

#include <cstdint>

namespace D3D10 {

// Pipeline statistics that also know how many vertices the pieces of a cut strip ran twice between Begin and End,
// from the running count the switching device passes to both.
class CCloakingQueryPipelineStats final : public DUDI::CQueryPipelineStats {
public:
    using DUDI::CQueryPipelineStats::CQueryPipelineStats;

    void BeginWithCount(DUDI::IQueryDataSource* const* sources, uint32_t count, uint32_t overlap);
    void EndWithCount(DUDI::IQueryDataSource* const* sources, uint32_t count, uint32_t overlap);
    // Adds the counts as GetData does, less the vertices run twice; answers those.
    uint32_t GetDataCorrected(void* result);

    void SetBeginCsInvocations(uint64_t invocations) { m_BeginCsInvocations = invocations; }
    void SetEndCsInvocations(uint64_t invocations) { m_EndCsInvocations = invocations; }

private:
    uint32_t m_BeginCount = 0;
    uint32_t m_EndCount = 0;
    uint64_t m_BeginCsInvocations = 0;
    uint64_t m_EndCsInvocations = 0;
};

class CCloakingQueryProcessor final : public DUDI::CQueryProcessor {
public:
    // Pipeline statistics of both kinds get the counted form; the rest the pipeline's own. 0, or 0x80004005 with a
    // null query.
    uint32_t CreateQuery(const D3D10DDIARG_CREATEQUERY& description, DUDI::CQueryBase** query) override;
};

// The begin and end of a query's counterpart: the counted form takes the running overlap count, any other the
// sources alone.
void BeginCpuQuery(DUDI::CQueryBase& query, DUDI::IQueryDataSource* const* sources, uint32_t count, uint32_t overlap);
void EndCpuQuery(DUDI::CQueryBase& query, DUDI::IQueryDataSource* const* sources, uint32_t count, uint32_t overlap);
// Adds the counterpart's counts to the graphics processor's result, statistics through the corrected read.
void AddCpuQueryData(DUDI::CQueryBase& query, void* result);

} // namespace D3D10
