// How lines are drawn, judged by Direct3D's line rules alone: each row's expectation comes from the closed forms
// below, never from the driver or the processor model. Every row runs on every generation, on both device kinds, in
// step and with the processor lagging, on one sample and on each multisampled pattern that the generation offers.
//
// The rules, one a line:
// - an aliased line (MultisampleEnable and AntialiasedLineEnable FALSE) covers the pixels whose diamond
//   (|dx| + |dy| < 1/2 about the centre) it leaves, so the pixel of its last end is not drawn;
// - a strip draws each segment so: the vertex between two segments is drawn once, by the segment that starts there,
//   and the strip's last end not at all;
// - on a multisampled target with MultisampleEnable FALSE a line is aliased, and a pixel it covers has every sample
//   covered, the others none;
// - with MultisampleEnable TRUE a line is a quadrilateral, whatever AntialiasedLineEnable says (Direct3D 11.3,
//   15.14): a rectangle 1.4 wide whose ends lie on the line's ends, drawn as two triangles (3.4.5); a sample more
//   than 1/32 inside it is covered, one more than 1/32 outside it is not. The sample count plays no part in the
//   choice, so the rows draw these into one sample as well as into each multisampled pattern;
// - a rasterizer state does not depend on the targets bound when it was made;
// - an antialiased line (AntialiasedLineEnable TRUE, MultisampleEnable FALSE) multiplies the alpha that the pixel
//   shader writes by the pixel's coverage, so a blend of SrcAlpha and InvSrcAlpha gives a value between the colour and
//   the background; Direct3D leaves the filter to the implementation, so only this is judged: a pixel whose centre
//   lies on the axis, a pixel or more from the ends, has a coverage of at least 0.7, one whose centre lies 2 pixels or
//   more from the segment is untouched, and a line placed symmetrically about pixels covers them symmetrically;
// - the filter of an antialiased line and its width beyond the rectangle 1 wide that it estimates are left to the
//   implementation (3.4.4), and so is whether a line clipped to the viewport sets its pixel at the edge (3.4.3.1);
// - along a line SV_Position reads the pixel's centre, and an attribute the value at the centre's place along the
//   line: interpolated by the weights over w when linear, by the weights on the target when noperspective.
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/sample_loads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 16;

// In clip space, with one attribute.
struct SVertex {
    float X, Y, Z, W;
    float Value = 0;
};

// In pixels of the target; a pixel's centre lies at half past its coordinates.
struct SPoint {
    double X, Y;
};

// A vertex at a place in pixels under the whole-target viewport, with clip w `w`.
SVertex At(SPoint p, float value = 0, float w = 1)
{
    return {static_cast<float>((2 * p.X / kSize - 1) * w), static_cast<float>((1 - 2 * p.Y / kSize) * w), 0.5f * w, w,
            value};
}

constexpr D3D10_DDI_VIEWPORT kWhole = {0, 0, kSize, kSize, 0, 1};

// The segments of a list or a strip of points.
std::vector<std::pair<SPoint, SPoint>> SegmentsOf(D3D10_DDI_PRIMITIVE_TOPOLOGY topology, std::span<const SPoint> points)
{
    std::vector<std::pair<SPoint, SPoint>> segments;
    const bool strip = topology == D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP;
    for (size_t i = 0; i + 1 < points.size(); i += strip ? 1 : 2) {
        segments.emplace_back(points[i], points[i + 1]);
    }
    return segments;
}

// Whether the segment from a to b leaves the open diamond |dx| + |dy| < 1/2 about `centre`: the points of the segment
// inside it are those of an open interval of its parameter, bounded by the diamond's four sides, and the segment
// leaves when that interval is not empty and ends before b.
bool LeavesDiamond(SPoint a, SPoint b, SPoint centre)
{
    double first = 0, last = 1;
    bool inside = true;
    for (const double su : {1.0, -1.0}) {
        for (const double sv : {1.0, -1.0}) {
            // su * (x - cx) + sv * (y - cy) < 1/2 along x = a + t (b - a).
            const double start = su * (a.X - centre.X) + sv * (a.Y - centre.Y) - 0.5;
            const double speed = su * (b.X - a.X) + sv * (b.Y - a.Y);
            if (speed == 0) {
                inside = inside && start < 0;
            } else if (speed > 0) {
                last = std::min(last, -start / speed);
            } else {
                first = std::max(first, -start / speed);
            }
        }
    }
    const bool endInside = std::abs(b.X - centre.X) + std::abs(b.Y - centre.Y) < 0.5;
    return inside && first < last && !endInside;
}

