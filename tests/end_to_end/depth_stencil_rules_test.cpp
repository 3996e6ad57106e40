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
// - with forceEarlyDepthStencil, a pixel that fails the tests does not run the shader, and a depth that the shader
//   writes is ignored: the rasterized depth is tested and written (16.12.1);
// - without it, a depth that the shader writes replaces the rasterized one in the test and the write, one value for
//   every sample of a pixel, and a discard after it leaves nothing (16.9.2, 16.12.2);
// - the SampleMask takes samples away from the primitive's coverage whatever the mode (17.17);
// - oMask masks samples as the SampleMask does, and turns alpha to coverage off; with the test forced early both take
//   samples from the colour alone, and a stencil operation stands through a later discard (16.9.4, 17.18, 16.12.1);
// - alpha to coverage turns an alpha of 0 into no sample and 1 into every one (17.18);
// - a pixel shader run is counted a pixel a primitive: at least once for each that passes the tests, at most once for
//   each that the primitive covers, and a helper may be counted or not (20.4.7); forced early, a pixel that fails
//   runs nothing, and a shader that is not run once a sample runs once a pixel whatever it masks (16.12.1);
// - a second draw at the depth that a first one wrote fails LESS and counts nothing (17.10);
// - the viewport maps z to MinDepth + z * (MaxDepth - MinDepth) (15.6);
// - the depth that reaches the output merger, interpolated or written by the shader, is clamped to the viewport's
//   [MinDepth, MaxDepth] by the rules of min and max, so a NaN becomes MinDepth (17.10, 3.1);
// - a UNORM depth stores c * (2^n - 1) + 0.5, truncated, within 0.6 of a unit, so the rows keep their scaled value
//   at least 0.1 away from a half (17.11, 3.2.3.6); a float depth stores z as it is;
// - each comparison compares the incoming depth, converted to the format, with the stored one (17.11);
// - each sample of a multisampled depth holds, and is tested with, the depth at its own position (3.5.4, 16.9.3);
// - a depth-stencil clear reaches its view's level and slices alone, and only the planes that its flags name, whatever
//   the view's read-only flags, which hold back the writes of draws alone (5.2.3, 17.13);
// - every draw of a frame tests with its own state, stencil reference and viewport, whatever has run (17.8, 15.6);
// - depth bias adds DepthBias * r + SlopeScaledDepthBias * max(|dz/dx|, |dz/dy|), worked in floats, r the format's
//   smallest step above zero, 1 / (2^n - 1) for a UNORM depth, and 2^(exponent(max |z|) - 23) for a float one; a
//   positive DepthBiasClamp bounds it from above, a negative one from below; solid and wireframe triangles take it,
//   lines and points do not (15.10, 15.13); the clamp to the viewport's range comes after it (17.10);
// - a triangle's face follows its winding and FrontCounterClockwise, a wireframe triangle's as its solid self's, and
//   lines and points are front faces, so the stencil applies the front face's operations to them (15.12, 15.13);
// - a depth-stencil view's READ_ONLY_DEPTH and READ_ONLY_STENCIL turn off the writes of that plane whatever the state
//   asks, the tests still run, and a shader reads the plane through a view in the same draw; reading the stencil
//   through a view, bound beside such a view or not, changes neither plane (17.13);
// - the stencil test compares (reference & ReadMask) with (stencil & ReadMask); the operation that the outcome picks
//   (fail, depth fail, pass) is applied and only the WriteMask's bits of its result are stored; INCR and DECR wrap,
//   INCR_SAT and DECR_SAT saturate at 255 and 0, INVERT flips every bit; the reference's low byte is the one used;
//   a back-facing triangle takes the back face's comparison and operations (17.12, 17.8);
// - without depth clipping a primitive beyond the depth range is drawn at the nearest limit of the viewport's range,
//   and with it the part beyond is not drawn (15.4);
// - MinDepth may equal MaxDepth, and every depth then takes that value; a shader depth may be infinite, and is clamped
//   as any other (15.6.1, 16.9.2.1);
// - a float depth's bias unit follows the exponent of the primitive's largest depth; the slope term multiplies only a
//   SlopeScaledDepthBias that is not 0, in floats, so infinity over a flat primitive is NaN, and the clamp's min and
//   max return the number beside a NaN (15.10, 3.1);
// - with DepthEnable false neither the depth test nor its write happens, and the stencil takes its pass operation;
//   with StencilEnable false neither the stencil test nor its write happens (17.9);
// - without a depth buffer the depth test passes, and without one with stencil the stencil test passes (17.11, 17.12);
// - each sample keeps its own stencil and depth, and the bits of the sample mask pick samples one to one (17.17);
//   through a view each sample of a multisampled depth reads as it was written, a shader depth in every covered
//   sample (16.9.2);
// - with forceEarlyDepthStencil the stencil is written before the shader, so a discard leaves it written (16.12.1);
// - a clear of one slice of a multisampled array reaches the samples of that slice alone (5.2.3);
// - a triangle of no area faces backwards, in wireframe too (15.11.1);
// - draws through a view of one level and slice reach that subresource alone while a shader reads another level's
//   depth or stencil through a view (17.13, 5.2.3).
// Not judged, as the text leaves them open or forbids them: MinDepth above MaxDepth, which the runtime never passes;
// the depth of a sloped primitive whose bias is infinite, where the interpolation of infinite depths is not pinned;
// which bit of the sample mask picks which sample.
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/run_device.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 16;
constexpr uint64_t kPixels = kSize * kSize;
constexpr float kQuadDepth = 0.5f;
// With several samples each pixel along the diagonal that the quad's two triangles share has samples in each, so the
// shader runs for it once a triangle; a pixel shader run is counted a pixel a triangle.
constexpr uint64_t kMultisampledRuns = kPixels + kSize;
// Each triangle covers three pixels of each 2x2 quad along that diagonal, whose fourth runs as a helper, which the
// count may include or leave out.
constexpr uint64_t kDiagonalHelpers = kSize;

constexpr char kEarly[] = "dcl_globalFlags forceEarlyDepthStencil; ";
constexpr char kOpaque[] = "dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 1.0); ret";
constexpr char kDiscarding[] = "dcl_output o0.xyzw; discard_nz l(1); mov o0, l(1.0, 1.0, 1.0, 1.0); ret";
// Keeps the first sample only.
constexpr char kFirstSampleOnly[] = "dcl_output o0.xyzw; dcl_output oMask; mov o0, l(1.0, 1.0, 1.0, 1.0);"
                                    "mov oMask, l(1); ret";
constexpr char kSecondSampleOnly[] = "dcl_output o0.xyzw; dcl_output oMask; mov o0, l(1.0, 1.0, 1.0, 1.0);"
                                     "mov oMask, l(2); ret";
// Keeps the first and the last of eight samples.
constexpr char kOuterSamplesOnly[] = "dcl_output o0.xyzw; dcl_output oMask; mov o0, l(1.0, 1.0, 1.0, 1.0);"
                                     "mov oMask, l(129); ret";
constexpr char kFirstSampleThenDiscard[] = "dcl_output o0.xyzw; dcl_output oMask; mov o0, l(1.0, 1.0, 1.0, 1.0);"
                                           "mov oMask, l(1); discard_nz l(1); ret";
// An alpha of 0, which alpha to coverage turns into no sample, unless oMask is written.
constexpr char kTransparent[] = "dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 0.0); ret";
constexpr char kTransparentFirstSampleOnly[] = "dcl_output o0.xyzw; dcl_output oMask; mov o0, l(1.0, 1.0, 1.0, 0.0);"
                                               "mov oMask, l(1); ret";

// Write depths that the quad's own depth of 0.5 would not give.
constexpr char kDepthOf025[] = "dcl_output o0.xyzw; dcl_output oDepth; mov o0, l(1.0, 1.0, 1.0, 1.0);"
                               "mov oDepth, l(0.25); ret";
constexpr char kDepthOf09[] = "dcl_output o0.xyzw; dcl_output oDepth; mov o0, l(1.0, 1.0, 1.0, 1.0);"
                              "mov oDepth, l(0.9); ret";
constexpr char kDepthThenDiscard[] = "dcl_output o0.xyzw; dcl_output oDepth; mov o0, l(1.0, 1.0, 1.0, 1.0);"
                                     "mov oDepth, l(0.25); discard_nz l(1); ret";

