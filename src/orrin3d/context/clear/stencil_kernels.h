// The kernels that move stencil between a depth surface's texels and a stencil surface of its own. They address the
// stencil surface as a plane of bytes in which each block of 8 by 8 pixels fills 16 by 4 bytes.
#pragma once

#include "orrin3d/shaders/pixel_shader.h"

namespace Orrin3D {

struct SStencilKernelVariant {
    bool OneDimensional = false; // the coordinate has no y
    bool ThirtyTwoBits = true;   // the stencil is the top byte of a 32-bit texel, else the second word of 64 bits
    uint32_t Samples = 1;        // 4 and 8 keep each sample as a pixel of the plane; any other count reads pixels alone
};

// Writes the plane's stencil into the stencil bits of each texel of the target, leaving the depth bits alone.
Status BuildStencilMergeKernel(ShaderLevel level, const SStencilKernelVariant& variant,
                               Plinth::CRef<CPixelShader>& shader);
// Writes the depth of texture 0 and the stencil of the plane in texture 1 into one texel.
Status BuildDepthStencilCombineKernel(ShaderLevel level, const SStencilKernelVariant& variant,
                                      Plinth::CRef<CPixelShader>& shader);
// Writes the stencil of the texel that each byte of the plane stands for. A multisampled plane is drawn sample by
// sample, and each of its samples stands for one byte.
Status BuildStencilExtractKernel(ShaderLevel level, uint32_t samples, Plinth::CRef<CPixelShader>& shader);

} // namespace Orrin3D
