// The operations through which the switching device writes single bindings into the software pipeline's state
// record. The record keeps the cloaking record of each bound buffer beside the copy current when it was bound, so that
// a snapshot can take the copy that is current at its draw.
#pragma once

#include "dudi/objects/draw_state.h"
#include "platform/ddi/states.h"

#include <cstdint>

namespace DUDI {
class CShader;
}

namespace D3D10 {

struct SCloakingResource;

// Each setter ignores a slot past its table.
void SetStateVertexBuffer(DUDI::SDrawState& state, uint32_t slot, SCloakingResource* record, uint32_t stride,
                          uint32_t offset);
void SetStateIndexBuffer(DUDI::SDrawState& state, SCloakingResource* record, uint32_t format, uint32_t offset);
void SetStateConstantBuffer(DUDI::SDrawState& state, DUDI::Stage stage, uint32_t slot, SCloakingResource* record);
void SetStateShaderResource(DUDI::SDrawState& state, DUDI::Stage stage, uint32_t slot, DUDI::CShaderResourceView* view);
void SetStateSampler(DUDI::SDrawState& state, DUDI::Stage stage, uint32_t slot, DUDI::CSampler* sampler);
void SetStateStreamOutputTarget(DUDI::SDrawState& state, uint32_t slot, DUDI::CBuffer* target);
// The stage's shader with `count` entries of each class-instance array (none when either is null, and at most the
// record holds); the geometry stage's is also the stream-output shader.
void SetStateShaderWithInterfaces(DUDI::SDrawState& state, DUDI::Stage stage, DUDI::CShader* shader, uint32_t count,
                                  const uint32_t* ids, const uint32_t* pointerData);
// Viewport `index` as given, and the clip stage's transform derived from it.
void SetStateViewport(DUDI::SDrawState& state, uint32_t index, const D3D10_DDI_VIEWPORT& viewport);

// The buffer copy that a record's binding reads: its record's current counterpart.
DUDI::CBuffer* BufferCopyOf(SCloakingResource* record);

} // namespace D3D10
