#include "dudi/objects/sampler.h"

#include "brisk/interface/code_container.h"

namespace DUDI {

namespace {

void Release(WGFShaderCompiler::ICodeContainer*& program)
{
    if (program) {
        program->Release();
        program = nullptr;
    }
}

} // namespace

CSampler::CSampler(const SSamplerDesc* description) noexcept
{
    m_Record.Owner = this;
    if (description) {
        m_Record.Description = *description;
    }
}

CSampler::~CSampler()
{
    for (uint32_t slot = 0; slot < kSamplerShaderSlots; ++slot) {
        Release(m_Record.NormalPrograms[slot]);
        Release(m_Record.LevelZeroPrograms[slot]);
    }
}

} // namespace DUDI
