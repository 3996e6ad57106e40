// What the stages hand each other and the values the pipeline makes for them, judged by Direct3D's rules alone: every
// expected word below comes from the rules listed here, worked out in the rows, never from the driver or the processor
// model. Every row runs on every generation, on both device kinds, in step and with the processor lagging. A row draws
// into 8x8 targets of four 32-bit words a pixel, cleared to kUntouched, and its pixel shader writes the words judged.
//
// The rules, one a line:
// - an output register reaches the input register of the same number, component for component, however either stage
//   splits it into declarations; outputs that the next stage does not read are dropped (Direct3D 11.3, 4.4.3.2);
// - a system value declared in a component after those that the input assembler or the previous stage gives shares
//   their register, and the value lands in the component it is declared in (4.4.4, 22.3.11);
// - a vertex carries 32 registers from model 4.1 on, 16 in model 4.0, into and out of every stage, but a geometry
//   shader writes 32 from model 4.0 on; a pixel shader reads 32 and writes 8, the last of them alone too (21, 16.3,
//   16.6);
// - a constant attribute is the leading vertex's, bit for bit, clipped or not: the first vertex of each primitive
//   that is not an adjacent one, of the input assembler's topology or of a geometry shader's strips (8.14, 16.4);
// - the clipper keeps a perspective attribute on its plane over w and a noperspective one on its plane on the target
//   (16.4, 15.4);
// - SV_VertexID counts the vertices of a draw from 0, whatever its start vertex, or is the index read for an indexed
//   draw, without the base vertex, on every kind of draw, direct or from a buffer; SV_InstanceID counts the instances
//   from 0, whatever the first instance; SV_PrimitiveID counts the primitives of each instance from 0, across a cut,
//   past 16 bits, the inner triangles alone of a strip with adjacency; a geometry shader reads it so, and behind one
//   the pixel shader reads what that shader wrote, behind a tessellated patch the patch's (8.16, 8.4.2, 8.6.2, 8.17,
//   8.18, 8.12, 23.2);
// - without a control-point phase a hull shader passes every control point on whole, as its signatures list it,
//   whether or not a phase reads it; a control point carries 32 registers, and a patch 32 constants (10.6, 10.7, 21);
// - SV_IsFrontFace is 0xFFFFFFFF for a front face, a line or a point and 0 for a back face, of the triangles as the
//   rasterizer gets them, after a geometry shader; points and lines are never culled, and a triangle of no area is a
//   back one, drawn in wireframe (15.11, 15.11.1, 15.12);
// - a slice index past the target's slices draws into slice 0 and a viewport index past the 16 viewports through
//   viewport 0, and the pixel shader reads either index as it was written (15.8.1, 15.15);
// - a pixel is drawn only where every clip distance, interpolated, is at least 0, sample by sample on a multisampled
//   target; a primitive with a vertex whose clip distance is NaN is dropped; a primitive is culled where one cull
//   distance is below 0 or NaN at every vertex; up to eight of them over two registers, beside other values; the
//   pixel shader reads them interpolated (15.4.1, 15.4.2, 15.4.3);
// - a clip or cull distance written by a stage that the rasterizer does not follow is a plain value (24.1, 24.2);
//   stream output comes before the distances act, and keeps the vertices that they take away (15.4.3);
// - SV_Position's xy is the pixel's centre on the target, its z MinDepth + z/w * (MaxDepth - MinDepth) at the pixel,
//   not clamped to the viewport's range, and its w the vertex's w interpolated (16.3, 16.3.1, 15.6);
// - SV_Position's z written out unchanged as the depth, at each sample where the shader runs once a sample, leaves
//   the depth buffer as a shader that writes no depth does (16.3.1);
// - SV_SampleIndex is the sample's index, 0 to n - 1, and 0 on a target of one sample (23.6); SV_Coverage read is
//   the primitive's coverage of the whole pixel ANDed with the sample mask, in the first n bits alone, at pixel and at
//   sample frequency alike, whatever the depth test keeps (16.3.2); written, it takes samples away as the sample mask
//   does and beside it, turns alpha to coverage off, and at sample frequency keeps each sample by its own bit (16.9.4);
// - SV_Depth goes to every sample when written once a pixel and to its own sample when written once a sample,
//   clamped to the viewport's depth range by the rules of min and max (16.9.2, 17.10, 3.1);
// - a target whose output register the shader does not declare keeps its contents; outputs to empty slots go nowhere
//   (16.9.1, 4.4.3.3);
// - each draw links the shaders it is drawn with, whichever stage changed since the last (4.4.3.2).
#include "host/shader/assembler.h"
#include "tests/end_to_end/predicated_calls.h"
#include "tests/end_to_end/run_device.h"
#include "tests/end_to_end/sample_loads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 8;
constexpr uint32_t kUntouched = 12345;
constexpr uint32_t kFront = 0xFFFFFFFF;
constexpr uint32_t kBack = 0;

using SWords = std::array<uint32_t, 4>;

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// A vertex: its clip-space position in v0, and two registers of words in v1 and v2.
struct SVertex {
    float X, Y, Z, W;
    SWords A = {};
    SWords B = {};
};

// A vertex given in pixels of the target, at depth z and clip w = 1.
SVertex At(double x, double y, SWords a = {}, SWords b = {}, float z = 0.5f)
{
    return {static_cast<float>(2 * x / kSize - 1), static_cast<float>(1 - 2 * y / kSize), z, 1, a, b};
}

struct SPoint {
    double X, Y;
};

SPoint OnTarget(const SVertex& v)
{
    return {(double{v.X} / v.W + 1) * kSize / 2, (1 - double{v.Y} / v.W) * kSize / 2};
}

