#include "host/gpu/pipeline/setup.h"

#include <cmath>

namespace Host::Gpu {
namespace {

enum class CullMode : uint32_t { Both, None, Front, Back };
enum class FillMode : uint32_t { Solid, Wireframe, Points };

constexpr double kSubpixels = 256;

// The codes of an antialiasing band stand for 0.5, 1, 2 and 4 pixels.
double RegionWidth(uint32_t code)
{
    return 0.5 * (1u << code);
}

double Snap(double coordinate)
{
    return std::nearbyint(coordinate * kSubpixels) / kSubpixels;
}

} // namespace

void CSetup::Draw(const SPrimitive& primitive)
{
    const SCommand& clip = m_State.Get(Command::Clip);
    const uint32_t provoking = primitive.Kind == Shape::Line ? Bits(Word(3), 27, 28) : Bits(Word(3), 29, 30);
    m_Current = {&primitive, primitive.Vertices[std::min<size_t>(provoking, primitive.Vertices.size() - 1)].get()};
    if (const uint32_t highest = Bits(clip[3], 0, 3); highest != 0 && ClipModeOf(clip) != ClipMode::RejectAll) {
        const uint32_t index = DwordOf(*m_Current.Provoking, VertexDword::kViewportIndex).Require("the viewport index");
        m_Current.Viewport = index <= highest ? index : 0;
    }

    m_Pipeline.Registers.Count(Bit(clip[1], 10), Register::kClipInvocations);
    const std::vector<SClipVertex> clipped = Clip(m_State, primitive, m_Current.Viewport);
    std::vector<SScreenVertex> corners;
    for (const SClipVertex& vertex : clipped) {
        corners.push_back(Project(vertex));
    }
    if (corners.empty()) {
        return;
    }
    m_Pipeline.Registers.Count(Bit(Word(1), 10), Register::kClipPrimitives, std::max<size_t>(corners.size(), 3) - 2);
    if (!Bit(clip[3], 5)) {
        m_Current.ArrayIndex =
            DwordOf(*m_Current.Provoking, VertexDword::kArrayIndex).Require("the render-target array index");
    }

    switch (primitive.Kind) {
    case Shape::Point:
        return DrawPoint(corners[0]);
    case Shape::Line:
        return DrawLine(corners[0], corners[1]);
    case Shape::Rectangle:
        return DrawRectangle(corners);
    default:
        return DrawPolygon(std::move(corners), OriginalEdges(clipped));
    }
}

// Which edges of a clipped polygon, from each corner to the next, lie on an edge of the primitive itself: both of
// their corners weigh nothing of the same vertex. The clipper's blends keep such a weight exactly 0, and an edge that
// the clipper made has none in common.
std::vector<bool> CSetup::OriginalEdges(const std::vector<SClipVertex>& corners)
{
    std::vector<bool> original(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        const SClipVertex& from = corners[i];
        const SClipVertex& to = corners[(i + 1) % corners.size()];
        for (size_t k = 0; k < from.Weights.size(); ++k) {
            original[i] = original[i] || (from.Weights[k] == 0 && to.Weights[k] == 0);
        }
    }
    return original;
}

// With the divide off a position arrives divided: x, y and z stand as they are to be used, and the fourth component
// holds what the divide would have made of w, its reciprocal, by which perspective interpolation weighs the corners.
SScreenVertex CSetup::Project(const SClipVertex& vertex) const
{
    const bool divides = !Bit(m_State.Get(Command::Clip)[2], 9);
    const double inverseW = divides ? 1 / vertex.Position[3] : vertex.Position[3];
    const double scale = divides ? inverseW : 1;
    std::array position = {vertex.Position[0] * scale, vertex.Position[1] * scale, vertex.Position[2] * scale};
    if (Bit(Word(1), 1)) {
        // Three scales, then three offsets; Ryss keeps them in front of the guard band.
        const auto transform = m_State.IsWelk() ? m_State.Indirect<8>(Pointer::SetupViewport, m_Current.Viewport)
                                                : m_State.Indirect<8>(Pointer::ClipViewport, 2 * m_Current.Viewport);
        for (size_t axis = 0; axis < position.size(); ++axis) {
            position[axis] = position[axis] * AsFloat(transform[axis]) + AsFloat(transform[3 + axis]);
        }
    }
    if (!std::isfinite(position[0] + position[1] + position[2])) {
        Fail("a vertex has no finite place on the screen");
    }

    SScreenVertex screen = {{Snap(position[0]), Snap(position[1])}, {position[2], inverseW}};
    for (size_t i = 1; i < m_Current.Primitive->Vertices.size(); ++i) {
        screen.Values.WeightsOverW[i - 1] = vertex.Weights[i] * inverseW;
        // Only with the divide on can the clipper have cut the primitive, so that a corner lies between vertices.
        const auto ownW = [&] {
            return AsFloat(DwordOf(*m_Current.Primitive->Vertices[i], VertexDword::kPosition + 3).Bits);
        };
        screen.Values.ScreenWeights[i - 1] = divides ? vertex.Weights[i] * ownW() * inverseW : vertex.Weights[i];
    }
    return screen;
}

void CSetup::DrawPoint(const SScreenVertex& point)
{
    double width = Bits(Word(3), 0, 10) / 8.0;
    if (!Bit(Word(3), 11)) {
        const uint32_t limits = m_State.Get(Command::Clip)[3];
        const double own = AsFloat(DwordOf(*m_Current.Provoking, VertexDword::kPointWidth).Require("the point width"));
        width = std::fmin(std::fmax(own, Bits(limits, 17, 27) / 8.0), Bits(limits, 6, 16) / 8.0);
    }
    const auto [x, y] = point.Position;
    const double half = width / 2;
    Shade({point}, m_Rasteriser.CoverPolygon(
                       {{x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}},
                       m_Current.Viewport));
}

void CSetup::DrawLine(const SScreenVertex& from, const SScreenVertex& to)
{
    const SPoint step = {to.Position.X - from.Position.X, to.Position.Y - from.Position.Y};
    const double width = Bits(Word(2), 18, 27) / 128.0;
    if (Bit(Word(3), 31)) {
        Fail("lines with their last pixel are not modelled");
    }
    if (step.X == 0 && step.Y == 0) {
        return;
    }
    // Antialiasing applies where lines are not drawn as multisampled quadrilaterals.
    if (Bit(Word(2), 31) && !Bit(Word(2), 9)) {
        const SCommand& dispatch = m_State.Get(Command::PixelDispatch);
        const uint32_t edgeCode = m_State.IsWelk() ? Bits(dispatch[5], 14, 15) : Bits(dispatch[1], 6, 7);
        const SAntialiasedLine line = {from.Position, to.Position, width == 0 ? 1 : width, RegionWidth(edgeCode),
                                       RegionWidth(Bits(Word(2), 16, 17))};
        Shade(SPlane::Along(from, to, step), m_Rasteriser.CoverAntialiasedLine(line, m_Current.Viewport), line);
        return;
    }
    // In the quadrilateral mode the antialiasing bit has no say, and one sample draws the rectangle as many do.
    if (width == 0) {
        const SPoint major = std::abs(step.X) >= std::abs(step.Y) ? SPoint{1, 0} : SPoint{0, 1};
        Shade(SPlane::Along(from, to, major), m_Rasteriser.CoverLine(from.Position, to.Position, m_Current.Viewport));
        return;
    }
    const double scale = width / 2 / std::hypot(step.X, step.Y);
    const auto beside = [&](SPoint end, double side) {
        return SPoint{Snap(end.X - side * scale * step.Y), Snap(end.Y + side * scale * step.X)};
    };
    Shade(SPlane::Along(from, to, step), m_Rasteriser.CoverPolygon({beside(from.Position, 1), beside(to.Position, 1),
                                                                    beside(to.Position, -1), beside(from.Position, -1)},
                                                                   m_Current.Viewport));
}

// The fourth corner lies opposite the second.
void CSetup::DrawRectangle(const std::vector<SScreenVertex>& corners)
{
    const SPoint a = corners[0].Position;
    const SPoint b = corners[1].Position;
    const SPoint c = corners[2].Position;
    if (SignedArea(a, b, c) != 0) {
        Shade(SPlane::Through(corners[0], corners[1], corners[2]),
              m_Rasteriser.CoverPolygon({a, b, c, {a.X + c.X - b.X, a.Y + c.Y - b.Y}}, m_Current.Viewport));
    }
}

void CSetup::DrawPolygon(std::vector<SScreenVertex> corners, const std::vector<bool>& originalEdges)
{
    double area = 0;
    for (size_t i = 2; i < corners.size(); ++i) {
        area += SignedArea(corners[0].Position, corners[i - 1].Position, corners[i].Position);
    }
    // A polygon of no area faces backwards: culled with the back faces, and otherwise filled in the back faces' mode,
    // where a wireframe draws its edges and a solid fill covers nothing.
    const bool isFront = area != 0 && (area < 0) == Bit(Word(1), 0);
    const auto cull = static_cast<CullMode>(Bits(Word(2), 29, 30));
    if (cull == CullMode::Both || cull == (isFront ? CullMode::Front : CullMode::Back)) {
        return;
    }
    m_Current.IsBackFacing = !isFront;

    const auto fill = static_cast<FillMode>(isFront ? Bits(Word(1), 5, 6) : Bits(Word(1), 3, 4));
    if (Bit(Word(1), 9 - static_cast<uint32_t>(fill))) {
        const double bias = DepthBias(corners);
        for (SScreenVertex& corner : corners) {
            corner.Values.Depth += bias;
        }
    }
    for (size_t i = 0; i < corners.size(); ++i) {
        if (fill == FillMode::Points) {
            DrawPoint(corners[i]);
        } else if (fill == FillMode::Wireframe) {
            // A wireframe draws what survives of the triangle's own edges, never an edge that the clipper made.
            if (originalEdges[i]) {
                DrawLine(corners[i], corners[(i + 1) % corners.size()]);
            }
        } else if (i >= 2 && SignedArea(corners[0].Position, corners[i - 1].Position, corners[i].Position) * area > 0) {
            Shade(SPlane::Through(corners[0], corners[i - 1], corners[i]),
                  m_Rasteriser.CoverPolygon({corners[0].Position, corners[i - 1].Position, corners[i].Position},
                                            m_Current.Viewport));
        }
    }
}

double CSetup::DepthBias(const std::vector<SScreenVertex>& corners) const
{
    double largestArea = 0;
    double slope = 0;
    double largestDepth = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        largestDepth = std::max(largestDepth, std::abs(corners[i].Values.Depth));
        const double area =
            i < 2 ? 0 : std::abs(SignedArea(corners[0].Position, corners[i - 1].Position, corners[i].Position));
        if (area > largestArea) {
            const SPlane plane = SPlane::Through(corners[0], corners[i - 1], corners[i]);
            largestArea = area;
            slope = std::max(std::abs(plane.AlongX.Depth), std::abs(plane.AlongY.Depth));
        }
    }
    const uint32_t format =
        m_State.IsWelk() ? Bits(m_State.Get(Command::DepthBuffer)[1], 18, 20) : Bits(Word(1), 12, 14);
    const double bias = AsFloat(Word(4)) * DepthResolution(format, largestDepth) + AsFloat(Word(5)) * slope;
    const double clamp = AsFloat(Word(6));
    // The clamp's min and max return the number beside a NaN, so a NaN bias takes the clamp (Direct3D 11.3, 3.1 and
    // 15.10).
    return clamp > 0 ? std::fmin(bias, clamp) : (clamp < 0 ? std::fmax(bias, clamp) : bias);
}

void CSetup::Shade(const SPlane& plane, const std::vector<SQuad>& quads,
                   const std::optional<SAntialiasedLine>& antialiasing)
{
    if (quads.empty()) {
        return;
    }
    if (!m_Pixels) {
        m_Pixels.emplace(m_Pipeline, m_Rasteriser);
    }
    m_Current.Plane = plane;
    m_Current.Antialiasing = antialiasing;
    m_Pixels->Shade(m_Current, quads);
}

} // namespace Host::Gpu
