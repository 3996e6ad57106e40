/*
 * Writes the domain points of a patch into the shared coordinate arrays, in the order that the
 * emitters and stitchers walk them. Each placing function takes or starts at an index and returns
 * the next free one, so the triangle's sides or sectors are chained by passing the result on.
 * Triangles and quads have two layouts: a point layout that stores each location once, and a
 * stitch layout that repeats shared points so that each strip finds its points in sequence.
 * Coordinates are computed in fixed point and converted when stored, which keeps repeated points
 * bit-identical as long as they are built by the same expression.
 */
#include "dudi/tessellator/patch_points.h"

#include "dudi/tessellator/edge_params.h"

namespace DUDI {

namespace {

// Two thirds in 16.16, one below the nearest value, and one third: the inner rings' distance from the outer sides
// scales the inside table by it.
constexpr int64_t kRingScale = 43690;
constexpr int32_t kThird = 21845;

void Store(SDomainPoints& points, uint32_t index, int32_t u, int32_t v, int32_t w)
{
    points.m_domainU[index] = FixedToFloat(u);
    points.m_domainV[index] = FixedToFloat(v);
    points.m_domainW[index] = FixedToFloat(w);
}

// Leaves W untouched, so it may still hold values of an earlier patch; readers of these points
// must use PlanePointSource.
void Store(SDomainPoints& points, uint32_t index, int32_t u, int32_t v)
{
    points.m_domainU[index] = FixedToFloat(u);
    points.m_domainV[index] = FixedToFloat(v);
}

// Inner ring k of a triangle: d is its distance from every outer side, and x(j) = T[j] - d / 2 (rounded up) runs
// along its sides. Each corner has one form wherever it is stored, so its copies are bit-identical.
struct SRing {
    SRing(const int32_t* inside, int32_t k)
        : Inside(inside), D(static_cast<int32_t>((inside[k] * kRingScale + kFixedHalf) >> 16)),
          H((D + kFixedEpsilon) >> 1)
    {
    }

    int32_t X(int32_t j) const { return Inside[j] - H; }

    // The point at inside index j on side 0 (u constant), 1 (v constant) or 2 (w constant).
    template <uint32_t Side>
    void Put(SDomainPoints& points, uint32_t index, int32_t j) const
    {
        // The third coordinate is taken as the remainder, so the three add up to exactly 0x10000.
        // X(k) can differ from D by one: with Inside[k] = 16384, D is 10923, H is 5462 and X(k) is
        // 10922. Side 0 would then store the corner as (10923, 10922, 43691) and side 1 as (10922,
        // 10923, 43691), which is why callers must choose one side's form for each corner.
        const int32_t x = X(j);
        const int32_t rest = kFixedOne - D - x;
        if constexpr (Side == 0) {
            Store(points, index, D, x, rest);
        } else if constexpr (Side == 1) {
            Store(points, index, x, D, rest);
        } else {
            Store(points, index, x, rest, D);
        }
    }

    const int32_t* Inside;
    int32_t D;
    int32_t H;
};

// Outer side points at side-table index i: side 0 runs from (0, 0, 1) to (0, 1, 0), side 1 from (0, 0, 1) to
// (1, 0, 0), side 2 from (0, 1, 0) to (1, 0, 0).
template <uint32_t Side>
void PutOuter(SDomainPoints& points, uint32_t index, int32_t e)
{
    if constexpr (Side == 0) {
        Store(points, index, 0, e, kFixedOne - e);
    } else if constexpr (Side == 1) {
        Store(points, index, e, 0, kFixedOne - e);
    } else {
        Store(points, index, e, kFixedOne - e, 0);
    }
}

template <uint32_t Side>
uint32_t PutOuterRun(SDomainPoints& points, uint32_t index, const int32_t* side, int32_t first, int32_t last)
{
    for (int32_t i = first; i <= last; ++i) {
        PutOuter<Side>(points, index++, side[i]);
    }
    return index;
}

template <uint32_t Side>
uint32_t PutRingRun(SDomainPoints& points, uint32_t index, const SRing& ring, int32_t first, int32_t last)
{
    for (int32_t j = first; j <= last; ++j) {
        ring.Put<Side>(points, index++, j);
    }
    return index;
}

} // namespace

uint32_t PlaceIsolinePoints(SDomainPoints& points, const int32_t* detail, uint32_t perLine, const int32_t* density,
                            uint32_t lines)
{
    uint32_t index = 0;
    for (uint32_t j = 0; j < lines; ++j) {
        for (uint32_t k = 0; k < perLine; ++k) {
            // Point k of line j lands at index j * perLine + k. The density list has lines + 1
            // entries and its last one, v = 1, is not read; three lines lie at v = 0, 1/3 and 2/3.
            Store(points, index++, detail[k], density[j]);
        }
    }
    return index;
}

// The side table of an outer side under the partitioning, and the number of inner rings.
template <PartitionGroup Group>
struct STriSide {
    // An inside count of 7 gives two rings, of 5 and 3 points a side, and leaves room for a centre
    // point; a count of 4 gives one ring of 2 points a side. Counts of 2 and 3 give none, so the
    // ring loops do not run.
    STriSide(int32_t n, int32_t factor, int32_t m) : Rings((m >> 1) - 1)
    {
        ComputeEdgeParams<Group>(Params, n, factor);
    }

