/*
 * Runs queries, counter queries and the query tracker against a simulated device, from creation to
 * the value read back. CQueryHost stands in for the device: it owns the rig and the context,
 * counts flushes and preparations, and collects reported errors. A test creates a query through
 * it, brackets draws with Begin and End, submits the batch and then calls GetData, which answers
 * that it is still drawing until the work has been submitted. The tracker tests make their notes
 * alongside the same calls and then let the tracker correct a result filled in by hand.
 */
#include "d3d10/queries/counter_queries.h"
#include "d3d10/queries/query.h"
#include "d3d10/queries/query_tracker.h"
#include "host/kernel/posix/machine.h"
#include "orrin3d/context/query/query_processor.h"
#include "services/instrumentation/instrumentation.h"
#include "tests/orrin3d/context/context_rig.h"

#include <cstring>
#include <gmock/gmock.h>

namespace {

using namespace Test;
using D3D10::CQuery;

// A device of one context, on which every draw passes 10 samples.
class CQueryHost : public D3D10::IQueryHost {
public:
    explicit CQueryHost(bool hardwarePredication = false, uint64_t samplesPerDraw = 10, const char* profile = "ryss0")
        : Rig(profile), m_HardwarePredication(hardwarePredication)
    {
        // The callback holds this host's address and raises the streamer's running depth count,
        // which occlusion queries are measured from. With the default of 10 samples, one draw
        // gives an occlusion count of 10.
        Rig.Streamer.OnWork = [this, samplesPerDraw] { Rig.Streamer.DepthCount += samplesPerDraw; };
    }

    const Platform::SAdapterInfo& GetAdapter() const override { return Rig.Adapter; }
    Orrin3D::CPublicQueryProcessor& GetQueryProcessor() const override { return Context->GetQueryProcessor(); }
    bool HasHardwarePredication() const override { return m_HardwarePredication; }
    // Submits the batch at once and counts the call, so that a test can tell whether a read caused
    // a flush.
    Orrin3D::Status Flush() override
    {
        ++Flushes;
        FlushBatch(*Context);
        return Orrin3D::Status::Success;
    }
    Orrin3D::Status PrepareForExecution() override
    {
        ++Preparations;
        return Orrin3D::Status::Success;
    }
    // Errors are kept in the order they arrive; a failed creation shows up here as well as in the
    // null reference it returns.
    void SetError(HRESULT error) override { Errors.push_back(error); }
    bool IsRemoved() const override { return false; }

    Plinth::CRef<CQuery> Create(D3D10DDI_QUERY type)
    {
        // No flags and no source query: the type alone decides what is made.
        const D3D10DDIARG_CREATEQUERY arguments{type, 0};
        return CQuery::Create(*this, &arguments, nullptr);
    }

    // Begins and ends the query around the draws, and submits it all.
    void Measure(CQuery& query, int draws)
    {
        query.Begin();
        for (int draw = 0; draw < draws; ++draw) {
            Draw(*Context);
        }
        query.End();
        // Submits directly and not through Flush, so that Flushes counts only what a query asked
        // for itself.
        FlushBatch(*Context);
    }

