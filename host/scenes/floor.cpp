/*
 * Draws a square in perspective with shaders that pass position and colour through unchanged, so
 * the perspective comes wholly from the w that RenderFloor puts into the vertices. Halfway on the
 * screen between a corner of w 1 and one of w 4 the weights are 1 and 1/4, so the near colour
 * counts 0.8 and the far one 0.2.
 */
#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"

namespace Host {
namespace {

constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw;"
                                           "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
                                           "mov o0, v0; mov o1, v1; ret";
constexpr std::string_view kPixelShader = "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; "
                                          "dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";

struct SVertex {
    std::array<float, 4> Position; // in clip space
    Color Colour;
};

} // namespace

std::span<const std::string_view> FloorShaders()
{
    static constexpr std::string_view kShaders[] = {kVertexShader, kPixelShader};
    return kShaders;
}

SPicture RenderFloor(CDevice& device)
{
    const CTarget target(device, kFloorSize, kFloorSize);
    std::array<SVertex, kFloorCorners.size()> vertices;
    for (size_t index = 0; index < vertices.size(); ++index) {
        const SMeshVertex& corner = kFloorCorners[index];
        // The rasteriser divides by w, so x, y and z are multiplied by it first: a far corner's
        // depth of 0.75 is stored as 3, and 3 / 4 gives 0.75 again.
        vertices[index] = {{ToClipX(corner.X, kFloorSize) * corner.W, ToClipY(corner.Y, kFloorSize) * corner.W,
                            corner.Z * corner.W, corner.W},
                           corner.Colour};
    }
    device.Clear(target.View, kFloorBackground);
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(device.CreateShader(kPixelShader));
    device.SetInputLayout(device.CreateElementLayout({
        {0, offsetof(SVertex, Position), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {0, offsetof(SVertex, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
    }));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, vertices), sizeof(SVertex));
    // The strip's two triangles share corners 1 and 2, so reordering kFloorCorners would change
    // the shape.
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    device.Draw(static_cast<uint32_t>(vertices.size()));
    return target.Read(device);
}

} // namespace Host
