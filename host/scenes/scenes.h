// Small scenes that a program draws through the driver's interface alone, read back through a staging copy and a map.
// Each describes its input in the open, so that a test can compute the picture that the scene must give.
#pragma once

#include "host/runtime/device.h"

#include <array>
#include <span>
#include <string_view>

namespace Host {

// Pixels in R8G8B8A8, red in the low byte, row by row from the top.
struct SPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint32_t> Pixels;

    uint32_t At(uint32_t x, uint32_t y) const { return Pixels[size_t{y} * Width + x]; }
};

struct SScene {
    std::string_view Name;
    std::string_view Summary;
    SPicture (*Render)(CDevice& device);
    uint32_t Draws; // that reach the processor
    uint32_t Dispatches = 0;
    bool Tessellates = false;
};

std::span<const SScene> Scenes();
// Welk has no compute stage and no tessellation, so it renders no scene that dispatches or tessellates.
bool RunsOn(const SScene& scene, std::string_view profile);
// Null for a name that no scene has.
const SScene* FindScene(std::string_view name);

// The texts of the shaders that scenes draw with and that never change, for figures of the compiler.
struct SSceneShader {
    std::string_view Scene;
    std::string_view Text;
};
std::vector<SSceneShader> FixedSceneShaders();

// The triangle: one draw of three vertices of a position and a colour each, over a cleared target.
struct STriangleCorner {
    float X, Y; // in pixels of the picture, from its top left corner
    Color Colour;
};
inline constexpr uint32_t kTriangleSize = 64;
inline constexpr Color kTriangleBackground = {0.125f, 0.125f, 0.25f, 1.0f};
// Clockwise on the screen, so facing the viewer. Its top and left edges and its long edge run through pixel centres,
// so that the fill rule decides those pixels.
inline constexpr std::array<STriangleCorner, 3> kTriangleCorners = {{
    {8.5f, 10.5f, {1.0f, 0.0f, 0.0f, 1.0f}},
    {56.5f, 10.5f, {0.0f, 1.0f, 0.0f, 1.0f}},
    {8.5f, 50.5f, {0.0f, 0.0f, 1.0f, 1.0f}},
}};

SPicture RenderTriangle(CDevice& device);
std::span<const std::string_view> TriangleShaders();

// A corner of a drawn triangle, in pixels of the picture and depth, and its clip w, by which its colour is weighed.
struct SMeshVertex {
    float X, Y, Z;
    Color Colour;
    float W = 1.0f;
};

struct SMesh {
    std::vector<SMeshVertex> Vertices;
    std::vector<uint16_t> Indices; // a triangle list
};

