// From texture coordinates to texel coordinates, border flags and filter weights: the address modes, the fixed-point
// texel position with 8 fraction bits, array and cube indices, cube faces and the walk across a cube's edges.
#pragma once

#include "brisk/interface/sampling_site.h"
#include "dudi/sampler/sample_state.h"

#include <cstdint>

namespace DUDI {

enum class AddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

// 256 x rounded to nearest, ties to even, saturated to the signed 32-bit range; NaN gives 0. Below 8192 in magnitude
// this is the 22-bit form of the hardware; beyond it, large levels keep their texels instead of wrapping around.
int32_t ToFixed8(float x);

float PrepareAddressCoordinate(float u, uint32_t mode);
// floor(size x u + offset), through the fixed-point form.
int32_t CoordinateToTexel(float u, int8_t offset, uint32_t size);
// The first of the two texels around size x u + offset - 0.5 and the fraction between them, a multiple of 1/256.
void LinearSetup(float u, int8_t offset, uint32_t size, int32_t* firstTexel, float* fraction);
// The texel inside a level of `size` texels that the mode takes for `texel`; BORDER flags texels outside instead.
int32_t ApplyAddressMode(int32_t texel, uint32_t mode, int32_t size, uint32_t* border);
int32_t PointAxis(float u, int8_t offset, uint32_t mode, uint32_t size, uint32_t* border);
float LinearAxis(float u, int8_t offset, uint32_t mode, uint32_t size, int32_t* first, int32_t* second,
                 uint32_t* firstBorder, uint32_t* secondBorder);
// Precomputes one axis (0 = u, 1 = v) of a sampling site for a linear filter; returns the axis's second border flag.
uint32_t SetupLinearAxis(float u, int8_t offset, uint32_t mode, uint32_t size, SamplingSite* site, uint32_t axis);

uint32_t ArraySlice(const uint32_t* arraySize, float z);
uint32_t CubeIndex(const uint32_t* arraySizeInFaces, float z);

// -1.0 for negative x, else 1.0 (also for -0.0 and NaN).
float SignOf(float x);
void Cross3(const float* a, const float* b, float* result);
float AbsViaDouble(float x);

// Texel 0 of footprint `slot` receives the trilinear blend of its eight texels.
void BlendTrilinear(uint32_t slot, SampleState* state);

void AddressTexels1D(const float* coordinates, const int8_t* offsets, const SampledTexture* texture,
                     const SSamplerDesc* sampler, SampleState* state);
void AddressTexels2D(const float* coordinates, const int8_t* offsets, const SampledTexture* texture,
                     const SSamplerDesc* sampler, SampleState* state);
void AddressTexels3D(const float* coordinates, const int8_t* offsets, const SampledTexture* texture,
                     const SSamplerDesc* sampler, SampleState* state);
// `faceCoordinates` as `SelectCubeFace` leaves them: s, t, face, cube index.
void AddressTexelsCube(const float* faceCoordinates, const SampledTexture* texture, SampleState* state);

// A direction (x, y, z) and cube index become (s, t, face, cube index) in place.
void SelectCubeFace(float* coordinates);
// Moves a texel outside its face onto the neighbouring face; a texel outside in both directions (a corner) is left
// as it is and gives 0, every other texel 1.
uint32_t CubeWalkEdge(int32_t* x, int32_t* y, int32_t* face, int32_t width, int32_t height);
// The four texels of a cube gather at level 0; returns the index of the corner texel that no face holds, or -1.
int32_t AddressGatherCube(const float* faceCoordinates, const SampledTexture* texture, SampleState* state);

} // namespace DUDI
