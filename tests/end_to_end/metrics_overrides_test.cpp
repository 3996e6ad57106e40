#include "tests/end_to_end/metrics_tool.h"

#include <gmock/gmock.h>
#include <map>

namespace Host {
namespace {

constexpr uint32_t kNullQuery = 3;
constexpr uint32_t kOverrideOn = 1;

// The kernel holds the batches until the test finishes them, so a query that may not flush is still drawing, unless
// the metrics tool has told the driver to answer every query at once.
TEST(MetricsOverrides, TheNullQueryOverrideMakesEveryQueryReady)
{
    SKindsMachine machine(GetAdapterProfile("ryss0"));
    machine.Open();
    CDevice device(*machine.Adapter, Interface::Direct3D11);
    const CQuery query = device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    device.Begin(query);
    device.End(query);
    EXPECT_EQ(device.TryGetData<uint64_t>(query, D3D10_DDI_GET_DATA_DO_NOT_FLUSH), std::nullopt);

    machine.Tool.SetOverride(kNullQuery, kOverrideOn);
    EXPECT_EQ(device.TryGetData<uint64_t>(query, D3D10_DDI_GET_DATA_DO_NOT_FLUSH), 0u);
    machine.Tool.SetOverride(kNullQuery, 0);
    EXPECT_EQ(device.TryGetData<uint64_t>(query, D3D10_DDI_GET_DATA_DO_NOT_FLUSH), std::nullopt);
    EXPECT_EQ(device.GetData(query), 0u);
}

// The first device creation maps the tool's file, and so starts the tracing in the middle of its own call. A consumer
// pairs every end with its begin, so no end may come without one.
TEST(MetricsOverrides, TracingThatStartsDuringACallWritesNoEndWithoutItsBegin)
{
    constexpr uint32_t kCreateDevice = 103, kDestroyDevice = 104, kDraw = 105;
    SKindsMachine machine(GetAdapterProfile("welk"));
    machine.Open();
    machine.Machine.ControlTrace(OS::TraceRequest::EnableEvents);
    {
        CDevice device(*machine.Adapter, Interface::Direct3D10_0);
        device.Draw(3);
    }
    std::map<uint32_t, int> open;
    std::vector<uint32_t> ends;
    for (const STracedEvent& event : machine.Machine.TracedEvents) {
        if (event.Type == 1) {
            ++open[event.Id];
        } else if (event.Type == 2) {
            EXPECT_GT(open[event.Id]--, 0) << "an end of event " << event.Id << " without its begin";
            ends.push_back(event.Id);
        }
    }
    EXPECT_THAT(ends, testing::Not(testing::Contains(kCreateDevice)));
    EXPECT_THAT(ends, testing::IsSupersetOf({kDraw, kDestroyDevice}));
}

} // namespace
} // namespace Host