// The cube: an indexed draw of its six faces, seen from above and to the side without perspective, culled to those
// facing the viewer. Each face has its shade, which the vertex shader tints by a colour from the constant buffer and
// the pixel shader multiplies with the texture's last mip level, which generating the mips has made the average of the
// checkerboard drawn into its first level. Then a floor behind the cube is drawn, which the depth test keeps out of
// it. Positions lie on a grid of 1/16 pixel.
inline constexpr uint32_t kCubeSize = 64;
inline constexpr Color kCubeBackground = {0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr std::array<uint32_t, 2> kCubeCheckers = {0xFF8010F0, 0xFF80F010}; // R8G8B8A8, red low
inline constexpr uint32_t kCubeTextureSize = 8;
inline constexpr uint32_t kCubeTextureLevels = 4;
inline constexpr uint32_t kCubeFloorIndices = 6;
inline constexpr Color kCubeTint = {1.0f, 0.5f, 1.0f, 1.0f};
inline constexpr float kCubeFloorDepth = 0.9375f;
// The cube's faces, then the floor's two triangles.
SMesh CubeMesh();
SPicture RenderCube(CDevice& device);
std::span<const std::string_view> CubeShaders();

// The blend scene: into a target of four samples a square is drawn that sets the stencil, then squares of half
// transparent colours, one instance each, are blended over it where the stencil is set; the samples are resolved into
// the picture. All squares have whole pixel corners, so that each pixel is covered by all its samples or by none.
struct SBlendInstance {
    float X, Y; // of the top left corner, in pixels
    Color Colour;
};
inline constexpr uint32_t kBlendSize = 64;
inline constexpr uint32_t kBlendSampleCount = 4;
inline constexpr float kBlendSquare = 24.0f;
inline constexpr Color kBlendBackground = {0.25f, 0.25f, 0.25f, 1.0f};
inline constexpr uint8_t kBlendStencilReference = 1;
inline constexpr std::array<SBlendInstance, 1> kBlendMask = {{{20.0f, 20.0f, {0.0f, 0.0f, 0.5f, 1.0f}}}};
inline constexpr std::array<SBlendInstance, 3> kBlendInstances = {{
    {8.0f, 8.0f, {1.0f, 0.0f, 0.0f, 0.5f}},
    {16.0f, 16.0f, {0.0f, 1.0f, 0.0f, 0.5f}},
    {30.0f, 34.0f, {1.0f, 1.0f, 0.0f, 0.75f}},
}};
SPicture RenderBlend(CDevice& device);
std::span<const std::string_view> BlendShaders();

// The sprites scene: a list of points that a geometry shader turns into squares of their colour, dimmed to half
// towards the bottom, drawn in order over a cleared target. Their edges run through pixel centres, so that the fill
// rule decides those pixels.
struct SSprite {
    float X, Y;     // of the centre, in pixels
    float HalfSize; // in pixels
    Color Colour;
};
inline constexpr uint32_t kSpritesSize = 64;
inline constexpr Color kSpritesBackground = {0.0f, 0.0f, 0.125f, 1.0f};
inline constexpr std::array<SSprite, 4> kSprites = {{
    {16.0f, 16.0f, 8.5f, {1.0f, 0.25f, 0.0f, 1.0f}},
    {44.0f, 18.0f, 6.0f, {0.25f, 1.0f, 0.5f, 1.0f}},
    {28.0f, 38.0f, 12.5f, {0.25f, 0.5f, 1.0f, 1.0f}},
    {50.0f, 50.0f, 9.0f, {1.0f, 1.0f, 0.25f, 1.0f}},
}};
SPicture RenderSprites(CDevice& device);
std::span<const std::string_view> SpritesShaders();

// The terrain: a patch of four corners that the tessellator cuts into kTerrainCuts by kTerrainCuts squares, whose
// points the domain shader raises into a hill and shades by their height. All its numbers are multiples of small
// powers of two, so that the points come out exact.
inline constexpr uint32_t kTerrainSize = 64;
inline constexpr Color kTerrainBackground = {0.5f, 0.75f, 1.0f, 1.0f};
inline constexpr uint32_t kTerrainCuts = 8;
inline constexpr float kTerrainHill = 6.0f; // in pixels, in the middle
inline constexpr Color kTerrainLow = {0.25f, 0.5f, 0.125f, 1.0f};
inline constexpr Color kTerrainHigh = {1.0f, 1.0f, 1.0f, 1.0f};
// In pixels, at (u, v) = (0, 0), (1, 0), (0, 1) and (1, 1).
inline constexpr std::array<std::array<float, 2>, 4> kTerrainCorners = {
    {{8.0f, 16.0f}, {56.0f, 16.0f}, {8.0f, 56.0f}, {56.0f, 56.0f}}};
// 0 at the edges of the patch, 1 in its middle.
float TerrainHeight(float u, float v);
// In pixels, with the colour of its height.
SMeshVertex TerrainPoint(float u, float v);
SPicture RenderTerrain(CDevice& device);

// The floor: a square seen in perspective, a strip of two triangles whose far corners have four times the w of the
// near ones, its corners' colours interpolated perspective-correctly, so that the far half takes less of the picture.
// The corners lie on a grid of 1/256 pixel and their clip coordinates are exact.
inline constexpr uint32_t kFloorSize = 64;
inline constexpr Color kFloorBackground = {0.25f, 0.125f, 0.0f, 1.0f};
// Near left, far left, near right, far right: clockwise on the screen, in strip order.
inline constexpr std::array<SMeshVertex, 4> kFloorCorners = {{
    {4.5f, 60.5f, 0.25f, {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f},
    {20.5f, 8.5f, 0.75f, {0.0f, 0.0f, 1.0f, 1.0f}, 4.0f},
    {59.5f, 60.5f, 0.25f, {0.0f, 1.0f, 0.0f, 1.0f}, 1.0f},
    {43.5f, 8.5f, 0.75f, {1.0f, 1.0f, 1.0f, 1.0f}, 4.0f},
}};
SPicture RenderFloor(CDevice& device);
std::span<const std::string_view> FloorShaders();

// The Mandelbrot set: a compute shader gives every pixel of a texture the colour of the steps after which the point
// of the plane at its corner leaves the circle of radius 2, at most kMandelbrotSteps; the texture is copied to the
// picture. With n steps, red is min(8n, 255), green 4n and blue 255 minus red, in bytes.
inline constexpr uint32_t kMandelbrotSize = 64;
inline constexpr std::array<float, 2> kMandelbrotCorner = {-2.0f, -1.25f}; // the point of the top left pixel
inline constexpr float kMandelbrotStep = 2.5f / 64.0f;                     // from one pixel to the next
inline constexpr uint32_t kMandelbrotSteps = 32;
SPicture RenderMandelbrot(CDevice& device);

} // namespace Host