double Winding(SPoint a, SPoint b, SPoint c)
{
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

// Whether the centre of pixel (x, y) lies inside the triangle, or on its top or left edge.
bool Covers(SPoint a, SPoint b, SPoint c, uint32_t x, uint32_t y)
{
    if (Winding(a, b, c) < 0) {
        std::swap(b, c);
    }
    const SPoint p = {x + 0.5, y + 0.5};
    const auto inside = [=](SPoint from, SPoint to) {
        const double edge = (to.X - from.X) * (p.Y - from.Y) - (to.Y - from.Y) * (p.X - from.X);
        const bool topOrLeft = (to.Y == from.Y && to.X > from.X) || to.Y < from.Y;
        return edge > 0 || (edge == 0 && topOrLeft);
    };
    return inside(a, b) && inside(b, c) && inside(c, a);
}

// What a pixel of a target must hold: one of the words listed, each component within Tolerance of it as a float
// where Tolerance is set, else exactly.
struct SPixel {
    std::vector<SWords> Allowed;
    float Tolerance = 0;
};

SPixel Exactly(SWords words)
{
    return {{words}};
}

const SPixel kLeft = Exactly({kUntouched, kUntouched, kUntouched, kUntouched});

struct SDrawCall {
    uint32_t Count;
    uint32_t Instances = 0; // 0 for a draw that is not instanced
    uint32_t StartInstance = 0;
    std::vector<uint32_t> Indices = {}; // 32-bit indices of an indexed draw
    uint32_t Start = 0;                 // the start vertex, or the start index of an indexed draw
    int32_t BaseVertex = 0;
    bool Indirect = false; // the same arguments, read from a buffer
};

constexpr D3D10_DDI_RASTERIZER_DESC kNothingCulled = {
    D3D10_DDI_FILL_SOLID, D3D10_DDI_CULL_NONE, false, 0, 0.0f, 0.0f, true, false, false, false};

struct SRow {
    const char* Name;
    std::string Vertex;
    std::string Pixel;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
    std::vector<SVertex> Vertices;
    std::function<SPixel(uint32_t target, uint32_t x, uint32_t y)> Expected;
    std::optional<SDrawCall> Call = {}; // a draw of every vertex unless given
    std::string Geometry = {};
    uint32_t Targets = 1;
    D3D10_DDI_RASTERIZER_DESC Rasterizer = kNothingCulled;
    D3D10_DDI_VIEWPORT Viewport = {0, 0, kSize, kSize, 0, 1};
    uint32_t UnboundSlots = 0; // a bit for each target slot left empty
    std::string Hull = {}, Domain = {};
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> Layout = {}; // the position, v1 and v2 unless given
    bool NeedsModel5 = false;
};

// The vertex shader that passes the position and both registers on.
constexpr char kPassing[] = "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0.xyzw, position;"
                            "dcl_output o1.xyzw; dcl_output o2.xyzw; mov o0, v0; mov o1, v1; mov o2, v2; ret";

// The vertex shader that passes the position on, with SV_VertexID, SV_InstanceID and v1.x in o1.xyz.
constexpr char kIds[] = "vs_4_0; dcl_input v0; dcl_input v1; dcl_input_sgv v3.x, vertex_id;"
                        "dcl_input_sgv v4.x, instance_id; dcl_output_siv o0.xyzw, position; dcl_output o1.xyz;"
                        "mov o0, v0; mov o1.x, v3.x; mov o1.y, v4.x; mov o1.z, v1.x; ret";

// The pixel shader that writes the ids that kIds passes, constant, and the primitive's id.
constexpr char kIdsOut[] = "ps_4_0; dcl_input_ps constant v1.xyz; dcl_input_ps_sgv constant v1.w, primitive_id;"
                           "dcl_output o0.xyzw; mov o0, v1; ret";

// The two triangles of a square over the whole target, clockwise, the first above the diagonal from (8, 0) to
// (0, 8), each vertex with its own words.
std::vector<SVertex> Square(const std::array<SWords, 6>& a = {}, const std::array<SWords, 6>& b = {})
{
    const std::array<std::pair<double, double>, 6> corners = {{{0, 0}, {8, 0}, {0, 8}, {8, 0}, {8, 8}, {0, 8}}};
    std::vector<SVertex> vertices;
    for (size_t i = 0; i < corners.size(); ++i) {
        vertices.push_back(At(corners[i].first, corners[i].second, a[i], b[i]));
    }
    return vertices;
}

// The triangles of a list, each wound the other way.
std::vector<SVertex> Reversed3(std::vector<SVertex> vertices)
{
    for (size_t i = 0; i + 3 <= vertices.size(); i += 3) {
        std::swap(vertices[i + 1], vertices[i + 2]);
    }
    return vertices;
}

// The square with (1, 2, 3, 4) in v1 of the first triangle's corners and (5, 6, 7, 8) in the second's.
std::vector<SVertex> TwoWordSquare()
{
    constexpr SWords first = {1, 2, 3, 4}, second = {5, 6, 7, 8};
    return Square({first, first, first, second, second, second});
}

// The index of the triangle of the square that covers pixel (x, y).
uint32_t HalfOf(uint32_t x, uint32_t y)
{
    return x + y + 1 < kSize ? 0 : 1; // a centre on the diagonal belongs to the second, whose edge there is left
}

std::function<SPixel(uint32_t, uint32_t, uint32_t)> Everywhere(SWords words)
{
    return [words](uint32_t, uint32_t, uint32_t) { return Exactly(words); };
}

// Each triangle of a list or strip as its three vertices in draw order, with the leading vertex first.
struct STriangle {
    uint32_t Leading;
    SPoint A, B, C;
};

// What each pixel holds under the given triangles, later ones drawn over earlier ones: the words that `value` gives
// the triangle covering it, or kUntouched.
std::function<SPixel(uint32_t, uint32_t, uint32_t)> ByTriangle(std::vector<STriangle> triangles,
                                                               std::function<SWords(uint32_t, uint32_t)> value)
{
    return [triangles = std::move(triangles), value = std::move(value)](uint32_t, uint32_t x, uint32_t y) {
        SPixel pixel = kLeft;
        for (uint32_t primitive = 0; primitive < triangles.size(); ++primitive) {
            const STriangle& t = triangles[primitive];
            if (Covers(t.A, t.B, t.C, x, y)) {
                pixel = Exactly(value(t.Leading, primitive));
            }
        }
        return pixel;
    };
}

std::vector<STriangle> ListTriangles(const std::vector<SVertex>& vertices, uint32_t stride = 3, uint32_t step = 1)
{
    std::vector<STriangle> triangles;
    for (uint32_t first = 0; first + stride <= vertices.size(); first += stride) {
        triangles.push_back(
            {first, OnTarget(vertices[first]), OnTarget(vertices[first + step]), OnTarget(vertices[first + 2 * step])});
    }
    return triangles;
}

std::vector<STriangle> StripTriangles(const std::vector<SVertex>& vertices, uint32_t step = 1)
{
    std::vector<STriangle> triangles;
    for (uint32_t first = 0; first + 2 * step < vertices.size(); first += step) {
        triangles.push_back(
            {first, OnTarget(vertices[first]), OnTarget(vertices[first + step]), OnTarget(vertices[first + 2 * step])});
    }
    return triangles;
}

// Vertices whose v1.x is their index in the buffer, at the pixels given.
std::vector<SVertex> Numbered(const std::vector<SPoint>& points)
{
    std::vector<SVertex> vertices;
    for (uint32_t i = 0; i < points.size(); ++i) {
        vertices.push_back(At(points[i].X, points[i].Y, {1000 + i, 0, 0, 0}));
    }
    return vertices;
}

// Lines may be drawn a little off the rules here, which another table judges, so a pixel that a line passes near may
// hold its leading vertex's words or be left; one near no line is left.
std::function<SPixel(uint32_t, uint32_t, uint32_t)> ByLine(std::vector<std::pair<SPoint, SPoint>> lines,
                                                           std::function<SWords(uint32_t)> value)
{
    return [lines = std::move(lines), value = std::move(value)](uint32_t, uint32_t x, uint32_t y) {
        SPixel pixel = kLeft;
        for (uint32_t primitive = 0; primitive < lines.size(); ++primitive) {
            const auto& [from, to] = lines[primitive];
            const double dx = to.X - from.X, dy = to.Y - from.Y;
            const double px = x + 0.5 - from.X, py = y + 0.5 - from.Y;
            const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            if (std::hypot(px - t * dx, py - t * dy) < 1) {
                pixel.Allowed.push_back(value(primitive));
            }
        }
        return pixel;
    };
}

std::vector<SRow> LinkageRows()
{
    const SWords p = {0x11, 0x22, 0x33, 0x44};
    const SWords q = {0x55, 0x66, 0x77, 0x88};
    std::vector<SRow> rows = {
        {"an output declared as two halves, read as one register",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0.xyzw, position; dcl_output o1.xy;"
         "dcl_output o1.zw; mov o0, v0; mov o1.xy, v1.xyxx; mov o1.zw, v2.xxxy; ret",
         "ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Square({p, p, p, p, p, p}, {q, q, q, q, q, q}),
         Everywhere({0x11, 0x22, 0x55, 0x66})},
        {"a register written whole, read as single components", kPassing,
         "ps_4_0; dcl_input_ps constant v1.y; dcl_input_ps constant v2.zw; dcl_output o0.xyzw;"
         "mov o0.x, v1.y; mov o0.yz, v2.zzwz; mov o0.w, l(7); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Square({p, p, p, p, p, p}, {q, q, q, q, q, q}),
         Everywhere({0x22, 0x77, 0x88, 7})},
        {"registers skipped on both sides",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
         "dcl_output o3.xyzw; dcl_output o6.xyzw; mov o0, v0; mov o1, v1; mov o3, l(1, 2, 3, 4); mov o6, v2; ret",
         "ps_4_0; dcl_input_ps constant v6.xyzw; dcl_output o0.xyzw; mov o0, v6; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Square({p, p, p, p, p, p}, {q, q, q, q, q, q}), Everywhere(q)},
        {"the position in the last register, an attribute in the first",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output o0.xyzw; dcl_output_siv o3.xyzw, position;"
         "mov o0, v1; mov o3, v0; ret",
         "ps_4_0; dcl_input_ps constant v0.xy; dcl_input_ps_siv linear noperspective v3.xy, position;"
         "dcl_output o0.xyzw; mov o0.xy, v0.xyxx; ftou o0.zw, v3.xxxy; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Square({p, p, p, p, p, p}),
         [](uint32_t, uint32_t x, uint32_t y) {
             return Exactly({0x11, 0x22, x, y});
         }},
        {"the primitive id after three attributes in one register",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o1.xyz;"
         "mov o0, v0; mov o1.xyz, v1.xyzx; ret",
         "ps_4_0; dcl_input_ps constant v1.xyz; dcl_input_ps_sgv constant v1.w, primitive_id; dcl_output o0.xyzw;"
         "mov o0, v1; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Square({p, p, p, q, q, q}),
         [=](uint32_t, uint32_t x, uint32_t y) {
             return HalfOf(x, y) == 0 ? Exactly({0x11, 0x22, 0x33, 0}) : Exactly({0x55, 0x66, 0x77, 1});
         }},
        {"an output of its last two components alone, beside one of its second alone",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o1.zw; dcl_output o2.y;"
         "mov o0, v0; mov o1.zw, v1.xxxy; mov o2.y, v1.z; ret",
         "ps_4_0; dcl_input_ps constant v1.zw; dcl_input_ps constant v2.y; dcl_output o0.xyzw;"
         "mov o0.xy, v1.zwzz; mov o0.z, v2.y; mov o0.w, l(9); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Square({p, p, p, q, q, q}),
         [=](uint32_t, uint32_t x, uint32_t y) {
             return HalfOf(x, y) == 0 ? Exactly({0x11, 0x22, 0x33, 9}) : Exactly({0x55, 0x66, 0x77, 9});
         }},
        {"the sixteenth register of model 4.0",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o15.xyzw;"
         "mov o0, v0; mov o15, v1; ret",
         "ps_4_0; dcl_input_ps constant v15.xyzw; dcl_output o0.xyzw; mov o0, v15; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Square({p, p, p, p, p, p}), Everywhere(p)},
    };
    // Every one of the 32 registers of models 4.1 and 5.0 written with words of its own number, and a pixel shader
    // that reads a component of the highest, the lowest and two between.
    std::string moves = "mov o0, v0;";
    std::string outputs = "dcl_output_siv o0.xyzw, position;";
    for (uint32_t r = 1; r < 32; ++r) {
        const std::string o = "o" + std::to_string(r);
        outputs += "dcl_output " + o + ".xyzw;";
        moves += "iadd " + o + ", v1, l(" + std::to_string(r << 8) + ", " + std::to_string((r << 8) + 1) + ", " +
                 std::to_string((r << 8) + 2) + ", " + std::to_string((r << 8) + 3) + ");";
    }
    const SWords zero = {};
    for (const char* model : {"4_1", "5_0"}) {
        SRow row = {model[0] == '4' ? "all 32 registers of model 4.1" : "all 32 registers of model 5.0",
                    std::string("vs_") + model + "; dcl_input v0; dcl_input v1;" + outputs + moves + "ret",
                    std::string("ps_") + model +
                        "; dcl_input_ps constant v1.w; dcl_input_ps constant v17.y; dcl_input_ps constant v30.z;"
                        "dcl_input_ps constant v31.x; dcl_output o0.xyzw; mov o0.x, v31.x; mov o0.y, v17.y;"
                        "mov o0.z, v30.z; mov o0.w, v1.w; ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    Square({zero, zero, zero, zero, zero, zero}),
                    Everywhere({31 << 8, (17 << 8) + 1, (30 << 8) + 2, (1 << 8) + 3})};
        row.NeedsModel5 = model[0] == '5';
        rows.push_back(std::move(row));
    }
    rows.push_back({"a shader that writes only its third target",
                    kPassing,
                    "ps_4_0; dcl_output o2.xyzw; mov o2, l(1, 2, 3, 4); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    Square(),
                    [](uint32_t t, uint32_t, uint32_t) {
                        return t == 2 ? Exactly({1, 2, 3, 4}) : kLeft;
                    },
                    {},
                    {},
                    3});
    // On a target of one sample the sample's index is 0 and the coverage read its one bit, whatever the sample mask's
    // others.
    rows.push_back({"SV_SampleIndex on a target of one sample", kPassing,
                    "ps_4_1; dcl_input_ps_sgv constant v1.x, sample_index; dcl_output o0.xyzw; mov o0.x, v1.x;"
                    "mov o0.yzw, l(0, 5, 5, 5); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Square(), Everywhere({0, 5, 5, 5})});
    SRow oneBit = {"SV_Coverage read on a target of one sample",
                   kPassing,
                   "ps_5_0; dcl_input vCoverage; dcl_output o0.xyzw; mov o0.x, vCoverage.x; mov o0.yzw, l(0, 5, 5, 5);"
                   "ret",
                   D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                   Square(),
                   Everywhere({1, 5, 5, 5})};
    oneBit.NeedsModel5 = true;
    rows.push_back(std::move(oneBit));
    rows.push_back({"a shader that declares no output",
                    kPassing,
                    "ps_4_0; ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    Square(),
                    [](uint32_t, uint32_t, uint32_t) { return kLeft; },
                    {},
                    {},
                    2});
    return rows;
}

// The leading vertex of each topology: kIds passes each vertex's id, and the pixel shader writes the constant id that
// reaches each pixel with the primitive's id.
std::vector<SRow> LeadingVertexRows()
{
    const auto idAndPrimitive = [](uint32_t leading, uint32_t primitive) { return SWords{leading, 0, 0, primitive}; };
    // A strip that zig-zags along the target, four triangles of alternate windings.
    const std::vector<SVertex> strip = Numbered({{0, 0}, {0, 8}, {3, 0}, {4, 8}, {6, 0}, {8, 8}});
    // The same strip with an adjacent vertex after each of its vertices, far off the target.
    std::vector<SVertex> stripWithAdjacency;
    for (const SVertex& v : strip) {
        stripWithAdjacency.push_back(v);
        stripWithAdjacency.push_back(At(-40, -40));
    }
    const std::vector<SVertex> list = Numbered({{0, 0}, {8, 0}, {0, 8}, {8, 0}, {8, 8}, {0, 8}});
    std::vector<SVertex> listWithAdjacency;
    for (const SVertex& v : list) {
        listWithAdjacency.push_back(v);
        listWithAdjacency.push_back(At(40, 40));
    }
    std::vector<SPoint> grid;
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        grid.push_back({i % kSize + 0.5, i / kSize + 0.5});
    }
    // Rows of the target for lines: 1, 3, 5 from x = 0.5 to 7.5.
    const std::vector<SVertex> lineList =
        Numbered({{0.5, 1.5}, {7.5, 1.5}, {7.5, 3.5}, {0.5, 3.5}, {0.5, 5.5}, {7.5, 5.5}});
    // A line strip of three segments: across row 1, down column 7, back along row 6.
    const std::vector<SVertex> lineStrip = Numbered({{0.5, 1.5}, {7.5, 1.5}, {7.5, 6.5}, {0.5, 6.5}});
    std::vector<SVertex> lineStripWithAdjacency = {At(-40, 1.5)};
    lineStripWithAdjacency.insert(lineStripWithAdjacency.end(), lineStrip.begin(), lineStrip.end());
    lineStripWithAdjacency.push_back(At(-40, 6.5));
    for (uint32_t i = 0; i < lineStripWithAdjacency.size(); ++i) {
        lineStripWithAdjacency[i].A[0] = 1000 + i;
    }
    std::vector<SVertex> lineListWithAdjacency;
    for (uint32_t i = 0; i + 2 <= lineList.size(); i += 2) {
        lineListWithAdjacency.push_back(At(-40, 0));
        lineListWithAdjacency.push_back(lineList[i]);
        lineListWithAdjacency.push_back(lineList[i + 1]);
        lineListWithAdjacency.push_back(At(40, 0));
    }
    for (uint32_t i = 0; i < lineListWithAdjacency.size(); ++i) {
        lineListWithAdjacency[i].A[0] = 1000 + i;
    }
    const auto linesOf = [](const std::vector<SVertex>& vertices, uint32_t first, uint32_t stride, uint32_t count) {
        std::vector<std::pair<SPoint, SPoint>> lines;
        for (uint32_t i = first; lines.size() < count; i += stride) {
            lines.push_back({OnTarget(vertices[i]), OnTarget(vertices[i + 1])});
        }
        return lines;
    };
    const char* kLeadingOut = "ps_4_0; dcl_input_ps constant v1.x; dcl_input_ps_sgv constant v2.x, primitive_id;"
                              "dcl_output o0.xyzw; mov o0.x, v1.x; mov o0.yz, l(0, 0, 0, 0); mov o0.w, v2.x; ret";
    const char* kVertexNumber = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position;"
                                "dcl_output o1.x; mov o0, v0; mov o1.x, v1.x; ret";
    const auto numbered = [=](uint32_t leading, uint32_t primitive) {
        return idAndPrimitive(1000 + leading, primitive);
    };
    std::vector<SRow> rows = {
        {"a triangle list leads with its first vertex", kVertexNumber, kLeadingOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, list, ByTriangle(ListTriangles(list), numbered)},
        {"a triangle strip leads with the first vertex of each triangle", kVertexNumber, kLeadingOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, strip, ByTriangle(StripTriangles(strip), numbered)},
        {"a triangle list with adjacency leads with the first vertex of each", kVertexNumber, kLeadingOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, listWithAdjacency,
         ByTriangle(
             ListTriangles(listWithAdjacency, 6, 2),
             [=](uint32_t leading, uint32_t primitive) { return idAndPrimitive(1000 + leading / 2, primitive); })},
        {"a triangle strip with adjacency leads with vertices 0, 2, 4", kVertexNumber, kLeadingOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ, stripWithAdjacency,
         ByTriangle(
             StripTriangles(stripWithAdjacency, 2),
             [=](uint32_t leading, uint32_t primitive) { return idAndPrimitive(1000 + leading / 2, primitive); })},
        {"an indexed triangle strip with adjacency cut in two counts its primitives across the cut", kVertexNumber,
         kLeadingOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ, stripWithAdjacency,
         ByTriangle(
             StripTriangles(stripWithAdjacency, 2),
             [=](uint32_t leading, uint32_t primitive) { return idAndPrimitive(1000 + leading / 2, primitive); }),
         SDrawCall{17, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 0xFFFFFFFF, 4, 5, 6, 7, 8, 9, 10, 11}}},
        {"a point list", kVertexNumber, kLeadingOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, Numbered(grid),
         [](uint32_t, uint32_t x, uint32_t y) {
             const uint32_t i = y * kSize + x;
             return Exactly({1000 + i, 0, 0, i});
         }},
        {"a line list leads with the first vertex of each line", kVertexNumber, kLeadingOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, lineList,
         ByLine(linesOf(lineList, 0, 2, 3),
                [](uint32_t i) {
                    return SWords{1000 + 2 * i, 0, 0, i};
                })},
        {"a line strip leads with the first vertex of each line", kVertexNumber, kLeadingOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP, lineStrip,
         ByLine(linesOf(lineStrip, 0, 1, 3),
                [](uint32_t i) {
                    return SWords{1000 + i, 0, 0, i};
                })},
        {"a line list with adjacency leads with vertex 1 of each", kVertexNumber, kLeadingOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, lineListWithAdjacency,
         ByLine(linesOf(lineListWithAdjacency, 1, 4, 3),
                [](uint32_t i) {
                    return SWords{1000 + 4 * i + 1, 0, 0, i};
                })},
        {"a line strip with adjacency leads with vertices 1, 2, 3", kVertexNumber, kLeadingOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ, lineStripWithAdjacency,
         ByLine(linesOf(lineStripWithAdjacency, 1, 1, 3),
                [](uint32_t i) {
                    return SWords{1000 + i + 1, 0, 0, i};
                })},
    };
    // The ids: a strip drawn as three instances, each moved down by its instance id, from instance 5 on; the vertex
    // id restarts and the primitive id restarts with each instance, and the instance id counts from 0.
    const std::vector<SVertex> band = Numbered({{0, 0}, {0, 2}, {4, 0}, {4, 2}, {8, 0}, {8, 2}});
    std::vector<STriangle> bands;
    for (uint32_t instance = 0; instance < 3; ++instance) {
        for (const STriangle& t : StripTriangles(band)) {
            const auto down = [=](SPoint point) { return SPoint{point.X, point.Y + 2.0 * instance}; };
            bands.push_back({t.Leading + 16 * instance, down(t.A), down(t.B), down(t.C)});
        }
    }
    rows.push_back(
        {"a strip drawn as three instances from instance 5",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_input_sgv v3.x, vertex_id; dcl_input_sgv v4.x, instance_id;"
         "dcl_output_siv o0.xyzw, position; dcl_output o1.xyz; dcl_temps 1; utof r0.x, v4.x;"
         "mad o0.y, r0.x, l(-0.5), v0.y; mov o0.xzw, v0.xxzw; mov o1.x, v3.x; mov o1.y, v4.x; mov o1.z, v1.x; ret",
         kIdsOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, band,
         ByTriangle(bands,
                    [](uint32_t leading, uint32_t primitive) {
                        return SWords{leading % 16, leading / 16, 1000 + leading % 16, primitive % 4};
                    }),
         SDrawCall{6, 3, 5}});
    // An indexed list: the vertex id is the index read.
    const std::vector<SVertex> spread = Numbered({{8, 8}, {0, 0}, {5, 5}, {8, 0}, {1, 1}, {0, 8}, {6, 6}});
    rows.push_back({"an indexed list: the vertex id is each index", kIds, kIdsOut,
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, spread,
                    [](uint32_t, uint32_t x, uint32_t y) {
                        return HalfOf(x, y) == 0 ? Exactly({1, 0, 1001, 0}) : Exactly({3, 0, 1003, 1});
                    },
                    SDrawCall{6, 0, 0, {1, 3, 5, 3, 0, 5}}});
    // Behind a geometry shader the pixel shader's primitive id is what that shader writes: here its own id plus 100.
    rows.push_back({"a primitive id written by the geometry shader",
                    kVertexNumber,
                    "ps_4_0; dcl_input_ps_sgv constant v1.x, primitive_id; dcl_output o0.xyzw;"
                    "mov o0.x, v1.x; mov o0.yzw, l(0, 0, 0, 0); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    list,
                    [](uint32_t, uint32_t x, uint32_t y) {
                        return Exactly({100 + HalfOf(x, y), 0, 0, 0});
                    },
                    {},
                    "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle;"
                    "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.x;"
                    "dcl_maxout 3; dcl_temps 1; iadd r0.x, vPrim, l(100); mov o0, v[0][0]; mov o1.x, r0.x; emit;"
                    "mov o0, v[1][0]; mov o1.x, r0.x; emit; mov o0, v[2][0]; mov o1.x, r0.x; emit; ret"});
    // The primitive id that a geometry shader reads counts each instance's primitives from 0 across cuts: two
    // instances of the band cut after each triangle but the last, each instance moved down by its id.
    std::vector<STriangle> twoBands;
    for (uint32_t instance = 0; instance < 2; ++instance) {
        for (const STriangle& t : StripTriangles(band)) {
            const auto down = [=](SPoint point) { return SPoint{point.X, point.Y + 2.0 * instance}; };
            twoBands.push_back({instance, down(t.A), down(t.B), down(t.C)});
        }
    }
    constexpr uint32_t kCut = 0xFFFFFFFF;
    const std::string passPrimitive = "mov o1.x, v[0][1].x; mov o1.y, vPrim; emit;";
    rows.push_back({"the primitive id into a geometry shader, across cuts and instances",
                    "vs_4_0; dcl_input v0; dcl_input_sgv v4.x, instance_id; dcl_output_siv o0.xyzw, position;"
                    "dcl_output o1.x; dcl_temps 1; utof r0.x, v4.x; mad o0.y, r0.x, l(-0.5), v0.y;"
                    "mov o0.xzw, v0.xxzw; mov o1.x, v4.x; ret",
                    "ps_4_0; dcl_input_ps constant v1.xy; dcl_output o0.xyzw; mov o0.xy, v1.xyxx;"
                    "mov o0.zw, l(0, 0, 0, 0); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, band,
                    ByTriangle(twoBands,
                               [](uint32_t instance, uint32_t primitive) {
                                   return SWords{instance, primitive % 4, 0, 0};
                               }),
                    SDrawCall{12, 2, 3, {0, 1, 2, kCut, 1, 2, 3, kCut, 2, 3, 4, 5}},
                    "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_input v[3][1].x; dcl_input vPrim;"
                    "dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position;"
                    "dcl_output o1.xy; dcl_maxout 3; mov o0, v[0][0];" +
                        passPrimitive + "mov o0, v[1][0];" + passPrimitive + "mov o0, v[2][0];" + passPrimitive +
                        "ret"});
    // A geometry shader's strip leads each of its triangles with the first vertex of the three.
    rows.push_back({"a strip from a geometry shader leads with each triangle's first vertex",
                    kVertexNumber,
                    "ps_4_0; dcl_input_ps constant v1.x; dcl_output o0.xyzw; mov o0.x, v1.x;"
                    "mov o0.yzw, l(0, 0, 0, 0); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    {At(0, 0)},
                    ByTriangle(StripTriangles(strip),
                               [](uint32_t leading, uint32_t) {
                                   return SWords{leading, 0, 0, 0};
                               }),
                    {},
                    [=] {
                        std::string text = "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point;"
                                           "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position;"
                                           "dcl_output o1.x; dcl_maxout 6;";
                        for (uint32_t i = 0; i < strip.size(); ++i) {
                            std::ostringstream move;
                            move << std::fixed;
                            move << "mov o0, l(" << strip[i].X << ", " << strip[i].Y << ", 0.5, 1.0); mov o1.x, l(" << i
                                 << "); emit;";
                            text += move.str();
                        }
                        return text + "ret";
                    }()});
    return rows;
}

// The square's corners, each given the words that `words` makes of its place in pixels.
std::vector<SVertex> SquareOf(const std::function<std::pair<SWords, SWords>(double x, double y)>& words, float z = 0.5f,
                              float w = 1)
{
    std::vector<SVertex> vertices = Square();
    for (SVertex& v : vertices) {
        const SPoint place = OnTarget(v);
        std::tie(v.A, v.B) = words(place.X, place.Y);
        v = {v.X * w, v.Y * w, z * w, w, v.A, v.B};
    }
    return vertices;
}

SWords FloatWords(float x, float y, float z, float w)
{
    return {Bits(x), Bits(y), Bits(z), Bits(w)};
}

// Clip and cull distances, and the face.
std::vector<SRow> ClipAndFaceRows()
{
    // Eight planes in pixels, each taking away pixels that no other takes, no pixel centre on any.
    using SPlane = std::array<double, 3>; // a * x + b * y + c
    static constexpr std::array<SPlane, 8> kPlanes = {{{1, 0, -1},
                                                       {-1, 0, 6.75},
                                                       {0, 1, -1.25},
                                                       {0, -1, 7},
                                                       {1, 1, -3.25},
                                                       {1, -1, 3.75},
                                                       {-1, -1, 11.25},
                                                       {-1, 1, 4.25}}};
    const auto distance = [](const SPlane& plane, double x, double y) {
        return static_cast<float>(plane[0] * x + plane[1] * y + plane[2]);
    };
    const auto distances = [=](double x, double y) {
        std::array<float, 8> d;
        for (size_t i = 0; i < d.size(); ++i) {
            d[i] = distance(kPlanes[i], x, y);
        }
        return std::pair{FloatWords(d[0], d[1], d[2], d[3]), FloatWords(d[4], d[5], d[6], d[7])};
    };
    const SWords one = FloatWords(1, 1, 1, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char* kPrimitiveOut = "ps_4_0; dcl_input_ps_sgv constant v3.x, primitive_id; dcl_output o0.xyzw;"
                                "mov o0.x, v3.x; mov o0.yzw, l(0, 0, 0, 0); ret";
    const char* kFaceOut = "ps_4_0; dcl_input_ps_sgv constant v3.x, is_front_face; dcl_output o0.xyzw;"
                           "mov o0.x, v3.x; mov o0.yzw, l(0, 0, 0, 0); ret";
    const auto face = [](uint32_t value) { return SWords{value, 0, 0, 0}; };
    const auto halves = [](SWords first, SWords second) {
        return [=](uint32_t, uint32_t x, uint32_t y) { return Exactly(HalfOf(x, y) == 0 ? first : second); };
    };
    std::vector<SVertex> bothWindings = Square();
    std::swap(bothWindings[4], bothWindings[5]);
    const std::vector<SVertex> zigzag = Numbered({{0, 0}, {0, 8}, {3, 0}, {4, 8}, {6, 0}, {8, 8}});
    D3D10_DDI_RASTERIZER_DESC counterClockwise = kNothingCulled;
    counterClockwise.FrontCounterClockwise = true;
    D3D10_DDI_RASTERIZER_DESC cullBack = kNothingCulled;
    cullBack.CullMode = D3D10_DDI_CULL_BACK;
    D3D10_DDI_RASTERIZER_DESC wireframe = kNothingCulled;
    wireframe.FillMode = D3D10_DDI_FILL_WIREFRAME;
    D3D10_DDI_RASTERIZER_DESC wireframeCullBack = wireframe;
    wireframeCullBack.CullMode = D3D10_DDI_CULL_BACK;
    // Three points along row 2, in either order.
    const std::vector<SVertex> flat = {At(0.5, 2.5), At(7.5, 2.5), At(4, 2.5), At(4, 2.5), At(7.5, 2.5), At(0.5, 2.5)};
    const std::string passTriangles =
        "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle;"
        "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_maxout 3;"
        "mov o0, v[0][0]; emit; mov o0, v[1][0]; emit; mov o0, v[2][0]; emit; ret";
    std::vector<SRow> rows = {
        {"eight clip distances over two registers, read back interpolated",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0.xyzw, position;"
         "dcl_output_siv o1.xyzw, clip_distance; dcl_output_siv o2.xyzw, clip_distance;"
         "mov o0, v0; mov o1, v1; mov o2, v2; ret",
         "ps_4_0; dcl_input_ps_siv linear v1.xyzw, clip_distance; dcl_input_ps_siv linear v2.xyzw, clip_distance;"
         "dcl_output o0.xyzw; dcl_output o1.xyzw; mov o0, v1; mov o1, v2; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         SquareOf(distances),
         [=](uint32_t target, uint32_t x, uint32_t y) {
             const auto [a, b] = distances(x + 0.5, y + 0.5);
             for (const SWords& words : {a, b}) {
                 for (const uint32_t word : words) {
                     if (std::bit_cast<float>(word) < 0) {
                         return kLeft;
                     }
                 }
             }
             return SPixel{{target == 0 ? a : b}, 1e-4f};
         },
         {},
         {},
         2},
        {"a clip distance of NaN at one vertex drops its triangle",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output_siv o1.xy, clip_distance;"
         "mov o0, v0; mov o1.xy, v1.xyxx; ret",
         kPrimitiveOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Square({one, FloatWords(1, nan, 1, 1), one, one, one, one}), halves(kLeft.Allowed[0], face(1))},
        {"a cull distance below 0 or NaN at every vertex culls, in either register",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0.xyzw, position;"
         "dcl_output_siv o1.xy, clip_distance; dcl_output_siv o1.zw, cull_distance;"
         "dcl_output_siv o2.xyzw, cull_distance; mov o0, v0; mov o1, v1; mov o2, v2; ret",
         kPrimitiveOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Square({FloatWords(1, 1, nan, 1), FloatWords(1, 1, -1, 1), FloatWords(1, 1, -2, 1), one, one, one},
                {one, one, one, FloatWords(1, 1, 1, -1), FloatWords(1, 1, 1, nan), FloatWords(1, 1, 1, 3)}),
         halves(kLeft.Allowed[0], face(1))},
        {"the second of two triangles culled by a distance in the second register",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0.xyzw, position;"
         "dcl_output_siv o1.xy, clip_distance; dcl_output_siv o1.zw, cull_distance;"
         "dcl_output_siv o2.xyzw, cull_distance; mov o0, v0; mov o1, v1; mov o2, v2; ret",
         kPrimitiveOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Square({one, one, one, one, one, one},
                {FloatWords(1, 1, 1, 1), FloatWords(1, 1, 1, -1), FloatWords(1, 1, 1, -1), FloatWords(1, 1, 1, -1),
                 FloatWords(1, 1, 1, -1), FloatWords(1, 1, 1, -0.5f)}),
         halves(face(0), kLeft.Allowed[0])},
        {"a clip distance before a geometry shader is a plain value, the geometry shader's clips",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0.xyzw, position;"
         "dcl_output_siv o1.x, clip_distance; dcl_output o2.x; mov o0, v0; mov o1.x, v1.x; mov o2.x, v2.x; ret",
         "ps_4_0; dcl_input_ps linear v1.x; dcl_output o0.xyzw; mov o0.x, v1.x; mov o0.yzw, l(0, 0, 0, 0); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         SquareOf([=](double x, double) {
             return std::pair{FloatWords(-1, 0, 0, 0), FloatWords(static_cast<float>(x - 3.75), 0, 0, 0)};
         }),
         [=](uint32_t, uint32_t x, uint32_t) {
             return x < 4 ? kLeft : Exactly({Bits(-1), 0, 0, 0});
         },
         {},
         "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_input_siv v[3][1].x, clip_distance;"
         "dcl_input v[3][2].x; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip;"
         "dcl_output_siv o0.xyzw, position; dcl_output o1.x; dcl_output_siv o2.x, clip_distance; dcl_maxout 3;"
         "mov o0, v[0][0]; mov o1.x, v[0][1].x; mov o2.x, v[0][2].x; emit;"
         "mov o0, v[1][0]; mov o1.x, v[1][1].x; mov o2.x, v[1][2].x; emit;"
         "mov o0, v[2][0]; mov o1.x, v[2][1].x; mov o2.x, v[2][2].x; emit; ret"},
        {"the face of each winding", kPassing, kFaceOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, bothWindings,
         halves(face(kFront), face(kBack))},
        {"the face of each winding, front counter-clockwise",
         kPassing,
         kFaceOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         bothWindings,
         halves(face(kBack), face(kFront)),
         {},
         {},
         1,
         counterClockwise},
        {"the face of each winding behind a geometry shader",
         kPassing,
         kFaceOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         bothWindings,
         halves(face(kFront), face(kBack)),
         {},
         passTriangles},
        {"every triangle of a strip faces as its first", kPassing, kFaceOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
         zigzag, ByTriangle(StripTriangles(zigzag), [=](uint32_t, uint32_t) { return face(kBack); })},
        {"every triangle of a strip behind a geometry shader faces as its first",
         kPassing,
         kFaceOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
         zigzag,
         ByTriangle(StripTriangles(zigzag), [=](uint32_t, uint32_t) { return face(kBack); }),
         {},
         passTriangles},
        {"a geometry shader that reverses each triangle turns its face",
         kPassing,
         kFaceOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         bothWindings,
         halves(face(kBack), face(kFront)),
         {},
         "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle;"
         "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_maxout 3;"
         "mov o0, v[0][0]; emit; mov o0, v[2][0]; emit; mov o0, v[1][0]; emit; ret"},
        {"a geometry shader's lines from triangles face the viewer",
         kPassing,
         kFaceOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Reversed3(Square()),
         ByLine({{{0.5, 2.5}, {7.5, 2.5}}},
                [](uint32_t) {
                    return SWords{kFront, 0, 0, 0};
                }),
         {},
         "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle;"
         "dcl_outputtopology linestrip; dcl_output_siv o0.xyzw, position; dcl_maxout 2;"
         "if_z vPrim; mov o0, l(-0.875, 0.375, 0.5, 1.0); emit; mov o0, l(0.875, 0.375, 0.5, 1.0); emit; endif; ret"},
        {"a geometry shader's points from back triangles face the viewer, under either cull mode",
         kPassing,
         kFaceOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Reversed3(Square()),
         [=](uint32_t, uint32_t x, uint32_t y) {
             return (x == 2 && y == 3) || (x == 6 && y == 5) ? Exactly(face(kFront)) : kLeft;
         },
         {},
         "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle;"
         "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1;"
         "if_z vPrim; mov o0, l(-0.375, 0.125, 0.5, 1.0); else; mov o0, l(0.625, -0.375, 0.5, 1.0); endif; emit; ret",
         1,
         cullBack},
        {"a triangle of no area in wireframe is a back one",
         kPassing,
         kFaceOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         flat,
         ByLine({{{0.5, 2.5}, {7.5, 2.5}}}, [=](uint32_t) { return face(kBack); }),
         {},
         {},
         1,
         wireframe},
        {"a triangle of no area in wireframe is culled as a back one",
         kPassing,
         kFaceOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         flat,
         [](uint32_t, uint32_t, uint32_t) { return kLeft; },
         {},
         {},
         1,
         wireframeCullBack},
        {"a point faces the viewer", kPassing, kFaceOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         Numbered({{2.5, 3.5}, {6.5, 1.5}}),
         [=](uint32_t, uint32_t x, uint32_t y) {
             return (x == 2 && y == 3) || (x == 6 && y == 1) ? Exactly(face(kFront)) : kLeft;
         }},
        {"a line faces the viewer, drawn either way", kPassing, kFaceOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
         Numbered({{0.5, 2.5}, {7.5, 2.5}, {7.5, 5.5}, {0.5, 5.5}}),
         ByLine({{{0.5, 2.5}, {7.5, 2.5}}, {{7.5, 5.5}, {0.5, 5.5}}}, [=](uint32_t) { return face(kFront); })},
        {"the face after three attributes in one register",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o1.xyz;"
         "mov o0, v0; mov o1.xyz, v1.xyzx; ret",
         "ps_4_0; dcl_input_ps constant v1.xyz; dcl_input_ps_sgv constant v1.w, is_front_face; dcl_output o0.xyzw;"
         "mov o0, v1; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         [=] {
             std::vector<SVertex> vertices = bothWindings;
             for (SVertex& v : vertices) {
                 v.A = {7, 8, 9, 10};
             }
             return vertices;
         }(),
         halves({7, 8, 9, kFront}, {7, 8, 9, kBack})},
    };
    // SV_Position: z past the viewport's range with depth clip off stays unclamped, and w is the vertex's.
    D3D10_DDI_RASTERIZER_DESC unclipped = kNothingCulled;
    unclipped.DepthClipEnable = false;
    const char* kPositionOut = "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_output o0.xyzw;"
                               "mov o0, v0; ret";
    const auto none = [](double, double) { return std::pair{SWords{}, SWords{}}; };
    for (const auto& [name, z, w, expected] :
         {std::tuple{"SV_Position past the far plane, depth clip off: z unclamped", 1.5f, 1.0f, 1.0f},
          std::tuple{"SV_Position before the near plane, depth clip off: z unclamped", -1.0f, 1.0f, -0.25f},
          std::tuple{"SV_Position with w = 2 at every vertex", 0.5f, 2.0f, 0.5f}}) {
        rows.push_back({name,
                        kPassing,
                        kPositionOut,
                        D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                        SquareOf(none, z, w),
                        [expected, w](uint32_t, uint32_t x, uint32_t y) {
                            return SPixel{{FloatWords(x + 0.5f, y + 0.5f, expected, w)}, 1e-6f};
                        },
                        {},
                        {},
                        1,
                        unclipped,
                        D3D10_DDI_VIEWPORT{0, 0, kSize, kSize, 0.25f, 0.75f}});
    }
    return rows;
}

// A vertex given in pixels of the target, at depth z and clip w.
SVertex AtW(double x, double y, float w, SWords a = {}, float z = 0.5f)
{
    const SVertex v = At(x, y, a);
    return {v.X * w, v.Y * w, z * w, w, a, {}};
}

// The screen weights of pixel (x, y)'s centre in the triangle.
std::array<double, 3> Weights(SPoint a, SPoint b, SPoint c, uint32_t x, uint32_t y)
{
    const SPoint p = {x + 0.5, y + 0.5};
    const double area = Winding(a, b, c);
    const double wa = Winding(p, b, c) / area, wb = Winding(a, p, c) / area;
    return {wa, wb, 1 - wa - wb};
}

// Words of bit patterns that no arithmetic keeps: a signalling NaN, all ones, a negative zero.
SWords Patterned(uint32_t i)
{
    return {0x7FA00000 + i, 0xFFFFFFF0 + i, 0x80000000 + i, i};
}

// Primitives that the clipper cuts, distances interpolated with perspective, and the registers at each stage's limit.
std::vector<SRow> ClippedAndLimitRows()
{
    const char* kConstantOut = "ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";
    // A pixel is drawn where the depth interpolated at its centre is at least 0, and left where it is clearly below;
    // one on the cut may be either.
    const auto nearCut = [](std::vector<STriangle> triangles, std::vector<SVertex> vertices) {
        return [=](uint32_t, uint32_t x, uint32_t y) {
            SPixel pixel = kLeft;
            for (const STriangle& t : triangles) {
                if (!Covers(t.A, t.B, t.C, x, y)) {
                    continue;
                }
                // Both the lists and the strips here take each triangle's vertices one after another.
                const std::array<double, 3> w = Weights(t.A, t.B, t.C, x, y);
                const double z =
                    w[0] * vertices[t.Leading].Z + w[1] * vertices[t.Leading + 1].Z + w[2] * vertices[t.Leading + 2].Z;
                const SWords lead = vertices[t.Leading].A;
                pixel = z > 0.05 ? Exactly(lead) : z < -0.05 ? kLeft : SPixel{{kLeft.Allowed[0], lead}};
            }
            return pixel;
        };
    };
    std::vector<SVertex> cutList = {At(0, 0, Patterned(0), {}, -0.5f),
                                    At(8, 0, Patterned(1)),
                                    At(0, 8, Patterned(2)),
                                    At(8, 0, Patterned(3)),
                                    At(8, 8, Patterned(4)),
                                    At(0, 8, Patterned(5), {}, -1.0f)};
    std::vector<SVertex> cutStrip = {At(0, 0, Patterned(0)), At(0, 8, Patterned(1), {}, -0.5f), At(8, 0, Patterned(2)),
                                     At(8, 8, Patterned(3))};
    // The distance is -1 at the first corner, where w is 1, and 1 at the others, where w is 4: with perspective it
    // crosses 0 where the first corner's screen weight is 0.2, not 0.5.
    const std::vector<SVertex> deep = {AtW(0, 0, 1, {Bits(-1), 0, 0, 0}), AtW(8, 0, 4, {Bits(1), 0, 0, 0}),
                                       AtW(0, 8, 4, {Bits(1), 0, 0, 0})};
    // A triangle whose first corner, where w is 1, lies before the near plane, the others at w = 4 beyond it, with
    // 0 at the first corner and 1 at the others in a perspective and a noperspective attribute: the clipper keeps
    // both on the planes the whole triangle gives them, by the weights over w and by the weights on the target.
    std::vector<SVertex> perspectiveCut = {AtW(0, 0, 1, FloatWords(0, 0, 0, 0), -0.5f),
                                           AtW(8, 0, 4, FloatWords(1, 0, 0, 0), 0.5f),
                                           AtW(0, 8, 4, FloatWords(1, 0, 0, 0), 0.5f)};
    for (SVertex& v : perspectiveCut) {
        v.B = v.A;
    }
    std::vector<SRow> rows = {
        {"attributes with and without perspective through the near-plane clip", kPassing,
         "ps_4_0; dcl_input_ps linear v1.x; dcl_input_ps linear noperspective v2.x; dcl_output o0.xyzw;"
         "mov o0.x, v1.x; mov o0.y, v2.x; mov o0.zw, l(0, 0, 0, 0); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, perspectiveCut,
         [](uint32_t, uint32_t x, uint32_t y) {
             if (!Covers({0, 0}, {8, 0}, {0, 8}, x, y)) {
                 return kLeft;
             }
             const std::array<double, 3> b = Weights({0, 0}, {8, 0}, {0, 8}, x, y);
             const double depth = -0.5 * b[0] + 0.5 * (b[1] + b[2]);
             const double far = (b[1] + b[2]) / 4;
             const SWords value =
                 FloatWords(static_cast<float>(far / (b[0] + far)), static_cast<float>(b[1] + b[2]), 0, 0);
             return depth > 0.05    ? SPixel{{value}, 2e-3f}
                    : depth < -0.05 ? kLeft
                                    : SPixel{{kLeft.Allowed[0], value}, 2e-3f};
         }},
        {"a list cut at the near plane keeps each leading vertex's words", kPassing, kConstantOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, cutList, nearCut(ListTriangles(cutList), cutList)},
        {"a strip cut at the near plane keeps each leading vertex's words", kPassing, kConstantOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, cutStrip, nearCut(StripTriangles(cutStrip), cutStrip)},
        {"a geometry shader's strip cut at the near plane keeps each leading vertex's words",
         "vs_4_0; dcl_input v0; dcl_output_siv o0.xyzw, position; mov o0, v0; ret",
         kConstantOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {At(0, 0)},
         nearCut(StripTriangles(cutStrip), cutStrip),
         {},
         [=] {
             std::string text = "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point;"
                                "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position;"
                                "dcl_output o1.xyzw; dcl_maxout 4;";
             for (const SVertex& v : cutStrip) {
                 std::ostringstream move;
                 move << std::fixed << "mov o0, l(" << v.X << ", " << v.Y << ", " << v.Z << ", 1.0); mov o1, l("
                      << v.A[0] << ", " << v.A[1] << ", " << v.A[2] << ", " << v.A[3] << "); emit;";
                 text += move.str();
             }
             return text + "ret";
         }()},
        {"a leading vertex far past the guard band",
         kPassing,
         kConstantOut,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         {At(-400, 4, Patterned(0)), At(8, 0, Patterned(1)), At(8, 8, Patterned(2))},
         ByTriangle({{0, {-400, 4}, {8, 0}, {8, 8}}}, [](uint32_t, uint32_t) { return Patterned(0); })},
        {"a clip distance interpolated with perspective, and read so",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, clip_distance;"
         "mov o0, v0; mov o1.x, v1.x; ret",
         "ps_4_0; dcl_input_ps_siv linear v1.x, clip_distance; dcl_output o0.xyzw; mov o0.x, v1.x;"
         "mov o0.yzw, l(0, 0, 0, 0); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, deep,
         [](uint32_t, uint32_t x, uint32_t y) {
             if (!Covers({0, 0}, {8, 0}, {0, 8}, x, y)) {
                 return kLeft;
             }
             const std::array<double, 3> b = Weights({0, 0}, {8, 0}, {0, 8}, x, y);
             const double d = (-b[0] / 1 + b[1] / 4 + b[2] / 4) / (b[0] / 1 + b[1] / 4 + b[2] / 4);
             const SWords value = {Bits(static_cast<float>(d)), 0, 0, 0};
             return d > 0.02 ? SPixel{{value}, 2e-3f} : d < -0.02 ? kLeft : SPixel{{kLeft.Allowed[0], value}, 0.03f};
         }},
    };
    // An indexed strip cut in two: the vertex id is the index, the primitive id runs on across the cut.
    const std::vector<SVertex> halves = Numbered({{0, 0}, {0, 4}, {8, 0}, {8, 4}, {0, 4}, {0, 8}, {8, 4}, {8, 8}});
    std::vector<STriangle> cutTriangles;
    for (const uint32_t first : {0u, 1u, 4u, 5u}) {
        cutTriangles.push_back(
            {first, OnTarget(halves[first]), OnTarget(halves[first + 1]), OnTarget(halves[first + 2])});
    }
    rows.push_back({"an indexed strip cut in two", kIds, kIdsOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, halves,
                    ByTriangle(cutTriangles,
                               [](uint32_t leading, uint32_t primitive) {
                                   return SWords{leading, 0, 1000 + leading, primitive};
                               }),
                    SDrawCall{9, 0, 0, {0, 1, 2, 3, 0xFFFFFFFF, 4, 5, 6, 7}}});
    // The 32nd register out of a geometry shader of model 4.1.
    // A geometry shader writes 32 registers and a pixel shader reads 32 from model 4.0 on.
    for (const auto& [name, model] : {std::pair{"the 32nd register out of a geometry shader", "4_1"},
                                      std::pair{"the 32nd register out of a model 4.0 geometry shader", "4_0"}}) {
        rows.push_back({name,
                        kPassing,
                        std::string("ps_") + model +
                            "; dcl_input_ps constant v31.xy; dcl_output o0.xyzw; mov o0.xy, v31.xyxx;"
                            "mov o0.zw, l(0, 0, 0, 0); ret",
                        D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                        Square(),
                        [](uint32_t, uint32_t x, uint32_t y) {
                            return Exactly({7 + HalfOf(x, y), 99, 0, 0});
                        },
                        {},
                        std::string("gs_") + model +
                            "; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle;"
                            "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o31.xy;"
                            "dcl_maxout 3; dcl_temps 1; iadd r0.x, vPrim, l(7); mov r0.y, l(99);"
                            "mov o0, v[0][0]; mov o31.xy, r0.xyxx; emit; mov o0, v[1][0]; mov o31.xy, r0.xyxx; emit;"
                            "mov o0, v[2][0]; mov o31.xy, r0.xyxx; emit; ret"});
    }
    // All eight outputs of a pixel shader, two of their slots left empty.
    std::string eight = "ps_4_0;";
    for (uint32_t t = 0; t < 8; ++t) {
        eight += "dcl_output o" + std::to_string(t) + ".xyzw;";
    }
    for (uint32_t t = 0; t < 8; ++t) {
        eight += "mov o" + std::to_string(t) + ", l(" + std::to_string(t) + ", " + std::to_string(10 + t) + ", " +
                 std::to_string(20 + t) + ", " + std::to_string(30 + t) + ");";
    }
    rows.push_back({"four targets written, two bound",
                    kPassing,
                    "ps_4_0; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw;"
                    "mov o0, l(1, 2, 3, 4); mov o1, l(5, 6, 7, 8); mov o2, l(9, 9, 9, 9); mov o3, l(9, 9, 9, 9); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    Square(),
                    [](uint32_t t, uint32_t, uint32_t) {
                        return t == 0 ? Exactly({1, 2, 3, 4}) : Exactly({5, 6, 7, 8});
                    },
                    {},
                    {},
                    2});
    rows.push_back({"eight targets, only the last written",
                    kPassing,
                    "ps_4_0; dcl_output o7.xyzw; mov o7, l(1, 2, 3, 4); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    Square(),
                    [](uint32_t t, uint32_t, uint32_t) {
                        return t == 7 ? Exactly({1, 2, 3, 4}) : kLeft;
                    },
                    {},
                    {},
                    8});
    rows.push_back({"eight targets, the second and the seventh slots empty",
                    kPassing,
                    eight + "ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    Square(),
                    [](uint32_t t, uint32_t, uint32_t) {
                        return Exactly({t, 10 + t, 20 + t, 30 + t});
                    },
                    {},
                    {},
                    8,
                    kNothingCulled,
                    D3D10_DDI_VIEWPORT{0, 0, kSize, kSize, 0, 1},
                    0b01000010});
    return rows;
}

// Ids past 16 bits, the highest input registers of each model, and the primitive id of a tessellated patch.
std::vector<SRow> CountAndTessellationRows()
{
    // Each vertex of each instance a point at the pixel that the sum of its ids names, with the ids in o1.
    const char* kPointOfIds =
        "vs_4_0; dcl_input v0; dcl_input_sgv v3.x, vertex_id; dcl_input_sgv v4.x, instance_id;"
        "dcl_output_siv o0.xyzw, position; dcl_output o1.xy; dcl_temps 1; iadd r0.x, v3.x, v4.x; and r0.y, r0.x, l(7);"
        "ushr r0.z, r0.x, l(3); and r0.z, r0.z, l(7); utof r0.yz, r0.yyzy; mad o0.x, r0.y, l(0.25), l(-0.875);"
        "mad o0.y, r0.z, l(-0.25), l(0.875); mov o0.zw, l(0, 0, 0.5, 1.0); mov o1.x, v3.x; mov o1.y, v4.x; ret";
    const char* kIdsOfPoint = "ps_4_0; dcl_input_ps constant v1.xy; dcl_input_ps_sgv constant v2.x, primitive_id;"
                              "dcl_output o0.xyzw; mov o0.xy, v1.xyxx; mov o0.z, v2.x; mov o0.w, l(0); ret";
    constexpr uint32_t kMany = 70000;
    // The last of the ids below kMany that leave the pixel's index when divided by 64.
    const auto last = [](uint32_t x, uint32_t y) {
        const uint32_t pixel = y * kSize + x;
        return (kMany - 1 - pixel) / 64 * 64 + pixel;
    };
    std::vector<SRow> rows = {
        {"70000 points: the vertex and primitive ids past 16 bits", kPointOfIds, kIdsOfPoint,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, std::vector<SVertex>(kMany),
         [=](uint32_t, uint32_t x, uint32_t y) {
             return Exactly({last(x, y), 0, last(x, y), 0});
         }},
        {"70000 points from vertex 5: the vertex ids still from 0", kPointOfIds, kIdsOfPoint,
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, std::vector<SVertex>(kMany + 5),
         [=](uint32_t, uint32_t x, uint32_t y) {
             return Exactly({last(x, y), 0, last(x, y), 0});
         },
         SDrawCall{kMany, 0, 0, {}, 5}},
        {"70000 instances of a point: the instance id past 16 bits, the primitive id 0 in each", kPointOfIds,
         kIdsOfPoint, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, std::vector<SVertex>(1),
         [=](uint32_t, uint32_t x, uint32_t y) {
             return Exactly({0, last(x, y), 0, 0});
         },
         SDrawCall{1, kMany}},
    };
    // The input registers 15 and 31, the last of model 4.0 and of 4.1.
    for (const auto& [name, model, high] : {std::tuple{"the 16th input register of model 4.0", "4_0", 15},
                                            std::tuple{"the 32nd input register of model 4.1", "4_1", 31}}) {
        const std::string reg = "v" + std::to_string(high);
        rows.push_back(
            {name,
             std::string("vs_") + model + "; dcl_input v0; dcl_input " + reg +
                 "; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; mov o0, v0; mov o1, " + reg + "; ret",
             "ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret",
             D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
             Square({}, {SWords{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {5, 6, 7, 8}, {5, 6, 7, 8}, {5, 6, 7, 8}}),
             [](uint32_t, uint32_t x, uint32_t y) {
                 return HalfOf(x, y) == 0 ? Exactly({1, 2, 3, 4}) : Exactly({5, 6, 7, 8});
             },
             {},
             {},
             1,
             kNothingCulled,
             D3D10_DDI_VIEWPORT{0, 0, kSize, kSize, 0, 1},
             0,
             {},
             {},
             {PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT),
              PerVertex(static_cast<uint32_t>(high), DXGI_FORMAT_R32G32B32A32_UINT, 32)}});
    }
    // The vertex shader's ids in the last components of registers that the input assembler fills in part.
    rows.push_back({"the vertex and instance ids after what the input assembler gives in the same registers",
                    "vs_4_0; dcl_input v0.xyz; dcl_input_sgv v0.w, vertex_id; dcl_input v1.xyz;"
                    "dcl_input_sgv v1.w, instance_id; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
                    "dcl_output o2.x; mov o0.xyz, v0.xyzx; mov o0.w, l(1.0); mov o1, v1; mov o2.x, v0.w; ret",
                    "ps_4_0; dcl_input_ps constant v1.xyzw; dcl_input_ps constant v2.x; dcl_output o0.xyzw;"
                    "mov o0.xyz, v1.xyzx; iadd o0.w, v1.w, v2.x; ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    TwoWordSquare(),
                    [](uint32_t, uint32_t x, uint32_t y) {
                        return HalfOf(x, y) == 0 ? Exactly({1, 2, 3, 0}) : Exactly({5, 6, 7, 3});
                    },
                    {},
                    {},
                    1,
                    kNothingCulled,
                    D3D10_DDI_VIEWPORT{0, 0, kSize, kSize, 0, 1},
                    0,
                    {},
                    {},
                    {PerVertex(0, DXGI_FORMAT_R32G32B32_FLOAT), PerVertex(1, DXGI_FORMAT_R32G32B32_UINT, 16)}});
    rows.push_back({"the vertex and instance ids declared in later components of their own registers",
                    "vs_4_0; dcl_input v0; dcl_input_sgv v3.y, vertex_id; dcl_input_sgv v4.z, instance_id;"
                    "dcl_output_siv o0.xyzw, position; dcl_output o1.xy; mov o0, v0; mov o1.x, v3.y;"
                    "mov o1.y, v4.z; ret",
                    "ps_4_0; dcl_input_ps constant v1.xy; dcl_output o0.xyzw; mov o0.xy, v1.xyxx;"
                    "mov o0.zw, l(0, 0, 0, 0); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Square(),
                    [](uint32_t, uint32_t x, uint32_t y) {
                        return Exactly({HalfOf(x, y) == 0 ? 0u : 3u, 1, 0, 0});
                    },
                    SDrawCall{6, 2}});
    rows.push_back({"both ids in one register, after two components from the input assembler",
                    "vs_4_0; dcl_input v0; dcl_input v1.xy; dcl_input_sgv v1.z, vertex_id;"
                    "dcl_input_sgv v1.w, instance_id; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
                    "mov o0, v0; mov o1, v1; ret",
                    "ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    TwoWordSquare(),
                    [](uint32_t, uint32_t x, uint32_t y) {
                        return HalfOf(x, y) == 0 ? Exactly({1, 2, 0, 2}) : Exactly({5, 6, 3, 2});
                    },
                    SDrawCall{6, 3, 4},
                    {},
                    1,
                    kNothingCulled,
                    D3D10_DDI_VIEWPORT{0, 0, kSize, kSize, 0, 1},
                    0,
                    {},
                    {},
                    {PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT), PerVertex(1, DXGI_FORMAT_R32G32_UINT, 16)}});
    // Two patches of the square's triangles, each cut into several triangles: the pixel shader's primitive id is the
    // patch's, as the domain shader's is. The control points pass through the hull shader, which declares what they
    // carry.
    const char* kHull = "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
                        "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
                        "dcl_tessellator_output_primitive output_triangle_cw;"
                        "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
                        "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, "
                        "finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
                        "mov o0.x, l(3.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(3.0); ret";
    const char* kDomain = "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3;"
                          "dcl_input vDomain.xyz; dcl_input vPrim; dcl_input vicp[3][0].xyzw;"
                          "dcl_output_siv o0.xyzw, position; dcl_output o1.x; dcl_temps 1;"
                          "mul r0, vDomain.xxxx, vicp[0][0]; mad r0, vDomain.yyyy, vicp[1][0], r0;"
                          "mad o0, vDomain.zzzz, vicp[2][0], r0; iadd o1.x, vPrim, l(50); ret";
    const auto patchList =
        static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2);
    SRow tessellated = {"the primitive id of a tessellated patch",
                        kPassing,
                        "ps_5_0; dcl_input_ps constant v1.x; dcl_input_ps_sgv constant v2.x, primitive_id;"
                        "dcl_output o0.xyzw; mov o0.x, v1.x; mov o0.y, v2.x; mov o0.zw, l(0, 0, 0, 0); ret",
                        patchList,
                        Square(),
                        [](uint32_t, uint32_t x, uint32_t y) {
                            return Exactly({50 + HalfOf(x, y), HalfOf(x, y), 0, 0});
                        }};
    tessellated.Hull = kHull;
    tessellated.Domain = kDomain;
    tessellated.NeedsModel5 = true;
    rows.push_back(tessellated);
    // Without a control-point phase every control point passes through whole, as the hull shader's signatures list
    // it, though no phase declares a register of it: the compiler lists the control point's every element, and the
    // runtime hands those lists on.
    std::string listed = "// Input signature:\n//\n// Name Index Mask Register SysValue Format Used\n"
                         "// ---- ----- ---- -------- -------- ------ ----\n// SV_Position 0 xyzw 0 POS float xyzw\n"
                         "// A 0 xyzw 1 NONE uint\n// B 0 xyzw 2 NONE uint\n//\n";
    listed += std::string(listed).replace(3, 5, "Output") + kHull;
    listed.replace(listed.find("dcl_input vicp[3][0].xyzw; "), 27, "");
    tessellated.Name = "control points passed through whole, though no phase of the hull shader reads them";
    tessellated.Hull = listed;
    rows.push_back(std::move(tessellated));
    // The 32nd register of a control point into and out of the control-point phase, and the 32nd patch constant,
    // read by the domain shader: each patch's points take its first corner's register and its second corner's
    // constant.
    std::array<SWords, 6> corners;
    for (uint32_t i = 0; i < corners.size(); ++i) {
        corners[i] = {10 * i + 1, 10 * i + 2, 10 * i + 3, 10 * i + 4};
    }
    SRow lastRegisters = {
        "the 32nd register of a control point and the 32nd patch constant",
        "vs_5_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o31.xyzw; mov o0, v0;"
        "mov o31, v1; ret",
        "ps_5_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret",
        patchList,
        Square(corners),
        [=](uint32_t, uint32_t x, uint32_t y) {
            const uint32_t first = 3 * HalfOf(x, y);
            return Exactly({corners[first][0], corners[first][1], corners[first + 1][2], corners[first + 1][3]});
        }};
    lastRegisters.Hull =
        "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
        "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
        "dcl_tessellator_output_primitive output_triangle_cw;"
        "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_input v[3][31].xyzw;"
        "dcl_output o0.xyzw; dcl_output o31.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
        "mov o0, v[r0.x][0]; mov o31, v[r0.x][31]; ret;"
        "hs_fork_phase; dcl_input vicp[3][31].xyzw; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
        "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
        "dcl_output_siv o3.x, finaltriinsidetessfactor; dcl_output o31.xyzw;"
        "mov o0.x, l(2.0); mov o1.x, l(2.0); mov o2.x, l(2.0); mov o3.x, l(2.0); mov o31, vicp[1][31]; ret";
    lastRegisters.Domain = "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3;"
                           "dcl_input vDomain.xyz; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][31].xyzw;"
                           "dcl_input vpc31.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 1;"
                           "mul r0, vDomain.xxxx, vicp[0][0]; mad r0, vDomain.yyyy, vicp[1][0], r0;"
                           "mad o0, vDomain.zzzz, vicp[2][0], r0; mov o1.xy, vicp[0][31].xyxx;"
                           "mov o1.zw, vpc31.xxzw; ret";
    lastRegisters.NeedsModel5 = true;
    rows.push_back(std::move(lastRegisters));
    // A clip distance that the domain shader interpolates from the control points and writes in its second register.
    SRow clippedPatch = {"a clip distance out of a domain shader", kPassing,
                         "ps_5_0; dcl_input_ps_siv linear v1.x, clip_distance; dcl_output o0.xyzw; mov o0.x, v1.x;"
                         "mov o0.yzw, l(0, 0, 0, 0); ret",
                         patchList, SquareOf([](double x, double) {
                             return std::pair{FloatWords(static_cast<float>(x - 3.75), 0, 0, 0), SWords{}};
                         }),
                         // The tessellated corners lie between the points positions snap to, and the interpolation
                         // starts from the snapped ones, so the distance read may be off by a part of the snap.
                         [](uint32_t, uint32_t x, uint32_t) {
                             return x < 4 ? kLeft : SPixel{{FloatWords(x + 0.5f - 3.75f, 0, 0, 0)}, 2e-3f};
                         }};
    clippedPatch.Hull = "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
                        "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
                        "dcl_tessellator_output_primitive output_triangle_cw;"
                        "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw;"
                        "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, "
                        "finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
                        "dcl_output_siv o3.x, finaltriinsidetessfactor;"
                        "mov o0.x, l(2.0); mov o1.x, l(2.0); mov o2.x, l(2.0); mov o3.x, l(2.0); ret";
    clippedPatch.Domain = "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3;"
                          "dcl_input vDomain.xyz; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw;"
                          "dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, clip_distance; dcl_temps 1;"
                          "mul r0, vDomain.xxxx, vicp[0][0]; mad r0, vDomain.yyyy, vicp[1][0], r0;"
                          "mad o0, vDomain.zzzz, vicp[2][0], r0; mul r0.x, vDomain.x, vicp[0][1].x;"
                          "mad r0.x, vDomain.y, vicp[1][1].x, r0.x; mad o1.x, vDomain.z, vicp[2][1].x, r0.x; ret";
    clippedPatch.NeedsModel5 = true;
    rows.push_back(std::move(clippedPatch));
    return rows;
}

