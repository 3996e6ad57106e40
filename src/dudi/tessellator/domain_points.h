// The domain points of the lane being tessellated, as the lane tessellators write them and the shading steps read
// them: point i is (U[i], V[i], W[i]); the isoline and quad domains use U and V only.
#pragma once

#include <cstdint>

namespace DUDI {

// Enough for the largest point set of any domain (4,355 entries of the quad's stitched layout) plus the three spare
// entries that a four-point shading batch reads past the last point.
inline constexpr uint32_t kDomainPointCapacity = 4360;

struct SDomainPoints {
    alignas(16) float m_domainU[kDomainPointCapacity];
    alignas(16) float m_domainV[kDomainPointCapacity];
    alignas(16) float m_domainW[kDomainPointCapacity];
};

// Where a shading step takes the coordinates of point i: U[i], V[i] and, in the triangle domain, W[i]. The lane's
// arrays, or a small constant table of patch corners.
struct SPointSource {
    const float* U;
    const float* V;
    const float* W;
};

inline SPointSource PointSource(const SDomainPoints& points)
{
    return {points.m_domainU, points.m_domainV, points.m_domainW};
}

// The isoline and quad domains have no third coordinate.
inline SPointSource PlanePointSource(const SDomainPoints& points)
{
    return {points.m_domainU, points.m_domainV, nullptr};
}

} // namespace DUDI
