#pragma once

#include "host/gpu/commands/held_state.h"
#include "host/gpu/surfaces/surface.h"

namespace Host::Gpu {

// The comparison codes of the depth, stencil and alpha tests; the incoming value stands on the left.
bool Compare(uint32_t function, double incoming, double stored);

// The unit of the constant depth bias for a depth format's code.
double DepthResolution(uint32_t format, double largestDepth);

// The depth and stencil tests over their buffers.
class CDepthStencil {
public:
    CDepthStencil(const CHeldState& state, uint32_t samples);

    // Tests one sample and updates the buffers. The address's slice counts from the view's first.
    bool Test(STexelAddress address, float depth, bool isBackFacing) const;

    bool UsesDepth() const { return m_TestsDepth || m_WritesDepth; }

private:
    void DecodeBuffers(const CHeldState& state, uint32_t samples);
    uint8_t& StencilAt(const STexelAddress& address) const;

    std::array<uint32_t, 3> m_Image{};
    uint32_t m_References = 0;
    SSurface m_Depth;
    SSurface m_Stencil; // null if the stencil lies with the depth
    uint32_t m_Level = 0;
    bool m_TestsDepth = false;
    bool m_WritesDepth = false;
    bool m_TestsStencil = false;
    bool m_WritesStencil = false;
};

} // namespace Host::Gpu
