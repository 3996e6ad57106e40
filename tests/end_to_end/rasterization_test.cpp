// Which pixels a primitive covers and which face it shows, judged by the rasterization rules of Direct3D alone: each
// row's expected picture comes from the closed forms below, never from the driver or the processor model. Every row
// runs on every generation, on both device kinds, in step and with the processor lagging. The pixel shader adds 1 for
// a front face and 2 for a back face into a float target cleared to 0, so a pixel covered twice shows.
//
// The rules, one a line:
// - the viewport maps x to (x/w + 1) * Width/2 + TopLeftX and y to (1 - y/w) * Height/2 + TopLeftY, fractions kept;
// - a pixel belongs to a triangle when its centre (x + 0.5, y + 0.5) lies inside, or on a top or a left edge;
// - two triangles that share an edge cover each pixel on it once;
// - a triangle wound clockwise on the target faces the viewer, counter-clockwise with FrontCounterClockwise; the cull
//   mode takes away the faces it names; lines and points always face the viewer;
// - the scissor keeps the whole pixels [left, right) x [top, bottom) when enabled and nothing else; disabled, it keeps
//   all;
// - with several viewports a primitive goes through the one its SV_ViewportArrayIndex names, and so does its scissor;
// - a primitive goes to the slice that its SV_RenderTargetArrayIndex names, and the pixel shader reads that index and
//   its SV_ViewportArrayIndex;
// - a clip distance below 0, interpolated to the pixel centre, takes the pixel away; a cull distance below 0 at every
//   vertex takes the whole primitive away, and at some vertices nothing;
// - with depth clip on, a triangle beyond the far plane (z > w) draws nothing; with it off it draws, its depth clamped
//   to the viewport's range;
// - the depth is MinDepth + z/w * (MaxDepth - MinDepth);
// - a point covers the pixels whose centres lie in the square of side 1 around it, by the same fill rule;
// - an aliased line covers the pixels whose diamonds (|dx| + |dy| < 1/2 about the centre) it leaves;
// - in wireframe a triangle draws what survives clipping of its own edges as lines, and nothing along an edge that
//   the clipper made (Direct3D 11.3, 15.13), whether the near plane or a guard band cut it.
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/sample_loads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 16;
constexpr float kFront = 1.0f;
constexpr float kBack = 2.0f;

// In clip space, with a clip distance and a cull distance.
struct SVertex {
    float X, Y, Z, W;
    float Clip = 1, Cull = 1;
};

// A vertex given in pixels of the target under the whole-target viewport, at depth z and clip w = 1.
constexpr SVertex At(double x, double y, float z = 0.5f, float clip = 1, float cull = 1)
{
    return {static_cast<float>(2 * x / kSize - 1), static_cast<float>(1 - 2 * y / kSize), z, 1, clip, cull};
}

constexpr D3D10_DDI_VIEWPORT kWhole = {0, 0, kSize, kSize, 0, 1};

D3D10_DDI_RASTERIZER_DESC RasterizerOf(D3D10_DDI_CULL_MODE cull = D3D10_DDI_CULL_NONE,
                                       bool frontCounterClockwise = false, bool scissor = false, bool depthClip = true)
{
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = cull;
    rasterizer.FrontCounterClockwise = frontCounterClockwise;
    rasterizer.ScissorEnable = scissor;
    rasterizer.DepthClipEnable = depthClip;
    return rasterizer;
}

using SPicture = std::vector<float>;

struct SRow {
    const char* Name;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
    std::vector<SVertex> Vertices;
    D3D10_DDI_RASTERIZER_DESC Rasterizer = RasterizerOf();
    std::vector<D3D10_DDI_VIEWPORT> Viewports = {kWhole};
    std::vector<D3D10_DDI_RECT> Scissors = {};
    bool ViewportOfPrimitive = false; // a geometry shader sends primitive i through viewport i
    SPicture Expected;
};

// Where the viewport puts a clip-space vertex, in pixels.
struct SPoint {
    double X, Y;
};

SPoint OnTarget(const SVertex& v, const D3D10_DDI_VIEWPORT& viewport)
{
    return {(double{v.X} / v.W + 1) * viewport.Width / 2 + viewport.TopLeftX,
            (1 - double{v.Y} / v.W) * viewport.Height / 2 + viewport.TopLeftY};
}

// Twice the signed area, positive for a triangle wound clockwise on the target (y grows downwards).
double Winding(SPoint a, SPoint b, SPoint c)
{
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

// Whether the pixel centre p lies inside the triangle, or on its top or left edge.
bool Covers(SPoint a, SPoint b, SPoint c, SPoint p)
{
    if (Winding(a, b, c) < 0) {
        std::swap(b, c);
    }
    const auto inside = [&](SPoint from, SPoint to) {
        const double edge = (to.X - from.X) * (p.Y - from.Y) - (to.Y - from.Y) * (p.X - from.X);
        // Wound clockwise on the target, a top edge runs to the right and a left edge runs upwards.
        const bool topOrLeft = (to.Y == from.Y && to.X > from.X) || to.Y < from.Y;
        return edge > 0 || (edge == 0 && topOrLeft);
    };
    return inside(a, b) && inside(b, c) && inside(c, a);
}

// Whether p lies inside the triangle or at most `slack` pixels outside it.
bool InsideWithin(SPoint a, SPoint b, SPoint c, SPoint p, double slack)
{
    if (Winding(a, b, c) < 0) {
        std::swap(b, c);
    }
    const auto inside = [&](SPoint from, SPoint to) {
        const double length = std::hypot(to.X - from.X, to.Y - from.Y);
        return (to.X - from.X) * (p.Y - from.Y) - (to.Y - from.Y) * (p.X - from.X) >= -slack * length;
    };
    return inside(a, b) && inside(b, c) && inside(c, a);
}

bool InScissor(const SRow& row, uint32_t viewport, uint32_t x, uint32_t y)
{
    if (!row.Rasterizer.ScissorEnable) {
        return true;
    }
    if (viewport >= row.Scissors.size()) {
        return false;
    }
    const D3D10_DDI_RECT& rect = row.Scissors[viewport];
    return int32_t(x) >= rect.left && int32_t(x) < rect.right && int32_t(y) >= rect.top && int32_t(y) < rect.bottom;
}

// Adds each triangle of a list, by the rules above.
void AddTriangles(const SRow& row, SPicture& picture)
{
    for (size_t first = 0, primitive = 0; first + 3 <= row.Vertices.size(); first += 3, ++primitive) {
        const SVertex* v = &row.Vertices[first];
        if (v[0].Cull < 0 && v[1].Cull < 0 && v[2].Cull < 0) {
            continue;
        }
        if (row.Rasterizer.DepthClipEnable && v[0].Z > v[0].W && v[1].Z > v[1].W && v[2].Z > v[2].W) {
            continue;
        }
        const uint32_t viewport = row.ViewportOfPrimitive ? static_cast<uint32_t>(primitive) : 0;
        const D3D10_DDI_VIEWPORT& port = row.Viewports.at(viewport);
        const SPoint a = OnTarget(v[0], port), b = OnTarget(v[1], port), c = OnTarget(v[2], port);
        const double winding = Winding(a, b, c);
        if (winding == 0) {
            continue;
        }
        const bool front = (winding > 0) != bool(row.Rasterizer.FrontCounterClockwise);
        if ((front && row.Rasterizer.CullMode == D3D10_DDI_CULL_FRONT) ||
            (!front && row.Rasterizer.CullMode == D3D10_DDI_CULL_BACK)) {
            continue;
        }
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const SPoint p = {x + 0.5, y + 0.5};
                if (!Covers(a, b, c, p) || !InScissor(row, viewport, x, y)) {
                    continue;
                }
                // The clip distance, interpolated at the centre (every w is 1, so screen weights are exact).
                const double wa = Winding(p, b, c) / winding, wb = Winding(a, p, c) / winding, wc = 1 - wa - wb;
                if (wa * v[0].Clip + wb * v[1].Clip + wc * v[2].Clip < 0) {
                    continue;
                }
                picture[y * kSize + x] += front ? kFront : kBack;
            }
        }
    }
}

