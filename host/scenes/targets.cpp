/*
 * Creates a colour target that binds itself when constructed, and reads its pixels back.
 */
#include "host/scenes/targets.h"

namespace Host {

// View is created from Resource, so Resource must stay declared before it in the struct.
CTarget::CTarget(CDevice& device, uint32_t width, uint32_t height, const CDepthStencilView& depth)
    : Width(width), Height(height),
      Resource(device.CreateResource(
          {.Width = width, .Height = height, .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE})),
      View(device.CreateRenderTargetView(Resource))
{
    device.SetRenderTargets({View}, depth);
    device.SetViewport(static_cast<float>(width), static_cast<float>(height));
}

SPicture CTarget::Read(CDevice& device) const
{
    return {Width, Height, device.Read<uint32_t>(Resource)};
}

} // namespace Host
