// The lane tessellators of the three domains: from the processed factors of one lane to its domain points, then to
// the emitter or stitcher of the output class, which shades the points through `Step` and hands the primitives on.
#pragma once

#include "dudi/tessellator/edge_params.h"
#include "dudi/tessellator/factor_processing.h"
#include "dudi/tessellator/patch_points.h"
#include "dudi/tessellator/point_emitters.h"
#include "dudi/tessellator/stitching.h"

#include <algorithm>

namespace DUDI {

// Isolines: density lines at the integer rule's v (the line v = 1 is never drawn), each with the detail factor's
// points along u under the partitioning.
template <OutputClass Output, PartitionGroup Group, class Step>
void TessellateIsolineLane(const SProcessedFactors& factors, uint32_t lane, SDomainPoints& points, Step& step)
{
    const int32_t detail = factors.m_factorFixed[0][lane];
    const int32_t density = factors.m_factorFixed[1][lane];
    const int32_t perLine = PointCount<Group>(detail);
    int32_t detailList[kParamListCapacity];
    ComputeEdgeParams<Group>(detailList, perLine, detail);
    const int32_t lines = (density + 0xFFFF) >> 16;
    int32_t densityList[kParamListCapacity];
    ComputeIntegerEdgeParams(densityList, static_cast<uint32_t>(lines + 1));
    const uint32_t count = PlaceIsolinePoints(points, detailList, static_cast<uint32_t>(perLine), densityList,
                                              static_cast<uint32_t>(lines));
    step.CountDomainPoints(count);
    if constexpr (Output == OutputClass::Point) {
        EmitDomainPoints(step, PlanePointSource(points), count);
    } else {
        EmitIsolines(step, PlanePointSource(points), static_cast<uint32_t>(lines), static_cast<uint32_t>(perLine));
    }
}

// The inside count of a patch whose inside factor alone would give one segment beside an edge of more: integer
// partitioning takes two segments (a centre point), fractional_odd three.
template <PartitionGroup Group>
constexpr int32_t RaisedInsideCount()
{
    return Group == PartitionGroup::FractionalOdd ? 4 : 3;
}

// The distinct domain points of a triangle patch with outer sides of n0, n1 and n2 points and an inside count of
// m: each side without its last corner, each inner ring of m - 2k points a side likewise, and the centre point of an
// odd count. The stitched layout repeats some points between its sectors, so the shading runs do not count them.
constexpr uint32_t TriDomainPointCount(int32_t n0, int32_t n1, int32_t n2, int32_t m)
{
    int32_t count = (n0 - 1) + (n1 - 1) + (n2 - 1) + (m & 1);
    for (int32_t side = m - 2; side >= 2; side -= 2) {
        count += 3 * (side - 1);
    }
    return static_cast<uint32_t>(count);
}

// The distinct domain points of a quad patch: its four edges without their last corners and the interior grid.
inline uint32_t QuadDomainPointCount(const SQuadLists& lists)
{
    const int32_t* counts = lists.Counts;
    const int32_t edges = (counts[0] - 1) + (counts[1] - 1) + (counts[2] - 1) + (counts[3] - 1);
    return static_cast<uint32_t>(edges + (counts[4] - 2) * (counts[5] - 2));
}

// The corners of the minimal patches, their only domain points.
inline constexpr uint32_t kMinimalTriPoints = 3;
inline constexpr uint32_t kMinimalQuadPoints = 4;

// Triangles: three outer sides and concentric inner rings along the inside table, all of the same parameter.
template <OutputClass Output, PartitionGroup Group, class Step>
void TessellateTriLane(const SProcessedFactors& factors, uint32_t lane, SDomainPoints& points, Step& step)
{
    if ((factors.m_minimumTessMask >> lane) & 1) {
        step.CountDomainPoints(kMinimalTriPoints);
        EmitMinimalTri<Output>(step);
        return;
    }
    const int32_t f0 = factors.m_factorFixed[0][lane];
    const int32_t f1 = factors.m_factorFixed[1][lane];
    const int32_t f2 = factors.m_factorFixed[2][lane];
    const int32_t insideFactor = factors.m_factorFixed[3][lane];
    const int32_t n0 = PointCount<Group>(f0);
    const int32_t n1 = PointCount<Group>(f1);
    const int32_t n2 = PointCount<Group>(f2);
    int32_t m = PointCount<Group>(insideFactor);
    if (m == 2 && std::max({n0, n1, n2}) > 2) {
        m = RaisedInsideCount<Group>();
    }
    int32_t inside[kParamListCapacity];
    ComputeEdgeParams<Group>(inside, m, insideFactor);
    step.CountDomainPoints(TriDomainPointCount(n0, n1, n2, m));
    const bool centre = (m & 1) != 0;
    if constexpr (Output == OutputClass::Point) {
        uint32_t c = PlaceTriSidePoints<0, Group>(points, 0, f0, n0, m, inside);
        c = PlaceTriSidePoints<1, Group>(points, c, f1, n1, m, inside);
        c = PlaceTriSidePoints<2, Group>(points, c, f2, n2, m, inside);
        if (centre) {
            c = PlaceTriCentre(points, c);
        }
        EmitTriPoints(step, PointSource(points), c);
    } else {
        uint32_t end0 = PlaceTriSectorPoints<0, Group>(points, 0, f0, n0, m, inside);
        end0 = centre ? PlaceTriCentre(points, end0) : end0;
        uint32_t end1 = PlaceTriSectorPoints<1, Group>(points, end0, f1, n1, m, inside);
        end1 = centre ? PlaceTriCentre(points, end1) : end1;
        uint32_t end2 = PlaceTriSectorPoints<2, Group>(points, end1, f2, n2, m, inside);
        end2 = centre ? PlaceTriCentre(points, end2) : end2;
        VertexRing<typename Step::Record> ring;
        const SPointSource source = PointSource(points);
        CRingShading<Step> shading(step, source, ring);
        (void)StitchTriPatch<Output>(shading, n0, n1, n2, m, end0, end1, end2);
    }
}

// Quads: four edges and an interior grid of the two inside directions.
template <OutputClass Output, PartitionGroup Group, class Step>
void TessellateQuadLane(const SProcessedFactors& factors, uint32_t lane, SDomainPoints& points, Step& step)
{
    if ((factors.m_minimumTessMask >> (lane % 32)) & 1) {
        step.CountDomainPoints(kMinimalQuadPoints);
        EmitMinimalQuad<Output>(step);
        return;
    }
    SQuadLists lists;
    for (uint32_t role = 0; role < 6; ++role) {
        lists.Counts[role] = PointCount<Group>(factors.m_factorFixed[role][lane]);
    }
    int32_t* const edges = lists.Counts;
    int32_t& insideU = lists.Counts[4];
    int32_t& insideV = lists.Counts[5];
    if (std::max({edges[0], edges[1], edges[2], edges[3]}) > 2) {
        insideU = insideU == 2 ? RaisedInsideCount<Group>() : insideU;
        insideV = insideV == 2 ? RaisedInsideCount<Group>() : insideV;
    }
    if constexpr (Output != OutputClass::Point && Group == PartitionGroup::Integer) {
        // Edges of one segment beside insides of one and several: the stitch needs an interior point in both
        // directions. Raising the single segment leaves the edges, and so the neighbours, as they are.
        if ((insideU == 2) != (insideV == 2)) {
            insideU = std::max(insideU, 3);
            insideV = std::max(insideV, 3);
        }
    }
    for (uint32_t role = 0; role < 6; ++role) {
        ComputeEdgeParams<Group>(lists.Params[role], lists.Counts[role], factors.m_factorFixed[role][lane]);
    }
    step.CountDomainPoints(QuadDomainPointCount(lists));
    if constexpr (Output == OutputClass::Point) {
        EmitDomainPoints(step, PlanePointSource(points), PlaceQuadPointLayout(points, lists));
    } else {
        (void)PlaceQuadStitchLayout(points, lists);
        VertexRing<typename Step::Record> ring;
        const SPointSource source = PlanePointSource(points);
        CRingShading<Step> shading(step, source, ring);
        (void)StitchQuadPatch<Output>(shading, lists.Counts[0], lists.Counts[1], lists.Counts[2], lists.Counts[3],
                                      insideU, insideV);
    }
}

// The lane tessellator of a domain, by the declared domain.
template <TessDomain Domain, OutputClass Output, PartitionGroup Group, class Step>
void TessellatePatchLane(const SProcessedFactors& factors, uint32_t lane, SDomainPoints& points, Step& step)
{
    if constexpr (Domain == TessDomain::Isoline) {
        TessellateIsolineLane<Output, Group>(factors, lane, points, step);
    } else if constexpr (Domain == TessDomain::Triangle) {
        TessellateTriLane<Output, Group>(factors, lane, points, step);
    } else {
        TessellateQuadLane<Output, Group>(factors, lane, points, step);
    }
}

} // namespace DUDI
