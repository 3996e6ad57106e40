// Depth textures shared between two devices. Each row runs on every generation, on both device kinds, in step and
// lagging.
//
// The rules, one a row below:
// - Opening a shared depth texture on a second device is refused, and leaves no memory of either device behind: the
//   device that made it keeps it whole.
#include "host/kernel/kernel.h"
#include "host/kernel/misuse.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 8;

class SharedDepth : public testing::TestWithParam<SRun> {
protected:
    SharedDepth()
        : m_Machine(MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                                             : CDeviceKindSetting::kPassThroughMode))
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
    }

    std::unique_ptr<SKindsMachine> m_Machine;
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

// Devices share only textures of a few colour formats; an open of any other is refused as out of memory.
TEST_P(SharedDepth, AnOpenIsRefusedAndLeavesNoAllocationBehind)
{
    for (const DXGI_FORMAT format : {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT,
                                     DXGI_FORMAT_D32_FLOAT_S8X24_UINT}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const CResource depth = m_Device.CreateResource({.Format = format,
                                                         .Width = kSize,
                                                         .Height = kSize,
                                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL,
                                                         .Misc = D3D10_DDI_RESOURCE_MISC_SHARED});
        const CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
        m_Device.Clear(view, 0.25f);
        m_Device.Finish();
        {
            const CMisuseLog misuse;
            {
                CDevice other(*m_Machine->Adapter, Interface::Direct3D11);
                try {
                    static_cast<void>(other.OpenResource(depth));
                    ADD_FAILURE() << "the open was not refused";
                } catch (const CDriverError& error) {
                    EXPECT_EQ(error.Result, E_OUTOFMEMORY);
                }
                other.Finish();
            }
            EXPECT_EQ(misuse.Complaints, std::vector<std::string>{});
        }
        // The device that made the texture keeps it whole.
        m_Device.Clear(view, 0.5f);
        if (format == DXGI_FORMAT_D32_FLOAT) {
            EXPECT_EQ(m_Device.Read<float>(depth), std::vector<float>(kSize * kSize, 0.5f));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, SharedDepth, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