// The distance of p from the axis of the segment, and how far beyond the nearer end its foot lies (0 within).
struct SPlace {
    double FromAxis;
    double BeyondEnd;
    double Along; // from a to b, 0 to 1 within
};

SPlace PlaceOf(SPoint a, SPoint b, SPoint p)
{
    const double length = std::hypot(b.X - a.X, b.Y - a.Y);
    const double along = ((p.X - a.X) * (b.X - a.X) + (p.Y - a.Y) * (b.Y - a.Y)) / length;
    const double across = ((p.Y - a.Y) * (b.X - a.X) - (p.X - a.X) * (b.Y - a.Y)) / length;
    return {std::abs(across), std::max({0.0, -along, along - length}), along / length};
}

// What a line row asks of each sample: covered, uncovered, or left unjudged.
enum class Coverage { Covered, Uncovered, Either };

struct SCoverageRow {
    const char* Name;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
    std::vector<SPoint> Points;
    bool Multisample = false;
    bool Antialiased = false;
    bool Multisampled = false;      // drawn into each multisampled pattern (quadrilateral lines into one sample too)
    bool StateBeforeTarget = false; // the rasterizer state is made before the target is bound
};

// The number of times the sample at p of pixel (x, y) is drawn, when the rules fix it.
std::optional<uint32_t> ExpectedCount(const SCoverageRow& row, uint32_t x, uint32_t y, SPoint p)
{
    // A quadrilateral line is a rectangle 1.4 wide whose ends lie on the line's ends, drawn as two triangles; a sample
    // within 1/32 of its edges, where snapping and the triangles' tie rule decide, is left unjudged.
    constexpr double kHalfWidth = 0.7, kEdge = 1.0 / 32;
    uint32_t count = 0;
    for (const auto& [a, b] : SegmentsOf(row.Topology, row.Points)) {
        if (!row.Multisample) {
            count += LeavesDiamond(a, b, {x + 0.5, y + 0.5}) ? 1 : 0;
            continue;
        }
        const SPlace place = PlaceOf(a, b, p);
        if (place.FromAxis > kHalfWidth + kEdge || place.BeyondEnd > kEdge) {
            continue;
        }
        const double length = std::hypot(b.X - a.X, b.Y - a.Y);
        const bool wellInside = place.Along * length >= kEdge && (1 - place.Along) * length >= kEdge;
        if (place.FromAxis >= kHalfWidth - kEdge || !wellInside) {
            return std::nullopt;
        }
        ++count;
    }
    return count;
}

std::vector<SCoverageRow> CoverageRows()
{
    const std::vector<SPoint> sideBySide = {{2.5, 3.25}, {13.5, 3.25}, {13.75, 6.5}, {2.25, 6.5},
                                            {4.25, 8.5}, {4.25, 14.5}, {9.5, 14.75}, {9.5, 8.25}};
    const std::vector<SPoint> slanted = {{1.3, 2.2}, {13.1, 9.3}, {2.6, 14.1}, {11.7, 4.4}};
    std::vector<SCoverageRow> rows = {
        {"a list ends short of its last pixel",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
         {{2.5, 4.5}, {12.5, 4.5}, {12.5, 7.5}, {3.5, 7.5}, {6.5, 9.5}, {6.5, 14.5}}},
        {"a strip draws each vertex between segments once",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP,
         {{2.5, 2.5}, {12.5, 2.5}, {12.5, 12.5}, {4.5, 12.5}, {4.5, 6.5}, {9.3, 6.5}}},
        {"a slanted strip", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP, {{1.3, 1.2}, {14.6, 5.8}, {3.1, 14.2}, {9.9, 9.7}}},
        {"aliased lines on a multisampled target", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, sideBySide, false, false,
         true},
        {"an aliased slanted list on a multisampled target", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, slanted, false,
         false, true},
        {"an aliased strip on a multisampled target",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP,
         {{2.5, 2.5}, {12.5, 2.5}, {12.5, 12.5}, {4.5, 12.5}},
         false,
         false,
         true},
        {"quadrilateral lines", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, sideBySide, true, false, true},
        {"quadrilateral slanted lines", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, slanted, true, false, true},
        {"quadrilateral lines, the state made before the target is bound", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
         sideBySide, true, false, true, true},
        {"quadrilateral lines with antialiasing asked for too", D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, sideBySide, true,
         true, true},
        {"quadrilateral lines with antialiasing, the state made before the target",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, slanted, true, true, true, true},
    };
    return rows;
}

