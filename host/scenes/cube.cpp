/*
 * Draws a shaded cube and a floor behind it, with the mesh made apart from the drawing so that a
 * caller can compute the picture from the same corners. CubeMesh gives corners in pixels;
 * RenderCube takes them to clip space, has DrawCheckerboard fill the texture, generates its mips
 * and draws the mesh in two parts. The vertex shader, constant buffer, input layout and topology
 * are bound once and serve the checkerboard too, so they must be set before it.
 */
#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"

#include <cmath>
#include <string>

namespace Host {
namespace {

// The vertex shader moves every position by the constant buffer's first vector, which is 0 here, so that the mesh
// stays where the test expects it, and tints the shade by the second.
constexpr std::string_view kVertexShader =
    "vs_4_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_input v0.xyz; dcl_input v1.xyzw;"
    "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
    "add o0.xyz, v0.xyzx, cb0[0].xyzx; mov o0.w, l(1.0); mul o1, v1, cb0[1]; ret";
// Level 3 of the 8 by 8 texture is a single texel, so the coordinates (0.3, 0.6) do not affect the
// sample and each face comes out in one flat colour.
constexpr std::string_view kPixelShader =
    "ps_4_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float, float, float, float) t0;"
    "dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw;"
    "dcl_temps 1; sample_l r0, l(0.3, 0.6, 0, 0), t0, s0, l(3.0); mul o0, r0, v1; ret";

constexpr float kGrid = 16.0f;

// Rounds to the nearest 1/16: 12.54 times 16 is 200.64, which rounds to 201 and gives 12.5625.
float Snap(float value)
{
    return std::round(value * kGrid) / kGrid;
}

struct SClipVertex {
    float X, Y, Z;
    Color Colour;
};

// The checkerboard of the texture's first level is drawn by the processor, one texel a pixel.
std::string CheckerPixelShader()
{
    // Takes the channels from the low byte up, so 0xFF8010F0 starts with 240 / 255, written as
    // 0.941176. Six decimals err by far less than a step of 1/255.
    const auto colour = [](uint32_t packed) {
        std::string text = "l(";
        for (uint32_t channel = 0; channel < 4; ++channel) {
            text += std::to_string(((packed >> (8 * channel)) & 0xFF) / 255.0f) + (channel < 3 ? ", " : ")");
        }
        return text;
    };
    // The lowest bit of x xor y tells the two colours apart. Pixel (0, 0) gives 0 and takes
    // kCubeCheckers[0]; pixel (1, 0) gives 1 and takes kCubeCheckers[1], as movc picks its first
    // colour for a nonzero condition.
    return "ps_4_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 1;"
           "ftou r0.xy, v0.xyxx; xor r0.x, r0.x, r0.y; and r0.x, r0.x, l(1); movc o0, r0.xxxx, " +
           colour(kCubeCheckers[1]) + ", " + colour(kCubeCheckers[0]) + "; ret";
}

// Leaves its own pixel shader, vertex buffer and viewport bound, so the caller has to replace them
// before it draws anything else. The corners' colours stay zero because the pixel shader reads
// only the position.
void DrawCheckerboard(CDevice& device, const CResource& texture)
{
    // One triangle over all of the target, clockwise on the screen.
    constexpr std::array<SClipVertex, 3> kCover = {{
        {-1.0f, -1.0f, 0.0f, {}},
        {-1.0f, 3.0f, 0.0f, {}},
        {3.0f, -1.0f, 0.0f, {}},
    }};
    const CRenderTargetView level0 = device.CreateRenderTargetView(texture);
    device.SetRenderTargets({level0});
    device.SetViewport(kCubeTextureSize, kCubeTextureSize);
    device.SetShader(device.CreateShader(CheckerPixelShader()));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kCover), sizeof(SClipVertex));
    device.Draw(3);
    // The texture must not stay bound as a target while it is read as a shader resource.
    device.SetRenderTargets({});
}

} // namespace

// The array is static so that the span outlives the call. The checkerboard's pixel shader is left
// out, as its text is built at run time.
std::span<const std::string_view> CubeShaders()
{
    static constexpr std::string_view kShaders[] = {kVertexShader, kPixelShader};
    return kShaders;
}

