// The two questions that the sampling emitters put to the pipeline's routine provider, kept apart from the
// generator's own headers, whose stage numbers the public compiler header names otherwise.
#pragma once

#include <cstdint>

namespace WGFShaderCompiler {

class ICompilerCallbacks;

// The displacement in a sampler state of the pointer to a routine specialised for the operation (null when none).
[[nodiscard]] uint64_t SpecialisedSampleRoutineOffset(ICompilerCallbacks& provider, uint32_t selector,
                                                      uint32_t parameter, uint32_t lanes, bool levelZero);
// What is added to a sampler-state pointer before it goes to a view's general sampling routine.
[[nodiscard]] uint64_t SamplerDataOffset(ICompilerCallbacks& provider);

} // namespace WGFShaderCompiler