// System values that share a register with plain attributes, distances on points and lines, and a geometry shader's
// strips cut in two.
// The ids of every kind of draw from a start vertex, a start index, a base vertex and a start instance: the vertex id
// counts the draw's vertices from 0, or is the index as the buffer holds it, and the instance id counts from 0, apart
// from where the vertices and instances are fetched. Three vertices off the target stand before the square's six, whose
// v1.x is 1000 plus their place in the buffer; an instanced draw draws its second instance over its first.
std::vector<SRow> DrawKindRows()
{
    const std::vector<SVertex> vertices =
        Numbered({{-40, -40}, {-40, -40}, {-40, -40}, {0, 0}, {8, 0}, {0, 8}, {8, 0}, {8, 8}, {0, 8}});
    // Each kind with the words of the square's two triangles: the leading vertex's id, the instance id, the leading
    // vertex's v1.x and the primitive id.
    struct SKind {
        const char* Name;
        const char* FromBuffer; // the name of the same draw with its arguments in a buffer, if it has that form
        SWords First, Second;
        SDrawCall Call;
    };
    const std::vector<uint32_t> backwards = {9, 9, 2, 1, 0, 5, 4, 3}, belowBase = {7, 6, 5, 10, 9, 8};
    const std::vector<SKind> kinds = {
        {"a draw from vertex 3", nullptr, {0, 0, 1003, 0}, {3, 0, 1006, 1}, {6, 0, 0, {}, 3}},
        {"an indexed draw from index 2 with base vertex 3",
         nullptr,
         {2, 0, 1005, 0},
         {5, 0, 1008, 1},
         {6, 0, 0, backwards, 2, 3}},
        {"an indexed draw with base vertex -2",
         nullptr,
         {7, 0, 1005, 0},
         {10, 0, 1008, 1},
         {6, 0, 0, belowBase, 0, -2}},
        {"two instances from vertex 3 and instance 4",
         "two instances from vertex 3 and instance 4 from a buffer",
         {0, 1, 1003, 0},
         {3, 1, 1006, 1},
         {6, 2, 4, {}, 3}},
        {"two indexed instances from index 2, base vertex 3 and instance 4",
         "two indexed instances from index 2, base vertex 3 and instance 4 from a buffer",
         {2, 1, 1005, 0},
         {5, 1, 1008, 1},
         {6, 2, 4, backwards, 2, 3}},
        {"two indexed instances with base vertex -2 from instance 7",
         "two indexed instances with base vertex -2 from instance 7 from a buffer",
         {7, 1, 1005, 0},
         {10, 1, 1008, 1},
         {6, 2, 7, belowBase, 0, -2}},
    };
    std::vector<SRow> rows;
    for (const SKind& kind : kinds) {
        for (const char* name : {kind.Name, kind.FromBuffer}) {
            if (name == nullptr) {
                continue;
            }
            SDrawCall call = kind.Call;
            call.Indirect = name == kind.FromBuffer;
            rows.push_back({name, kIds, kIdsOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices,
                            [first = kind.First, second = kind.Second](uint32_t, uint32_t x, uint32_t y) {
                                return Exactly(HalfOf(x, y) == 0 ? first : second);
                            },
                            call});
        }
    }
    return rows;
}

