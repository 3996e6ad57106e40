// A fixture for a table of cases run under each of the settings of device_runs.h.
#pragma once

#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/packed_subresources.h"

#include <gtest/gtest.h>

#include <memory>

namespace Host {

// A device of the run's generation and kind, whose kernel holds its batches back while the run lags.
class CRunDevice : public testing::TestWithParam<SRun> {
protected:
    CRunDevice()
        : m_Machine(MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                                             : CDeviceKindSetting::kPassThroughMode))
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
    }
    ~CRunDevice() override { m_Machine->Kernel.HoldBatches(false); }

    // Every subresource of `resource` against `contents`, read back through a copy into a new staging resource.
    void ExpectContents(const CResource& resource, const SResourceDescription& description,
                        const std::vector<std::byte>& contents)
    {
        for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
            EXPECT_EQ(FirstDifference(description.Layout(subresource), m_Device.Read<std::byte>(resource, subresource),
                                      PackedPart(description, contents, subresource)),
                      "")
                << "subresource " << subresource;
        }
    }

    std::unique_ptr<SKindsMachine> m_Machine;
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

} // namespace Host
