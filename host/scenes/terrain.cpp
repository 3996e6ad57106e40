/*
 * Draws one patch of four corners that the tessellator cuts into a grid and the domain shader
 * raises into a hill, and computes the same surface on the CPU. The corners pass the vertex and
 * hull shaders unchanged; the domain shader then blends them, lifts the point and colours it.
 * TerrainPoint follows the same formula in pixels, so a change to one has to be made in the other.
 */
#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"

#include <string>

namespace Host {
namespace {

constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0.xy; dcl_output_siv o0.xyzw, position;"
                                           "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); ret";
constexpr std::string_view kPixelShader = "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; "
                                          "dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";

// std::to_string writes six decimals, so a finer part of a constant is rounded away in the
// shader's text.
std::string Literal(float x, float y, float z, float w)
{
    return "l(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ", " + std::to_string(w) +
           ")";
}

// The corners pass on as they are, and every edge and the inside are cut into kTerrainCuts.
std::string HullShader()
{
    // Tessellation factors are floats, so the count is written as one: 8 becomes 8.000000.
    const std::string cuts = std::to_string(static_cast<float>(kTerrainCuts));
    return "hs_5_0; hs_decls; dcl_input_control_point_count 4; dcl_output_control_point_count 4;"
           "dcl_tessellator_domain domain_quad; dcl_tessellator_partitioning partitioning_integer;"
           "dcl_tessellator_output_primitive output_triangle_cw;"
           "hs_fork_phase; dcl_input vicp[4][0].xyzw;"
           "dcl_output_siv o0.x, finalquadueq0edgetessfactor; dcl_output_siv o0.y, finalquadveq0edgetessfactor;"
           "dcl_output_siv o0.z, finalquadueq1edgetessfactor; dcl_output_siv o0.w, finalquadveq1edgetessfactor;"
           "dcl_output_siv o1.x, finalquaduinsidetessfactor; dcl_output_siv o1.y, finalquadvinsidetessfactor;"
           "mov o0, l(" +
           cuts + ", " + cuts + ", " + cuts + ", " + cuts + "); mov o1.xy, l(" + cuts + ", " + cuts + ", 0, 0); ret";
}

// TerrainPoint in clip space: between the corners, raised by the hill, and shaded by its height there.
std::string DomainShader()
{
    const Color& low = kTerrainLow;
    const Color& high = kTerrainHigh;
    // The hill's height is in pixels and clip space is 2 high, so 16 pixels in a picture of 64
    // rise by 0.5.
    const float rise = 2.0f * kTerrainHill / static_cast<float>(kTerrainSize);
    // r0 is blended along corners 0 to 1 and r1 along 2 to 3 by vDomain.x, then the two by
    // vDomain.y. r2.x becomes TerrainHeight, which scales both the rise and the step from the low
    // colour to the high one.
    return "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 4; dcl_input vDomain.xy;"
           "dcl_input_siv vpc0.x, finalquadueq0edgetessfactor; dcl_input_siv vpc0.y, finalquadveq0edgetessfactor;"
           "dcl_input_siv vpc0.z, finalquadueq1edgetessfactor; dcl_input_siv vpc0.w, finalquadveq1edgetessfactor;"
           "dcl_input_siv vpc1.x, finalquaduinsidetessfactor; dcl_input_siv vpc1.y, finalquadvinsidetessfactor;"
           "dcl_input vicp[4][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 3;"
           "add r0, -vicp[0][0], vicp[1][0]; mad r0, vDomain.xxxx, r0, vicp[0][0];"
           "add r1, -vicp[2][0], vicp[3][0]; mad r1, vDomain.xxxx, r1, vicp[2][0];"
           "add r1, -r0, r1; mad r0, vDomain.yyyy, r1, r0;"
           "add r2.xy, -vDomain.xyxx, l(1.0, 1.0, 0, 0); mul r2.xy, r2.xyxx, vDomain.xyxx; mul r2.x, r2.x, r2.y;"
           "mul r2.x, r2.x, l(16.0); mad o0.y, r2.x, l(" +
           std::to_string(rise) + "), r0.y; mov o0.xzw, r0.xxzw; mad o1, r2.xxxx, " +
           Literal(high[0] - low[0], high[1] - low[1], high[2] - low[2], high[3] - low[3]) + ", " +
           Literal(low[0], low[1], low[2], low[3]) + "; ret";
}

} // namespace

float TerrainHeight(float u, float v)
{
    // Each factor of the form (1 - t) * t peaks at 0.25, so 16 brings the middle to 1: 0.25 * 0.25
    // * 16. On the patch's edges the height is 0.
    return (1.0f - u) * u * ((1.0f - v) * v) * 16.0f;
}

SMeshVertex TerrainPoint(float u, float v)
{
    // Blends one coordinate of the corners: 0 and 1 are the top edge, 2 and 3 the bottom one. From
    // 10 to 50, u = 0.25 gives 40 * 0.25 + 10 = 20.
    const auto between = [&](size_t axis) {
        const float top = (kTerrainCorners[1][axis] - kTerrainCorners[0][axis]) * u + kTerrainCorners[0][axis];
        const float bottom = (kTerrainCorners[3][axis] - kTerrainCorners[2][axis]) * u + kTerrainCorners[2][axis];
        return (bottom - top) * v + top;
    };
    const float height = TerrainHeight(u, v);
    Color colour;
    for (size_t channel = 0; channel < 4; ++channel) {
        colour[channel] = height * (kTerrainHigh[channel] - kTerrainLow[channel]) + kTerrainLow[channel];
    }
    // Pixel rows count downwards, so the hill is subtracted here, where the domain shader adds it
    // in clip space.
    return {between(0), between(1) - height * kTerrainHill, 0.0f, colour};
}

SPicture RenderTerrain(CDevice& device)
{
    const CTarget target(device, kTerrainSize, kTerrainSize);
    std::array<std::array<float, 2>, 4> corners;
    for (size_t i = 0; i < corners.size(); ++i) {
        // The conversion is linear with an offset, so blending converted corners gives the same
        // point as converting a blended one.
        corners[i] = {ToClipX(kTerrainCorners[i][0], kTerrainSize), ToClipY(kTerrainCorners[i][1], kTerrainSize)};
    }
    device.Clear(target.View, kTerrainBackground);
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(device.CreateShader(HullShader()));
    device.SetShader(device.CreateShader(DomainShader()));
    device.SetShader(device.CreateShader(kPixelShader));
    device.SetInputLayout(device.CreateElementLayout({
        {0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
    }));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, corners), sizeof(corners[0]));
    // The patch list topologies are numbered in sequence, so 3 past one control point means four,
    // the count that the hull shader declares.
    device.SetTopology(
        static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 3));
    device.Draw(4);
    return target.Read(device);
}

} // namespace Host