std::vector<SRow> SharedRegisterRows()
{
    const SWords one = FloatWords(1, 1, 1, 1);
    const auto halves = [](SPixel first, SPixel second) {
        return [=](uint32_t, uint32_t x, uint32_t y) { return HalfOf(x, y) == 0 ? first : second; };
    };
    // A distance of x - 3.75 in pixels in o1.x, attributes 2, 3 and 4 beside it.
    const std::vector<SVertex> cutAtColumn4 = SquareOf([](double x, double) {
        return std::pair{FloatWords(static_cast<float>(x - 3.75), 2, 3, 4), SWords{}};
    });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<SRow> rows = {
        {"a clip distance beside three attributes in one register",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, clip_distance;"
         "dcl_output o1.yzw; mov o0, v0; mov o1, v1; ret",
         "ps_4_0; dcl_input_ps_siv linear v1.x, clip_distance; dcl_input_ps linear v1.yzw; dcl_output o0.xyzw;"
         "mov o0, v1; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, cutAtColumn4,
         [](uint32_t, uint32_t x, uint32_t) {
             return x < 4 ? kLeft : SPixel{{FloatWords(x + 0.5f - 3.75f, 2, 3, 4)}, 1e-4f};
         }},
        {"a cull distance after three constant attributes in one register",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o1.xyz;"
         "dcl_output_siv o1.w, cull_distance; mov o0, v0; mov o1, v1; ret",
         "ps_4_0; dcl_input_ps constant v1.xyz; dcl_output o0.xyzw; mov o0.xyz, v1.xyzx; mov o0.w, l(0); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Square({SWords{5, 6, 7, Bits(1)},
                 {5, 6, 7, Bits(-1)},
                 {5, 6, 7, Bits(-1)},
                 {8, 9, 10, Bits(-1)},
                 {8, 9, 10, Bits(-2)},
                 {8, 9, 10, Bits(nan)}}),
         halves(Exactly({5, 6, 7, 0}), kLeft)},
        {"the position after a clip distance, both read back",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.x, clip_distance; dcl_output_siv o1.xyzw, position;"
         "mov o0.x, v1.x; mov o1, v0; ret",
         "ps_4_0; dcl_input_ps_siv linear v0.x, clip_distance; dcl_input_ps_siv linear noperspective v1.xy, position;"
         "dcl_output o0.xyzw; mov o0.x, v0.x; mov o0.yz, v1.xxyx; mov o0.w, l(0); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, cutAtColumn4,
         [](uint32_t, uint32_t x, uint32_t y) {
             return x < 4 ? kLeft : SPixel{{FloatWords(x + 0.5f - 3.75f, x + 0.5f, y + 0.5f, 0)}, 1e-4f};
         }},
        {"points with a clip distance below 0, NaN or at least 0",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, clip_distance;"
         "dcl_output o2.x; mov o0, v0; mov o1.x, v1.x; mov o2.x, v1.y; ret",
         "ps_4_0; dcl_input_ps constant v2.x; dcl_output o0.xyzw; mov o0.x, v2.x; mov o0.yzw, l(0, 0, 0, 0); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
         {At(1.5, 1.5, {Bits(-0.5f), 1}), At(3.5, 1.5, {Bits(0), 2}), At(5.5, 1.5, {Bits(nan), 3}),
          At(1.5, 5.5, {Bits(2), 4})},
         [](uint32_t, uint32_t x, uint32_t y) {
             return x == 3 && y == 1 ? Exactly({2, 0, 0, 0}) : x == 1 && y == 5 ? Exactly({4, 0, 0, 0}) : kLeft;
         }},
        {"lines with a cull distance below 0 at both ends or at one",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, cull_distance;"
         "dcl_output o2.x; mov o0, v0; mov o1.x, v1.x; mov o2.x, v1.y; ret",
         "ps_4_0; dcl_input_ps constant v2.x; dcl_output o0.xyzw; mov o0.x, v2.x; mov o0.yzw, l(0, 0, 0, 0); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
         {At(0.5, 1.5, {Bits(-1), 1}), At(7.5, 1.5, {Bits(-1), 1}), At(0.5, 5.5, {Bits(-1), 2}),
          At(7.5, 5.5, {Bits(3), 2})},
         ByLine({{{0.5, 5.5}, {7.5, 5.5}}},
                [](uint32_t) {
                    return SWords{2, 0, 0, 0};
                })},
        {"a line cut at the near plane keeps its leading vertex's words",
         kPassing,
         "ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST,
         {At(0.5, 3.5, Patterned(0), {}, -1), At(7.5, 3.5, Patterned(1))},
         // z runs from -1 to 0.5 over the line, so its part beyond x = 5.17 is kept.
         [](uint32_t, uint32_t x, uint32_t y) {
             SPixel pixel = kLeft;
             if (y == 3 && x >= 5) {
                 pixel.Allowed.push_back(Patterned(0));
             }
             return pixel;
         }},
        {"a geometry shader's output written as two halves, read as one register",
         kPassing,
         "ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Square({one, one, one, one, one, one}),
         [](uint32_t, uint32_t x, uint32_t y) {
             return Exactly({HalfOf(x, y), 21, 22, 23});
         },
         {},
         "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle;"
         "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.x; dcl_output o1.yzw;"
         "dcl_maxout 3; mov o0, v[0][0]; mov o1.x, vPrim; mov o1.yzw, l(0, 21, 22, 23); emit;"
         "mov o0, v[1][0]; mov o1.x, vPrim; mov o1.yzw, l(0, 21, 22, 23); emit;"
         "mov o0, v[2][0]; mov o1.x, vPrim; mov o1.yzw, l(0, 21, 22, 23); emit; ret"},
    };
    rows.push_back(
        {"SV_Position through a viewport away from the corner",
         kPassing,
         "ps_4_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw;"
         "ftou o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 0); ret",
         D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, 1, 0.5f, 1}, {1, -1, 0.5f, 1}, {-1, -1, 0.5f, 1}},
         [](uint32_t, uint32_t x, uint32_t y) {
             return x >= 2 && y >= 1 && y < 6 ? Exactly({x, y, 0, 0}) : kLeft;
         },
         {},
         {},
         1,
         kNothingCulled,
         D3D10_DDI_VIEWPORT{2, 1, 6, 5, 0, 1}});
    // The 32nd register from a vertex shader into a geometry shader of model 4.1, and a register the pixel shader
    // reads in part.
    rows.push_back({"the 32nd register into a geometry shader",
                    "vs_4_1; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o31.xyzw;"
                    "mov o0, v0; mov o31, v1; ret",
                    "ps_4_1; dcl_input_ps constant v1.w; dcl_output o0.xyzw; mov o0.x, v1.w;"
                    "mov o0.yzw, l(0, 0, 0, 0); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    TwoWordSquare(),
                    [](uint32_t, uint32_t x, uint32_t y) {
                        return Exactly({HalfOf(x, y) == 0 ? 4u : 8u, 0, 0, 0});
                    },
                    {},
                    "gs_4_1; dcl_input_siv v[3][0].xyzw, position; dcl_input v[3][31].xyzw; dcl_inputprimitive "
                    "triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position;"
                    "dcl_output o1.xyzw; dcl_maxout 3; mov o0, v[0][0]; mov o1, v[0][31]; emit;"
                    "mov o0, v[1][0]; mov o1, v[0][31]; emit; mov o0, v[2][0]; mov o1, v[0][31]; emit; ret"});
    // An indexed strip with a cut, drawn as two instances from instance 3: the primitive id restarts with each
    // instance and runs on across the cut, the vertex id is the index and the instance id counts from 0.
    const std::vector<SVertex> quarters = Numbered({{0, 0}, {0, 2}, {8, 0}, {8, 2}, {0, 2}, {0, 4}, {8, 2}});
    std::vector<STriangle> instanced;
    for (uint32_t instance = 0; instance < 2; ++instance) {
        for (const uint32_t first : {0u, 1u, 4u}) {
            const auto down = [&](const SVertex& v) {
                const SPoint point = OnTarget(v);
                return SPoint{point.X, point.Y + 4.0 * instance};
            };
            instanced.push_back(
                {first + 16 * instance, down(quarters[first]), down(quarters[first + 1]), down(quarters[first + 2])});
        }
    }
    rows.push_back(
        {"an indexed strip with a cut, drawn as two instances from instance 3",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_input_sgv v3.x, vertex_id; dcl_input_sgv v4.x, instance_id;"
         "dcl_output_siv o0.xyzw, position; dcl_output o1.xyz; dcl_temps 1; utof r0.x, v4.x;"
         "mad o0.y, r0.x, l(-1.0), v0.y; mov o0.xzw, v0.xxzw; mov o1.x, v3.x; mov o1.y, v4.x; mov o1.z, v1.x; ret",
         kIdsOut, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, quarters,
         ByTriangle(instanced,
                    [](uint32_t leading, uint32_t primitive) {
                        return SWords{leading % 16, leading / 16, 1000 + leading % 16, primitive % 3};
                    }),
         SDrawCall{8, 2, 3, {0, 1, 2, 3, 0xFFFFFFFF, 4, 5, 6}}});
    // A geometry shader that makes two strips of one point, cut between them: each strip's triangles lead with their
    // own first vertex, numbered as emitted.
    const std::vector<SVertex> top = Numbered({{0, 0}, {0, 4}, {8, 0}, {8, 4}});
    const std::vector<SVertex> bottom = Numbered({{0, 4}, {0, 8}, {8, 4}, {8, 8}});
    std::string strips = "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point;"
                         "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.x;"
                         "dcl_maxout 8;";
    std::vector<STriangle> triangles;
    for (uint32_t half = 0; half < 2; ++half) {
        const std::vector<SVertex>& strip = half == 0 ? top : bottom;
        for (uint32_t i = 0; i < strip.size(); ++i) {
            std::ostringstream move;
            move << std::fixed << "mov o0, l(" << strip[i].X << ", " << strip[i].Y << ", 0.5, 1.0); mov o1.x, l("
                 << 4 * half + i << "); emit;";
            strips += move.str();
        }
        strips += half == 0 ? "cut;" : "";
        for (const STriangle& t : StripTriangles(strip)) {
            triangles.push_back({t.Leading + 4 * half, t.A, t.B, t.C});
        }
    }
    rows.push_back({"two strips from a geometry shader, cut between them",
                    "vs_4_0; dcl_input v0; dcl_output_siv o0.xyzw, position; mov o0, v0; ret",
                    "ps_4_0; dcl_input_ps constant v1.x; dcl_output o0.xyzw; mov o0.x, v1.x;"
                    "mov o0.yzw, l(0, 0, 0, 0); ret",
                    D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST,
                    {At(0, 0)},
                    ByTriangle(triangles,
                               [](uint32_t leading, uint32_t) {
                                   return SWords{leading, 0, 0, 0};
                               }),
                    {},
                    strips + "ret"});
    return rows;
}

