/*
 * Draws the sprites as a list of points, which the geometry shader widens into rectangles, and
 * reads the picture back. RenderSprites converts positions and sizes from pixels to clip space on
 * the CPU, so the shaders only scale and add. The fields of SPoint arrive in the vertex shader as
 * v0 to v2 through the element layout, so struct, layout and shader declarations have to change
 * together.
 */
#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"

namespace Host {
namespace {

// The centre, the half extents in clip space and the colour go on to the geometry shader as they come.
constexpr std::string_view kVertexShader =
    "vs_4_0; dcl_input v0.xy; dcl_input v1.xy; dcl_input v2.xyzw; dcl_output_siv o0.xyzw, position; "
    "dcl_output o1.xyzw; dcl_output o2.xy; mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); mov o1, v2; "
    "mov o2.xy, v1.xyxx; ret";
// A point becomes a strip of two triangles from the top left corner to the bottom right, dimmed towards its bottom.
constexpr std::string_view kGeometryShader =
    "gs_4_0; dcl_temps 1; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_input v[1][2].xy; "
    "dcl_inputprimitive point; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; "
    "dcl_output o1.xyzw; dcl_maxout 4; mul r0, v[0][1], l(0.5, 0.5, 0.5, 1.0); "
    "mad o0.xy, v[0][2].xyxx, l(-1.0, 1.0, 0, 0), v[0][0].xyxx; mov o0.zw, v[0][0].zzzw; mov o1, v[0][1]; emit; "
    "mad o0.xy, v[0][2].xyxx, l(1.0, 1.0, 0, 0), v[0][0].xyxx; mov o0.zw, v[0][0].zzzw; mov o1, v[0][1]; emit; "
    "mad o0.xy, v[0][2].xyxx, l(-1.0, -1.0, 0, 0), v[0][0].xyxx; mov o0.zw, v[0][0].zzzw; mov o1, r0; emit; "
    "mad o0.xy, v[0][2].xyxx, l(1.0, -1.0, 0, 0), v[0][0].xyxx; mov o0.zw, v[0][0].zzzw; mov o1, r0; emit; ret";
// The position v0 is declared but not read; it keeps the colour in register 1, where the geometry
// shader writes it.
constexpr std::string_view kPixelShader = "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; "
                                          "dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";

struct SPoint {
    float X, Y;
    float HalfWidth, HalfHeight;
    Color Colour;
};

} // namespace

std::span<const std::string_view> SpritesShaders()
{
    // Static, because the span that is returned refers to this array after the call has ended.
    static constexpr std::string_view kShaders[] = {kVertexShader, kGeometryShader, kPixelShader};
    return kShaders;
}

SPicture RenderSprites(CDevice& device)
{
    // Constructing the target also binds it and sets the viewport, so it has to come before the
    // draw.
    const CTarget target(device, kSpritesSize, kSpritesSize);
    std::vector<SPoint> points;
    for (const SSprite& sprite : kSprites) {
        // Clip space is 2 wide over the whole picture, so a half size of 8 pixels in a picture of
        // 64 becomes 0.25.
        points.push_back({ToClipX(sprite.X, kSpritesSize), ToClipY(sprite.Y, kSpritesSize),
                          2.0f * sprite.HalfSize / kSpritesSize, 2.0f * sprite.HalfSize / kSpritesSize, sprite.Colour});
    }
    device.Clear(target.View, kSpritesBackground);
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(device.CreateShader(kGeometryShader));
    device.SetShader(device.CreateShader(kPixelShader));
    // The last number of each element is the register that it feeds.
    device.SetInputLayout(device.CreateElementLayout({
        {0, offsetof(SPoint, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {0, offsetof(SPoint, HalfWidth), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
        {0, offsetof(SPoint, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 2},
    }));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points)), sizeof(SPoint));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    // One vertex a sprite. No depth view is bound, so where sprites overlap their order in
    // kSprites decides.
    device.Draw(static_cast<uint32_t>(points.size()));
    return target.Read(device);
}

} // namespace Host
