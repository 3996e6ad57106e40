// The kernels that move stencil between a depth surface's texels and a stencil surface of its own. They address the
// stencil surface as a plane of bytes in which each block of 8 by 8 pixels fills 16 by 4 bytes.
#pragma once

#include "orrin3d/shaders/pixel_shader.h"

namespace Orrin3D {

struct SStencilKernelVariant {
    bool OneDimensional = false; // the coordinate has no y
    bool ThirtyTwoBits = true;   // the stencil is the top byte of a 32-bit texel, else the second word of 64 bits
    uint32_t Samples = 1;
};

// Writes the plane's stencil into the stencil bits of each texel of the target, leaving the depth bits alone.
Status BuildStencilMergeKernel(ShaderLevel level, const SStencilKernelVariant& variant,
                               Plinth::CRef<CPixelShader>& shader);
// Writes the depth of texture 0 and the stencil of the plane in texture 1 into one texel.
Status BuildDepthStencilCombineKernel(ShaderLevel level, const SStencilKernelVariant& variant,
                                      Plinth::CRef<CPixelShader>& shader);
// Writes the stencil of the texel that each byte of the plane stands for.
Status BuildStencilExtractKernel(ShaderLevel level, bool multisampled, Plinth::CRef<CPixelShader>& shader);

} // namespace Orrin3D