struct SRow {
    const char* Name;
    bool Early;
    const char* Body; // of a pixel shader, after its flags
    uint32_t Samples = 1;
    uint32_t SampleMask = ~0u;
    bool AlphaToCoverage = false;
    float ClearedDepth = 1.0f;
    uint32_t Draws = 1; // the same quad, one draw after another
    // What Direct3D gives.
    uint64_t Passed;                          // samples, over all the draws
    std::optional<uint64_t> Invocations = {}; // of the pixel shader, where Direct3D pins it
    uint64_t Helpers = 0;                     // that the count of invocations may include beside them
    std::optional<float> Depth = {};          // left in every pixel, read at one sample only
    std::optional<uint32_t> Coloured = {};    // the samples that take the colour, a bit each, in every pixel
    // Welk's shader models (4.0 and 4.1) cannot declare forceEarlyDepthStencil (Direct3D 11.3, 18.7.3.2, 22.3.2), so
    // Direct3D pins nothing there; Welk, which has no control of where the test stands, tests after a kernel that
    // writes coverage. The rows with oMask and the flag are left to the generations that can declare it.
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
    {.Name = "early: a discard after the test, eight samples, counts every sample",
     .Early = true,
     .Body = kDiscarding,
     .Samples = 8,
     .Passed = 8 * kPixels},
    {.Name = "early: the sample mask of the second of two samples, then a discard",
     .Early = true,
     .Body = kDiscarding,
     .Samples = 2,
     .SampleMask = 0x2,
     .Passed = kPixels},
    {.Name = "late: the sample mask of the second of two samples",
     .Early = false,
     .Body = kOpaque,
     .Samples = 2,
     .SampleMask = 0x2,
     .Passed = kPixels},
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
    {.Name = "late: oMask of the first sample of four counts one a pixel and colours it alone",
     .Early = false,
     .Body = kFirstSampleOnly,
     .Samples = 4,
     .Passed = kPixels,
     .Coloured = 0x1},
    {.Name = "early: oMask of the first sample of four leaves the count at four a pixel, runs once a pixel and "
             "colours the first alone",
     .Early = true,
     .Body = kFirstSampleOnly,
     .Samples = 4,
     .Passed = 4 * kPixels,
     .Invocations = kMultisampledRuns,
     .Helpers = kDiagonalHelpers,
     .Coloured = 0x1,
     .NeedsEarlyTestControl = true},
    {.Name = "early: oMask of the second of two samples counts both and colours the second",
     .Early = true,
     .Body = kSecondSampleOnly,
     .Samples = 2,
     .Passed = 2 * kPixels,
     .Invocations = kMultisampledRuns,
     .Helpers = kDiagonalHelpers,
     .Coloured = 0x2,
     .NeedsEarlyTestControl = true},
    {.Name = "early: oMask of the first and last of eight samples counts all eight and colours those two",
     .Early = true,
     .Body = kOuterSamplesOnly,
     .Samples = 8,
     .Passed = 8 * kPixels,
     .Invocations = kMultisampledRuns,
     .Helpers = kDiagonalHelpers,
     .Coloured = 0x81,
     .NeedsEarlyTestControl = true},
    {.Name = "early: oMask of the second sample at one sample counts the pixel, writes its depth and colours nothing",
     .Early = true,
     .Body = kSecondSampleOnly,
     .Passed = kPixels,
     .Depth = kQuadDepth,
     .Coloured = 0x0,
     .NeedsEarlyTestControl = true},
    {.Name =
         "early: oMask of the first of four samples, then a second draw at the depth the first wrote in every sample",
     .Early = true,
     .Body = kFirstSampleOnly,
     .Samples = 4,
     .Draws = 2,
     .Passed = 4 * kPixels,
     .Invocations = kMultisampledRuns,
     .Helpers = kDiagonalHelpers,
     .NeedsEarlyTestControl = true},
    {.Name = "early: oMask, then a discard, counts every sample and colours none",
     .Early = true,
     .Body = kFirstSampleThenDiscard,
     .Samples = 4,
     .Passed = 4 * kPixels,
     .Invocations = kMultisampledRuns,
     .Helpers = kDiagonalHelpers,
     .Coloured = 0x0,
     .NeedsEarlyTestControl = true},
    {.Name = "early: oMask in pixels that fail the test runs no shader and colours none",
     .Early = true,
     .Body = kFirstSampleOnly,
     .Samples = 4,
     .ClearedDepth = 0.25f,
     .Passed = 0,
     .Invocations = 0,
     .Coloured = 0x0,
     .NeedsEarlyTestControl = true},
    {.Name = "early: alpha to coverage of an alpha of 0 counts every sample and colours none",
     .Early = true,
     .Body = kTransparent,
     .Samples = 4,
     .AlphaToCoverage = true,
     .Passed = 4 * kPixels,
     .Invocations = kMultisampledRuns,
     .Helpers = kDiagonalHelpers,
     .Coloured = 0x0},
    {.Name = "early: alpha to coverage of an alpha of 1 colours every sample",
     .Early = true,
     .Body = kOpaque,
     .Samples = 4,
     .AlphaToCoverage = true,
     .Passed = 4 * kPixels,
     .Coloured = 0xF},
    {.Name = "late: alpha to coverage is off with oMask, which alone takes samples away",
     .Early = false,
     .Body = kTransparentFirstSampleOnly,
     .Samples = 4,
     .AlphaToCoverage = true,
     .Passed = kPixels,
     .Coloured = 0x1},
    {.Name = "early: alpha to coverage is off with oMask, which takes samples from the colour alone",
     .Early = true,
     .Body = kTransparentFirstSampleOnly,
     .Samples = 4,
     .AlphaToCoverage = true,
     .Passed = 4 * kPixels,
     .Coloured = 0x1,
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
    {.Name = "late: a shader depth of 0.9 fails LESS over 0.75 where 0.5 would pass",
     .Early = false,
     .Body = kDepthOf09,
     .ClearedDepth = 0.75f,
     .Passed = 0,
     .Depth = 0.75f},
    {.Name = "late: a shader depth of 0.25 passes LESS over 0.4 where 0.5 would fail, and is written",
     .Early = false,
     .Body = kDepthOf025,
     .ClearedDepth = 0.4f,
     .Passed = kPixels,
     .Depth = 0.25f},
    {.Name = "late: a shader depth then a discard counts nothing and writes nothing",
     .Early = false,
     .Body = kDepthThenDiscard,
     .Passed = 0,
     .Depth = 1.0f},
    {.Name = "late: a shader depth of four samples, replicated to each, counts every sample",
     .Early = false,
     .Body = kDepthOf025,
     .Samples = 4,
     .ClearedDepth = 0.4f,
     .Passed = 4 * kPixels},
    {.Name = "early: a shader depth is ignored, the quad's 0.5 is tested and written",
     .Early = true,
     .Body = kDepthOf09,
     .ClearedDepth = 0.75f,
     .Passed = kPixels,
     .Invocations = kPixels,
     .Depth = kQuadDepth},
    {.Name = "early: a shader depth of four samples is ignored, each sample's 0.5 is tested",
     .Early = true,
     .Body = kDepthOf09,
     .Samples = 4,
     .ClearedDepth = 0.75f,
     .Passed = 4 * kPixels,
     .Invocations = kMultisampledRuns,
     .Helpers = kDiagonalHelpers},
    {.Name = "early: a shader depth that would pass is ignored, the quad's 0.5 fails over 0.4",
     .Early = true,
     .Body = kDepthOf025,
     .ClearedDepth = 0.4f,
     .Passed = 0,
     .Invocations = 0,
     .Depth = 0.4f},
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
        SetQuad(kQuadDepth);
        D3D10_DDI_DEPTH_STENCIL_DESC depth = kDefaultDepthStencil;
        depth.DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ALL;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(depth));
    }

    // The whole target, at depth `z` in clip space at its centre, rising by `alongX` and `alongY` from there to its
    // right and top edges.
    // `reversed` winds its triangles counter-clockwise.
    void SetQuad(float z, float alongX = 0.0f, float alongY = 0.0f, bool reversed = false)
    {
        const auto at = [=](float x, float y) { return std::array<float, 4>{x, y, z + alongX * x + alongY * y, 1}; };
        std::array<std::array<float, 4>, 6> corners = {at(-1, 1), at(1, 1),  at(-1, -1),
                                                       at(1, 1),  at(1, -1), at(-1, -1)};
        if (reversed) {
            std::swap(corners[1], corners[2]);
            std::swap(corners[4], corners[5]);
        }
        m_Device.SetVertexBuffer(0,
                                 m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(corners))),
                                 4 * sizeof(float));
    }

    // Two lines through the middle that do not meet, or three points at pixel centres, at depth `z`.
    void DrawLinesOrPoints(bool lines, float z)
    {
        const std::vector<std::array<float, 4>> vertices =
            lines ? std::vector<std::array<float, 4>>{{-1, 0.0625f, z, 1},
                                                      {-0.25f, 0.0625f, z, 1},
                                                      {0.0625f, 1, z, 1},
                                                      {0.0625f, 0.25f, z, 1}}
                  : std::vector<std::array<float, 4>>{
                        {-0.5625f, 0.0625f, z, 1}, {0.4375f, 0.0625f, z, 1}, {0.0625f, 0.4375f, z, 1}};
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(vertices))),
            4 * sizeof(float));
        m_Device.SetTopology(lines ? D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST : D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        m_Device.Draw(static_cast<uint32_t>(vertices.size()));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }

    // A float depth buffer and a colour target of `samples` samples, bound, the target cleared to black.
    CDepthStencilView BindFloatDepth(uint32_t samples, CResource& depth, CResource* target = nullptr)
    {
        const CResource colour =
            m_Device.CreateResource({.Width = kSize,
                                     .Height = kSize,
                                     .SampleCount = samples,
                                     .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE});
        m_Device.Clear(m_Device.CreateRenderTargetView(colour), {0, 0, 0, 0});
        if (target) {
            *target = colour;
        }
        depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT,
                                         .Width = kSize,
                                         .Height = kSize,
                                         .SampleCount = samples,
                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, view);
        return view;
    }

    // Depth writes that pass every test, and a colour target to draw behind.
    CRenderTargetView TestDepthAlways()
    {
        D3D10_DDI_DEPTH_STENCIL_DESC always = kDefaultDepthStencil;
        always.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(always));
        return m_Device.CreateRenderTargetView(
            m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
    }

    // A new depth buffer of the format, bound behind the target.
    CDepthStencilView BindDepth(const CRenderTargetView& target, DXGI_FORMAT format, CResource& depth)
    {
        depth = m_Device.CreateResource(
            {.Format = format, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
        m_Device.SetRenderTargets({target}, view);
        return view;
    }

    // A 24-bit depth with stencil bound behind a colour target, and the opaque shader.
    CDepthStencilView BindStencilled(CResource& depth)
    {
        const CResource colour =
            m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                                         .Width = kSize,
                                         .Height = kSize,
                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, view);
        m_Device.SetShader(m_Device.CreateShader(std::string("ps_4_0; ") + kOpaque));
        return view;
    }

    // Model 5 declares forceEarlyDepthStencil. Welk's shaders stop at model 4.1, which Direct3D does not let declare
    // it, so there a model 4.1 shader carries the flag and the row judges only the driver's own reading of it.
    CShader PixelShader(bool early, const char* body)
    {
        const bool model5 = early && std::string_view(GetParam().Profile) != "welk";
        return m_Device.CreateShader(std::string(model5 ? "ps_5_0; " : "ps_4_1; ") + (early ? kEarly : "") + body);
    }

    // Draws the quad `draws` times under an occlusion and a statistics query, and returns the samples that passed
    // and the pixel shader's runs.
    std::pair<uint64_t, uint64_t> DrawCounted(uint32_t draws)
    {
        const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        const CQuery statistics = m_Device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
        m_Device.Begin(occlusion);
        m_Device.Begin(statistics);
        for (uint32_t draw = 0; draw < draws; ++draw) {
            m_Device.Draw(6);
        }
        m_Device.End(statistics);
        m_Device.End(occlusion);
        return {m_Device.GetData<uint64_t>(occlusion),
                m_Device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics).PSInvocations};
    }

    void Check(const SRow& row)
    {
        SCOPED_TRACE(row.Name);
        CResource depth;
        CResource colour;
        const CDepthStencilView view = BindFloatDepth(row.Samples, depth, &colour);
        m_Device.Clear(view, row.ClearedDepth);
        D3D10_1_DDI_BLEND_DESC blend = kDefaultBlend;
        blend.AlphaToCoverageEnable = row.AlphaToCoverage;
        m_Device.SetBlendState(m_Device.CreateBlendState(blend), {1, 1, 1, 1}, row.SampleMask);
        m_Device.SetShader(PixelShader(row.Early, row.Body));

        const auto [passed, runs] = DrawCounted(row.Draws);
        EXPECT_EQ(passed, row.Passed);
        if (row.Invocations) {
            EXPECT_GE(runs, *row.Invocations);
            EXPECT_LE(runs, *row.Invocations + row.Helpers);
        }
        if (row.Depth && row.Samples == 1) {
            const std::vector<float> depths = m_Device.Read<float>(depth);
            ASSERT_EQ(depths.size(), kPixels);
            EXPECT_EQ(std::ranges::count(depths, *row.Depth), static_cast<ptrdiff_t>(kPixels))
                << "first pixel " << depths[0];
        }
        if (row.Coloured) {
            const std::vector<uint32_t> coloured = ColouredSamples(colour, row.Samples);
            ASSERT_EQ(coloured.size(), kPixels);
            EXPECT_EQ(std::ranges::count(coloured, *row.Coloured), static_cast<ptrdiff_t>(kPixels))
                << "first pixel 0x" << std::hex << coloured[0];
        }
    }

    // For each pixel of the target, a bit for each sample whose red is not black.
    std::vector<uint32_t> ColouredSamples(const CResource& colour, uint32_t samples)
    {
        const CResource bits = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32_UINT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(bits)});
        m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend));
        m_Device.SetShaderResource(Stage::Pixel, 0, m_Device.CreateShaderResourceView(colour));
        const std::string dimension = samples == 1 ? "texture2d" : "texture2dms(" + std::to_string(samples) + ")";
        std::string reader = "ps_4_1; dcl_resource_" + dimension + " (float, float, float, float) t0; " +
                             "dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.x; dcl_temps 3; "
                             "ftoi r0.xy, v0.xyxx; mov r0.zw, l(0, 0, 0, 0); mov r2.x, l(0); ";
        for (uint32_t sample = 0; sample < samples; ++sample) {
            reader += (samples == 1 ? "ld r1.xyzw, r0.xyzw, t0.xyzw; "
                                    : "ldms r1.xyzw, r0.xyzw, t0.xyzw, l(" + std::to_string(sample) + "); ") +
                      "ne r1.x, r1.x, l(0.0); and r1.x, r1.x, l(" + std::to_string(1u << sample) +
                      "); or r2.x, r2.x, r1.x; ";
        }
        m_Device.SetShader(m_Device.CreateShader(reader + "mov o0.x, r2.x; ret"));
        m_Device.Draw(6);
        m_Device.SetShaderResource(Stage::Pixel, 0, {});
        return m_Device.Read<uint32_t>(bits);
    }
};

TEST_P(DepthStencilRules, OcclusionCountsAndDepthFollowWhereTheTestsStand)
{
    for (const SRow& row : kRows) {
        // Welk offers no eight-sample targets.
        constexpr uint32_t kMostWelkSamples = 4;
        if (std::string_view(GetParam().Profile) == "welk" &&
            (row.NeedsEarlyTestControl || row.Samples > kMostWelkSamples)) {
            continue;
        }
        Check(row);
    }
}

constexpr uint32_t kNoWrite = ~0u; // the shader writes no depth

struct SStoredDepth {
    const char* Name;
    DXGI_FORMAT Format;
    float Z;           // of the flat quad, in clip space
    uint32_t Expected; // as the depth buffer stores it: the depth bits alone
    float MinDepth = 0.0f;
    float MaxDepth = 1.0f;
    uint32_t ShaderDepth = kNoWrite; // bits of the float that oDepth gets
    int32_t DepthBias = 0;
    float DepthBiasClamp = 0.0f;
    bool DepthClip = true;
    float SlopeScaledDepthBias = 0.0f;
    float AlongX = 0.0f; // the quad's rise of z from its centre to its right edge
};

constexpr uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