// A point covers what a square of side 1 about it covers, always facing the viewer.
void AddPoints(const SRow& row, SPicture& picture)
{
    for (const SVertex& vertex : row.Vertices) {
        const SPoint centre = OnTarget(vertex, row.Viewports.at(0));
        const SPoint tl = {centre.X - 0.5, centre.Y - 0.5}, tr = {centre.X + 0.5, centre.Y - 0.5},
                     bl = {centre.X - 0.5, centre.Y + 0.5}, br = {centre.X + 0.5, centre.Y + 0.5};
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const SPoint p = {x + 0.5, y + 0.5};
                if ((Covers(tl, tr, bl, p) || Covers(tr, br, bl, p)) && InScissor(row, 0, x, y)) {
                    picture[y * kSize + x] += kFront;
                }
            }
        }
    }
}

// The diamond exit rule for a line along x: a pixel is covered where the line, walked from its start, is inside the
// pixel's diamond at some point and outside it at the end. Rows keep their lines away from the diamonds' corners.
void AddLines(const SRow& row, SPicture& picture)
{
    for (size_t first = 0; first + 2 <= row.Vertices.size(); first += 2) {
        const SPoint a = OnTarget(row.Vertices[first], row.Viewports.at(0));
        const SPoint b = OnTarget(row.Vertices[first + 1], row.Viewports.at(0));
        const auto inDiamond = [](SPoint q, uint32_t x, uint32_t y) {
            return std::abs(q.X - (x + 0.5)) + std::abs(q.Y - (y + 0.5)) < 0.5;
        };
        constexpr int kSteps = 4096;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                bool entered = false;
                for (int step = 0; step <= kSteps && !entered; ++step) {
                    const double t = double(step) / kSteps;
                    entered = inDiamond({a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t}, x, y);
                }
                if (entered && !inDiamond(b, x, y) && InScissor(row, 0, x, y)) {
                    picture[y * kSize + x] += kFront;
                }
            }
        }
    }
}

SPicture Expect(const SRow& row)
{
    SPicture picture(kSize * kSize, 0.0f);
    switch (row.Topology) {
    case D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST:
        AddPoints(row, picture);
        break;
    case D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST:
        AddLines(row, picture);
        break;
    default:
        AddTriangles(row, picture);
        break;
    }
    return picture;
}

SRow Triangles(const char* name, std::vector<SVertex> vertices, D3D10_DDI_RASTERIZER_DESC rasterizer = RasterizerOf())
{
    SRow row = {.Name = name,
                .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                .Vertices = std::move(vertices),
                .Rasterizer = rasterizer};
    row.Expected = Expect(row);
    return row;
}

SRow WithExpected(SRow row)
{
    row.Expected = Expect(row);
    return row;
}

// A clockwise square from (left, top) to (right, bottom) in pixels, as two triangles sharing its diagonal.
std::vector<SVertex> Square(double left, double top, double right, double bottom, float z = 0.5f)
{
    return {At(left, top, z),  At(right, top, z),    At(left, bottom, z),
            At(right, top, z), At(right, bottom, z), At(left, bottom, z)};
}

std::vector<SVertex> Reversed(std::vector<SVertex> vertices)
{
    for (size_t i = 0; i + 3 <= vertices.size(); i += 3) {
        std::swap(vertices[i + 1], vertices[i + 2]);
    }
    return vertices;
}

