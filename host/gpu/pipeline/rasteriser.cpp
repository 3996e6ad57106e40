/*
 * Turns convex polygons, thin lines and antialiased lines into lists of 2x2 pixel quads with a bit
 * for each covered sample, and interpolates vertex values linearly across the screen. The
 * constructor reads the sample count and the sample positions from the held state. Each Cover
 * method hands Scan the points that bound its figure and a test for one pixel; Scan cuts their
 * bounding box down to the drawing and scissor rectangles and runs the test only inside it. The
 * planes take no part in that walk: they are built from vertices and can be evaluated at any
 * point, on the figure or off it.
 */
#include "host/gpu/pipeline/rasteriser.h"

#include <algorithm>
#include <cmath>

#include "host/gpu/fault.h"

namespace Host::Gpu {
namespace {

// Both ends belong to it.
struct SRectangle {
    double Left, Top, Right, Bottom;

    // Each dword holds x in its low half and y in its high half. Rectangles that do not meet leave
    // Left > Right or Top > Bottom, which Scan takes as empty.
    void Intersect(uint32_t topLeft, uint32_t bottomRight)
    {
        Left = std::max<double>(Left, Bits(topLeft, 0, 15));
        Top = std::max<double>(Top, Bits(topLeft, 16, 31));
        Right = std::min<double>(Right, Bits(bottomRight, 0, 15));
        Bottom = std::min<double>(Bottom, Bits(bottomRight, 16, 31));
    }
};

// A sample on an edge is inside if that is a top or a left edge of the clockwise polygon.
bool IsInside(std::span<const SPoint> corners, SPoint sample)
{
    for (size_t i = 0; i < corners.size(); ++i) {
        const SPoint from = corners[i];
        const SPoint to = corners[(i + 1) % corners.size()];
        const double side = SignedArea(from, to, sample);
        // With y growing downwards, a clockwise polygon's left edges run up and its top edges run
        // right. Two clockwise polygons run a shared edge in opposite directions, so a sample on
        // it counts for one of them only. Two equal corners in a row make an edge with side 0
        // everywhere and no direction, so such a polygon covers nothing.
        if (side < 0 || (side == 0 && !(to.Y < from.Y || (to.Y == from.Y && to.X > from.X)))) {
            return false;
        }
    }
    return true;
}

// Turned by 45 degrees the diamond is a square. Nudging the line up, and less to the left, settles every tie as
// Direct3D does.
bool LeavesDiamond(SPoint from, SPoint to, SPoint centre)
{
    const SPoint start = {from.X - centre.X - 0x1p-28, from.Y - centre.Y - 0x1p-20};
    const SPoint step = {to.X - from.X, to.Y - from.Y};
    // Both are fractions of the way from `from` to `to`, narrowed by each pair of the square's
    // sides in turn. Starting at 0 lets a line that begins inside the diamond count.
    double enters = 0;
    double leaves = HUGE_VAL;
    for (const double sign : {1.0, -1.0}) {
        const double position = start.X + sign * start.Y;
        const double speed = step.X + sign * step.Y;
        if (speed != 0) {
            enters = std::max(enters, (-std::copysign(0.5, speed) - position) / speed);
            leaves = std::min(leaves, (std::copysign(0.5, speed) - position) / speed);
        } else if (std::abs(position) > 0.5) {
            return false;
        }
    }
    // A line that ends inside the diamond does not light the pixel. From (0.5, 0.5) to (2.5, 0.5),
    // the diamond about x = 1.5 is left at about 0.75 and is lit; the one about x = 2.5 would be
    // left at 1.25 and is not.
    return enters < leaves && leaves <= 1;
}

// Falls from 1 to 0 across the band of `region` centred on `edge`.
double Ramp(double distance, double edge, double region)
{
    return std::clamp((edge + region / 2 - distance) / region, 0.0, 1.0);
}

} // namespace

double SAntialiasedLine::CoverageAt(SPoint point) const
{
    const SPoint step = {To.X - From.X, To.Y - From.Y};
    const double length = std::hypot(step.X, step.Y);
    const double along = ((point.X - From.X) * step.X + (point.Y - From.Y) * step.Y) / length;
    const double across = std::abs((point.Y - From.Y) * step.X - (point.X - From.X) * step.Y) / length;
    // The second distance is negative between the ends, so the end ramp is centred on the end
    // itself: on the axis at `To`, with a width and bands of 1, the coverage is 1 * 0.5. The line
    // must have a length, which CSetup::DrawLine sees to.
    return Ramp(across, Width / 2, EdgeRegion) * Ramp(std::max(-along, along - length), 0, EndRegion);
}

std::array<SPoint, 4> SAntialiasedLine::Reach() const
{
    const SPoint step = {To.X - From.X, To.Y - From.Y};
    const double length = std::hypot(step.X, step.Y);
    const SPoint axis = {step.X / length, step.Y / length};
    // Half a band lies outside the nominal edge, so a width of 1 with a band of 1 reaches 1 pixel
    // to each side.
    const double side = Width / 2 + EdgeRegion / 2;
    const double end = EndRegion / 2;
    const auto corner = [&](SPoint at, double ahead, double beside) {
        return SPoint{at.X + ahead * axis.X - beside * axis.Y, at.Y + ahead * axis.Y + beside * axis.X};
    };
    return {corner(From, -end, side), corner(To, end, side), corner(To, end, -side), corner(From, -end, -side)};
}

SVarying SVarying::Plus(double factor, const SVarying& to, const SVarying& from) const
{
    SVarying sum = {Depth + factor * (to.Depth - from.Depth), InverseW + factor * (to.InverseW - from.InverseW)};
    for (size_t i = 0; i < 2; ++i) {
        sum.WeightsOverW[i] = WeightsOverW[i] + factor * (to.WeightsOverW[i] - from.WeightsOverW[i]);
        sum.ScreenWeights[i] = ScreenWeights[i] + factor * (to.ScreenWeights[i] - from.ScreenWeights[i]);
    }
    return sum;
}

double SignedArea(SPoint a, SPoint b, SPoint c)
{
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

SPlane SPlane::Through(const SScreenVertex& a, const SScreenVertex& b, const SScreenVertex& c)
{
    // The area must not be 0. Its sign cancels out, so either winding gives the same plane. With a
    // = (0, 0), b = (4, 0), c = (0, 4) and depths 0, 1, 0 the area is 16 and the depth grows by 4
    // / 16 = 0.25 per pixel in x.
    const double area = SignedArea(a.Position, b.Position, c.Position);
    const auto slope = [&](double toB, double toC) {
        return SVarying{}.Plus(toB / area, b.Values, a.Values).Plus(toC / area, c.Values, a.Values);
    };
    return {a, slope(c.Position.Y - a.Position.Y, a.Position.Y - b.Position.Y),
            slope(a.Position.X - c.Position.X, b.Position.X - a.Position.X)};
}

SPlane SPlane::Along(const SScreenVertex& a, const SScreenVertex& b, SPoint direction)
{
    // `direction` need not have unit length, but must not be at right angles to the line, or this
    // is 0. For a step and direction of (3, 4) it is 25, and going from `a` to `b` adds 9/25 +
    // 16/25 of the difference, exactly all of it.
    const double length = (b.Position.X - a.Position.X) * direction.X + (b.Position.Y - a.Position.Y) * direction.Y;
    return {a, SVarying{}.Plus(direction.X / length, b.Values, a.Values),
            SVarying{}.Plus(direction.Y / length, b.Values, a.Values)};
}

SVarying SPlane::At(SPoint point) const
{
    return Origin.Values.Plus(point.X - Origin.Position.X, AlongX).Plus(point.Y - Origin.Position.Y, AlongY);
}

CRasteriser::CRasteriser(const CHeldState& state) : m_State(state)
{
    const SCommand& multisample = state.Get(Command::Multisample);
    m_SampleCount = 1u << Bits(multisample[1], 1, 3);
    // Each dword after the first two places four samples, so 8 samples need a command of at least
    // four dwords.
    if (m_SampleCount == 2 || m_SampleCount > 4 * (multisample.Dwords.size() - 2)) {
        Fail("the multisample command asks for %u samples", m_SampleCount);
    }
    m_Pattern.fill({0.5, 0.5});
    const bool usesPattern = m_SampleCount > 1 && Bit(SetupWord(state, 2), 8);
    for (uint32_t sample = 0; sample < m_SampleCount && usesPattern; ++sample) {
        // One byte per sample: sample 5 has bits 8 to 15 of dword 3, and a byte of 0x4C puts it at
        // x = 4/16, y = 12/16.
        const uint32_t place = multisample[2 + sample / 4] >> 8 * (sample % 4);
        m_Pattern[sample] = {Bits(place, 4, 7) / 16.0, Bits(place, 0, 3) / 16.0};
    }
    if (state.Get(Command::DrawingRectangle)[3] != 0) {
        Fail("a drawing rectangle with an origin is not modelled");
    }
}

template <typename TCoverage>
std::vector<SQuad> CRasteriser::Scan(std::span<const SPoint> corners, uint32_t viewport, TCoverage coverageOf) const
{
    const auto [left, right] = std::ranges::minmax(corners, {}, &SPoint::X);
    const auto [top, bottom] = std::ranges::minmax(corners, {}, &SPoint::Y);
    // The extra pixel to the left and above is for lines: one at exactly x = 5 touches the corner
    // of pixel 4's diamond, and the nudge in LeavesDiamond moves it inside.
    SRectangle box = {std::floor(left.X) - 1, std::floor(top.Y) - 1, std::floor(right.X), std::floor(bottom.Y)};
    const SCommand& drawing = m_State.Get(Command::DrawingRectangle);
    box.Intersect(drawing[1], drawing[2]);
    if (Bit(SetupWord(m_State, 2), 11)) {
        const auto scissor = m_State.Indirect<2>(Pointer::Scissor, viewport);
        box.Intersect(scissor[0], scissor[1]);
    }
    if (box.Left > box.Right || box.Top > box.Bottom) {
        return {};
    }

    std::vector<SQuad> quads;
    // Quads start at even coordinates, so a box from x = 5 starts with the quad at 4, whose pixel
    // 4 gets no coverage. Left and Top are at least 0 here, as the drawing rectangle's are.
    for (auto y = static_cast<uint32_t>(box.Top) & ~1u; y <= box.Bottom; y += 2) {
        for (auto x = static_cast<uint32_t>(box.Left) & ~1u; x <= box.Right; x += 2) {
            SQuad quad = {x, y};
            for (uint32_t i = 0; i < 4; ++i) {
                const SPoint pixel = {static_cast<double>(x + i % 2), static_cast<double>(y + i / 2)};
                const bool inBox =
                    pixel.X >= box.Left && pixel.X <= box.Right && pixel.Y >= box.Top && pixel.Y <= box.Bottom;
                quad.Coverage[i] = inBox ? coverageOf(pixel) : 0;
            }
            if (quad.Coverage != SQuad{}.Coverage) {
                quads.push_back(quad);
            }
        }
    }
    return quads;
}

std::vector<SQuad> CRasteriser::CoverPolygon(std::vector<SPoint> corners, uint32_t viewport) const
{
    // IsInside needs clockwise corners. The polygon is convex, so its first three corners tell the
    // winding of the whole.
    if (SignedArea(corners[0], corners[1], corners[2]) < 0) {
        std::ranges::reverse(corners);
    }
    return Scan(corners, viewport, [&](SPoint pixel) {
        uint32_t coverage = 0;
        for (uint32_t sample = 0; sample < m_SampleCount; ++sample) {
            coverage |=
                IsInside(corners, {pixel.X + m_Pattern[sample].X, pixel.Y + m_Pattern[sample].Y}) ? 1u << sample : 0;
        }
        return coverage;
    });
}

std::vector<SQuad> CRasteriser::CoverLine(SPoint from, SPoint to, uint32_t viewport) const
{
    return Scan(std::array{from, to}, viewport, [&](SPoint pixel) {
        // The sample pattern has no say: the pixel's centre decides for all samples, giving 0xF
        // with four of them.
        return LeavesDiamond(from, to, {pixel.X + 0.5, pixel.Y + 0.5}) ? (1u << m_SampleCount) - 1 : 0;
    });
}

std::vector<SQuad> CRasteriser::CoverAntialiasedLine(const SAntialiasedLine& line, uint32_t viewport) const
{
    return Scan(line.Reach(), viewport, [&](SPoint pixel) {
        return line.CoverageAt({pixel.X + 0.5, pixel.Y + 0.5}) > 0 ? (1u << m_SampleCount) - 1 : 0;
    });
}

} // namespace Host::Gpu
