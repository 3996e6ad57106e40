/*
 * Runs queries from creation to result against a streamer and a kernel that the test controls, so
 * that each expected number can be worked out by hand. The rig's draws raise the sample count and
 * chosen registers by known steps, a query brackets some of those draws, the batch is flushed, and
 * the result is read back. A result becomes readable once the batch with the query's end has run,
 * so tests that hold batches back drain them before they read. Other cases change the streamer's
 * timestamp or the kernel's escape answers ahead of the commands that depend on them.
 */
#include "orrin3d/context/query/instrumentation_queries.h"
#include "orrin3d/context/query/kernel_trace_query.h"
#include "orrin3d/context/query/query_processor.h"
#include "tests/orrin3d/context/context_rig.h"

#ifndef _WIN32
#include "host/kernel/posix/machine.h"
#endif

namespace {

using namespace Orrin3D;
using namespace Test;
using enum QueryKind;

// Every draw passes 10 samples, and raises the register at each listed offset by that offset.
struct SQueryRig : SDeviceRig {
    explicit SQueryRig(const char* profile, std::vector<uint32_t> counters = {}) : SDeviceRig(profile)
    {
        // The list is captured by copy because the parameter ends with the constructor, while the
        // streamer calls this for later work. As the steps differ from register to register, a
        // result taken from the wrong one shows which it was: one draw raises 0x5208 by 0x5208.
        Streamer.OnWork = [this, counters] {
            Streamer.DepthCount += 10;
            for (uint32_t counter : counters) {
                Streamer.Registers[counter] += counter;
            }
        };
    }

    Plinth::CRef<CPrivateQuery> Create(QueryKind kind)
    {
        Plinth::CRef<CPrivateQuery> query;
        EXPECT_OK(Queries.CreateQuery(kind, query));
        return query;
    }

    // Around `draws` draws, with one more on either side.
    Plinth::CRef<CPrivateQuery> Measure(QueryKind kind, int draws = 1)
    {
        const auto query = Create(kind);
        // The draws outside the pair raise the same counts, so a total in place of a difference
        // would come out too large: with one draw measured, occlusion must give 10, not 20 or 30.
        Draw(*Context);
        EXPECT_OK(Queries.BeginQuery(*query));
        for (int draw = 0; draw < draws; ++draw) {
            Draw(*Context);
        }
        EXPECT_OK(Queries.EndQuery(*query));
        Draw(*Context);
        FlushBatch(*Context);
        return query;
    }

    template <typename Result>
    Result Read(const Plinth::CRef<CPrivateQuery>& query)
    {
        // Fails the test unless the result is ready, so the batch with the query's end must have
        // run before this is called.
        Result result = {};
        EXPECT_OK(Queries.GetQueryData(*query, QueryReadMode::NoFlush, &result));
        return result;
    }

