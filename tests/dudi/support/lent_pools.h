// Lends the process pools one object of every kind that shader creation and code generation borrow, for the life
// of a test, with a compiler of the test's choice; the pools are empty again afterwards.
#pragma once

#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/compiler.h"
#include "dudi/codegen/copy_code_generator.h"
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/objects/process_state.h"
#include "dudi/sampler/tex_code_generator.h"

namespace DUDI::Testing {

class CLentPools {
public:
    // Lends everything but a compiler; `compiler` (not owned) too when it is given.
    explicit CLentPools(WGFShaderCompiler::ICompiler* compiler);
    ~CLentPools();
    CLentPools(const CLentPools&) = delete;
    CLentPools& operator=(const CLentPools&) = delete;

    [[nodiscard]] bool Ready() const { return m_Ready; }

    CBytecodeParser m_Parser;
    CCopyCodeGenerator m_Copies;
    CCopyCodeGenerator m_StreamOutput;
    CLaneCodeGenerator m_Linkage;
    CTexCodeGenerator m_Textures;

private:
    WGFShaderCompiler::ICompiler* m_Compiler;
    bool m_Ready = false;
};

} // namespace DUDI::Testing
