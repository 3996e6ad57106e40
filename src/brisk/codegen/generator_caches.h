// The code generator of every form, lane width and CPU level that a compiler has compiled for, made on first use and
// kept as long as the compiler.
#pragma once

#include "brisk/codegen/code_generator.h"
#include "brisk/interface/compile_options.h"

#include <map>
#include <memory>

namespace WGFShaderCompiler {

// Ordered by kind, then width, then level.
using CodeGeneratorCache = std::map<CodeGenMode, std::unique_ptr<ICodeGenerator>>;

// The cached generator of the mode, made with the encoder and the callbacks on a miss. Throws BriskException -1 when
// no generator exists for the mode; a generator that cannot be made leaves no entry, so that the next compile tries
// again.
[[nodiscard]] ICodeGenerator& GetCodeGenerator(CodeGeneratorCache& cache, const CodeGenMode& mode,
                                               WGFShaderCompilerEncoder::IEncoder& encoder,
                                               ICompilerCallbacks* callbacks, void* extra);

} // namespace WGFShaderCompiler