std::vector<SVertex> Joined(std::vector<SVertex> a, const std::vector<SVertex>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<SRow> Rows()
{
    // A clockwise and a counter-clockwise triangle, apart.
    const std::vector<SVertex> bothWindings = {At(1, 1), At(7, 1), At(1, 7), At(9, 9), At(9, 15), At(15, 9)};
    std::vector<SRow> rows = {
        Triangles("a square whose edges run through pixel centres", Square(2.5, 2.5, 10.5, 9.5)),
        Triangles("a fan of four triangles about a pixel centre",
                  {At(8.5, 8.5), At(2.5, 2.5), At(14.5, 2.5), At(8.5, 8.5), At(14.5, 2.5), At(14.5, 14.5), At(8.5, 8.5),
                   At(14.5, 14.5), At(2.5, 14.5), At(8.5, 8.5), At(2.5, 14.5), At(2.5, 2.5)}),
        Triangles("thin slivers along a diagonal through centres",
                  {At(0.5, 0.5), At(15.5, 15.5), At(0.5, 15.5), At(0.5, 0.5), At(15.5, 0.5), At(15.5, 15.5)}),
        Triangles("edges on fractional positions", {At(1.25, 0.75), At(13.625, 3.5), At(4.375, 14.875)}),
        Triangles("both windings, nothing culled", bothWindings),
        Triangles("both windings, back faces culled", bothWindings, RasterizerOf(D3D10_DDI_CULL_BACK)),
        Triangles("both windings, front faces culled", bothWindings, RasterizerOf(D3D10_DDI_CULL_FRONT)),
        Triangles("both windings, front counter-clockwise", bothWindings, RasterizerOf(D3D10_DDI_CULL_NONE, true)),
        Triangles("both windings, front counter-clockwise, back faces culled", bothWindings,
                  RasterizerOf(D3D10_DDI_CULL_BACK, true)),
        Triangles("a square beyond the far plane, depth clip on", Square(2, 2, 12, 12, 1.5f)),
        Triangles("a square beyond the far plane, depth clip off", Square(2, 2, 12, 12, 1.5f),
                  RasterizerOf(D3D10_DDI_CULL_NONE, false, false, false)),
        Triangles("a square cut by a clip distance", {At(2, 2, 0.5f, -1), At(14, 2, 0.5f, 2), At(2, 14, 0.5f, -1),
                                                      At(14, 2, 0.5f, 2), At(14, 14, 0.5f, 2), At(2, 14, 0.5f, -1)}),
        Triangles("a triangle culled by a cull distance below 0 at every vertex",
                  {At(2, 2, 0.5f, 1, -1), At(14, 2, 0.5f, 1, -0.5f), At(2, 14, 0.5f, 1, -2)}),
        Triangles("a triangle kept by a cull distance below 0 at two vertices",
                  {At(2, 2, 0.5f, 1, -1), At(14, 2, 0.5f, 1, 0.5f), At(2, 14, 0.5f, 1, -2)}),
    };
    // Fractional viewports: the whole clip square through one that starts and ends inside pixels.
    const std::vector<SVertex> clipSquare = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1},  {-1, -1, 0.5f, 1},
                                             {1, 1, 0.5f, 1},  {1, -1, 0.5f, 1}, {-1, -1, 0.5f, 1}};
    rows.push_back(WithExpected({.Name = "the clip square through a fractional viewport",
                                 .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                 .Vertices = clipSquare,
                                 .Viewports = {{1.5f, 2.25f, 11.0f, 9.5f, 0, 1}}}));
    rows.push_back(WithExpected({.Name = "a triangle through a fractional viewport",
                                 .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                 .Vertices = {{-0.75f, 0.5f, 0.5f, 1}, {0.875f, 0.25f, 0.5f, 1}, {0, -1, 0.5f, 1}},
                                 .Viewports = {{0.75f, 1.25f, 13.5f, 12.75f, 0, 1}}}));
    rows.push_back(WithExpected({.Name = "a scissor inside the target",
                                 .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                 .Vertices = clipSquare,
                                 .Rasterizer = RasterizerOf(D3D10_DDI_CULL_NONE, false, true),
                                 .Scissors = {{3, 2, 11, 9}}}));
    rows.push_back(WithExpected({.Name = "a scissor set but not enabled",
                                 .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                 .Vertices = clipSquare,
                                 .Scissors = {{3, 2, 11, 9}}}));
    rows.push_back(WithExpected({.Name = "an empty scissor",
                                 .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                 .Vertices = clipSquare,
                                 .Rasterizer = RasterizerOf(D3D10_DDI_CULL_NONE, false, true),
                                 .Scissors = {{5, 5, 5, 9}}}));
    rows.push_back(WithExpected(
        {.Name = "each triangle through the viewport of its index",
         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         .Vertices = Joined(clipSquare, Reversed(clipSquare)),
         .Viewports = {{0, 0, 8, 8, 0, 1}, {0, 0, 8, 8, 0, 1}, {8.5f, 4, 6, 12, 0, 1}, {8.5f, 4, 6, 12, 0, 1}},
         .ViewportOfPrimitive = true}));
    rows.push_back(WithExpected({.Name = "each triangle through the viewport and scissor of its index",
                                 .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                 .Vertices = Joined(clipSquare, clipSquare),
                                 .Rasterizer = RasterizerOf(D3D10_DDI_CULL_NONE, false, true),
                                 .Viewports = {kWhole, kWhole, {4, 4, 12, 12, 0, 1}, {4, 4, 12, 12, 0, 1}},
                                 .Scissors = {{0, 0, 16, 16}, {1, 1, 6, 3}, {5, 6, 9, 15}, {8, 8, 16, 16}},
                                 .ViewportOfPrimitive = true}));
    rows.push_back(
        WithExpected({.Name = "points at fractional positions",
                      .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                      .Vertices = {At(2.25, 3.75), At(5.0, 6.0), At(9.5, 9.5), At(12.75, 1.125), At(15.9, 15.9)}}));
    rows.push_back(WithExpected({.Name = "points through a scissor",
                                 .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                                 .Vertices = {At(2.25, 3.75), At(5.0, 6.0), At(9.5, 9.5)},
                                 .Rasterizer = RasterizerOf(D3D10_DDI_CULL_NONE, false, true),
                                 .Scissors = {{0, 0, 6, 16}}}));
    rows.push_back(WithExpected({.Name = "aliased lines, one a direction, back-facing order",
                                 .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
                                 .Vertices = {At(2.25, 4.4), At(8.25, 4.4), At(13.75, 7.4), At(6.3, 7.4), At(3.4, 9.2),
                                              At(3.4, 14.3), At(12.6, 14.7), At(12.6, 10.2)},
                                 .Rasterizer = RasterizerOf(D3D10_DDI_CULL_FRONT)}));
    rows.push_back(WithExpected({.Name = "an aliased diagonal line",
                                 .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
                                 .Vertices = {At(1.3, 2.2), At(13.1, 8.3)}}));
    return rows;
}

constexpr char kVertexShader[] = "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xy; dcl_output_siv o0.xyzw, position;"
                                 "dcl_output_siv o1.x, clip_distance; dcl_output_siv o1.y, cull_distance;"
                                 "mov o0, v0; mov o1.xy, v1.xyxx; ret";
constexpr char kPixelShader[] = "ps_4_0; dcl_input_ps_sgv constant v2.x, is_front_face; dcl_output o0.x;"
                                "movc o0.x, v2.x, l(1.0), l(2.0); ret";
// Sends each triangle through the viewport of its primitive index.
constexpr char kViewportOfPrimitive[] =
    "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle;"
    "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, viewport_array_index;"
    "dcl_maxout 3; mov o0, v[0][0]; mov o1.x, vPrim; emit; mov o0, v[1][0]; mov o1.x, vPrim; emit;"
    "mov o0, v[2][0]; mov o1.x, vPrim; emit; ret";

