#pragma once

#include "d3d10/device/device_interface.h"

#include <algorithm>
#include <array>

namespace D3D10 {

// What the square in the corner of a presented frame is made from.
struct SPathIndicator {
    static constexpr int32_t kSize = 16;

    IndicatorKind Bound = IndicatorKind::Plain; // What a draw with the bound geometry shader counts as.
    IndicatorKind Frame = IndicatorKind::Plain; // The highest kind of this frame's draws.
    bool CpuPathActive = false;
    std::array<CRef<CResource>, 4> Textures; // By kind, made on first use.

    // Every draw of the frame that was issued, also one that failed; not one that the predicate skipped.
    void NoteDraw() { Frame = std::max(Frame, Bound); }

    // What the frame that ends now is shown as; the next one starts plain.
    IndicatorKind EndFrame()
    {
        const IndicatorKind kind = CpuPathActive ? IndicatorKind::CpuPath : Frame;
        Frame = IndicatorKind::Plain;
        return kind;
    }
};

} // namespace D3D10
