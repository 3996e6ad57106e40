// What the draws of the clipping tests share: vertices of a clip-space position and two floats more.
#pragma once

#include "host/runtime/device.h"

#include <string_view>

namespace Host {

// Binds the two shaders, no culling with the depth-clip setting, and a layout of a four-float element followed by a
// two-float one.
inline void BindClipSpaceDraw(CDevice& device, bool depthClip, std::string_view vertexShader,
                              std::string_view pixelShader)
{
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    rasterizer.DepthClipEnable = depthClip;
    device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
    device.SetShader(device.CreateShader(vertexShader));
    device.SetShader(device.CreateShader(pixelShader));
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
                                    {0, 16, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1}}));
}

} // namespace Host