    Plinth::CRef<CContext> Context = MakeContext(*this);
    CPublicQueryProcessor& Queries = Context->GetQueryProcessor();
};

TEST(Query, StaysPendingUntilItsFenceAndBalancesTheActiveCount)
{
    for (const char* profile : {"welk", "ryss0"}) {
        SQueryRig rig(profile);
        rig.Kernel.HoldBatches(true);
        const auto query = rig.Create(Occlusion);
        // An end without a begin succeeds, and a repeated begin counts the query once: the count
        // is 1 after two begins, and a single end brings it back to 0.
        EXPECT_OK(rig.Queries.EndQuery(*query));
        EXPECT_OK(rig.Queries.BeginQuery(*query));
        EXPECT_OK(rig.Queries.BeginQuery(*query));
        EXPECT_EQ(rig.Context->GetStateProcessor().GetActiveQueryCount(), 1u);
        Draw(*rig.Context);
        EXPECT_OK(rig.Queries.EndQuery(*query));
        EXPECT_EQ(rig.Context->GetStateProcessor().GetActiveQueryCount(), 0u);

        uint64_t samples = 0;
        // The query's end still sits in an unflushed batch here, which the two read modes report
        // differently. Once flushed, the held batch gives NotReady even when flushing is allowed,
        // until the kernel drains it.
        EXPECT_EQ(rig.Queries.GetQueryData(*query, QueryReadMode::NoFlush, &samples), Status::NotReady);
        EXPECT_EQ(rig.Queries.GetQueryData(*query, QueryReadMode::FlushAllowed, &samples), Status::NoCommandSpace);
        FlushBatch(*rig.Context);
        EXPECT_EQ(rig.Queries.GetQueryData(*query, QueryReadMode::FlushAllowed, &samples), Status::NotReady);
        rig.Kernel.DrainBatches();
        EXPECT_EQ(rig.Read<uint64_t>(query), 10u);

        for (QueryKind kind : {Event, Timestamp, KernelDebug}) {
            EXPECT_EQ(rig.Queries.BeginQuery(*rig.Create(kind)), Status::Failed);
        }
    }
}

TEST(Query, StatisticsComeFromTheirRegisters)
{
    using Counts = std::array<uint64_t, 11>;
    // One measured draw raises each register by its own offset, so this list serves both as the
    // registers to raise and as the values to expect, in the order of the result's fields.
    const Counts registers = {0x2310, 0x2318, 0x2320, 0x2328, 0x2330, 0x2338, 0x2340, 0x2348, 0x2300, 0x2308, 0x2290};
    Counts welk = registers;
    // Welk reports zero for the last three counts, although the rig raises those registers there
    // too.
    welk[8] = welk[9] = welk[10] = 0;

    for (const auto& [profile, expected] : {std::pair{"welk", welk}, {"ryss5", registers}}) {
        SQueryRig rig(profile, {registers.begin(), registers.end()});
        EXPECT_EQ(rig.Read<Counts>(rig.Measure(PipelineStatistics)), expected);
    }
}

TEST(Query, StreamOutputCountsComeFromTheStreamOfTheKind)
{
    // On Ryss, the registers of stream n lie 8 * n after 0x5200 and 0x5240, so stream 3 reads
    // 0x5218 and 0x5258. The predicate over all streams adds up the four, 4 * 0x5200 + (0 + 8 + 16
    // + 24), hence the 48.
    const struct {
        const char* Profile;
        QueryKind Kind;
        std::array<uint64_t, 2> Expected;
    } cases[] = {
        {"welk", StreamOutputStatistics, {0x2288, 0x2280}},
        {"ryss0", StreamOutputStatistics, {0x5200, 0x5240}},
        {"ryss0", Stream1Statistics, {0x5208, 0x5248}},
        {"ryss0", Stream3OverflowPredicate, {0x5218, 0x5258}},
        {"ryss0", StreamOverflowPredicate, {4 * 0x5200 + 48, 4 * 0x5240 + 48}},
    };
    for (const auto& test : cases) {
        SQueryRig rig(test.Profile, {0x2280, 0x2288, 0x5200, 0x5208, 0x5210, 0x5218, 0x5240, 0x5248, 0x5250, 0x5258});
        EXPECT_EQ((rig.Read<std::array<uint64_t, 2>>(rig.Measure(test.Kind))), test.Expected);
    }
}

TEST(Query, APredicatedDrawIsSkippedWhenTheResultEqualsTheValue)
{
    // Result is what the predicate must come to. With no measured draws it is false, even though
    // the draws on either side raise the counts.
    const struct {
        QueryKind Kind;
        int Draws;
        bool Result;
    } cases[] = {
        {OcclusionPredicate, 0, false},      {OcclusionPredicate, 1, true},       {Stream1OverflowPredicate, 1, false},
        {Stream2OverflowPredicate, 1, true}, {StreamOverflowPredicate, 0, false}, {StreamOverflowPredicate, 1, true},
    };
    for (const auto& test : cases) {
        for (bool value : {false, true}) {
            SCOPED_TRACE(testing::Message() << &test - cases << " " << value);
            SQueryRig rig("ryss0", {0x5250}); // Only stream 2 needs more than it writes.
            const auto query = rig.Measure(test.Kind, test.Draws);
            // Drops the work of Measure's own draws, so that what remains can only come from the
            // predicated draw. For one measured draw the occlusion predicate is true: value true
            // leaves the list empty, value false leaves work in it.
            rig.Streamer.Work.clear();
            EXPECT_OK(rig.Queries.SetPredicate(*query, value));
            rig.Context->GetPrimitiveProcessor().SetPredicateEnable(true);
            Draw(*rig.Context);
            FlushBatch(*rig.Context);
            EXPECT_EQ(rig.Streamer.Work.empty(), value == test.Result);
        }
    }
}

TEST(Query, EachQueryOfANestedListGetsAFenceOfItsOwn)
{
    for (const char* profile : {"welk", "ryss0"}) {
        SQueryRig rig(profile);
        const Plinth::CRef<CPrivateQuery> queries[] = {rig.Create(Occlusion), rig.Create(Occlusion)};
        Plinth::CRef<CCommandList> outer;
        {
            auto deferred = MakeContext(rig, ContextKind::Deferred);
            // The first query spans one draw and the second two, so the results, 10 and 20, cannot
            // be swapped unnoticed. Recording goes through dependent queries, while the results
            // are read from the originals.
            for (int index = 0; index < 2; ++index) {
                Plinth::CRef<CPrivateQuery> dependent;
                EXPECT_OK(deferred->GetQueryProcessor().CreateDependentQuery(*queries[index], dependent));
                EXPECT_OK(deferred->GetQueryProcessor().BeginQuery(*dependent));
                for (int draw = 0; draw <= index; ++draw) {
                    Draw(*deferred);
                }
                EXPECT_OK(deferred->GetQueryProcessor().EndQuery(*dependent));
            }
            // The reference keeps the list alive after the transport lets go of it. The
            // reinitialized context then records a second list that executes the first, which
            // makes the nesting.
            const Plinth::CRef inner = deferred->GetTransport().GetRecordingCommandList();
            deferred->GetTransport().DetachCommandList();
            EXPECT_OK(ReinitializeContext(deferred));
            EXPECT_OK(deferred->GetTransport().ExecuteCommandList(*inner));
            outer = deferred->GetTransport().GetRecordingCommandList();
            deferred->GetTransport().DetachCommandList();
        }

        // Holding the batches lets the callback be installed before the first command runs.
        rig.Kernel.HoldBatches(true);
        EXPECT_OK(rig.Context->GetTransport().ExecuteCommandList(*outer));
        rig.Streamer.OnCommand = [&](const SStreamedCommand& command) {
            if (uint64_t samples = 0; command.Words[0] >> 24 == 0x7B) {
                // The first query must be readable exactly when more than one piece of work has
                // been seen, with the second still pending. A fence shared by the whole list would
                // make both ready at the same moment.
                EXPECT_EQ(Succeeded(rig.Queries.GetQueryData(*queries[0], QueryReadMode::NoFlush, &samples)),
                          rig.Streamer.Work.size() > 1);
                EXPECT_EQ(rig.Queries.GetQueryData(*queries[1], QueryReadMode::NoFlush, &samples), Status::NotReady);
            }
        };
        rig.Kernel.DrainBatches();
        EXPECT_EQ(rig.Read<uint64_t>(queries[0]), 10u);
        EXPECT_EQ(rig.Read<uint64_t>(queries[1]), 20u);
    }
}

#ifndef _WIN32

TEST(Query, CountersAreTheDifferencesOfTwoReports)
{
    // `result` only supplies the type to read; its value is unused. The machine and the
    // instrumentation are set up before Measure creates the query.
    const auto measure = [](const char* profile, QueryKind kind, auto result) {
        SQueryRig rig(profile, {0x91B8, 0x91C0});
        const Host::CMachine machine(&rig.Kernel);
        Services::InstrumentationInit();
        return rig.Read<decltype(result)>(rig.Measure(kind, 2));
    };

    // The streamer's report words rise by their own position with every draw.
    const SWelkCounterResult welk = measure("welk", WelkCounterSet1, SWelkCounterResult());
    // Two draws are measured, so each value is twice the step of its source: the word at position
    // 26 gives 52.
    EXPECT_EQ((std::array{welk.Values[1], welk.Values[14], welk.Values[23], welk.Values[24], welk.Values[40]}),
              (std::array<uint64_t, 5>{2 * 26, 2 * 31, 2 * 0x91B8, 2 * 0x91C0, 2 * 47}));

    const SRyssCounterResult ryss = measure("ryss0", RyssCounterSet1, SRyssCounterResult());
    const uint64_t* values = ryss.Counters.Values;
    // The last value is the register's difference divided by 16: 2 * 0x91C0 / 16 = 4664.
    EXPECT_EQ((std::array{values[1], values[29], values[45], values[46], values[47]}),
              (std::array<uint64_t, 5>{2 * 44, 2 * 35, 2 * 47, 2 * 0x91B8, 2 * 0x91C0 / 16}));
    EXPECT_EQ(ryss.ReportCount, 1u);
}

TEST(Query, AKernelTraceOwnsABufferOfTheSizeThatTheToolAsksFor)
{
    SQueryRig rig("ryss0");
    const Host::CMachine machine(&rig.Kernel);
    Services::InstrumentationInit();
    const auto query = rig.Create(KernelTrace);

    rig.Kernel.Escapes.Answers.RefuseAll = true;
    EXPECT_EQ(rig.Queries.RegisterQuery(*query), Status::Failed);
    // Replaces the whole set of answers, so the refusal goes back to its default as well. The
    // query whose registration failed can then be registered after all.
    rig.Kernel.Escapes.Answers = {.TraceBufferCount = 4};
    EXPECT_OK(rig.Queries.RegisterQuery(*query));
    EXPECT_OK(rig.Queries.BeginQuery(*query));
    EXPECT_NE(rig.Context->GetStateProcessor().Record().CounterView, nullptr);
    EXPECT_OK(rig.Queries.EndQuery(*query));
    FlushBatch(*rig.Context);

    const auto result = rig.Read<SKernelTraceResult>(query);
    EXPECT_TRUE(result.Valid && result.Records);
    EXPECT_EQ(result.BufferSize, 128u);
    // Unregistering must clear the counter view from the state record, where it was present once
    // the query had begun.
    rig.Queries.UnregisterQuery(*query);
    EXPECT_EQ(rig.Context->GetStateProcessor().Record().CounterView, nullptr);
}

#endif

TEST(Query, TimestampsAreCutToTheirValidBitsAndShortOnesExtended)
{
    SQueryRig rig("welk");
    rig.Streamer.Timestamp = 0xABCD'1234'5678'9ABC;
    const auto query = rig.Create(Timestamp);
    EXPECT_OK(rig.Queries.EndQuery(*query));
    FlushBatch(*rig.Context);
    // The low 36 bits remain: 0xABCD'1234'5678'9ABC becomes 0x4'5678'9ABC.
    EXPECT_EQ(rig.Read<uint64_t>(query), 0x4'5678'9ABCu);

    // With both clocks at the same rate, the extension gives the full count back.
    constexpr uint64_t kLast = 0x5'1FFF'FF00, kSkew = 12345;
    // Covers small and large steps in both directions. 0x200 carries kLast over to 0x5'2000'0100,
    // and the last value takes it down to 0x4'DFFF'FF10. A negative step wraps in the unsigned sum
    // and therefore subtracts.
    for (int64_t elapsed : {0x10ll, 0x200ll, 0x6000'0200ll, -0x10ll, -0x3FFF'FFF0ll}) {
        const uint64_t now = kLast + elapsed;
        EXPECT_EQ(ExtendTimestamp(now & kShortTimestampMask, now + kSkew, kLast, kLast + kSkew), now);
    }
}

// The counter runs at one rate on every adapter, so the pair of timestamps around the work is never disjoint.
TEST(Query, ATimestampDisjointQueryReportsTheFixedRateAndTakesItsFenceOnlyAtTheEnd)
{
    for (const char* profile : {"welk", "ryss0"}) {
        SCOPED_TRACE(profile);
        SQueryRig rig(profile);
        const auto query = rig.Create(TimestampDisjoint);
        rig.Streamer.Timestamp = 0x1111;
        EXPECT_OK(rig.Queries.BeginQuery(*query));
        EXPECT_EQ(query->GetFence(), 0u);
        Draw(*rig.Context);
        // The first stamp is taken when this batch runs, so the flush must come before the
        // streamer's timestamp changes; otherwise both stamps would read 0x2222.
        FlushBatch(*rig.Context);
        rig.Streamer.Timestamp = 0x2222;
        EXPECT_OK(rig.Queries.EndQuery(*query));
        EXPECT_NE(query->GetFence(), 0u);
        FlushBatch(*rig.Context);

        using Stamps = std::array<uint64_t, 2>;
        EXPECT_EQ((Stamps{query->Read<uint64_t>(0), query->Read<uint64_t>(8)}), (Stamps{0x1111, 0x2222}));
        // Both fields start out different from what is expected, so a read that leaves them
        // untouched fails.
        STimestampDisjointResult result = {.Frequency = 0, .Disjoint = true};
        EXPECT_OK(rig.Queries.GetQueryData(*query, QueryReadMode::NoFlush, &result));
        EXPECT_EQ(result.Frequency, 12'500'000u);
        EXPECT_FALSE(result.Disjoint);
    }
}

} // namespace
