#include "host/gpu/pipeline/tessellator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <span>

#include "host/gpu/floats.h"
#include "host/gpu/pipeline/tessellator_joins.h"

namespace Host::Gpu {
namespace {

enum class Domain : uint32_t { Quad, Triangle, Isoline };
enum class Output : uint32_t { Points, Lines, Clockwise, CounterClockwise };
enum class Partitioning : uint32_t { Integer, Odd, Even };

constexpr uint32_t kFirstFactorDword = 7; // the others lie below it, edges before the insides
constexpr uint32_t kMaxOddFactorDword = 2;
constexpr uint32_t kMaxFactorDword = 3;

// Parameters along the domain are 16.16 fixed point.
using Fixed = int32_t;
constexpr Fixed kOne = 0x10000;
constexpr Fixed kHalf = 0x8000;
constexpr Fixed kEpsilon = 1;
constexpr int32_t kFractionBits = 16;
constexpr Fixed kFraction = kOne - 1;
constexpr Fixed kWhole = ~kFraction;
constexpr Fixed kTwoThirds = 43690;   // one below the nearest 16.16 value
constexpr Fixed kThird = 21845;       // the centre's u and v
constexpr double kFixedScale = 65536; // exact in floats: a parameter turns into a float without loss

// A fractional_odd factor just above one makes the insides more than one segment.
constexpr float kOddThreshold = 1 + 0x1p-17f;
constexpr float kRaisedOddInside = 1 + 0x1p-16f;

struct SDomainShape {
    uint32_t Factors;
    uint32_t Edges;
};
constexpr SDomainShape kDomainShapes[] = {{6, 4}, {4, 3}, {2, 2}};

using Parameters = std::vector<Fixed>;
using FixedPoint = std::array<Fixed, 3>;

constexpr Fixed ReciprocalOf(int32_t n)
{
    return (kOne + n / 2) / n;
}

// Where the points of a half side stop pairing point i of the lower whole count with point i of the higher one and
// pair it with point i - 1 instead, by the count of points on the half side.
int32_t SplitOf(int32_t halfCount, int32_t smallest)
{
    if (halfCount < smallest) {
        return 0;
    }
    const auto rest = static_cast<uint32_t>(halfCount - (smallest - 1));
    return 2 * static_cast<int32_t>(rest & ~std::bit_floor(rest)) + 1;
}

// Equal steps, mirrored about the middle, the middle at one half.
Parameters IntegerParameters(int32_t count)
{
    Parameters list(static_cast<size_t>(count));
    list.back() = kOne;
    const Fixed step = ReciprocalOf(count - 1);
    Fixed at = 0;
    for (int32_t i = 1; i < count >> 1; ++i) {
        at += step;
        list[static_cast<size_t>(i)] = at;
        list[static_cast<size_t>(count - 1 - i)] = kOne - at;
    }
    if (count % 2 == 1) {
        list[static_cast<size_t>(count >> 1)] = kHalf;
    }
    return list;
}

// Points of the two whole counts on either side of half the factor, blended by its fraction, mirrored about the
// middle; an odd count has one half in its middle.
Parameters FractionalParameters(int32_t count, Fixed factor, bool isOdd)
{
    Parameters list(static_cast<size_t>(count));
    list.back() = kOne;
    Fixed half = (factor + kEpsilon) >> 1;
    if (isOdd) {
        half += kHalf;
    } else if (half == kHalf) {
        half = kOne;
    }
    const Fixed below = half & kWhole;
    const int64_t fraction = half & kFraction;
    const int64_t rest = kOne - fraction;
    const auto mirror = [&](int32_t i, int64_t value) {
        list[static_cast<size_t>(i)] = static_cast<Fixed>(value);
        list[static_cast<size_t>(count - 1 - i)] = kOne - static_cast<Fixed>(value);
    };
    if (isOdd && count == 4) {
        const int64_t third = ReciprocalOf(3);
        mirror(1, ((below == kOne ? fraction * third : rest * third + fraction * kOne) + kHalf) >> kFractionBits);
        return list;
    }
    const Fixed above = (half + kFraction) & kWhole;
    const int32_t parity = isOdd ? -1 : 0;
    const int64_t belowStep = ReciprocalOf(2 * (below >> kFractionBits) + parity);
    const int64_t aboveStep = ReciprocalOf(2 * (above >> kFractionBits) + parity);
    int32_t split = (above >> kFractionBits) - 1;
    int32_t last = split;
    if (below != above) {
        split = isOdd ? SplitOf(count >> 1, 3) : SplitOf((count - 1) >> 1, 2);
        last = (count >> 1) - 1;
    }
    int64_t belowAt = 0;
    int64_t aboveAt = 0;
    for (int32_t i = 1; i <= split; ++i) {
        aboveAt += aboveStep;
        belowAt += belowStep;
        mirror(i, (aboveAt * fraction + belowAt * rest + kHalf) >> kFractionBits);
    }
    for (int32_t i = split + 1; i <= last; ++i) {
        aboveAt += aboveStep;
        mirror(i, (belowAt * rest + aboveAt * fraction + kHalf) >> kFractionBits);
        belowAt += belowStep;
    }
    if (!isOdd) {
        list[static_cast<size_t>(count >> 1)] = kHalf;
    }
    return list;
}

// Points on a side, both ends included, for a processed factor.
int32_t CountOf(Fixed factor, Partitioning partitioning)
{
    switch (partitioning) {
    case Partitioning::Odd:
        return ((2 * (((factor + kEpsilon) >> 1) + kHalf) + 2 * kFraction) >> kFractionBits) & ~1;
    case Partitioning::Even:
        return (((2 * ((factor + kEpsilon) >> 1) + 2 * kFraction) >> kFractionBits) & ~1) + 1;
    default:
        return ((factor + kFraction) >> kFractionBits) + 1;
    }
}

Parameters ParametersOf(int32_t count, Fixed factor, Partitioning partitioning)
{
    return partitioning == Partitioning::Integer
               ? IntegerParameters(count)
               : FractionalParameters(count, factor, partitioning == Partitioning::Odd);
}

// An inside of one segment beside an edge of more is given one or, where counts are even, two more.
int32_t RaisedCount(Partitioning partitioning)
{
    return partitioning == Partitioning::Odd ? 4 : 3;
}

struct SPatch {
    Domain Shape = Domain::Quad;
    Output Kind = Output::Points;
    Partitioning Rule = Partitioning::Integer;
    std::array<Fixed, 6> Factors{}; // edges, then the insides

