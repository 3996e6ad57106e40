#include "tests/dudi/support/lent_pools.h"

namespace DUDI::Testing {

CLentPools::CLentPools(WGFShaderCompiler::ICompiler* compiler) : m_Compiler(compiler)
{
    CStateManager& manager = GetStateManager();
    m_Ready = m_Copies.Initialize() == 0 && m_StreamOutput.Initialize() == 0 && m_Linkage.Initialize() == 0 &&
              InitTexCodeGenerator(&m_Textures) != nullptr && manager.m_Parsers.Push(&m_Parser) &&
              manager.m_CopyGenerators.Push(&m_Copies) && manager.m_StreamOutputGenerators.Push(&m_StreamOutput) &&
              manager.m_LinkageGenerators.Push(&m_Linkage) && manager.m_TexCodeGenerators.Push(&m_Textures) &&
              (!compiler || manager.m_Compilers.Push(compiler));
}

CLentPools::~CLentPools()
{
    CStateManager& manager = GetStateManager();
    while (manager.m_Parsers.TryPop()) {
    }
    while (manager.m_CopyGenerators.TryPop()) {
    }
    while (manager.m_StreamOutputGenerators.TryPop()) {
    }
    while (manager.m_LinkageGenerators.TryPop()) {
    }
    while (manager.m_TexCodeGenerators.TryPop()) {
    }
    if (m_Compiler) {
        while (manager.m_Compilers.TryPop()) {
        }
    }
}

} // namespace DUDI::Testing
