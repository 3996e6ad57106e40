/*
 * Holds the pass flags of the whole process in one atomic word, which starts from the built-in
 * defaults and can only lose passes.
 */
#include "orrin3d/compiler/passes/compiler_options.h"

#include <atomic>

namespace Orrin3D {
namespace {

constinit std::atomic<uint32_t> g_DefaultFlags = SShaderCompilerOptions().Flags;

} // namespace

SShaderCompilerOptions GetDefaultShaderCompilerOptions()
{
    return {.Flags = g_DefaultFlags};
}

void DisableShaderPassByDefault(ShaderPass pass)
{
    g_DefaultFlags &= ~static_cast<uint32_t>(pass);
}

} // namespace Orrin3D
