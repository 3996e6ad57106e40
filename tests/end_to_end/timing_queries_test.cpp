// Timestamps through the driver's interface, judged by the processor model's own clock.
#include "host/runtime/device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Host {
namespace {

// The disjoint query gives the rate at which the timestamps count, so two of them taken around a pause of the CPU lie
// at least that pause apart.
TEST(TimingQueries, TimestampsCountAtTheRateThatTheDisjointQueryReports)
{
    constexpr auto kPause = std::chrono::milliseconds(20);
    for (const char* profile : {"welk", "ryss0"}) {
        SCOPED_TRACE(profile);
        CSystem system(profile);
        CDevice device(system);
        const CQuery disjoint = device.CreateQuery(D3D10DDI_QUERY_TIMESTAMPDISJOINT);
        const CQuery first = device.CreateQuery(D3D10DDI_QUERY_TIMESTAMP);
        const CQuery second = device.CreateQuery(D3D10DDI_QUERY_TIMESTAMP);

        device.Begin(disjoint);
        device.End(first);
        device.Finish();
        std::this_thread::sleep_for(kPause);
        device.End(second);
        device.End(disjoint);

        const auto rate = device.GetData<D3D10_DDI_QUERY_DATA_TIMESTAMP_DISJOINT>(disjoint);
        EXPECT_EQ(rate.Frequency, 12'500'000u);
        EXPECT_FALSE(rate.Disjoint);
        const uint64_t begin = device.GetData(first), end = device.GetData(second);
        ASSERT_GT(end, begin);
        const auto elapsed = std::chrono::duration<double>(static_cast<double>(end - begin) / rate.Frequency);
        EXPECT_GE(elapsed, kPause);
        EXPECT_LT(elapsed, std::chrono::seconds(60));
    }
}

} // namespace
} // namespace Host
