// The records of one software sampling call: the texel coordinates handed to a view's level routines and the
// sampling record that level selection, addressing and the fetch fill in turn on the caller's stack.
#pragma once

#include "brisk/interface/sample_target.h"
#include "brisk/interface/sampler_record.h"

#include <cstdint>

namespace DUDI {

// By view dimension: 1D (x, slice), 2D (x, y, slice), 3D (x, y, z), cube (x, y, face, cube index).
struct TexelCoord {
    int32_t X;
    int32_t Y;
    int32_t Z;
    int32_t W;
};

struct SFloat4 {
    float V[4];
};

// A level routine converts the texel at `coordinate` of one view level into 16 bytes at `destination`.
using LevelFetchRoutine = void(ZOQ_MS_ABI*)(const SampledTexture* texture, const TexelCoord* coordinate,
                                            void* destination);

constexpr uint32_t kNoLevel = 14;
constexpr uint32_t kLevelSlots = 2;
constexpr uint32_t kFootprintTexels = 8;

struct SampleState {
    SFloat4 Texels[kLevelSlots][kFootprintTexels]; // after filtering, Texels[s][0] holds slot s's result
    TexelCoord Coords[kLevelSlots][kFootprintTexels];
    uint32_t LevelCount;
    uint32_t Level[kLevelSlots]; // kNoLevel: the routine that answers zeros
    float LevelWeight;           // of slot 1 in the level blend
    uint32_t StageFilter;        // 0 point, 1 linear
    uint32_t TexelCount;
    uint32_t Border[kLevelSlots][kFootprintTexels]; // non-zero: the texel takes the border colour
    float Weights[kLevelSlots][kFootprintTexels];   // fx, fy, fz; for cubes one weight per texel
    uint32_t NoLevel;                               // the target's MinLod lies beyond the view's last level
};

// Filter fields of a sampler description.
constexpr uint32_t MipFilterOf(const SSamplerDesc& sampler)
{
    return sampler.Filter & 3;
}
constexpr uint32_t MagFilterOf(const SSamplerDesc& sampler)
{
    return (sampler.Filter >> 2) & 3;
}
constexpr uint32_t MinFilterOf(const SSamplerDesc& sampler)
{
    return (sampler.Filter >> 4) & 3;
}
constexpr uint32_t kAnisotropicFilterBit = 0x40;

// The size of level `level` along an axis whose level-0 size is `size`: never below 1.
constexpr uint32_t LevelSize(uint32_t size, uint32_t level)
{
    const uint32_t shifted = level < 32 ? size >> level : 0;
    return shifted == 0 ? 1 : shifted;
}

} // namespace DUDI
