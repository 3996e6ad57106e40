#include "orrin3d/shaders/comparison_sampling.h"

namespace Orrin3D {

SComparisonSamplingKey
ComputeComparisonSamplingKey(const SShadowSampling& shadow, const SSamplerDescription* sampler,
                             const std::function<std::optional<SShadowMapView>(uint32_t slot)>& getView)
{
    if (!sampler || sampler->Comparison == CompareFunction::Always || sampler->Comparison == CompareFunction::Never) {
        return {};
    }
    const bool isGather = shadow.Opcode == ILOpcode::Gather4C;
    if (!isGather && (sampler->MinFilter != sampler->MagFilter || sampler->MinFilter > TextureFilter::Linear)) {
        return {};
    }
    // A linear filter is made of a gather, which reads the view's first level alone, where sample_c_lz reads the
    // level that the sampler's bias and clamps and the resource's clamp move level 0 to (Direct3D 11.3, 22.4.20): it
    // too needs a view of one level.
    const bool gathersLevelZero = shadow.Opcode == ILOpcode::SampleCLz && sampler->MinFilter == TextureFilter::Linear;
    const bool choosesLevel =
        (shadow.Opcode == ILOpcode::SampleC || gathersLevelZero) && sampler->Mip != MipFilter::None;
    for (uint32_t slot = 0; slot < shadow.Resources.size(); ++slot) {
        if (!shadow.IsShadowResource(slot)) {
            continue;
        }
        // A slot with nothing bound gives 0 for a comparison too (Direct3D 11.3, 7.18.17), as the sampler alone
        // answers it: the program would compare its texels of 0, which a reference of 0 or more may pass.
        const auto view = getView(slot);
        if (!view || (view->Format != DriverFormat::R24_UNORM_X8 && view->Format != DriverFormat::R16_UNORM) ||
            (choosesLevel && !view->HasSingleMipLevel)) {
            return {};
        }
    }
    return {true, shadow.Sampler, sampler->Comparison, isGather ? TextureFilter::Point : sampler->MinFilter, true};
}

} // namespace Orrin3D