    std::array<int32_t, 6> Counts() const
    {
        std::array<int32_t, 6> counts{};
        for (size_t index = 0; index < Factors.size(); ++index) {
            counts[index] = CountOf(Factors[index], Rule);
        }
        return counts;
    }
};

class CFactors {
public:
    CFactors(const SCommand& command, const CTrackedMemory& entry, Domain domain, Partitioning partitioning)
        : m_Command(command), m_Entry(entry), m_Domain(domain), m_Partitioning(partitioning)
    {
    }

    // NaN, a zero or a negative edge culls the patch; insides never do.
    bool IsCulled() const
    {
        for (uint32_t edge = 0; edge < Shape().Edges; ++edge) {
            const float factor = Raw(edge);
            if (std::isnan(factor) || std::signbit(factor) || factor == 0) {
                return true;
            }
        }
        return false;
    }

    std::array<float, 6> Processed() const
    {
        std::array<float, 6> factors{};
        if (m_Domain == Domain::Isoline) {
            factors[0] = std::fmax(std::fmin(Raw(0), Highest()), Lowest());
            factors[1] = std::ceil(std::fmax(std::fmin(Raw(1), MaxFactor()), 1.0f));
            if (m_Partitioning == Partitioning::Integer) {
                factors[0] = std::ceil(factors[0]);
            }
            return factors;
        }
        const uint32_t edges = Shape().Edges;
        bool insidesRise = false;
        for (uint32_t index = 0; index < Shape().Factors; ++index) {
            const float lowest = index >= edges && insidesRise ? kRaisedOddInside : Lowest();
            factors[index] = std::fmin(std::fmax(Raw(index), lowest), Highest());
            if (m_Partitioning == Partitioning::Integer) {
                factors[index] = std::ceil(factors[index]);
            }
            if (m_Partitioning == Partitioning::Odd && index + 1 == edges) {
                insidesRise = RaisesOddInsides(factors);
            }
        }
        return factors;
    }

private:
    const SDomainShape& Shape() const { return kDomainShapes[static_cast<size_t>(m_Domain)]; }

    float Raw(uint32_t index) const
    {
        return AsFloat(DwordOf(m_Entry, kFirstFactorDword - index).Require("a tessellation factor"));
    }

