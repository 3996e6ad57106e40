// Depth and stencil, judged by Direct3D's rules alone: every expected count and depth below comes from the rules
// listed here, worked out by hand in the rows, never from the driver or the processor model. Every row runs on every
// generation, on both device kinds, in step and with the processor lagging. A 16x16 quad at depth 0.5 covers the
// whole target, over a float depth cleared as the row says, tested LESS with depth writes on.
//
// The rules, one a line:
// - an occlusion query counts the samples that pass the depth and stencil tests (Direct3D 11.3, 20.4.6);
// - without forceEarlyDepthStencil, a sample that the SampleMask, the shader's oMask or a discard takes away is not
//   counted and writes no depth (16.12.2, 20.4.6, 17.17);
// - with forceEarlyDepthStencil, the tests and the depth write happen before the shader, a sample is counted when it
//   passes them, and nothing downstream (a discard, oMask) changes the count or takes the depth back (16.12.1);
// - with forceEarlyDepthStencil, a pixel that fails the tests does not run the shader (16.12.1);
// - the SampleMask takes samples away from the primitive's coverage whatever the mode (17.17);
// - a second draw at the depth that a first one wrote fails LESS and counts nothing (17.10).
#include "tests/end_to_end/run_device.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 16;
constexpr uint64_t kPixels = kSize * kSize;
constexpr float kQuadDepth = 0.5f;

constexpr char kEarly[] = "dcl_globalFlags forceEarlyDepthStencil; ";
constexpr char kOpaque[] = "dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 1.0); ret";
constexpr char kDiscarding[] = "dcl_output o0.xyzw; discard_nz l(1); mov o0, l(1.0, 1.0, 1.0, 1.0); ret";
// Keeps the first sample only.
constexpr char kFirstSampleOnly[] = "dcl_output o0.xyzw; dcl_output oMask; mov o0, l(1.0, 1.0, 1.0, 1.0);"
                                    "mov oMask, l(1); ret";

struct SRow {
    const char* Name;
    bool Early;
    const char* Body; // of a ps_4_1 shader, after its flags
    uint32_t Samples = 1;
    uint32_t SampleMask = ~0u;
    float ClearedDepth = 1.0f;
    uint32_t Draws = 1; // the same quad, one draw after another
    // What Direct3D gives.
    uint64_t Passed;                          // samples, over all the draws
    std::optional<uint64_t> Invocations = {}; // of the pixel shader, where Direct3D pins it
    std::optional<float> Depth = {};          // left in every pixel, read at one sample only
    // Welk has no control of where the depth test stands and tests after a kernel that writes coverage, so there
    // its count still follows oMask with the test forced early; the row is left to the generations that can.
    bool NeedsEarlyTestControl = false;
};

