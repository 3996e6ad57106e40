#pragma once

// Reading back the samples of a multisampled target one at a time.
#include "host/runtime/device.h"

#include <string>
#include <vector>

namespace Host {

// Draws the bound geometry into `loaded`, a target of the same size, so that each texel takes sample `sample` of the
// pixel of its place in the view of `samples` samples, whose channels are of `returnType` ("sint", "uint", "float"),
// and reads `loaded` back.
template <typename Texel>
std::vector<Texel> LoadSample(CDevice& device, const CShaderResourceView& view, const CResource& loaded,
                              uint32_t samples, const std::string& returnType, uint32_t sample)
{
    const std::string type = returnType + "," + returnType + "," + returnType + "," + returnType;
    device.SetRenderTargets({device.CreateRenderTargetView(loaded)});
    device.SetShader(device.CreateShader(
        "ps_4_0; dcl_resource_texture2dms(" + std::to_string(samples) + ") (" + type +
        ") t0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 1;"
        "ftoi r0.xy, v0.xyxx; mov r0.zw, l(0, 0, 0, 0); ldms o0.xyzw, r0.xyzw, t0.xyzw, l(" +
        std::to_string(sample) + "); ret"));
    device.SetShaderResource(Stage::Pixel, 0, view);
    device.Draw(3);
    device.SetShaderResource(Stage::Pixel, 0, {});
    return device.Read<Texel>(loaded);
}

} // namespace Host