class Rasterization : public testing::TestWithParam<SRun> {
protected:
    void SetUp() override
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
        m_Device.SetShader(m_Device.CreateShader(kVertexShader));
        m_Device.SetShader(m_Device.CreateShader(kPixelShader));
        m_Device.SetInputLayout(
            m_Device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
                                          {0, 16, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1}}));
        D3D10_1_DDI_BLEND_DESC blend = kDefaultBlend;
        blend.RenderTarget[0].BlendEnable = true;
        blend.RenderTarget[0].DestBlend = D3D10_DDI_BLEND_ONE;
        blend.RenderTarget[0].DestBlendAlpha = D3D10_DDI_BLEND_ONE;
        m_Device.SetBlendState(m_Device.CreateBlendState(blend), {1, 1, 1, 1}, ~0u);
        D3D10_DDI_DEPTH_STENCIL_DESC depth = kDefaultDepthStencil;
        depth.DepthEnable = false;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(depth), 0);
    }

    // Draws the row into a new target and gives back what an application reads of it.
    SPicture Draw(const SRow& row)
    {
        const CResource target = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32_FLOAT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        m_Device.SetRenderTargets({view});
        m_Device.Clear(view, {0, 0, 0, 0});
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(row.Rasterizer));
        m_Device.SetViewports(row.Viewports);
        m_Device.SetScissorRects(row.Scissors);
        m_Device.SetShader(Stage::Geometry,
                           row.ViewportOfPrimitive ? m_Device.CreateShader(kViewportOfPrimitive) : CShader{});
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(row.Vertices))),
            sizeof(SVertex));
        m_Device.SetTopology(row.Topology);
        m_Device.Draw(static_cast<uint32_t>(row.Vertices.size()));
        return m_Device.Read<float>(target);
    }

    // Each sample of a float target, as four components, loaded into a target of one sample through a triangle over the
    // whole target; the pixel shader and the output state are left changed.
    std::vector<std::vector<float>> ReadSamples(const CResource& target, uint32_t samples)
    {
        const CResource loaded = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                          .Width = kSize,
                                                          .Height = kSize,
                                                          .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(loaded)});
        m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, ~0u);
        m_Device.SetShaderResource(Stage::Pixel, 0, m_Device.CreateShaderResourceView(target));
        const std::vector<SVertex> whole = {{-1, -1, 0.5f, 1}, {-1, 3, 0.5f, 1}, {3, -1, 0.5f, 1}};
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(whole))), sizeof(SVertex));
        std::vector<std::vector<float>> values;
        for (uint32_t sample = 0; sample < samples; ++sample) {
            m_Device.SetShader(m_Device.CreateShader(
                "ps_4_1; dcl_resource_texture2dms(" + std::to_string(samples) +
                ") (float, float, float, float) t0; dcl_input_ps_siv linear noperspective v0.xy, position;"
                "dcl_output o0.xyzw; dcl_temps 1; ftoi r0.xy, v0.xyxx; mov r0.zw, l(0, 0, 0, 0);"
                "ldms o0, r0.xyzw, t0.xyzw, l(" +
                std::to_string(sample) + "); ret"));
            m_Device.Draw(3);
            values.push_back(m_Device.Read<float>(loaded));
        }
        m_Device.SetShaderResource(Stage::Pixel, 0, {});
        return values;
    }

    std::unique_ptr<SKindsMachine> m_Machine =
        MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode : 0);
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

std::string Picture(const SPicture& picture)
{
    std::string text;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const float value = picture[y * kSize + x];
            text += value == 0                                                 ? '.'
                    : (value >= 0 && value < 10 && value == std::floor(value)) ? char('0' + value)
                                                                               : '#';
        }
        text += '\n';
    }
    return text;
}

TEST_P(Rasterization, EachRowCoversWhatDirect3DDefines)
{
    for (const SRow& row : Rows()) {
        SCOPED_TRACE(row.Name);
        const SPicture drawn = Draw(row);
        EXPECT_EQ(drawn, row.Expected) << "drawn:\n" << Picture(drawn) << "expected:\n" << Picture(row.Expected);
    }
}

// A geometry shader sends triangle i to slice i of an array target and through viewport i (all of them the whole
// target), and the pixel shader reads both indices: each slice holds 1 + its index + 10 times the viewport's where its
// triangle covers, by the fill rule, and 0 elsewhere.
TEST_P(Rasterization, ThePixelShaderReadsTheSliceAndViewportOfItsPrimitive)
{
    constexpr uint32_t kSlices = 3;
    const std::vector<SVertex> triangles = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1},  {-1, -1, 0.5f, 1},
                                            {1, 1, 0.5f, 1},  {1, -1, 0.5f, 1}, {-1, -1, 0.5f, 1},
                                            At(1.25, 0.75),   At(13.625, 3.5),  At(4.375, 14.875)};
    const CResource target = m_Device.CreateResource({.Format = DXGI_FORMAT_R32_FLOAT,
                                                      .Width = kSize,
                                                      .Height = kSize,
                                                      .ArraySize = kSlices,
                                                      .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
    m_Device.SetRenderTargets({view});
    m_Device.Clear(view, {0, 0, 0, 0});
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(RasterizerOf()));
    m_Device.SetViewports({kWhole, kWhole, kWhole});
    m_Device.SetShader(m_Device.CreateShader(
        "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle;"
        "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position;"
        "dcl_output_siv o1.x, rendertarget_array_index; dcl_output_siv o1.y, viewport_array_index; dcl_maxout 3;"
        "mov o0, v[0][0]; mov o1.xy, vPrim; emit; mov o0, v[1][0]; mov o1.xy, vPrim; emit; mov o0, v[2][0];"
        "mov o1.xy, vPrim; emit; ret"));
    m_Device.SetShader(
        m_Device.CreateShader("ps_4_0; dcl_input_ps_siv constant v1.x, rendertarget_array_index;"
                              "dcl_input_ps_siv constant v1.y, viewport_array_index; dcl_output o0.x; dcl_temps 1;"
                              "imad r0.x, v1.y, l(10), v1.x; iadd r0.x, r0.x, l(1); utof o0.x, r0.x; ret"));
    m_Device.SetVertexBuffer(
        0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(triangles))), sizeof(SVertex));
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_Device.Draw(static_cast<uint32_t>(triangles.size()));
    for (uint32_t slice = 0; slice < kSlices; ++slice) {
        SCOPED_TRACE(testing::Message() << "slice " << slice);
        SRow alone = {.Name = "",
                      .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                      .Vertices = {triangles.begin() + 3 * slice, triangles.begin() + 3 * slice + 3}};
        SPicture expected = Expect(alone);
        for (float& value : expected) {
            value = value == 0 ? 0.0f : float(1 + slice + 10 * slice);
        }
        const SPicture drawn = m_Device.Read<float>(target, slice);
        EXPECT_EQ(drawn, expected) << "drawn:\n" << Picture(drawn) << "expected:\n" << Picture(expected);
    }
}

