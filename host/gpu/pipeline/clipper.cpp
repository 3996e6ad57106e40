/*
 * Clips a point, line or triangle in homogeneous coordinates, before the division by w. Clip
 * starts with the primitive's corners and hands the polygon to one Cut after another, first for
 * the vertices' own distances and then for the view volume. Every vertex carries weights over the
 * original corners beside its position, so values can still be worked out at points that cutting
 * created. An empty result means that nothing is left to draw.
 */
#include "host/gpu/pipeline/clipper.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "host/gpu/floats.h"

namespace Host::Gpu {
namespace {

using Polygon = std::vector<SClipVertex>;
using Distance = std::function<double(const SClipVertex&)>; // inside unless negative

constexpr uint32_t kDistanceCount = 8;
constexpr double kSmallestW = 1e-30;

Polygon CornersOf(const SPrimitive& primitive)
{
    Polygon corners(primitive.Vertices.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        // Each corner is wholly itself: corner 1 has the weights 0, 1, 0. Crossing mixes these
        // along with the position.
        corners[i].Weights[i] = 1;
        for (uint32_t axis = 0; axis < 4; ++axis) {
            corners[i].Position[axis] =
                AsFloat(DwordOf(*primitive.Vertices[i], VertexDword::kPosition + axis).Require("a vertex's position"));
        }
    }
    return corners;
}

// Always from the inside, so that primitives that share an edge get the same point.
SClipVertex Crossing(const SClipVertex& inside, const SClipVertex& outside, const Distance& distance)
{
    // Distances of 3 inside and -1 outside give 3 / 4, so the crossing lies three quarters of the
    // way out. The divisor is above 0, as the inside distance is at least 0 and the outside one is
    // negative.
    const double share = distance(inside) / (distance(inside) - distance(outside));
    const auto mix = [share](double from, double to) { return from + share * (to - from); };
    SClipVertex crossing;
    std::ranges::transform(inside.Position, outside.Position, crossing.Position.begin(), mix);
    std::ranges::transform(inside.Weights, outside.Weights, crossing.Weights.begin(), mix);
    return crossing;
}

// Walks the edges in order, keeping each inside vertex and adding a point where an edge changes
// sides. A triangle with one corner outside thus becomes a quadrilateral.
void Cut(Polygon& polygon, const Distance& distance)
{
    Polygon kept;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const SClipVertex& from = polygon[i];
        const SClipVertex& to = polygon[(i + 1) % polygon.size()];
        const bool inside = distance(from) >= 0;
        if (inside) {
            kept.push_back(from);
        }
        // Two vertices make one edge, not two: going back from the last to the first would add the
        // same crossing again. A single point has no edge.
        const bool isEdge = polygon.size() > 2 || i + 1 < polygon.size();
        if (isEdge && inside != (distance(to) >= 0)) {
            kept.push_back(inside ? Crossing(from, to, distance) : Crossing(to, from, distance));
        }
    }
    polygon = std::move(kept);
}

bool AllOutside(const Polygon& polygon, const Distance& distance)
{
    return std::ranges::none_of(polygon, [&](const SClipVertex& vertex) { return distance(vertex) >= 0; });
}

// Bounds are the least and greatest x, then y, after the division by w.
std::array<Distance, 4> SidesOf(const std::array<double, 4>& bounds)
{
    std::array<Distance, 4> sides;
    for (size_t i = 0; i < sides.size(); ++i) {
        sides[i] = [i, bound = bounds[i]](const SClipVertex& v) {
            // Multiplying the bound by w avoids a division. For an upper bound of 1, x = 3 and w =
            // 2 give -(3 - 2) = -1, which is outside, as 3 / 2 exceeds 1.
            return (v.Position[i / 2] - bound * v.Position[3]) * (i % 2 == 0 ? 1 : -1);
        };
    }
    return sides;
}

std::array<double, 4> GuardBand(const CHeldState& state, uint32_t viewport)
{
    std::array<double, 4> bounds;
    for (size_t i = 0; i < bounds.size(); ++i) {
        // The bounds are the whole of Welk's viewport entry, but start at dword 8 of Ryss's longer
        // one.
        bounds[i] = AsFloat(state.IsWelk() ? state.Indirect<4>(Pointer::ClipViewport, viewport)[i]
                                           : state.Indirect<16>(Pointer::ClipViewport, viewport)[8 + i]);
    }
    return bounds;
}

void ApplyDistances(const SCommand& clip, const SPrimitive& primitive, Polygon& polygon)
{
    for (uint32_t index = 0; index < kDistanceCount; ++index) {
        const bool culls = Bit(clip[1], index);
        const bool clips = Bit(clip[2], 16 + index);
        std::array<double, 3> values{};
        // Where neither culling nor clipping is on, the values stay 0, which counts as inside, and
        // the polygon is left alone.
        for (size_t i = 0; i < primitive.Vertices.size() && (culls || clips); ++i) {
            values[i] = AsFloat(
                DwordOf(*primitive.Vertices[i], VertexDword::kDistances + index).Require("a clip or cull distance"));
        }
        // Just the primitive's own vertices are looked at; the zeros that fill up the array would
        // count as inside.
        const auto end = values.begin() + std::ssize(primitive.Vertices);
        // Asking for no value at or above 0 makes a NaN count as outside.
        const bool isOutside = std::none_of(values.begin(), end, [](double value) { return value >= 0; });
        // Clipping needs finite distances to interpolate, so a single infinity or NaN drops the
        // whole primitive.
        if (isOutside ||
            (clips && !std::all_of(values.begin(), end, [](double value) { return std::isfinite(value); }))) {
            polygon.clear();
        } else if (clips) {
            Cut(polygon, [&](const SClipVertex& v) {
                // The weights give the distance at vertices that earlier cuts added as well:
                // halfway between corners 0 and 1 it is the mean of their values.
                return v.Weights[0] * values[0] + v.Weights[1] * values[1] + v.Weights[2] * values[2];
            });
        }
    }
}

void ApplyVolume(const CHeldState& state, uint32_t tests, uint32_t viewport, Polygon& polygon)
{
    // Keeps depths from 0 to w.
    if (Bit(tests, 27)) {
        Cut(polygon, [](const SClipVertex& v) { return v.Position[2]; });
        Cut(polygon, [](const SClipVertex& v) { return v.Position[3] - v.Position[2]; });
    }
    const bool testsViewport = Bit(tests, 28);
    const bool testsGuardBand = Bit(tests, 26);
    const std::array<Distance, 4> viewportSides = SidesOf({-1, 1, -1, 1});
    // Rejects a polygon that lies wholly beyond one side of the viewport. The guard band alone
    // would not do so, since it replaces the viewport as the bounds to cut to below.
    if (testsViewport &&
        std::ranges::any_of(viewportSides, [&](const Distance& side) { return AllOutside(polygon, side); })) {
        polygon.clear();
    }
    if (!polygon.empty() && (testsViewport || testsGuardBand)) {
        for (const Distance& side : testsGuardBand ? SidesOf(GuardBand(state, viewport)) : viewportSides) {
            Cut(polygon, side);
        }
    }
    // Comes after the cuts, which can remove vertices with a bad w. If one is left, the whole
    // polygon goes, as its position could not be divided by w.
    if (!std::ranges::all_of(polygon, [](const SClipVertex& v) { return v.Position[3] > kSmallestW; })) {
        polygon.clear();
    }
}

} // namespace

