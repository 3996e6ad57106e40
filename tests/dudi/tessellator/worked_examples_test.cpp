#include "tests/dudi/tessellator/lane_runner.h"
#include "tests/support/tessellation_examples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace DUDI;
using namespace DUDI::Testing;

namespace {

using Indices = std::vector<std::array<uint32_t, 3>>;
using Points = std::vector<std::array<int32_t, 3>>;

template <uint32_t Width>
Indices TriangleIndices(const CRecordingStep<Width>& step)
{
    Indices indices;
    for (const SHandedPrimitive& primitive : step.Primitives) {
        EXPECT_EQ(primitive.Count, 3u);
        indices.push_back({primitive.Vertices[0].Point, primitive.Vertices[1].Point, primitive.Vertices[2].Point});
    }
    return indices;
}

// The handed-on vertices in 16.16, three coordinates each (w 0 outside the triangle domain).
template <uint32_t Width>
Points VertexPoints(const CRecordingStep<Width>& step)
{
    Points points;
    for (const SHandedPrimitive& primitive : step.Primitives) {
        for (uint32_t k = 0; k < primitive.Count; ++k) {
            const SHandedVertex& v = primitive.Vertices[k];
            points.push_back({Fixed(v.U), Fixed(v.V), Fixed(v.W)});
        }
    }
    return points;
}

template <TessDomain Domain, OutputClass Output, PartitionGroup Group>
Indices Stitched(std::initializer_list<int32_t> factors)
{
    return TriangleIndices(RunLane<Domain, Output, Group, 1>(LaneFactors<Domain, Group>(factors)));
}

constexpr int32_t F(double value)
{
    return Fixed(value);
}

TEST(TriangleDomain, PlacementOfTheWorkedExample)
{
    auto points = std::make_unique<SDomainPoints>();
    const int32_t inside[8] = {0, 16384, 32768, 49152, 65536};
    const auto read = [&](uint32_t first, uint32_t end) {
        Points result;
        for (uint32_t i = first; i < end; ++i) {
            result.push_back({F(points->m_domainU[i]), F(points->m_domainV[i]), F(points->m_domainW[i])});
        }
        return result;
    };
    const std::array<int32_t, 3> centre = {21845, 21845, 21846};
    uint32_t c = PlaceTriSidePoints<0, kInteger>(*points, 0, F(3), 4, 5, inside);
    c = PlaceTriSidePoints<1, kInteger>(*points, c, F(2), 3, 5, inside);
    c = PlaceTriSidePoints<2, kInteger>(*points, c, F(1), 2, 5, inside);
    c = PlaceTriCentre(*points, c);
    EXPECT_EQ(read(0, c), (Points{{0, 21845, 43691},
                                  {0, 43691, 21845},
                                  {0, 65536, 0},
                                  {10923, 27306, 27307},
                                  {10923, 43690, 10923},
                                  {0, 0, 65536},
                                  {32768, 0, 32768},
                                  {10922, 10923, 43691},
                                  {27306, 10923, 27307},
                                  {65536, 0, 0},
                                  {27306, 27307, 10923},
                                  {43690, 10923, 10923},
                                  centre}));
    const uint32_t end0 = PlaceTriCentre(*points, PlaceTriSectorPoints<0, kInteger>(*points, 0, F(3), 4, 5, inside));
    const uint32_t end1 = PlaceTriCentre(*points, PlaceTriSectorPoints<1, kInteger>(*points, end0, F(2), 3, 5, inside));
    const uint32_t end2 = PlaceTriCentre(*points, PlaceTriSectorPoints<2, kInteger>(*points, end1, F(1), 2, 5, inside));
    EXPECT_EQ(read(0, end0), (Points{{0, 0, 65536},
                                     {0, 21845, 43691},
                                     {0, 43691, 21845},
                                     {0, 65536, 0},
                                     {10922, 10923, 43691},
                                     {10923, 27306, 27307},
                                     {10923, 43690, 10923},
                                     centre}));
    EXPECT_EQ(read(end0, end1), (Points{{0, 0, 65536},
                                        {32768, 0, 32768},
                                        {65536, 0, 0},
                                        {10922, 10923, 43691},
                                        {27306, 10923, 27307},
                                        {43690, 10923, 10923},
                                        centre}));
    EXPECT_EQ(read(end1, end2), (Points{{0, 65536, 0},
                                        {65536, 0, 0},
                                        {10923, 43690, 10923},
                                        {27306, 27307, 10923},
                                        {43690, 10923, 10923},
                                        centre}));
}

TEST(TriangleDomain, StitchesOfTheWorkedExamples)
{
    constexpr auto T = TessDomain::Triangle;
    const Indices cw = {{4, 1, 0},    {4, 5, 1},    {5, 2, 1},    {5, 6, 2},    {6, 3, 2},    {7, 5, 4},
                        {7, 6, 5},    {8, 9, 11},   {9, 12, 11},  {9, 13, 12},  {9, 10, 13},  {11, 12, 14},
                        {12, 13, 14}, {17, 18, 15}, {18, 16, 15}, {18, 19, 16}, {20, 18, 17}, {20, 19, 18}};
    EXPECT_EQ((Stitched<T, kCw, kInteger>({F(3), F(2), F(1), F(4)})), cw);
    Indices ccw = cw;
    for (auto& triangle : ccw) {
        std::swap(triangle[0], triangle[2]);
    }
    EXPECT_EQ((Stitched<T, kCcw, kInteger>({F(3), F(2), F(1), F(4)})), ccw);
    Indices line = cw;
    std::copy(ccw.begin() + 7, ccw.begin() + 13, line.begin() + 7);
    EXPECT_EQ((Stitched<T, kLine, kInteger>({F(3), F(2), F(1), F(4)})), line);

    // Edges of one segment and an inside count of 4: every transition is the two middle steps, then the centre.
    const std::initializer_list<int32_t> even = {F(1), F(1), F(1), F(1.5)};
    EXPECT_EQ((Stitched<T, kCw, kOdd>(even)),
              (Indices{{2, 1, 0}, {2, 3, 1}, {4, 7, 6}, {4, 5, 7}, {10, 9, 8}, {10, 11, 9}, {11, 10, 12}}));
    EXPECT_EQ((Stitched<T, kCcw, kOdd>(even)),
              (Indices{{0, 1, 2}, {1, 3, 2}, {6, 7, 4}, {7, 5, 4}, {8, 9, 10}, {9, 11, 10}, {12, 10, 11}}));
    EXPECT_EQ((Stitched<T, kLine, kOdd>(even)),
              (Indices{{2, 1, 0}, {2, 3, 1}, {6, 7, 4}, {7, 5, 4}, {10, 9, 8}, {10, 11, 9}, {12, 10, 11}}));

    // An inside factor of 1 beside an edge of 2 is raised to three points: fans to the centre.
    EXPECT_EQ((Stitched<T, kCw, kInteger>({F(2), F(1), F(1), F(1)})),
              (Indices{{3, 1, 0}, {3, 2, 1}, {4, 5, 6}, {9, 8, 7}}));
}

TEST(TriangleDomain, PointOutputAndMinimalPatches)
{
    constexpr auto T = TessDomain::Triangle;
    const auto points = [](auto step) { return VertexPoints(step); };
    const std::array<int32_t, 3> centre = {21845, 21845, 21846};
    EXPECT_EQ(points(RunLane<T, kPoint, kInteger, 1>(LaneFactors<T, kInteger>({F(2), F(1), F(1), F(1)}))),
              (Points{{0, 32768, 32768}, {0, 65536, 0}, {0, 0, 65536}, {65536, 0, 0}, centre}));
    EXPECT_EQ(points(RunLane<T, kPoint, kInteger, 4>(LaneFactors<T, kInteger>({F(2), F(2), F(2), F(2)}))),
              (Points{{0, 32768, 32768},
                      {0, 65536, 0},
                      {0, 0, 65536},
                      {32768, 0, 32768},
                      {32768, 32768, 0},
                      {65536, 0, 0},
                      centre}));
    const Points corners = {{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}};
    const Points reversed = {corners[2], corners[1], corners[0]};
    const auto minimal = LaneFactors<T, kOdd>({F(1), F(1), F(1), F(1)});
    EXPECT_EQ(points(RunLane<T, kPoint, kOdd, 1>(minimal)), corners);
    EXPECT_EQ(points(RunLane<T, kCw, kOdd, 4>(minimal)), corners);
    EXPECT_EQ(points(RunLane<T, kCcw, kInteger, 1>(minimal)), reversed);
    EXPECT_EQ(points(RunLane<T, kLine, kInteger, 4>(minimal)), reversed);
    EXPECT_EQ((RunLane<T, kCw, kInteger, 1>(minimal).Invocations), 3u);
    EXPECT_EQ((RunLane<T, kCw, kInteger, 4>(minimal).Invocations), 4u);
}

TEST(TriangleDomain, FourLaneShadingRunsAheadAndNeverShadesTwice)
{
    constexpr auto T = TessDomain::Triangle;
    struct SCase {
        std::initializer_list<int32_t> Factors;
        uint32_t Width1;
        uint32_t Width4;
    };
    // 21 points in six batches; 120 points whose last batch of sector 2's transition already holds ring 2 and the
    // closing point; and the largest patch, every sector point once and the centre three times.
    const SCase cases[] = {
        {{F(3), F(2), F(1), F(4)}, 21, 24},
        {{F(64), F(1), F(33), F(5)}, 120, 120},
        {{F(64), F(64), F(64), F(64)}, 3267, 3268},
    };
    for (const SCase& test : cases) {
        const auto factors = LaneFactors<T, kInteger>(test.Factors);
        const auto one = RunLane<T, kCw, kInteger, 1>(factors);
        const auto four = RunLane<T, kCw, kInteger, 4>(factors);
        EXPECT_EQ(one.Invocations, test.Width1);
        EXPECT_EQ(four.Invocations, test.Width4);
        EXPECT_EQ(one.Primitives, four.Primitives);
    }
    EXPECT_EQ((RunLane<T, kCw, kInteger, 1>(LaneFactors<T, kInteger>({F(64), F(64), F(64), F(64)})).Primitives.size()),
              6144u);
}

TEST(QuadDomain, StitchesOfTheWorkedExamples)
{
    constexpr auto Q = TessDomain::Quad;
    for (const ::Test::SQuadStitchExample& example : ::Test::kQuadStitchExamples) {
        std::array<int32_t, 6> factors;
        std::ranges::transform(example.Factors, factors.begin(), [](int32_t factor) { return F(factor); });
        EXPECT_EQ((TriangleIndices(RunLane<Q, kCw, kInteger, 1>(LaneFactors<Q, kInteger>(factors)))), example.Clockwise)
            << example.Factors[0] << " " << example.Factors[5];
    }
    const std::initializer_list<int32_t> twos = {F(2), F(2), F(2), F(2), F(2), F(2)};
    EXPECT_EQ(
        (Stitched<Q, kCcw, kInteger>(twos)),
        (Indices{{3, 1, 0}, {3, 2, 1}, {4, 5, 3}, {5, 6, 3}, {7, 8, 10}, {8, 9, 10}, {14, 12, 11}, {14, 13, 12}}));
    EXPECT_EQ(
        (Stitched<Q, kLine, kInteger>(twos)),
        (Indices{{3, 1, 0}, {3, 2, 1}, {3, 5, 4}, {3, 6, 5}, {10, 8, 7}, {10, 9, 8}, {14, 12, 11}, {14, 13, 12}}));
}

TEST(QuadDomain, ShadingStepsAndTheLargestPatch)
{
    constexpr auto Q = TessDomain::Quad;
    struct SCase {
        std::initializer_list<int32_t> Factors;
        uint32_t Width1;
        uint32_t Width4;
        size_t Triangles;
    };
    const SCase cases[] = {
        {{F(2), F(2), F(2), F(2), F(2), F(2)}, 15, 16, 8},
        {{F(3), F(3), F(3), F(3), F(3), F(3)}, 24, 24, 18},
        {{F(1), F(1), F(1), F(1), F(2), F(4)}, 17, 20, 8},
        {{F(64), F(64), F(64), F(64), F(64), F(64)}, 4355, 4356, 8192},
    };
    for (const SCase& test : cases) {
        const auto factors = LaneFactors<Q, kInteger>(test.Factors);
        const auto one = RunLane<Q, kCw, kInteger, 1>(factors);
        const auto four = RunLane<Q, kCw, kInteger, 4>(factors);
        EXPECT_EQ(one.Invocations, test.Width1);
        EXPECT_EQ(four.Invocations, test.Width4);
        EXPECT_EQ(one.Primitives.size(), test.Triangles);
        EXPECT_EQ(one.Primitives, four.Primitives);
    }
}

TEST(QuadDomain, PointOutputAndMinimalPatches)
{
    constexpr auto Q = TessDomain::Quad;
    const auto uv = [](auto step) {
        Points points = VertexPoints(step);
        for (auto& point : points) {
            point[2] = 0;
        }
        return points;
    };
    EXPECT_EQ(uv(RunLane<Q, kPoint, kInteger, 4>(LaneFactors<Q, kInteger>({F(2), F(2), F(2), F(2), F(2), F(2)}))),
              (Points{{0, 0, 0},
                      {32768, 0, 0},
                      {65536, 0, 0},
                      {32768, 32768, 0},
                      {0, 65536, 0},
                      {32768, 65536, 0},
                      {65536, 65536, 0},
                      {0, 32768, 0},
                      {65536, 32768, 0}}));
    EXPECT_EQ(uv(RunLane<Q, kPoint, kEven, 1>(LaneFactors<Q, kEven>({F(2), F(2), F(2), F(2), F(2), F(2)}))).size(), 9u);
    EXPECT_EQ(uv(RunLane<Q, kPoint, kInteger, 1>(LaneFactors<Q, kInteger>({F(3), F(1), F(1), F(1), F(1), F(1)}))),
              (Points{{0, 0, 0},
                      {65536, 0, 0},
                      {32768, 32768, 0},
                      {0, 65536, 0},
                      {65536, 65536, 0},
                      {0, 21845, 0},
                      {0, 43691, 0}}));
    // Insides of one and three segments beside single-segment edges: point output keeps only the corners.
    EXPECT_EQ(
        uv(RunLane<Q, kPoint, kInteger, 1>(LaneFactors<Q, kInteger>({F(1), F(1), F(1), F(1), F(1), F(3)}))).size(), 4u);
    const auto minimal = LaneFactors<Q, kInteger>({F(1), F(1), F(1), F(1), F(1), F(1)});
    const std::array<int32_t, 3> c00 = {0, 0, 0}, c10 = {65536, 0, 0}, c01 = {0, 65536, 0}, c11 = {65536, 65536, 0};
    EXPECT_EQ(uv(RunLane<Q, kPoint, kInteger, 1>(minimal)), (Points{c00, c10, c01, c11}));
    EXPECT_EQ(uv(RunLane<Q, kCw, kInteger, 4>(minimal)), (Points{c00, c10, c01, c10, c11, c01}));
    EXPECT_EQ(uv(RunLane<Q, kCcw, kInteger, 1>(minimal)), (Points{c01, c10, c00, c01, c11, c10}));
    EXPECT_EQ(uv(RunLane<Q, kLine, kInteger, 4>(minimal)), (Points{c01, c10, c00, c01, c11, c10}));
    EXPECT_EQ((RunLane<Q, kLine, kInteger, 1>(minimal).Invocations), 4u);
}

TEST(IsolineDomain, PointsSegmentsAndShading)
{
    constexpr auto I = TessDomain::Isoline;
    const auto segments = [](auto step) {
        std::vector<std::array<uint32_t, 2>> result;
        for (const SHandedPrimitive& primitive : step.Primitives) {
            EXPECT_EQ(primitive.Count, 2u);
            result.push_back({primitive.Vertices[0].Point, primitive.Vertices[1].Point});
        }
        return result;
    };
    const auto two = RunLane<I, kLine, kInteger, 1>(LaneFactors<I, kInteger>({F(2), F(1)}));
    EXPECT_EQ(VertexPoints(two), (Points{{0, 0, 0}, {32768, 0, 0}, {32768, 0, 0}, {65536, 0, 0}}));
    const auto three = RunLane<I, kPoint, kInteger, 1>(LaneFactors<I, kInteger>({F(3), F(2)}));
    EXPECT_EQ(VertexPoints(three), (Points{{0, 0, 0},
                                           {21845, 0, 0},
                                           {43691, 0, 0},
                                           {65536, 0, 0},
                                           {0, 32768, 0},
                                           {21845, 32768, 0},
                                           {43691, 32768, 0},
                                           {65536, 32768, 0}}));
    const auto four = RunLane<I, kLine, kInteger, 4>(LaneFactors<I, kInteger>({F(2), F(2)}));
    EXPECT_EQ(four.Invocations, 8u);
    EXPECT_EQ(segments(four), (std::vector<std::array<uint32_t, 2>>{{0, 1}, {1, 2}, {3, 4}, {4, 5}}));
    const auto fiveOne = RunLane<I, kPoint, kInteger, 4>(LaneFactors<I, kInteger>({F(4), F(1)}));
    EXPECT_EQ(fiveOne.Invocations, 8u);
    EXPECT_EQ(fiveOne.Primitives.size(), 5u);
    EXPECT_EQ((RunLane<I, kLine, kInteger, 1>(LaneFactors<I, kInteger>({F(64), F(64)})).Primitives.size()), 4096u);
    const auto lines3 = RunLane<I, kPoint, kInteger, 1>(LaneFactors<I, kInteger>({F(1), F(3)}));
    EXPECT_EQ(VertexPoints(lines3),
              (Points{{0, 0, 0}, {65536, 0, 0}, {0, 21845, 0}, {65536, 21845, 0}, {0, 43691, 0}, {65536, 43691, 0}}));
}

} // namespace
