// The compiler behind ICompiler: the compile driver and the one place where the compiler's exceptions become the
// result of a compile.
#pragma once

#include "brisk/front/shader_compiler.h"
#include "brisk/interface/compiler.h"

namespace WGFShaderCompiler {

class CCompiler final : public ICompiler {
public:
    explicit CCompiler(ICompilerCallbacks* callbacks) : m_Compiler(callbacks, nullptr) {}

    void Release() override;
    int32_t Compile(ICodeContainer* container, const DUDI::DecodedInstruction* records, uint32_t count, uint32_t stage,
                    ICompileOptions* options) override;
    void SetDumpOption(uint8_t enable, const char* folder) override;
    void SetEncoderFlag(uint8_t flag) override { m_Compiler.SetEncoderFlag(flag); }
    void SetCallDepthCheck(uint8_t enable) override { m_Compiler.SetCallDepthCheck(enable); }

    [[nodiscard]] CShaderCompiler& Driver() { return m_Compiler; }

private:
    CShaderCompiler m_Compiler;
};

} // namespace WGFShaderCompiler