    int32_t Params[kParamListCapacity];
    int32_t Rings;
};

template <uint32_t Side, PartitionGroup Group>
uint32_t PlaceTriSidePoints(SDomainPoints& points, uint32_t start, int32_t factor, int32_t n, int32_t m,
                            const int32_t* inside)
{
    const STriSide<Group> side(n, factor, m);
    const int32_t rings = side.Rings;
    uint32_t index = start;
    // Side 1 keeps its first corner and drops its last, while sides 0 and 2 do the opposite.
    // Together they store (0, 0, 1), (0, 1, 0) and (1, 0, 0) once each. The ring runs below follow
    // the same split, so changing one range without the others would lose or double a corner.
    if constexpr (Side == 1) {
        index = PutOuterRun<1>(points, index, side.Params, 0, n - 2);
    } else {
        index = PutOuterRun<Side>(points, index, side.Params, 1, n - 1);
    }
    for (int32_t k = 1; k <= rings; ++k) {
        const SRing ring(inside, k);
        if constexpr (Side == 1) {
            index = PutRingRun<1>(points, index, ring, k, m - k - 2);
        } else {
            index = PutRingRun<Side>(points, index, ring, k + 1, m - k - 1);
        }
    }
    return index;
}

template <uint32_t Sector, PartitionGroup Group>
uint32_t PlaceTriSectorPoints(SDomainPoints& points, uint32_t start, int32_t factor, int32_t n, int32_t m,
                              const int32_t* inside)
{
    const STriSide<Group> side(n, factor, m);
    const int32_t rings = side.Rings;
    uint32_t index = PutOuterRun<Sector>(points, start, side.Params, 0, n - 1);
    for (int32_t k = 1; k <= rings; ++k) {
        const SRing ring(inside, k);
        // A sector needs both end corners of its ring side, m - 2k points in all, so neighbouring
        // sectors store the same corner twice. The corner near w = 1 is written in side 1's form,
        // the one near v = 1 in side 0's and the one near u = 1 in side 2's. These are also the
        // forms of PlaceTriSidePoints, so both layouts give identical coordinates.
        if constexpr (Sector == 0) {
            ring.Put<1>(points, index++, k);
            index = PutRingRun<0>(points, index, ring, k + 1, m - k - 1);
        } else if constexpr (Sector == 1) {
            index = PutRingRun<1>(points, index, ring, k, m - k - 2);
            ring.Put<2>(points, index++, m - 1 - k);
        } else {
            ring.Put<0>(points, index++, m - 1 - k);
            index = PutRingRun<2>(points, index, ring, k + 1, m - k - 1);
        }
    }
    if constexpr (Sector == 2) {
        // An even inside count ends in a ring of two points a side instead of a centre. Sector 2's
        // own run holds two corners of that innermost triangle, and this adds the third, the one
        // near w = 1. With m = 4 it is ring 1 at index 1; with m = 2 there is no ring and the
        // point becomes the patch corner (0, 0, 1).
        if ((m & 1) == 0) {
            SRing(inside, rings).Put<1>(points, index++, rings);
        }
    }
    return index;
}

uint32_t PlaceTriCentre(SDomainPoints& points, uint32_t index)
{
    // W takes the remainder, 21846, so that the coordinates still add up to 0x10000.
    Store(points, index, kThird, kThird, kFixedOne - 2 * kThird);
    return index + 1;
}

#define ZOQ_PLACE_TRI(group)                                                                                           \
    template uint32_t PlaceTriSidePoints<0, group>(SDomainPoints&, uint32_t, int32_t, int32_t, int32_t,                \
                                                   const int32_t*);                                                    \
    template uint32_t PlaceTriSidePoints<1, group>(SDomainPoints&, uint32_t, int32_t, int32_t, int32_t,                \
                                                   const int32_t*);                                                    \
    template uint32_t PlaceTriSidePoints<2, group>(SDomainPoints&, uint32_t, int32_t, int32_t, int32_t,                \
                                                   const int32_t*);                                                    \
    template uint32_t PlaceTriSectorPoints<0, group>(SDomainPoints&, uint32_t, int32_t, int32_t, int32_t,              \
                                                     const int32_t*);                                                  \
    template uint32_t PlaceTriSectorPoints<1, group>(SDomainPoints&, uint32_t, int32_t, int32_t, int32_t,              \
                                                     const int32_t*);                                                  \
    template uint32_t PlaceTriSectorPoints<2, group>(SDomainPoints&, uint32_t, int32_t, int32_t, int32_t,              \
                                                     const int32_t*);
ZOQ_PLACE_TRI(PartitionGroup::Integer)
ZOQ_PLACE_TRI(PartitionGroup::FractionalOdd)
ZOQ_PLACE_TRI(PartitionGroup::FractionalEven)
#undef ZOQ_PLACE_TRI

namespace {

// These values index Counts and Params, which TessellateQuadLane fills by factor role, so they
// must keep the order of the quad's factor table. EdgeU0 is the edge at u = 0 and therefore runs
// along v.
enum QuadList : uint32_t { EdgeU0, EdgeV0, EdgeU1, EdgeV1, InsideU, InsideV };

// An edge along u at height v (0 or 1), from parameter index first to last.
uint32_t PutRow(SDomainPoints& points, uint32_t index, const SQuadLists& lists, QuadList edge, int32_t v, int32_t first,
                int32_t last)
{
    for (int32_t i = first; i <= last; ++i) {
        Store(points, index++, lists.Params[edge][i], v);
    }
    return index;
}

// An edge or grid column along v at u, from parameter index first to last of `list`.
uint32_t PutColumn(SDomainPoints& points, uint32_t index, const SQuadLists& lists, QuadList list, int32_t u,
                   int32_t first, int32_t last)
{
    for (int32_t j = first; j <= last; ++j) {
        Store(points, index++, u, lists.Params[list][j]);
    }
    return index;
}

uint32_t PutGrid(SDomainPoints& points, uint32_t index, const SQuadLists& lists)
{
    // Indices 0 and count - 1 belong to the patch border and are skipped. The grid is stored row
    // by row with u running fastest: inside counts of 5 along u and 4 along v give two rows of
    // three points. A count of 2 in either direction gives no grid points.
    for (int32_t j = 1; j <= lists.Counts[InsideV] - 2; ++j) {
        for (int32_t i = 1; i <= lists.Counts[InsideU] - 2; ++i) {
            Store(points, index++, lists.Params[InsideU][i], lists.Params[InsideV][j]);
        }
    }
    return index;
}

} // namespace

uint32_t PlaceQuadPointLayout(SDomainPoints& points, const SQuadLists& lists)
{
    uint32_t index = PutRow(points, 0, lists, EdgeV0, 0, 0, lists.Counts[EdgeV0] - 1);
    index = PutGrid(points, index, lists);
    index = PutRow(points, index, lists, EdgeV1, kFixedOne, 0, lists.Counts[EdgeV1] - 1);
    // The rows at v = 0 and v = 1 already hold the four patch corners, so the columns leave out
    // their first and last parameters. The total then agrees with QuadDomainPointCount.
    index = PutColumn(points, index, lists, EdgeU0, 0, 1, lists.Counts[EdgeU0] - 2);
    return PutColumn(points, index, lists, EdgeU1, kFixedOne, 1, lists.Counts[EdgeU1] - 2);
}

uint32_t PlaceQuadStitchLayout(SDomainPoints& points, const SQuadLists& lists)
{
    const int32_t rowsLast = lists.Counts[InsideV] - 2;
    // With an inside count of 3 along u this is the same column as Params[InsideU][1], and the
    // grid's single column is stored twice more below.
    const int32_t lastColumn = lists.Params[InsideU][lists.Counts[InsideU] - 2];
    uint32_t index = PutRow(points, 0, lists, EdgeV0, 0, 0, lists.Counts[EdgeV0] - 1);
    index = PutGrid(points, index, lists);
    index = PutRow(points, index, lists, EdgeV1, kFixedOne, 0, lists.Counts[EdgeV1] - 1);
    // Unlike the point layout, the columns include the corners again, and each is followed by a
    // copy of the grid column next to it, which puts both borders of the strip in sequence. With
    // all six counts at 65 this makes 4 * 65 + 63 * 63 + 2 * 63 = 4355 entries for 4225 distinct
    // points, so the returned index must not be used as the number of domain points.
    index = PutColumn(points, index, lists, EdgeU0, 0, 0, lists.Counts[EdgeU0] - 1);
    index = PutColumn(points, index, lists, InsideV, lists.Params[InsideU][1], 1, rowsLast);
    index = PutColumn(points, index, lists, EdgeU1, kFixedOne, 0, lists.Counts[EdgeU1] - 1);
    return PutColumn(points, index, lists, InsideV, lastColumn, 1, rowsLast);
}

} // namespace DUDI