const SStoredDepth kStoredDepths[] = {
    {"16-bit: 0.25 scales to 16383.75", DXGI_FORMAT_D16_UNORM, 0.25f, 16384},
    {"16-bit: 0.125 scales to 8191.875", DXGI_FORMAT_D16_UNORM, 0.125f, 8192},
    {"16-bit: the float nearest 1/3 scales to 21845.0002", DXGI_FORMAT_D16_UNORM, 1.0f / 3, 21845},
    {"16-bit: 1 is all ones", DXGI_FORMAT_D16_UNORM, 1.0f, 0xFFFF},
    {"24-bit: 0.25 scales to 4194303.75", DXGI_FORMAT_D24_UNORM_S8_UINT, 0.25f, 0x400000},
    {"24-bit: the float nearest 1/3 scales to 5592405.17", DXGI_FORMAT_D24_UNORM_S8_UINT, 1.0f / 3, 0x555555},
    {"24-bit: 1 is all ones", DXGI_FORMAT_D24_UNORM_S8_UINT, 1.0f, 0xFFFFFF},
    {"float: the float nearest 1/3 as it is", DXGI_FORMAT_D32_FLOAT, 1.0f / 3, Bits(1.0f / 3)},
    {"float with stencil: the float nearest 1/3 as it is", DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 1.0f / 3, Bits(1.0f / 3)},
    {"viewport [0.25, 0.75] maps 0.5 to 0.5", DXGI_FORMAT_D32_FLOAT, 0.5f, Bits(0.5f), 0.25f, 0.75f},
    {"viewport [0.25, 0.75] maps 1 to 0.75", DXGI_FORMAT_D32_FLOAT, 1.0f, Bits(0.75f), 0.25f, 0.75f},
    {"viewport [0.25, 0.75] maps 0 to 0.25", DXGI_FORMAT_D32_FLOAT, 0.0f, Bits(0.25f), 0.25f, 0.75f},
    {"a shader depth of 0.9 clamped to MaxDepth 0.75", DXGI_FORMAT_D32_FLOAT, 0.5f, Bits(0.75f), 0.25f, 0.75f,
     Bits(0.9f)},
    {"a shader depth of -1 clamped to MinDepth 0.25", DXGI_FORMAT_D32_FLOAT, 0.5f, Bits(0.25f), 0.25f, 0.75f,
     Bits(-1.0f)},
    {"a shader depth of NaN becomes MinDepth", DXGI_FORMAT_D32_FLOAT, 0.5f, Bits(0.25f), 0.25f, 0.75f, 0x7FC00000},
    {"a shader depth of 2 into 16 bits is all ones", DXGI_FORMAT_D16_UNORM, 0.5f, 0xFFFF, 0.0f, 1.0f, Bits(2.0f)},
    {"a shader depth of 0.25 into 16 bits", DXGI_FORMAT_D16_UNORM, 0.5f, 16384, 0.0f, 1.0f, Bits(0.25f)},
    {"16-bit bias 100 over 0.25: 16383.75 + 100", DXGI_FORMAT_D16_UNORM, 0.25f, 16484, 0.0f, 1.0f, kNoWrite, 100},
    {"16-bit bias -30000 clamped to -0.125 over 0.25", DXGI_FORMAT_D16_UNORM, 0.25f, 8192, 0.0f, 1.0f, kNoWrite, -30000,
     -0.125f},
    {"float bias 4 over 0.25 adds 4 * 2^-25", DXGI_FORMAT_D32_FLOAT, 0.25f, Bits(0.25f) + 4, 0.0f, 1.0f, kNoWrite, 4},
    {"float bias -4 over 0.25 takes 2^-23", DXGI_FORMAT_D32_FLOAT, 0.25f, Bits(0.25f) - 8, 0.0f, 1.0f, kNoWrite, -4},
    {"float bias 4 over 0.25 clamped to 2^-24", DXGI_FORMAT_D32_FLOAT, 0.25f, Bits(0.25f) + 2, 0.0f, 1.0f, kNoWrite, 4,
     0x1p-24f},
    // 0.25 + 30000 / 65535 scales to 46383.75, where a unit of 2^-16 would give 46383.05.
    {"16-bit bias 30000 over 0.25 in units of 1/65535", DXGI_FORMAT_D16_UNORM, 0.25f, 46384, 0.0f, 1.0f, kNoWrite,
     30000},
    // The float nearest 1 / (2^24 - 1) is 2^-24 + 2^-47; 2^23 of it over 0.25 is 0.75 + 2^-24, which scales to
    // 12582912.25, where a unit of 2^-24 would give 12582911.25.
    {"24-bit bias 2^23 over 0.25 in units of 1/(2^24 - 1)", DXGI_FORMAT_D24_UNORM_S8_UINT, 0.25f, 12582912, 0.0f, 1.0f,
     kNoWrite, 1 << 23},
    {"16-bit bias 100 with a negative clamp keeps its positive bias", DXGI_FORMAT_D16_UNORM, 0.25f, 16484, 0.0f, 1.0f,
     kNoWrite, 100, -0.125f},
    // z = 0.8 maps to 0.6, whose unit is 2^-24: 2^22 of it lifts it to 0.85, past MaxDepth.
    {"float bias past MaxDepth 0.75 is clamped to it", DXGI_FORMAT_D32_FLOAT, 0.8f, Bits(0.75f), 0.0f, 0.75f, kNoWrite,
     1 << 22},
    // The float unit follows the exponent of the primitive's largest depth, 2^(e - 23), one step of that depth.
    {"float bias 8 over 0.1, exponent -4, adds 8 * 2^-27", DXGI_FORMAT_D32_FLOAT, 0.1f, Bits(0.1f) + 8, 0.0f, 1.0f,
     kNoWrite, 8},
    {"float bias -1 over 1, exponent 0, takes 2^-23", DXGI_FORMAT_D32_FLOAT, 1.0f, Bits(1.0f) - 2, 0.0f, 1.0f, kNoWrite,
     -1},
    {"float bias 3 over 2^-20 adds 3 * 2^-43", DXGI_FORMAT_D32_FLOAT, 0x1p-20f, Bits(0x1p-20f) + 3, 0.0f, 1.0f,
     kNoWrite, 3},
    {"float with stencil: bias 8 over 0.1 adds 8 * 2^-27", DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 0.1f, Bits(0.1f) + 8, 0.0f,
     1.0f, kNoWrite, 8},
    // Without depth clipping what lies beyond the range takes its nearest limit; with it, it is not drawn.
    {"no depth clip: z 1.5 into 16 bits is all ones", DXGI_FORMAT_D16_UNORM, 1.5f, 0xFFFF, 0.0f, 1.0f, kNoWrite, 0,
     0.0f, false},
    {"no depth clip: z -0.5 into 24 bits is MinDepth 0.25", DXGI_FORMAT_D24_UNORM_S8_UINT, -0.5f, 0x400000, 0.25f,
     0.75f, kNoWrite, 0, 0.0f, false},
    {"no depth clip: z 1.5 into float is MaxDepth 0.75", DXGI_FORMAT_D32_FLOAT, 1.5f, Bits(0.75f), 0.25f, 0.75f,
     kNoWrite, 0, 0.0f, false},
    {"no depth clip: z -3 into float with stencil is MinDepth 0.25", DXGI_FORMAT_D32_FLOAT_S8X24_UINT, -3.0f,
     Bits(0.25f), 0.25f, 0.75f, kNoWrite, 0, 0.0f, false},
    {"no depth clip: z -0.5 into 16 bits is MinDepth 0.5", DXGI_FORMAT_D16_UNORM, -0.5f, 0x8000, 0.5f, 1.0f, kNoWrite,
     0, 0.0f, false},
    {"depth clip: z 1.5 is not drawn", DXGI_FORMAT_D32_FLOAT, 1.5f, Bits(0.0f)},
    {"depth clip: z -0.5 is not drawn into 24 bits", DXGI_FORMAT_D24_UNORM_S8_UINT, -0.5f, 0},
    // A viewport whose MinDepth and MaxDepth are equal maps every depth to that value.
    {"MinDepth = MaxDepth = 0.5 maps z 0.25 to 0.5", DXGI_FORMAT_D32_FLOAT, 0.25f, Bits(0.5f), 0.5f, 0.5f},
    {"MinDepth = MaxDepth = 0.25 maps z 0.9 into 16 bits", DXGI_FORMAT_D16_UNORM, 0.9f, 16384, 0.25f, 0.25f},
    {"MinDepth = MaxDepth = 0.25 holds a shader depth of 0.9", DXGI_FORMAT_D32_FLOAT, 0.5f, Bits(0.25f), 0.25f, 0.25f,
     Bits(0.9f)},
    {"a shader depth of +INF is MaxDepth", DXGI_FORMAT_D32_FLOAT, 0.5f, Bits(0.75f), 0.25f, 0.75f, 0x7F800000},
    {"a shader depth of -INF into 24 bits is MinDepth", DXGI_FORMAT_D24_UNORM_S8_UINT, 0.5f, 0x400000, 0.25f, 0.75f,
     0xFF800000},
    // The slope term multiplies only when SlopeScaledDepthBias is not 0, in floats: INF over a flat quad is NaN, and
    // the clamp's min and max return the number beside a NaN.
    {"slope -INF over a sloped quad into 16 bits is MinDepth", DXGI_FORMAT_D16_UNORM, 0.5f, 16384, 0.25f, 0.75f,
     kNoWrite, 0, 0.0f, true, -INFINITY, 0.25f},
    {"slope +INF over a flat quad is NaN, which becomes MinDepth", DXGI_FORMAT_D32_FLOAT, 0.5f, Bits(0.25f), 0.25f,
     0.75f, kNoWrite, 0, 0.0f, true, INFINITY},
    {"slope NaN clamped to 2^-10 adds the clamp", DXGI_FORMAT_D32_FLOAT, 0.5f, Bits(0.5f) + (1 << 14), 0.0f, 1.0f,
     kNoWrite, 0, 0x1p-10f, true, NAN},
    // 0.375 scales to 24575.625.
    {"16-bit: slope +INF over a flat quad clamped to -0.125 takes it", DXGI_FORMAT_D16_UNORM, 0.5f, 24576, 0.0f, 1.0f,
     kNoWrite, 0, -0.125f, true, INFINITY},
};

// The depth bits of each pixel of a depth buffer of the format, as the buffer stores them.
std::vector<uint32_t> DepthBits(CDevice& device, const CResource& depth, DXGI_FORMAT format)
{
    std::vector<uint32_t> bits;
    if (format == DXGI_FORMAT_D16_UNORM) {
        for (const uint16_t value : device.Read<uint16_t>(depth)) {
            bits.push_back(value);
        }
        return bits;
    }
    const std::vector<uint32_t> words = device.Read<uint32_t>(depth);
    const size_t stride = format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT ? 2 : 1;
    const uint32_t mask = format == DXGI_FORMAT_D24_UNORM_S8_UINT ? 0xFFFFFF : ~0u;
    for (size_t i = 0; i < words.size(); i += stride) {
        bits.push_back(words[i] & mask);
    }
    return bits;
}

TEST_P(DepthStencilRules, EachFormatStoresTheDepthThatTheViewportClampAndBiasGive)
{
    const CRenderTargetView target = TestDepthAlways();
    for (const SStoredDepth& row : kStoredDepths) {
        SCOPED_TRACE(row.Name);
        CResource depth;
        const CDepthStencilView view = BindDepth(target, row.Format, depth);
        m_Device.Clear(view, 0.0f, 0);
        m_Device.SetViewports({{0, 0, kSize, kSize, row.MinDepth, row.MaxDepth}});
        D3D10_DDI_RASTERIZER_DESC raster = kDefaultRasterizer;
        raster.DepthBias = row.DepthBias;
        raster.DepthBiasClamp = row.DepthBiasClamp;
        raster.SlopeScaledDepthBias = row.SlopeScaledDepthBias;
        raster.DepthClipEnable = row.DepthClip;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(raster));
        SetQuad(row.Z, row.AlongX);
        const std::string written = row.ShaderDepth == kNoWrite
                                        ? std::string()
                                        : "dcl_output oDepth; mov oDepth, l(" + std::to_string(row.ShaderDepth) + ");";
        m_Device.SetShader(
            m_Device.CreateShader("ps_4_0; dcl_output o0.xyzw; " + written + "mov o0, l(1.0, 1.0, 1.0, 1.0); ret"));
        m_Device.Draw(6);
        const std::vector<uint32_t> bits = DepthBits(m_Device, depth, row.Format);
        ASSERT_EQ(bits.size(), kPixels);
        EXPECT_EQ(std::ranges::count(bits, row.Expected), static_cast<ptrdiff_t>(kPixels))
            << "first pixel 0x" << std::hex << bits[0] << ", expected 0x" << row.Expected;
    }
}

// Mixed: the quad with its second triangle reversed.
enum class Primitives { Solid, Wireframe, Lines, Points, Mixed };

struct SBiasCase {
    const char* Name;
    DXGI_FORMAT Format;
    float AlongX; // the rise of z in clip space from the centre to the right edge
    float AlongY; // and to the top edge
    int32_t DepthBias;
    float SlopeScaledDepthBias;
    float DepthBiasClamp = 0.0f;
    Primitives Drawn = Primitives::Solid;
    bool WireframeFill = false; // for lines and points, which the fill mode leaves as they are
};

// Over 16 pixels a rise of 0.25 from the centre to the edge is a slope of 1/32 a pixel, 0.125 one of 1/64. Every
// primitive's largest depth lies in [0.5, 1), where a float depth's unit is 2^-24.
const SBiasCase kBiasCases[] = {
    {"slope 2 over 1/32 along x adds 1/16", DXGI_FORMAT_D32_FLOAT, 0.25f, 0.125f, 0, 2.0f},
    {"slope 2 over 1/32 along y, the steeper, adds 1/16", DXGI_FORMAT_D32_FLOAT, 0.125f, 0.25f, 0, 2.0f},
    {"slope -2 takes 1/16", DXGI_FORMAT_D32_FLOAT, 0.25f, -0.125f, 0, -2.0f},
    {"slope 2 clamped to 1/32", DXGI_FORMAT_D32_FLOAT, 0.25f, 0.125f, 0, 2.0f, 0.03125f},
    {"slope 2 under a negative clamp keeps 1/16", DXGI_FORMAT_D32_FLOAT, 0.25f, 0.125f, 0, 2.0f, -0.03125f},
    {"slope -2 clamped to -1/32", DXGI_FORMAT_D32_FLOAT, -0.25f, 0.125f, 0, -2.0f, -0.03125f},
    {"constant 1024 and slope 2 add", DXGI_FORMAT_D32_FLOAT, 0.25f, 0.125f, 1024, 2.0f},
    {"a constant alone over a sloped quad", DXGI_FORMAT_D32_FLOAT, 0.25f, 0.125f, 1024, 0.0f},
    {"16-bit: constant 1000 and slope 2 add", DXGI_FORMAT_D16_UNORM, 0.25f, 0.125f, 1000, 2.0f},
    {"16-bit: constant 1000 and slope 2, clamped to 1/32", DXGI_FORMAT_D16_UNORM, 0.25f, 0.125f, 1000, 2.0f, 0.03125f},
    {"wireframe edges of a flat quad take the constant", DXGI_FORMAT_D32_FLOAT, 0, 0, 1 << 20, 2.0f, 0.0f,
     Primitives::Wireframe},
    {"lines take no bias", DXGI_FORMAT_D32_FLOAT, 0, 0, 1 << 20, 2.0f, 0.0f, Primitives::Lines},
    {"points take no bias", DXGI_FORMAT_D32_FLOAT, 0, 0, 1 << 20, 2.0f, 0.0f, Primitives::Points},
    {"lines under a wireframe fill take no bias", DXGI_FORMAT_D32_FLOAT, 0, 0, 1 << 20, 2.0f, 0.0f, Primitives::Lines,
     true},
    {"points under a wireframe fill take no bias", DXGI_FORMAT_D16_UNORM, 0, 0, 1000, 2.0f, 0.0f, Primitives::Points,
     true},
    {"16-bit: wireframe edges take the constant", DXGI_FORMAT_D16_UNORM, 0, 0, 1000, 0.0f, 0.0f, Primitives::Wireframe},
};

// Direct3D's bias of the case, worked out in floats as the rule says.
float BiasOf(const SBiasCase& row)
{
    if (row.Drawn == Primitives::Lines || row.Drawn == Primitives::Points) {
        return 0.0f;
    }
    constexpr float kPixelsFromCentreToEdge = kSize / 2;
    const float maxDepthSlope = std::max(std::abs(row.AlongX), std::abs(row.AlongY)) / kPixelsFromCentreToEdge;
    // The largest depth lies in [0.5, 1) in every row.
    const float unit = row.Format == DXGI_FORMAT_D16_UNORM ? static_cast<float>(1.0 / 65535) : 0x1p-24f;
    const float slope = row.SlopeScaledDepthBias != 0 ? row.SlopeScaledDepthBias * maxDepthSlope : 0.0f;
    const float bias = static_cast<float>(row.DepthBias) * unit + slope;
    if (row.DepthBiasClamp > 0) {
        return std::min(row.DepthBiasClamp, bias);
    }
    return row.DepthBiasClamp < 0 ? std::max(row.DepthBiasClamp, bias) : bias;
}