    SDeviceRig Rig;
    // Must stay below Rig: members are initialised in order of declaration, and MakeContext needs
    // a finished rig. The context is also destroyed first, while the rig still exists.
    Plinth::CRef<Orrin3D::CContext> Context = MakeContext(Rig);
    int Flushes = 0;
    int Preparations = 0;
    std::vector<HRESULT> Errors;

private:
    bool m_HardwarePredication;
};

TEST(Query, AnUnsubmittedEndFlushesOnlyWhenAllowed)
{
    CQueryHost host;
    const auto query = host.Create(D3D10DDI_QUERY_OCCLUSION);
    ASSERT_TRUE(query);
    query->Begin();
    Draw(*host.Context);
    query->End();

    uint64_t count = 0;
    // Asking again does not help while the batch is unsubmitted: a read that may not flush leaves
    // it alone each time.
    EXPECT_EQ(query->GetData(D3D10_DDI_GET_DATA_DO_NOT_FLUSH, &count), DXGI_DDI_ERR_WASSTILLDRAWING);
    EXPECT_EQ(query->GetData(D3D10_DDI_GET_DATA_DO_NOT_FLUSH, &count), DXGI_DDI_ERR_WASSTILLDRAWING);
    EXPECT_EQ(host.Flushes, 0);
    // The read that flushes still answers that it is drawing; only the next one picks up the
    // result. A caller therefore has to poll at least twice here.
    EXPECT_EQ(query->GetData(0, &count), DXGI_DDI_ERR_WASSTILLDRAWING);
    EXPECT_EQ(host.Flushes, 1);
    EXPECT_EQ(query->GetData(0, &count), S_OK);
    EXPECT_EQ(count, 10u);
}

TEST(Query, AReadyResultNeedsAPlaceToGo)
{
    CQueryHost host;
    const auto query = host.Create(D3D10DDI_QUERY_EVENT);
    ASSERT_TRUE(query);
    // An event has no span to measure, so it is ended without a Begin.
    query->End();
    // Readiness is checked before the destination: a null pointer is no error while the result is
    // pending, and becomes E_FAIL once it is ready.
    EXPECT_EQ(query->GetData(D3D10_DDI_GET_DATA_DO_NOT_FLUSH, nullptr), DXGI_DDI_ERR_WASSTILLDRAWING);
    FlushBatch(*host.Context);
    EXPECT_EQ(query->GetData(0, nullptr), E_FAIL);
    BOOL done = 0;
    // The failed read before did not use up the result.
    EXPECT_EQ(query->GetData(0, &done), S_OK);
    EXPECT_EQ(done, 1);
}

TEST(Query, APredicateWithoutHardwarePredicationIsReadFromTheCount)
{
    // No draws give 0 samples and a false predicate; two draws give 20 samples and a true one,
    // which must be written as 1 and not as 20.
    for (const int draws : {0, 2}) {
        SCOPED_TRACE(draws);
        CQueryHost host;
        const auto predicate = host.Create(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
        ASSERT_TRUE(predicate);
        EXPECT_TRUE(predicate->IsPredicate());
        EXPECT_EQ(predicate->GetHardwareKind(), Orrin3D::QueryKind::Occlusion);
        host.Measure(*predicate, draws);
        // Wider than a BOOL, to see that no more is written.
        uint64_t passed = ~uint64_t{0};
        EXPECT_EQ(predicate->GetData(0, &passed), S_OK);
        // The BOOL replaces the low four bytes, and the upper half keeps the ones it was filled
        // with.
        EXPECT_EQ(passed, draws ? 0xFFFFFFFF00000001u : 0xFFFFFFFF00000000u);
    }
    // With hardware predication the same type is backed by the predicate kind and no longer by the
    // plain count.
    CQueryHost predicating(true);
    const auto predicate = predicating.Create(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
    ASSERT_TRUE(predicate);
    EXPECT_EQ(predicate->GetHardwareKind(), Orrin3D::QueryKind::OcclusionPredicate);
}

TEST(Query, PipelineStatisticsOfEachInterfaceWriteTheirCounters)
{
    const std::pair<D3D10DDI_QUERY, size_t> cases[] = {{D3D10DDI_QUERY_PIPELINESTATS, 8},
                                                       {D3D11DDI_QUERY_PIPELINESTATS, 11}};
    for (const auto& [type, counters] : cases) {
        SCOPED_TRACE(type);
        CQueryHost host;
        const auto query = host.Create(type);
        ASSERT_TRUE(query);
        host.Measure(*query, 1);
        constexpr uint64_t kUntouched = 0xA5A5A5A5A5A5A5A5;
        // One word more than the larger structure of 11 counters, so that a write past the end is
        // seen in both cases.
        std::vector<uint64_t> data(12, kUntouched);
        EXPECT_EQ(query->GetData(0, data.data()), S_OK);
        for (size_t index = 0; index < data.size(); ++index) {
            // Checks both directions: each word below the count must have been written, even if
            // with zero, and each word from the count on must still hold the pattern.
            EXPECT_EQ(data[index] == kUntouched, index >= counters) << index;
        }
    }
}

TEST(Query, CreationFailuresAreReported)
{
    struct SCase {
        uint32_t Type;
        HRESULT Error;
    };
    // The refused counters report a code of their own, while the plain type value 17 is reported
    // as out of memory.
    const SCase cases[] = {
        {D3D10::kKernelDumpCounter, D3D10::kCounterRefused},
        {D3D10DDI_COUNTER_DEVICE_DEPENDENT_0, D3D10::kCounterRefused},
        {17, E_OUTOFMEMORY},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Type);
        CQueryHost host;
        EXPECT_FALSE(host.Create(static_cast<D3D10DDI_QUERY>(test.Type)));
        // Exactly one error for each failed creation, so it is neither lost nor reported twice.
        EXPECT_THAT(host.Errors, testing::ElementsAre(test.Error));
    }
}

// The dynamic counter set is made only while the kernel-mode driver allows the instrumentation tool.
TEST(CounterQuery, TheDynamicSetFollowsTheInstrumentationSwitch)
{
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        Host::CKernel primary("ryss0");
        primary.Escapes.Answers.InstrumentationAllowed = allowed;
        // The machine has to exist before the instrumentation is configured, because the kernel's
        // answer set above is what decides the switch.
        const Host::CMachine machine(&primary);
        Services::InstrumentationInit();
        Services::InstrumentationConfigure();
        CQueryHost host;
        const auto query = host.Create(static_cast<D3D10DDI_QUERY>(D3D10DDI_COUNTER_DEVICE_DEPENDENT_0));
        EXPECT_EQ(query != nullptr, allowed);
        // A refused set reports an error, and one that is made reports none.
        EXPECT_EQ(host.Errors.empty(), allowed);
        if (query) {
            EXPECT_EQ(query->GetHardwareKind(), Orrin3D::QueryKind::RyssCounterSet0);
        }
        // The instrumentation state belongs to the process and not to this machine, so it is reset
        // before the machine goes away. Otherwise an allowed switch could carry over into later
        // tests.
        Services::InstrumentationInit();
    }
}

TEST(CounterQuery, EachOfferedCounterHasItsClassAndKind)
{
    using D3D10::CounterId;
    using Orrin3D::QueryKind;
    struct SCase {
        const char* Profile;
        CounterId Counter;
        QueryKind Kind;
    };
    // The same counter can map to different hardware kinds: KernelTrace becomes KernelDebug on
    // welk but stays KernelTrace on ryss5, and OverrideControl has a kind for each family.
    const SCase cases[] = {
        {"welk", CounterId::Set1, QueryKind::WelkCounterSet1},
        {"welk", CounterId::OverrideControl, QueryKind::WelkOverrideControl},
        {"welk", CounterId::DeviceInformation, QueryKind::DeviceInformation},
        {"welk", CounterId::KernelTrace, QueryKind::KernelDebug},
        {"ryss0", CounterId::Set3, QueryKind::RyssCounterSet3},
        {"ryss0", CounterId::OverrideControl, QueryKind::RyssOverrideControl},
        {"ryss5", CounterId::KernelTrace, QueryKind::KernelTrace},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.Profile << " " << static_cast<uint32_t>(test.Counter));
        CQueryHost host(false, 10, test.Profile);
        // Counter ids are passed in the same field as the query types, hence the cast.
        const auto query = host.Create(static_cast<D3D10DDI_QUERY>(test.Counter));
        ASSERT_TRUE(query);
        EXPECT_EQ(query->GetHardwareKind(), test.Kind);
        EXPECT_FALSE(query->IsPredicate());
        EXPECT_TRUE(host.Errors.empty());
    }
}

