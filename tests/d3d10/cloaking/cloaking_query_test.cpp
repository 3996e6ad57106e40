#include "d3d10/cloaking/cloaking_query_processor.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace D3D10;

// A worker whose pipeline has run `Vertices` input vertices and `Primitives` primitives so far.
class CCountingSource final : public DUDI::IQueryDataSource {
public:
    void GetPipelineStatistics(DUDI::SPipelineStatistics* statistics) override
    {
        *statistics = {};
        statistics->IAVertices = Vertices;
        statistics->IAPrimitives = Primitives;
    }
    void GetStreamOutStatistics(uint32_t, DUDI::SStreamOutStatistics* statistics) override { *statistics = {}; }
    void GetTotalStreamOutStatistics(DUDI::SStreamOutStatistics* statistics) override { *statistics = {}; }

    uint64_t Vertices = 0;
    uint64_t Primitives = 0;
};

// The pieces of a cut strip each run the vertices they share with the piece before: the statistics read through the
// corrected form leave those out, and add the compute engine's invocations for the Direct3D 11 kind.
TEST(CloakingQueries, PipelineStatisticsLeaveOutTheVerticesThatPiecesRanTwice)
{
    CCloakingQueryProcessor processor;
    for (const D3D10DDI_QUERY type : {D3D10DDI_QUERY_PIPELINESTATS, D3D11DDI_QUERY_PIPELINESTATS}) {
        SCOPED_TRACE(type);
        DUDI::CQueryBase* created = nullptr;
        ASSERT_EQ(processor.CreateQuery({type, 0}, &created), 0u);
        const std::unique_ptr<DUDI::CQueryBase> query(created);
        CCountingSource worker;
        DUDI::IQueryDataSource* const sources[] = {&worker};
        worker.Vertices = 40;
        BeginCpuQuery(*query, sources, 1, 3);
        worker.Vertices = 140;
        worker.Primitives = 30;
        EndCpuQuery(*query, sources, 1, 9);
        auto* statistics = dynamic_cast<CCloakingQueryPipelineStats*>(query.get());
        ASSERT_NE(statistics, nullptr);
        statistics->SetBeginCsInvocations(5);
        statistics->SetEndCsInvocations(17);

        DUDI::SPipelineStatistics result = {};
        result.IAVertices = 1000;
        AddCpuQueryData(*query, &result);
        EXPECT_EQ(result.IAVertices, 1000u + 100 - 6);
        EXPECT_EQ(result.IAPrimitives, 30u);
        EXPECT_EQ(result.CSInvocations, type == D3D11DDI_QUERY_PIPELINESTATS ? 12u : 0u);
    }
}

TEST(CloakingQueries, OtherTypesGetThePipelinesOwnKind)
{
    CCloakingQueryProcessor processor;
    for (const D3D10DDI_QUERY type :
         {D3D10DDI_QUERY_TIMESTAMP, D3D10DDI_QUERY_OCCLUSION, D3D10DDI_QUERY_STREAMOUTPUTSTATS}) {
        DUDI::CQueryBase* created = nullptr;
        ASSERT_EQ(processor.CreateQuery({type, 0}, &created), 0u) << type;
        const std::unique_ptr<DUDI::CQueryBase> query(created);
        EXPECT_EQ(dynamic_cast<CCloakingQueryPipelineStats*>(query.get()), nullptr) << type;
        EXPECT_EQ(query->GetQueryType(), static_cast<uint32_t>(type));
    }
}

} // namespace
