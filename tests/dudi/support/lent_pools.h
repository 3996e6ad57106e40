// Lends the process pools one object of every kind that shader creation and code generation borrow, for the life
// of a test, with a compiler of the test's choice. Whatever the pools held before is set aside meanwhile, so that
// borrowers get the lent objects, and is given back afterwards: a process whose pools were filled keeps them filled.
#pragma once

#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/compiler.h"
#include "dudi/codegen/copy_code_generator.h"
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/sampler/tex_code_generator.h"

#include <memory>
#include <optional>
#include <vector>

namespace DUDI::Testing {

// One pool's loan: the objects found there, held aside, and the one lent in their place.
template <typename T>
class CPoolLoan {
public:
    CPoolLoan(CPool<T>& pool, T* lent) : m_Pool(pool), m_Lent(lent)
    {
        while (T* object = m_Pool.TryPop()) {
            m_Found.push_back(object);
        }
    }
    ~CPoolLoan()
    {
        std::vector<T*> others;
        while (T* object = m_Pool.TryPop()) {
            if (object != m_Lent) {
                others.push_back(object);
            }
        }
        for (T* object : m_Found) {
            static_cast<void>(m_Pool.Push(object));
        }
        for (T* object : others) {
            static_cast<void>(m_Pool.Push(object));
        }
    }
    CPoolLoan(const CPoolLoan&) = delete;
    CPoolLoan& operator=(const CPoolLoan&) = delete;

    [[nodiscard]] bool Lend() { return m_Pool.Push(m_Lent); }

private:
    CPool<T>& m_Pool;
    T* m_Lent;
    std::vector<T*> m_Found;
};

class CLentPools {
public:
    // Lends everything but a compiler; `compiler` (not owned) too when it is given.
    explicit CLentPools(WGFShaderCompiler::ICompiler* compiler);
    CLentPools(const CLentPools&) = delete;
    CLentPools& operator=(const CLentPools&) = delete;

    [[nodiscard]] bool Ready() const { return m_Ready; }

    CBytecodeParser m_Parser;
    CCopyCodeGenerator m_Copies;
    CCopyCodeGenerator m_StreamOutput;
    CLaneCodeGenerator m_Linkage;
    CTexCodeGenerator m_Textures;

private:
    CPoolLoan<CBytecodeParser> m_ParserLoan;
    CPoolLoan<CCopyCodeGenerator> m_CopiesLoan;
    CPoolLoan<CCopyCodeGenerator> m_StreamOutputLoan;
    CPoolLoan<CLaneCodeGenerator> m_LinkageLoan;
    CPoolLoan<CTexCodeGenerator> m_TexturesLoan;
    std::optional<CPoolLoan<WGFShaderCompiler::ICompiler>> m_CompilerLoan;
    bool m_Ready = false;
};

// The process pools for one test, with a CPU compiler of the pools' kind.
struct SCompilerPools {
    std::unique_ptr<WGFShaderCompiler::ICompiler, void (*)(WGFShaderCompiler::ICompiler*)> compiler{
        CreatePooledCompiler(), [](WGFShaderCompiler::ICompiler* c) { c->Release(); }};
    CLentPools pools{compiler.get()};
};

} // namespace DUDI::Testing