// A read hands out the address of a record that stays in the query.
TEST(CounterQuery, DeviceInformationPointsToTheAdaptersWords)
{
    CQueryHost host;
    host.Rig.Adapter.DeviceInformation[0] = 0x11223344;
    host.Rig.Adapter.DeviceInformation[1] = 0x55667788;
    const auto query = host.Create(static_cast<D3D10DDI_QUERY>(D3D10::CounterId::DeviceInformation));
    ASSERT_TRUE(query);
    host.Measure(*query, 1);

    // The result is ready after Measure, so a missing destination is the only reason left to fail.
    EXPECT_EQ(query->GetData(0, nullptr), E_FAIL);
    uint64_t first = 0;
    uint64_t second = 0;
    ASSERT_EQ(query->GetData(0, &first), S_OK);
    ASSERT_EQ(query->GetData(0, &second), S_OK);
    // Equal addresses show that a read does not build a new record. The address is good only as
    // long as the query lives.
    EXPECT_EQ(first, second);
    uint32_t words[2];
    std::memcpy(words, reinterpret_cast<const void*>(first), sizeof(words));
    // The record holds the adapter's two words in reverse order: DeviceInformation[1] comes first.
    EXPECT_THAT(words, testing::ElementsAre(0x55667788u, 0x11223344u));
}

