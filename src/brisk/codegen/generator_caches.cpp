/*
 * Looks a mode up in the caller's map; on a hit the encoder and callbacks passed in play no part.
 */
#include "brisk/codegen/generator_caches.h"

namespace WGFShaderCompiler {

ICodeGenerator& GetCodeGenerator(CodeGeneratorCache& cache, const CodeGenMode& mode,
                                 WGFShaderCompilerEncoder::IEncoder& encoder, ICompilerCallbacks* callbacks, void*)
{
    auto found = cache.find(mode);
    if (found == cache.end()) {
        std::unique_ptr<ICodeGenerator> made =
            CreateCodeGenerator(mode.Kind, mode.Width, mode.Level, &encoder, callbacks);
        found = cache.emplace(mode, std::move(made)).first;
    }
    // The map entry owns the generator, so later insertions leave this reference valid.
    return *found->second;
}

} // namespace WGFShaderCompiler