// Antialiased lines of a pixel shader writing (1, 0) over a background of (0, 1).
struct SAntialiasedRow {
    const char* Name;
    SPoint From, To;
    bool Multisampled = false;
    bool Transposes = false; // the line is its own mirror image across the main diagonal
    bool Halves = false;     // the line runs along the boundary between rows 7 and 8, which it covers alike
};

const SAntialiasedRow kAntialiasedRows[] = {
    {"along the centres of a row", {2, 4.5}, {14, 4.5}},
    {"along the centres of a column", {9.5, 1}, {9.5, 13}},
    {"along the diagonal", {2.5, 2.5}, {13.5, 13.5}, false, true},
    {"between two rows", {2, 8}, {14, 8}, false, false, true},
    {"off centre, slanted", {1.75, 3.25}, {14.25, 10.5}},
    {"between two rows, on a multisampled target", {2, 8}, {14, 8}, true, false, true},
};

// Attributes along a line: the value and clip w at each end.
struct SInterpolationRow {
    const char* Name;
    SPoint From, To;
    float FromValue, ToValue;
    float FromW = 1, ToW = 1;
};

const SInterpolationRow kInterpolationRows[] = {
    {"a row, w alike", {2.5, 4.5}, {13.5, 4.5}, 0, 11},
    {"a row, w from 1 to 4", {2.5, 4.5}, {13.5, 4.5}, 0, 11, 1, 4},
    {"a column upwards, w from 2 to 1", {6.5, 14.5}, {6.5, 1.5}, -3, 10, 2, 1},
    {"a row leftwards, w from 3 to 1", {14.5, 9.5}, {1.5, 9.5}, 5, -8, 3, 1},
};

constexpr char kVertexShader[] = "vs_4_0; dcl_input v0.xyzw; dcl_input v1.x; dcl_output_siv o0.xyzw, position;"
                                 "dcl_output o1.x; dcl_output o2.x; mov o0, v0; mov o1.x, v1.x; mov o2.x, v1.x; ret";

constexpr uint32_t kTargetBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET;

D3D10_1_DDI_BLEND_DESC BlendOf(D3D10_DDI_BLEND source, D3D10_DDI_BLEND destination)
{
    D3D10_1_DDI_BLEND_DESC blend = kDefaultBlend;
    blend.RenderTarget[0].BlendEnable = true;
    blend.RenderTarget[0].SrcBlend = source;
    blend.RenderTarget[0].DestBlend = destination;
    blend.RenderTarget[0].SrcBlendAlpha = D3D10_DDI_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D10_DDI_BLEND_ZERO;
    return blend;
}

D3D10_DDI_RASTERIZER_DESC RasterizerOf(bool multisample, bool antialiased)
{
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    rasterizer.MultisampleEnable = multisample;
    rasterizer.AntialiasedLineEnable = antialiased;
    return rasterizer;
}

class LineRules : public testing::TestWithParam<SRun> {
protected:
    void SetUp() override
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
        m_Device.SetShader(m_Device.CreateShader(kVertexShader));
        m_Device.SetInputLayout(m_Device.CreateElementLayout(
            {PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT), PerVertex(1, DXGI_FORMAT_R32_FLOAT, 16)}));
        D3D10_DDI_DEPTH_STENCIL_DESC depth = kDefaultDepthStencil;
        depth.DepthEnable = false;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(depth), 0);
        m_Device.SetViewports({kWhole});
    }

    void DrawVertices(D3D10_DDI_PRIMITIVE_TOPOLOGY topology, const std::vector<SVertex>& vertices)
    {
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(vertices))),
            sizeof(SVertex));
        m_Device.SetTopology(topology);
        m_Device.Draw(static_cast<uint32_t>(vertices.size()));
    }

    // Every sample of a float target of `channels` channels, sample by sample, each a picture of four floats a pixel.
    std::vector<std::vector<float>> ReadSamples(const CResource& target, uint32_t samples, uint32_t channels)
    {
        if (samples == 1) {
            const std::vector<float> packed = m_Device.Read<float>(target);
            std::vector<float> widened(4 * kSize * kSize);
            for (size_t i = 0; i < packed.size(); ++i) {
                widened[i / channels * 4 + i % channels] = packed[i];
            }
            return {widened};
        }
        const CResource loaded = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Width = kSize, .Height = kSize, .Bind = kTargetBind});
        m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, ~0u);
        const std::vector<SVertex> whole = {{-1, -1, 0.5f, 1}, {-1, 3, 0.5f, 1}, {3, -1, 0.5f, 1}};
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(whole))), sizeof(SVertex));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const CShaderResourceView view = m_Device.CreateShaderResourceView(target);
        std::vector<std::vector<float>> values;
        for (uint32_t sample = 0; sample < samples; ++sample) {
            values.push_back(LoadSample<float>(m_Device, view, loaded, samples, "float", sample));
        }
        return values;
    }

    // The sample counts a row is drawn with, and their positions from the pixel's centre in sixteenths.
    std::vector<std::span<const SSampleOffset>> PatternsFor(bool multisampled, bool alsoOneSample = false) const
    {
        static constexpr SSampleOffset kCentre[] = {{0, 0}};
        std::vector<std::span<const SSampleOffset>> patterns;
        if (!multisampled || alsoOneSample) {
            patterns.push_back(kCentre);
        }
        if (multisampled) {
            const std::vector<std::span<const SSampleOffset>> multisampledPatterns = PatternsOf(GetParam());
            patterns.insert(patterns.end(), multisampledPatterns.begin(), multisampledPatterns.end());
        }
        return patterns;
    }

    CResource MakeTarget(DXGI_FORMAT format, uint32_t samples = 1)
    {
        return m_Device.CreateResource(
            {.Format = format, .Width = kSize, .Height = kSize, .SampleCount = samples, .Bind = kTargetBind});
    }

    std::unique_ptr<SKindsMachine> m_Machine =
        MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode : 0);
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

