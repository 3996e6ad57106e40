#pragma once

#include "orrin3d/compiler/passes/compiler_options.h"
#include "orrin3d/shaders/shader.h"

namespace Orrin3D {

struct SPassSelection {
    SShaderCompilerOptions Options; // Without the passes that would find nothing to do.
    uint32_t EarlyDiscardCount = 0; // The discards that have enough work behind them to end a thread early for.
    bool HasCalls = false;
};

SPassSelection SelectPasses(const CShader& shader, const SShaderCompilerOptions& options);

} // namespace Orrin3D
