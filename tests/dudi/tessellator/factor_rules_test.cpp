/*
 * Pins the number rules of the tessellator against tables of expected values and against
 * properties that hold over whole ranges. Factors and edge parameters are 16.16 fixed point, so
 * 0x10000 is 1.0. EdgeParams and Count turn a partition group known at run time into the matching
 * routine, and RunFactors does the same for domain and group together. The tests then compare
 * point lists, point counts, processed factors with their lane masks, and entries of the
 * transition step table.
 */
#include "dudi/tessellator/edge_params.h"
#include "dudi/tessellator/factor_processing.h"
#include "dudi/tessellator/transition_step_table.h"
#include "tests/dudi/tessellator/lane_runner.h"
#include "tests/support/tessellation_examples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace DUDI;
using namespace DUDI::Testing;

namespace {

// Expected holds the 16.16 parameters from 0 to 0x10000. Its length counts as well: a wrong point
// count makes the vectors differ.
struct SEdgeCase {
    const char* Name;
    PartitionGroup Group;
    double Factor;
    std::vector<int32_t> Expected;
};

// Returns the n parameters of one edge. The count is passed separately from the factor, so a test
// can ask for a list longer than the factor alone would give.
std::vector<int32_t> EdgeParams(PartitionGroup group, int32_t n, int32_t factor)
{
    // Three spare elements leave room for writes beyond n, and the resize below drops them. The
    // fill value lies far outside 0 to 0x10000, so an element within n that was never written
    // shows up in the comparison.
    std::vector<int32_t> list(n + 3, 0x7EEEEEEE);
    switch (group) {
    case PartitionGroup::Integer:
        // Integer spacing depends on the count alone, so the factor is not used.
        ComputeIntegerEdgeParams(list.data(), static_cast<uint32_t>(n));
        break;
    case PartitionGroup::FractionalOdd:
        ComputeFractionalOddEdgeParams(list.data(), n, factor);
        break;
    case PartitionGroup::FractionalEven:
        ComputeFractionalEvenEdgeParams(list.data(), n, factor);
        break;
    }
    list.resize(n);
    return list;
}

int32_t Count(PartitionGroup group, int32_t factor)
{
    switch (group) {
    case PartitionGroup::Integer:
        return PointCount<PartitionGroup::Integer>(factor);
    case PartitionGroup::FractionalOdd:
        return PointCount<PartitionGroup::FractionalOdd>(factor);
    default:
        return PointCount<PartitionGroup::FractionalEven>(factor);
    }
}

TEST(EdgeParams, PointsOfTheIsolineExamples)
{
    // Odd 2.5 lies three quarters of the way from 1 to 3, so its first inner point lies three
    // quarters of the way from 0 to 1/3: 1/4, or 0x4000. Even 2.5 lies a quarter of the way from 2
    // to 4, which moves a point a quarter of the way from 1/2 to 1/4: 7/16, or 0x7000. For integer
    // 3, 1/3 is 0x5555 and its mirror 0xAAAB, so the two add up to exactly 1.
    const std::vector<SEdgeCase> cases = {
        {"integer 2", PartitionGroup::Integer, 2.0, {0, 0x8000, 0x10000}},
        {"integer 3", PartitionGroup::Integer, 3.0, {0, 0x5555, 0xAAAB, 0x10000}},
        {"odd 1", PartitionGroup::FractionalOdd, 1.0, {0, 0x10000}},
        {"odd 1.5", PartitionGroup::FractionalOdd, 1.5, {0, 0x1555, 0xEAAB, 0x10000}},
        {"odd 2.5", PartitionGroup::FractionalOdd, 2.5, {0, 0x4000, 0xC000, 0x10000}},
        {"odd 3", PartitionGroup::FractionalOdd, 3.0, {0, 0x5555, 0xAAAB, 0x10000}},
        {"even 2", PartitionGroup::FractionalEven, 2.0, {0, 0x8000, 0x10000}},
        {"even 2.5", PartitionGroup::FractionalEven, 2.5, {0, 0x7000, 0x8000, 0x9000, 0x10000}},
        {"even 3", PartitionGroup::FractionalEven, 3.0, {0, 0x6000, 0x8000, 0xA000, 0x10000}},
    };
    for (const SEdgeCase& test : cases) {
        // Exact for the factors above, which are all multiples of one half: 2.5 becomes 0x28000.
        const int32_t factor = static_cast<int32_t>(test.Factor * 65536);
        const int32_t n = Count(test.Group, factor);
        EXPECT_EQ(EdgeParams(test.Group, n, factor), test.Expected) << test.Name;
    }
}

TEST(EdgeParams, LongestListsAreEvenlySpaced)
{
    // 0x10000 / 63 is a little over 0x410, so steps of 0x410 from both ends leave a remainder in
    // the middle segment: 0x420 between points 31 and 32. With 64 segments the step is exactly
    // 0x400.
    const std::vector<int32_t> odd = EdgeParams(PartitionGroup::FractionalOdd, 64, 63 << 16);
    const std::vector<int32_t> even = EdgeParams(PartitionGroup::FractionalEven, 65, 64 << 16);
    for (int32_t k = 0; k <= 31; ++k) {
        EXPECT_EQ(odd[k], k * 0x410) << k;
        // Counted from the far end, so that k from 0 to 31 covers all 64 points.
        EXPECT_EQ(odd[63 - k], kFixedOne - k * 0x410) << k;
    }
    for (int32_t k = 0; k <= 64; ++k) {
        EXPECT_EQ(even[k], k * 0x400) << k;
    }
}

TEST(EdgeParams, RaisedFourPointListsOfOneSegmentCollapse)
{
    // An inside count raised to 4 beside a factor of 1.0 (or one ulp above) puts the two inner points on the ends.
    for (int32_t factor : {0x10000, 0x10001}) {
        EXPECT_EQ(EdgeParams(PartitionGroup::FractionalOdd, 4, factor), (std::vector<int32_t>{0, 0, 0x10000, 0x10000}));
    }
}

// Every list starts at 0, ends at 1, rises and is mirrored about the middle, for every factor the factor processing
// can deliver. Under fractional_even just above 30.0 the rounded-up reciprocal of 30 carries the point before the
// middle a few units past one half; that fold belongs to the rule, and neighbours share it bit for bit.
TEST(EdgeParams, ListsAreMonotonicAndMirroredForEveryFactor)
{
    for (PartitionGroup group : {PartitionGroup::FractionalOdd, PartitionGroup::FractionalEven}) {
        // The ranges are those of the clamped factors: 1 to 63 for fractional_odd, 2 to 64 for
        // fractional_even.
        const int32_t low = group == PartitionGroup::FractionalOdd ? 0x10000 : 0x20000;
        const int32_t high = group == PartitionGroup::FractionalOdd ? 0x3F0000 : 0x400000;
        // The odd stride varies the low bits of the factor and gives 26909 samples per group. The
        // last one falls 124 units short of the upper bound, whose lists the test of the longest
        // lists covers.
        for (int32_t factor = low; factor <= high; factor += 0x97) {
            const int32_t n = Count(group, factor);
            const std::vector<int32_t> list = EdgeParams(group, n, factor);
            // ASSERT ends the test at the first bad factor; EXPECT could print a message for
            // thousands of them.
            ASSERT_EQ(list.front(), 0) << factor;
            ASSERT_EQ(list.back(), kFixedOne) << factor;
            for (int32_t i = 0; i + 1 < n; ++i) {
                ASSERT_GE(list[i], 0) << "factor 0x" << std::hex << factor << " point " << i;
                ASSERT_LE(list[i], kFixedOne) << "factor 0x" << std::hex << factor << " point " << i;
                // Exempts the two steps that touch the middle point. With n = 5 the middle is
                // point 2, so the pairs 1-2 and 2-3 may fold. The range and mirror checks still
                // apply to them.
                const bool nextToMiddle = group == PartitionGroup::FractionalEven && (i == n / 2 - 1 || i == n / 2);
                if (!nextToMiddle) {
                    ASSERT_LE(list[i], list[i + 1]) << "factor 0x" << std::hex << factor << " point " << i;
                }
                // For an odd n this also fixes the middle point at exactly 0x8000, since it is its
                // own mirror.
                ASSERT_EQ(list[i] + list[n - 1 - i], kFixedOne) << "factor 0x" << std::hex << factor << " point " << i;
            }
        }
    }
}

TEST(PointCounts, RoundingBoundaries)
{
    struct SCase {
        PartitionGroup Group;
        int32_t Factor;
        int32_t Count;
    };
    // One unit above a whole factor already adds two points. Odd 0x10001 needs the next odd number
    // of segments, 3, and so 4 points; even 0x20001 needs 4 segments and 5 points.
    constexpr SCase kCases[] = {
        {PartitionGroup::FractionalOdd, 0x10000, 2},  {PartitionGroup::FractionalOdd, 0x10001, 4},
        {PartitionGroup::FractionalOdd, 0x30000, 4},  {PartitionGroup::FractionalOdd, 0x30001, 6},
        {PartitionGroup::FractionalEven, 0x20000, 3}, {PartitionGroup::FractionalEven, 0x20001, 5},
        {PartitionGroup::Integer, 0x10000, 2},        {PartitionGroup::Integer, 0x400000, 65},
    };
    for (const SCase& test : kCases) {
        EXPECT_EQ(Count(test.Group, test.Factor), test.Count) << std::hex << test.Factor;
    }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Roles run edges first, then insides: three and one for the triangle, four and two for the quad.
// An isoline has its detail, then its density. Minimal is the bit expected for the tested lane in
// the mask of minimal lanes.
struct SFactorCase {
    const char* Name;
    TessDomain Domain;
    PartitionGroup Group;
    std::vector<float> Raw;     // by role
    std::vector<int32_t> Fixed; // by role; empty when the lane is culled
    bool Minimal;
};

// Runs one member on lane 1 (the other lanes hold 1.0) and returns the lane's results.
void RunFactors(const SFactorCase& test, SProcessedFactors& factors)
{
    // Indexed by the domain's value less one, so the order here must follow the enumeration. The
    // other roles of a domain are the names that follow its first.
    constexpr TessFactorName kFirst[] = {TessFactorName::LineDetail, TessFactorName::TriEdgeU,
                                         TessFactorName::QuadEdgeU0};
    float values[6][kFactorLanes];
    uint32_t locations[kTessFactorNameCount] = {};
    const uint32_t first = static_cast<uint32_t>(kFirst[static_cast<uint32_t>(test.Domain) - 1]);
    for (uint32_t role = 0; role < test.Raw.size(); ++role) {
        // Declared locations in reverse order, so that a mix-up of name and location shows.
        const uint32_t location = 5 - role;
        // For a triangle, the first edge is read from location 5 and the inside from location 2. A
        // domain can have at most six roles, or the location would run below 0.
        locations[first + role] = location;
        for (uint32_t lane = 0; lane < kFactorLanes; ++lane) {
            values[location][lane] = lane == 1 ? test.Raw[role] : 1.0f;
        }
    }
    const SFactorInputs inputs = {values, locations};
    factors = {};
    // The domain comes as a template argument and the group through the switch, so two short
    // switches reach all nine instantiations. A lambda's template argument that cannot be deduced
    // has to be given through operator(), as below.
    const auto run = [&]<TessDomain Domain>() {
        switch (test.Group) {
        case PartitionGroup::Integer:
            ProcessFactors<Domain, PartitionGroup::Integer>(inputs, factors);
            break;
        case PartitionGroup::FractionalOdd:
            ProcessFactors<Domain, PartitionGroup::FractionalOdd>(inputs, factors);
            break;
        case PartitionGroup::FractionalEven:
            ProcessFactors<Domain, PartitionGroup::FractionalEven>(inputs, factors);
            break;
        }
    };
    switch (test.Domain) {
    case TessDomain::Isoline:
        run.operator()<TessDomain::Isoline>();
        break;
    case TessDomain::Triangle:
        run.operator()<TessDomain::Triangle>();
        break;
    case TessDomain::Quad:
        run.operator()<TessDomain::Quad>();
        break;
    }
}

TEST(FactorProcessing, CullsClampsRoundsAndMarksMinimalLanes)
{
    const auto T = TessDomain::Triangle;
    const auto Q = TessDomain::Quad;
    const auto I = TessDomain::Isoline;
    const auto integer = kInteger;
    const auto odd = kOdd;
    const auto even = kEven;
    // Only values that are not above zero, or NaN, cull, and only on an edge or an isoline factor:
    // a NaN inside becomes 1.0. Infinity clamps to 64, or 0x400000. Under fractional_odd, an
    // inside of 1.0 beside any larger factor is raised to 0x10001, the smallest value that yields
    // four points; 1.000005 rounds to 0x10000 and so raises nothing. Fractional_even clamps to at
    // least 2.0, so no lane is minimal. An isoline's density follows the integer rule in every
    // group: 3.2 becomes 4.
    const std::vector<SFactorCase> cases = {
        {"+0 edge culls", T, integer, {2.5f, 1.0f, 0.0f, 3.0f}, {}, false},
        {"-0 edge culls", T, integer, {2.5f, 1.0f, -0.0f, 3.0f}, {}, false},
        {"NaN edge culls", T, integer, {2.5f, 1.0f, kNaN, 3.0f}, {}, false},
        {"negative edge culls", T, integer, {2.5f, -3.0f, 1.0f, 3.0f}, {}, false},
        {"+inf edge clamps", T, integer, {2.5f, 1.0f, kInfinity, 3.0f}, {0x30000, 0x10000, 0x400000, 0x30000}, false},
        {"denormal edge clamps", T, integer, {0x1p-140f, 1.0f, 1.0f, 1.0f}, {0x10000, 0x10000, 0x10000, 0x10000}, true},
        {"NaN inside", T, integer, {1.0001f, 64.5f, 1.0f, kNaN}, {0x20000, 0x400000, 0x10000, 0x10000}, false},
        {"quad 0.3", Q, integer, {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f}, std::vector<int32_t>(6, 0x10000), true},
        {"odd raise", T, odd, {1.0f, 1.0f, 1.5f, 1.0f}, {0x10000, 0x10000, 0x18000, 0x10001}, false},
        {"odd below threshold", T, odd, {1.000005f, 1.0f, 1.0f, 1.0f}, {0x10000, 0x10000, 0x10000, 0x10000}, true},
        {"odd quad inside raise",
         Q,
         odd,
         {1.0f, 1.0f, 1.0f, 1.0f, 5.0f, 0.5f},
         {0x10000, 0x10000, 0x10000, 0x10000, 0x50000, 0x10001},
         false},
        {"odd quad NaN insides", Q, odd, {1.0f, 1.0f, 1.0f, 1.0f, kNaN, kNaN}, std::vector<int32_t>(6, 0x10000), true},
        {"even below 2", T, even, {1.5f, 0.25f, 1.99f, 1.0f}, std::vector<int32_t>(4, 0x20000), false},
        {"even quad", Q, even, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, std::vector<int32_t>(6, 0x20000), false},
        {"isoline odd", I, odd, {63.7f, 0.5f}, {0x3F0000, 0x10000}, false},
        {"isoline even density", I, even, {2.5f, 3.2f}, {0x28000, 0x40000}, false},
        {"isoline +0 density", I, integer, {3.0f, 0.0f}, {}, false},
        {"isoline NaN density", I, integer, {3.0f, kNaN}, {}, false},
    };
    for (const SFactorCase& test : cases) {
        SProcessedFactors factors;
        RunFactors(test, factors);
        const bool culled = test.Fixed.empty();
        // Only lane 1 can be culled, and its bit is 2; a stray bit from the lanes holding 1.0
        // fails here too.
        EXPECT_EQ(factors.m_cullMask, culled ? 2u : 0u) << test.Name;
        // The other lanes hold factors of 1.0, minimal wherever the member keeps the mask.
        const bool keepsMask = test.Domain != I && test.Group != even;
        // With four lanes, 15 marks all of them and 13 all but lane 1. A culled lane is expected
        // not to be minimal either.
        EXPECT_EQ(factors.m_minimumTessMask, keepsMask ? (test.Minimal ? 15u : 13u) : 0u) << test.Name;
        // Fixed is empty for a culled lane, so its factors are not compared.
        for (uint32_t role = 0; role < test.Fixed.size(); ++role) {
            EXPECT_EQ(factors.m_factorFixed[role][1], test.Fixed[role]) << test.Name << " role " << role;
        }
    }
}

TEST(TransitionStepTable, TellingEntries)
{
    struct SCase {
        int32_t N;
        int32_t M;
        uint64_t Entry;
    };
    constexpr SCase kCases[] = {{1, 9, 0}, {30, 1, 0}};
    for (const SCase& test : kCases) {
        // N and M count from 1 while the table is indexed from 0.
        EXPECT_EQ(TransitionStepTable[test.N - 1][test.M - 1], test.Entry) << test.N << " x " << test.M;
    }
    for (const ::Test::STransitionStepExample& example : ::Test::kTransitionStepExamples) {
        EXPECT_EQ(TransitionStepTable[example.N - 1][example.M - 1], example.Steps) << example.N << " x " << example.M;
    }
    for (uint32_t n = 0; n < kTransitionTableSize; ++n) {
        // These columns belong to M = 2 and M = 3, which must agree in every row; the message
        // prints N.
        EXPECT_EQ(TransitionStepTable[n][1], TransitionStepTable[n][2]) << n + 1;
    }
}

} // namespace
