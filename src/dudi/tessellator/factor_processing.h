// Turns the tessellation factors that a hull-shader run wrote for its four lanes into the clamped, rounded 16.16
// factors that the lane tessellators read, and the lane masks of culled and minimal patches.
#pragma once

#include "dudi/tessellator/tess_fixed_point.h"

namespace DUDI {

inline constexpr uint32_t kFactorLanes = 4;

// The twelve tessellation-factor system values, by their name less 11: quad edges and insides, triangle edges and
// inside, isoline detail and density.
enum class TessFactorName : uint32_t {
    QuadEdgeU0 = 0,
    QuadEdgeV0 = 1,
    QuadEdgeU1 = 2,
    QuadEdgeV1 = 3,
    QuadInsideU = 4,
    QuadInsideV = 5,
    TriEdgeU = 6,
    TriEdgeV = 7,
    TriEdgeW = 8,
    TriInside = 9,
    LineDetail = 10,
    LineDensity = 11,
};
inline constexpr uint32_t kTessFactorNameCount = 12;

// What factor processing reads: the patch-constant outputs, one vector of four lane values per output component
// location (4 x register + component), and the declared location of each factor (an undeclared one reads 0). A
// one-lane hull program writes its patch constants as one float a location, which every lane then reads.
struct SFactorInputs {
    const float (*LaneValues)[kFactorLanes];
    const uint32_t* Locations;
    bool OneLane = false;

    [[nodiscard]] float Value(uint32_t location, uint32_t lane) const
    {
        return OneLane ? reinterpret_cast<const float*>(LaneValues)[location] : LaneValues[location][lane];
    }
};

// Processed factors by role (the domain's factors in their declared order), lanes 4 to 7 left for a wider pipeline.
// The two masks are adjacent so that one 64-bit store clears both.
struct SProcessedFactors {
    int32_t m_factorFixed[6][8];
    uint32_t m_cullMask;
    uint32_t m_minimumTessMask;
};

// One routine per domain and partitioning group: culls, clamps, rounds and converts lanes 0 to 3.
using ProcessFactorsFunction = void (*)(const SFactorInputs& inputs, SProcessedFactors& factors);

template <TessDomain Domain, PartitionGroup Group>
void ProcessFactors(const SFactorInputs& inputs, SProcessedFactors& factors);

} // namespace DUDI