// Each face has four corners of its own, since the shade is stored per vertex: 24 vertices and 36
// indices for the cube, then 4 and 6 for the floor. RenderCube relies on the floor's indices
// coming last.
SMesh CubeMesh()
{
    // A corner lies at most 14 times the square root of 3, about 24.25 pixels, from the centre, so
    // the cube stays inside the 64 pixels at any angles.
    constexpr float kHalf = 14.0f;
    constexpr float kCentre = 32.0f;
    const float yaw = 0.6f;
    const float pitch = 0.45f;
    // The corner of each face, counted round so that the face is clockwise when it faces the viewer.
    constexpr int kFaces[6][4][3] = {
        {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}, {{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}},
        {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}}, {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}, {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
    };
    constexpr Color kShades[6] = {
        {1.0f, 0.25f, 0.25f, 1.0f}, {0.25f, 1.0f, 0.25f, 1.0f}, {0.25f, 0.25f, 1.0f, 1.0f},
        {1.0f, 1.0f, 0.25f, 1.0f},  {0.25f, 1.0f, 1.0f, 1.0f},  {1.0f, 0.25f, 1.0f, 1.0f},
    };
    SMesh mesh;
    for (int face = 0; face < 6; ++face) {
        const auto first = static_cast<uint16_t>(mesh.Vertices.size());
        for (const auto& corner : kFaces[face]) {
            // Turned about the vertical axis, then tipped towards the viewer; y grows downwards on the screen.
            const float x1 = corner[0] * std::cos(yaw) + corner[2] * std::sin(yaw);
            const float z1 = -corner[0] * std::sin(yaw) + corner[2] * std::cos(yaw);
            const float y2 = corner[1] * std::cos(pitch) - z1 * std::sin(pitch);
            const float z2 = corner[1] * std::sin(pitch) + z1 * std::cos(pitch);
            // Corner (-1, -1, -1) comes to (12.5625, 21, 0.4375). The turned z stays within 1.74
            // of zero, so dividing by 1.8 keeps depths from 0.25 to 0.75, in front of the floor's
            // 0.9375.
            mesh.Vertices.push_back({Snap(kCentre + kHalf * x1), Snap(kCentre + kHalf * y2),
                                     Snap(0.5f + 0.25f * z2 / 1.8f), kShades[face]});
        }
        for (const uint16_t index : {0, 1, 2, 0, 2, 3}) {
            mesh.Indices.push_back(static_cast<uint16_t>(first + index));
        }
    }
    const auto floor = static_cast<uint16_t>(mesh.Vertices.size());
    constexpr Color kFloorShade = {0.5f, 0.5f, 0.5f, 1.0f};
    for (const auto& [x, y] : {std::pair{2.0f, 40.0f}, {62.0f, 40.0f}, {62.0f, 62.0f}, {2.0f, 62.0f}}) {
        mesh.Vertices.push_back({x, y, kCubeFloorDepth, kFloorShade});
    }
    for (const uint16_t index : {0, 1, 2, 0, 2, 3}) {
        mesh.Indices.push_back(static_cast<uint16_t>(floor + index));
    }
    return mesh;
}

SPicture RenderCube(CDevice& device)
{
    const SMesh mesh = CubeMesh();
    std::vector<SClipVertex> vertices;
    for (const SMeshVertex& vertex : mesh.Vertices) {
        vertices.push_back({ToClipX(vertex.X, kCubeSize), ToClipY(vertex.Y, kCubeSize), vertex.Z, vertex.Colour});
    }
    const std::array<Color, 2> constants = {{{0.0f, 0.0f, 0.0f, 0.0f}, kCubeTint}};
    const CResource constantBuffer = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constants);
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetConstantBuffer(Stage::Vertex, 0, constantBuffer);
    device.SetInputLayout(device.CreateElementLayout({
        {0, offsetof(SClipVertex, X), DXGI_FORMAT_R32G32B32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {0, offsetof(SClipVertex, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
    }));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

    // Only the first level is drawn; the others are generated.
    const CResource texture =
        device.CreateResource({.Width = kCubeTextureSize,
                               .Height = kCubeTextureSize,
                               .MipLevels = kCubeTextureLevels,
                               .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET,
                               .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP});
    DrawCheckerboard(device, texture);
    const CShaderResourceView textureView = device.CreateShaderResourceView(texture);
    // Needs the finished first level. Each block of 2 by 2 texels holds two of either colour, so
    // red and green average 240 and 16 to 128, which blue already is in both.
    device.GenerateMips(textureView);

    const CResource depth = device.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT,
                                                   .Width = kCubeSize,
                                                   .Height = kCubeSize,
                                                   .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const CDepthStencilView depthView = device.CreateDepthStencilView(depth);
    // Has to come after the checkerboard, which leaves no target bound and a viewport of the
    // texture's size.
    const CTarget target(device, kCubeSize, kCubeSize, depthView);
    device.Clear(target.View, kCubeBackground);
    device.Clear(depthView, 1.0f);
    device.SetShader(device.CreateShader(kPixelShader));
    device.SetShaderResource(Stage::Pixel, 0, textureView);
    device.SetSampler(Stage::Pixel, 0, device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT)));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, vertices), sizeof(SClipVertex));
    device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, mesh.Indices));
    // 42 indices less the floor's 6 leave 36, which is the count of the first draw and the start
    // of the second. The cube goes first so that its depths are there when the floor is tested.
    const auto faces = static_cast<uint32_t>(mesh.Indices.size()) - kCubeFloorIndices;
    device.DrawIndexed(faces);
    device.DrawIndexed(kCubeFloorIndices, faces);
    return target.Read(device);
}

} // namespace Host