// The depth that a square leaves in the depth buffer: the viewport maps z to MinDepth + z/w * (MaxDepth - MinDepth),
// and with depth clip off a depth beyond the viewport's range is clamped to it.
TEST_P(Rasterization, DepthKeepsToTheViewportsRange)
{
    struct SCase {
        const char* Name;
        float Z;
        bool DepthClip;
        float Depth; // left in the square's pixels; the others keep the cleared 1
    };
    constexpr float kMin = 0.25f, kMax = 0.75f;
    const SCase cases[] = {
        {"inside the range", 0.5f, true, kMin + 0.5f * (kMax - kMin)},
        {"near the near plane", 0.125f, true, kMin + 0.125f * (kMax - kMin)},
        {"beyond the far plane, depth clip off", 1.5f, false, kMax},
        {"before the near plane, depth clip off", -0.5f, false, kMin},
        {"inside the range, depth clip off", 0.5f, false, kMin + 0.5f * (kMax - kMin)},
    };
    const CResource depth = m_Device.CreateResource(
        {.Format = DXGI_FORMAT_D32_FLOAT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const CDepthStencilView depthView = m_Device.CreateDepthStencilView(depth);
    const CResource colour = m_Device.CreateResource(
        {.Format = DXGI_FORMAT_R32_FLOAT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, depthView);
    D3D10_DDI_DEPTH_STENCIL_DESC depthState = kDefaultDepthStencil;
    depthState.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS;
    m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(depthState), 0);
    m_Device.SetViewports({{0, 0, kSize, kSize, kMin, kMax}});
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        m_Device.SetRasterizerState(
            m_Device.CreateRasterizerState(RasterizerOf(D3D10_DDI_CULL_NONE, false, false, row.DepthClip)));
        m_Device.Clear(depthView, 1.0f);
        const std::vector<SVertex> square = Square(2, 3, 10, 12, row.Z);
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(square))), sizeof(SVertex));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.Draw(static_cast<uint32_t>(square.size()));
        SPicture expected(kSize * kSize, 1.0f);
        for (uint32_t y = 3; y < 12; ++y) {
            for (uint32_t x = 2; x < 10; ++x) {
                expected[y * kSize + x] = row.Depth;
            }
        }
        EXPECT_EQ(m_Device.Read<float>(depth), expected);
    }
}

// Each sample that a shape covers, by the fill rule at the sample's standard position, holds what the shader wrote;
// samples that no shape covers keep 0. A square's edges run through the first sample of four.
TEST_P(Rasterization, SamplesAreCoveredAtTheStandardPositions)
{
    const std::vector<SVertex> shapes =
        Joined(Square(3.375, 2.125, 11.375, 10.125), {At(1.25, 0.75), At(13.625, 3.5), At(4.375, 14.875)});
    for (const std::span<const SSampleOffset> offsets : PatternsOf(GetParam())) {
        const auto samples = static_cast<uint32_t>(offsets.size());
        SCOPED_TRACE(testing::Message() << samples << " samples");
        constexpr uint32_t kBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET;
        const CResource target = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32_FLOAT, .Width = kSize, .Height = kSize, .SampleCount = samples, .Bind = kBind});
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        m_Device.SetRenderTargets({view});
        m_Device.Clear(view, {0, 0, 0, 0});
        m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, ~0u);
        D3D10_DDI_RASTERIZER_DESC rasterizer = RasterizerOf();
        rasterizer.MultisampleEnable = true;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
        m_Device.SetViewports({kWhole});
        m_Device.SetShader(m_Device.CreateShader("ps_4_0; dcl_output o0.x; mov o0.x, l(1.0); ret"));
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(shapes))), sizeof(SVertex));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.Draw(static_cast<uint32_t>(shapes.size()));

        const std::vector<std::vector<float>> loaded = ReadSamples(target, samples);
        for (uint32_t sample = 0; sample < samples; ++sample) {
            SCOPED_TRACE(testing::Message() << "sample " << sample);
            const SSampleOffset offset = offsets[sample];
            SPicture expected(kSize * kSize, 0.0f);
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    const SPoint p = {x + 0.5 + offset.X / 16.0, y + 0.5 + offset.Y / 16.0};
                    for (size_t first = 0; first < shapes.size(); first += 3) {
                        if (Covers(OnTarget(shapes[first], kWhole), OnTarget(shapes[first + 1], kWhole),
                                   OnTarget(shapes[first + 2], kWhole), p)) {
                            expected[y * kSize + x] = 1.0f;
                        }
                    }
                }
            }
            SPicture drawn(kSize * kSize);
            for (size_t pixel = 0; pixel < drawn.size(); ++pixel) {
                drawn[pixel] = loaded[sample][4 * pixel];
            }
            EXPECT_EQ(drawn, expected) << "drawn:\n" << Picture(drawn) << "expected:\n" << Picture(expected);
        }
    }
}

// Where the pixel shader's inputs are evaluated on a multisampled target. The vertex shader passes each vertex's
// position in pixels as two attributes, so that an attribute read at a point of a triangle whose w is 1 everywhere is
// that point itself, and the rules read:
// - SV_Position and the attributes at a pixel's centre give the centre, (x + 0.5, y + 0.5), whatever the samples;
// - declared at the sample, they make the shader run once a sample and give the sample's standard position;
// - at the centroid, SV_Position and the attributes give the centre of a pixel whose samples are all covered, and of
//   one covered in part the first covered sample in the order of their indices, the coverage ANDed with the sample
//   mask (Direct3D 11.3, 3.5.5);
// - linear attributes are interpolated with perspective, by the weights over w; noperspective ones by the weights on
//   the target; both at the point their mode names;
// - of a pixel that the triangle covers whole and the sample mask leaves in part, the text does not say whether the
//   centroid is the centre or the first sample the mask keeps: there it is only a point of the triangle in the pixel;
// - SV_Coverage read by the shader holds the pixel's covered samples ANDed with the sample mask, whether it runs once a
//   pixel or once a sample (Direct3D 11.3, 16.3.2). This rule once gave a shader that runs once a sample only the bit
//   of its own sample; the text says otherwise, and the rule is corrected to it, not loosened;
// - a sample that the triangle does not cover, or that the sample mask or the shader's SV_Coverage output leaves
//   out, keeps what it held.
enum class Place { Centre, Sample, Centroid, Coverage };

struct SInputRead {
    const char* Mode; // the declaration's interpolation
    Place At;
    bool Perspective = true;
    bool Position = false;  // SV_Position rather than the attribute
    bool Evaluated = false; // read at its place by eval_centroid, declared at the centre
};

// SV_Coverage read into x as a float, the row's other reads deciding whether the shader runs once a sample.
constexpr SInputRead kCoverageRead = {"", Place::Coverage};

struct SPlacementRow {
    const char* Name;
    std::vector<SInputRead> Reads; // each into the target of its number
    bool VariesW = false;          // the triangle's w differs by vertex, so that perspective shows
    uint32_t SampleMask = ~0u;
    std::optional<uint32_t> OutputMask; // written to SV_Coverage by the shader
};

constexpr float kUntouched = -100.0f;

// A triangle with fractional edges, with w of 1 or of 1, 2 and 4, each vertex carrying its position in pixels.
std::vector<SVertex> PlacementTriangle(bool variesW)
{
    const SPoint corners[] = {{1.25, 0.75}, {13.625, 3.5}, {4.375, 14.875}};
    const float w[] = {1, variesW ? 2.0f : 1, variesW ? 4.0f : 1};
    std::vector<SVertex> vertices;
    for (size_t i = 0; i < 3; ++i) {
        const SVertex v = At(corners[i].X, corners[i].Y);
        vertices.push_back({v.X * w[i], v.Y * w[i], v.Z * w[i], w[i], float(corners[i].X), float(corners[i].Y)});
    }
    return vertices;
}

