// The software sampler: one lane's sample of a texture view through its level routines, by Direct3D's sampler model.
// Every sample runs level selection, the addressing of the view's dimension, the fetch and filter of each selected
// level, then the blend of the two levels. The one-lane entry routines below fill the views' sampling and gather
// slots; the lane kernels run them lane after lane.
#pragma once

#include "brisk/interface/sampling_site.h"
#include "dudi/sampler/sample_state.h"

#include <cstdint>

namespace DUDI {

// Level selection, fetch and filtering.
void SelectLevels(const SampleTarget* target, const SSamplerDesc* sampler, float lod, SampleState* state);
// No coordinates are passed: the texels to read come from `state`, so level selection and
// addressing must have run on that same state first. The filtered result has nowhere else to go
// either, and stays in `state` for BlendLevels.
void FetchFilter1D(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state);
void FetchFilter2D(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state);
void FetchFilter3D(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state);
// Takes no sampler, unlike the other three, so what the filter needs has to come from the texture
// and the state.
void FetchFilterCube(const SampledTexture* texture, SampleState* state);
// Fits a border colour to the component types of `format`.
void ApplyBorderFormat(float* colour, uint32_t format);
// Must run last, since its only input is the state: the filtered levels and the weight between
// them have to be there. With linear mip filtering, a level of detail of 2.25 means 0.75 of level
// 2 plus 0.25 of level 3.
void BlendLevels(const SampleState* state, void* destination);

// Comparison filtering and gathers.
void CompareTexel(const SSamplerDesc* sampler, float reference, float* texel);
// Returns the fitted value instead of rewriting it in place as ApplyBorderFormat does, so a caller
// has to pass the result on to the comparison.
float QuantizeReference(float reference, uint32_t format);
// Direct3D compares texels first and filters the outcomes. Four equally weighted texels of which
// three pass give 0.75; filtering the depths first and comparing once could only give 0 or 1.
void FetchCompare1D(const SampledTexture* texture, const SSamplerDesc* sampler, float reference, SampleState* state);
void FetchCompare2D(const SampledTexture* texture, const SSamplerDesc* sampler, float reference, SampleState* state);
void FetchCompare3D(const SampledTexture* texture, const SSamplerDesc* sampler, float reference, SampleState* state);
// The sampler is needed here, although FetchFilterCube does without it, because CompareTexel takes
// it for the comparison.
void FetchCompareCube(const SampledTexture* texture, const SSamplerDesc* sampler, float reference, SampleState* state);
void FetchGather2D(const SampledTexture* texture, const SSamplerDesc* sampler, SampleState* state);
// Three faces meet at a cube's corner, so a 2x2 footprint there has three real texels while a
// gather still has to give four values. Only the two cube gathers take `missing`.
void FetchGatherCube(const SampledTexture* texture, SampleState* state, int32_t missing);
// A comparison gather keeps the four outcomes apart, without the weighting that FetchCompare2D
// ends in.
void FetchCompareGather2D(const SampledTexture* texture, const SSamplerDesc* sampler, float reference,
                          SampleState* state);
void FetchCompareGatherCube(const SampledTexture* texture, const SSamplerDesc* sampler, float reference,
                            SampleState* state, int32_t missing);

// Gather entries: four 32-bit values, channel `channel` of texels (x0, y1), (x1, y1), (x1, y0), (x0, y0). The offset
// forms take two 32-bit offsets of which the low 6 bits count, signed.
void ZOQ_MS_ABI Gather4Texture2D(void* destination, const float* coordinates, const int8_t* offsets, uint32_t channel,
                                 const SSamplerDesc* sampler, const SampleTarget* target);
// Six signed bits span -32 to 31 and higher bits drop out: 31 stays 31, 32 becomes -32, 63 becomes
// -1 and 64 becomes 0.
void ZOQ_MS_ABI Gather4OffsetTexture2D(void* destination, const float* coordinates, const int32_t* offsets,
                                       uint32_t channel, const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI Gather4CmpTexture2D(void* destination, const float* coordinates, const int8_t* offsets,
                                    const float* reference, uint32_t channel, const SSamplerDesc* sampler,
                                    const SampleTarget* target);
void ZOQ_MS_ABI Gather4CmpOffsetTexture2D(void* destination, const float* coordinates, const int32_t* offsets,
                                          const float* reference, uint32_t channel, const SSamplerDesc* sampler,
                                          const SampleTarget* target);
// Same parameters in the same order as Gather4Texture2D, so one slot type fits both. Direct3D
// defines no texel offsets for cubes.
void ZOQ_MS_ABI Gather4TextureCube(void* destination, const float* coordinates, const int8_t* offsets, uint32_t channel,
                                   const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI Gather4CmpTextureCube(void* destination, const float* coordinates, const int8_t* offsets,
                                      const float* reference, uint32_t channel, const SSamplerDesc* sampler,
                                      const SampleTarget* target);

// Level of detail from gradients, and anisotropic probes.
void LodFromGradients2D(const SampledTexture* texture, const SSamplerDesc* sampler, float* dx, float* dy, float* lod,
                        float* ratio, float* majorAxis);
// Gives no ratio or major axis, so a volume has nothing to hand to the anisotropic path. `dx` and
// `dy` are writable here and in the 2D form, whereas the gradient entries receive theirs as const
// and need copies to pass.
void LodFromGradients3D(const SampledTexture* texture, float* dx, float* dy, float* lod);
// Coordinates and both gradients are writable and change together: the 2D level of detail only
// makes sense when the gradients lie in the same face's axes as the coordinates. It therefore has
// to come before LodFromGradients2D.
void SelectCubeFaceGradients(float* coordinates, float* dx, float* dy);
// Takes `lod` by value and lacks ZOQ_MS_ABI, so it is a helper for the entries and does not fit a
// view's slot.
void SampleAtLod1D(void* destination, const float* coordinates, const int8_t* offsets, const SSamplerDesc* sampler,
                   const SampleTarget* target, float lod);
void SampleAtLod3D(void* destination, const float* coordinates, const int8_t* offsets, const SSamplerDesc* sampler,
                   const SampleTarget* target, float lod);

// Holds borrowed pointers only; what they point to must live until SampleAnisotropic2D returns.
struct SAnisotropicArguments {
    void* Destination;
    const float* Coordinates;
    const int8_t* Offsets;
    const SSamplerDesc* Sampler;
    const SampleTarget* Target;
    // In Direct3D's anisotropic model the level follows the footprint's minor axis. A footprint of
    // 8 by 2 texels takes level log2(2) = 1, where isotropic filtering would take log2(8) = 3.
    float Lod;
    // Major over minor length, 4 for that footprint, and capped by the sampler's maximum
    // anisotropy. At a maximum of 16, a 64 by 2 footprint gets ratio 16 and the level of 64 / 16 =
    // 4 texels, level 2.
    float Ratio;
    const float* MajorAxis;
};
void SampleAnisotropic2D(const SAnisotropicArguments* arguments);

// Direct3D's highest maximum anisotropy. It is also the row length of the probe arrays, so callers
// must declare theirs with it.
constexpr uint32_t kMaxProbes = 16;
// The outer dimension is unsized, so the caller must supply enough rows for what is written.
void PlaceAnisotropicProbes(const float* coordinates, const SampledTexture* texture, float ratio,
                            const float* majorAxis, const SampleState* state, SFloat4 positions[][kMaxProbes],
                            float weights[][kMaxProbes], uint32_t* probeCount);
// There is no separate destination: the sum comes back through `results`, so the probes' own
// values should not be relied on afterwards. Weights must add up to 1 to keep a flat colour
// unchanged, as four of 0.25 do.
void SumWeightedProbes(SFloat4* results, const float* weights, uint32_t count);

// Gradient entries: the derivatives of the coordinates along screen x and y, one float per axis.
void ZOQ_MS_ABI SampleGrad1D(void* destination, const float* coordinates, const int8_t* offsets, const float* dx,
                             const float* dy, const SSamplerDesc* sampler, const SampleTarget* target);
// Direct3D's gradients are in normalized coordinates per pixel. A step of 1/256 across a level
// 1024 texels wide is 4 texels, which is level of detail log2(4) = 2.
void ZOQ_MS_ABI SampleGrad2D(void* destination, const float* coordinates, const int8_t* offsets, const float* dx,
                             const float* dy, const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI SampleGrad3D(void* destination, const float* coordinates, const int8_t* offsets, const float* dx,
                             const float* dy, const SSamplerDesc* sampler, const SampleTarget* target);
// The derivatives are those of the three-component direction, not of a position on a face, hence
// SelectCubeFaceGradients.
void ZOQ_MS_ABI SampleGradCube(void* destination, const float* coordinates, const int8_t* offsets, const float* dx,
                               const float* dy, const SSamplerDesc* sampler, const SampleTarget* target);

// Sampling at a given level of detail, at level of detail 0, through a sampling site, and comparing at level 0.
void ZOQ_MS_ABI SampleLevel1D(void* destination, const float* coordinates, const int8_t* offsets, const float* lod,
                              const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI SampleLevelZero1D(void* destination, const float* coordinates, const int8_t* offsets,
                                  const SSamplerDesc* sampler, const SampleTarget* target);
// Offsets, sampler and view are not passed, so the site has to supply them and must be filled in
// before the first lane runs.
void ZOQ_MS_ABI SampleLevelZeroIndirect1D(void* destination, const float* coordinates, const SamplingSite* site);
void ZOQ_MS_ABI SampleCmpLevelZero1D(void* destination, const float* coordinates, const int8_t* offsets,
                                     const float* reference, const SSamplerDesc* sampler, const SampleTarget* target);
// The comparison at a level of detail given by value; without ZOQ_MS_ABI it cannot stand in for
// SampleCmpLevelZero1D in a slot.
void SampleCmp1D(void* destination, const float* coordinates, const int8_t* offsets, const float* reference,
                 const SSamplerDesc* sampler, const SampleTarget* target, float lod);

void ZOQ_MS_ABI SampleLevel2D(void* destination, const float* coordinates, const int8_t* offsets, const float* lod,
                              const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI SampleLevelZero2D(void* destination, const float* coordinates, const int8_t* offsets,
                                  const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI SampleLevelZeroIndirect2D(void* destination, const float* coordinates, const SamplingSite* site);
void ZOQ_MS_ABI SampleCmpLevelZero2D(void* destination, const float* coordinates, const int8_t* offsets,
                                     const float* reference, const SSamplerDesc* sampler, const SampleTarget* target);
void SampleCmp2D(void* destination, const float* coordinates, const int8_t* offsets, const float* reference,
                 const SSamplerDesc* sampler, const SampleTarget* target, float lod);

// Linear filtering of a volume weighs 8 texels a level, so 16 when two levels are blended.
void ZOQ_MS_ABI SampleLevel3D(void* destination, const float* coordinates, const int8_t* offsets, const float* lod,
                              const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI SampleLevelZero3D(void* destination, const float* coordinates, const int8_t* offsets,
                                  const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI SampleLevelZeroIndirect3D(void* destination, const float* coordinates, const SamplingSite* site);
void ZOQ_MS_ABI SampleCmpLevelZero3D(void* destination, const float* coordinates, const int8_t* offsets,
                                     const float* reference, const SSamplerDesc* sampler, const SampleTarget* target);
void SampleCmp3D(void* destination, const float* coordinates, const int8_t* offsets, const float* reference,
                 const SSamplerDesc* sampler, const SampleTarget* target, float lod);

// The coordinates are a direction whose largest component picks the face, so its length does not
// matter: (2, -1, 0.5) and (4, -2, 1) both hit the same point of the +X face.
void ZOQ_MS_ABI SampleLevelCube(void* destination, const float* coordinates, const int8_t* offsets, const float* lod,
                                const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI SampleLevelZeroCube(void* destination, const float* coordinates, const int8_t* offsets,
                                    const SSamplerDesc* sampler, const SampleTarget* target);
void ZOQ_MS_ABI SampleLevelZeroIndirectCube(void* destination, const float* coordinates, const SamplingSite* site);
void ZOQ_MS_ABI SampleCmpLevelZeroCube(void* destination, const float* coordinates, const int8_t* offsets,
                                       const float* reference, const SSamplerDesc* sampler, const SampleTarget* target);
void SampleCmpCube(void* destination, const float* coordinates, const int8_t* offsets, const float* reference,
                   const SSamplerDesc* sampler, const SampleTarget* target, float lod);

// Sampling sites: the shader unit precomputes the addressing of coordinates that every lane shares.
void PrecomputeSiteAxis(float value, const int8_t* offsets, uint32_t axis, SamplingSite* site);
// PrecomputeSiteAxis must have run for the shared axes, with the same offsets, before this reads
// the site. The coordinates are still passed because lanes may share one axis only: along a row of
// pixels y can be common while x differs.
void AddressTexels2DPrecomputed(const float* coordinates, SampleState* state, const SamplingSite* site);

} // namespace DUDI