TEST_P(DepthStencilRules, DepthBiasAddsItsConstantAndSlopeTermsToSolidAndWireframeTrianglesAlone)
{
    const CRenderTargetView target = TestDepthAlways();
    m_Device.SetShader(m_Device.CreateShader(std::string("ps_4_0; ") + kOpaque));
    for (const SBiasCase& row : kBiasCases) {
        SCOPED_TRACE(row.Name);
        CResource depth;
        const CDepthStencilView view = BindDepth(target, row.Format, depth);
        m_Device.Clear(view, 1.0f, 0);
        D3D10_DDI_RASTERIZER_DESC raster = kDefaultRasterizer;
        raster.CullMode = D3D10_DDI_CULL_NONE;
        raster.FillMode =
            row.Drawn == Primitives::Wireframe || row.WireframeFill ? D3D10_DDI_FILL_WIREFRAME : D3D10_DDI_FILL_SOLID;
        raster.DepthBias = row.DepthBias;
        raster.SlopeScaledDepthBias = row.SlopeScaledDepthBias;
        raster.DepthBiasClamp = row.DepthBiasClamp;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(raster));
        SetQuad(kQuadDepth, row.AlongX, row.AlongY);
        if (row.Drawn == Primitives::Lines || row.Drawn == Primitives::Points) {
            DrawLinesOrPoints(row.Drawn == Primitives::Lines, kQuadDepth);
        } else {
            m_Device.Draw(6);
        }
        const float bias = BiasOf(row);
        const bool unorm = row.Format == DXGI_FORMAT_D16_UNORM;
        const std::vector<uint32_t> bits = DepthBits(m_Device, depth, row.Format);
        ASSERT_EQ(bits.size(), kPixels);
        uint32_t drawn = 0;
        for (uint32_t i = 0; i < kPixels; ++i) {
            const uint32_t x = i % kSize;
            const uint32_t y = i / kSize;
            const float centreX = (x + 0.5f) / (kSize / 2) - 1;
            const float centreY = 1 - (y + 0.5f) / (kSize / 2);
            const float expected = kQuadDepth + row.AlongX * centreX + row.AlongY * centreY + bias;
            if (unorm && bits[i] != 0xFFFF) {
                // Within a unit of the rounding of the scaled depth; all ones is the clear, where nothing was drawn.
                const double scaled = static_cast<double>(expected) * 65535;
                EXPECT_NEAR(bits[i], std::floor(scaled + 0.5), 1.0) << "pixel " << x << ", " << y;
                ++drawn;
            }
            if (unorm) {
                continue;
            }
            const float stored = std::bit_cast<float>(bits[i]);
            if (stored != 1.0f) {
                EXPECT_NEAR(stored, expected, 0x1p-20) << "pixel " << x << ", " << y;
                ++drawn;
            }
        }
        EXPECT_EQ(drawn == kPixels, row.Drawn == Primitives::Solid) << drawn << " pixels drawn";
        EXPECT_NE(drawn, 0u);
    }
}

struct SStencilCase {
    const char* Name;
    uint8_t Cleared;
    D3D10_DDI_STENCIL_OP Op; // on the outcome that the row's test and depth give
    uint8_t Expected;
    uint32_t Reference = 0x37;
    uint8_t ReadMask = 0xFF;
    uint8_t WriteMask = 0xFF;
    D3D10_DDI_COMPARISON_FUNC Test = D3D10_DDI_COMPARISON_ALWAYS;
    bool DepthFails = false;
    bool BackFacing = false; // the quad wound counter-clockwise, the front face's operations all INVERT
    bool DepthOff = false;   // DepthEnable false: the depth test counts as passed
};

constexpr SStencilCase kStencilCases[] = {
    {"KEEP", 0x5A, D3D10_DDI_STENCIL_OP_KEEP, 0x5A},
    {"ZERO", 0x5A, D3D10_DDI_STENCIL_OP_ZERO, 0x00},
    {"REPLACE", 0x5A, D3D10_DDI_STENCIL_OP_REPLACE, 0x37},
    {"INCR_SAT at 255 stays", 0xFF, D3D10_DDI_STENCIL_OP_INCR_SAT, 0xFF},
    {"INCR_SAT at 254", 0xFE, D3D10_DDI_STENCIL_OP_INCR_SAT, 0xFF},
    {"DECR_SAT at 0 stays", 0x00, D3D10_DDI_STENCIL_OP_DECR_SAT, 0x00},
    {"DECR_SAT at 1", 0x01, D3D10_DDI_STENCIL_OP_DECR_SAT, 0x00},
    {"INVERT", 0x5A, D3D10_DDI_STENCIL_OP_INVERT, 0xA5},
    {"INCR wraps 255 to 0", 0xFF, D3D10_DDI_STENCIL_OP_INCR, 0x00},
    {"DECR wraps 0 to 255", 0x00, D3D10_DDI_STENCIL_OP_DECR, 0xFF},
    {"REPLACE through the write mask 0x0F", 0xA0, D3D10_DDI_STENCIL_OP_REPLACE, 0xAF, 0xFF, 0xFF, 0x0F},
    {"INCR of 0x0F through the write mask 0xF0", 0x0F, D3D10_DDI_STENCIL_OP_INCR, 0x1F, 0x37, 0xFF, 0xF0},
    {"INVERT through the write mask 0x3C", 0x5A, D3D10_DDI_STENCIL_OP_INVERT, 0x66, 0x37, 0xFF, 0x3C},
    {"EQUAL through the read mask 0x0F passes 0x35 over 0x15", 0x15, D3D10_DDI_STENCIL_OP_REPLACE, 0x35, 0x35, 0x0F,
     0xFF, D3D10_DDI_COMPARISON_EQUAL},
    {"EQUAL through the read mask 0xFF fails 0x35 over 0x15", 0x15, D3D10_DDI_STENCIL_OP_INVERT, 0xEA, 0x35, 0xFF, 0xFF,
     D3D10_DDI_COMPARISON_EQUAL},
    {"GREATER compares the masked values: 0x3 > 0x2", 0x12, D3D10_DDI_STENCIL_OP_INCR, 0x13, 0xF3, 0x0F, 0xFF,
     D3D10_DDI_COMPARISON_GREATER},
    {"LESS fails 0x3 < 0x3 in the low bits", 0x13, D3D10_DDI_STENCIL_OP_INCR, 0x14, 0x33, 0x0F, 0xFF,
     D3D10_DDI_COMPARISON_LESS},
    {"a passing stencil over a failing depth takes the depth-fail operation", 0x40, D3D10_DDI_STENCIL_OP_DECR, 0x3F,
     0x37, 0xFF, 0xFF, D3D10_DDI_COMPARISON_ALWAYS, true},
    {"REPLACE stores the low byte of a reference above 255", 0x5A, D3D10_DDI_STENCIL_OP_REPLACE, 0xAB, 0x1AB},
    {"EQUAL compares the low byte of a reference above 255", 0xAB, D3D10_DDI_STENCIL_OP_INCR, 0xAC, 0x3AB, 0xFF, 0xFF,
     D3D10_DDI_COMPARISON_EQUAL},
    {"REPLACE through both masks stores the written bits of the reference", 0xF0, D3D10_DDI_STENCIL_OP_REPLACE, 0xF3,
     0x33, 0x0F, 0x0F, D3D10_DDI_COMPARISON_NOT_EQUAL},
    {"back face: INCR_SAT", 0xFE, D3D10_DDI_STENCIL_OP_INCR_SAT, 0xFF, 0x37, 0xFF, 0xFF, D3D10_DDI_COMPARISON_ALWAYS,
     false, true},
    {"back face: a failing LESS_EQUAL takes its fail operation", 0x20, D3D10_DDI_STENCIL_OP_DECR, 0x1F, 0x37, 0xFF,
     0xFF, D3D10_DDI_COMPARISON_LESS_EQUAL, false, true},
    {"back face: a passing stencil over a failing depth", 0x30, D3D10_DDI_STENCIL_OP_REPLACE, 0x37, 0x37, 0xFF, 0xFF,
     D3D10_DDI_COMPARISON_GREATER_EQUAL, true, true},
    {"DepthEnable off: a depth that LESS would fail takes the pass operation", 0x40, D3D10_DDI_STENCIL_OP_INCR, 0x41,
     0x37, 0xFF, 0xFF, D3D10_DDI_COMPARISON_ALWAYS, true, false, true},
    {"DepthEnable off, back face: the pass operation", 0x40, D3D10_DDI_STENCIL_OP_DECR, 0x3F, 0x37, 0xFF, 0xFF,
     D3D10_DDI_COMPARISON_ALWAYS, true, true, true},
};

// The outcome that Direct3D's comparison gives for the case.
bool StencilFails(const SStencilCase& row)
{
    const uint32_t reference = row.Reference & row.ReadMask & 0xFF;
    const uint32_t stored = row.Cleared & row.ReadMask;
    switch (row.Test) {
    case D3D10_DDI_COMPARISON_EQUAL:
        return reference != stored;
    case D3D10_DDI_COMPARISON_GREATER:
        return reference <= stored;
    case D3D10_DDI_COMPARISON_LESS:
        return reference >= stored;
    case D3D10_DDI_COMPARISON_LESS_EQUAL:
        return reference > stored;
    case D3D10_DDI_COMPARISON_GREATER_EQUAL:
        return reference < stored;
    case D3D10_DDI_COMPARISON_NOT_EQUAL:
        return reference == stored;
    default:
        return false;
    }
}

// Each case's operation sits on the outcome it names, the two others are ZERO, so a wrong pick shows.
TEST_P(DepthStencilRules, EachStencilOperationStoresItsResultThroughTheMasks)
{
    CResource depth;
    const CDepthStencilView view = BindStencilled(depth);
    D3D10_DDI_RASTERIZER_DESC bothFaces = kDefaultRasterizer;
    bothFaces.CullMode = D3D10_DDI_CULL_NONE;
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(bothFaces));
    for (const SStencilCase& row : kStencilCases) {
        SCOPED_TRACE(row.Name);
        const bool fails = StencilFails(row);
        const bool depthFails = row.DepthFails && !row.DepthOff;
        const auto on = [&](bool picked) { return picked ? row.Op : D3D10_DDI_STENCIL_OP_ZERO; };
        const D3D10_DDI_DEPTH_STENCILOP_DESC face = {on(fails), on(!fails && depthFails), on(!fails && !depthFails),
                                                     row.Test};
        D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
        state.DepthEnable = !row.DepthOff;
        state.DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ZERO;
        state.StencilEnable = true;
        state.StencilReadMask = row.ReadMask;
        state.StencilWriteMask = row.WriteMask;
        const D3D10_DDI_DEPTH_STENCILOP_DESC inverting = {D3D10_DDI_STENCIL_OP_INVERT, D3D10_DDI_STENCIL_OP_INVERT,
                                                          D3D10_DDI_STENCIL_OP_INVERT, row.Test};
        state.FrontFace = row.BackFacing ? inverting : face;
        state.BackFace = face;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(state), row.Reference);
        m_Device.Clear(view, row.DepthFails ? 0.25f : 1.0f, row.Cleared);
        SetQuad(kQuadDepth, 0, 0, row.BackFacing);
        m_Device.Draw(6);
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
        ASSERT_EQ(words.size(), kPixels);
        const auto stencilled = std::ranges::count_if(words, [&](uint32_t word) { return word >> 24 == row.Expected; });
        EXPECT_EQ(stencilled, static_cast<ptrdiff_t>(kPixels))
            << "first pixel 0x" << std::hex << (words[0] >> 24) << ", expected 0x" << uint32_t{row.Expected};
    }
}

struct SEarlyStencil {
    const char* Name;
    bool Early;
    D3D10_DDI_COMPARISON_FUNC Test; // of the stencil, whose pass operation is INCR and fail operation ZERO
    uint8_t Expected;               // the stencil left over the cleared 0x40
    uint64_t Passed;
    std::optional<uint64_t> Invocations = {};
};

constexpr uint8_t kStencilBeforeDiscard = 0x40;

const SEarlyStencil kEarlyStencils[] = {
    {"late: a discard takes back the pass operation", false, D3D10_DDI_COMPARISON_ALWAYS, 0x40, 0},
    {"early: a discard after the test keeps the pass operation", true, D3D10_DDI_COMPARISON_ALWAYS, 0x41, kPixels,
     kPixels},
    {"early: a failing stencil takes its fail operation and runs no shader", true, D3D10_DDI_COMPARISON_NEVER, 0x00, 0,
     0},
};

// A shader that discards every pixel, behind a stencil test forced before it or standing after it.
TEST_P(DepthStencilRules, AStencilTestForcedBeforeTheShaderKeepsItsOperationThroughADiscard)
{
    CResource depth;
    const CDepthStencilView view = BindStencilled(depth);
    for (const SEarlyStencil& row : kEarlyStencils) {
        SCOPED_TRACE(row.Name);
        D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
        state.StencilEnable = true;
        state.FrontFace = {D3D10_DDI_STENCIL_OP_ZERO, D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_INCR, row.Test};
        state.BackFace = state.FrontFace;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(state));
        m_Device.SetShader(PixelShader(row.Early, kDiscarding));
        m_Device.Clear(view, 1.0f, kStencilBeforeDiscard);
        const auto [passed, runs] = DrawCounted(1);
        EXPECT_EQ(passed, row.Passed);
        if (row.Invocations) {
            EXPECT_EQ(runs, *row.Invocations);
        }
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
        ASSERT_EQ(words.size(), kPixels);
        EXPECT_EQ(std::ranges::count_if(words, [&](uint32_t word) { return word >> 24 == row.Expected; }),
                  static_cast<ptrdiff_t>(kPixels))
            << "first pixel 0x" << std::hex << (words[0] >> 24);
    }
}