TEST(CounterQuery, AnUnsubmittedReadFlushesAndPreparesTheStateAgain)
{
    CQueryHost host;
    const auto query = host.Create(static_cast<D3D10DDI_QUERY>(D3D10::CounterId::Set1));
    ASSERT_TRUE(query);
    query->Begin();
    query->End();
    uint64_t address = 0;
    EXPECT_EQ(query->GetData(0, &address), DXGI_DDI_ERR_WASSTILLDRAWING);
    // The one read causes both a flush and a fresh preparation of the state; the result is then
    // there for the next read.
    EXPECT_EQ(host.Flushes, 1);
    EXPECT_EQ(host.Preparations, 1);
    EXPECT_EQ(query->GetData(0, &address), S_OK);
}

TEST(CounterQuery, OverrideControlWithoutAPlaceAnswersFalse)
{
    CQueryHost host;
    const auto query = host.Create(static_cast<D3D10DDI_QUERY>(D3D10::CounterId::OverrideControl));
    ASSERT_TRUE(query);
    host.Measure(*query, 1);
    // Unlike the device information, which fails with E_FAIL, this counter answers a ready read
    // without a destination with S_FALSE.
    EXPECT_EQ(query->GetData(0, nullptr), S_FALSE);
    uint64_t address = 0;
    EXPECT_EQ(query->GetData(0, &address), S_OK);
    EXPECT_NE(address, 0u);
}

TEST(CounterQuery, ReportWordsLandWhereTheToolReadsThem)
{
    using Orrin3D::QueryKind;
    D3D10::CQueryPerfCounters::SRecord report;
    // Each report word holds 1000 plus its own index, so an expected value names its source: 1014
    // means the record word was copied from report word 14.
    for (uint32_t word = 0; word < report.size(); ++word) {
        report[word] = 1000 + word;
    }
    struct SCase {
        QueryKind Kind;
        uint32_t RecordWord;
        uint64_t Expected;
    };
    // The record is no straight copy, and its layout depends on the set. In RyssCounterSet3, for
    // example, record word 46 takes report word 48, while record words 62 and 63 take report words
    // 46 and 47. An expected 0 marks a record word that no report word fills.
    const SCase cases[] = {
        {QueryKind::WelkCounterSet0, 0, 1000},  {QueryKind::WelkCounterSet1, 1, 1002},
        {QueryKind::WelkCounterSet2, 12, 1013}, {QueryKind::WelkCounterSet3, 13, 1017},
        {QueryKind::WelkCounterSet1, 18, 0},    {QueryKind::WelkCounterSet1, 21, 0},
        {QueryKind::WelkCounterSet1, 22, 1014}, {QueryKind::WelkCounterSet1, 25, 1024},
        {QueryKind::WelkCounterSet1, 26, 0},    {QueryKind::WelkCounterSet1, 27, 1001},
        {QueryKind::WelkCounterSet1, 29, 1016}, {QueryKind::WelkCounterSet1, 45, 1040},
        {QueryKind::WelkCounterSet1, 47, 1042}, {QueryKind::WelkCounterSet1, 48, 0},
        {QueryKind::RyssCounterSet0, 27, 1028}, {QueryKind::RyssCounterSet1, 28, 1034},
        {QueryKind::RyssCounterSet1, 33, 1029}, {QueryKind::RyssCounterSet1, 41, 1042},
        {QueryKind::RyssCounterSet2, 42, 1001}, {QueryKind::RyssCounterSet2, 44, 1044},
        {QueryKind::RyssCounterSet2, 45, 0},    {QueryKind::RyssCounterSet3, 46, 1048},
        {QueryKind::RyssCounterSet3, 61, 1063}, {QueryKind::RyssCounterSet3, 62, 1046},
        {QueryKind::RyssCounterSet3, 63, 1047}, {QueryKind::RyssCounterSet3, 66, 1066},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(test.Kind) << " word " << test.RecordWord);
        D3D10::CQueryPerfCounters::SRecord record;
        // Filled with ones, so that an expected 0 proves the word was cleared by BuildRecord and
        // not merely left over.
        record.fill(~0ull);
        ASSERT_TRUE(D3D10::CQueryPerfCounters::BuildRecord(test.Kind, report, record));
        EXPECT_EQ(record[test.RecordWord], test.Expected);
    }
    D3D10::CQueryPerfCounters::SRecord record;
    // A kind that has no counter report is refused by the return value.
    EXPECT_FALSE(D3D10::CQueryPerfCounters::BuildRecord(QueryKind::DeviceInformation, report, record));
}