    float MaxFactor() const { return AsFloat(m_Command[kMaxFactorDword]); }
    float Lowest() const { return m_Partitioning == Partitioning::Even ? 2.0f : 1.0f; }
    float Highest() const
    {
        return m_Partitioning == Partitioning::Odd ? AsFloat(m_Command[kMaxOddFactorDword]) : MaxFactor();
    }

    // Any clamped edge above one, or a quad's inside above one as the hull shader wrote it.
    bool RaisesOddInsides(const std::array<float, 6>& clampedEdges) const
    {
        const uint32_t edges = Shape().Edges;
        for (uint32_t index = 0; index < Shape().Factors; ++index) {
            const bool isQuadInside = index >= edges && m_Domain == Domain::Quad;
            if ((index < edges && clampedEdges[index] > kOddThreshold) ||
                (isQuadInside && Raw(index) > kOddThreshold)) {
                return true;
            }
        }
        return false;
    }

    const SCommand& m_Command;
    const CTrackedMemory& m_Entry;
    Domain m_Domain;
    Partitioning m_Partitioning;
};

class CMesh {
public:
    explicit CMesh(Output output) : m_Output(output) {}

    uint32_t Add(const FixedPoint& point)
    {
        const auto toFloat = [](Fixed value) { return static_cast<float>(value / kFixedScale); };
        const DomainPoint domain = {toFloat(point[0]), toFloat(point[1]), toFloat(point[2])};
        const auto [found, isNew] = m_Indices.emplace(domain, static_cast<uint32_t>(m_Result.Points.size()));
        if (isNew) {
            m_Result.Points.push_back(domain);
        }
        return found->second;
    }

    // Every point of a layout a point primitive of its own, in the layout's order.
    STessellation Points(const std::vector<FixedPoint>& layout)
    {
        m_Result.Kind = Shape::Point;
        for (const FixedPoint& point : layout) {
            m_Result.Primitives.push_back({Add(point)});
        }
        return std::move(m_Result);
    }

    STessellation Lines(const std::vector<FixedPoint>& layout, const std::vector<std::array<uint32_t, 2>>& lines)
    {
        m_Result.Kind = Shape::Line;
        for (const auto& [from, to] : lines) {
            m_Result.Primitives.push_back({Add(layout[from]), Add(layout[to])});
        }
        return std::move(m_Result);
    }

    // The triangles come clockwise; counter-clockwise output reverses each.
    STessellation Triangles(const std::vector<FixedPoint>& layout, const std::vector<PointTriangle>& triangles)
    {
        m_Result.Kind = Shape::Triangle;
        for (PointTriangle triangle : triangles) {
            if (m_Output == Output::CounterClockwise) {
                std::swap(triangle[0], triangle[2]);
            }
            m_Result.Primitives.push_back(
                {Add(layout[triangle[0]]), Add(layout[triangle[1]]), Add(layout[triangle[2]])});
        }
        return std::move(m_Result);
    }

private:
    Output m_Output;
    STessellation m_Result;
    std::map<DomainPoint, uint32_t> m_Indices;
};

STessellation DivideIsolines(const SPatch& patch)
{
    const int32_t points = CountOf(patch.Factors[0], patch.Rule);
    const Parameters along = ParametersOf(points, patch.Factors[0], patch.Rule);
    const int32_t lines = CountOf(patch.Factors[1], Partitioning::Integer) - 1;
    const Parameters across = IntegerParameters(lines + 1);
    std::vector<FixedPoint> layout;
    std::vector<std::array<uint32_t, 2>> segments;
    for (int32_t line = 0; line < lines; ++line) {
        for (int32_t point = 0; point < points; ++point) {
            if (point != 0) {
                segments.push_back({static_cast<uint32_t>(layout.size() - 1), static_cast<uint32_t>(layout.size())});
            }
            layout.push_back({along[static_cast<size_t>(point)], across[static_cast<size_t>(line)], 0});
        }
    }
    CMesh mesh(patch.Kind);
    return patch.Kind == Output::Points ? mesh.Points(layout) : mesh.Lines(layout, segments);
}

// Edges 0 to 3 lie at u = 0, v = 0, u = 1 and v = 1; the insides are a grid of rows along u.
class CQuad {
public:
    explicit CQuad(const SPatch& patch) : m_Patch(patch), m_Counts(patch.Counts())
    {
        // An inside of one segment is raised beside a longer edge; joined into triangles, also beside a longer other
        // inside, so that every edge has a row of the grid to join. Points alone need no grid.
        const auto edgeCounts = std::span(m_Counts).first(4);
        const bool edgeRaises = std::ranges::any_of(edgeCounts, [](int32_t count) { return count > 2; });
        for (size_t inside = 4; inside < 6; ++inside) {
            if (m_Counts[inside] == 2 && (edgeRaises || (patch.Kind != Output::Points && m_Counts[9 - inside] > 2))) {
                m_Counts[inside] = RaisedCount(patch.Rule);
            }
        }
        for (size_t index = 0; index < m_Counts.size(); ++index) {
            m_Lists[index] = ParametersOf(m_Counts[index], patch.Factors[index], patch.Rule);
        }
    }

