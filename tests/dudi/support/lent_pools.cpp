/*
 * Fills the process pools for a test: the loans first empty each pool, then the objects are
 * initialized and lent. The chain stops at the first failure, leaving m_Ready false.
 */
#include "tests/dudi/support/lent_pools.h"

namespace DUDI::Testing {

CLentPools::CLentPools(WGFShaderCompiler::ICompiler* compiler)
    : m_ParserLoan(GetStateManager().m_Parsers, &m_Parser), m_CopiesLoan(GetStateManager().m_CopyGenerators, &m_Copies),
      m_StreamOutputLoan(GetStateManager().m_StreamOutputGenerators, &m_StreamOutput),
      m_LinkageLoan(GetStateManager().m_LinkageGenerators, &m_Linkage),
      m_TexturesLoan(GetStateManager().m_TexCodeGenerators, &m_Textures)
{
    // Without a compiler no loan is made, so the compiler pool keeps whatever it held.
    if (compiler) {
        m_CompilerLoan.emplace(GetStateManager().m_Compilers, compiler);
    }
    m_Ready = m_Copies.Initialize() == 0 && m_StreamOutput.Initialize() == 0 && m_Linkage.Initialize() == 0 &&
              InitTexCodeGenerator(&m_Textures) != nullptr && m_ParserLoan.Lend() && m_CopiesLoan.Lend() &&
              m_StreamOutputLoan.Lend() && m_LinkageLoan.Lend() && m_TexturesLoan.Lend() &&
              (!m_CompilerLoan || m_CompilerLoan->Lend());
}

} // namespace DUDI::Testing
