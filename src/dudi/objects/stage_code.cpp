/*
 * Readies the generated code that bound views and samplers need, using compilers borrowed from the
 * state manager's pools. PrepareStageCode handles samplers first and views second, while
 * PrepareViewCode serves one view and can finish without borrowing at all. Failures of views come
 * back as result codes; the sampler path returns nothing to its caller.
 */
#include "dudi/objects/stage_code.h"

#include "dudi/codegen/sampler_shaders.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/sampler.h"
#include "dudi/objects/settings.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"
#include "dudi/sampler/tex_code_generator.h"

#include <mutex>

namespace DUDI {

namespace {

// Sampler shaders are compiled while the process holds its one sampler-shader compiler; without it (or with
// sampler shaders unavailable) nothing is attempted.
void PrepareSamplerShaders(const SStageBinding& binding, uint32_t laneCount)
{
    if (!kBuiltInSettings.SamplerShaderBinding || !binding.Shader || !binding.Samplers || binding.SamplerCount == 0) {
        return;
    }
    CPool<CSamplerShaderCompiler>& pool = GetStateManager().m_SamplerShaders;
    // An empty pool is turned away here, so the borrow below is tried only after the pool has
    // counted at least one compiler.
    if (pool.Count() == 0) {
        return;
    }
    CBorrowed<CSamplerShaderCompiler> compiler(pool);
    if (!compiler->IsAvailable()) {
        return;
    }
    for (uint32_t slot = 0; slot < binding.SamplerCount && slot < kShaderSamplerSlots; ++slot) {
        if (CSampler* sampler = binding.Samplers[slot]) {
            sampler->CompileSamplerShaders(slot, *binding.Shader, *compiler, laneCount);
        }
    }
}

} // namespace

uint32_t PrepareViewCode(CShaderResourceView& view)
{
    // A view whose routines stand for its current layout borrows no generator, which the pool may not hold.
    {
        // The lock covers just the pitch refresh and the check. Its scope ends before the borrow
        // below, so the view is not held locked while waiting on the pool.
        const std::lock_guard lock(view.m_Lock);
        view.RefreshPitches();
        if (!view.m_NeedsCode) {
            return kSuccess;
        }
    }
    CBorrowed<CTexCodeGenerator> generator(GetStateManager().m_TexCodeGenerators);
    return generator->CompileViewRoutines(view);
}

uint32_t PrepareStageCode(const SStageBinding& binding, uint32_t laneCount)
{
    PrepareSamplerShaders(binding, laneCount);
    uint32_t result = kSuccess;
    if (!binding.Views || binding.ViewCount == 0) {
        return result;
    }
    CBorrowed<CTexCodeGenerator> generator(GetStateManager().m_TexCodeGenerators);
    for (uint32_t slot = 0; slot < binding.ViewCount; ++slot) {
        if (CShaderResourceView* view = binding.Views[slot].View) {
            const uint32_t compiled = generator->CompileViewRoutines(*view);
            // The first failure is kept and the loop goes on, so later views still get their
            // routines: results 0, 5, 0, 7 return 5.
            result = result == kSuccess ? compiled : result;
        }
    }
    return result;
}

} // namespace DUDI
