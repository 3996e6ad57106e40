// The pixel programs with which mip levels are made from the level above: each destination texel becomes the average
// of the 2, 2 x 2 or 2 x 2 x 2 texels that it covers.
#pragma once

#include "orrin3d/shaders/pixel_shader.h"

namespace D3D10 {

// The programs, by what the source's format allows and by its form.
enum class MipProgram : uint32_t {
    Sample1D,
    Sample2D,
    Sample3D,
    SampleCube,
    Load1D,
    Load2D,
    Load3D,
    PointSampleCube,
};

inline constexpr uint32_t kMipProgramCount = 8;

// The sampler indices that the programs read: the filtering one averages by itself, the point one returns texels.
inline constexpr uint32_t kLinearSamplerIndex = 0;
inline constexpr uint32_t kPointSamplerIndex = 1;

// Fills an empty pixel shader with the program. Its vertex attribute (input 1) is what the mip generator puts there:
// normalised coordinates for the sampling programs, the source level's last texel for the load programs, and the
// direction through the texel and half a source texel for the cube.
[[nodiscard]] Orrin3D::Status BuildMipProgram(MipProgram program, Orrin3D::CPixelShader& shader);

} // namespace D3D10