std::vector<SRow> Rows()
{
    std::vector<SRow> rows = LinkageRows();
    for (std::vector<SRow> (*more)() : {LeadingVertexRows, ClipAndFaceRows, ClippedAndLimitRows,
                                        CountAndTessellationRows, DrawKindRows, SharedRegisterRows}) {
        for (SRow& row : more()) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

const std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> kLayout = {PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT),
                                                             PerVertex(1, DXGI_FORMAT_R32G32B32A32_UINT, 16),
                                                             PerVertex(2, DXGI_FORMAT_R32G32B32A32_UINT, 32)};

class StageLinkageRules : public CRunDevice {
protected:
    StageLinkageRules()
    {
        m_Device.SetInputLayout(m_Device.CreateElementLayout(kLayout));
        D3D10_DDI_DEPTH_STENCIL_DESC depth = kDefaultDepthStencil;
        depth.DepthEnable = false;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(depth), 0);
        m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, ~0u);
    }

    // Draws the row into new targets and gives back the words of each.
    std::vector<std::vector<uint32_t>> Draw(const SRow& row)
    {
        std::vector<CResource> targets;
        std::vector<CRenderTargetView> views;
        for (uint32_t t = 0; t < row.Targets; ++t) {
            targets.push_back(m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                       .Width = kSize,
                                                       .Height = kSize,
                                                       .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
            views.push_back(m_Device.CreateRenderTargetView(targets.back()));
            m_Device.Clear(views.back(), {kUntouched, kUntouched, kUntouched, kUntouched});
            if ((row.UnboundSlots >> t) & 1) {
                views.back() = {};
            }
        }
        m_Device.SetRenderTargets(views);
        D3D10_DDI_RASTERIZER_DESC rasterizer = row.Rasterizer;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
        m_Device.SetViewports({row.Viewport});
        m_Device.SetShader(m_Device.CreateShader(row.Vertex));
        const auto shaderOf = [&](const std::string& text) {
            return text.empty() ? CShader{} : m_Device.CreateShader(text);
        };
        m_Device.SetShader(Stage::Hull, shaderOf(row.Hull));
        m_Device.SetShader(Stage::Domain, shaderOf(row.Domain));
        m_Device.SetShader(Stage::Geometry, shaderOf(row.Geometry));
        m_Device.SetInputLayout(m_Device.CreateElementLayout(row.Layout.empty() ? kLayout : row.Layout));
        m_Device.SetShader(m_Device.CreateShader(row.Pixel));
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(row.Vertices))),
            sizeof(SVertex));
        m_Device.SetTopology(row.Topology);
        const SDrawCall call = row.Call.value_or(SDrawCall{static_cast<uint32_t>(row.Vertices.size())});
        const uint32_t instances = std::max(call.Instances, 1u);
        const auto arguments = [&](const std::vector<uint32_t>& words) { return ArgumentBuffer(m_Device, words); };
        if (!call.Indices.empty()) {
            m_Device.SetIndexBuffer(
                m_Device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::as_bytes(std::span(call.Indices))),
                DXGI_FORMAT_R32_UINT);
            if (call.Indirect) {
                m_Device.DrawIndexedInstancedIndirect(arguments(
                    {call.Count, instances, call.Start, static_cast<uint32_t>(call.BaseVertex), call.StartInstance}));
            } else if (call.Instances == 0) {
                m_Device.DrawIndexed(call.Count, call.Start, call.BaseVertex);
            } else {
                m_Device.DrawIndexedInstanced(call.Count, call.Instances, call.Start, call.BaseVertex,
                                              call.StartInstance);
            }
        } else if (call.Indirect) {
            m_Device.DrawInstancedIndirect(arguments({call.Count, instances, call.Start, call.StartInstance}));
        } else if (call.Instances == 0) {
            m_Device.Draw(call.Count, call.Start);
        } else {
            m_Device.DrawInstanced(call.Count, call.Instances, call.Start, call.StartInstance);
        }
        std::vector<std::vector<uint32_t>> words;
        for (const CResource& target : targets) {
            words.push_back(m_Device.Read<uint32_t>(target));
        }
        return words;
    }

    // Every sample of a float depth buffer of `samples` samples, cleared to 1 and drawn multisampled with `vertices`
    // through `pixel` under the depth test `test`, through a viewport of depth range [0.25, 0.75]: the depth words of
    // sample 0's pixels, then sample 1's and on.
    std::vector<uint32_t> DrawnDepths(uint32_t samples, const std::string& pixel, std::span<const SVertex> vertices,
                                      D3D10_DDI_COMPARISON_FUNC test)
    {
        const CResource depth =
            m_Device.CreateResource({.Format = DXGI_FORMAT_R32_TYPELESS,
                                     .Width = kSize,
                                     .Height = kSize,
                                     .SampleCount = samples,
                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
        const CDepthStencilView view = m_Device.CreateDepthStencilView(depth, {.Format = DXGI_FORMAT_D32_FLOAT});
        m_Device.Clear(view, 1.0f);
        m_Device.SetRenderTargets({}, view);
        D3D10_DDI_DEPTH_STENCIL_DESC tested = kDefaultDepthStencil;
        tested.DepthFunc = test;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(tested), 0);
        D3D10_DDI_RASTERIZER_DESC multisampled = kNothingCulled;
        multisampled.MultisampleEnable = true;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(multisampled));
        m_Device.SetViewports({{0, 0, kSize, kSize, 0.25f, 0.75f}});
        m_Device.SetShader(m_Device.CreateShader(kPassing));
        m_Device.SetShader(m_Device.CreateShader(pixel));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(vertices)),
                                 sizeof(SVertex));
        m_Device.Draw(static_cast<uint32_t>(vertices.size()));

        D3D10_DDI_DEPTH_STENCIL_DESC off = kDefaultDepthStencil;
        off.DepthEnable = false;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(off), 0);
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(kNothingCulled));
        const std::vector<SVertex> whole = {At(0, 0), At(16, 0), At(0, 16)};
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(whole))), sizeof(SVertex));
        const CResource loaded = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                          .Width = kSize,
                                                          .Height = kSize,
                                                          .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CShaderResourceView source = m_Device.CreateShaderResourceView(depth, {.Format = DXGI_FORMAT_R32_FLOAT});
        std::vector<uint32_t> words;
        for (uint32_t sample = 0; sample < samples; ++sample) {
            const std::vector<uint32_t> values =
                LoadSample<uint32_t>(m_Device, source, loaded, samples, "float", sample);
            for (uint32_t at = 0; at < kSize * kSize; ++at) {
                words.push_back(values[4 * at]);
            }
        }
        return words;
    }
};

