// Where the points of one patch lane go in the domain arrays: the isoline grid, the triangle's side and sector
// layouts (concentric rings, in 16.16 barycentrics) and the quad's two layouts (edges and an interior grid).
#pragma once

#include "dudi/tessellator/domain_points.h"
#include "dudi/tessellator/tess_fixed_point.h"

namespace DUDI {

// Room for the longest parameter list (65 points) and the spare entries that four-at-a-time readers may touch.
inline constexpr uint32_t kParamListCapacity = 72;

// The isoline points: `lines` lines at the density list's v, each of the detail list's points; returns the count.
uint32_t PlaceIsolinePoints(SDomainPoints& points, const int32_t* detail, uint32_t perLine, const int32_t* density,
                            uint32_t lines);

// The triangle's points counted per outer side (n, both corners) and along the inside table of m entries.
// The side layout stores every point once (for point output); the sector layout stores each sector's outer side
// and its side of every ring with both corners (for stitching), and with an even m the closing point after sector
// 2. Side and sector 0 start at index 0; the others at `start`. Each returns the index after its last point; the
// centre of an odd m is the caller's.
template <uint32_t Side, PartitionGroup Group>
uint32_t PlaceTriSidePoints(SDomainPoints& points, uint32_t start, int32_t factor, int32_t n, int32_t m,
                            const int32_t* inside);
template <uint32_t Sector, PartitionGroup Group>
uint32_t PlaceTriSectorPoints(SDomainPoints& points, uint32_t start, int32_t factor, int32_t n, int32_t m,
                              const int32_t* inside);

// The triangle's centre, (1/3, 1/3, 1/3) in 16.16 with the rounding left on w; returns index + 1.
uint32_t PlaceTriCentre(SDomainPoints& points, uint32_t index);

// The six point counts of a quad lane and their parameter lists: edges u = 0, v = 0, u = 1, v = 1, then the inside
// u and v directions.
struct SQuadLists {
    int32_t Counts[6];
    int32_t Params[6][kParamListCapacity];
};

// Layout A: every point once (bottom edge, grid, top edge, left and right edges without corners); returns the count.
uint32_t PlaceQuadPointLayout(SDomainPoints& points, const SQuadLists& lists);
// Layout B: each edge with both corners, the grid, and copies of its first and last columns; returns the count.
uint32_t PlaceQuadStitchLayout(SDomainPoints& points, const SQuadLists& lists);

} // namespace DUDI
