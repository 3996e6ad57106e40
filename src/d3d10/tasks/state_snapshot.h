// The copy of a switching device's software-pipeline state that a CPU draw freezes: its pieces read it on the workers
// while the application goes on changing the device's own record.
#pragma once

#include "dudi/objects/draw_state.h"

#include <cstdint>

namespace D3D10 {

// Copies `state` into `snapshot` as the draw reads it: the input assembler always, the output state only when the
// draw is rasterized, stream output only with a stream-output shader, and each stage whose shader is bound. The
// buffer bindings of `state` name their buffers by cloaking record (their handle); the snapshot gets each one's
// current software copy. 0, or 0x8007000E when a stage's arrays cannot be made, with the snapshot not to be used.
[[nodiscard]] uint32_t CopyCpuStateRecord(DUDI::SDrawState& snapshot, const DUDI::SDrawState& state);

// The level-of-detail clamp of every view of the binding, from the minimum levels of detail set on the resources.
void ComputeViewLodClamps(DUDI::SStageBinding& binding, const DUDI::CMinLodMap& lods);

// Whether the draw reaches the output merger: not when stream output runs with no stream rasterized, nor when
// neither a pixel shader nor depth or stencil would use what it rasterizes.
bool IsRasterizedToTargets(const DUDI::SDrawState& state);

// Whether the shaders that a draw of `state` runs on the software pipeline declare any shader-resource slot: the
// vertex shader, the hull and domain shaders when both are bound and a patch list is drawn, and a compiled geometry
// shader.
bool HasShaderCounts(const DUDI::SDrawState& state);

} // namespace D3D10