bool Matches(const SPixel& pixel, const uint32_t* got)
{
    for (const SWords& allowed : pixel.Allowed) {
        bool same = true;
        for (uint32_t c = 0; c < 4; ++c) {
            same &= pixel.Tolerance == 0 || allowed[c] == kUntouched
                        ? got[c] == allowed[c]
                        : std::abs(std::bit_cast<float>(got[c]) - std::bit_cast<float>(allowed[c])) <= pixel.Tolerance;
        }
        if (same) {
            return true;
        }
    }
    return pixel.Allowed.empty();
}

std::string Faults(const SRow& row, const std::vector<std::vector<uint32_t>>& drawn)
{
    std::ostringstream faults;
    uint32_t count = 0;
    bool mayDraw = false, drew = false;
    for (uint32_t t = 0; t < row.Targets; ++t) {
        if ((row.UnboundSlots >> t) & 1) {
            continue;
        }
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const uint32_t* got = &drawn[t][4 * (y * kSize + x)];
                const SPixel expected = row.Expected(t, x, y);
                mayDraw |= expected.Allowed.size() > 1 || !Matches(kLeft, expected.Allowed[0].data());
                drew |= !Matches(kLeft, got);
                if (Matches(expected, got) || count++ >= 6) {
                    continue;
                }
                faults << "target " << t << " pixel (" << x << ", " << y << "): " << std::hex << got[0] << " " << got[1]
                       << " " << got[2] << " " << got[3] << " where";
                for (const SWords& allowed : expected.Allowed) {
                    faults << " {" << allowed[0] << " " << allowed[1] << " " << allowed[2] << " " << allowed[3] << "}";
                }
                faults << std::dec << "\n";
            }
        }
    }
    if (count != 0) {
        faults << count << " pixels differ";
    }
    if (mayDraw && !drew) {
        faults << "nothing drawn";
    }
    return faults.str();
}

TEST_P(StageLinkageRules, EachRowDrawsWhatTheRulesSay)
{
    const bool hasModel5 = std::string_view(GetParam().Profile) != "welk";
    for (const SRow& row : Rows()) {
        // Welk draws nothing from arguments in a buffer.
        if ((row.NeedsModel5 && !hasModel5) || (row.Call && row.Call->Indirect && !hasModel5)) {
            continue;
        }
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(Faults(row, Draw(row)), "");
    }
}

