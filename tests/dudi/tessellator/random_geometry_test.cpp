// Judges the tessellation of random factors by its geometry: exact signed areas, edges used in opposite directions,
// edge points shared bit for bit with a neighbour of the same edge factor, triangle counts by closed form, the
// counter-clockwise output as the clockwise one reversed and both shading widths alike.
#include "tests/dudi/tessellator/lane_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

using namespace DUDI;
using namespace DUDI::Testing;

namespace {

constexpr uint32_t kPatchesPerCase = 60;

using Coordinates = std::array<int64_t, 3>;

Coordinates FixedOf(const SHandedVertex& v)
{
    return {Fixed(v.U), Fixed(v.V), Fixed(v.W)};
}

// Point counts by their closed forms, from the processed factor: ceil(F) + 1, the next odd whole number + 1, the
// next even whole number (at least 2) + 1.
int32_t ClosedCount(PartitionGroup group, int32_t fixed)
{
    const double f = fixed / 65536.0;
    const int32_t whole = static_cast<int32_t>(std::ceil(f));
    switch (group) {
    case PartitionGroup::Integer:
        return whole + 1;
    case PartitionGroup::FractionalOdd:
        return (whole | 1) + 1;
    default:
        return std::max(2, whole + (whole & 1)) + 1;
    }
}

// A factor as a hull shader might write it: whole numbers, values just around them, and anything up to past the
// largest; now and then one that culls.
float RandomFactor(std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> whole(1, 64);
    std::uniform_real_distribution<float> any(0.2f, 70.0f);
    switch (kind(random)) {
    case 0:
    case 1:
    case 2:
        return static_cast<float>(whole(random));
    case 3:
        return std::nextafter(static_cast<float>(whole(random)), 100.0f);
    case 4:
        return std::uniform_real_distribution<float>(0.9f, 3.5f)(random);
    default:
        return any(random);
    }
}

template <TessDomain Domain>
constexpr uint32_t kRoleCount = Domain == TessDomain::Isoline    ? 2
                                : Domain == TessDomain::Triangle ? 4
                                                                 : 6;

// Four lanes of random factors processed by the member under test.
template <TessDomain Domain, PartitionGroup Group>
SProcessedFactors RandomLanes(std::mt19937& random, float (&raw)[6][kFactorLanes])
{
    constexpr TessFactorName kFirst = Domain == TessDomain::Isoline    ? TessFactorName::LineDetail
                                      : Domain == TessDomain::Triangle ? TessFactorName::TriEdgeU
                                                                       : TessFactorName::QuadEdgeU0;
    uint32_t locations[kTessFactorNameCount] = {};
    for (uint32_t role = 0; role < kRoleCount<Domain>; ++role) {
        locations[static_cast<uint32_t>(kFirst) + role] = role;
        for (uint32_t lane = 0; lane < kFactorLanes; ++lane) {
            raw[role][lane] = random() % 40 == 0 ? 0.0f : RandomFactor(random);
        }
    }
    SProcessedFactors factors{};
    ProcessFactors<Domain, Group>({raw, locations}, factors);
    return factors;
}

// The triangle count of a stitched lane by the closed forms.
template <TessDomain Domain, PartitionGroup Group>
size_t ExpectedTriangles(const SProcessedFactors& factors, uint32_t lane)
{
    int32_t c[6];
    for (uint32_t role = 0; role < kRoleCount<Domain>; ++role) {
        c[role] = ClosedCount(Group, factors.m_factorFixed[role][lane]);
    }
    const int32_t raised = Group == PartitionGroup::FractionalOdd ? 4 : 3;
    if constexpr (Domain == TessDomain::Triangle) {
        if ((factors.m_minimumTessMask >> lane) & 1) {
            return 1;
        }
        int32_t m = c[3];
        if (m == 2 && std::max({c[0], c[1], c[2]}) > 2) {
            m = raised;
        }
        size_t count = (c[0] + m - 4) + (c[1] + m - 4) + (c[2] + m - 4) + ((m & 1) ? 0 : 1);
        for (int32_t k = 2; k <= (m - 1) >> 1; ++k) {
            count += 3 * 2 * (m - 2 * k);
        }
        return count;
    } else {
        if ((factors.m_minimumTessMask >> lane) & 1) {
            return 2;
        }
        if (std::max({c[0], c[1], c[2], c[3]}) > 2) {
            c[4] = c[4] == 2 ? raised : c[4];
            c[5] = c[5] == 2 ? raised : c[5];
        }
        if ((c[4] == 2) != (c[5] == 2)) {
            c[4] = std::max(c[4], 3);
            c[5] = std::max(c[5], 3);
        }
        size_t count = (c[1] + c[4] - 4) + (c[3] + c[4] - 4) + (c[0] + c[5] - 4) + (c[2] + c[5] - 4);
        if (c[4] >= 4 && c[5] >= 4) {
            count += 2 * (c[4] - 3) * (c[5] - 3);
        }
        return count;
    }
}

// Which sides of the domain a point lies on, as a bit mask: for the triangle u = 0, v = 0, w = 0; for the quad
// u = 0, v = 0, u = 1, v = 1.
template <TessDomain Domain>
uint32_t SidesOf(const Coordinates& p)
{
    if constexpr (Domain == TessDomain::Triangle) {
        return (p[0] == 0 ? 1 : 0) | (p[1] == 0 ? 2 : 0) | (p[2] == 0 ? 4 : 0);
    } else {
        return (p[0] == 0 ? 1 : 0) | (p[1] == 0 ? 2 : 0) | (p[0] == kFixedOne ? 4 : 0) | (p[1] == kFixedOne ? 8 : 0);
    }
}

// The parameter that runs along a side: v on the triangle's u = 0 side, u on the others; v on the quad's sides
// u = 0 and u = 1, u on the others.
template <TessDomain Domain>
int64_t AlongSide(const Coordinates& p, uint32_t side)
{
    if constexpr (Domain == TessDomain::Triangle) {
        return side == 0 ? p[1] : p[0];
    } else {
        return side == 0 || side == 2 ? p[1] : p[0];
    }
}

struct SGeometry {
    // The parameters of the boundary edges' end points, per side of the domain.
    std::set<int64_t> SidePoints[4];
};

// Checks the clockwise triangles of one lane and returns its boundary points.
template <TessDomain Domain, PartitionGroup Group>
SGeometry CheckTiling(const std::vector<SHandedPrimitive>& triangles)
{
    SGeometry geometry;
    int64_t areaSum = 0;
    // A point as one key: each 16.16 coordinate lies in [0, 0x10000], so 21 bits each hold it.
    const auto key = [](const Coordinates& p) { return uint64_t(p[0]) << 42 | uint64_t(p[1]) << 21 | uint64_t(p[2]); };
    const auto point = [](uint64_t k) {
        return Coordinates{int64_t(k >> 42), int64_t(k >> 21 & 0x1FFFFF), int64_t(k & 0x1FFFFF)};
    };
    using Edge = std::pair<uint64_t, uint64_t>;
    std::vector<Edge> edges;
    for (const SHandedPrimitive& t : triangles) {
        const Coordinates x = FixedOf(t.Vertices[0]), y = FixedOf(t.Vertices[1]), z = FixedOf(t.Vertices[2]);
        const int64_t area = (y[0] - x[0]) * (z[1] - x[1]) - (z[0] - x[0]) * (y[1] - x[1]);
        if (Group == PartitionGroup::Integer) {
            EXPECT_GT(area, 0) << "a clockwise triangle is not clockwise";
        }
        areaSum += area;
        for (const auto& [a, b] : {std::pair{x, y}, std::pair{y, z}, std::pair{z, x}}) {
            if (a != b) {
                edges.push_back({key(a), key(b)});
            }
        }
    }
    // Twice the domain's area: 1/2 for the triangle, 1 for the square.
    constexpr int64_t kDomainArea = Domain == TessDomain::Triangle ? int64_t{1} << 32 : int64_t{1} << 33;
    EXPECT_EQ(areaSum, kDomainArea);
    std::sort(edges.begin(), edges.end());
    const auto uses = [&](const Edge& edge) {
        const auto range = std::equal_range(edges.begin(), edges.end(), edge);
        return static_cast<int32_t>(range.second - range.first);
    };
    for (auto at = edges.begin(); at != edges.end(); at = std::upper_bound(at, edges.end(), *at)) {
        const Edge& edge = *at;
        const int32_t count = uses(edge);
        const int32_t back = uses({edge.second, edge.first});
        const Coordinates first = point(edge.first), second = point(edge.second);
        const uint32_t shared = SidesOf<Domain>(first) & SidesOf<Domain>(second);
        if (Group == PartitionGroup::Integer) {
            EXPECT_EQ(count, 1) << "an edge is used twice in one direction";
        }
        if (shared == 0) {
            EXPECT_EQ(count, back) << "an inner edge is not matched by one in the opposite direction";
            continue;
        }
        // Along a side, fractional_odd's inside count of 4 beside an inside factor near 1 puts inner points on the
        // corners; the zero-area slivers it makes use chords of the side in both directions, which cancel.
        if (count == back && Group == PartitionGroup::FractionalOdd) {
            continue;
        }
        EXPECT_EQ(std::abs(count - back), 1)
            << "a boundary edge is covered more than once: (" << first[0] << ", " << first[1] << ", " << first[2]
            << ") to (" << second[0] << ", " << second[1] << ", " << second[2] << ")";
        for (uint32_t side = 0; side < 4; ++side) {
            if (shared & (1u << side)) {
                geometry.SidePoints[side].insert(AlongSide<Domain>(first, side));
                geometry.SidePoints[side].insert(AlongSide<Domain>(second, side));
            }
        }
    }
    return geometry;
}

std::vector<SHandedPrimitive> Reversed(std::vector<SHandedPrimitive> primitives)
{
    for (SHandedPrimitive& primitive : primitives) {
        std::swap(primitive.Vertices[0], primitive.Vertices[2]);
    }
    return primitives;
}

// The mirrored parameters of a side, as a neighbour running the other way places them.
std::set<int64_t> Mirrored(const std::set<int64_t>& points)
{
    std::set<int64_t> result;
    for (int64_t p : points) {
        result.insert(kFixedOne - p);
    }
    return result;
}

// The domain side of each edge factor: triangle edge e lies on side e; quad edges 0 to 3 on u = 0, v = 0, u = 1,
// v = 1.
template <TessDomain Domain, PartitionGroup Group>
void CheckPatches(uint32_t seed)
{
    SCOPED_TRACE(testing::Message() << "seed " << seed << " domain " << static_cast<uint32_t>(Domain) << " group "
                                    << static_cast<uint32_t>(Group));
    std::mt19937 random(seed);
    constexpr uint32_t kEdges = Domain == TessDomain::Triangle ? 3 : 4;
    for (uint32_t patch = 0; patch < kPatchesPerCase; ++patch) {
        float raw[6][kFactorLanes];
        const SProcessedFactors factors = RandomLanes<Domain, Group>(random, raw);
        for (uint32_t lane = 0; lane < kFactorLanes; ++lane) {
            if ((factors.m_cullMask >> lane) & 1) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "patch " << patch << " lane " << lane);
            const auto cw = RunLane<Domain, OutputClass::TriangleCw, Group, 1>(factors, lane);
            const auto cw4 = RunLane<Domain, OutputClass::TriangleCw, Group, 4>(factors, lane);
            const auto ccw = RunLane<Domain, OutputClass::TriangleCcw, Group, 4>(factors, lane);
            ASSERT_EQ(cw.Primitives.size(), (ExpectedTriangles<Domain, Group>(factors, lane)));
            EXPECT_EQ(cw.Primitives, cw4.Primitives) << "widths 1 and 4 hand on different triangles";
            EXPECT_EQ(Reversed(cw.Primitives), ccw.Primitives) << "ccw is not cw with vertices 0 and 2 swapped";
            const SGeometry geometry = CheckTiling<Domain, Group>(cw.Primitives);
            if (testing::Test::HasFailure()) {
                return;
            }
            // A neighbour whose own edge `neighbourEdge` has this lane's factor of edge `edge`, all else random.
            const uint32_t edge = random() % kEdges;
            const uint32_t neighbourEdge = random() % kEdges;
            float neighbourRaw[6][kFactorLanes];
            SProcessedFactors neighbour = RandomLanes<Domain, Group>(random, neighbourRaw);
            neighbour.m_cullMask = 0;
            neighbour.m_factorFixed[neighbourEdge][0] = factors.m_factorFixed[edge][lane];
            bool minimal = true;
            for (uint32_t role = 0; role < kRoleCount<Domain>; ++role) {
                minimal &= neighbour.m_factorFixed[role][0] == kFixedOne;
            }
            neighbour.m_minimumTessMask = minimal && Group != PartitionGroup::FractionalEven ? 1 : 0;
            const auto other = RunLane<Domain, OutputClass::TriangleCw, Group, 1>(neighbour, 0);
            const SGeometry otherGeometry = CheckTiling<Domain, Group>(other.Primitives);
            EXPECT_EQ(geometry.SidePoints[edge], otherGeometry.SidePoints[neighbourEdge])
                << "edge " << edge << " and the neighbour's edge " << neighbourEdge << " differ";
            EXPECT_EQ(geometry.SidePoints[edge], Mirrored(geometry.SidePoints[edge]));
        }
    }
}

