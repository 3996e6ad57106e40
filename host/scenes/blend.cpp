/*
 * Draws alpha-blended squares through a stencil mask into a multisampled target, resolves it and
 * returns the pixels. One vertex buffer holds the corners of a square and a second the offset and
 * colour of each instance, so both draws share the shaders and the input layout. The order
 * matters: the mask draw leaves the stencil values that the second draw tests, and the blend state
 * is set only after the mask is drawn.
 */
#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"

namespace Host {
namespace {

// Corners of a square of kBlendSquare pixels, moved by the instance's offset.
constexpr std::string_view kVertexShader =
    "vs_4_0; dcl_input v0.xy; dcl_input v1.xy; dcl_input v2.xyzw; dcl_output_siv o0.xyzw, position;"
    "dcl_output o1.xyzw; dcl_temps 1; add r0.xy, v0.xyxx, v1.xyxx;"
    "mad o0.xy, r0.xyxx, l(0.03125, -0.03125, 0, 0), l(-1.0, 1.0, 0, 0); mov o0.zw, l(0, 0, 0.5, 1.0);"
    "mov o1, v2; ret";
constexpr std::string_view kPixelShader = "ps_4_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";

struct SCorner {
    float X, Y;
};

// Depth is neither tested nor written. A sample that fails the stencil test leaves the stencil
// alone, and one that passes applies `pass`. Both faces get the same operations, so the winding of
// the triangles does not matter.
D3D10_DDI_DEPTH_STENCIL_DESC StencilDescription(D3D10_DDI_COMPARISON_FUNC test, D3D10_DDI_STENCIL_OP pass)
{
    const D3D10_DDI_DEPTH_STENCILOP_DESC face = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP, pass, test};
    return {false, D3D10_DDI_DEPTH_WRITE_MASK_ZERO, D3D10_DDI_COMPARISON_ALWAYS, true, true, true, 0xFF, 0xFF, face,
            face};
}

// Colour becomes source * alpha + target * (1 - alpha), while alpha is simply replaced by the
// source's. For example, 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.15 = 0.4.
D3D10_1_DDI_BLEND_DESC AlphaBlending()
{
    D3D10_1_DDI_BLEND_DESC description = kDefaultBlend;
    description.RenderTarget[0] = {true,
                                   D3D10_DDI_BLEND_SRC_ALPHA,
                                   D3D10_DDI_BLEND_INV_SRC_ALPHA,
                                   D3D10_DDI_BLEND_OP_ADD,
                                   D3D10_DDI_BLEND_ONE,
                                   D3D10_DDI_BLEND_ZERO,
                                   D3D10_DDI_BLEND_OP_ADD,
                                   0xF};
    return description;
}

} // namespace

std::span<const std::string_view> BlendShaders()
{
    static constexpr std::string_view kShaders[] = {kVertexShader, kPixelShader};
    return kShaders;
}

SPicture RenderBlend(CDevice& device)
{
    constexpr uint32_t kSamples = kBlendSampleCount;
    const CResource samples = device.CreateResource(
        {.Width = kBlendSize, .Height = kBlendSize, .SampleCount = kSamples, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    // Direct3D requires the depth-stencil view to have the same sample count as the render target
    // bound with it.
    const CResource stencil = device.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                                                     .Width = kBlendSize,
                                                     .Height = kBlendSize,
                                                     .SampleCount = kSamples,
                                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const CRenderTargetView target = device.CreateRenderTargetView(samples);
    const CDepthStencilView stencilView = device.CreateDepthStencilView(stencil);
    device.SetRenderTargets({target}, stencilView);
    device.SetViewport(kBlendSize, kBlendSize);
    device.Clear(target, kBlendBackground);
    // The stencil starts at 0, so the later EQUAL test shuts out what lies outside the mask only
    // if kBlendStencilReference is not 0.
    device.Clear(stencilView, 1.0f, 0);

    // In pixels, with y downwards. The vertex shader scales by 0.03125, which is 2/64, so x = 0,
    // 32 and 64 become -1, 0 and 1. That fits a target of 64 pixels a side; another size needs
    // another scale there.
    constexpr std::array<SCorner, 6> kSquare = {{
        {0, 0},
        {kBlendSquare, 0},
        {0, kBlendSquare},
        {kBlendSquare, 0},
        {kBlendSquare, kBlendSquare},
        {0, kBlendSquare},
    }};
    // No handle to the shaders, the layout or the buffers is kept here: being bound is what keeps
    // them alive.
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(device.CreateShader(kPixelShader));
    device.SetInputLayout(device.CreateElementLayout({
        {0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
        {1, offsetof(SBlendInstance, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_INSTANCE_DATA, 1, 1},
        {1, offsetof(SBlendInstance, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_INSTANCE_DATA, 1, 2},
    }));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kSquare), sizeof(SCorner));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

    // The mask: one square that writes its colour and sets the stencil.
    device.SetVertexBuffer(1, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kBlendMask), sizeof(SBlendInstance));
    device.SetDepthStencilState(
        device.CreateDepthStencilState(StencilDescription(D3D10_DDI_COMPARISON_ALWAYS, D3D10_DDI_STENCIL_OP_REPLACE)),
        kBlendStencilReference);
    // A plain draw is a single instance, so it takes its offset and colour from the first element
    // of slot 1.
    device.Draw(static_cast<uint32_t>(kSquare.size()));

    // The blended squares, one instance each, only where the mask has set the stencil.
    device.SetVertexBuffer(1, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, kBlendInstances),
                           sizeof(SBlendInstance));
    // KEEP leaves the mask as it was drawn, so overlapping squares all pass the same test and
    // blend over one another in instance order.
    device.SetDepthStencilState(
        device.CreateDepthStencilState(StencilDescription(D3D10_DDI_COMPARISON_EQUAL, D3D10_DDI_STENCIL_OP_KEEP)),
        kBlendStencilReference);
    device.SetBlendState(device.CreateBlendState(AlphaBlending()));
    device.DrawInstanced(static_cast<uint32_t>(kSquare.size()), static_cast<uint32_t>(kBlendInstances.size()));

    const CResource resolved = device.CreateResource({.Width = kBlendSize, .Height = kBlendSize});
    device.Resolve(resolved, samples);
    return {kBlendSize, kBlendSize, device.Read<uint32_t>(resolved)};
}

} // namespace Host