ClipMode ClipModeOf(const SCommand& clip)
{
    // With clipping disabled the mode field is not looked at.
    return Bit(clip[2], 31) ? static_cast<ClipMode>(Bits(clip[2], 13, 15)) : ClipMode::AcceptAll;
}

std::vector<SClipVertex> Clip(const CHeldState& state, const SPrimitive& primitive, uint32_t viewport)
{
    const SCommand& clip = state.Get(Command::Clip);
    const ClipMode mode = ClipModeOf(clip);
    if (mode == ClipMode::RejectAll) {
        return {};
    }
    // Rectangles may pass in the accepting mode, where nothing is cut; patches may not pass at
    // all.
    if (primitive.Kind == Shape::Patch ||
        (mode != ClipMode::AcceptAll && (mode != ClipMode::Normal || primitive.Kind == Shape::Rectangle))) {
        Fail("a patch or rectangle reaches the clipper, or its mode %u is unknown", static_cast<uint32_t>(mode));
    }
    Polygon polygon = CornersOf(primitive);
    // Applies in the accepting mode too: one infinite or NaN coordinate drops the primitive.
    for (const SClipVertex& corner : polygon) {
        if (!std::ranges::all_of(corner.Position, [](double value) { return std::isfinite(value); })) {
            return {};
        }
    }
    if (mode == ClipMode::Normal) {
        ApplyDistances(clip, primitive, polygon);
        ApplyVolume(state, clip[2], viewport, polygon);
    }
    // Cutting can leave a triangle with two points or a line with one; such remains are dropped.
    return polygon.size() < primitive.Vertices.size() ? Polygon{} : polygon;
}

} // namespace Host::Gpu