// The attribute, the vertices' positions, interpolated at q with or without perspective.
SPoint Interpolated(const std::vector<SVertex>& v, SPoint q, bool perspective)
{
    const SPoint a = OnTarget(v[0], kWhole), b = OnTarget(v[1], kWhole), c = OnTarget(v[2], kWhole);
    const double area = Winding(a, b, c);
    const double weights[] = {Winding(q, b, c) / area, Winding(a, q, c) / area, Winding(a, b, q) / area};
    double x = 0, y = 0, sum = 0;
    for (size_t i = 0; i < 3; ++i) {
        const double weight = perspective ? weights[i] / v[i].W : weights[i];
        x += weight * v[i].Clip;
        y += weight * v[i].Cull;
        sum += weight;
    }
    return {x / sum, y / sum};
}

bool Reads(const SPlacementRow& row, Place place)
{
    return std::ranges::any_of(row.Reads, [&](const SInputRead& read) { return read.At == place; });
}

std::string PixelShaderOf(const SPlacementRow& row)
{
    const bool readsCoverage = Reads(row, Place::Coverage);
    const bool evaluates = std::ranges::any_of(row.Reads, &SInputRead::Evaluated);
    std::string text = readsCoverage || evaluates ? "ps_5_0; dcl_temps 1;" : "ps_4_1;";
    text += readsCoverage ? "dcl_input vCoverage;" : "";
    std::string moves;
    if (row.OutputMask) {
        text += "dcl_output oMask;";
        moves += "mov oMask, l(" + std::to_string(*row.OutputMask) + ");";
    }
    for (size_t i = 0; i < row.Reads.size(); ++i) {
        const SInputRead& read = row.Reads[i];
        if (read.At == Place::Coverage) {
            text += "dcl_output o" + std::to_string(i) + ".xy;";
            moves += "utof r0.x, vCoverage.x; mov o" + std::to_string(i) + ".xy, r0.xxxx;";
            continue;
        }
        const std::string reg = read.Position ? "v0" : "v" + std::to_string(1 + i);
        text += read.Position ? std::string("dcl_input_ps_siv ") + read.Mode + " v0.xy, position;"
                              : std::string("dcl_input_ps ") + read.Mode + " " + reg + ".xy;";
        text += "dcl_output o" + std::to_string(i) + ".xy;";
        if (read.Evaluated) {
            moves += "eval_centroid r0.xy, " + reg + ".xyxx; mov o" + std::to_string(i) + ".xy, r0.xyxx;";
        } else {
            moves += "mov o" + std::to_string(i) + ".xy, " + reg + ".xyxx;";
        }
    }
    return text + moves + "ret";
}

// What the samples drawn for the row hold against the rules above: a line for each of the first few that differ, then
// their count; nothing where all agree.
std::string PlacementFaults(const SPlacementRow& row, const std::vector<SVertex>& triangle,
                            std::span<const SSampleOffset> offsets,
                            const std::vector<std::vector<std::vector<float>>>& drawn)
{
    constexpr double kRounding = 1e-3;
    constexpr double kSlack = 1.0 / 256; // how far outside its triangle a centroid may read, by rounding
    const auto samples = static_cast<uint32_t>(offsets.size());
    const SPoint a = OnTarget(triangle[0], kWhole), b = OnTarget(triangle[1], kWhole),
                 c = OnTarget(triangle[2], kWhole);
    const auto samplePoint = [&](uint32_t x, uint32_t y, uint32_t sample) {
        return SPoint{x + 0.5 + offsets[sample].X / 16.0, y + 0.5 + offsets[sample].Y / 16.0};
    };
    std::ostringstream faults;
    uint32_t count = 0;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            uint32_t covered = 0;
            for (uint32_t sample = 0; sample < samples; ++sample) {
                covered |= Covers(a, b, c, samplePoint(x, y, sample)) ? 1u << sample : 0;
            }
            const uint32_t all = (1u << samples) - 1;
            for (uint32_t sample = 0; sample < samples; ++sample) {
                const bool written = (covered & row.SampleMask & row.OutputMask.value_or(~0u)) >> sample & 1;
                for (size_t i = 0; i < row.Reads.size(); ++i) {
                    const SInputRead& read = row.Reads[i];
                    const float* value = &drawn[i][sample][4 * (y * kSize + x)];
                    const SPoint got = {value[0], value[1]};
                    bool right = false;
                    SPoint expected = {kUntouched, kUntouched};
                    if (!written) {
                        right = got.X == kUntouched && got.Y == kUntouched;
                    } else if (read.At == Place::Coverage) {
                        const uint32_t mask = covered & row.SampleMask;
                        expected = {double(mask), double(mask)};
                        right = got.X == expected.X && got.Y == expected.Y;
                    } else if (read.At == Place::Centroid && (covered & all) != all) {
                        // The first sample, by index, that the triangle covers and the sample mask keeps.
                        const uint32_t first = std::countr_zero(covered & row.SampleMask & all);
                        const SPoint q = samplePoint(x, y, first);
                        expected = read.Position ? q : Interpolated(triangle, q, read.Perspective);
                        right = std::abs(got.X - expected.X) < kRounding && std::abs(got.Y - expected.Y) < kRounding;
                    } else if (read.At == Place::Centroid && (row.SampleMask & all) != all) {
                        // Any point of the triangle inside the pixel.
                        right = got.X > x - kSlack && got.X < x + 1 + kSlack && got.Y > y - kSlack &&
                                got.Y < y + 1 + kSlack && InsideWithin(a, b, c, got, kSlack);
                        expected = {NAN, NAN};
                    } else {
                        const SPoint q =
                            read.At == Place::Sample ? samplePoint(x, y, sample) : SPoint{x + 0.5, y + 0.5};
                        expected = read.Position ? q : Interpolated(triangle, q, read.Perspective);
                        right = std::abs(got.X - expected.X) < kRounding && std::abs(got.Y - expected.Y) < kRounding;
                    }
                    if (!right && count++ < 4) {
                        faults << "pixel (" << x << ", " << y << ") sample " << sample << " input " << i << ": ("
                               << got.X << ", " << got.Y << ") where ";
                        if (std::isnan(expected.X)) {
                            faults << "a point of the triangle in the pixel\n";
                        } else {
                            faults << "(" << expected.X << ", " << expected.Y << ")\n";
                        }
                    }
                }
            }
        }
    }
    if (count != 0) {
        faults << count << " samples differ";
    }
    return faults.str();
}

