/*
 * Works through four lanes, one patch each, and leaves a fixed-point factor per role and lane plus
 * two lane masks. For each lane it reads the factors and tests the edges for culling, then clamps
 * in two passes, because the lower bound of an inside factor can depend on the other factors.
 * Rounding and conversion come last, and the minimal test looks at the converted integers. The
 * rule tables drive the loops: a factor's position in its table is the role under which the lane
 * tessellators later read it.
 */
#include "dudi/tessellator/factor_processing.h"

#include <bit>
#include <cmath>

namespace DUDI {

namespace {

// The fractional_odd threshold above which an edge counts as more than one segment, and the inside bound then used.
constexpr float kOddThreshold = 1.0f + 0x1p-17f;
// This bound converts to 65537, the smallest fixed-point value above kFixedOne. The threshold
// matches the rounding: 1 + 2^-17 scales to 65536.5, which ties to the even 65536, while the next
// larger float already converts to 65537.
constexpr float kRaisedInsideBound = 1.0f + 0x1p-16f;

struct SFactorRule {
    TessFactorName Name;
    bool Culls;
    bool IsInside;
};

// The order of entries in these tables is a contract. TessellateIsolineLane takes role 0 as detail
// and role 1 as density, and the quad order must also agree with the QuadList enum in
// patch_points.cpp.
constexpr SFactorRule kIsolineFactors[] = {{TessFactorName::LineDetail, true, false},
                                           {TessFactorName::LineDensity, true, false}};
constexpr SFactorRule kTriangleFactors[] = {{TessFactorName::TriEdgeU, true, false},
                                            {TessFactorName::TriEdgeV, true, false},
                                            {TessFactorName::TriEdgeW, true, false},
                                            {TessFactorName::TriInside, false, true}};
constexpr SFactorRule kQuadFactors[] = {
    {TessFactorName::QuadEdgeU0, true, false},  {TessFactorName::QuadEdgeV0, true, false},
    {TessFactorName::QuadEdgeU1, true, false},  {TessFactorName::QuadEdgeV1, true, false},
    {TessFactorName::QuadInsideU, false, true}, {TessFactorName::QuadInsideV, false, true},
};

// Returns the array by reference so that its length stays part of the type and ProcessFactors can
// take the count at compile time.
template <TessDomain Domain>
constexpr auto& FactorRules()
{
    if constexpr (Domain == TessDomain::Isoline) {
        return kIsolineFactors;
    } else if constexpr (Domain == TessDomain::Triangle) {
        return kTriangleFactors;
    } else {
        return kQuadFactors;
    }
}

// The lane forms of the vector minimum and maximum: a NaN in either operand yields the second operand.
float VectorMax(float value, float bound)
{
    return value > bound ? value : bound;
}

float VectorMin(float value, float bound)
{
    return value < bound ? value : bound;
}

// NaN, any value with the sign bit set, and +0.0 cull; a positive denormal and +infinity do not.
bool CullsPatch(float value)
{
    // Testing the bits keeps a positive denormal apart from zero even when the floating-point mode
    // treats denormals as zero.
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return value != value || (bits & 0x80000000u) != 0 || bits == 0;
}

struct SRange {
    float Low;
    float High;
};

// The clamp range of one factor of a member; the isoline density is always integer-partitioned.
template <TessDomain Domain, PartitionGroup Group>
SRange ClampRange(const SFactorRule& rule)
{
    // The bounds are whole numbers, so rounding up after the clamp cannot leave the range.
    if constexpr (Domain == TessDomain::Isoline) {
        if (rule.Name == TessFactorName::LineDensity) {
            return {1.0f, 64.0f};
        }
    }
    if constexpr (Group == PartitionGroup::FractionalOdd) {
        return {1.0f, 63.0f};
    } else if constexpr (Group == PartitionGroup::FractionalEven) {
        return {2.0f, 64.0f};
    } else {
        return {1.0f, 64.0f};
    }
}

template <TessDomain Domain, PartitionGroup Group>
bool RoundsUp(const SFactorRule& rule)
{
    return Group == PartitionGroup::Integer ||
           (Domain == TessDomain::Isoline && rule.Name == TessFactorName::LineDensity);
}

// 65536 x value is exact in single precision; the conversion rounds to nearest, ties to even.
int32_t ToFixed(float value)
{
    return static_cast<int32_t>(std::nearbyint(value * 65536.0f));
}

} // namespace

template <TessDomain Domain, PartitionGroup Group>
void ProcessFactors(const SFactorInputs& inputs, SProcessedFactors& factors)
{
    constexpr auto& rules = FactorRules<Domain>();
    constexpr uint32_t count = std::size(rules);
    uint32_t cullMask = 0;
    uint32_t minimumMask = 0;
    for (uint32_t lane = 0; lane < kFactorLanes; ++lane) {
        float values[count];
        for (uint32_t role = 0; role < count; ++role) {
            values[role] = inputs.Value(inputs.Locations[static_cast<uint32_t>(rules[role].Name)], lane);
            if (rules[role].Culls && CullsPatch(values[role])) {
                cullMask |= 1u << lane;
            }
        }
        // Fractional_odd: once any edge (or, for the quad, an unclamped inside) exceeds one segment, no inside factor
        // may collapse to exactly 1.0.
        bool raisesInside = false;
        for (uint32_t role = 0; role < count; ++role) {
            const SRange range = ClampRange<Domain, Group>(rules[role]);
            if constexpr (Domain == TessDomain::Isoline) {
                // The order of the two clamps decides what a NaN becomes. Minimum first turns it
                // into High here, while the maximum-first form used for the other domains turns it
                // into Low. An inside factor of NaN therefore does not cull and ends at its lower
                // bound.
                values[role] = VectorMax(VectorMin(values[role], range.High), range.Low);
            } else if (!rules[role].IsInside) {
                values[role] = VectorMin(VectorMax(values[role], range.Low), range.High);
                raisesInside |= kOddThreshold < values[role];
            } else if (Domain == TessDomain::Quad) {
                // The inside value is compared before its own clamp, so one large quad inside
                // factor also raises the other one.
                raisesInside |= kOddThreshold < values[role];
            }
        }
        if constexpr (Domain != TessDomain::Isoline) {
            // The inside factors wait for this second pass because raisesInside is complete only
            // after all roles were seen. For a fractional_odd triangle with edges 3, 1, 1 and
            // inside 1, the inside becomes 65537 instead of 65536.
            for (uint32_t role = 0; role < count; ++role) {
                if (rules[role].IsInside) {
                    SRange range = ClampRange<Domain, Group>(rules[role]);
                    if (Group == PartitionGroup::FractionalOdd && raisesInside) {
                        range.Low = kRaisedInsideBound;
                    }
                    values[role] = VectorMin(VectorMax(values[role], range.Low), range.High);
                }
            }
        }
        bool minimal = true;
        for (uint32_t role = 0; role < count; ++role) {
            if (RoundsUp<Domain, Group>(rules[role])) {
                values[role] = std::ceil(values[role]);
            }
            // Culled lanes are converted too: an edge of -1 is stored as its lower bound, so only
            // m_cullMask tells that the patch is to be dropped.
            factors.m_factorFixed[role][lane] = ToFixed(values[role]);
            minimal &= factors.m_factorFixed[role][lane] == kFixedOne;
        }
        if (minimal) {
            minimumMask |= 1u << lane;
        }
    }
    factors.m_cullMask = cullMask;
    // For isolines and fractional_even the minimum mask is left as it was. The triangle and quad
    // tessellators test it under every partitioning, so the caller must have cleared it
    // beforehand. Fractional_even cannot produce a minimal patch, since its lower bound is 2.0.
    if constexpr (Domain != TessDomain::Isoline && Group != PartitionGroup::FractionalEven) {
        factors.m_minimumTessMask = minimumMask;
    }
}

// The template body lives in this source file, so each domain and group pair that other sources
// use has to be instantiated here.
#define ZOQ_PROCESS_FACTORS(domain)                                                                                    \
    template void ProcessFactors<domain, PartitionGroup::Integer>(const SFactorInputs&, SProcessedFactors&);           \
    template void ProcessFactors<domain, PartitionGroup::FractionalOdd>(const SFactorInputs&, SProcessedFactors&);     \
    template void ProcessFactors<domain, PartitionGroup::FractionalEven>(const SFactorInputs&, SProcessedFactors&);
ZOQ_PROCESS_FACTORS(TessDomain::Isoline)
ZOQ_PROCESS_FACTORS(TessDomain::Triangle)
ZOQ_PROCESS_FACTORS(TessDomain::Quad)
#undef ZOQ_PROCESS_FACTORS

} // namespace DUDI
