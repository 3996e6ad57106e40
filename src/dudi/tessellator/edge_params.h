// Point parameters along one edge or inside direction of a patch, in 16.16 from 0 to 0x10000, mirrored about the
// middle. They are integer arithmetic with table reciprocals so that neighbouring patches place their shared edge
// points bit for bit alike.
#pragma once

#include "dudi/tessellator/tess_fixed_point.h"

namespace DUDI {

// Evenly spaced points by the reciprocal of n - 1; n is at least 2.
void ComputeIntegerEdgeParams(int32_t* list, uint32_t n);

// Fractional_odd spacing for an even n: the segments next to the middle shrink as the factor leaves a whole number.
void ComputeFractionalOddEdgeParams(int32_t* list, int32_t n, int32_t factor);

// Fractional_even spacing for an odd n, with the middle point at one half.
void ComputeFractionalEvenEdgeParams(int32_t* list, int32_t n, int32_t factor);

// The rule of a partitioning group; the integer rule ignores the factor.
template <PartitionGroup Group>
void ComputeEdgeParams(int32_t* list, int32_t n, int32_t factor)
{
    if constexpr (Group == PartitionGroup::Integer) {
        ComputeIntegerEdgeParams(list, static_cast<uint32_t>(n));
    } else if constexpr (Group == PartitionGroup::FractionalOdd) {
        ComputeFractionalOddEdgeParams(list, n, factor);
    } else {
        ComputeFractionalEvenEdgeParams(list, n, factor);
    }
}

} // namespace DUDI
