#include "dudi/sampler/tex_code_generator.h"

#include <algorithm>

namespace DUDI {

CTexCodeGenerator* InitTexCodeGenerator(CTexCodeGenerator* generator)
{
    const ViewRoutine* table = SamplePositionKernelTable();
    std::copy(table, table + kSamplePositionKernels, generator->m_KernelTable);
    return generator->m_Encoder.Initialize() == kSuccess ? generator : nullptr;
}

} // namespace DUDI
