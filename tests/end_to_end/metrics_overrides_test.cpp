#include "tests/end_to_end/metrics_tool.h"

#include <gmock/gmock.h>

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

} // namespace
} // namespace Host
