// The four- and eight-lane sampling and gather kernels of a view's slots: each runs the one-lane entry of its slot
// lane after lane, taking the lane's operands out of the lane layout (component c of lane i at float c x lanes + i)
// and writing its four components back. The 2D level-zero kernels sample once when every lane has the same
// coordinates.
#pragma once

#include "dudi/sampler/software_sampler.h"

#include <cstdint>
#include <cstring>

namespace DUDI {

// The one-lane entries that a dimension's lane kernels run.
struct SOneLaneSampling {
    // The field types come from the 2D entries, so an entry of another dimension fits here only if
    // its signature is exactly the 2D one. That is what lets one kernel template serve all the
    // tables.
    decltype(&SampleGrad2D) Grad;
    decltype(&SampleLevel2D) Level;
    decltype(&SampleLevelZero2D) LevelZero;
    decltype(&SampleLevelZeroIndirect2D) LevelZeroIndirect;
    decltype(&SampleCmpLevelZero2D) CmpLevelZero;
    // Read only by the two level-zero kernels, where nothing but the coordinates differs between
    // lanes. The others pass false to `ForEachLane` themselves.
    bool SharesEqualLanes;
};

// The kernels take these tables by reference as template arguments, which needs objects with
// static storage and makes the entry to call known at compile time. The initialisers go by
// position, so they must keep the order of the fields.
inline constexpr SOneLaneSampling kTexture1DSampling = {
    SampleGrad1D, SampleLevel1D, SampleLevelZero1D, SampleLevelZeroIndirect1D, SampleCmpLevelZero1D, false};
inline constexpr SOneLaneSampling kTexture2DSampling = {
    SampleGrad2D, SampleLevel2D, SampleLevelZero2D, SampleLevelZeroIndirect2D, SampleCmpLevelZero2D, true};
inline constexpr SOneLaneSampling kTexture3DSampling = {
    SampleGrad3D, SampleLevel3D, SampleLevelZero3D, SampleLevelZeroIndirect3D, SampleCmpLevelZero3D, false};
// `SampleGradCube` takes the offsets only to match the shared signature and does not read them.
inline constexpr SOneLaneSampling kTextureCubeSampling = {
    SampleGradCube, SampleLevelCube, SampleLevelZeroCube, SampleLevelZeroIndirectCube, SampleCmpLevelZeroCube, false};

// The offset gathers further down are not in this table: they call their 2D entries directly.
struct SOneLaneGather {
    decltype(&Gather4Texture2D) Gather;
    decltype(&Gather4CmpTexture2D) GatherCmp;
};

inline constexpr SOneLaneGather kTexture2DGather = {Gather4Texture2D, Gather4CmpTexture2D};
inline constexpr SOneLaneGather kTextureCubeGather = {Gather4TextureCube, Gather4CmpTextureCube};

namespace LaneLayout {

// With four lanes, lane 2 is gathered from floats 2, 6, 10 and 14. All four components are read
// whatever the dimension, so the vector must hold 4 x Lanes floats.
template <uint32_t Lanes>
SFloat4 Lane(const float* vector, uint32_t lane)
{
    SFloat4 value;
    for (uint32_t c = 0; c < 4; ++c) {
        std::memcpy(&value.V[c], vector + c * Lanes + lane, sizeof(float));
    }
    return value;
}

// The inverse of `Lane`, counted in bytes: with eight lanes, component 1 of lane 3 goes to byte 4
// x (8 + 3) = 44.
template <uint32_t Lanes>
void WriteLane(void* output, uint32_t lane, const SFloat4& value)
{
    auto* bytes = static_cast<uint8_t*>(output);
    for (uint32_t c = 0; c < 4; ++c) {
        std::memcpy(bytes + 4 * (c * Lanes + lane), &value.V[c], sizeof(float));
    }
}

// Compared as floats: -0 equals +0 and a NaN equals nothing.
template <uint32_t Lanes>
bool AllLanesEqual(const float* coordinates)
{
    // Lane 0 is the reference for the rest. All four components count, so lanes that differ in
    // just one of them, or hold a NaN, run one by one.
    for (uint32_t lane = 1; lane < Lanes; ++lane) {
        for (uint32_t c = 0; c < 4; ++c) {
            if (!(coordinates[c * Lanes + lane] == coordinates[c * Lanes])) {
                return false;
            }
        }
    }
    return true;
}

// Runs `sample(lane coordinates, result)` for every lane, or once when the kernel shares equal lanes and all are.
template <uint32_t Lanes, typename TSample>
void ForEachLane(void* output, const float* coordinates, bool sharesEqualLanes, TSample sample)
{
    // One result may stand for all lanes only if `sample` depends on nothing but the coordinates.
    // A kernel with a level, gradient or reference per lane must therefore pass false, or every
    // lane would get the result of lane 0's operand.
    if (sharesEqualLanes && AllLanesEqual<Lanes>(coordinates)) {
        const SFloat4 lane = Lane<Lanes>(coordinates, 0);
        SFloat4 result;
        sample(lane, 0, result);
        for (uint32_t i = 0; i < Lanes; ++i) {
            WriteLane<Lanes>(output, i, result);
        }
        return;
    }
    for (uint32_t i = 0; i < Lanes; ++i) {
        const SFloat4 lane = Lane<Lanes>(coordinates, i);
        // No value is set here, so `sample` has to write all four components.
        SFloat4 result;
        sample(lane, i, result);
        // Lane i writes only its own places, which no later lane reads. The output may thus be the
        // very vector that the coordinates came from, but not one that overlaps it at a shift.
        WriteLane<Lanes>(output, i, result);
    }
}

} // namespace LaneLayout

// The gradients are full lane vectors like the coordinates and are regrouped for each lane,
// because the one-lane entry expects x, y and z side by side. The offsets are one set for all
// lanes.
template <uint32_t Lanes, const SOneLaneSampling& D>
void ZOQ_MS_ABI SampleGrad(void* output, const float* coordinates, const int8_t* offsets, const float* dx,
                           const float* dy, const SSamplerDesc* sampler, const SampleTarget* binding)
{
    LaneLayout::ForEachLane<Lanes>(output, coordinates, false, [&](const SFloat4& lane, uint32_t i, SFloat4& result) {
        const SFloat4 gradientX = LaneLayout::Lane<Lanes>(dx, i), gradientY = LaneLayout::Lane<Lanes>(dy, i);
        D.Grad(result.V, lane.V, offsets, gradientX.V, gradientY.V, sampler, binding);
    });
}

// `lod` is a single row of one float per lane, not a four-component vector, so the entry gets a
// pointer straight into it.
template <uint32_t Lanes, const SOneLaneSampling& D>
void ZOQ_MS_ABI SampleLevel(void* output, const float* coordinates, const int8_t* offsets, const float* lod,
                            const SSamplerDesc* sampler, const SampleTarget* binding)
{
    LaneLayout::ForEachLane<Lanes>(output, coordinates, false, [&](const SFloat4& lane, uint32_t i, SFloat4& result) {
        D.Level(result.V, lane.V, offsets, &lod[i], sampler, binding);
    });
}

template <uint32_t Lanes, const SOneLaneSampling& D>
void ZOQ_MS_ABI SampleLevelZero(void* output, const float* coordinates, const int8_t* offsets,
                                const SSamplerDesc* sampler, const SampleTarget* binding)
{
    // Offsets, sampler and binding are common to all lanes, so equal coordinates must give equal
    // texels and one sample can be copied to every lane.
    LaneLayout::ForEachLane<Lanes>(output, coordinates, D.SharesEqualLanes,
                                   [&](const SFloat4& lane, uint32_t, SFloat4& result) {
                                       D.LevelZero(result.V, lane.V, offsets, sampler, binding);
                                   });
}

template <uint32_t Lanes, const SOneLaneSampling& D>
void ZOQ_MS_ABI SampleLevelZeroIndirect(void* output, const float* coordinates, const SamplingSite* site)
{
    // The site is common to all lanes as well, so the same sharing holds as in `SampleLevelZero`.
    LaneLayout::ForEachLane<Lanes>(
        output, coordinates, D.SharesEqualLanes,
        [&](const SFloat4& lane, uint32_t, SFloat4& result) { D.LevelZeroIndirect(result.V, lane.V, site); });
}

// Each lane compares with its own reference, so lanes at the same coordinates can still differ and
// none are shared.
template <uint32_t Lanes, const SOneLaneSampling& D>
void ZOQ_MS_ABI SampleCmpLevelZero(void* output, const float* coordinates, const int8_t* offsets,
                                   const float* reference, const SSamplerDesc* sampler, const SampleTarget* binding)
{
    LaneLayout::ForEachLane<Lanes>(output, coordinates, false, [&](const SFloat4& lane, uint32_t i, SFloat4& result) {
        D.CmpLevelZero(result.V, lane.V, offsets, &reference[i], sampler, binding);
    });
}

template <uint32_t Lanes, const SOneLaneGather& D>
void ZOQ_MS_ABI Gather4(void* output, const float* coordinates, const int8_t* offsets, uint32_t channel,
                        const SSamplerDesc* sampler, const SampleTarget* binding)
{
    LaneLayout::ForEachLane<Lanes>(output, coordinates, false, [&](const SFloat4& lane, uint32_t, SFloat4& result) {
        D.Gather(result.V, lane.V, offsets, channel, sampler, binding);
    });
}

// As in `SampleCmpLevelZero`, the references are one float per lane, while the channel and the
// offsets hold for all lanes.
template <uint32_t Lanes, const SOneLaneGather& D>
void ZOQ_MS_ABI Gather4Cmp(void* output, const float* coordinates, const int8_t* offsets, const float* reference,
                           uint32_t channel, const SSamplerDesc* sampler, const SampleTarget* binding)
{
    LaneLayout::ForEachLane<Lanes>(output, coordinates, false, [&](const SFloat4& lane, uint32_t i, SFloat4& result) {
        D.GatherCmp(result.V, lane.V, offsets, &reference[i], channel, sampler, binding);
    });
}

// The programmable offsets come per lane, in the x and y rows of a lane vector of integers.
template <uint32_t Lanes>
void LaneOffsets(const int32_t* offsetVector, uint32_t lane, int32_t* offsets)
{
    // With four lanes, lane 1 takes x from integer 1 and y from integer 5. The rows after y are
    // not read.
    offsets[0] = offsetVector[lane];
    offsets[1] = offsetVector[Lanes + lane];
}

// The offsets are 32-bit and differ by lane, unlike the 8-bit set that `Gather4` hands to every
// lane. Equal coordinates alone therefore do not make two lanes equal.
template <uint32_t Lanes>
void ZOQ_MS_ABI Gather4Offset(void* output, const float* coordinates, const int32_t* offsetVector, uint32_t channel,
                              const SSamplerDesc* sampler, const SampleTarget* binding)
{
    LaneLayout::ForEachLane<Lanes>(output, coordinates, false, [&](const SFloat4& lane, uint32_t i, SFloat4& result) {
        int32_t offsets[2];
        LaneOffsets<Lanes>(offsetVector, i, offsets);
        Gather4OffsetTexture2D(result.V, lane.V, offsets, channel, sampler, binding);
    });
}

template <uint32_t Lanes>
void ZOQ_MS_ABI Gather4CmpOffset(void* output, const float* coordinates, const int32_t* offsetVector,
                                 const float* reference, uint32_t channel, const SSamplerDesc* sampler,
                                 const SampleTarget* binding)
{
    LaneLayout::ForEachLane<Lanes>(output, coordinates, false, [&](const SFloat4& lane, uint32_t i, SFloat4& result) {
        // Filled anew for each lane and passed on as they come: no range is enforced here.
        int32_t offsets[2];
        LaneOffsets<Lanes>(offsetVector, i, offsets);
        Gather4CmpOffsetTexture2D(result.V, lane.V, offsets, &reference[i], channel, sampler, binding);
    });
}

} // namespace DUDI
