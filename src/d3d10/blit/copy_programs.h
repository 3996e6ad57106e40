// The pixel programs with which resources are copied: each reads the source texel, or sample, that its interpolated
// texture coordinate names and writes it unchanged.
#pragma once

#include "orrin3d/shaders/pixel_shader.h"

namespace D3D10 {

// By the form of the source.
enum class CopyProgram : uint32_t {
    Buffer,
    Texture1D,
    Texture1DArray,
    Texture2D,
    Texture2DArray,
    Texture3D,
    Cube, // samples with the point sampler, along a direction
    Texture2DMultisampled,
    Texture2DArrayMultisampled,
};

inline constexpr uint32_t kCopyProgramCount = 9;

// The programs that copy sample by sample need a sample index, which the oldest interface has no pixel shaders for.
constexpr bool IsMultisampleCopy(CopyProgram program)
{
    return program == CopyProgram::Texture2DMultisampled || program == CopyProgram::Texture2DArrayMultisampled;
}

// Fills an empty pixel shader. Input 1 holds the source texel's integer coordinates: x, y, the slice of an array or of
// a volume, and 0 for the level; for the cube the direction of the texel.
[[nodiscard]] Orrin3D::Status BuildCopyProgram(CopyProgram program, Orrin3D::CPixelShader& shader);

} // namespace D3D10
