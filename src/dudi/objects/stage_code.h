// What a stage binding needs generated before its program runs: the routines of the views it binds, and the
// sampler shaders of its samplers. Each is made once, at the first binding that needs it, with generators borrowed
// from the process pools.
#pragma once

#include <cstdint>

namespace DUDI {

class CShaderResourceView;
struct SStageBinding;

// Generates the view's routines: 0, or the generator's failure, the view then reading zeros until a later binding.
[[nodiscard]] uint32_t PrepareViewCode(CShaderResourceView& view);
// The sampler shaders of every bound sampler for the bound shader at `laneCount` lanes, then the routines of every
// bound view. 0, or the first view's failure; the views that failed read zeros for this draw.
[[nodiscard]] uint32_t PrepareStageCode(const SStageBinding& binding, uint32_t laneCount);

} // namespace DUDI
