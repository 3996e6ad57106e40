#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// What decides a viewport's scissor rectangle besides the viewport itself.
struct SScissorInputs {
    const SBounds<int32_t>* Scissor = nullptr; // The application's rectangle, when scissoring is enabled.
    SRange<int32_t> Coordinates;               // What a rectangle's corners can hold.
    bool PixelStageRuns = true;
};

// The rectangle that nothing passes.
inline constexpr SBounds<int32_t> kEmptyScissor = {1, 0, 1, 0};

// The pixels whose centres a viewport holds, both corners inclusive. Both edges come from the unclamped origin and are
// then clamped, so that a viewport that starts left of or above the target keeps its far edge. A viewport without width
// or height covers the whole coordinate range; one that lies wholly outside the range covers nothing.
SBounds<int32_t> ComputeScissor(const SViewport& viewport, const SScissorInputs& inputs);

// Rebuilds the guardband of every viewport with an extent, and marks those that changed.
void BuildClipViewports(SWelkStateProcessorContext& record);

// Rebuilds the scissor rectangle of every viewport into the images and the effective scissors, and marks them.
void BuildScissorRectangles(SWelkStateProcessorContext& record);

// Rebuilds the drawing rectangle from the recorded one, which cannot start at a negative pixel.
void BuildDrawingRectangle(SWelkStateProcessorContext& record);

} // namespace Orrin3D