struct SFaceCase {
    const char* Name;
    Primitives Drawn;
    bool Reversed = false; // the quad's triangles wound the other way
    bool FrontCounterClockwise = false;
    bool Front; // which face's operations Direct3D applies
};

const SFaceCase kFaceCases[] = {
    {"a clockwise triangle is front-facing", Primitives::Solid, false, false, true},
    {"a counter-clockwise triangle is back-facing", Primitives::Solid, true, false, false},
    {"a counter-clockwise triangle is front-facing when that is asked", Primitives::Solid, true, true, true},
    {"a clockwise triangle is back-facing when counter-clockwise is front", Primitives::Solid, false, true, false},
    {"a wireframe triangle faces as its solid self", Primitives::Wireframe, true, false, false},
    {"lines are front-facing", Primitives::Lines, false, false, true},
    {"lines are front-facing whatever the winding asked", Primitives::Lines, false, true, true},
    {"points are front-facing", Primitives::Points, false, false, true},
    {"points are front-facing whatever the winding asked", Primitives::Points, false, true, true},
    {"one draw of a front and a back triangle takes each face's operations", Primitives::Mixed, false, false, true},
};

// The front face increments the stencil and the back face inverts it, so each drawn pixel shows which face it took.
TEST_P(DepthStencilRules, TheStencilTakesTheFaceOfTheTriangleAndTheFrontFaceForLinesAndPoints)
{
    constexpr uint8_t kCleared = 0x40;
    CResource depth;
    const CDepthStencilView view = BindStencilled(depth);
    D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
    state.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS;
    state.StencilEnable = true;
    state.FrontFace = {D3D10_DDI_STENCIL_OP_ZERO, D3D10_DDI_STENCIL_OP_ZERO, D3D10_DDI_STENCIL_OP_INCR,
                       D3D10_DDI_COMPARISON_ALWAYS};
    state.BackFace = {D3D10_DDI_STENCIL_OP_ZERO, D3D10_DDI_STENCIL_OP_ZERO, D3D10_DDI_STENCIL_OP_INVERT,
                      D3D10_DDI_COMPARISON_ALWAYS};
    m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(state));
    for (const SFaceCase& row : kFaceCases) {
        SCOPED_TRACE(row.Name);
        m_Device.Clear(view, 1.0f, kCleared);
        D3D10_DDI_RASTERIZER_DESC raster = kDefaultRasterizer;
        raster.CullMode = D3D10_DDI_CULL_NONE;
        raster.FillMode = row.Drawn == Primitives::Wireframe ? D3D10_DDI_FILL_WIREFRAME : D3D10_DDI_FILL_SOLID;
        raster.FrontCounterClockwise = row.FrontCounterClockwise;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(raster));
        if (row.Drawn == Primitives::Lines || row.Drawn == Primitives::Points) {
            DrawLinesOrPoints(row.Drawn == Primitives::Lines, kQuadDepth);
        } else if (row.Drawn == Primitives::Mixed) {
            // The first triangle, clockwise, covers the 120 pixels above the diagonal; the second, counter-clockwise,
            // the 136 on and below it, whose edge the top-left rule gives it.
            const std::array<std::array<float, 4>, 6> corners = {{{-1, 1, kQuadDepth, 1},
                                                                  {1, 1, kQuadDepth, 1},
                                                                  {-1, -1, kQuadDepth, 1},
                                                                  {1, 1, kQuadDepth, 1},
                                                                  {-1, -1, kQuadDepth, 1},
                                                                  {1, -1, kQuadDepth, 1}}};
            m_Device.SetVertexBuffer(
                0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(corners))),
                4 * sizeof(float));
            m_Device.Draw(6);
            const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
            constexpr ptrdiff_t kAbove = 120;
            EXPECT_EQ(std::ranges::count_if(words, [&](uint32_t word) { return word >> 24 == kCleared + 1u; }), kAbove);
            EXPECT_EQ(std::ranges::count_if(words, [&](uint32_t word) { return word >> 24 == uint8_t(~kCleared); }),
                      static_cast<ptrdiff_t>(kPixels) - kAbove);
            continue;
        } else {
            SetQuad(kQuadDepth, 0, 0, row.Reversed);
            m_Device.Draw(6);
        }
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
        ASSERT_EQ(words.size(), kPixels);
        const uint32_t expected = row.Front ? kCleared + 1 : static_cast<uint8_t>(~kCleared);
        const auto faced = std::ranges::count_if(words, [&](uint32_t word) { return word >> 24 == expected; });
        const auto untouched = std::ranges::count_if(words, [&](uint32_t word) { return word >> 24 == kCleared; });
        EXPECT_NE(faced, 0);
        EXPECT_EQ(faced + untouched, static_cast<ptrdiff_t>(kPixels))
            << "first pixel 0x" << std::hex << (words[0] >> 24);
        if (row.Drawn == Primitives::Solid) {
            EXPECT_EQ(faced, static_cast<ptrdiff_t>(kPixels));
        }
        if (row.Drawn == Primitives::Points) {
            constexpr ptrdiff_t kPoints = 3;
            EXPECT_EQ(faced, kPoints);
        }
    }
}

// Direct3D's comparison of an incoming depth with the stored one, the incoming on the left.
bool Passes(D3D10_DDI_COMPARISON_FUNC function, uint32_t incoming, uint32_t stored)
{
    switch (function) {
    case D3D10_DDI_COMPARISON_NEVER:
        return false;
    case D3D10_DDI_COMPARISON_LESS:
        return incoming < stored;
    case D3D10_DDI_COMPARISON_EQUAL:
        return incoming == stored;
    case D3D10_DDI_COMPARISON_LESS_EQUAL:
        return incoming <= stored;
    case D3D10_DDI_COMPARISON_GREATER:
        return incoming > stored;
    case D3D10_DDI_COMPARISON_NOT_EQUAL:
        return incoming != stored;
    case D3D10_DDI_COMPARISON_GREATER_EQUAL:
        return incoming >= stored;
    default:
        return true;
    }
}

// Each comparison, in each format, of a depth below, equal to and above the stored one. The depths are compared as
// the format stores them, so the rows keep away from a half of a unit: 0.25, 0.375 and 0.5 scale to 16383.75,
// 24575.625 and 32767.5 in 16 bits, where the last rounds up by the rule; in 24 bits to 4194303.75, 6291455.625 and
// 8388607.5.
TEST_P(DepthStencilRules, EveryComparisonComparesTheStoredDepths)
{
    constexpr float kStored = 0.375f;
    struct SFormat {
        DXGI_FORMAT Format;
        uint32_t Quantized[3]; // of 0.25, 0.375 and 0.5
    };
    const SFormat formats[] = {
        {DXGI_FORMAT_D16_UNORM, {16384, 24576, 32768}},
        {DXGI_FORMAT_D24_UNORM_S8_UINT, {4194304, 6291456, 8388608}},
        {DXGI_FORMAT_D32_FLOAT, {Bits(0.25f), Bits(kStored), Bits(0.5f)}},
    };
    constexpr float kIncoming[] = {0.25f, kStored, 0.5f};
    const CRenderTargetView target = TestDepthAlways();
    for (const SFormat& format : formats) {
        CResource depth;
        const CDepthStencilView view = BindDepth(target, format.Format, depth);
        for (uint32_t function = D3D10_DDI_COMPARISON_NEVER; function <= D3D10_DDI_COMPARISON_ALWAYS; ++function) {
            D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
            state.DepthFunc = static_cast<D3D10_DDI_COMPARISON_FUNC>(function);
            m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(state));
            for (uint32_t i = 0; i < std::size(kIncoming); ++i) {
                SCOPED_TRACE(testing::Message() << "format " << format.Format << ", comparison " << function
                                                << ", incoming " << kIncoming[i]);
                m_Device.Clear(view, kStored, 0);
                SetQuad(kIncoming[i]);
                const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
                m_Device.Begin(occlusion);
                m_Device.Draw(6);
                m_Device.End(occlusion);
                const bool passes = Passes(state.DepthFunc, format.Quantized[i], format.Quantized[1]);
                EXPECT_EQ(m_Device.GetData<uint64_t>(occlusion), passes ? kPixels : 0);
                const std::vector<uint32_t> bits = DepthBits(m_Device, depth, format.Format);
                EXPECT_EQ(std::ranges::count(bits, format.Quantized[passes ? i : 1]), static_cast<ptrdiff_t>(kPixels));
            }
        }
    }
}

// A draw a pixel, 256 of them in one frame, each with a stencil reference, a depth range and a state of its own: even
// draws replace the stencil with their reference, odd ones invert it, and each leaves the depth of its viewport,
// whatever the processor has run by then (Direct3D 11.3, 17.10, 17.12).
TEST_P(DepthStencilRules, HundredsOfDrawsEachKeepTheirOwnStateAndReference)
{
    std::vector<std::array<float, 4>> squares;
    for (uint32_t i = 0; i < kPixels; ++i) {
        const float left = static_cast<float>(i % kSize) / (kSize / 2) - 1;
        const float top = 1 - static_cast<float>(i / kSize) / (kSize / 2);
        const float right = left + 2.0f / kSize;
        const float bottom = top - 2.0f / kSize;
        for (const auto& [x, y] :
             {std::pair{left, top}, {right, top}, {left, bottom}, {right, top}, {right, bottom}, {left, bottom}}) {
            squares.push_back({x, y, 0.5f, 1});
        }
    }
    m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(squares))),
                             4 * sizeof(float));
    const CResource colour =
        m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CResource depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
                                                     .Width = kSize,
                                                     .Height = kSize,
                                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, view);
    m_Device.SetShader(m_Device.CreateShader(std::string("ps_4_0; ") + kOpaque));
    m_Device.Clear(view, 1.0f, 0x0F);
    D3D10_DDI_DEPTH_STENCIL_DESC replacing = kDefaultDepthStencil;
    replacing.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS;
    replacing.StencilEnable = true;
    replacing.FrontFace = replacing.BackFace = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP,
                                                D3D10_DDI_STENCIL_OP_REPLACE, D3D10_DDI_COMPARISON_ALWAYS};
    D3D10_DDI_DEPTH_STENCIL_DESC inverting = replacing;
    inverting.FrontFace.StencilPassOp = inverting.BackFace.StencilPassOp = D3D10_DDI_STENCIL_OP_INVERT;
    const CDepthStencilState states[] = {m_Device.CreateDepthStencilState(replacing),
                                         m_Device.CreateDepthStencilState(inverting)};
    const auto depthOf = [](uint32_t i) { return static_cast<float>(i) / kPixels; };
    for (uint32_t i = 0; i < kPixels; ++i) {
        m_Device.SetDepthStencilState(states[i % 2], i);
        m_Device.SetViewports({{0, 0, kSize, kSize, depthOf(i), depthOf(i)}});
        m_Device.Draw(6, 6 * i);
    }
    const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
    ASSERT_EQ(words.size(), 2 * kPixels);
    uint32_t wrong = 0;
    std::string first;
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint32_t stencil = i % 2 == 0 ? i : 0xF0;
        if (words[2 * i] != Bits(depthOf(i)) || (words[2 * i + 1] & 0xFF) != stencil) {
            if (wrong++ == 0) {
                first = "pixel " + std::to_string(i) + ": depth " + std::to_string(std::bit_cast<float>(words[2 * i])) +
                        ", stencil " + std::to_string(words[2 * i + 1] & 0xFF);
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << first;
}

struct SSampleDepthCase {
    const char* Name;
    uint32_t Samples;
    bool Sloped; // a second quad whose depth crosses the first's inside column 8, else a nearer quad's edge there
};

const SSampleDepthCase kSampleDepthCases[] = {
    {"two samples: a nearer quad's edge through the column", 2, false},
    {"two samples: a depth that crosses inside the column", 2, true},
    {"four samples: a nearer quad's edge through the column", 4, false},
    {"four samples: a depth that crosses inside the column", 4, true},
    {"eight samples: a nearer quad's edge through the column", 8, false},
    {"eight samples: a depth that crosses inside the column", 8, true},
};

// Each sample keeps a depth of its own, interpolated at its own position and tested alone. The standard patterns put
// half the samples of every count left of the pixel's centre and none on it, so a line x = 8.5 through the centres of
// column 8 parts its samples in two halves. Either the first draw covers x < 8.5 nearer than the second, or the
// second's depth falls below the first's exactly there: the second passes on 7.5 or 8.5 columns of samples.
TEST_P(DepthStencilRules, EachSampleTestsItsOwnDepth)
{
    D3D10_DDI_RASTERIZER_DESC raster = kDefaultRasterizer;
    raster.MultisampleEnable = true;
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(raster));
    constexpr float kCentreOfColumn8 = 0.0625f; // x = 8.5 in clip space
    for (const SSampleDepthCase& row : kSampleDepthCases) {
        if (std::string_view(GetParam().Profile) == "welk" && row.Samples > 4) {
            continue;
        }
        SCOPED_TRACE(row.Name);
        CResource depth;
        const CDepthStencilView view = BindFloatDepth(row.Samples, depth);
        m_Device.Clear(view, 1.0f);
        m_Device.SetShader(m_Device.CreateShader(std::string("ps_4_0; ") + kOpaque));
        const auto at = [](float x, float y, float z) { return std::array<float, 4>{x, y, z, 1}; };
        const float right = row.Sloped ? 1.0f : kCentreOfColumn8;
        const float firstDepth = row.Sloped ? kQuadDepth : 0.25f;
        const std::array<std::array<float, 4>, 6> first = {at(-1, 1, firstDepth),     at(right, 1, firstDepth),
                                                           at(-1, -1, firstDepth),    at(right, 1, firstDepth),
                                                           at(right, -1, firstDepth), at(-1, -1, firstDepth)};
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(first))), 4 * sizeof(float));
        m_Device.Draw(6);
        // Sloped: z = 0.5 + (x - 8.5) / 64 in pixels, below 0.5 left of the line.
        SetQuad(row.Sloped ? kQuadDepth - kCentreOfColumn8 / 8 : kQuadDepth, row.Sloped ? 0.125f : 0.0f);
        const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        m_Device.Begin(occlusion);
        m_Device.Draw(6);
        m_Device.End(occlusion);
        const uint64_t halfColumns = row.Sloped ? 17 : 15; // of samples, in each row
        EXPECT_EQ(m_Device.GetData<uint64_t>(occlusion), kSize * halfColumns * row.Samples / 2);
    }
}

