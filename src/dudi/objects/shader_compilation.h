// Creation of the pipeline's shader objects: the compile that every creator shares, the pooled compilers and the
// callbacks through which the compiler finds a sampler's code.
#pragma once

#include "brisk/interface/compiler.h"

#include <cstdint>

namespace DUDI {

class CShader;
class CSWCSShader;

// Where generated code finds a sampler's routines and its description in the sampler record.
class CDX10CompilerCallbacks final : public WGFShaderCompiler::ICompilerCallbacks {
public:
    // The code slot of a sampling form (3 sample with a level, 5 with derivatives), a dimension (2 one-dimensional,
    // 3 two-dimensional), a lane count and the level-0 form; any other form or dimension answers slot 0.
    [[nodiscard]] uint64_t GetSamplerCodeOffset(uint32_t form, uint32_t dimension, uint32_t laneCount,
                                                uint8_t levelZero) noexcept override;
    [[nodiscard]] uint64_t GetSamplerDescriptionOffset() noexcept override;
};

// A compiler for the pools, with the process's callbacks and call-depth check on; null when it cannot be made.
[[nodiscard]] WGFShaderCompiler::ICompiler* CreatePooledCompiler();

// The result of a compile that the compiler itself refuses in its lane-parallel form.
constexpr int32_t kCompileNeedsOneLane = -4;

// Decodes the program, lets the shader analyse it and, except for pixel shaders, compiles it at the shader's lane
// width, and also at one lane when `alsoOneLane` is set or the lane-parallel form is refused. Borrows a parser and a
// compiler from the process pools. 0; 0x80070057 for null bytecode; the parser's failure; 0x8007000E when a code
// container cannot be made; 0x80004005 when the compiler fails.
[[nodiscard]] uint32_t CompileShader(uint32_t stage, const uint32_t* bytecode, CShader& shader, bool alsoOneLane);

// Creates and compiles a compute shader; `shader` stays null on failure.
[[nodiscard]] uint32_t CreateComputeShader(const uint32_t* bytecode, CSWCSShader** shader);

} // namespace DUDI
