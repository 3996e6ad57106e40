#include "dudi/sampler/view_kernels.h"

#include "dudi/sampler/zero_kernels.h"

namespace DUDI {

namespace {

// A gather the dimension cannot do answers zeros for every lane count.
const SLaneKernels kUnsupportedGather = {AsViewRoutine(GatherUnsupported), AsViewRoutine(ZeroResult4),
                                         AsViewRoutine(ZeroResult8)};
// The sampling kernels and the gathers a dimension supports are installed here once they are built; until then
// their slots stay empty.
constexpr SLaneKernels kNotBuilt = {nullptr, nullptr, nullptr};

const SViewKernels kOneDimensional = {
    {kNotBuilt, kNotBuilt, kNotBuilt, kNotBuilt, kNotBuilt},
    {kUnsupportedGather, kUnsupportedGather, kUnsupportedGather, kUnsupportedGather},
};
const SViewKernels kTwoDimensional = {
    {kNotBuilt, kNotBuilt, kNotBuilt, kNotBuilt, kNotBuilt},
    {kNotBuilt, kNotBuilt, kNotBuilt, kNotBuilt},
};
const SViewKernels kThreeDimensional = {
    {kNotBuilt, kNotBuilt, kNotBuilt, kNotBuilt, kNotBuilt},
    {kUnsupportedGather, kUnsupportedGather, kUnsupportedGather, kUnsupportedGather},
};
const SViewKernels kCube = {
    {kNotBuilt, kNotBuilt, kNotBuilt, kNotBuilt, kNotBuilt},
    {kNotBuilt, kUnsupportedGather, kNotBuilt, kUnsupportedGather},
};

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
