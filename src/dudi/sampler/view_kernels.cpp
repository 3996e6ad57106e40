/*
 * Builds four constant tables of sampling and gather routines and picks one by view dimension.
 * SamplingOf joins the five sampling routines of a dimension's description with one of the gather
 * tables, and Kernels puts each operation's one-lane and four-lane routines beside an eight-lane
 * one that writes zeros. Gathers that a dimension lacks hold zero-writing routines, so their slots
 * are filled too.
 */
#include "dudi/sampler/view_kernels.h"

#include "dudi/sampler/lane_kernels.h"
#include "dudi/sampler/zero_kernels.h"

namespace DUDI {

namespace {

// The pipeline runs four lanes; the eight-lane slots keep their place and answer zeros.
constexpr uint32_t kLanes = 4;

// A gather the dimension cannot do answers zeros for every lane count.
const SLaneKernels kUnsupportedGather = {AsViewRoutine(GatherUnsupported), AsViewRoutine(ZeroResult4),
                                         AsViewRoutine(ZeroResult8)};

template <typename TOneLane, typename TFourLanes>
SLaneKernels Kernels(TOneLane* oneLane, TFourLanes* fourLanes)
{
    // The casts drop the signatures, so nothing checks that a routine suits its slot; a caller has
    // to know the slot's true parameters.
    return {AsViewRoutine(oneLane), AsViewRoutine(fourLanes), AsViewRoutine(ZeroResult8)};
}

template <const SOneLaneSampling& D>
SViewKernels SamplingOf(const SLaneKernels (&gathers)[static_cast<uint32_t>(GatherOperation::Count)])
{
    // The entries are positional: their order has to match the values of SamplingOperation and
    // GatherOperation, which size the two arrays.
    return {
        {Kernels(D.Grad, SampleGrad<kLanes, D>), Kernels(D.Level, SampleLevel<kLanes, D>),
         Kernels(D.LevelZero, SampleLevelZero<kLanes, D>),
         Kernels(D.LevelZeroIndirect, SampleLevelZeroIndirect<kLanes, D>),
         Kernels(D.CmpLevelZero, SampleCmpLevelZero<kLanes, D>)},
        {gathers[0], gathers[1], gathers[2], gathers[3]},
    };
}

const SLaneKernels kNoGathers[] = {kUnsupportedGather, kUnsupportedGather, kUnsupportedGather, kUnsupportedGather};
const SLaneKernels kTexture2DGathers[] = {
    Kernels(Gather4Texture2D, Gather4<kLanes, kTexture2DGather>),
    Kernels(Gather4OffsetTexture2D, Gather4Offset<kLanes>),
    Kernels(Gather4CmpTexture2D, Gather4Cmp<kLanes, kTexture2DGather>),
    Kernels(Gather4CmpOffsetTexture2D, Gather4CmpOffset<kLanes>),
};
const SLaneKernels kCubeGathers[] = {
    Kernels(Gather4TextureCube, Gather4<kLanes, kTextureCubeGather>),
    kUnsupportedGather,
    Kernels(Gather4CmpTextureCube, Gather4Cmp<kLanes, kTextureCubeGather>),
    kUnsupportedGather,
};

// These copy the gather tables above, and variables of one file are initialized from top to
// bottom, so the definitions have to stay below them.
const SViewKernels kOneDimensional = SamplingOf<kTexture1DSampling>(kNoGathers);
const SViewKernels kTwoDimensional = SamplingOf<kTexture2DSampling>(kTexture2DGathers);
const SViewKernels kThreeDimensional = SamplingOf<kTexture3DSampling>(kNoGathers);
const SViewKernels kCube = SamplingOf<kTextureCubeSampling>(kCubeGathers);

} // namespace

const SViewKernels* ViewKernelsFor(uint32_t dimension)
{
    switch (dimension) {
    case 2:
        return &kOneDimensional;
    case 3:
        return &kTwoDimensional;
    case 4:
        return &kThreeDimensional;
    case 5:
        return &kCube;
    default:
        return nullptr;
    }
}

} // namespace DUDI