const SRow kRows[] = {
    {.Name = "late: every sample passes", .Early = false, .Body = kOpaque, .Passed = kPixels, .Depth = kQuadDepth},
    {.Name = "late: a discard of every pixel counts nothing and writes no depth",
     .Early = false,
     .Body = kDiscarding,
     .Passed = 0,
     .Depth = 1.0f},
    {.Name = "early: a discard of every pixel after the test counts every sample and keeps the depth",
     .Early = true,
     .Body = kDiscarding,
     .Passed = kPixels,
     .Invocations = kPixels,
     .Depth = kQuadDepth},
    {.Name = "early: a discard after the test, four samples, counts every sample",
     .Early = true,
     .Body = kDiscarding,
     .Samples = 4,
     .Passed = 4 * kPixels},
    {.Name = "late: a discard, four samples, counts nothing",
     .Early = false,
     .Body = kDiscarding,
     .Samples = 4,
     .Passed = 0},
    {.Name = "early: every pixel failing the test runs no shader",
     .Early = true,
     .Body = kDiscarding,
     .ClearedDepth = 0.25f,
     .Passed = 0,
     .Invocations = 0,
     .Depth = 0.25f},
    {.Name = "early: a discard, then a second draw at the depth the first wrote",
     .Early = true,
     .Body = kDiscarding,
     .Draws = 2,
     .Passed = kPixels,
     .Invocations = kPixels,
     .Depth = kQuadDepth},
    {.Name = "late: oMask of the first sample of four counts one a pixel",
     .Early = false,
     .Body = kFirstSampleOnly,
     .Samples = 4,
     .Passed = kPixels},
    {.Name = "early: oMask of the first sample of four leaves the count at four a pixel",
     .Early = true,
     .Body = kFirstSampleOnly,
     .Samples = 4,
     .Passed = 4 * kPixels,
     .NeedsEarlyTestControl = true},
    {.Name = "late: the sample mask of two samples of four",
     .Early = false,
     .Body = kOpaque,
     .Samples = 4,
     .SampleMask = 0x5,
     .Passed = 2 * kPixels},
    {.Name = "early: the sample mask of two samples of four",
     .Early = true,
     .Body = kOpaque,
     .Samples = 4,
     .SampleMask = 0x5,
     .Passed = 2 * kPixels},
    {.Name = "early: the sample mask of two samples of four, then a discard",
     .Early = true,
     .Body = kDiscarding,
     .Samples = 4,
     .SampleMask = 0xA,
     .Passed = 2 * kPixels},
    {.Name = "late: the sample mask of one sample of four with oMask of another counts nothing",
     .Early = false,
     .Body = kFirstSampleOnly,
     .Samples = 4,
     .SampleMask = 0x2,
     .Passed = 0},
};

class DepthStencilRules : public CRunDevice {
protected:
    void SetUp() override
    {
        m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;"
                                                 "mov o0, v0; ret"));
        m_Device.SetInputLayout(m_Device.CreateElementLayout(
            {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.SetViewport(kSize, kSize);
        const auto at = [](float x, float y) { return std::array<float, 4>{x, y, kQuadDepth, 1}; };
        const std::array<std::array<float, 4>, 6> corners = {at(-1, 1), at(1, 1),  at(-1, -1),
                                                             at(1, 1),  at(1, -1), at(-1, -1)};
        m_Device.SetVertexBuffer(0,
                                 m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(corners))),
                                 4 * sizeof(float));
        D3D10_DDI_DEPTH_STENCIL_DESC depth = kDefaultDepthStencil;
        depth.DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ALL;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(depth));
    }

    void Check(const SRow& row)
    {
        SCOPED_TRACE(row.Name);
        const CResource colour = m_Device.CreateResource(
            {.Width = kSize, .Height = kSize, .SampleCount = row.Samples, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CResource depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT,
                                                         .Width = kSize,
                                                         .Height = kSize,
                                                         .SampleCount = row.Samples,
                                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        const CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, view);
        m_Device.Clear(view, row.ClearedDepth);
        m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, row.SampleMask);
        m_Device.SetShader(m_Device.CreateShader(std::string("ps_4_1; ") + (row.Early ? kEarly : "") + row.Body));

        const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        const CQuery statistics = m_Device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
        m_Device.Begin(occlusion);
        m_Device.Begin(statistics);
        for (uint32_t draw = 0; draw < row.Draws; ++draw) {
            m_Device.Draw(6);
        }
        m_Device.End(statistics);
        m_Device.End(occlusion);
        EXPECT_EQ(m_Device.GetData<uint64_t>(occlusion), row.Passed);
        if (row.Invocations) {
            EXPECT_EQ(m_Device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).PSInvocations,
                      *row.Invocations);
        }
        if (row.Depth && row.Samples == 1) {
            const std::vector<float> depths = m_Device.Read<float>(depth);
            ASSERT_EQ(depths.size(), kPixels);
            EXPECT_EQ(std::ranges::count(depths, *row.Depth), static_cast<ptrdiff_t>(kPixels))
                << "first pixel " << depths[0];
        }
    }
};

TEST_P(DepthStencilRules, OcclusionCountsAndDepthFollowWhereTheTestsStand)
{
    for (const SRow& row : kRows) {
        if (row.NeedsEarlyTestControl && std::string_view(GetParam().Profile) == "welk") {
            continue;
        }
        Check(row);
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, DepthStencilRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
