// What every scene needs: a target to draw into, and the way from pixels to the clip space of a full viewport.
#pragma once

#include "host/scenes/scenes.h"

namespace Host {

// In clip space, for a viewport of the whole picture.
constexpr float ToClipX(float x, uint32_t width)
{
    return 2.0f * x / static_cast<float>(width) - 1.0f;
}
constexpr float ToClipY(float y, uint32_t height)
{
    return 1.0f - 2.0f * y / static_cast<float>(height);
}

// An R8G8B8A8 target, bound alone with a viewport of all of it.
struct CTarget {
    CTarget(CDevice& device, uint32_t width, uint32_t height, const CDepthStencilView& depth = {});

    SPicture Read(CDevice& device) const;

    uint32_t Width, Height;
    CResource Resource;
    CRenderTargetView View;
};

// Binds all that the triangle is drawn with, also an index buffer of its three vertices, and clears its target; the
// caller draws.
CTarget PrepareTriangle(CDevice& device);

} // namespace Host
