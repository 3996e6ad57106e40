#pragma once

// Reading back the samples of a multisampled target one at a time.
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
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

// The standard sample positions, in sixteenths of a pixel from its centre.
struct SSampleOffset {
    int32_t X, Y;
};
constexpr std::array<SSampleOffset, 2> kTwoSamples = {{{4, 4}, {-4, -4}}};
constexpr std::array<SSampleOffset, 4> kFourSamples = {{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}}};
constexpr std::array<SSampleOffset, 8> kEightSamples = {
    {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}}};

// The standard patterns of the sample counts that the generation offers: four, and on Ryss eight.
inline std::vector<std::span<const SSampleOffset>> PatternsOf(const SRun& run)
{
    std::vector<std::span<const SSampleOffset>> patterns = {kFourSamples};
    if (std::string_view(run.Profile) != "welk") {
        patterns.push_back(kEightSamples);
    }
    return patterns;
}

} // namespace Host