TEST(Query, AStandInKeepsTheSourcesTypeAndFlags)
{
    CQueryHost host;
    const D3D10DDIARG_CREATEQUERY arguments{D3D10DDI_QUERY_OCCLUSIONPREDICATE, D3D10DDI_QUERY_MISCFLAG_PREDICATEHINT};
    const auto source = CQuery::Create(host, &arguments, nullptr);
    ASSERT_TRUE(source);
    // Without creation arguments, the type and the predicate hint can come only from the source
    // query.
    const auto standIn = CQuery::Create(host, nullptr, source.Get());
    ASSERT_TRUE(standIn);
    EXPECT_EQ(standIn->GetType(), D3D10DDI_QUERY_OCCLUSIONPREDICATE);
    EXPECT_TRUE(standIn->IsPredicate());
    EXPECT_TRUE(standIn->IsPredicateHint());
    EXPECT_TRUE(host.Errors.empty());
}

TEST(QueryTracker, AOneDrawSpanOfHiddenPixelsReportsNoPixelShaderInvocations)
{
    struct SCase {
        const char* Name;
        bool Workaround;
        bool TestsEarly;
        uint64_t Samples;
        int Draws;
        bool Corrected;
    };
    // The correction needs all of its conditions at once: the workaround, a shader that tests
    // early, no samples passed and exactly one draw. Each case after the first breaks one of them.
    const SCase cases[] = {
        {"one hidden draw", true, true, 0, 1, true},
        {"one visible draw", true, true, 10, 1, false},
        {"two hidden draws", true, true, 0, 2, false},
        {"a shader that tests late", true, false, 0, 1, false},
        {"a processor that counts right", false, true, 0, 1, false},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        CQueryHost host(false, test.Samples);
        host.Rig.Adapter.Set(Platform::Workaround::CountsPixelsOfHiddenDraws, test.Workaround);
        D3D10::CQueryTracker tracker;
        const auto statistics = host.Create(D3D11DDI_QUERY_PIPELINESTATS);
        ASSERT_TRUE(statistics);
        // The host is passed along because the tracker creates the query's companion through it.
        tracker.NoteCreation(host, *statistics);
        tracker.NotePixelShader(test.TestsEarly);

        // The tracker is given running draw totals. Starting at 5 shows that the difference
        // counts: 5 to 6 is one draw, 5 to 7 is two.
        constexpr uint32_t kDrawsBefore = 5;
        statistics->Begin();
        tracker.NoteBegin(*statistics, kDrawsBefore);
        for (int draw = 0; draw < test.Draws; ++draw) {
            Draw(*host.Context);
        }
        statistics->End();
        // Noted before the flush, so that whatever the tracker records for the span goes out with
        // the same batch.
        tracker.NoteEnd(*statistics, kDrawsBefore + test.Draws);
        FlushBatch(*host.Context);

        Orrin3D::SPipelineStatisticsResult result = {};
        // Made-up values stand in for a read result, so that only the correction itself is tested.
        // 77 must become 0 or stay, and the vertex count must stay 3 in each case.
        result.PixelInvocations = 77;
        result.VertexInvocations = 3;
        tracker.CorrectResult(*statistics, 0, &result);
        EXPECT_EQ(result.PixelInvocations, test.Corrected ? 0u : 77u);
        EXPECT_EQ(result.VertexInvocations, 3u);
    }
}

// Each statistics query keeps its own companion, so that another query's end says nothing of its span.
TEST(QueryTracker, AnotherQuerysDestructionKeepsTheCorrection)
{
    // With 0 samples for each draw, the single draw below is a hidden one and qualifies for the
    // correction.
    CQueryHost host(false, 0);
    host.Rig.Adapter.Set(Platform::Workaround::CountsPixelsOfHiddenDraws);
    D3D10::CQueryTracker tracker;
    const auto statistics = host.Create(D3D11DDI_QUERY_PIPELINESTATS);
    const auto other = host.Create(D3D10DDI_QUERY_EVENT);
    ASSERT_TRUE(statistics && other);
    tracker.NoteCreation(host, *statistics);
    tracker.NotePixelShader(true);
    tracker.NoteBegin(*statistics, 0);
    Draw(*host.Context);
    tracker.NoteEnd(*statistics, 1);
    // This query was never announced to the tracker, and its end of life falls between the end of
    // the span and its submission. The companion of the statistics query must survive it.
    tracker.NoteDestruction(*other);
    FlushBatch(*host.Context);
    Orrin3D::SPipelineStatisticsResult result = {};
    result.PixelInvocations = 77;
    tracker.CorrectResult(*statistics, 0, &result);
    EXPECT_EQ(result.PixelInvocations, 0u);
}

} // namespace
