// The walk over the resources bound in a draw's state snapshot that pins their CPU copies when the draw is recorded,
// brings them up to date before a piece runs, and releases them when the draw retires.
#pragma once

#include "d3d10/cloaking/device_lock.h"

#include <cstdint>

namespace DUDI {
class CShader;
struct SDrawState;
} // namespace DUDI

namespace D3D10 {

enum class CpuCopyPhase : uint32_t { Pin = 0, Release = 1, Map = 2, Unmap = 3 };

// Whether the draw reads the vertex buffer of a slot: one is bound there, below the bound count, and the input layout
// fetches from the slot. A buffer bound where no element reads is neither pinned nor brought up to date.
[[nodiscard]] bool ReadsVertexBuffer(const DUDI::SDrawState& snapshot, uint32_t slot);

// Whether a stage's shader reads the constant buffer, or the view, of a slot: it declares the slot or indexes its
// buffers or views dynamically.
[[nodiscard]] bool ShaderUsesConstantBuffer(const DUDI::CShader& shader, uint32_t slot);
[[nodiscard]] bool ShaderUsesView(const DUDI::CShader& shader, uint32_t slot);

// Whether the draw runs the hull and domain stages: they run only on patches, and only as a pair.
[[nodiscard]] bool TessellatesPatches(const DUDI::SDrawState& snapshot);

// The index buffer (when asked), the vertex buffers the layout reads, and the shader resources and constant buffers of
// the vertex stage, of the hull and domain stages when both are bound and the topology is a patch list, and of the
// geometry stage when it is bound. A map also brings the views that a stage reads up to date. Pin takes one use of
// each copy and release gives it back; map fills a stale or empty copy from the inner device's resource. A map that
// cannot fill a copy loses the piece and gives the device up, leaves the copy stale and answers false, which tells the
// piece not to draw from it; every other copy is mapped all the same, so that the unmap balances it. The other phases
// answer true.
bool ApplyGeometryStageResources(CpuCopyPhase phase, SDeviceLock& lock, DUDI::SDrawState& snapshot,
                                 bool includeIndexBuffer);

// When the draw is rasterized and a pixel shader is bound: the subresources of its shader resources (pin and release
// only), then its constant buffers.
void ApplyPixelStageResources(CpuCopyPhase phase, SDeviceLock& lock, DUDI::SDrawState& snapshot);

// When the draw is rasterized and a pixel shader is bound or depth or stencil is on: the subresources of the
// depth-stencil view, then of the render targets the pixel shader may write (pin and release only).
void ApplyOutputMergerResources(CpuCopyPhase phase, DUDI::SDrawState& snapshot);

} // namespace D3D10