TEST_P(LineRules, EachRowCoversTheSamplesThatDirect3DDefines)
{
    for (const SCoverageRow& row : CoverageRows()) {
        for (const std::span<const SSampleOffset> offsets : PatternsFor(row.Multisampled, row.Multisample)) {
            const auto samples = static_cast<uint32_t>(offsets.size());
            SCOPED_TRACE(testing::Message() << row.Name << ", " << samples << " samples");
            const CResource target = MakeTarget(DXGI_FORMAT_R32_FLOAT, samples);
            const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
            const auto setState = [&] {
                m_Device.SetRasterizerState(
                    m_Device.CreateRasterizerState(RasterizerOf(row.Multisample, row.Antialiased)));
            };
            if (row.StateBeforeTarget) {
                setState();
            }
            m_Device.SetRenderTargets({view});
            if (!row.StateBeforeTarget) {
                setState();
            }
            m_Device.Clear(view, {0, 0, 0, 0});
            // Each draw adds 1, so that a sample drawn twice shows.
            m_Device.SetBlendState(m_Device.CreateBlendState(BlendOf(D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_ONE)),
                                   {1, 1, 1, 1}, ~0u);
            m_Device.SetShader(m_Device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret"));
            std::vector<SVertex> vertices;
            for (const SPoint& point : row.Points) {
                vertices.push_back(At(point));
            }
            DrawVertices(row.Topology, vertices);

            const std::vector<std::vector<float>> drawn = ReadSamples(target, samples, 1);
            for (uint32_t sample = 0; sample < samples; ++sample) {
                std::string wrong, got;
                for (uint32_t y = 0; y < kSize; ++y) {
                    for (uint32_t x = 0; x < kSize; ++x) {
                        const SPoint p = {x + 0.5 + offsets[sample].X / 16.0, y + 0.5 + offsets[sample].Y / 16.0};
                        const std::optional<uint32_t> expected = ExpectedCount(row, x, y, p);
                        const float value = drawn[sample][4 * (y * kSize + x)];
                        const bool right = !expected || value == float(*expected);
                        wrong += !expected ? '?' : (right ? char('0' + *expected) : '!');
                        got += value >= 0 && value < 10 ? char('0' + value) : '#';
                    }
                    wrong += '\n';
                    got += '\n';
                }
                EXPECT_EQ(wrong.find('!'), std::string::npos)
                    << "sample " << sample << ", expected counts with ! where the count differs:\n"
                    << wrong << "drawn:\n"
                    << got;
            }
        }
    }
}

TEST_P(LineRules, AntialiasedLinesBlendTheirCoverageInAlpha)
{
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(RasterizerOf(false, true)));
    for (const SAntialiasedRow& row : kAntialiasedRows) {
        for (const std::span<const SSampleOffset> offsets : PatternsFor(row.Multisampled)) {
            const auto samples = static_cast<uint32_t>(offsets.size());
            SCOPED_TRACE(testing::Message() << row.Name << ", " << samples << " samples");
            const CResource target = MakeTarget(DXGI_FORMAT_R32G32_FLOAT, samples);
            const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
            m_Device.SetRenderTargets({view});
            m_Device.Clear(view, {0, 1, 0, 0});
            m_Device.SetBlendState(
                m_Device.CreateBlendState(BlendOf(D3D10_DDI_BLEND_SRC_ALPHA, D3D10_DDI_BLEND_INV_SRC_ALPHA)),
                {1, 1, 1, 1}, ~0u);
            m_Device.SetShader(m_Device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret"));
            DrawVertices(D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, {At(row.From), At(row.To)});
            const std::vector<std::vector<float>> drawn = ReadSamples(target, samples, 2);

            const double length = std::hypot(row.To.X - row.From.X, row.To.Y - row.From.Y);
            const auto red = [&](uint32_t sample, uint32_t x, uint32_t y) {
                return drawn[sample][4 * (y * kSize + x)];
            };
            for (uint32_t sample = 0; sample < samples; ++sample) {
                for (uint32_t y = 0; y < kSize; ++y) {
                    for (uint32_t x = 0; x < kSize; ++x) {
                        SCOPED_TRACE(testing::Message() << "sample " << sample << " of pixel " << x << ", " << y);
                        const float* texel = &drawn[sample][4 * (y * kSize + x)];
                        const SPlace place = PlaceOf(row.From, row.To, {x + 0.5, y + 0.5});
                        // A pixel is blended, never written over: what it holds lies between the line's colour
                        // and the background.
                        EXPECT_GE(texel[0], 0.0f);
                        EXPECT_LE(texel[0], 1.0f);
                        EXPECT_NEAR(texel[0] + texel[1], 1.0f, 1e-5f);
                        // Samples of one pixel share its coverage, as a line drawn without multisampling covers
                        // pixels.
                        EXPECT_EQ(texel[0], red(0, x, y));
                        if (std::max(place.FromAxis, place.BeyondEnd) >= 2) {
                            EXPECT_EQ(texel[0], 0.0f) << "untouched, two pixels or more from the line";
                        }
                        const double along = place.Along * length;
                        if (place.FromAxis < 1e-9 && along >= 1 && length - along >= 1) {
                            EXPECT_GE(texel[0], 0.7f) << "a centre on the axis";
                        }
                        if (row.Transposes) {
                            EXPECT_EQ(texel[0], red(sample, y, x)) << "the mirror image across the diagonal";
                        }
                        if (row.Halves && y == 7) {
                            EXPECT_EQ(texel[0], red(sample, x, 8)) << "the row across the line";
                        }
                    }
                }
            }
        }
    }
}

TEST_P(LineRules, PositionAndAttributesAreReadAtThePixelCentreAlongTheLine)
{
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(RasterizerOf(false, false)));
    m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, ~0u);
    m_Device.SetShader(m_Device.CreateShader(
        "ps_4_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps linear v1.x;"
        "dcl_input_ps linear noperspective v2.x; dcl_output o0.xyzw; mov o0.xy, v0.xyxx; mov o0.z, v1.x;"
        "mov o0.w, v2.x; ret"));
    constexpr float kUntouched = -100.0f;
    for (const SInterpolationRow& row : kInterpolationRows) {
        SCOPED_TRACE(row.Name);
        const CResource target = MakeTarget(DXGI_FORMAT_R32G32B32A32_FLOAT);
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        m_Device.SetRenderTargets({view});
        m_Device.Clear(view, {kUntouched, kUntouched, kUntouched, kUntouched});
        DrawVertices(D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
                     {At(row.From, row.FromValue, row.FromW), At(row.To, row.ToValue, row.ToW)});
        const std::vector<float> drawn = m_Device.Read<float>(target);
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
                const float* texel = &drawn[4 * (y * kSize + x)];
                const SPoint centre = {x + 0.5, y + 0.5};
                if (!LeavesDiamond(row.From, row.To, centre)) {
                    EXPECT_EQ(texel[0], kUntouched);
                    continue;
                }
                EXPECT_EQ(texel[0], centre.X);
                EXPECT_EQ(texel[1], centre.Y);
                const double s = PlaceOf(row.From, row.To, centre).Along;
                const double perspective = ((1 - s) * row.FromValue / row.FromW + s * row.ToValue / row.ToW) /
                                           ((1 - s) / row.FromW + s / row.ToW);
                EXPECT_NEAR(texel[2], perspective, 1e-3);
                EXPECT_NEAR(texel[3], (1 - s) * row.FromValue + s * row.ToValue, 1e-3);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, LineRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
