#pragma once

#include "host/gpu/commands/held_state.h"
#include "host/gpu/messages/environment.h"

namespace Host::Gpu {

// One render target with its entry of the blend state.
class CBlender {
public:
    CBlender(const CHeldState& state, uint32_t targetIndex, const SSurface& surface);

    // The samples that alpha test and alpha to coverage let through.
    uint32_t CoverageOf(SValue alpha, uint32_t samples) const;

    // The address's slice counts from the view's first. Outside the surface nothing happens.
    void Write(STexelAddress address, const SRenderTargetWrite::SPixel& pixel, bool hasSecondColor) const;

private:
    float Blend(uint32_t channel, const SRenderTargetWrite::SPixel& pixel, bool hasSecondColor,
                const Texel& stored) const;
    float Clamped(float value) const;

    const CHeldState& m_State;
    const SSurface& m_Surface;
    const SFormat* m_Format = nullptr; // null for a null surface
    std::array<uint32_t, 2> m_Entry;
    uint32_t m_WriteMask = 0;
    bool m_Blends = false;
    std::array<uint32_t, 6> m_Calculator{};
};

} // namespace Host::Gpu