TEST_P(Rasterization, InputsAreEvaluatedWhereTheirInterpolationPlacesThem)
{
    const std::vector<SPlacementRow> rows = {
        {"SV_Position at the centre", {{"linear noperspective", Place::Centre, false, true}}},
        {"SV_Position at the sample", {{"linear noperspective sample", Place::Sample, false, true}}},
        {"SV_Position at the sample under a sample mask",
         {{"linear noperspective sample", Place::Sample, false, true}},
         false,
         0b1010},
        {"linear and noperspective attributes at the centre",
         {{"linear", Place::Centre}, {"linear noperspective", Place::Centre, false}},
         true},
        {"linear and noperspective attributes at the sample",
         {{"linear sample", Place::Sample}, {"linear noperspective sample", Place::Sample, false}},
         true},
        {"linear and noperspective attributes at the centroid",
         {{"linear centroid", Place::Centroid}, {"linear noperspective centroid", Place::Centroid, false}}},
        {"an attribute at the centroid beside one at the sample",
         {{"linear centroid", Place::Centroid}, {"linear sample", Place::Sample}}},
        {"SV_Position at the centroid", {{"linear noperspective centroid", Place::Centroid, false, true}}},
        {"SV_Position at the centroid of a triangle whose w varies, beside a noperspective attribute there",
         {{"linear noperspective centroid", Place::Centroid, false, true},
          {"linear noperspective centroid", Place::Centroid, false}},
         true},
        {"SV_Position at the centre beside an attribute at the centroid",
         {{"linear noperspective", Place::Centre, false, true}, {"linear centroid", Place::Centroid}}},
        {"SV_Position at the sample beside an attribute at the centre",
         {{"linear noperspective sample", Place::Sample, false, true}, {"linear", Place::Centre}}},
        {"SV_Position at the centre beside an attribute at the sample",
         {{"linear noperspective", Place::Centre, false, true}, {"linear sample", Place::Sample}}},
        {"SV_Position at the centre beside a noperspective attribute at the sample and one at the centroid",
         {{"linear noperspective sample", Place::Sample, false},
          {"linear centroid", Place::Centroid},
          {"linear noperspective", Place::Centre, false, true}}},
        {"SV_Position at the centroid beside an attribute at the sample",
         {{"linear noperspective centroid", Place::Centroid, false, true}, {"linear sample", Place::Sample}}},
        {"an attribute at the centroid under a sample mask", {{"linear centroid", Place::Centroid}}, false, 0b1101},
        {"attributes evaluated at the centroid, with and without perspective",
         {{"linear", Place::Centroid, true, false, true},
          {"linear noperspective", Place::Centroid, false, false, true}}},
        {"SV_Coverage read per pixel", {kCoverageRead, {"linear", Place::Centre}}},
        {"SV_Coverage read per pixel under a sample mask", {kCoverageRead, {"linear", Place::Centre}}, false, 0b1110},
        {"SV_Coverage read per sample under a sample mask",
         {kCoverageRead, {"linear noperspective sample", Place::Sample, false, true}},
         false,
         0b1011},
        {"SV_Coverage written by the shader", {{"linear", Place::Centre}}, false, ~0u, 0b0110},
        {"SV_Coverage written beside a sample mask, at the centroid",
         {{"linear centroid", Place::Centroid}},
         false,
         0b0111,
         0b1101},
    };
    m_Device.SetShader(m_Device.CreateShader(
        "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xy; dcl_output_siv o0.xyzw, position; dcl_output o1.xy;"
        "dcl_output o2.xy; mov o0, v0; mov o1.xy, v1.xyxx; mov o2.xy, v1.xyxx; ret"));
    D3D10_DDI_RASTERIZER_DESC rasterizer = RasterizerOf();
    rasterizer.MultisampleEnable = true;
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
    m_Device.SetViewports({kWhole});
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    constexpr uint32_t kBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET;
    // The same shader draws to each sample count in turn, two after four, before anything is read back, so that what
    // its kernel is told of the target follows the target.
    std::vector<std::span<const SSampleOffset>> patterns = PatternsOf(GetParam());
    patterns.insert(patterns.begin() + 1, kTwoSamples);
    const bool hasShaderModel5 = std::string_view(GetParam().Profile) != "welk";
    for (const SPlacementRow& row : rows) {
        if (!hasShaderModel5 && PixelShaderOf(row).starts_with("ps_5_0")) {
            continue; // coverage and evaluation come with shader model 5
        }
        m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, row.SampleMask);
        m_Device.SetShader(m_Device.CreateShader(PixelShaderOf(row)));
        const std::vector<SVertex> triangle = PlacementTriangle(row.VariesW);
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(triangle))),
            sizeof(SVertex));
        std::vector<std::vector<CResource>> targets(patterns.size());
        for (size_t pattern = 0; pattern < patterns.size(); ++pattern) {
            std::vector<CRenderTargetView> views;
            for (size_t i = 0; i < row.Reads.size(); ++i) {
                targets[pattern].push_back(
                    m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32_FLOAT,
                                             .Width = kSize,
                                             .Height = kSize,
                                             .SampleCount = static_cast<uint32_t>(patterns[pattern].size()),
                                             .Bind = kBind}));
                views.push_back(m_Device.CreateRenderTargetView(targets[pattern].back()));
                m_Device.Clear(views.back(), {kUntouched, kUntouched, kUntouched, kUntouched});
            }
            m_Device.SetRenderTargets(views);
            m_Device.Draw(3);
        }
        for (size_t pattern = 0; pattern < patterns.size(); ++pattern) {
            const auto samples = static_cast<uint32_t>(patterns[pattern].size());
            SCOPED_TRACE(testing::Message() << row.Name << ", " << samples << " samples");
            std::vector<std::vector<std::vector<float>>> drawn;
            for (const CResource& target : targets[pattern]) {
                drawn.push_back(ReadSamples(target, samples));
            }
            EXPECT_EQ(PlacementFaults(row, triangle, patterns[pattern], drawn), "");
        }
    }
}

