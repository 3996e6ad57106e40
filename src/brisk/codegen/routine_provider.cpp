#include "brisk/codegen/routine_provider.h"

#include "brisk/interface/compiler.h"

namespace WGFShaderCompiler {

uint64_t SpecialisedSampleRoutineOffset(ICompilerCallbacks& provider, uint32_t selector, uint32_t parameter,
                                        uint32_t lanes, bool levelZero)
{
    return provider.GetSamplerCodeOffset(selector, parameter, lanes, levelZero ? 1 : 0);
}

uint64_t SamplerDataOffset(ICompilerCallbacks& provider)
{
    return provider.GetSamplerDescriptionOffset();
}

} // namespace WGFShaderCompiler