    STessellation Divide() const
    {
        CMesh mesh(m_Patch.Kind);
        if (m_Patch.Kind == Output::Points) {
            return mesh.Points(PointLayout());
        }
        return mesh.Triangles(JoinLayout(), Join());
    }

private:
    int32_t Width() const { return m_Counts[4] - 2; }
    int32_t Rows() const { return m_Counts[5] - 2; }
    Fixed At(size_t list, int32_t index) const { return m_Lists[list][static_cast<size_t>(index)]; }

    void Edge(std::vector<FixedPoint>& layout, size_t edge, int32_t from, int32_t to) const
    {
        for (int32_t i = from; i < to; ++i) {
            const Fixed along = At(edge, i);
            const Fixed across = edge < 2 ? 0 : kOne;
            layout.push_back(edge % 2 == 0 ? FixedPoint{across, along, 0} : FixedPoint{along, across, 0});
        }
    }

    void Grid(std::vector<FixedPoint>& layout) const
    {
        for (int32_t row = 1; row <= Rows(); ++row) {
            for (int32_t column = 1; column <= Width(); ++column) {
                layout.push_back({At(4, column), At(5, row), 0});
            }
        }
    }

    void Column(std::vector<FixedPoint>& layout, int32_t column) const
    {
        for (int32_t row = 1; row <= Rows(); ++row) {
            layout.push_back({At(4, column), At(5, row), 0});
        }
    }

    // Every point once: the v = 0 edge, the grid, the v = 1 edge, then the u = 0 and u = 1 edges without corners.
    std::vector<FixedPoint> PointLayout() const
    {
        std::vector<FixedPoint> layout;
        Edge(layout, 1, 0, m_Counts[1]);
        Grid(layout);
        Edge(layout, 3, 0, m_Counts[3]);
        Edge(layout, 0, 1, m_Counts[0] - 1);
        Edge(layout, 2, 1, m_Counts[2] - 1);
        return layout;
    }

    // The edges each with both corners, and the grid's first and last columns again beside the u = 0 and u = 1 edges.
    std::vector<FixedPoint> JoinLayout() const
    {
        std::vector<FixedPoint> layout;
        Edge(layout, 1, 0, m_Counts[1]);
        Grid(layout);
        Edge(layout, 3, 0, m_Counts[3]);
        Edge(layout, 0, 0, m_Counts[0]);
        Column(layout, 1);
        Edge(layout, 2, 0, m_Counts[2]);
        Column(layout, Width());
        return layout;
    }

    std::vector<PointTriangle> Join() const
    {
        const auto grid = static_cast<uint32_t>(Width() * Rows());
        const auto rows = static_cast<uint32_t>(Rows());
        const auto count = [&](size_t edge) { return static_cast<uint32_t>(m_Counts[edge]); };
        const uint32_t edge3 = count(1) + grid;
        const uint32_t edge0 = edge3 + count(3);
        const uint32_t edge2 = edge0 + count(0) + rows;
        CJoins joins;
        joins.Transition({0, m_Counts[1]}, count(1), m_Counts[4], JoinForm::OuterFirst, true);
        if (m_Counts[4] >= 4 && m_Counts[5] >= 4) {
            joins.Grid(count(1), Width(), Rows());
        }
        joins.Transition({edge3, m_Counts[3]}, edge3 - static_cast<uint32_t>(Width()), m_Counts[4],
                         JoinForm::InnerFirst, false);
        joins.Transition({edge0, m_Counts[0]}, edge0 + count(0), m_Counts[5], JoinForm::InnerFirst, false);
        joins.Transition({edge2, m_Counts[2]}, edge2 + count(2), m_Counts[5], JoinForm::OuterFirst, true);
        return joins.Triangles();
    }

