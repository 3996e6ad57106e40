// The compiler behind ICompiler: the compile driver and the one place where the compiler's exceptions become the
// result of a compile.
#pragma once

#include "brisk/front/shader_compiler.h"
#include "brisk/interface/compiler.h"
#include "encoder/encoder_error.h"

#include <new>

namespace WGFShaderCompiler {

// Runs a compile and turns what it throws into the compile's result: the code of a BriskException, -2 when memory
// ran out (in the emitter too), -1 for another encoder result, -3 for anything else.
template <typename Body>
[[nodiscard]] int32_t CompileResultOf(Body&& body) noexcept
{
    try {
        return body();
    } catch (const BriskException& exception) {
        return exception.Code();
    } catch (const std::bad_alloc&) {
        return BriskCode::OutOfMemory;
    } catch (const WGFShaderCompilerEncoder::EResultCode& result) {
        // The emitter's lack of memory is the compile's: the shader's creation must report it as such, and not as a
        // program that cannot be compiled.
        return result.Code() == WGFShaderCompilerEncoder::kResultOutOfMemory ? BriskCode::OutOfMemory
                                                                             : BriskCode::Invalid;
    } catch (...) {
        return BriskCode::Internal;
    }
}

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