// What the pixel shader sees and writes of a pixel's samples, on targets of 2, 4 and (where the generation has them)
// 8 samples, read back sample by sample. A square covers the whole target.
TEST_P(StageLinkageRules, EachSampleGetsWhatTheRulesSay)
{
    struct SSampleRow {
        const char* Name;
        std::string Vertex;
        std::string Pixel;
        std::function<std::optional<uint32_t>(uint32_t x, uint32_t y, uint32_t sample,
                                              std::span<const SSampleOffset> offsets)>
            Expected; // none for a sample left as it was
        uint32_t SampleMask = ~0u;
        bool NeedsModel5 = false;
        bool AlphaToCoverage = false;
    };
    static constexpr uint32_t kWritten = 77;
    static constexpr uint32_t kMask = 0x5A;
    static constexpr uint32_t kSampleMask = 0xA5;
    // Of the square's two triangles, the one that covers the sample, and those of the pixel's samples that it covers
    // under the sample mask; a pixel on the diagonal has samples in both.
    const auto coverageOf = [](uint32_t x, uint32_t y, uint32_t sample, std::span<const SSampleOffset> offsets,
                               uint32_t sampleMask) {
        const auto half = [&](uint32_t s) { return 16 * (x + y + 1) + offsets[s].X + offsets[s].Y < 16 * kSize; };
        uint32_t covered = 0;
        for (uint32_t s = 0; s < offsets.size(); ++s) {
            covered |= half(s) == half(sample) ? 1u << s : 0;
        }
        return (sampleMask >> sample) & 1 ? std::optional(sampleMask & covered) : std::nullopt;
    };
    std::vector<SSampleRow> rows = {
        {"SV_SampleIndex is each sample's index", kPassing,
         "ps_4_1; dcl_input_ps_sgv constant v1.x, sample_index; dcl_output o0.x; mov o0.x, v1.x; ret",
         [](uint32_t, uint32_t, uint32_t sample, std::span<const SSampleOffset>) { return std::optional(sample); }},
        {"SV_SampleIndex after three constant attributes in one register",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o1.xyz;"
         "mov o0, v0; mov o1.xyz, l(40, 50, 60, 0); ret",
         "ps_4_1; dcl_input_ps constant v1.xyz; dcl_input_ps_sgv constant v1.w, sample_index; dcl_output o0.x;"
         "iadd o0.x, v1.w, v1.z; ret",
         [](uint32_t, uint32_t, uint32_t sample, std::span<const SSampleOffset>) {
             return std::optional(60 + sample);
         }},
        {"SV_Coverage written takes samples away", kPassing,
         "ps_4_1; dcl_output o0.x; dcl_output oMask; mov o0.x, l(77); mov oMask, l(0x5A); ret",
         [](uint32_t, uint32_t, uint32_t sample, std::span<const SSampleOffset>) {
             return (kMask >> sample) & 1 ? std::optional(kWritten) : std::nullopt;
         }},
        {"SV_Coverage written takes samples away under the sample mask", kPassing,
         "ps_4_1; dcl_output o0.x; dcl_output oMask; mov o0.x, l(77); mov oMask, l(0x5A); ret",
         [](uint32_t, uint32_t, uint32_t sample, std::span<const SSampleOffset>) {
             return ((kMask & 0x0F) >> sample) & 1 ? std::optional(kWritten) : std::nullopt;
         },
         0x0F},
        // The alpha of 0 would take every sample away.
        {"SV_Coverage written turns alpha to coverage off", kPassing,
         "ps_4_1; dcl_output o0.xyzw; dcl_output oMask; mov o0, l(77, 0, 0, 0); mov oMask, l(0x5A); ret",
         [](uint32_t, uint32_t, uint32_t sample, std::span<const SSampleOffset>) {
             return (kMask >> sample) & 1 ? std::optional(kWritten) : std::nullopt;
         },
         ~0u, false, true},
        {"SV_Coverage written at sample frequency keeps each sample by its own bit", kPassing,
         "ps_4_1; dcl_input_ps_sgv constant v1.x, sample_index; dcl_output o0.x; dcl_output oMask;"
         "mov o0.x, v1.x; mov oMask, l(0x5A); ret",
         [](uint32_t, uint32_t, uint32_t sample, std::span<const SSampleOffset>) {
             return (kMask >> sample) & 1 ? std::optional(sample) : std::nullopt;
         }},
        {"SV_Coverage read is the coverage under the sample mask", kPassing,
         "ps_5_0; dcl_input vCoverage; dcl_output o0.x; mov o0.x, vCoverage.x; ret",
         [&](uint32_t x, uint32_t y, uint32_t sample, std::span<const SSampleOffset> offsets) {
             return coverageOf(x, y, sample, offsets, kSampleMask);
         },
         kSampleMask, true},
        // The distance is x - 3.45 in pixels: column 3's centre is in, some of its samples are not.
        {"a clip distance takes samples away, not pixels",
         "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, clip_distance;"
         "mov o0, v0; mov o1.x, v1.x; ret",
         "ps_4_0; dcl_output o0.x; mov o0.x, l(77); ret",
         [](uint32_t x, uint32_t, uint32_t sample, std::span<const SSampleOffset> offsets) {
             return x + 0.5 + offsets[sample].X / 16.0 - 3.45 >= 0 ? std::optional(kWritten) : std::nullopt;
         }},
    };
    // A shader run once a sample, made so by SV_SampleIndex (whose index it puts above the coverage) or by an input at
    // the sample, reads in each sample the coverage of the whole pixel, not the sample's own bit.
    static constexpr char kBySampleIndex[] =
        "ps_5_0; dcl_input vCoverage; dcl_input_ps_sgv constant v1.x, sample_index; dcl_output o0.x; dcl_temps 1;"
        "ishl r0.x, v1.x, l(16); or o0.x, r0.x, vCoverage.x; ret";
    static constexpr char kBySampleInput[] =
        "ps_5_0; dcl_input vCoverage; dcl_input_ps linear sample v1.x; dcl_output o0.x; dcl_temps 1;"
        "ge r0.x, v1.x, v1.x; and o0.x, r0.x, vCoverage.x; ret";
    const struct {
        const char* Name;
        const char* Pixel;
        uint32_t SampleMask;
        uint32_t IndexShift; // where the sample's index lies in the word, or 32 for nowhere
    } perSample[] = {
        {"SV_Coverage read once a sample for SV_SampleIndex is the whole pixel's", kBySampleIndex, ~0u, 16},
        {"SV_Coverage read once a sample for SV_SampleIndex, under the sample mask", kBySampleIndex, kSampleMask, 16},
        {"SV_Coverage read once a sample for an input at the sample is the whole pixel's", kBySampleInput, ~0u, 32},
        {"SV_Coverage read once a sample for an input at the sample, under the sample mask", kBySampleInput,
         kSampleMask, 32},
    };
    for (const auto& row : perSample) {
        rows.push_back({row.Name, kPassing, row.Pixel,
                        [&, row](uint32_t x, uint32_t y, uint32_t sample, std::span<const SSampleOffset> offsets) {
                            const std::optional<uint32_t> covered = coverageOf(x, y, sample, offsets, row.SampleMask);
                            const uint32_t index = row.IndexShift < 32 ? sample << row.IndexShift : 0;
                            return covered ? std::optional(*covered | index) : std::nullopt;
                        },
                        row.SampleMask, true});
    }
    const std::vector<SVertex> square = SquareOf([](double x, double) {
        return std::pair{SWords{Bits(static_cast<float>(x - 3.45)), 0, 0, 0}, SWords{}};
    });
    const std::vector<SVertex> whole = {At(0, 0), At(16, 0), At(0, 16)};
    std::vector<std::span<const SSampleOffset>> patterns = PatternsOf(GetParam());
    patterns.insert(patterns.begin(), kTwoSamples);
    const bool hasModel5 = std::string_view(GetParam().Profile) != "welk";
    D3D10_DDI_RASTERIZER_DESC multisampled = kNothingCulled;
    multisampled.MultisampleEnable = true;
    for (const SSampleRow& row : rows) {
        if (row.NeedsModel5 && !hasModel5) {
            continue;
        }
        for (const std::span<const SSampleOffset> offsets : patterns) {
            const auto samples = static_cast<uint32_t>(offsets.size());
            SCOPED_TRACE(testing::Message() << row.Name << ", " << samples << " samples");
            const CResource target =
                m_Device.CreateResource({.Format = DXGI_FORMAT_R32_UINT,
                                         .Width = kSize,
                                         .Height = kSize,
                                         .SampleCount = samples,
                                         .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
            const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
            m_Device.Clear(view, {kUntouched, 0, 0, 0});
            m_Device.SetRenderTargets({view});
            D3D10_1_DDI_BLEND_DESC blend = kDefaultBlend;
            blend.AlphaToCoverageEnable = row.AlphaToCoverage;
            m_Device.SetBlendState(m_Device.CreateBlendState(blend), {1, 1, 1, 1}, row.SampleMask);
            m_Device.SetRasterizerState(m_Device.CreateRasterizerState(multisampled));
            m_Device.SetViewports({{0, 0, kSize, kSize, 0, 1}});
            m_Device.SetShader(m_Device.CreateShader(row.Vertex));
            m_Device.SetShader(m_Device.CreateShader(row.Pixel));
            m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            m_Device.SetVertexBuffer(
                0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(square))),
                sizeof(SVertex));
            m_Device.Draw(static_cast<uint32_t>(square.size()));

            m_Device.SetBlendState(m_Device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, ~0u);
            m_Device.SetRasterizerState(m_Device.CreateRasterizerState(kNothingCulled));
            m_Device.SetShader(m_Device.CreateShader(kPassing));
            m_Device.SetVertexBuffer(
                0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(whole))),
                sizeof(SVertex));
            const CResource loaded = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                              .Width = kSize,
                                                              .Height = kSize,
                                                              .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            const CShaderResourceView source = m_Device.CreateShaderResourceView(target);
            std::ostringstream faults;
            for (uint32_t sample = 0; sample < samples; ++sample) {
                const std::vector<uint32_t> words =
                    LoadSample<uint32_t>(m_Device, source, loaded, samples, "uint", sample);
                for (uint32_t pixel = 0; pixel < kSize * kSize; ++pixel) {
                    const uint32_t expected =
                        row.Expected(pixel % kSize, pixel / kSize, sample, offsets).value_or(kUntouched);
                    if (words[4 * pixel] != expected) {
                        faults << "pixel " << pixel << " sample " << sample << ": " << words[4 * pixel] << " where "
                               << expected << "\n";
                    }
                }
            }
            EXPECT_EQ(faults.str(), "");
        }
    }
}

// SV_Depth reaching each sample of a multisampled float depth buffer whose test always passes: written once a pixel it
// goes to every sample; written once a sample, each sample takes its own; either way clamped to the viewport's range
// [0.25, 0.75], an infinity to its end and a NaN to MinDepth (Direct3D 11.3, 16.9.2, 17.10, 3.1).
TEST_P(StageLinkageRules, TheShadersDepthReachesEachSample)
{
    struct SDepthRow {
        const char* Name;
        std::string Pixel;
        std::function<float(uint32_t sample)> Expected;
    };
    const std::vector<SDepthRow> rows = {
        {"once a pixel", "ps_4_0; dcl_output oDepth; mov oDepth, l(0.375); ret", [](uint32_t) { return 0.375f; }},
        {"once a sample, an eighth for each sample's index",
         "ps_4_1; dcl_input_ps_sgv constant v1.x, sample_index; dcl_output oDepth; dcl_temps 1; utof r0.x, v1.x;"
         "mul oDepth, r0.x, l(0.125); ret",
         [](uint32_t sample) { return std::clamp(0.125f * sample, 0.25f, 0.75f); }},
        {"once a sample, infinities and NaN",
         "ps_4_1; dcl_input_ps_sgv constant v1.x, sample_index; dcl_output oDepth; dcl_temps 1;"
         "and r0.x, v1.x, l(1); movc r0.x, r0.x, l(0x7F800000), l(0xFF800000); ult r0.y, v1.x, l(2);"
         "movc oDepth, r0.y, r0.x, l(0x7FC00000); ret",
         // Samples 0 and 1 take -INF and +INF, the others NaN.
         [](uint32_t sample) { return sample == 1 ? 0.75f : 0.25f; }},
    };
    const std::vector<SVertex> square = Square();
    std::vector<std::span<const SSampleOffset>> patterns = PatternsOf(GetParam());
    patterns.insert(patterns.begin(), kTwoSamples);
    for (const SDepthRow& row : rows) {
        for (const std::span<const SSampleOffset> offsets : patterns) {
            const auto samples = static_cast<uint32_t>(offsets.size());
            SCOPED_TRACE(testing::Message() << row.Name << ", " << samples << " samples");
            const std::vector<uint32_t> words = DrawnDepths(samples, row.Pixel, square, D3D10_DDI_COMPARISON_ALWAYS);
            std::ostringstream faults;
            for (uint32_t sample = 0; sample < samples; ++sample) {
                for (uint32_t pixel = 0; pixel < kSize * kSize; ++pixel) {
                    const auto value = std::bit_cast<float>(words[sample * kSize * kSize + pixel]);
                    if (value != row.Expected(sample)) {
                        faults << "pixel " << pixel << " sample " << sample << ": " << value << " where "
                               << row.Expected(sample) << "\n";
                    }
                }
            }
            EXPECT_EQ(faults.str(), "");
        }
    }
}

// A pixel shader that writes out the z of SV_Position unchanged, at each sample where it runs once a sample, leaves
// the depth buffer as a shader that writes no depth does: the z it reads is the z that the depth test would use. A
// sloped triangle over part of the target, through a viewport of depth range [0.25, 0.75], tested with LESS.
TEST_P(StageLinkageRules, DepthWrittenFromThePositionIsTheDepthUnwritten)
{
    const std::vector<SVertex> sloped = {At(0.25, 0.5, {}, {}, 0.1f), At(7.75, 1.25, {}, {}, 0.9f),
                                         At(1.5, 7.5, {}, {}, 0.55f)};
    std::vector<uint32_t> counts = {1, 2};
    for (const std::span<const SSampleOffset> offsets : PatternsOf(GetParam())) {
        counts.push_back(static_cast<uint32_t>(offsets.size()));
    }
    for (const uint32_t samples : counts) {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        const std::vector<uint32_t> unwritten = DrawnDepths(samples, "ps_4_0; ret", sloped, D3D10_DDI_COMPARISON_LESS);
        const std::vector<uint32_t> written = DrawnDepths(
            samples,
            samples == 1 ? "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_output oDepth;"
                           "mov oDepth, v0.z; ret"
                         : "ps_4_1; dcl_input_ps_siv linear noperspective sample v0.xyzw, position; dcl_output oDepth;"
                           "mov oDepth, v0.z; ret",
            sloped, D3D10_DDI_COMPARISON_LESS);
        ASSERT_EQ(written.size(), unwritten.size());
        std::ostringstream faults;
        uint32_t drawn = 0;
        for (size_t i = 0; i < written.size(); ++i) {
            drawn += unwritten[i] != Bits(1.0f);
            if (written[i] != unwritten[i] && faults.tellp() < 400) {
                faults << "sample " << i / (kSize * kSize) << " pixel " << i % (kSize * kSize) << ": " << std::hex
                       << written[i] << " where " << unwritten[i] << std::dec << "\n";
            }
        }
        EXPECT_GT(drawn, 0u);
        EXPECT_EQ(faults.str(), "");
    }
}

// SV_Coverage read is the primitive's coverage, whatever the depth test makes of its samples: a triangle over the
// whole target, drawn behind one that holds some samples of the pixels along its edge, reads the whole pixel's
// coverage there and writes it into the samples that pass. Each sample ends with 0 from the first or all bits.
TEST_P(StageLinkageRules, CoverageReadIsNotTheDepthTests)
{
    std::vector<SVertex> front = Square();
    front.resize(3);
    for (SVertex& v : front) {
        v.Z = 0;
    }
    // One triangle over the whole target.
    std::vector<SVertex> whole = {At(0, 0), At(16, 0), At(0, 16)};
    D3D10_DDI_RASTERIZER_DESC multisampled = kNothingCulled;
    multisampled.MultisampleEnable = true;
    D3D10_DDI_DEPTH_STENCIL_DESC less = kDefaultDepthStencil;
    less.DepthFunc = D3D10_DDI_COMPARISON_LESS;
    D3D10_DDI_DEPTH_STENCIL_DESC off = kDefaultDepthStencil;
    off.DepthEnable = false;
    if (std::string_view(GetParam().Profile) == "welk") {
        GTEST_SKIP() << "SV_Coverage is read from model 5";
    }
    for (const std::span<const SSampleOffset> offsets : PatternsOf(GetParam())) {
        const auto samples = static_cast<uint32_t>(offsets.size());
        const uint32_t all = (1u << samples) - 1;
        SCOPED_TRACE(testing::Message() << samples << " samples");
        const CResource target =
            m_Device.CreateResource({.Format = DXGI_FORMAT_R32_UINT,
                                     .Width = kSize,
                                     .Height = kSize,
                                     .SampleCount = samples,
                                     .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
        const CResource depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT,
                                                         .Width = kSize,
                                                         .Height = kSize,
                                                         .SampleCount = samples,
                                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        const CDepthStencilView depthView = m_Device.CreateDepthStencilView(depth);
        m_Device.Clear(view, {kUntouched, 0, 0, 0});
        m_Device.Clear(depthView, 1.0f);
        m_Device.SetRenderTargets({view}, depthView);
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(less), 0);
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(multisampled));
        m_Device.SetViewports({{0, 0, kSize, kSize, 0, 1}});
        m_Device.SetShader(m_Device.CreateShader(kPassing));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        for (const auto& [vertices, pixel] :
             {std::pair{&front, "ps_4_0; dcl_output o0.x; mov o0.x, l(0); ret"},
              std::pair{&whole, "ps_5_0; dcl_input vCoverage; dcl_output o0.x; mov o0.x, vCoverage.x; ret"}}) {
            m_Device.SetShader(m_Device.CreateShader(pixel));
            m_Device.SetVertexBuffer(
                0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(*vertices))),
                sizeof(SVertex));
            m_Device.Draw(static_cast<uint32_t>(vertices->size()));
        }
        m_Device.SetRenderTargets({});
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(off), 0);
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(kNothingCulled));
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(whole))), sizeof(SVertex));
        const CResource loaded = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                          .Width = kSize,
                                                          .Height = kSize,
                                                          .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CShaderResourceView source = m_Device.CreateShaderResourceView(target);
        std::vector<std::vector<uint32_t>> bySample;
        for (uint32_t sample = 0; sample < samples; ++sample) {
            bySample.push_back(LoadSample<uint32_t>(m_Device, source, loaded, samples, "uint", sample));
        }
        std::ostringstream faults;
        uint32_t split = 0; // pixels whose samples the triangle and the square share
        for (uint32_t pixel = 0; pixel < kSize * kSize; ++pixel) {
            uint32_t zeros = 0;
            for (uint32_t sample = 0; sample < samples; ++sample) {
                const uint32_t word = bySample[sample][4 * pixel];
                zeros += word == 0;
                if (word != 0 && word != all) {
                    faults << "pixel " << pixel << " sample " << sample << ": " << std::hex << word << std::dec << "\n";
                }
            }
            split += zeros != 0 && zeros != samples;
        }
        EXPECT_GT(split, 0u);
        EXPECT_EQ(faults.str(), "");
    }
}

