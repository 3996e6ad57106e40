/*
 * Puts the compile driver behind the ICompiler interface and hands out the objects a compile
 * needs. Compile accepts only the concrete container and options types made here, then runs the
 * driver inside CompileResultOf, which turns exceptions into result codes. The three factory
 * functions return heap objects, or null when anything throws.
 */
#include "brisk/front/compiler.h"

#include "brisk/front/code_container.h"
#include "brisk/interface/shader_context_layout.h"
#include "encoder/code_writer.h"

namespace WGFShaderCompiler {

void CCompiler::Release()
{
    delete this;
}

int32_t CCompiler::Compile(ICodeContainer* container, const DUDI::DecodedInstruction* records, uint32_t count,
                           uint32_t stage, ICompileOptions* options)
{
    return CompileResultOf([&] {
        // Every container and options object that reaches a compile is the compiler's own.
        auto* concreteContainer = dynamic_cast<CCodeContainer*>(container);
        const auto* concreteOptions = dynamic_cast<const CompileOptions*>(options);
        // A null argument fails the cast just as a foreign type does, so both give the Invalid
        // code.
        if (!concreteContainer || !concreteOptions) {
            throw BriskException(BriskCode::Invalid);
        }
        return m_Compiler.Compile(*concreteContainer, records, count, stage, *concreteOptions);
    });
}

void CCompiler::SetDumpOption(uint8_t enable, const char* folder)
{
    m_Compiler.SetDumpOption(enable != 0, folder);
}

ICompiler* CreateCompiler(ICompilerCallbacks* callbacks) noexcept
{
    try {
        // Both set-up calls come before the constructor; a throw from either also ends as null.
        WGFShaderCompilerEncoder::InitEncoderRuntime();
        BuildStaticLayouts();
        return new CCompiler(callbacks);
    } catch (...) {
        return nullptr;
    }
}

ICompileOptions* CreateCompileOptions() noexcept
{
    try {
        return new CompileOptions();
    } catch (...) {
        return nullptr;
    }
}

ICodeContainer* CreateCodeContainer() noexcept
{
    try {
        return new CCodeContainer();
    } catch (...) {
        return nullptr;
    }
}

} // namespace WGFShaderCompiler
