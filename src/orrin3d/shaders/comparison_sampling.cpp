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
    const bool choosesLevel = shadow.Opcode == ILOpcode::SampleC && sampler->Mip != MipFilter::None;
    for (uint32_t slot = 0; slot < shadow.Resources.size(); ++slot) {
        const auto view = shadow.IsShadowResource(slot) ? getView(slot) : std::nullopt;
        if (view && ((view->Format != DriverFormat::R24_UNORM_X8 && view->Format != DriverFormat::R16_UNORM) ||
                     (choosesLevel && !view->HasSingleMipLevel))) {
            return {};
        }
    }
    return {true, shadow.Sampler, sampler->Comparison, isGather ? TextureFilter::Point : sampler->MinFilter};
}

} // namespace Orrin3D