struct SClearCase {
    const char* Name;
    DXGI_FORMAT Format;
    uint32_t Mip;
    uint32_t FirstSlice;
    uint32_t Slices;
    std::optional<float> Depth;
    std::optional<uint8_t> Stencil;
    uint32_t Flags = 0; // of the cleared view
};

const SClearCase kClearCases[] = {
    {"24-bit: the depth alone of the second slice", DXGI_FORMAT_D24_UNORM_S8_UINT, 0, 1, 1, 0.25f, {}},
    {"24-bit: the stencil alone of the last two slices of the second level",
     DXGI_FORMAT_D24_UNORM_S8_UINT,
     1,
     1,
     2,
     {},
     0x5A},
    {"24-bit: both of the first slice of the second level", DXGI_FORMAT_D24_UNORM_S8_UINT, 1, 0, 1, 0.25f, 0x5A},
    {"24-bit: the stencil alone of every slice of the first level", DXGI_FORMAT_D24_UNORM_S8_UINT, 0, 0, 3, {}, 0x5A},
    {"float: the depth alone of the last slice of the second level",
     DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
     1,
     2,
     1,
     0.25f,
     {}},
    {"float: the stencil alone of the first two slices", DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 0, 0, 2, {}, 0x5A},
    {"float: both of the middle slice", DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 0, 1, 1, 0.25f, 0x5A},
    {"16-bit: the depth of the middle slice of the second level", DXGI_FORMAT_D16_UNORM, 1, 1, 1, 0.25f, {}},
    // The read-only flags hold back the writes of draws alone.
    {"24-bit: both through a view whose planes are both read-only", DXGI_FORMAT_D24_UNORM_S8_UINT, 0, 0, 3, 0.25f, 0x5A,
     D3D11_DDI_CREATE_DSV_READ_ONLY_DEPTH | D3D11_DDI_CREATE_DSV_READ_ONLY_STENCIL},
    {"float: the depth through a view whose depth is read-only",
     DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
     1,
     0,
     3,
     0.25f,
     {},
     D3D11_DDI_CREATE_DSV_READ_ONLY_DEPTH},
    {"float: the stencil through a view whose stencil is read-only",
     DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
     0,
     1,
     1,
     {},
     0x5A,
     D3D11_DDI_CREATE_DSV_READ_ONLY_STENCIL},
    {"16-bit: the depth through a read-only view",
     DXGI_FORMAT_D16_UNORM,
     0,
     2,
     1,
     0.25f,
     {},
     D3D11_DDI_CREATE_DSV_READ_ONLY_DEPTH},
};

// A clear reaches the level and the slices of its view alone, and of them only the planes that it names; every other
// subresource and plane keeps what a first clear of the whole array gave (Direct3D 11.3, 5.2.3 and the clear's flags).
TEST_P(DepthStencilRules, AClearOfAViewReachesItsLevelSlicesAndPlanesAlone)
{
    constexpr uint32_t kSlices = 3;
    constexpr uint32_t kLevels = 2;
    constexpr float kFirstDepth = 1.0f;
    constexpr uint8_t kFirstStencil = 0x11;
    for (const SClearCase& row : kClearCases) {
        SCOPED_TRACE(row.Name);
        const CResource depth = m_Device.CreateResource({.Format = row.Format,
                                                         .Width = kSize,
                                                         .Height = kSize,
                                                         .MipLevels = kLevels,
                                                         .ArraySize = kSlices,
                                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        const bool hasStencil = row.Format != DXGI_FORMAT_D16_UNORM;
        for (uint32_t mip = 0; mip < kLevels; ++mip) {
            m_Device.Clear(m_Device.CreateDepthStencilView(depth, {.FirstMip = mip}), kFirstDepth,
                           hasStencil ? std::optional<uint8_t>(kFirstStencil) : std::nullopt);
        }
        m_Device.Clear(
            m_Device.CreateDepthStencilView(
                depth, {.FirstMip = row.Mip, .First = row.FirstSlice, .Count = row.Slices, .Flags = row.Flags}),
            row.Depth, row.Stencil);
        for (uint32_t slice = 0; slice < kSlices; ++slice) {
            for (uint32_t mip = 0; mip < kLevels; ++mip) {
                const bool cleared = mip == row.Mip && slice >= row.FirstSlice && slice < row.FirstSlice + row.Slices;
                const float depthLeft = cleared && row.Depth ? *row.Depth : kFirstDepth;
                const uint32_t stencilLeft = cleared && row.Stencil ? *row.Stencil : kFirstStencil;
                const uint32_t subresource = mip + slice * kLevels;
                const uint32_t pixels = (kSize >> mip) * (kSize >> mip);
                // 0.25 scales to 16383.75 and 4194303.75.
                uint32_t wrong = 0;
                if (row.Format == DXGI_FORMAT_D16_UNORM) {
                    const uint16_t expected = depthLeft == 1.0f ? 0xFFFF : 16384;
                    const std::vector<uint16_t> values = m_Device.Read<uint16_t>(depth, subresource);
                    ASSERT_EQ(values.size(), pixels);
                    wrong =
                        static_cast<uint32_t>(std::ranges::count_if(values, [&](uint16_t v) { return v != expected; }));
                } else if (row.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
                    const uint32_t expected = (depthLeft == 1.0f ? 0xFFFFFFu : 4194304u) | stencilLeft << 24;
                    const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth, subresource);
                    ASSERT_EQ(words.size(), pixels);
                    wrong =
                        static_cast<uint32_t>(std::ranges::count_if(words, [&](uint32_t w) { return w != expected; }));
                } else {
                    const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth, subresource);
                    ASSERT_EQ(words.size(), 2 * pixels);
                    for (uint32_t i = 0; i < pixels; ++i) {
                        wrong += words[2 * i] != Bits(depthLeft) || (words[2 * i + 1] & 0xFF) != stencilLeft;
                    }
                }
                EXPECT_EQ(wrong, 0u) << "level " << mip << ", slice " << slice;
            }
        }
    }
}

struct SReadOnlyCase {
    const char* Name;
    uint32_t Flags;           // of the depth-stencil view
    bool WithStencilFormat32; // the float depth with stencil, else the 24-bit one
    bool ReadsStencil;        // the shader reads the stencil plane, else the depth
};

constexpr uint32_t kReadOnlyDepth = D3D11_DDI_CREATE_DSV_READ_ONLY_DEPTH;
constexpr uint32_t kReadOnlyStencil = D3D11_DDI_CREATE_DSV_READ_ONLY_STENCIL;

const SReadOnlyCase kReadOnlyCases[] = {
    {"24-bit: read-only depth, the shader reading the depth", kReadOnlyDepth, false, false},
    {"24-bit: read-only stencil, the shader reading the stencil", kReadOnlyStencil, false, true},
    {"24-bit: both read-only, the shader reading the depth", kReadOnlyDepth | kReadOnlyStencil, false, false},
    {"24-bit: both read-only, the shader reading the stencil", kReadOnlyDepth | kReadOnlyStencil, false, true},
    {"float: read-only depth, the shader reading the depth", kReadOnlyDepth, true, false},
    {"float: both read-only, the shader reading the depth", kReadOnlyDepth | kReadOnlyStencil, true, false},
    {"float: read-only stencil, the shader reading the stencil", kReadOnlyStencil, true, true},
    {"float: both read-only, the shader reading the stencil", kReadOnlyDepth | kReadOnlyStencil, true, true},
};

