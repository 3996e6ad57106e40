// The small programs with which the clear processors draw, written in the driver's IL when first needed. The state
// processor compiles them like any application shader.
#pragma once

#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/pixel_shader.h"

namespace Orrin3D {

// The geometry kernels copy the rectangle of a clear vertex into array slices. The vertex is a position, an attribute,
// and the first and last slice as integers; the single-slice kernel reads no last slice, and may have none.
enum class SliceKernel : uint32_t {
    Routing,     // into every slice from the vertex's first slice to its last
    CopyOneD,    // the same, with the slice as the y of the texture coordinate
    CopyTwoD,    // ... as its z
    CubeFaces,   // into the six faces, each with the cube directions of its face
    SingleSlice, // into the vertex's first slice only
    // Reads the slices from the vertex's first to its last, the number in the texture coordinate's z, and writes each
    // into the slice that many after the one in the position's z: a box of a volume may land at other depths.
    CopyVolume,
};
inline constexpr uint32_t kSliceKernelCount = 6;

// What kind of source a copy kernel reads.
enum class CopySource : uint32_t { OneD = 1, TwoD = 2, Cube = 4 };

// A direction onto a cube face at vertex `vertex` of a copy rectangle, so that the three corners lie on that face.
std::array<float, 3> CubeFaceDirection(uint32_t face, uint32_t vertex);

// The maximum vertex count bounds the slices of one draw.
Status BuildSliceKernel(ShaderLevel level, SliceKernel kernel, uint32_t maxVertices,
                        Plinth::CRef<CGeometryShader>& shader);

// Writes the colour words of the clear vertex unchanged; `marksClear` tells the compiler that it is the plain clear.
Status BuildClearColorKernel(ShaderLevel level, bool marksClear, Plinth::CRef<CPixelShader>& shader);
// Loads (or, for a cube, samples) the texel under each pixel; the multisampled kernel runs per sample.
Status BuildCopyKernel(ShaderLevel level, CopySource source, bool multisampled, Plinth::CRef<CPixelShader>& shader);
// Loads the texel under each pixel into the depth output.
Status BuildDepthCopyLoadKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader);

// Loads the texel under each pixel of the first mip and slice, into the colour output or into depth.
Status BuildTexelCopyKernel(ShaderLevel level, bool depth, Plinth::CRef<CPixelShader>& shader);
// Samples at the interpolated coordinate, so that the sampler filters.
Status BuildStretchKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader);
// Runs per sample and copies each sample of the source to the same sample.
Status BuildSampleCopyKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader);
// The mean of the source's samples under each pixel; Failed for a count other than 2, 4 and 8.
Status BuildAveragingKernel(ShaderLevel level, uint32_t samples, Plinth::CRef<CPixelShader>& shader);
// Copies the 32-bit texel under each pixel from unordered-access view 0 into view 1, for copies of raw memory.
Status BuildRawCopyKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader);
// Writes all ones while the hardware performs a colour fast clear or its resolve instead.
Status BuildFillKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader);

} // namespace Orrin3D
