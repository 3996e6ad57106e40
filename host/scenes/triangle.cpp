/*
 * Draws one triangle with a colour at each corner and reads the picture back. PrepareTriangle does
 * all the set-up and returns the target, which the caller keeps for reading after its own draw;
 * RenderTriangle is the plain case of that.
 */
#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"

namespace Host {
namespace {

constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0.xy; dcl_input v1.xyzw;"
                                           "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
                                           "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); mov o1, v1; ret";
constexpr std::string_view kPixelShader = "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; "
                                          "dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";

// The layout in PrepareTriangle takes its offsets from this struct, and the buffer's stride is its
// size.
struct SVertex {
    float X, Y;
    Color Colour;
};

} // namespace

std::span<const std::string_view> TriangleShaders()
{
    static constexpr std::string_view kShaders[] = {kVertexShader, kPixelShader};
    return kShaders;
}

CTarget PrepareTriangle(CDevice& device)
{
    // Not const, since it is returned and may be moved out.
    CTarget target(device, kTriangleSize, kTriangleSize);
    std::array<SVertex, 3> vertices;
    for (size_t index = 0; index < vertices.size(); ++index) {
        const STriangleCorner& corner = kTriangleCorners[index];
        vertices[index] = {ToClipX(corner.X, kTriangleSize), ToClipY(corner.Y, kTriangleSize), corner.Colour};
    }
    // The indices name the vertices in buffer order, so an indexed draw gives the same triangle as
    // RenderTriangle's draw of three vertices.
    constexpr std::array<uint16_t, 3> kIndices = {0, 1, 2};

    device.Clear(target.View, kTriangleBackground);
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(device.CreateShader(kPixelShader));
    device.SetInputLayout(device.CreateElementLayout({
        {0, offsetof(SVertex, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {0, offsetof(SVertex, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
    }));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, vertices), sizeof(SVertex));
    device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, kIndices));
    // Three vertices make one triangle here, so the caller's draw needs a count of 3.
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    return target;
}

SPicture RenderTriangle(CDevice& device)
{
    const CTarget target = PrepareTriangle(device);
    device.Draw(3);
    return target.Read(device);
}

} // namespace Host