// A view's read-only flag turns off the writes of its plane whatever the state asks, while the tests still run, and
// a shader reads the same plane in the same draws, seeing what the clear before them left (Direct3D 11.3, 17.13).
// Two draws at 0.25 over a clear to 0.75: the second passes LESS again only where the depth was not written.
TEST_P(DepthStencilRules, AReadOnlyViewTestsWithoutWritingWhileAShaderReadsTheSamePlane)
{
    constexpr float kCleared = 0.75f;
    constexpr float kDrawn = 0.25f;
    constexpr uint8_t kClearedStencil = 0x20;
    constexpr uint8_t kReference = 0x55;
    D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
    state.StencilEnable = true;
    state.FrontFace = state.BackFace = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP,
                                        D3D10_DDI_STENCIL_OP_REPLACE, D3D10_DDI_COMPARISON_ALWAYS};
    const CDepthStencilState replacing = m_Device.CreateDepthStencilState(state);
    SetQuad(kDrawn);
    for (const SReadOnlyCase& row : kReadOnlyCases) {
        SCOPED_TRACE(row.Name);
        m_Device.SetDepthStencilState(replacing, kReference);
        const DXGI_FORMAT typeless =
            row.WithStencilFormat32 ? DXGI_FORMAT_R32G8X24_TYPELESS : DXGI_FORMAT_R24G8_TYPELESS;
        const DXGI_FORMAT format =
            row.WithStencilFormat32 ? DXGI_FORMAT_D32_FLOAT_S8X24_UINT : DXGI_FORMAT_D24_UNORM_S8_UINT;
        const DXGI_FORMAT plane =
            row.ReadsStencil
                ? (row.WithStencilFormat32 ? DXGI_FORMAT_X32_TYPELESS_G8X24_UINT : DXGI_FORMAT_X24_TYPELESS_G8_UINT)
                : (row.WithStencilFormat32 ? DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS : DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
        const CResource depth =
            m_Device.CreateResource({.Format = typeless,
                                     .Width = kSize,
                                     .Height = kSize,
                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
        const CDepthStencilView writable = m_Device.CreateDepthStencilView(depth, {.Format = format});
        m_Device.Clear(writable, kCleared, kClearedStencil);
        const CDepthStencilView readOnly =
            m_Device.CreateDepthStencilView(depth, {.Format = format, .Flags = row.Flags});
        const CResource colour =
            m_Device.CreateResource({.Format = row.ReadsStencil ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R32_FLOAT,
                                     .Width = kSize,
                                     .Height = kSize,
                                     .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, readOnly);
        m_Device.SetShaderResource(Stage::Pixel, 0, m_Device.CreateShaderResourceView(depth, {.Format = plane}));
        const std::string type = row.ReadsStencil ? "uint" : "float";
        m_Device.SetShader(m_Device.CreateShader(
            "ps_4_0; dcl_resource_texture2d (" + type + ", " + type + ", " + type + ", " + type +
            ") t0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 1; "
            "ftoi r0.xy, v0.xyxx; mov r0.zw, l(0, 0, 0, 0); ld r0.xyzw, r0.xyzw, t0.xyzw; mov o0, r0." +
            (row.ReadsStencil ? "yyyy" : "xxxx") + "; ret"));
        const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        m_Device.Begin(occlusion);
        m_Device.Draw(6);
        m_Device.Draw(6);
        m_Device.End(occlusion);
        m_Device.SetShaderResource(Stage::Pixel, 0, {});

        const bool depthWritten = (row.Flags & kReadOnlyDepth) == 0;
        const bool stencilWritten = (row.Flags & kReadOnlyStencil) == 0;
        EXPECT_EQ(m_Device.GetData<uint64_t>(occlusion), (depthWritten ? 1 : 2) * kPixels);
        const float left = depthWritten ? kDrawn : kCleared;
        const uint32_t stencil = stencilWritten ? kReference : kClearedStencil;
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
        ASSERT_EQ(words.size(), (row.WithStencilFormat32 ? 2 : 1) * kPixels);
        // 0.25 and 0.75 scale to 4194303.75 and 12582911.25 in 24 bits.
        const uint32_t depthBits = row.WithStencilFormat32 ? Bits(left) : (depthWritten ? 4194304u : 12582911u);
        uint32_t wrong = 0;
        std::string first;
        for (uint32_t i = 0; i < kPixels; ++i) {
            const uint32_t storedDepth = row.WithStencilFormat32 ? words[2 * i] : words[i] & 0xFFFFFF;
            const uint32_t storedStencil = row.WithStencilFormat32 ? words[2 * i + 1] & 0xFF : words[i] >> 24;
            if (storedDepth != depthBits || storedStencil != stencil) {
                if (wrong++ == 0) {
                    first = "pixel " + std::to_string(i) + ": depth " + std::to_string(storedDepth) + ", stencil " +
                            std::to_string(storedStencil);
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << first << "; expected depth " << depthBits << ", stencil " << stencil;
        // What the shader read is what the clear left, whatever the draws wrote.
        if (row.ReadsStencil) {
            const std::vector<uint32_t> read = m_Device.Read<uint32_t>(colour);
            EXPECT_EQ(std::ranges::count(read, kClearedStencil), static_cast<ptrdiff_t>(kPixels)) << read[0];
        } else {
            const float expected = row.WithStencilFormat32 ? kCleared : static_cast<float>(12582911.0 / 16777215.0);
            const std::vector<float> read = m_Device.Read<float>(colour);
            EXPECT_EQ(std::ranges::count_if(read, [&](float value) { return std::abs(value - expected) < 1e-6f; }),
                      static_cast<ptrdiff_t>(kPixels))
                << read[0];
        }

        // The same state through the writable view writes both planes again: 0.125 passes LESS over all that is left.
        m_Device.SetDepthStencilState(replacing, kReference + 1);
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, writable);
        SetQuad(0.125f);
        m_Device.Draw(6);
        SetQuad(kDrawn);
        const std::vector<uint32_t> after = m_Device.Read<uint32_t>(depth);
        // 0.125 scales to 2097151.875 in 24 bits.
        const uint32_t writtenDepth = row.WithStencilFormat32 ? Bits(0.125f) : 2097152u;
        const auto written = std::ranges::count_if(std::views::iota(0u, kPixels), [&](uint32_t i) {
            return row.WithStencilFormat32
                       ? after[2 * i] == writtenDepth && (after[2 * i + 1] & 0xFF) == kReference + 1u
                       : (after[i] & 0xFFFFFF) == writtenDepth && after[i] >> 24 == kReference + 1u;
        });
        EXPECT_EQ(written, static_cast<ptrdiff_t>(kPixels)) << "after the writable view";
    }
}

// Reading the stencil through a view, with no depth view bound, leaves both planes of every format as they were: the
// view reads the stencil, in the pixel and the vertex stage, and nothing that brings it where the view reads it lands
// on the depth (Direct3D 11.3, 17.13).
TEST_P(DepthStencilRules, AShaderReadingTheStencilLeavesBothPlanes)
{
    constexpr float kCleared = 0.75f;
    constexpr uint8_t kClearedStencil = 0x20;
    const CShader reader = m_Device.CreateShader(
        "ps_4_0; dcl_resource_texture2d (uint, uint, uint, uint) t0; dcl_input_ps_siv linear noperspective v0.xy, "
        "position; dcl_output o0.xyzw; dcl_temps 1; ftoi r0.xy, v0.xyxx; mov r0.zw, l(0, 0, 0, 0); "
        "ld r0.xyzw, r0.xyzw, t0.xyzw; mov o0, r0.yyyy; ret");
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "float depth with stencil" : "24-bit depth with stencil");
        const CResource depth =
            m_Device.CreateResource({.Format = wide ? DXGI_FORMAT_R32G8X24_TYPELESS : DXGI_FORMAT_R24G8_TYPELESS,
                                     .Width = kSize,
                                     .Height = kSize,
                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
        m_Device.Clear(m_Device.CreateDepthStencilView(
                           depth, {.Format = wide ? DXGI_FORMAT_D32_FLOAT_S8X24_UINT : DXGI_FORMAT_D24_UNORM_S8_UINT}),
                       kCleared, kClearedStencil);
        const CResource colour = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32_UINT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)});
        const CShaderResourceView stencilView = m_Device.CreateShaderResourceView(
            depth, {.Format = wide ? DXGI_FORMAT_X32_TYPELESS_G8X24_UINT : DXGI_FORMAT_X24_TYPELESS_G8_UINT});
        m_Device.SetShaderResource(Stage::Pixel, 0, stencilView);
        m_Device.SetShader(reader);
        m_Device.Draw(6);
        m_Device.SetShaderResource(Stage::Pixel, 0, {});
        const std::vector<uint32_t> read = m_Device.Read<uint32_t>(colour);
        EXPECT_EQ(std::ranges::count(read, uint32_t{kClearedStencil}), static_cast<ptrdiff_t>(kPixels)) << read[0];

        // The vertex stage reads it too, one texel streamed out.
        const CResource point = BindStreamedPointShader(
            m_Device,
            Shader::Assemble("vs_4_0; dcl_resource_texture2d (uint, uint, uint, uint) t0; dcl_input v0.xyzw; "
                             "dcl_output o0.xyzw; ld o0.xyzw, v0.xyzw, t0.xyzw; ret"),
            1);
        const std::vector<Shader::Registers> texel = {{{{3, 5, 0, 0}}}};
        BindRegisterVertices(m_Device, texel, 1);
        m_Device.SetShaderResource(Stage::Vertex, 0, stencilView);
        const CResource streamed =
            m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(4, 0xDEADBEEF));
        m_Device.SetStreamOutputTargets({streamed});
        m_Device.Draw(1);
        m_Device.SetStreamOutputTargets({});
        m_Device.SetShaderResource(Stage::Vertex, 0, {});
        EXPECT_EQ(m_Device.Read<uint32_t>(streamed)[1], kClearedStencil) << "through the vertex stage";
        m_Device.SetShader(Stage::Geometry, {});
        SetUp(); // the quad's drawing state again
        // 0.75 scales to 12582911.25 in 24 bits.
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
        ASSERT_EQ(words.size(), (wide ? 2 : 1) * kPixels);
        const auto kept = std::ranges::count_if(std::views::iota(0u, kPixels), [&](uint32_t i) {
            return wide ? words[2 * i] == Bits(kCleared) && (words[2 * i + 1] & 0xFF) == kClearedStencil
                        : words[i] == (12582911u | uint32_t{kClearedStencil} << 24);
        });
        EXPECT_EQ(kept, static_cast<ptrdiff_t>(kPixels));
    }
}

struct SUntestedCase {
    const char* Name;
    std::optional<DXGI_FORMAT> Format; // of the bound depth buffer, none without one
    bool DepthEnable;
    D3D10_DDI_COMPARISON_FUNC DepthFunc;
    bool StencilEnable;
    std::optional<float> DepthLeft = {}; // the float depth left over the clear to 0.75
};

// Each of these would fail every sample if it tested: Direct3D passes them.
const SUntestedCase kUntestedCases[] = {
    {"without a depth buffer the depth test passes", {}, true, D3D10_DDI_COMPARISON_NEVER, false},
    {"without a depth buffer the stencil test passes", {}, false, D3D10_DDI_COMPARISON_NEVER, true},
    {"a float depth without stencil passes the stencil test", DXGI_FORMAT_D32_FLOAT, false, D3D10_DDI_COMPARISON_NEVER,
     true, 0.75f},
    {"a 16-bit depth passes the stencil test", DXGI_FORMAT_D16_UNORM, false, D3D10_DDI_COMPARISON_NEVER, true},
    {"StencilEnable off neither tests nor writes the stencil", DXGI_FORMAT_D24_UNORM_S8_UINT, false,
     D3D10_DDI_COMPARISON_NEVER, false},
    {"DepthEnable off neither tests nor writes the depth", DXGI_FORMAT_D32_FLOAT, false, D3D10_DDI_COMPARISON_NEVER,
     false, 0.75f},
};

// With the stencil comparison NEVER, where it tests, and the depth comparison as the row says, over a clear to 0.75
// and stencil 0x20; the stencil operations would all write 0 (Direct3D 11.3, 17.9, 17.11 and 17.12).
TEST_P(DepthStencilRules, TheTestsThatAreOffOrHaveNoPlanePass)
{
    m_Device.SetShader(m_Device.CreateShader(std::string("ps_4_0; ") + kOpaque));
    const CRenderTargetView target = m_Device.CreateRenderTargetView(
        m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
    for (const SUntestedCase& row : kUntestedCases) {
        SCOPED_TRACE(row.Name);
        D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
        state.DepthEnable = row.DepthEnable;
        state.DepthFunc = row.DepthFunc;
        state.StencilEnable = row.StencilEnable;
        state.FrontFace = state.BackFace = {D3D10_DDI_STENCIL_OP_ZERO, D3D10_DDI_STENCIL_OP_ZERO,
                                            D3D10_DDI_STENCIL_OP_ZERO, D3D10_DDI_COMPARISON_NEVER};
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(state), 0x20);
        CResource depth;
        if (row.Format) {
            const CDepthStencilView view = BindDepth(target, *row.Format, depth);
            const bool stencilled = *row.Format == DXGI_FORMAT_D24_UNORM_S8_UINT;
            m_Device.Clear(view, 0.75f, stencilled ? std::optional<uint8_t>(0x20) : std::nullopt);
        } else {
            m_Device.SetRenderTargets({target});
        }
        const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        m_Device.Begin(occlusion);
        m_Device.Draw(6);
        m_Device.End(occlusion);
        EXPECT_EQ(m_Device.GetData<uint64_t>(occlusion), kPixels);
        if (row.DepthLeft) {
            const std::vector<float> depths = m_Device.Read<float>(depth);
            EXPECT_EQ(std::ranges::count(depths, *row.DepthLeft), static_cast<ptrdiff_t>(kPixels)) << depths[0];
        }
        if (row.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
            const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
            EXPECT_EQ(std::ranges::count_if(words, [](uint32_t word) { return word >> 24 == 0x20; }),
                      static_cast<ptrdiff_t>(kPixels));
        }
    }
}

// A stencil test of its own: ALWAYS with `write` on a pass, or `test` keeping what is there.
D3D10_DDI_DEPTH_STENCIL_DESC StencilOnly(D3D10_DDI_COMPARISON_FUNC test, D3D10_DDI_STENCIL_OP write)
{
    D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
    state.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS;
    state.DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ZERO;
    state.StencilEnable = true;
    state.FrontFace = state.BackFace = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP, write, test};
    return state;
}

// Each sample keeps a stencil of its own: one sample of every pixel replaced, and then counted as the only one that
// is equal, the others as the ones that are not (Direct3D 11.3, 17.12, 17.17, 20.4.6). The bit of the sample mask
// that picks the sample is the implementation's to map, but only one sample a pixel is picked.
TEST_P(DepthStencilRules, EachSampleKeepsItsOwnStencil)
{
    constexpr uint32_t kReference = 5;
    const CDepthStencilState replacing =
        m_Device.CreateDepthStencilState(StencilOnly(D3D10_DDI_COMPARISON_ALWAYS, D3D10_DDI_STENCIL_OP_REPLACE));
    const CDepthStencilState equal =
        m_Device.CreateDepthStencilState(StencilOnly(D3D10_DDI_COMPARISON_EQUAL, D3D10_DDI_STENCIL_OP_KEEP));
    const CDepthStencilState notEqual =
        m_Device.CreateDepthStencilState(StencilOnly(D3D10_DDI_COMPARISON_NOT_EQUAL, D3D10_DDI_STENCIL_OP_KEEP));
    const CBlendState blend = m_Device.CreateBlendState(kDefaultBlend);
    m_Device.SetShader(m_Device.CreateShader(std::string("ps_4_0; ") + kOpaque));
    for (const uint32_t samples : {2u, 4u, 8u}) {
        if (std::string_view(GetParam().Profile) == "welk" && samples != 4) {
            continue;
        }
        SCOPED_TRACE(std::to_string(samples) + " samples");
        const CResource colour = m_Device.CreateResource(
            {.Width = kSize, .Height = kSize, .SampleCount = samples, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CResource depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                                                         .Width = kSize,
                                                         .Height = kSize,
                                                         .SampleCount = samples,
                                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        const CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, view);
        m_Device.Clear(view, 1.0f, 0);
        m_Device.SetBlendState(blend, {1, 1, 1, 1}, 0x1);
        m_Device.SetDepthStencilState(replacing, kReference);
        m_Device.Draw(6);
        m_Device.SetBlendState(blend);
        for (const bool equalOnes : {true, false}) {
            m_Device.SetDepthStencilState(equalOnes ? equal : notEqual, kReference);
            const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
            m_Device.Begin(occlusion);
            m_Device.Draw(6);
            m_Device.End(occlusion);
            EXPECT_EQ(m_Device.GetData<uint64_t>(occlusion), (equalOnes ? 1 : samples - 1) * kPixels)
                << (equalOnes ? "equal" : "not equal");
        }
    }
}

// A forced early test writes the stencil before the shader runs, so a discard leaves it written; without it the
// discarded pixel writes nothing (Direct3D 11.3, 16.12.1 and 16.12.2).
TEST_P(DepthStencilRules, AnEarlyTestWritesTheStencilOfPixelsThatTheShaderDiscards)
{
    CResource depth;
    const CDepthStencilView view = BindStencilled(depth);
    m_Device.SetDepthStencilState(
        m_Device.CreateDepthStencilState(StencilOnly(D3D10_DDI_COMPARISON_ALWAYS, D3D10_DDI_STENCIL_OP_REPLACE)), 0x5A);
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "early" : "late");
        m_Device.Clear(view, 1.0f, 0x11);
        m_Device.SetShader(m_Device.CreateShader(std::string("ps_5_0; ") + (early ? kEarly : "") + kDiscarding));
        m_Device.Draw(6);
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
        const uint32_t expected = early ? 0x5A : 0x11;
        EXPECT_EQ(std::ranges::count_if(words, [&](uint32_t word) { return word >> 24 == expected; }),
                  static_cast<ptrdiff_t>(kPixels))
            << "first pixel 0x" << std::hex << (words[0] >> 24);
    }
}

struct SSampleReadCase {
    const char* Name;
    DXGI_FORMAT Format; // of the depth view
    uint32_t SampleMask;
    bool ShaderDepth;  // the quad's shader writes 0.25 to oDepth, else the quad lies at 0.25
    uint32_t Expected; // samples a pixel that read the drawn depth
};

const SSampleReadCase kSampleReadCases[] = {
    {"float: the sample that the mask keeps holds the drawn depth", DXGI_FORMAT_D32_FLOAT, 0x1, false, 1},
    {"float: the two samples that the mask keeps", DXGI_FORMAT_D32_FLOAT, 0x3, false, 2},
    {"float: a shader depth reaches every sample", DXGI_FORMAT_D32_FLOAT, ~0u, true, ~0u},
    {"24-bit: the sample that the mask keeps", DXGI_FORMAT_D24_UNORM_S8_UINT, 0x2, false, 1},
    {"24-bit: a shader depth under a mask of one sample", DXGI_FORMAT_D24_UNORM_S8_UINT, 0x1, true, 1},
};

// A pixel shader that writes how many samples of its pixel in t0 hold the float of the bits `value`.
std::string SampleCounter(uint32_t samples, uint32_t value)
{
    std::string shader = "ps_4_1; dcl_resource_texture2dms(" + std::to_string(samples) +
                         ") (float, float, float, float) t0; dcl_input_ps_siv linear noperspective v0.xy, position; "
                         "dcl_output o0.xyzw; dcl_temps 3; ftoi r0.xy, v0.xyxx; mov r0.zw, l(0, 0, 0, 0); "
                         "mov r2.x, l(0); mov r2.y, l(" +
                         std::to_string(value) + ");";
    for (uint32_t sample = 0; sample < samples; ++sample) {
        shader += "ldms r1.xyzw, r0.xyzw, t0.xyzw, l(" + std::to_string(sample) +
                  "); eq r1.y, r1.x, r2.y; and r1.y, r1.y, l(1); iadd r2.x, r2.x, r1.y;";
    }
    return shader + "mov o0, r2.xxxx; ret";
}

