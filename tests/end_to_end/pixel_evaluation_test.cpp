// Attributes that a pixel kernel evaluates away from the pixel's centre, through the exports: at an offset of its own,
// at one offset for all, at the centroid and at a sample. The attributes are the screen position in pixels, so each
// evaluation has the place where it was made as its closed form.
#include "host/runtime/device.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 32;

uint32_t Word(float value)
{
    return std::bit_cast<uint32_t>(value);
}

class PixelEvaluation : public testing::TestWithParam<const char*> {
protected:
    // Two triangles over the whole target, with v1.xy the screen position in pixels; o0 goes to a target of floats.
    std::vector<float> Draw(const std::string& body)
    {
        m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0, position;"
                                                 "dcl_output o1.xy; mov o0, v0; mov o1.xy, v1.xyxx; ret"));
        m_Device.SetShader(m_Device.CreateShader(
            "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps linear noperspective v1.xy;"
            "dcl_output o0.xyzw; dcl_temps 2; ftoi r0.xy, v0.xyxx; and r0.xy, r0.xyxx, l(15, 15, 0, 0);"
            "iadd r0.xy, r0.xyxx, l(-8, -8, 0, 0);" +
            body + "ret"));
        constexpr std::array<std::array<float, 2>, 6> kCorners = {{{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}}};
        std::vector<Shader::Registers> vertices(kCorners.size());
        for (size_t i = 0; i < kCorners.size(); ++i) {
            const auto [u, v] = kCorners[i];
            vertices[i][0] = {Word(2 * u - 1), Word(1 - 2 * v), Word(0.5f), Word(1.0f)};
            vertices[i][1] = {Word(u * kSize), Word(v * kSize), 0, 0};
        }
        const CResource target =
            DrawTrianglesIntoNewTarget(m_Device, vertices, 2, DXGI_FORMAT_R32G32B32A32_FLOAT, kSize, kSize);
        return m_Device.Read<float>(target);
    }

    // The offset of each pixel, in sixteenths: its column or row modulo 16, less 8.
    static float OwnOffset(uint32_t place) { return (static_cast<float>(place % 16) - 8) / 16; }

    const std::unique_ptr<SKindsMachine> m_Switching =
        IsSwitching(GetParam()) ? SwitchingMachine(ProfileOf(GetParam())) : nullptr;
    CSystem m_System{ProfileOf(GetParam())};
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System.Adapter, Interface::Direct3D11};
};

TEST_P(PixelEvaluation, AtAnOffsetOfEachPixelAndOfAll)
{
    const std::vector<float> drawn = Draw("mov r0.z, l(-3); eval_snapped r1.xy, v1.xyxx, r0.xzxx; eval_snapped r1.zw,"
                                          "v1.xxxy, r0.zyzz; mov o0, r1;");
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
            const float* pixel = &drawn[4 * (y * kSize + x)];
            ASSERT_EQ(pixel[0], x + 0.5f + OwnOffset(x));
            ASSERT_EQ(pixel[1], y + 0.5f - 3.0f / 16);
            ASSERT_EQ(pixel[2], x + 0.5f - 3.0f / 16);
            ASSERT_EQ(pixel[3], y + 0.5f + OwnOffset(y));
        }
    }
}

// With one sample the centroid of a covered pixel and its sample 0 both lie at its centre.
TEST_P(PixelEvaluation, AtTheCentroidAndAtTheSample)
{
    const std::vector<float> drawn =
        Draw("eval_centroid r1.xy, v1.xyxx; eval_sample_index r1.zw, v1.xxxy, l(0); mov o0, r1;");
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
            const float* pixel = &drawn[4 * (y * kSize + x)];
            ASSERT_EQ(pixel[0], x + 0.5f);
            ASSERT_EQ(pixel[1], y + 0.5f);
            ASSERT_EQ(pixel[2], x + 0.5f);
            ASSERT_EQ(pixel[3], y + 0.5f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationAndKind, PixelEvaluation,
                         testing::Values("ryss0", "ryss5", "ryss0 switching", "ryss5 switching"));

} // namespace
} // namespace Host