template <PartitionGroup Group>
void CheckIsolines(uint32_t seed)
{
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    for (uint32_t patch = 0; patch < kPatchesPerCase; ++patch) {
        float raw[6][kFactorLanes];
        const SProcessedFactors factors = RandomLanes<TessDomain::Isoline, Group>(random, raw);
        for (uint32_t lane = 0; lane < kFactorLanes; ++lane) {
            if ((factors.m_cullMask >> lane) & 1) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "patch " << patch << " lane " << lane);
            const int32_t perLine = ClosedCount(Group, factors.m_factorFixed[0][lane]);
            const int32_t lines = ClosedCount(PartitionGroup::Integer, factors.m_factorFixed[1][lane]) - 1;
            const auto segments = RunLane<TessDomain::Isoline, OutputClass::Line, Group, 1>(factors, lane);
            const auto segments4 = RunLane<TessDomain::Isoline, OutputClass::Line, Group, 4>(factors, lane);
            const auto points = RunLane<TessDomain::Isoline, OutputClass::Point, Group, 4>(factors, lane);
            EXPECT_EQ(segments.Primitives, segments4.Primitives);
            ASSERT_EQ(points.Primitives.size(), static_cast<size_t>(lines * perLine));
            ASSERT_EQ(segments.Primitives.size(), static_cast<size_t>(lines * (perLine - 1)));
            // Each line is one chain of segments from u = 0 to u = 1, at the integer rule's v.
            std::vector<int32_t> density(lines + 1);
            ComputeIntegerEdgeParams(density.data(), static_cast<uint32_t>(lines + 1));
            for (int32_t line = 0; line < lines; ++line) {
                const SHandedPrimitive* chain = &segments.Primitives[line * (perLine - 1)];
                int64_t u = 0;
                for (int32_t k = 0; k < perLine - 1; ++k) {
                    const Coordinates a = FixedOf(chain[k].Vertices[0]), b = FixedOf(chain[k].Vertices[1]);
                    ASSERT_EQ(a[0], u) << "line " << line << " segment " << k;
                    ASSERT_EQ(a[1], density[line]);
                    ASSERT_EQ(b[1], density[line]);
                    u = b[0];
                }
                ASSERT_EQ(u, kFixedOne);
            }
        }
    }
}

class TessellatorGeometry : public testing::TestWithParam<uint32_t> {};

TEST_P(TessellatorGeometry, Triangles)
{
    CheckPatches<TessDomain::Triangle, PartitionGroup::Integer>(GetParam());
    CheckPatches<TessDomain::Triangle, PartitionGroup::FractionalOdd>(GetParam());
    CheckPatches<TessDomain::Triangle, PartitionGroup::FractionalEven>(GetParam());
}

TEST_P(TessellatorGeometry, Quads)
{
    CheckPatches<TessDomain::Quad, PartitionGroup::Integer>(GetParam());
    CheckPatches<TessDomain::Quad, PartitionGroup::FractionalOdd>(GetParam());
    CheckPatches<TessDomain::Quad, PartitionGroup::FractionalEven>(GetParam());
}

TEST_P(TessellatorGeometry, Isolines)
{
    CheckIsolines<PartitionGroup::Integer>(GetParam());
    CheckIsolines<PartitionGroup::FractionalOdd>(GetParam());
    CheckIsolines<PartitionGroup::FractionalEven>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, TessellatorGeometry, testing::Values(1u, 29u, 0x5eed5u));

} // namespace