// Clip and cull distances act after stream output: vertices whose every distance is below 0 are streamed out whole,
// by the vertex shader's outputs or a geometry shader's, while the rasterizer draws nothing of them.
TEST_P(StageLinkageRules, DistancesLeaveStreamOutputWhole)
{
    const float out = -1;
    std::vector<SVertex> square = Square();
    for (SVertex& v : square) {
        v.A = FloatWords(out, out, 0, 0);
    }
    const std::string vertex = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position;"
                               "dcl_output_siv o1.x, clip_distance; dcl_output_siv o2.x, cull_distance;"
                               "mov o0, v0; mov o1.x, v1.x; mov o2.x, v1.y; ret";
    const std::string geometry =
        "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_input v[3][1].x; dcl_inputprimitive triangle;"
        "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, clip_distance;"
        "dcl_output_siv o2.x, cull_distance; dcl_maxout 3; mov o0, v[0][0]; mov o1.x, v[0][1].x;"
        "mov o2.x, v[0][1].x; emit; mov o0, v[1][0]; mov o1.x, v[1][1].x; mov o2.x, v[1][1].x; emit;"
        "mov o0, v[2][0]; mov o1.x, v[2][1].x; mov o2.x, v[2][1].x; emit; ret";
    const std::string plain = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o1.x;"
                              "mov o0, v0; mov o1.x, v1.x; ret";
    SStreamOutputDescription streamed;
    streamed.Entries = {{0, 0, 0, 0xF}, {0, 0, 1, 0x1}, {0, 0, 2, 0x1}};
    streamed.Strides = {24};
    for (const bool byGeometryShader : {false, true}) {
        SCOPED_TRACE(byGeometryShader ? "a geometry shader's distances" : "the vertex shader's distances");
        const CResource target = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                          .Width = kSize,
                                                          .Height = kSize,
                                                          .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        m_Device.Clear(view, {kUntouched, kUntouched, kUntouched, kUntouched});
        m_Device.SetRenderTargets({view});
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(kNothingCulled));
        m_Device.SetViewports({{0, 0, kSize, kSize, 0, 1}});
        m_Device.SetShader(m_Device.CreateShader(byGeometryShader ? plain : vertex));
        m_Device.SetShader(
            m_Device.CreateStreamOutputShader(Shader::Assemble(byGeometryShader ? geometry : vertex), streamed));
        m_Device.SetShader(m_Device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1, 2, 3, 4); ret"));
        const std::vector<uint32_t> room(6 * 6 + 6, 0xABABABAB);
        const CResource buffer = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
        m_Device.SetStreamOutputTargets({buffer});
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(square))), sizeof(SVertex));
        m_Device.Draw(static_cast<uint32_t>(square.size()));
        m_Device.SetStreamOutputTargets({});
        m_Device.SetShader(Stage::Geometry, CShader{});
        std::vector<uint32_t> expected;
        for (const SVertex& v : square) {
            expected.insert(expected.end(), {Bits(v.X), Bits(v.Y), Bits(v.Z), Bits(v.W), Bits(out), Bits(out)});
        }
        expected.resize(room.size(), 0xABABABAB);
        EXPECT_EQ(m_Device.Read<uint32_t>(buffer), expected);
        const std::vector<uint32_t> drawn = m_Device.Read<uint32_t>(target);
        EXPECT_EQ(static_cast<size_t>(std::ranges::count(drawn, kUntouched)), drawn.size());
    }
}

// A geometry shader's slice and viewport indices: one past the target's slices or out of the 16 viewports selects
// slice 0 or viewport 0, and the pixel shader reads the index as it was written. Viewport 0 is the whole target and
// every other the 4x4 pixels at its corner; the square covers the target through viewport 0.
TEST_P(StageLinkageRules, OutOfRangeIndicesSelectTheFirstSliceAndViewport)
{
    struct SIndexRow {
        uint32_t Slice, Viewport; // as the geometry shader writes them
        uint32_t DrawnSlice;      // the slice that the square lands in
        bool InCorner;            // through a viewport other than 0
    };
    constexpr uint32_t kSlices = 3;
    const SIndexRow rows[] = {
        {2, 1, 2, true},           {kSlices, 0, 0, false},    {0xFFFFFFFF, 16, 0, false},
        {1, 0xFFFFFFFF, 1, false}, {0x80000000, 15, 0, true},
    };
    const std::vector<SVertex> square = Square();
    std::vector<D3D10_DDI_VIEWPORT> viewports(16, D3D10_DDI_VIEWPORT{0, 0, 4, 4, 0, 1});
    viewports[0] = {0, 0, kSize, kSize, 0, 1};
    for (const SIndexRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "slice " << row.Slice << ", viewport " << row.Viewport);
        const CResource target = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                          .Width = kSize,
                                                          .Height = kSize,
                                                          .ArraySize = kSlices,
                                                          .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        m_Device.Clear(view, {kUntouched, kUntouched, kUntouched, kUntouched});
        m_Device.SetRenderTargets({view});
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(kNothingCulled));
        m_Device.SetViewports(viewports);
        m_Device.SetShader(m_Device.CreateShader(kPassing));
        const std::string indices =
            "mov o1.x, l(" + std::to_string(row.Slice) + "); mov o1.y, l(" + std::to_string(row.Viewport) + ");";
        m_Device.SetShader(Stage::Geometry,
                           m_Device.CreateShader("gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive "
                                                 "triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, "
                                                 "position; dcl_output_siv o1.x, rendertarget_array_index;"
                                                 "dcl_output_siv o1.y, viewport_array_index; dcl_maxout 3;"
                                                 "mov o0, v[0][0];" +
                                                 indices + "emit; mov o0, v[1][0];" + indices +
                                                 "emit; mov o0, v[2][0];" + indices + "emit; ret"));
        m_Device.SetShader(m_Device.CreateShader(
            "ps_4_0; dcl_input_ps_siv constant v1.x, rendertarget_array_index;"
            "dcl_input_ps_siv constant v1.y, viewport_array_index; dcl_output o0.xyzw; mov o0.xy, v1.xyxx;"
            "mov o0.zw, l(0, 0, 7, 7); ret"));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(square))), sizeof(SVertex));
        m_Device.Draw(static_cast<uint32_t>(square.size()));
        m_Device.SetShader(Stage::Geometry, CShader{});
        std::ostringstream faults;
        for (uint32_t slice = 0; slice < kSlices; ++slice) {
            const std::vector<uint32_t> words = m_Device.Read<uint32_t>(target, slice);
            for (uint32_t pixel = 0; pixel < kSize * kSize; ++pixel) {
                const uint32_t x = pixel % kSize, y = pixel / kSize;
                const bool covered = slice == row.DrawnSlice && (!row.InCorner || (x < 4 && y < 4));
                const SWords expected = covered ? SWords{row.Slice, row.Viewport, 7, 7}
                                                : SWords{kUntouched, kUntouched, kUntouched, kUntouched};
                if (!std::equal(expected.begin(), expected.end(), &words[4 * pixel]) && faults.tellp() < 400) {
                    faults << "slice " << slice << " pixel (" << x << ", " << y << "): " << std::hex << words[4 * pixel]
                           << " " << words[4 * pixel + 1] << " " << words[4 * pixel + 2] << std::dec << "\n";
                }
            }
        }
        EXPECT_EQ(faults.str(), "");
    }
}

// Hundreds of draws a frame, each with its own linkage: four pairs of shaders pass a word through a different
// register and component, and each of four passes draws every pixel's point with another pair, so that a draw that
// kept an earlier draw's linkage shows. The last pass's words stand.
TEST_P(StageLinkageRules, EachDrawLinksByItsOwnShaders)
{
    constexpr uint32_t kPasses = 4;
    constexpr char kComponents[] = "xyzw";
    std::vector<CShader> vertex, pixel;
    for (uint32_t k = 0; k < 4; ++k) {
        std::string text = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position;";
        std::string moves = "mov o0, v0;";
        for (uint32_t r = 1; r <= 4; ++r) {
            text += "dcl_output o" + std::to_string(r) + ".xyzw;";
            moves += "mov o" + std::to_string(r) + ", l(0xBAD, 0xBAD, 0xBAD, 0xBAD);";
        }
        const std::string reg = std::to_string(1 + k) + "." + kComponents[k];
        vertex.push_back(m_Device.CreateShader(text + moves + "mov o" + reg + ", v1.x; ret"));
        pixel.push_back(m_Device.CreateShader("ps_4_0; dcl_input_ps constant v" + reg +
                                              "; dcl_output o0.xyzw; mov o0.x, v" + reg + "; mov o0.yzw, l(0, " +
                                              std::to_string(k) + ", 0, 0); ret"));
    }
    std::vector<SVertex> points;
    for (uint32_t pass = 0; pass < kPasses; ++pass) {
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            points.push_back(At(i % kSize + 0.5, i / kSize + 0.5, {1000 * pass + i, 0, 0, 0}));
        }
    }
    const CResource target = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                      .Width = kSize,
                                                      .Height = kSize,
                                                      .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
    m_Device.Clear(view, {kUntouched, kUntouched, kUntouched, kUntouched});
    m_Device.SetRenderTargets({view});
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(kNothingCulled));
    m_Device.SetViewports({{0, 0, kSize, kSize, 0, 1}});
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(points))),
                             sizeof(SVertex));
    const auto linkageOf = [](uint32_t pass, uint32_t i) { return (i + pass * 3 + i / 3) % 4; };
    for (uint32_t pass = 0; pass < kPasses; ++pass) {
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            const uint32_t k = linkageOf(pass, i);
            m_Device.SetShader(vertex[k]);
            m_Device.SetShader(pixel[k]);
            m_Device.Draw(1, pass * kSize * kSize + i);
        }
    }
    const std::vector<uint32_t> words = m_Device.Read<uint32_t>(target);
    std::ostringstream faults;
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        const SWords expected = {1000 * (kPasses - 1) + i, linkageOf(kPasses - 1, i), 0, 0};
        for (uint32_t c = 0; c < 4; ++c) {
            if (words[4 * i + c] != expected[c]) {
                faults << "pixel " << i << " component " << c << ": " << words[4 * i + c] << " where " << expected[c]
                       << "\n";
            }
        }
    }
    EXPECT_EQ(faults.str(), "");
}

// One pixel shader behind vertex shaders that lay their outputs out differently, the position in another register
// among them, and one vertex shader in front of pixel shaders that read different registers: each draw of a point
// links the pair it draws with, draw after draw, whichever stage changed.
TEST_P(StageLinkageRules, OneStageLinksToEachShaderBesideIt)
{
    // The word in v1.x reaches the pixel shader in v2.x, with the position and other outputs about it.
    const std::vector<std::string> vertexLayouts = {
        "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.x; mov o0, v0; mov o1, l(9, 9, 9, 9);"
        "mov o2.x, v1.x;",
        "dcl_output_siv o0.xyzw, position; dcl_output o2.x; mov o0, v0; mov o2.x, v1.x;",
        "dcl_output o2.x; dcl_output_siv o3.xyzw, position; dcl_output o5.xyzw; mov o3, v0; mov o2.x, v1.x;"
        "mov o5, l(9, 9, 9, 9);",
        "dcl_output_siv o1.x, clip_distance; dcl_output o2.xy; dcl_output_siv o4.xyzw, position; mov o1.x, l(1.0);"
        "mov o2.xy, v1.xyxx; mov o4, v0;",
    };
    // Each pixel shader reads its word from o1 to o4, which the vertex shader fills with v1.x plus 0 to 3, each in
    // another component, beside the primitive's id.
    const std::vector<std::string> pixelReads = {
        "dcl_input_ps constant v1.x; dcl_output o0.xyzw; mov o0.x, v1.x;",
        "dcl_input_ps constant v4.w; dcl_output o0.xyzw; mov o0.x, v4.w;",
        "dcl_input_ps constant v3.yz; dcl_output o0.xyzw; mov o0.x, v3.z;",
        "dcl_input_ps constant v2.y; dcl_input_ps_sgv constant v5.x, primitive_id; dcl_output o0.xyzw; "
        "iadd o0.x, v2.y, v5.x;",
    };
    const auto pixelWord = [](uint32_t k, uint32_t value) { return k == 0 ? value : value + k; };
    std::vector<CShader> vertex, pixel;
    for (const std::string& layout : vertexLayouts) {
        vertex.push_back(m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_input v1;" + layout + "ret"));
    }
    for (const std::string& reads : pixelReads) {
        pixel.push_back(m_Device.CreateShader("ps_4_0;" + reads + "mov o0.yzw, l(0, 0, 0, 0); ret"));
    }
    const CShader fixedPixel = m_Device.CreateShader(
        "ps_4_0; dcl_input_ps constant v2.x; dcl_output o0.xyzw; mov o0.x, v2.x; mov o0.yzw, l(0, 0, 0, 0); ret");
    const CShader fixedVertex = m_Device.CreateShader(
        "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
        "dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_temps 1; mov o0, v0;"
        "mov o1, l(9, 9, 9, 9); mov o1.x, v1.x; iadd r0.x, v1.x, l(1); mov o4, l(9, 9, 9, 9); mov o4.w, r0.x;"
        "iadd r0.x, v1.x, l(2); mov o3, l(9, 9, 9, 9); mov o3.z, r0.x; iadd r0.x, v1.x, l(3); mov o2, l(9, 9, 9, 9);"
        "mov o2.y, r0.x; ret");
    constexpr uint32_t kPasses = 3;
    std::vector<SVertex> points;
    for (uint32_t pass = 0; pass < kPasses; ++pass) {
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            points.push_back(At(i % kSize + 0.5, i / kSize + 0.5, {1000 * pass + i, 0, 0, 0}));
        }
    }
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(kNothingCulled));
    m_Device.SetViewports({{0, 0, kSize, kSize, 0, 1}});
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(points))),
                             sizeof(SVertex));
    const auto choiceOf = [](uint32_t pass, uint32_t i) { return (i * 5 + pass + i / 4) % 4; };
    for (const bool pixelChanges : {false, true}) {
        SCOPED_TRACE(pixelChanges ? "the pixel shader changes" : "the vertex shader changes");
        const CResource target = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                          .Width = kSize,
                                                          .Height = kSize,
                                                          .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        m_Device.Clear(view, {kUntouched, kUntouched, kUntouched, kUntouched});
        m_Device.SetRenderTargets({view});
        for (uint32_t pass = 0; pass < kPasses; ++pass) {
            for (uint32_t i = 0; i < kSize * kSize; ++i) {
                const uint32_t k = choiceOf(pass, i);
                m_Device.SetShader(pixelChanges ? fixedVertex : vertex[k]);
                m_Device.SetShader(pixelChanges ? pixel[k] : fixedPixel);
                m_Device.Draw(1, pass * kSize * kSize + i);
            }
        }
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(target);
        std::ostringstream faults;
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            const uint32_t value = 1000 * (kPasses - 1) + i;
            const uint32_t expected = pixelChanges ? pixelWord(choiceOf(kPasses - 1, i), value) : value;
            if (words[4 * i] != expected) {
                faults << "pixel " << i << ": " << words[4 * i] << " where " << expected << "\n";
            }
        }
        EXPECT_EQ(faults.str(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, StageLinkageRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
