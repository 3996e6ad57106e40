/*
 * Writes single bindings into the software pipeline's draw state, translating the driver's
 * resource records into the buffer copies that the pipeline reads. The slot functions drop a slot
 * out of range silently, store the entry and then let NoteSlotBinding update the bound marks and
 * the count, so the entry and its bookkeeping change together. A null record or object empties the
 * slot.
 */
#include "d3d10/cloaking/cpu_state_record.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"

#include <algorithm>

namespace D3D10 {

namespace {

// The record's own address serves as the handle, so it identifies the resource even when no buffer
// copy could be found.
uint64_t HandleOf(const SCloakingResource* record)
{
    return reinterpret_cast<uint64_t>(record);
}

// Null comes back for a missing record, a missing copy and a resource that is not a buffer.
DUDI::CBufferBase* AnyBufferCopyOf(SCloakingResource* record)
{
    return record ? dynamic_cast<DUDI::CBufferBase*>(record->GetCpuResource()) : nullptr;
}

} // namespace

DUDI::CBuffer* BufferCopyOf(SCloakingResource* record)
{
    return dynamic_cast<DUDI::CBuffer*>(AnyBufferCopyOf(record));
}

void SetStateVertexBuffer(DUDI::SDrawState& state, uint32_t slot, SCloakingResource* record, uint32_t stride,
                          uint32_t offset)
{
    if (slot >= DUDI::kVertexBufferSlots) {
        return;
    }
    state.VertexBuffers[slot] = {
        .Buffer = BufferCopyOf(record), .Handle = HandleOf(record), .Stride = stride, .Offset = offset};
    // Bound follows the record and not the copy: a resource whose copy is missing still occupies
    // its slot, with a null Buffer.
    DUDI::NoteSlotBinding(state.VertexBufferBound, state.VertexBufferSlotCount, slot, record != nullptr);
}

void SetStateIndexBuffer(DUDI::SDrawState& state, SCloakingResource* record, uint32_t format, uint32_t offset)
{
    state.IndexBuffer = BufferCopyOf(record);
    state.IndexBufferHandle = HandleOf(record);
    state.IndexFormat = format;
    state.IndexOffset = offset;
}

void SetStateConstantBuffer(DUDI::SDrawState& state, DUDI::Stage stage, uint32_t slot, SCloakingResource* record)
{
    DUDI::SStageBinding& binding = state.Binding(stage);
    // The capacity belongs to the stage, and a stage may have no array at all; either case ignores
    // the binding.
    if (slot >= binding.ConstantBufferCapacity || !binding.ConstantBuffers) {
        return;
    }
    binding.ConstantBuffers[slot] = {.Buffer = AnyBufferCopyOf(record), .Handle = HandleOf(record)};
    DUDI::NoteSlotBinding(binding.ConstantBufferBound, binding.ConstantBufferCount, slot, record != nullptr);
}

void SetStateShaderResource(DUDI::SDrawState& state, DUDI::Stage stage, uint32_t slot, DUDI::CShaderResourceView* view)
{
    DUDI::SStageBinding& binding = state.Binding(stage);
    if (slot >= binding.ViewCapacity || !binding.Views) {
        return;
    }
    binding.Views[slot].View = view;
    DUDI::NoteSlotBinding(binding.ViewBound, binding.ViewCount, slot, view != nullptr);
}

void SetStateSampler(DUDI::SDrawState& state, DUDI::Stage stage, uint32_t slot, DUDI::CSampler* sampler)
{
    DUDI::SStageBinding& binding = state.Binding(stage);
    if (slot >= binding.SamplerCapacity || !binding.Samplers) {
        return;
    }
    binding.Samplers[slot] = sampler;
    DUDI::NoteSlotBinding(binding.SamplerBound, binding.SamplerCount, slot, sampler != nullptr);
}

void SetStateStreamOutputTarget(DUDI::SDrawState& state, uint32_t slot, DUDI::CBuffer* target)
{
    if (slot >= DUDI::kStreamOutputTargets) {
        return;
    }
    DUDI::SStreamOutputTargets& output = state.StreamOutput;
    output.Targets[slot] = target;
    // Stream output keeps no bound marks of its own, so they are rebuilt from the targets. The new
    // target is stored first to be included: with slots 0 and 2 filled the array starts 1, 0, 1.
    uint8_t bound[DUDI::kStreamOutputTargets];
    for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
        bound[index] = output.Targets[index] ? 1 : 0;
    }
    DUDI::NoteSlotBinding(bound, output.Count, slot, target != nullptr);
}

void SetStateShaderWithInterfaces(DUDI::SDrawState& state, DUDI::Stage stage, DUDI::CShader* shader, uint32_t count,
                                  const uint32_t* ids, const uint32_t* pointerData)
{
    DUDI::SStageBinding& binding = state.Binding(stage);
    DUDI::SetStageInterfaces(binding, count, ids, pointerData);
    binding.Shader = shader;
    if (stage == DUDI::Stage::Geometry) {
        // Assigned on every change of the geometry program, so one without stream output, or null,
        // clears the previous one.
        state.StreamOutput.Shader = dynamic_cast<DUDI::CShaderWithStreamOutput*>(shader);
    }
}

void SetStateViewport(DUDI::SDrawState& state, uint32_t index, const D3D10_DDI_VIEWPORT& viewport)
{
    if (index >= DUDI::kViewportCount) {
        return;
    }
    const DUDI::SViewport copy = {viewport.TopLeftX, viewport.TopLeftY, viewport.Width,
                                  viewport.Height,   viewport.MinDepth, viewport.MaxDepth};
    // Both the list and the block must get the same values, so they are written from one copy.
    state.ViewportList[index] = copy;
    DUDI::SetViewport(state.ViewportBlock, index, copy);
}

} // namespace D3D10
