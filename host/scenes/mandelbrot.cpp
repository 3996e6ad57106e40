#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"

#include <cstring>

namespace Host {
namespace {

// Each thread follows z = z * z + c from zero for the point c of its pixel, which the constant buffer places, and
// colours the pixel by the steps that z took to leave the circle of radius 2.
constexpr std::string_view kComputeShader =
    "cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_typed_texture2d (float,float,float,float) u0;"
    "dcl_input vThreadID.xy; dcl_temps 4; dcl_thread_group 8, 8, 1;"
    "utof r0.xy, vThreadID.xyxx; mul r0.xy, r0.xyxx, cb0[0].zzzz; add r0.xy, r0.xyxx, cb0[0].xyxx;"
    "mov r1.xyz, l(0, 0, 0, 0);"
    "loop; uge r2.x, r1.z, cb0[0].w; breakc_nz r2.x; mul r2.y, r1.x, r1.x; mul r2.z, r1.y, r1.y;"
    "add r2.w, r2.y, r2.z; lt r3.x, l(4.0), r2.w; breakc_nz r3.x; mul r3.y, r1.x, r1.y; add r3.y, r3.y, r3.y;"
    "add r3.z, r2.y, -r2.z; add r1.x, r3.z, r0.x; add r1.y, r3.y, r0.y; iadd r1.z, r1.z, l(1); endloop;"
    "ishl r2.x, r1.z, l(3); umin r2.x, r2.x, l(255); ishl r2.y, r1.z, l(2); iadd r2.z, -r2.x, l(255);"
    "utof r2.xyz, r2.xyzx; mul r2.xyz, r2.xyzx, l(0.00392156886, 0.00392156886, 0.00392156886, 0);"
    "mov r2.w, l(1.0); store_uav_typed u0.xyzw, vThreadID.xyyy, r2; ret";

} // namespace

SPicture RenderMandelbrot(CDevice& device)
{
    const CResource image = device.CreateResource(
        {.Width = kMandelbrotSize, .Height = kMandelbrotSize, .Bind = D3D11_DDI_BIND_UNORDERED_ACCESS});
    const std::array<float, 4> place = {kMandelbrotCorner[0], kMandelbrotCorner[1], kMandelbrotStep, 0};
    std::array<uint32_t, 4> constants;
    std::memcpy(constants.data(), place.data(), sizeof(place));
    constants[3] = kMandelbrotSteps;
    device.SetConstantBuffer(Stage::Compute, 0, device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constants));
    device.SetUnorderedAccessView(Stage::Compute, 0, device.CreateUnorderedAccessView(image));
    device.SetShader(device.CreateShader(kComputeShader));
    device.Dispatch(kMandelbrotSize / 8, kMandelbrotSize / 8);

    // The copy draws, on the render pipeline, in the batch of the dispatch.
    const CTarget target(device, kMandelbrotSize, kMandelbrotSize);
    device.Copy(target.Resource, image);
    return target.Read(device);
}

} // namespace Host
