/*
 * Turns a shader's sample, comparison-sample and gather calls into one fixed sequence over a
 * SampleState on the stack: choose levels, address texels, fetch with optional comparison and
 * filtering, then write 16 bytes. Each stage reads what the one before it stored, and the state
 * starts uninitialised, so the order cannot change. The 1D, 2D and 3D entries share templates of
 * this sequence through a table of functions, while cubes first map the direction to a face.
 * Level-zero samples skip level selection when nothing can move the level. For 2D sites with
 * constant coordinates, PrecomputeSiteAxis stores the addressing of an axis ahead of time and
 * AddressTexels2DPrecomputed reuses it.
 */
#include "dudi/sampler/software_sampler.h"
#include "dudi/sampler/texel_addressing.h"

#include <cstring>

namespace DUDI {

namespace {

// Gathers read level 0 bilinearly whatever the sampler's filter and level-of-detail fields say.
constexpr uint32_t kGatherFilter = 0x14;

// The two values go together: kNoLevel selects the routine that answers zeros, and NoLevel keeps
// FetchTexel from putting the border colour in place of those zeros.
struct SLevelZeroSelection {
    uint32_t Level;
    uint32_t NoLevel;
};

// Level 0, or no level when the target's minimum lies beyond the view's last level.
SLevelZeroSelection LevelZeroOf(const SampleTarget* target)
{
    // Strictly greater: in a view of four levels a minimum of 3 still gives level 0, while 3.5
    // gives kNoLevel.
    const bool beyond = target->MinLod > static_cast<float>(target->Texture->MipLevels - 1);
    return {beyond ? kNoLevel : 0u, beyond ? 1u : 0u};
}

// Fills one slot only. LevelWeight and slot 1 stay unset, which holds as long as LevelCount is 1,
// since the later stages loop up to that count.
void SelectLevelZero(const SampleTarget* target, uint32_t stageFilter, SampleState* state)
{
    const SLevelZeroSelection selection = LevelZeroOf(target);
    state->LevelCount = 1;
    state->Level[0] = selection.Level;
    state->NoLevel = selection.NoLevel;
    state->StageFilter = stageFilter;
}

// A bias of exactly zero samples level 0 with the magnification filter at once; the sampler's MinLOD or the
// resource's own clamp would lift the level, so a positive one takes level selection.
bool TakesLevelZeroShortcut(const SSamplerDesc* sampler, const SampleTarget* target)
{
    // MaxLOD needs no test: from a level of detail of 0 it could only go lower, and SelectLevels
    // turns that into level 0 with the magnification filter as well. A NaN in any of the three
    // fields fails its comparison and takes the full selection.
    return sampler->MipLODBias == 0.0f && sampler->MinLOD <= 0.0f && target->MinLod <= 0.0f;
}

void WriteResult(void* destination, const SFloat4& value)
{
    // A byte copy, so the destination needs no alignment and the bits of integer texels arrive
    // unchanged.
    std::memcpy(destination, value.V, sizeof(value));
}

using Addressing = void (*)(const float*, const int8_t*, const SampledTexture*, const SSamplerDesc*, SampleState*);
using FetchFilter = void (*)(const SampledTexture*, const SSamplerDesc*, SampleState*);
using FetchCompare = void (*)(const SampledTexture*, const SSamplerDesc*, float, SampleState*);

// What distinguishes the 1D, 2D and 3D samples.
struct SDimension {
    Addressing Address;
    FetchFilter Filter;
    FetchCompare Compare;
};
// Cubes have no row here: they need a face before addressing, take no offsets, and their
// addressing takes no sampler.
constexpr SDimension k1D = {AddressTexels1D, FetchFilter1D, FetchCompare1D};
constexpr SDimension k2D = {AddressTexels2D, FetchFilter2D, FetchCompare2D};
constexpr SDimension k3D = {AddressTexels3D, FetchFilter3D, FetchCompare3D};

void SampleAtLod(const SDimension& dimension, void* destination, const float* coordinates, const int8_t* offsets,
                 const SSamplerDesc* sampler, const SampleTarget* target, float lod)
{
    // Left uninitialised on purpose of the sequence below: selection sets the level slots and
    // StageFilter, addressing sets TexelCount, Coords, Border and Weights, and the fetch reads
    // them all.
    SampleState state;
    SelectLevels(target, sampler, lod, &state);
    dimension.Address(coordinates, offsets, target->Texture, sampler, &state);
    dimension.Filter(target->Texture, sampler, &state);
    // With one slot this copies its texel; with two it blends slot 1 in by LevelWeight.
    BlendLevels(&state, destination);
}

void SampleLevelZeroOf(const SDimension& dimension, void* destination, const float* coordinates, const int8_t* offsets,
                       const SSamplerDesc* sampler, const SampleTarget* target)
{
    // The full route starts from a level of detail of 0, to which the bias and the clamps are then
    // applied.
    if (!TakesLevelZeroShortcut(sampler, target)) {
        SampleAtLod(dimension, destination, coordinates, offsets, sampler, target, 0.0f);
        return;
    }
    SampleState state;
    // Magnification, because a level of detail of 0 does not count as minifying: SelectLevels
    // takes the minification filter only above 0.
    SelectLevelZero(target, MagFilterOf(*sampler), &state);
    dimension.Address(coordinates, offsets, target->Texture, sampler, &state);
    dimension.Filter(target->Texture, sampler, &state);
    // One slot, so there is nothing to blend, and filtering has left its result in texel 0.
    WriteResult(destination, state.Texels[0][0]);
}

// Each texel is compared before any filtering, so the result is the weighted share of texels that
// pass, not a comparison with a filtered depth. Passing and failing neighbours, 1 and 0, at a
// weight of 0.25 give 0.75. There is no level-zero shortcut on this route.
void SampleCmpOf(const SDimension& dimension, void* destination, const float* coordinates, const int8_t* offsets,
                 const float* reference, const SSamplerDesc* sampler, const SampleTarget* target, float lod)
{
    SampleState state;
    SelectLevels(target, sampler, lod, &state);
    dimension.Address(coordinates, offsets, target->Texture, sampler, &state);
    dimension.Compare(target->Texture, sampler, *reference, &state);
    BlendLevels(&state, destination);
}

// A null `reference` means a plain sample; otherwise each fetched texel is compared before it is
// weighted.
void SampleCubeAtLod(void* destination, const float* coordinates, const SSamplerDesc* sampler,
                     const SampleTarget* target, float lod, const float* reference)
{
    float face[4];
    // SelectCubeFace rewrites its argument in place, so it works on a copy and the caller's
    // coordinates stay as they were. All four floats must be readable.
    std::memcpy(face, coordinates, sizeof(face));
    SelectCubeFace(face);
    SampleState state;
    SelectLevels(target, sampler, lod, &state);
    // The face coordinates replace the direction here. The cube fetch sums weighted texels and
    // looks at no border flag, so neither address modes nor the border colour play a part.
    AddressTexelsCube(face, target->Texture, &state);
    if (reference != nullptr) {
        FetchCompareCube(target->Texture, sampler, *reference, &state);
    } else {
        FetchFilterCube(target->Texture, &state);
    }
    BlendLevels(&state, destination);
}

// Address modes, border colour and comparison function survive in the copy; only the filter and
// the level-of-detail fields are replaced. MagFilterOf and MinFilterOf both read 1, linear, from
// 0x14, and MipFilterOf reads 0, point.
SSamplerDesc GatherSampler(const SSamplerDesc* sampler)
{
    SSamplerDesc copy = *sampler;
    copy.Filter = kGatherFilter;
    copy.MipLODBias = copy.MinLOD = copy.MaxLOD = 0.0f;
    return copy;
}

// Sign-extends the low six bits and drops the rest, giving -32 to 31: 31 stays 31, 40 becomes -24
// and 64 becomes 0. The left shift is done unsigned so that it cannot overflow; the signed right
// shift brings the sign back down.
int8_t SixBitOffset(int32_t offset)
{
    return static_cast<int8_t>(static_cast<int32_t>(static_cast<uint32_t>(offset) << 26) >> 26);
}

// Channel `channel` of texels t2, t3, t1, t0.
void WriteGather(void* destination, const SampleState& state, uint32_t channel)
{
    // Texels are stored row by row: t0 and t1 on the upper row, t2 and t3 on the lower. Direct3D
    // returns a gather counter-clockwise from the lower left, hence this order.
    constexpr uint32_t kOrder[4] = {2, 3, 1, 0};
    uint32_t result[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // Moved as raw bits, so integer texels and NaNs are not altered. The mask keeps the
        // channel in range, 5 reading as 1; after a comparison all four channels are equal and the
        // choice makes no difference.
        std::memcpy(&result[i], &state.Texels[0][kOrder[i]].V[channel & 3], sizeof(uint32_t));
    }
    std::memcpy(destination, result, sizeof(result));
}

void Gather2D(void* destination, const float* coordinates, const int8_t* offsets, const float* reference,
              uint32_t channel, const SSamplerDesc* sampler, const SampleTarget* target)
{
    const SSamplerDesc copy = GatherSampler(sampler);
    SampleState state;
    state.LevelCount = 1;
    // Asks addressing for the four bilinear taps. The gather fetches never run the filter, so the
    // texels stay separate.
    state.StageFilter = 1;
    // Gathers decide on MinLevelFlag, not on MinLod as samples do. Without a level the taps become
    // zeros even where they lie outside the texture, and a comparison still runs on those zeros.
    state.NoLevel = target->MinLevelFlag != 0 ? 1 : 0;
    state.Level[0] = target->MinLevelFlag != 0 ? kNoLevel : 0;
    AddressTexels2D(coordinates, offsets, target->Texture, &copy, &state);
    if (reference != nullptr) {
        FetchCompareGather2D(target->Texture, &copy, *reference, &state);
    } else {
        FetchGather2D(target->Texture, &copy, &state);
    }
    WriteGather(destination, state, channel);
}

// The sampler is used for the comparison alone, so a plain gather does not read it.
void GatherCube(void* destination, const float* coordinates, const float* reference, uint32_t channel,
                const SSamplerDesc* sampler, const SampleTarget* target)
{
    float face[4];
    std::memcpy(face, coordinates, sizeof(face));
    SelectCubeFace(face);
    SampleState state;
    state.LevelCount = 1;
    state.StageFilter = 1;
    state.NoLevel = target->MinLevelFlag != 0 ? 1 : 0;
    state.Level[0] = target->MinLevelFlag != 0 ? kNoLevel : 0;
    // Near a cube corner only three texels exist. `missing` is then the index of the fourth, which
    // the fetch fills with the mean of the others; a negative value means that all four are there.
    const int32_t missing = AddressGatherCube(face, target->Texture, &state);
    if (reference != nullptr) {
        const SSamplerDesc copy = GatherSampler(sampler);
        // The mean is taken after the comparison: if two of the three texels pass, the missing one
        // becomes 2/3.
        FetchCompareGatherCube(target->Texture, &copy, *reference, &state, missing);
    } else {
        FetchGatherCube(target->Texture, &state, missing);
    }
    WriteGather(destination, state, channel);
}

} // namespace

void SampleAtLod1D(void* destination, const float* coordinates, const int8_t* offsets, const SSamplerDesc* sampler,
                   const SampleTarget* target, float lod)
{
    SampleAtLod(k1D, destination, coordinates, offsets, sampler, target, lod);
}

void SampleAtLod3D(void* destination, const float* coordinates, const int8_t* offsets, const SSamplerDesc* sampler,
                   const SampleTarget* target, float lod)
{
    SampleAtLod(k3D, destination, coordinates, offsets, sampler, target, lod);
}

// An explicit level still goes through the bias, the sampler's clamp and the target's minimum.
// With a linear mip filter, 2.25 and a bias of 0.5 make 2.75: levels 2 and 3 blended at a weight
// of 0.75, if the clamps allow it and the view has both.
void ZOQ_MS_ABI SampleLevel1D(void* destination, const float* coordinates, const int8_t* offsets, const float* lod,
                              const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleAtLod(k1D, destination, coordinates, offsets, sampler, target, *lod);
}

void ZOQ_MS_ABI SampleLevel2D(void* destination, const float* coordinates, const int8_t* offsets, const float* lod,
                              const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleAtLod(k2D, destination, coordinates, offsets, sampler, target, *lod);
}

void ZOQ_MS_ABI SampleLevel3D(void* destination, const float* coordinates, const int8_t* offsets, const float* lod,
                              const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleAtLod(k3D, destination, coordinates, offsets, sampler, target, *lod);
}

// The offsets parameter is unnamed because cubes ignore it; it keeps the signature in line with
// the other dimensions.
void ZOQ_MS_ABI SampleLevelCube(void* destination, const float* coordinates, const int8_t*, const float* lod,
                                const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleCubeAtLod(destination, coordinates, sampler, target, *lod, nullptr);
}

void ZOQ_MS_ABI SampleLevelZero1D(void* destination, const float* coordinates, const int8_t* offsets,
                                  const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleLevelZeroOf(k1D, destination, coordinates, offsets, sampler, target);
}

void ZOQ_MS_ABI SampleLevelZero2D(void* destination, const float* coordinates, const int8_t* offsets,
                                  const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleLevelZeroOf(k2D, destination, coordinates, offsets, sampler, target);
}

void ZOQ_MS_ABI SampleLevelZero3D(void* destination, const float* coordinates, const int8_t* offsets,
                                  const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleLevelZeroOf(k3D, destination, coordinates, offsets, sampler, target);
}

// Repeats the logic of SampleLevelZeroOf for cubes; a change to the shortcut has to be made in
// both.
void ZOQ_MS_ABI SampleLevelZeroCube(void* destination, const float* coordinates, const int8_t*,
                                    const SSamplerDesc* sampler, const SampleTarget* target)
{
    if (!TakesLevelZeroShortcut(sampler, target)) {
        SampleCubeAtLod(destination, coordinates, sampler, target, 0.0f, nullptr);
        return;
    }
    float face[4];
    std::memcpy(face, coordinates, sizeof(face));
    SelectCubeFace(face);
    SampleState state;
    SelectLevelZero(target, MagFilterOf(*sampler), &state);
    AddressTexelsCube(face, target->Texture, &state);
    FetchFilterCube(target->Texture, &state);
    WriteResult(destination, state.Texels[0][0]);
}

// The site supplies offsets, sampler and target together, and no precomputed data is used here:
// only the 2D entry reads the axis blocks.
void ZOQ_MS_ABI SampleLevelZeroIndirect1D(void* destination, const float* coordinates, const SamplingSite* site)
{
    SampleLevelZero1D(destination, coordinates, site->Offsets, site->Sampler, &site->Target);
}

void ZOQ_MS_ABI SampleLevelZeroIndirect3D(void* destination, const float* coordinates, const SamplingSite* site)
{
    SampleLevelZero3D(destination, coordinates, site->Offsets, site->Sampler, &site->Target);
}

void ZOQ_MS_ABI SampleLevelZeroIndirectCube(void* destination, const float* coordinates, const SamplingSite* site)
{
    SampleLevelZeroCube(destination, coordinates, site->Offsets, site->Sampler, &site->Target);
}

// A site holds precomputed axes only for the level-zero shortcut, whose one slot is level 0 with the magnification
// filter; every other site samples as a level-zero sample does.
void ZOQ_MS_ABI SampleLevelZeroIndirect2D(void* destination, const float* coordinates, const SamplingSite* site)
{
    // The same test as in PrecomputeSiteAxis, on the same sampler and target. The two must agree,
    // or blocks prepared for level 0 would be used for another level.
    if (!TakesLevelZeroShortcut(site->Sampler, &site->Target)) {
        SampleLevelZero2D(destination, coordinates, site->Offsets, site->Sampler, &site->Target);
        return;
    }
    SampleState state;
    // StageFilter was stored by PrecomputeSiteAxis, which must have run for this site before the
    // first sample.
    SelectLevelZero(&site->Target, site->StageFilter, &state);
    AddressTexels2DPrecomputed(coordinates, &state, site);
    FetchFilter2D(site->Target.Texture, site->Sampler, &state);
    WriteResult(destination, state.Texels[0][0]);
}

void SampleCmp1D(void* destination, const float* coordinates, const int8_t* offsets, const float* reference,
                 const SSamplerDesc* sampler, const SampleTarget* target, float lod)
{
    SampleCmpOf(k1D, destination, coordinates, offsets, reference, sampler, target, lod);
}

void SampleCmp2D(void* destination, const float* coordinates, const int8_t* offsets, const float* reference,
                 const SSamplerDesc* sampler, const SampleTarget* target, float lod)
{
    SampleCmpOf(k2D, destination, coordinates, offsets, reference, sampler, target, lod);
}

void SampleCmp3D(void* destination, const float* coordinates, const int8_t* offsets, const float* reference,
                 const SSamplerDesc* sampler, const SampleTarget* target, float lod)
{
    SampleCmpOf(k3D, destination, coordinates, offsets, reference, sampler, target, lod);
}

// Passing the reference on is what makes the shared cube routine compare.
void SampleCmpCube(void* destination, const float* coordinates, const int8_t*, const float* reference,
                   const SSamplerDesc* sampler, const SampleTarget* target, float lod)
{
    SampleCubeAtLod(destination, coordinates, sampler, target, lod, reference);
}

// Level zero here means a starting level of detail of 0, not a fixed level. A bias of 1.5 with a
// linear mip filter still blends levels 1 and 2 in equal parts when the view has them and the
// clamps allow it.
void ZOQ_MS_ABI SampleCmpLevelZero1D(void* destination, const float* coordinates, const int8_t* offsets,
                                     const float* reference, const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleCmp1D(destination, coordinates, offsets, reference, sampler, target, 0.0f);
}

void ZOQ_MS_ABI SampleCmpLevelZero2D(void* destination, const float* coordinates, const int8_t* offsets,
                                     const float* reference, const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleCmp2D(destination, coordinates, offsets, reference, sampler, target, 0.0f);
}

void ZOQ_MS_ABI SampleCmpLevelZero3D(void* destination, const float* coordinates, const int8_t* offsets,
                                     const float* reference, const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleCmp3D(destination, coordinates, offsets, reference, sampler, target, 0.0f);
}

void ZOQ_MS_ABI SampleCmpLevelZeroCube(void* destination, const float* coordinates, const int8_t* offsets,
                                       const float* reference, const SSamplerDesc* sampler, const SampleTarget* target)
{
    SampleCmpCube(destination, coordinates, offsets, reference, sampler, target, 0.0f);
}

// The null reference selects the plain gather; the comparison entries below pass theirs to the
// same routine.
void ZOQ_MS_ABI Gather4Texture2D(void* destination, const float* coordinates, const int8_t* offsets, uint32_t channel,
                                 const SSamplerDesc* sampler, const SampleTarget* target)
{
    Gather2D(destination, coordinates, offsets, nullptr, channel, sampler, target);
}

void ZOQ_MS_ABI Gather4OffsetTexture2D(void* destination, const float* coordinates, const int32_t* offsets,
                                       uint32_t channel, const SSamplerDesc* sampler, const SampleTarget* target)
{
    // Offsets computed by the shader arrive as full integers, and only the first two are read.
    // Reducing them to six bits makes them fit the byte offsets that addressing takes.
    const int8_t bytes[4] = {SixBitOffset(offsets[0]), SixBitOffset(offsets[1]), 0, 0};
    Gather2D(destination, coordinates, bytes, nullptr, channel, sampler, target);
}

void ZOQ_MS_ABI Gather4CmpTexture2D(void* destination, const float* coordinates, const int8_t* offsets,
                                    const float* reference, uint32_t channel, const SSamplerDesc* sampler,
                                    const SampleTarget* target)
{
    Gather2D(destination, coordinates, offsets, reference, channel, sampler, target);
}

void ZOQ_MS_ABI Gather4CmpOffsetTexture2D(void* destination, const float* coordinates, const int32_t* offsets,
                                          const float* reference, uint32_t channel, const SSamplerDesc* sampler,
                                          const SampleTarget* target)
{
    const int8_t bytes[4] = {SixBitOffset(offsets[0]), SixBitOffset(offsets[1]), 0, 0};
    Gather2D(destination, coordinates, bytes, reference, channel, sampler, target);
}

void ZOQ_MS_ABI Gather4TextureCube(void* destination, const float* coordinates, const int8_t*, uint32_t channel,
                                   const SSamplerDesc* sampler, const SampleTarget* target)
{
    GatherCube(destination, coordinates, nullptr, channel, sampler, target);
}

void ZOQ_MS_ABI Gather4CmpTextureCube(void* destination, const float* coordinates, const int8_t*,
                                      const float* reference, uint32_t channel, const SSamplerDesc* sampler,
                                      const SampleTarget* target)
{
    GatherCube(destination, coordinates, reference, channel, sampler, target);
}

// Call once for each axis whose coordinate is constant, after the site's Sampler and Target are
// set, since both are read here. Each call also rewrites the site's level and filter fields, with
// the same values whatever the axis.
void PrecomputeSiteAxis(float value, const int8_t* offsets, uint32_t axis, SamplingSite* site)
{
    const SSamplerDesc* sampler = site->Sampler;
    const bool shortcut = TakesLevelZeroShortcut(sampler, &site->Target);
    if (shortcut) {
        site->LevelCount = 1;
        site->Level[0] = 0;
        site->StageFilter = MagFilterOf(*sampler);
    } else {
        SampleState scratch;
        // Selects as a level-zero sample would. LevelWeight and NoLevel are not kept, because such
        // a site is sampled in full and selects its levels again.
        SelectLevels(&site->Target, sampler, 0.0f, &scratch);
        site->StageFilter = scratch.StageFilter;
        site->LevelCount = scratch.LevelCount;
        // Slot 1 of the scratch state is set only when two levels are blended, so the copy stops
        // at LevelCount.
        for (uint32_t s = 0; s < scratch.LevelCount; ++s) {
            site->Level[s] = scratch.Level[s];
        }
    }
    SAxisBlock& block = site->AxisBlock[axis & 3];
    // Cleared before the early return, so a block filled under an earlier sampler or target is not
    // reused. Axes 2 and 3 stay this way: the slice is worked out at each sample.
    block.Done = 0;
    if (axis > 1 || !shortcut) {
        return;
    }
    block.Done = 1;
    const uint32_t mode = axis == 0 ? sampler->AddressU : sampler->AddressV;
    const SViewLevel& level0 = site->Target.Texture->Levels[0];
    // The shortcut always reads level 0, so its size is the only one that matters.
    const uint32_t size = LevelSize(axis == 0 ? level0.Width : level0.Height, 0);
    switch (MagFilterOf(*sampler)) {
    case 0:
        // A point sample needs one coordinate and one border flag, both in element 0.
        block.Coord[0] = PointAxis(value, offsets[axis], mode, size, &block.Border[0]);
        block.Weight = 0.0f;
        break;
    case 1:
        // The reader copies four elements as they stand, so they must be in tap order: x0, x1, x0,
        // x1 for axis 0 and y0, y0, y1, y1 for axis 1.
        SetupLinearAxis(value, offsets[axis], mode, size, site, axis);
        break;
    default:
        break;
    }
}

// Fills slot 0 alone, so the state must hold a single level. Each axis comes from its block if
// that is done and is otherwise computed from the coordinates, so one constant axis is enough to
// save work.
void AddressTexels2DPrecomputed(const float* coordinates, SampleState* state, const SamplingSite* site)
{
    const SampledTexture* texture = site->Target.Texture;
    const SSamplerDesc* sampler = site->Sampler;
    const uint32_t level = state->Level[0];
    // Level sizes are derived by halving the level-0 size; for level 0 they are that size itself.
    const uint32_t sizes[2] = {LevelSize(texture->Levels[0].Width, level), LevelSize(texture->Levels[0].Height, level)};
    const uint32_t modes[2] = {sampler->AddressU, sampler->AddressV};
    // The slice is not precomputed and always comes from the third coordinate.
    const int32_t slice = static_cast<int32_t>(ArraySlice(&texture->ArraySize, coordinates[2]));
    if (state->StageFilter == 0) {
        state->TexelCount = 1;
        int32_t texel[2] = {0, 0};
        uint32_t flags[2] = {0, 0};
        for (uint32_t axis = 0; axis < 2; ++axis) {
            const SAxisBlock& block = site->AxisBlock[axis];
            texel[axis] =
                block.Done ? block.Coord[0]
                           : PointAxis(coordinates[axis], site->Offsets[axis], modes[axis], sizes[axis], &flags[axis]);
            // PointAxis has already written the flag of a computed axis; a finished block brings
            // its own.
            flags[axis] = block.Done ? block.Border[0] : flags[axis];
        }
        state->Coords[0][0] = {texel[0], texel[1], slice, 0};
        // Leaving the texture along either axis is enough to make the texel a border texel.
        state->Border[0][0] = flags[0] | flags[1];
        return;
    }
    if (state->StageFilter != 1) {
        return;
    }
    state->TexelCount = 4;
    int32_t x[4], y[4] = {0, 0, 0, 0};
    uint32_t flags[4], yFlags[4] = {0, 0, 0, 0};
    float fx = 0.0f, fy = 0.0f;
    const SAxisBlock& u = site->AxisBlock[0];
    if (u.Done) {
        std::memcpy(x, u.Coord, sizeof(x));
        std::memcpy(flags, u.Border, sizeof(flags));
        fx = u.Weight;
    } else {
        int32_t x0 = 0, x1 = 0;
        uint32_t b0 = 0, b1 = 0;
        fx = LinearAxis(coordinates[0], site->Offsets[0], modes[0], sizes[0], &x0, &x1, &b0, &b1);
        // Together with the order of the rows below, this puts (x0, y0), (x1, y0), (x0, y1), (x1,
        // y1) in texels 0 to 3. Filter2D relies on it: it blends 0 with 1 and 2 with 3 by fx, then
        // the two rows by fy.
        const int32_t taps[4] = {x0, x1, x0, x1};
        const uint32_t tapFlags[4] = {b0, b1, b0, b1};
        std::memcpy(x, taps, sizeof(x));
        std::memcpy(flags, tapFlags, sizeof(flags));
    }
    fy = fx;
    // Elements 0 and 1 are the two columns. If both lie outside, all four texels take the border
    // colour, so neither the rows nor fy can change the result and the second axis is skipped.
    if (flags[0] == 0 || flags[1] == 0) {
        const SAxisBlock& v = site->AxisBlock[1];
        if (v.Done) {
            std::memcpy(y, v.Coord, sizeof(y));
            fy = v.Weight;
            // Without a border the flags keep the zeros they were declared with.
            if (v.HasBorder != 0) {
                std::memcpy(yFlags, v.Border, sizeof(yFlags));
            }
        } else {
            int32_t y0 = 0, y1 = 0;
            uint32_t b0 = 0, b1 = 0;
            fy = LinearAxis(coordinates[1], site->Offsets[1], modes[1], sizes[1], &y0, &y1, &b0, &b1);
            const int32_t taps[4] = {y0, y0, y1, y1};
            const uint32_t tapFlags[4] = {b0, b0, b1, b1};
            std::memcpy(y, taps, sizeof(y));
            std::memcpy(yFlags, tapFlags, sizeof(yFlags));
        }
    }
    for (uint32_t k = 0; k < 4; ++k) {
        state->Coords[0][k] = {x[k], y[k], slice, 0};
        // A texel is outside if its column or its row is; when the second axis was skipped, the
        // column flags alone mark all four.
        state->Border[0][k] = flags[k] | yFlags[k];
    }
    state->Weights[0][0] = fx;
    state->Weights[0][1] = fy;
}

} // namespace DUDI
