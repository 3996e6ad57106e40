// The sampling-site record: for a 2D view, the shader unit precomputes here the addressing of coordinates that are
// the same in every lane, and generated code hands the record to the site's sampling routine.
#pragma once

#include "brisk/interface/sample_target.h"
#include "brisk/interface/sampler_record.h"

#include <cstddef>
#include <cstdint>

namespace DUDI {

// The precomputed addressing of one coordinate component, for the four texels t0 to t3 of a 2D footprint (u: x0, x1,
// x0, x1; v: y0, y0, y1, y1). A site fills the first four entries of each array.
struct SAxisBlock {
    int32_t Coord[8];
    float Weight; // the linear fraction; 0 for point
    uint32_t Border[8];
    uint32_t HasBorder; // non-zero when one of the four border flags is set
    uint8_t Done;       // non-zero when this axis was precomputed
    uint8_t Padding[3];
};
static_assert(sizeof(SAxisBlock) == 76);
static_assert(offsetof(SAxisBlock, Weight) == 32);
static_assert(offsetof(SAxisBlock, Border) == 36);
static_assert(offsetof(SAxisBlock, HasBorder) == 68);
static_assert(offsetof(SAxisBlock, Done) == 72);

struct SamplingSite {
    SAxisBlock AxisBlock[4];
    uint32_t StageFilter;
    uint32_t LevelCount;
    uint32_t Level[2];
    const SSamplerDesc* Sampler;
    SampleTarget Target;
    int8_t Offsets[4];
    uint32_t Padding;
};

static_assert(sizeof(SamplingSite) == 352);
static_assert(offsetof(SamplingSite, AxisBlock) == 0);
static_assert(offsetof(SamplingSite, StageFilter) == 304);
static_assert(offsetof(SamplingSite, LevelCount) == 308);
static_assert(offsetof(SamplingSite, Level) == 312);
static_assert(offsetof(SamplingSite, Sampler) == 320);
static_assert(offsetof(SamplingSite, Target) == 328);
static_assert(offsetof(SamplingSite, Offsets) == 344);

} // namespace DUDI