    const SPatch& m_Patch;
    std::array<int32_t, 6> m_Counts;
    std::array<Parameters, 6> m_Lists;
};

// Side 0 lies at u = 0, side 1 at v = 0, side 2 at w = 0; inside them concentric rings, each ring k at the distance
// that entry k of the inside table gives, and at the centre a point or the innermost ring's three corners.
class CTriangle {
public:
    explicit CTriangle(const SPatch& patch) : m_Patch(patch)
    {
        const std::array<int32_t, 6> counts = patch.Counts();
        for (size_t side = 0; side < 3; ++side) {
            m_Sides[side] = ParametersOf(counts[side], patch.Factors[side], patch.Rule);
        }
        int32_t inside = counts[3];
        if (inside == 2 && std::ranges::any_of(std::span(counts).first(3), [](int32_t count) { return count > 2; })) {
            inside = RaisedCount(patch.Rule);
        }
        m_Inside = ParametersOf(inside, patch.Factors[3], patch.Rule);
    }

    STessellation Divide() const
    {
        CMesh mesh(m_Patch.Kind);
        std::vector<FixedPoint> layout;
        if (m_Patch.Kind == Output::Points) {
            for (size_t side = 0; side < 3; ++side) {
                Outer(layout, side, side == 1 ? 0 : 1, Count(side) - (side == 1 ? 1 : 0));
                for (int32_t ring = 1; ring <= Rings(); ++ring) {
                    Ring(layout, side, ring, side == 1 ? ring : ring + 1, Inside() - ring - (side == 1 ? 1 : 0));
                }
            }
            if (Inside() % 2 == 1) {
                layout.push_back(kCentre);
            }
            return mesh.Points(layout);
        }
        const std::vector<PointTriangle> triangles = Join(layout);
        return mesh.Triangles(layout, triangles);
    }

private:
    static constexpr FixedPoint kCentre = {kThird, kThird, kOne - 2 * kThird};

    int32_t Count(size_t side) const { return static_cast<int32_t>(m_Sides[side].size()); }
    int32_t Inside() const { return static_cast<int32_t>(m_Inside.size()); }
    int32_t Rings() const { return (Inside() >> 1) - 1; }

    void Outer(std::vector<FixedPoint>& layout, size_t side, int32_t from, int32_t to) const
    {
        for (int32_t i = from; i < to; ++i) {
            const Fixed at = m_Sides[side][static_cast<size_t>(i)];
            const std::array<FixedPoint, 3> forms = {{{0, at, kOne - at}, {at, 0, kOne - at}, {at, kOne - at, 0}}};
            layout.push_back(forms[side]);
        }
    }

    // Point j of ring k on the ring's side: the side's own coordinate at the ring's distance d, the one along the
    // side from the inside table less half of d.
    FixedPoint RingPoint(size_t side, int32_t ring, int32_t j) const
    {
        const auto distance =
            static_cast<Fixed>((int64_t{m_Inside[static_cast<size_t>(ring)]} * kTwoThirds + kHalf) >> kFractionBits);
        const Fixed along = m_Inside[static_cast<size_t>(j)] - ((distance + kEpsilon) >> 1);
        const Fixed rest = kOne - distance - along;
        const std::array<FixedPoint, 3> forms = {
            {{distance, along, rest}, {along, distance, rest}, {along, rest, distance}}};
        return forms[side];
    }

    void Ring(std::vector<FixedPoint>& layout, size_t side, int32_t ring, int32_t from, int32_t to) const
    {
        for (int32_t j = from; j < to; ++j) {
            layout.push_back(RingPoint(side, ring, j));
        }
    }

