// The stages of a compile that are not written yet. Each refuses with BriskException -1, so a compile that reaches
// one fails instead of producing code; a stage leaves this file when its own floor defines it.
#include "brisk/front/compile_stages.h"

#include "brisk/interface/brisk_exception.h"

namespace WGFShaderCompiler {

namespace {

[[noreturn]] void RefuseUnwrittenStage()
{
    throw BriskException(BriskCode::Invalid);
}

} // namespace

ICodeGenerationBackEnd* CreateCodeGenerationBackEnd(ICompilerCallbacks*, void*)
{
    RefuseUnwrittenStage();
}

} // namespace WGFShaderCompiler
