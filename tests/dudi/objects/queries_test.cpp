/*
 * Drives query objects with counters that the tests set by hand. A query is begun over two
 * sources, the counters are raised, the query is ended over the same sources, and GetData adds the
 * differences to whatever the caller's structure already holds. The tests start from counters and
 * results that are not zero, so a lost baseline or an overwritten result shows. Creation is
 * checked for the class, stream and reported type of each query type, and for a failed allocation.
 * The last test has a second thread complete hardware ends while the reader waits.
 */
#include "dudi/objects/queries.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace DUDI {
namespace {

// A worker's counters, set by the test between Begin and End.
class CCounters final : public IQueryDataSource {
public:
    void GetPipelineStatistics(SPipelineStatistics* statistics) override { *statistics = Statistics; }
    // The stream indexes an array of four without a check, so it must be below 4.
    void GetStreamOutStatistics(uint32_t stream, SStreamOutStatistics* statistics) override
    {
        *statistics = Streams[stream];
    }
    // Set apart from Streams and not summed from it, so a test can tell which of the two a query
    // read.
    void GetTotalStreamOutStatistics(SStreamOutStatistics* statistics) override { *statistics = Emitted; }

    SPipelineStatistics Statistics = {};
    std::array<SStreamOutStatistics, 4> Streams = {};
    SStreamOutStatistics Emitted = {};
};

// The processor is gone when this returns, so a query must not depend on it. A failed creation is
// reported but does not stop the test, so a caller may receive null.
std::unique_ptr<CQueryBase> Create(uint32_t type)
{
    CQueryProcessor processor;
    CQueryBase* query = nullptr;
    EXPECT_EQ(processor.CreateQuery({static_cast<D3D10DDI_QUERY>(type), 0}, &query), 0u) << type;
    return std::unique_ptr<CQueryBase>(query);
}

TEST(Queries, EachTypeGetsItsObject)
{
    enum class Kind { Plain, Statistics, Stream, AllStreams };
    struct SCase {
        uint32_t Type;
        Kind Expected;
        // Stream is compared only for the Stream kind; the zero in the other rows is a filler.
        uint32_t Stream, ReportedType;
    };
    // The row {12, Kind::Stream, 3, 6}, for example, asks for type 12 and expects an object that
    // watches stream 3 and reports type 6. All the types that watch one stream, and type 7 for all
    // streams, report 6.
    const SCase cases[] = {
        {0, Kind::Plain, 0, 0},      {1, Kind::Plain, 0, 1},      {3, Kind::Plain, 0, 3},      {5, Kind::Plain, 0, 5},
        {17, Kind::Plain, 0, 17},    {4, Kind::Statistics, 0, 4}, {8, Kind::Statistics, 0, 8}, {6, Kind::Stream, 0, 6},
        {9, Kind::Stream, 0, 6},     {12, Kind::Stream, 3, 6},    {13, Kind::Stream, 0, 6},    {16, Kind::Stream, 3, 6},
        {7, Kind::AllStreams, 0, 6}, {10, Kind::Stream, 1, 6},
    };
    for (const SCase& c : cases) {
        const std::unique_ptr<CQueryBase> query = Create(c.Type);
        ASSERT_TRUE(query) << c.Type;
        EXPECT_EQ(query->GetQueryType(), c.ReportedType) << c.Type;
        const auto* stream = dynamic_cast<CQuerySOStats*>(query.get());
        // Plain is what remains when no cast succeeds, so an object of a further derived class
        // would also count as plain.
        const Kind kind = dynamic_cast<CQueryPipelineStats*>(query.get())        ? Kind::Statistics
                          : stream                                               ? Kind::Stream
                          : dynamic_cast<CQuerySOStats_AllStreams*>(query.get()) ? Kind::AllStreams
                                                                                 : Kind::Plain;
        EXPECT_EQ(kind, c.Expected) << c.Type;
        if (stream) {
            EXPECT_EQ(stream->m_Stream, c.Stream) << c.Type;
        }
    }
    CQueryProcessor processor;
    // Starts as a pointer that is not null, so the check for null below proves that a failed
    // creation writes its result.
    CQueryBase* query = reinterpret_cast<CQueryBase*>(1);
    {
        // The inner scope ends the forced failure before the later checks run.
        const ::Test::CFailingAllocation failure(0);
        EXPECT_EQ(processor.CreateQuery({D3D10DDI_QUERY_EVENT, 0}, &query), 0x80004005u);
    }
    EXPECT_EQ(query, nullptr);
    // Passes if destroying null simply returns.
    processor.DestroyQuery(nullptr);
}

TEST(Queries, PipelineStatisticsAddTheWorkersDifferencesNetOfWhatTheGraphicsProcessorDrew)
{
    CCounters first, second;
    IQueryDataSource* sources[] = {&first, &second};
    first.Statistics = {{100, 40, 90, 10, 20, 30, 25, 1000}, 5, 6, 7};
    second.Emitted = {50, 10};
    // The counters keep growing from one type to the next, so equal results for both show that
    // each Begin takes a fresh baseline.
    for (uint32_t type : {4u, 8u}) {
        const std::unique_ptr<CQueryBase> query = Create(type);
        query->Begin(sources, 2);
        first.Statistics.IAVertices += 30;
        first.Statistics.PSInvocations += 64;
        second.Statistics.VSInvocations += 12;
        second.Statistics.HSInvocations += 3;
        second.Statistics.CSInvocations += 9;
        second.Emitted.NumPrimitivesWritten += 18; // indices handed to the graphics processor
        second.Emitted.PrimitivesStorageNeeded += 6;
        query->End(sources, 2);
        SPipelineStatistics result = {};
        result.IAVertices = 1000; // the hardware's count, added to
        result.HSInvocations = 77;
        query->GetData(&result);
        // The caller's 1000 plus the workers' 30 less the 18 written indices gives 1012.
        EXPECT_EQ(result.IAVertices, 1000u + 30 - 18) << type;
        // The unsigned result wraps to 2^64 - 6, and adding a hardware count of 6 or more brings
        // it back into range.
        EXPECT_EQ(result.IAPrimitives, uint64_t(-6)) << type; // net of primitives only the hardware counts
        EXPECT_EQ(result.VSInvocations, 12u) << type;
        EXPECT_EQ(result.PSInvocations, 64u) << type;
        EXPECT_EQ(result.GSInvocations, 0u) << type;
        // Type 8 adds the 3 hull invocations to 77, while type 4 leaves the hull and compute
        // fields as the caller set them.
        EXPECT_EQ(result.HSInvocations, type == 8 ? 80u : 77u) << type;
        EXPECT_EQ(result.CSInvocations, type == 8 ? 9u : 0u) << type;
        query->GetData(&result); // a second read adds again
        EXPECT_EQ(result.PSInvocations, 128u) << type;
    }
}

TEST(Queries, StreamOutputStatisticsByStreamAndOverAllStreams)
{
    CCounters first, second;
    IQueryDataSource* sources[] = {&first, &second};
    first.Streams[1] = {100, 100};
    // By the table of the first test, type 10 watches stream 1 and type 7 all streams.
    const std::unique_ptr<CQueryBase> one = Create(10);
    const std::unique_ptr<CQueryBase> all = Create(7);
    one->Begin(sources, 2);
    all->Begin(sources, 2);
    first.Streams[1].NumPrimitivesWritten += 5;
    second.Streams[1].NumPrimitivesWritten += 7;
    second.Streams[1].PrimitivesStorageNeeded += 9;
    first.Streams[0].PrimitivesStorageNeeded += 4;
    second.Streams[3] = {2, 3};
    one->End(sources, 2);
    all->End(sources, 2);
    SStreamOutStatistics result = {1, 1};
    one->GetData(&result);
    EXPECT_EQ(result.NumPrimitivesWritten, 1u + 12);
    EXPECT_EQ(result.PrimitivesStorageNeeded, 1u + 9);
    SStreamOutStatistics summed = {};
    all->GetData(&summed);
    // Streams 1 and 3 make 5 + 7 + 2 = 14. Emitted stays zero in both sources, so the sum must
    // come from the counters of each stream.
    EXPECT_EQ(summed.NumPrimitivesWritten, 5u + 7 + 2);
    EXPECT_EQ(summed.PrimitivesStorageNeeded, 9u + 4 + 3);
    const std::unique_ptr<CQueryBase> plain = Create(1);
    SStreamOutStatistics untouched = {3, 4};
    plain->Begin(sources, 2);
    plain->End(sources, 2);
    plain->GetData(&untouched);
    EXPECT_EQ(untouched.NumPrimitivesWritten, 3u);
}

TEST(Queries, AReaderWaitsOnlyForPendingHardwareEnds)
{
    CQueryBase query(D3D10DDI_QUERY_EVENT);
    query.SetEndBatch(7);
    EXPECT_TRUE(query.WaitForHardwareEnds(7));  // still in the current batch
    EXPECT_FALSE(query.WaitForHardwareEnds(8)); // nothing pending
    // Both ends are pending before the thread starts, so the reader cannot find the count at zero
    // too early.
    query.AddPendingEnd();
    query.AddPendingEnd();
    std::atomic<int> issued{0};
    std::thread issuer([&] {
        for (int end = 0; end < 2; ++end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Counted before the completion that may release the reader, so a reader let go by the
            // second completion must see 2.
            issued.fetch_add(1);
            query.CompletePendingEnd();
        }
    });
    EXPECT_FALSE(query.WaitForHardwareEnds(8));
    EXPECT_EQ(issued.load(), 2);
    issuer.join();
}

} // namespace
} // namespace DUDI