// A multisampled depth read through a view, sample by sample, holds what each sample was given: a shader depth in
// every covered sample, the interpolated one of a flat quad likewise, nothing where the sample mask took the sample
// away (Direct3D 11.3, 16.9.2, 17.17). The drawn depth is 0.25 over a clear to 1.
TEST_P(DepthStencilRules, AMultisampledDepthReadsAsEachSampleWasWritten)
{
    const CDepthStencilState always = m_Device.CreateDepthStencilState([] {
        D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
        state.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS;
        return state;
    }());
    const CBlendState blend = m_Device.CreateBlendState(kDefaultBlend);
    for (const uint32_t samples : {2u, 4u, 8u}) {
        if (std::string_view(GetParam().Profile) == "welk" && samples != 4) {
            continue;
        }
        for (const SSampleReadCase& row : kSampleReadCases) {
            SCOPED_TRACE(std::string(row.Name) + ", " + std::to_string(samples) + " samples");
            const bool wide = row.Format == DXGI_FORMAT_D32_FLOAT;
            const CResource depth =
                m_Device.CreateResource({.Format = wide ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_R24G8_TYPELESS,
                                         .Width = kSize,
                                         .Height = kSize,
                                         .SampleCount = samples,
                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
            const CResource colour = m_Device.CreateResource(
                {.Width = kSize, .Height = kSize, .SampleCount = samples, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            const CDepthStencilView view = m_Device.CreateDepthStencilView(depth, {.Format = row.Format});
            m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, view);
            m_Device.Clear(view, 1.0f, wide ? std::nullopt : std::optional<uint8_t>(0));
            m_Device.SetDepthStencilState(always);
            m_Device.SetBlendState(blend, {1, 1, 1, 1}, row.SampleMask);
            m_Device.SetShader(m_Device.CreateShader(row.ShaderDepth ? std::string("ps_4_0; ") + kDepthOf025
                                                                     : std::string("ps_4_0; ") + kOpaque));
            SetQuad(row.ShaderDepth ? kQuadDepth : 0.25f);
            m_Device.Draw(6);
            m_Device.SetBlendState(blend);

            const CResource counts = m_Device.CreateResource({.Format = DXGI_FORMAT_R32_UINT,
                                                              .Width = kSize,
                                                              .Height = kSize,
                                                              .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(counts)});
            m_Device.SetShaderResource(
                Stage::Pixel, 0,
                m_Device.CreateShaderResourceView(
                    depth, {.Format = wide ? DXGI_FORMAT_R32_FLOAT : DXGI_FORMAT_R24_UNORM_X8_TYPELESS}));
            // 0.25 scales to 4194303.75 in 24 bits, stored as 4194304.
            const float drawn = wide ? 0.25f : static_cast<float>(4194304.0 / 16777215.0);
            m_Device.SetShader(m_Device.CreateShader(SampleCounter(samples, Bits(drawn))));
            m_Device.Draw(6);
            m_Device.SetShaderResource(Stage::Pixel, 0, {});
            SetQuad(kQuadDepth);
            const uint32_t expected = row.Expected == ~0u ? samples : row.Expected;
            const std::vector<uint32_t> read = m_Device.Read<uint32_t>(counts);
            EXPECT_EQ(std::ranges::count(read, expected), static_cast<ptrdiff_t>(kPixels)) << "first pixel " << read[0];
        }
    }
}

// A clear of one slice of a multisampled depth array reaches every sample of that slice alone, and only the planes
// that it names (Direct3D 11.3, 5.2.3). The array is first cleared whole to depth 0.25 and stencil 0; then the depth
// of the middle slice to 1 and the stencil of the last to 7. A quad at 0.5 tested LESS passes only in the middle
// slice, and a stencil test of EQUAL 7 only in the last.
TEST_P(DepthStencilRules, AClearOfASliceOfAMultisampledArrayReachesItsSamplesAlone)
{
    constexpr uint32_t kSlices = 3;
    const D3D10_DDI_DEPTH_STENCIL_DESC less = kDefaultDepthStencil;
    const CDepthStencilState depthTest = m_Device.CreateDepthStencilState(less);
    const CDepthStencilState stencilTest =
        m_Device.CreateDepthStencilState(StencilOnly(D3D10_DDI_COMPARISON_EQUAL, D3D10_DDI_STENCIL_OP_KEEP));
    m_Device.SetShader(m_Device.CreateShader(std::string("ps_4_0; ") + kOpaque));
    for (const uint32_t samples : {2u, 4u, 8u}) {
        if (std::string_view(GetParam().Profile) == "welk" && samples != 4) {
            continue;
        }
        for (const DXGI_FORMAT format : {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}) {
            SCOPED_TRACE(std::to_string(samples) + " samples, format " + std::to_string(format));
            const CResource depth = m_Device.CreateResource({.Format = format,
                                                             .Width = kSize,
                                                             .Height = kSize,
                                                             .ArraySize = kSlices,
                                                             .SampleCount = samples,
                                                             .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
            m_Device.Clear(m_Device.CreateDepthStencilView(depth), 0.25f, 0);
            m_Device.Clear(m_Device.CreateDepthStencilView(depth, {.First = 1, .Count = 1}), 1.0f, std::nullopt);
            m_Device.Clear(m_Device.CreateDepthStencilView(depth, {.First = 2, .Count = 1}), std::nullopt, 7);
            const CRenderTargetView target = m_Device.CreateRenderTargetView(m_Device.CreateResource(
                {.Width = kSize, .Height = kSize, .SampleCount = samples, .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
            for (uint32_t slice = 0; slice < kSlices; ++slice) {
                m_Device.SetRenderTargets({target},
                                          m_Device.CreateDepthStencilView(depth, {.First = slice, .Count = 1}));
                for (const bool depthTested : {true, false}) {
                    m_Device.SetDepthStencilState(depthTested ? depthTest : stencilTest, 7);
                    const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
                    m_Device.Begin(occlusion);
                    m_Device.Draw(6);
                    m_Device.End(occlusion);
                    const bool passes = slice == (depthTested ? 1u : 2u);
                    EXPECT_EQ(m_Device.GetData<uint64_t>(occlusion), passes ? samples * kPixels : 0)
                        << "slice " << slice << (depthTested ? ", depth" : ", stencil");
                }
            }
        }
    }
}

// A triangle of no area faces backwards, drawn in wireframe too, whatever the winding asks (Direct3D 11.3, 15.11.1).
// Its edges overlap along one row, so the back face REPLACEs, which a second pass leaves as it is, and the front face
// ZEROes.
TEST_P(DepthStencilRules, AWireframeTriangleOfNoAreaIsBackFacing)
{
    constexpr uint8_t kCleared = 0x40;
    constexpr uint8_t kReference = 0x5A;
    CResource depth;
    const CDepthStencilView view = BindStencilled(depth);
    D3D10_DDI_DEPTH_STENCIL_DESC state = StencilOnly(D3D10_DDI_COMPARISON_ALWAYS, D3D10_DDI_STENCIL_OP_REPLACE);
    state.FrontFace.StencilPassOp = D3D10_DDI_STENCIL_OP_ZERO;
    m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(state), kReference);
    const std::array<std::array<float, 4>, 3> line = {
        {{-0.75f, 0.0625f, kQuadDepth, 1}, {0.0f, 0.0625f, kQuadDepth, 1}, {0.75f, 0.0625f, kQuadDepth, 1}}};
    m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(line))),
                             4 * sizeof(float));
    for (const bool counterClockwise : {false, true}) {
        SCOPED_TRACE(counterClockwise ? "counter-clockwise is front" : "clockwise is front");
        m_Device.Clear(view, 1.0f, kCleared);
        D3D10_DDI_RASTERIZER_DESC raster = kDefaultRasterizer;
        raster.CullMode = D3D10_DDI_CULL_NONE;
        raster.FillMode = D3D10_DDI_FILL_WIREFRAME;
        raster.FrontCounterClockwise = counterClockwise;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(raster));
        m_Device.Draw(3);
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
        const auto backs = std::ranges::count_if(words, [](uint32_t word) { return word >> 24 == kReference; });
        const auto untouched = std::ranges::count_if(words, [](uint32_t word) { return word >> 24 == kCleared; });
        EXPECT_NE(backs, 0);
        EXPECT_EQ(backs + untouched, static_cast<ptrdiff_t>(kPixels));
    }
}

// A writable depth-stencil view of one level and slice is drawn through while a shader reads the other level through
// a view of its depth or its stencil: the draws reach their own subresource alone, the shader reads what the other
// level holds, and no subresource else changes (Direct3D 11.3, 17.13, 5.2.3). The first level is cleared to 0.75 and
// 0x20, the second to 0.5 and 0x30; the draws put 0.25 and 0x55 into the first slice of the first level.
TEST_P(DepthStencilRules, ALevelDrawnBesideAShaderReadingAnotherKeepsEachSubresourceApart)
{
    constexpr uint32_t kSlices = 2;
    constexpr uint32_t kLevels = 2;
    const D3D10_DDI_DEPTH_STENCIL_DESC replacing = [] {
        D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
        state.StencilEnable = true;
        state.FrontFace = state.BackFace = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP,
                                            D3D10_DDI_STENCIL_OP_REPLACE, D3D10_DDI_COMPARISON_ALWAYS};
        return state;
    }();
    m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(replacing), 0x55);
    SetQuad(0.25f);
    for (const bool wide : {false, true}) {
        for (const bool readsStencil : {false, true}) {
            SCOPED_TRACE(std::string(wide ? "float" : "24-bit") + (readsStencil ? ", stencil read" : ", depth read"));
            const CResource depth =
                m_Device.CreateResource({.Format = wide ? DXGI_FORMAT_R32G8X24_TYPELESS : DXGI_FORMAT_R24G8_TYPELESS,
                                         .Width = kSize,
                                         .Height = kSize,
                                         .MipLevels = kLevels,
                                         .ArraySize = kSlices,
                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
            const DXGI_FORMAT format = wide ? DXGI_FORMAT_D32_FLOAT_S8X24_UINT : DXGI_FORMAT_D24_UNORM_S8_UINT;
            m_Device.Clear(m_Device.CreateDepthStencilView(depth, {.Format = format}), 0.75f, 0x20);
            m_Device.Clear(m_Device.CreateDepthStencilView(depth, {.Format = format, .FirstMip = 1}), 0.5f, 0x30);
            const CResource colour =
                m_Device.CreateResource({.Format = readsStencil ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R32_FLOAT,
                                         .Width = kSize,
                                         .Height = kSize,
                                         .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)},
                                      m_Device.CreateDepthStencilView(depth, {.Format = format, .Count = 1}));
            const DXGI_FORMAT plane =
                readsStencil ? (wide ? DXGI_FORMAT_X32_TYPELESS_G8X24_UINT : DXGI_FORMAT_X24_TYPELESS_G8_UINT)
                             : (wide ? DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS : DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
            m_Device.SetShaderResource(
                Stage::Pixel, 0,
                m_Device.CreateShaderResourceView(depth, {.Format = plane,
                                                          .Dimension = D3D10DDIRESOURCE_TEXTURE2D,
                                                          .FirstMip = 1,
                                                          .MipCount = 1,
                                                          .Count = 1}));
            const std::string type = readsStencil ? "uint" : "float";
            // Each pixel reads the texel of the second level under it.
            m_Device.SetShader(m_Device.CreateShader(
                "ps_4_0; dcl_resource_texture2d (" + type + ", " + type + ", " + type + ", " + type +
                ") t0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 1; "
                "ftoi r0.xy, v0.xyxx; ushr r0.xy, r0.xyxx, l(1, 1, 0, 0); mov r0.zw, l(0, 0, 0, 0); "
                "ld r0.xyzw, r0.xyzw, t0.xyzw; mov o0, r0." +
                std::string(readsStencil ? "yyyy" : "xxxx") + "; ret"));
            m_Device.Draw(6);
            m_Device.SetShaderResource(Stage::Pixel, 0, {});

            if (readsStencil) {
                const std::vector<uint32_t> read = m_Device.Read<uint32_t>(colour);
                EXPECT_EQ(std::ranges::count(read, 0x30u), static_cast<ptrdiff_t>(kPixels)) << read[0];
            } else {
                // 0.5 scales to 8388607.5 in 24 bits, stored as 8388608.
                const float expected = wide ? 0.5f : static_cast<float>(8388608.0 / 16777215.0);
                const std::vector<float> read = m_Device.Read<float>(colour);
                EXPECT_EQ(std::ranges::count(read, expected), static_cast<ptrdiff_t>(kPixels)) << read[0];
            }
            for (uint32_t slice = 0; slice < kSlices; ++slice) {
                for (uint32_t mip = 0; mip < kLevels; ++mip) {
                    const bool drawn = mip == 0 && slice == 0;
                    const float depthLeft = drawn ? 0.25f : (mip == 0 ? 0.75f : 0.5f);
                    const uint32_t stencilLeft = drawn ? 0x55 : (mip == 0 ? 0x20 : 0x30);
                    // 0.25, 0.75 and 0.5 scale to 4194303.75, 12582911.25 and 8388607.5 in 24 bits.
                    const uint32_t unorm = depthLeft == 0.25f ? 4194304u : (depthLeft == 0.75f ? 12582911u : 8388608u);
                    const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth, mip + slice * kLevels);
                    const uint32_t pixels = (kSize >> mip) * (kSize >> mip);
                    ASSERT_EQ(words.size(), (wide ? 2 : 1) * pixels);
                    uint32_t wrong = 0;
                    for (uint32_t i = 0; i < pixels; ++i) {
                        wrong += wide ? words[2 * i] != Bits(depthLeft) || (words[2 * i + 1] & 0xFF) != stencilLeft
                                      : words[i] != (unorm | stencilLeft << 24);
                    }
                    EXPECT_EQ(wrong, 0u) << "level " << mip << ", slice " << slice;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, DepthStencilRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