    // Each sector is its outer side, then the same side of every ring from corner to corner (the w corner is side 1's
    // point, the v corner side 0's and the u corner side 2's), then the centre when there is one; the last sector
    // ends with the innermost ring's w corner when there is not.
    std::array<uint32_t, 3> Sectors(std::vector<FixedPoint>& layout) const
    {
        std::array<uint32_t, 3> starts{};
        const int32_t m = Inside();
        for (size_t sector = 0; sector < 3; ++sector) {
            starts[sector] = static_cast<uint32_t>(layout.size());
            Outer(layout, sector, 0, Count(sector));
            for (int32_t ring = 1; ring <= Rings(); ++ring) {
                if (sector == 0) {
                    layout.push_back(RingPoint(1, ring, ring));
                    Ring(layout, 0, ring, ring + 1, m - ring);
                } else if (sector == 1) {
                    Ring(layout, 1, ring, ring, m - ring - 1);
                    layout.push_back(RingPoint(2, ring, m - 1 - ring));
                } else {
                    layout.push_back(RingPoint(0, ring, m - 1 - ring));
                    Ring(layout, 2, ring, ring + 1, m - ring);
                }
            }
            if (m % 2 == 1) {
                layout.push_back(kCentre);
            }
        }
        if (m % 2 == 0) {
            layout.push_back(Rings() == 0 ? FixedPoint{0, 0, kOne} : RingPoint(1, Rings(), Rings()));
        }
        return starts;
    }

    // Sectors 0 and 2 run forward, sector 1 mirrored, against the direction of the other two.
    std::vector<PointTriangle> Join(std::vector<FixedPoint>& layout) const
    {
        const std::array<uint32_t, 3> starts = Sectors(layout);
        const int32_t m = Inside();
        CJoins joins;
        for (size_t sector = 0; sector < 3; ++sector) {
            const bool mirrored = sector == 1;
            const JoinForm form = mirrored ? JoinForm::OuterFirst : JoinForm::InnerFirst;
            const uint32_t ring1 = starts[sector] + static_cast<uint32_t>(Count(sector));
            joins.Transition({starts[sector], Count(sector)}, ring1, m, form, mirrored);
            joins.Rings(ring1, m, form, mirrored);
        }
        if (m % 2 == 0) {
            const auto last = static_cast<uint32_t>(layout.size() - 1);
            joins.Add({last - 1, last - 2, last});
        }
        return joins.Triangles();
    }

    const SPatch& m_Patch;
    std::array<Parameters, 3> m_Sides;
    Parameters m_Inside;
};

// A patch of factors all one gives its corners alone.
STessellation Corners(const SPatch& patch)
{
    CMesh mesh(patch.Kind);
    if (patch.Shape == Domain::Triangle) {
        const std::vector<FixedPoint> corners = {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}};
        return patch.Kind == Output::Points ? mesh.Points(corners) : mesh.Triangles(corners, {{0, 1, 2}});
    }
    const std::vector<FixedPoint> corners = {{0, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}, {kOne, kOne, 0}};
    return patch.Kind == Output::Points ? mesh.Points(corners) : mesh.Triangles(corners, {{0, 1, 2}, {1, 3, 2}});
}

SPatch Decode(const SCommand& tessellator)
{
    SPatch patch;
    patch.Shape = static_cast<Domain>(Bits(tessellator[1], 4, 5));
    patch.Kind = static_cast<Output>(Bits(tessellator[1], 8, 9));
    patch.Rule = static_cast<Partitioning>(Bits(tessellator[1], 12, 13));
    if (patch.Shape > Domain::Isoline || patch.Rule > Partitioning::Even ||
        (patch.Kind != Output::Points && (patch.Kind == Output::Lines) != (patch.Shape == Domain::Isoline))) {
        Fail("the tessellator's domain, output and partitioning (0x%x) do not go together", tessellator[1]);
    }
    return patch;
}

} // namespace

STessellation Tessellate(const SCommand& tessellator, const CTrackedMemory& entry)
{
    SPatch patch = Decode(tessellator);
    const CFactors factors(tessellator, entry, patch.Shape, patch.Rule);
    if (factors.IsCulled()) {
        return {};
    }
    const std::array<float, 6> processed = factors.Processed();
    for (size_t index = 0; index < processed.size(); ++index) {
        patch.Factors[index] = static_cast<Fixed>(std::nearbyint(processed[index] * kFixedScale));
    }
    const size_t used = kDomainShapes[static_cast<size_t>(patch.Shape)].Factors;
    const bool isMinimal = patch.Shape != Domain::Isoline && patch.Rule != Partitioning::Even &&
                           std::all_of(patch.Factors.begin(), patch.Factors.begin() + static_cast<ptrdiff_t>(used),
                                       [](Fixed factor) { return factor == kOne; });
    if (isMinimal) {
        return Corners(patch);
    }
    switch (patch.Shape) {
    case Domain::Isoline:
        return DivideIsolines(patch);
    case Domain::Triangle:
        return CTriangle(patch).Divide();
    default:
        return CQuad(patch).Divide();
    }
}

} // namespace Host::Gpu
