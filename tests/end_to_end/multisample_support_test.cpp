// What a device says it can multisample it can create: each format and sample count that the device reports as a
// multisampled target with a quality level, as the runtime would then ask for it.

#include "host/runtime/device.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

namespace Host {
namespace {

constexpr uint32_t kMultisampleRenderTarget = 0x8; // of the format-support bits
constexpr uint32_t kFormatCount = 100;

bool IsDepthFormat(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT || format == DXGI_FORMAT_D32_FLOAT ||
           format == DXGI_FORMAT_D24_UNORM_S8_UINT || format == DXGI_FORMAT_D16_UNORM;
}

class MultisampleSupport : public testing::TestWithParam<const char*> {
protected:
    const std::unique_ptr<SKindsMachine> m_Switching =
        IsSwitching(GetParam()) ? SwitchingMachine(ProfileOf(GetParam())) : nullptr;
    CSystem m_System{ProfileOf(GetParam())};
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System.Adapter, Interface::Direct3D11};
};

TEST_P(MultisampleSupport, WhatIsReportedCanBeCreatedAndCleared)
{
    uint32_t created = 0;
    for (uint32_t code = 1; code < kFormatCount; ++code) {
        const auto format = static_cast<DXGI_FORMAT>(code);
        if (!(m_Device.FormatSupport(format) & kMultisampleRenderTarget)) {
            continue;
        }
        for (const uint32_t samples : {2u, 4u, 8u}) {
            if (m_Device.QualityLevels(format, samples) == 0) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "format " << code << ", " << samples << " samples");
            const bool depth = IsDepthFormat(format);
            try {
                const CResource resource = m_Device.CreateResource(
                    {.Format = format,
                     .Width = 8,
                     .Height = 8,
                     .SampleCount = samples,
                     .Bind = depth ? D3D10_DDI_BIND_DEPTH_STENCIL : D3D10_DDI_BIND_RENDER_TARGET});
                if (depth) {
                    m_Device.Clear(m_Device.CreateDepthStencilView(resource), 0.5f);
                } else {
                    m_Device.Clear(m_Device.CreateRenderTargetView(resource), {0.25f, 0.5f, 0.75f, 1.0f});
                }
                m_Device.Finish();
                ++created;
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        }
    }
    EXPECT_GT(created, 0u);
}

// Welk lays out at most 256 bits of samples for a pixel, so four samples of 128 bits are not offered there; the
// feature levels that it has do not require them.
TEST_P(MultisampleSupport, FourSamplesOf128BitsOnlyWhereTheyFit)
{
    const bool welk = ProfileOf(GetParam()) == "welk";
    EXPECT_EQ(m_Device.QualityLevels(DXGI_FORMAT_R32G32B32A32_FLOAT, 4), welk ? 0u : 1u);
    EXPECT_EQ((m_Device.FormatSupport(DXGI_FORMAT_R32G32B32A32_FLOAT) & kMultisampleRenderTarget) != 0, !welk);
    EXPECT_EQ(m_Device.QualityLevels(DXGI_FORMAT_R16G16B16A16_FLOAT, 4), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachGenerationAndKind, MultisampleSupport,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"));

} // namespace
} // namespace Host
