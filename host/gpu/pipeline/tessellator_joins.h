#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Host::Gpu {

// Triangles over the indices of a patch's points, in clockwise order; the other winding reverses each.
using PointTriangle = std::array<uint32_t, 3>;

// Which corner of a step's triangle comes first: the inner row's point, or the outer row's.
enum class JoinForm : uint8_t { InnerFirst, OuterFirst };

// A run of consecutive point indices.
struct SRow {
    uint32_t Start = 0;
    int32_t Count = 0;
};

// Whether step b of the first half of a join of an outer row of n points to an inner row of m - 2 points steps
// along the outer row (bit b set) or along the inner one.
uint64_t TransitionSteps(int32_t n, int32_t m);

// Joins rows of points into triangles, handing each on as it is made.
class CJoins {
public:
    // An outer row to an inner row of inside count m (m - 2 points): the first half by TransitionSteps, the middle
    // steps (outer when n is even, inner when m is even, in the order asked), then the first half backwards.
    void Transition(SRow outer, uint32_t inner, int32_t m, JoinForm form, bool innerStepFirst);

    // Each ring of a triangle's sector to the next one in, ring 1 starting at ring1; mirrored sectors split their
    // quads one point later.
    void Rings(uint32_t ring1, int32_t m, JoinForm form, bool mirrored);

    // The rows of a grid to each other, from the first row up; the diagonals point to the grid's middle.
    void Grid(uint32_t row0, int32_t width, int32_t rows);

    void Add(const PointTriangle& triangle) { m_Triangles.push_back(triangle); }
    const std::vector<PointTriangle>& Triangles() const { return m_Triangles; }

private:
    std::vector<PointTriangle> m_Triangles;
};

} // namespace Host::Gpu
