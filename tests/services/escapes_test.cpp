#include "host/kernel/session.h"
#include "services/escapes.h"
#include "services/instrumentation/report_ring.h"
#include "tests/services/machine_fixture.h"

#include <cstring>

namespace Services {
namespace {

using Platform::SRegisterWrite;
using Escapes = CMachineFixture;

TEST_F(Escapes, CarryTheKernelsAnswers)
{
    m_Answers = {.InstrumentationCode = 5, .ReportFormatKind = 2, .ReportFormatParam = 9, .KernelInstrumentation = 7};
    Platform::SCounterConfiguration configuration{};
    EXPECT_EQ(QueryCounterSetEscape(3, configuration), 2u);
    EXPECT_EQ(configuration.SetId, Host::CEscapeHandler::kFirstCounterSetId + 3);
    EXPECT_EQ(InstrumentationGetReportFormat().Param, 9u);
    EXPECT_EQ(QueryPlatformCodeEscape(), 5u);
    EXPECT_EQ(QueryInstrumentationEscape(), 7u);
    EXPECT_EQ(SendCounterQueryEscape(~0ull, ~0ull).value().Second, 0u);
    EXPECT_EQ(QueryTraceBufferEscape().value().Count, 8u);
    m_Answers.TraceBufferCount = 3;
    EXPECT_EQ(QueryTraceBufferEscape().value().Count, 24u);
}

TEST_F(Escapes, WithoutAPrimaryAdapterOnlyARoutedEscapeArrives)
{
    m_Machine.PrimaryAdapter = nullptr;
    Host::CKernelSession session(m_Kernel);
    const Platform::SCounterConfiguration configuration{.SetId = 42};
    EXPECT_FALSE(QueryPlatformCodeEscape());
    EXPECT_FALSE(PerfReportRing::Create());
    EXPECT_FALSE(ApplyCounterSetEscape({}, configuration));
    EXPECT_TRUE(ApplyCounterSetEscape(session.EscapeRoute(), configuration));
    EXPECT_EQ(m_Kernel.Escapes.AppliedCounterSet.value().SetId, 42u);

    m_Answers.InstrumentationStatus = 1;
    EXPECT_FALSE(ApplyCounterSetEscape(session.EscapeRoute(), configuration));
}

class ReportRing : public CMachineFixture {
protected:
    static constexpr uint32_t kBase = Host::CEscapeHandler::kCounterBufferAddress;
    static constexpr uint32_t kSize = 0x20000;

    // Every word of the buffer holds its own offset.
    std::unique_ptr<PerfReportRing> NumberedRing()
    {
        auto ring = PerfReportRing::Create();
        for (uint32_t offset = 0; offset < m_Kernel.Escapes.CounterBuffer().size(); offset += 4) {
            std::memcpy(&m_Kernel.Escapes.CounterBuffer()[offset], &offset, 4);
        }
        return ring;
    }

    static int64_t WordAt(const std::byte* report, size_t offset = 0)
    {
        return report ? int64_t{*reinterpret_cast<const uint32_t*>(report + offset)} : -1;
    }
};

TEST_F(ReportRing, HandsOutNeighboursAcrossTheEndOfTheBuffer)
{
    const auto ring = NumberedRing();
    const SReportWindow window{kBase + 384, kBase + kSize - 128, false, 256};
    const int64_t starts[] = {-1, kSize - 128, 128, -1};
    for (uint32_t i = 0; i < 3; ++i) {
        const SReportPair pair = ring->Next(window, PerfReportRing::AtEnd::Fail).value();
        EXPECT_EQ(WordAt(pair.Previous), starts[i]);
        EXPECT_EQ(WordAt(pair.Current), starts[i + 1]);
        EXPECT_EQ(std::tuple(pair.Index, pair.Total, pair.IsFirst), std::tuple(i + 1, 3u, i == 0));
    }
    EXPECT_FALSE(ring->Next(window, PerfReportRing::AtEnd::Fail));
    EXPECT_EQ(WordAt(ring->Next(window, PerfReportRing::AtEnd::Restart).value().Current, 132), 4);
}

TEST_F(ReportRing, WindowsThatAreEmptyOverflowedOrOutside)
{
    const auto ring = NumberedRing();
    Platform::SCounterConfiguration configuration{};
    const auto first = [&](SReportWindow window) {
        ring->Program(configuration);
        return ring->Next(window, PerfReportRing::AtEnd::Fail);
    };
    EXPECT_FALSE(first({kBase, kBase - 64, false, 192}));

    const SReportPair empty = first({kBase + 64, kBase + 64, false, 192}).value();
    EXPECT_EQ(std::tuple(empty.Index, empty.Total, WordAt(empty.Current)), std::tuple(1u, 1u, -1));

    const SReportPair overflowed = first({kBase + 640, kBase, true, 192}).value();
    EXPECT_EQ(std::tuple(overflowed.Total, overflowed.IsFirst, WordAt(overflowed.Current)),
              std::tuple(683u, false, 768));
}

TEST_F(ReportRing, TakesABusyBufferAndLeavesNothingMappedWhenItFails)
{
    auto first = PerfReportRing::Create();
    EXPECT_TRUE(PerfReportRing::Create());
    first.reset();

    for (const uint32_t code : {5u, 6u}) { // The buffer is too small for the first; the second has none.
        InstrumentationInit();
        m_Answers.InstrumentationCode = code;
        EXPECT_FALSE(PerfReportRing::Create());
        EXPECT_FALSE(m_Kernel.Escapes.IsCounterBufferMapped());
    }
}

TEST_F(ReportRing, ProgramsAConfigurationWhileSampling)
{
    InstrumentationSetReportFormat({2, 3});
    const auto ring = PerfReportRing::Create();
    EXPECT_EQ(ring->GetPeriodicControl(), 0xE0u);

    Platform::SCounterConfiguration configuration{.SetId = 7};
    uint32_t lastSet = 0;
    EXPECT_FALSE(PerfReportRingProgram(configuration, &lastSet, ring.get()));
    m_Answers.Sampling = true;
    InstrumentationConfigure();
    EXPECT_TRUE(PerfReportRingProgram(configuration, &lastSet, nullptr));
    EXPECT_FALSE(PerfReportRingProgram(configuration, &lastSet, nullptr));
    EXPECT_TRUE(PerfReportRingProgram(configuration, &lastSet, ring.get()));
    EXPECT_EQ(configuration.SamplingMarker, 255u);
    EXPECT_THAT(configuration.ReportBufferWrites,
                testing::ElementsAre(SRegisterWrite{0x2368, kBase | 1}, SRegisterWrite{0x23B0, kBase | 4},
                                     SRegisterWrite{0x2364, kBase | 56}));
}

static_assert(TimestampFrequencyScale(10'000'000) == 12'800'000 && TimestampFrequencyScale(0) == 0);
static_assert(ComposeTimestamp(10, 0, 0x700000005, 0xFFFFFFFF) == 0xA00000005 &&
              ComposeTimestamp(10, 4, 0, 0) == 0x200000000);

} // namespace
} // namespace Services
