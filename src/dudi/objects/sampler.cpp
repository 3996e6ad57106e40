#include "dudi/objects/sampler.h"

#include "brisk/interface/code_container.h"
#include "dudi/objects/release.h"

namespace DUDI {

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
        ReleaseAndClear(m_Record.NormalPrograms[slot]);
        ReleaseAndClear(m_Record.LevelZeroPrograms[slot]);
    }
}

} // namespace DUDI