// A triangle in wireframe draws its edges as lines and nothing of its inside, faces as it faces when solid and is
// culled so. Direct3D fixes no exact walk of the edges, so what is judged is what is certain: a pixel whose centre lies
// farther than a pixel from every edge stays empty, and a pixel whose centre an edge passes close by, away from its
// ends, is drawn with the triangle's face. A triangle of no area faces backwards (Direct3D 11.3, 15.11.1), so its
// edges are drawn unless back faces are culled. What the clipper leaves of a triangle is drawn as the parts of its
// own edges that survive, and nothing along the edges that the clipper made (15.13): the near plane cuts a triangle
// inside the viewport, and a triangle that reaches far past the guard band of any implementation is cut there or at
// the viewport; either way only the original edges show. The triangles have w = 1, so their depth runs straight
// along each edge.
TEST_P(Rasterization, WireframeDrawsTheEdgesAlone)
{
    const std::vector<SVertex> triangle = {At(2.3, 1.7), At(13.6, 4.2), At(5.1, 14.4)};
    const std::vector<SVertex> flat = {At(2.3, 7.5), At(13.6, 7.5), At(8.1, 7.5)};
    const std::vector<SVertex> nearCut = {At(2.5, 2.5, -0.5f), At(13.5, 6.5), At(4.5, 13.5)};
    const std::vector<SVertex> farReaching = {At(2.5, 3.5), At(1e5, 6.5), At(3.5, 12.5)};
    struct SCase {
        const char* Name;
        std::vector<SVertex> Vertices;
        D3D10_DDI_CULL_MODE Cull;
        float Face;
    };
    const SCase cases[] = {{"a front face", triangle, D3D10_DDI_CULL_NONE, kFront},
                           {"a back face", Reversed(triangle), D3D10_DDI_CULL_NONE, kBack},
                           {"a back face, back faces culled", Reversed(triangle), D3D10_DDI_CULL_BACK, kBack},
                           {"a triangle of no area", flat, D3D10_DDI_CULL_NONE, kBack},
                           {"a triangle of no area, front faces culled", flat, D3D10_DDI_CULL_FRONT, kBack},
                           {"a triangle of no area, back faces culled", flat, D3D10_DDI_CULL_BACK, kBack},
                           {"a front face cut by the near plane", nearCut, D3D10_DDI_CULL_NONE, kFront},
                           {"a back face cut by the near plane", Reversed(nearCut), D3D10_DDI_CULL_NONE, kBack},
                           {"a front face reaching far past the viewport", farReaching, D3D10_DDI_CULL_NONE, kFront}};
    // The part of an edge where 0 <= z <= w, as parameters of its two ends.
    const auto surviving = [](const SVertex& from, const SVertex& to) {
        double first = 0, last = 1;
        for (const double bound : {0.0, 1.0}) {
            const double speed = double{to.Z} - from.Z;
            if (speed == 0) {
                continue;
            }
            const double t = (bound - from.Z) / speed;
            const bool leaving = (bound == 0) == (speed < 0);
            leaving ? last = std::min(last, t) : first = std::max(first, t);
        }
        return std::pair{first, last};
    };
    const auto distance = [](SPoint p, SPoint from, SPoint to) {
        const double dx = to.X - from.X, dy = to.Y - from.Y;
        const double t = std::clamp(((p.X - from.X) * dx + (p.Y - from.Y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::pair{std::hypot(p.X - from.X - t * dx, p.Y - from.Y - t * dy), t * std::hypot(dx, dy)};
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SRow drawnRow = {.Name = row.Name,
                         .Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                         .Vertices = row.Vertices,
                         .Rasterizer = RasterizerOf(row.Cull)};
        drawnRow.Rasterizer.FillMode = D3D10_DDI_FILL_WIREFRAME;
        const SPicture drawn = Draw(drawnRow);
        const bool culled = row.Cull == (row.Face == kBack ? D3D10_DDI_CULL_BACK : D3D10_DDI_CULL_FRONT);
        std::string faults;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const SPoint centre = {x + 0.5, y + 0.5};
                double nearest = INFINITY;
                bool crossed = false;
                for (size_t i = 0; i < 3; ++i) {
                    const SVertex& a = drawnRow.Vertices[i];
                    const SVertex& b = drawnRow.Vertices[(i + 1) % 3];
                    const auto [first, last] = surviving(a, b);
                    if (first >= last) {
                        continue;
                    }
                    const SPoint start = OnTarget(a, kWhole), end = OnTarget(b, kWhole);
                    const auto pointAt = [&](double t) {
                        return SPoint{start.X + t * (end.X - start.X), start.Y + t * (end.Y - start.Y)};
                    };
                    const SPoint from = pointAt(first), to = pointAt(last);
                    const auto [away, along] = distance(centre, from, to);
                    nearest = std::min(nearest, away);
                    const double length = std::hypot(to.X - from.X, to.Y - from.Y);
                    crossed |= away < 0.2 && along > 1.5 && along < length - 1.5;
                }
                const float value = drawn[y * kSize + x];
                const float face = row.Face;
                const bool right = culled || nearest > 1 ? value == 0
                                   : crossed             ? value != 0 && std::fmod(value, face) == 0
                                                         : value == 0 || std::fmod(value, face) == 0;
                if (!right) {
                    faults += "(" + std::to_string(x) + ", " + std::to_string(y) + ") ";
                }
            }
        }
        EXPECT_EQ(faults, "") << "drawn:\n" << Picture(drawn);
    }
}

// A line has no area to find a centroid in from two directions: SV_Position read at the centroid of a line's pixel is
// still a point of that pixel, whatever the samples.
TEST_P(Rasterization, LinesTakeTheirCentroidInThePixel)
{
    m_Device.SetShader(
        m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
    D3D10_DDI_RASTERIZER_DESC rasterizer = RasterizerOf();
    rasterizer.MultisampleEnable = true;
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
    m_Device.SetViewports({kWhole});
    std::vector<std::span<const SSampleOffset>> patterns = PatternsOf(GetParam());
    patterns.push_back(kTwoSamples);
    for (const std::span<const SSampleOffset> offsets : patterns) {
        const auto samples = static_cast<uint32_t>(offsets.size());
        SCOPED_TRACE(testing::Message() << samples << " samples");
        const CResource target =
            m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32_FLOAT,
                                     .Width = kSize,
                                     .Height = kSize,
                                     .SampleCount = samples,
                                     .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        m_Device.Clear(view, {kUntouched, kUntouched, kUntouched, kUntouched});
        m_Device.SetRenderTargets({view});
        m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, ~0u);
        m_Device.SetShader(
            m_Device.CreateShader("ps_4_1; dcl_input_ps_siv linear noperspective centroid v0.xy, position;"
                                  "dcl_output o0.xy; mov o0.xy, v0.xyxx; ret"));
        const std::vector<SVertex> line = {At(1.3, 2.7), At(13.1, 9.4)};
        m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(line))),
                                 sizeof(SVertex));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST);
        m_Device.Draw(2);
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

        uint32_t written = 0;
        std::string faults;
        const std::vector<std::vector<float>> drawn = ReadSamples(target, samples);
        for (uint32_t sample = 0; sample < samples; ++sample) {
            for (uint32_t pixel = 0; pixel < kSize * kSize; ++pixel) {
                const float x = drawn[sample][4 * pixel], y = drawn[sample][4 * pixel + 1];
                const float left = pixel % kSize, top = pixel / kSize;
                if (x == kUntouched && y == kUntouched) {
                    continue;
                }
                ++written;
                if (!(x >= left && x <= left + 1 && y >= top && y <= top + 1)) {
                    faults += "(" + std::to_string(x) + ", " + std::to_string(y) + ") ";
                }
            }
        }
        EXPECT_NE(written, 0u);
        EXPECT_EQ(faults, "");
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, Rasterization, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
