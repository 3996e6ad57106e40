/*
 * Fills a draw's snapshot from a state record and turns the buffer handles into pointers to
 * software copies on the way. CopyCpuStateRecord drives the work: input assembler, output state
 * and stream output first, which report no error, then the stages one by one, where making a
 * binding's arrays can fail. What the draw won't use is marked with a null shader or null views
 * instead of being skipped, so nothing from earlier contents of the snapshot passes for bound.
 * IsRasterizedToTargets and HasShaderCounts only read a state record; the first also decides how
 * much output state is copied.
 */
#include "d3d10/tasks/state_snapshot.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"
#include "platform/ddi/states.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace D3D10 {

namespace {

// The most detailed level a view may be clamped to, and what a clamp past the view's last level becomes.
constexpr float kLodClampLimit = 14.0f;
// The patch-list topologies have consecutive values, so a range test between these two covers all
// 32 control-point counts.
constexpr auto kFirstPatchList = static_cast<uint32_t>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST);
constexpr auto kLastPatchList = static_cast<uint32_t>(D3D11_DDI_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST);

// The current software copy of the buffer whose cloaking record a binding holds.
template <typename TBuffer>
TBuffer* CurrentCopy(uint64_t handle)
{
    // A handle is the address of its record held as an integer. The result is null for a zero
    // handle, and also when the record's resource isn't a TBuffer, since the cast is checked at
    // run time.
    auto* record = reinterpret_cast<SCloakingResource*>(static_cast<uintptr_t>(handle));
    return record ? dynamic_cast<TBuffer*>(record->GetCpuResource()) : nullptr;
}

template <typename T>
void CopyEntries(T* destination, const T* source, uint32_t count)
{
    // memcpy must not be given a null pointer even for zero bytes, so the test lets an array be
    // absent when its count is 0.
    if (count != 0) {
        std::memcpy(destination, source, sizeof(T) * count);
    }
}

uint32_t CopyStageBinding(DUDI::SStageBinding& destination, const DUDI::SStageBinding& source)
{
    destination.Shader = source.Shader;
    // The arrays are made on first use and kept for later copies; a non-null ConstantBuffers
    // stands for all of them. On failure the shader set above is cleared again, so the stage
    // doesn't look bound without arrays behind it.
    if (!destination.ConstantBuffers && DUDI::AllocateStageBindingArrays(destination) != 0) {
        destination.Shader = nullptr;
        return static_cast<uint32_t>(E_OUTOFMEMORY);
    }
    // Each count is cut to what the destination can hold, and the cut count is what gets stored
    // below. A source count of 20 with a capacity of 16 copies 16 entries and records 16, so a
    // loop up to the count stays inside the array.
    const uint32_t constantBuffers = std::min(source.ConstantBufferCount, destination.ConstantBufferCapacity);
    const uint32_t samplers = std::min(source.SamplerCount, destination.SamplerCapacity);
    const uint32_t views = std::min(source.ViewCount, destination.ViewCapacity);
    const uint32_t interfaces = std::min(source.InterfaceCount, DUDI::kInterfaceEntries);
    CopyEntries(destination.ConstantBuffers, source.ConstantBuffers, constantBuffers);
    CopyEntries(destination.ConstantBufferBound, source.ConstantBufferBound, constantBuffers);
    CopyEntries(destination.Samplers, source.Samplers, samplers);
    CopyEntries(destination.SamplerBound, source.SamplerBound, samplers);
    CopyEntries(destination.Views, source.Views, views);
    CopyEntries(destination.ViewBound, source.ViewBound, views);
    for (uint32_t array = 0; array < 2; ++array) {
        if (source.InterfaceArrays[array]) {
            CopyEntries(destination.InterfaceArrays[array], source.InterfaceArrays[array], interfaces);
        }
    }
    destination.ConstantBufferCount = constantBuffers;
    destination.SamplerCount = samplers;
    destination.ViewCount = views;
    destination.InterfaceCount = interfaces;
    // Must follow the copy above, which would overwrite the resolved pointers. An entry without a
    // handle keeps the Buffer pointer copied from the source.
    for (uint32_t slot = 0; slot < constantBuffers; ++slot) {
        DUDI::SConstantBufferEntry& entry = destination.ConstantBuffers[slot];
        if (entry.Handle != 0) {
            entry.Buffer = CurrentCopy<DUDI::CBufferBase>(entry.Handle);
        }
    }
    return 0;
}

// A geometry stage runs only a shader that the CPU compiler built.
bool StageRuns(const DUDI::SDrawState& state, DUDI::Stage stage)
{
    const DUDI::CShader* shader = state.Binding(stage).Shader;
    return shader && (stage != DUDI::Stage::Geometry || shader->m_Compiled);
}

void CopyInputAssembler(DUDI::SDrawState& snapshot, const DUDI::SDrawState& state)
{
    snapshot.IndexBufferHandle = state.IndexBufferHandle;
    snapshot.IndexBuffer =
        state.IndexBufferHandle != 0 ? CurrentCopy<DUDI::CBuffer>(state.IndexBufferHandle) : state.IndexBuffer;
    snapshot.IndexFormat = state.IndexFormat;
    snapshot.IndexOffset = state.IndexOffset;
    std::copy(std::begin(state.VertexBuffers), std::end(state.VertexBuffers), std::begin(snapshot.VertexBuffers));
    std::copy(std::begin(state.VertexBufferBound), std::end(state.VertexBufferBound),
              std::begin(snapshot.VertexBufferBound));
    snapshot.VertexBufferSlotCount = state.VertexBufferSlotCount;
    snapshot.Topology = state.Topology;
    snapshot.InputLayout = state.InputLayout;
    // Goes over every slot, not just VertexBufferSlotCount, because the whole array was copied and
    // each handle in it needs its current buffer.
    for (uint32_t slot = 0; slot < DUDI::kVertexBufferSlots; ++slot) {
        DUDI::SVertexBufferBinding& binding = snapshot.VertexBuffers[slot];
        if (binding.Handle != 0) {
            binding.Buffer = CurrentCopy<DUDI::CBuffer>(binding.Handle);
        }
    }
}

void CopyOutputState(DUDI::SDrawState& snapshot, const DUDI::SDrawState& state)
{
    snapshot.FillMode = state.FillMode;
    snapshot.CullMode = state.CullMode;
    snapshot.FrontCounterClockwise = state.FrontCounterClockwise;
    std::copy(std::begin(state.ViewportList), std::end(state.ViewportList), std::begin(snapshot.ViewportList));
    snapshot.ViewportBlock = state.ViewportBlock;
    // Fill mode, culling and viewports are already copied at this point, whatever the answer. The
    // views are nulled so that the snapshot names no target that this draw doesn't reach.
    if (!IsRasterizedToTargets(state)) {
        snapshot.DepthEnable = 0;
        snapshot.StencilEnable = 0;
        snapshot.DepthClipEnable = 0;
        std::fill(std::begin(snapshot.OutputViews), std::end(snapshot.OutputViews), nullptr);
        snapshot.DepthStencilView = nullptr;
        return;
    }
    snapshot.DepthEnable = state.DepthEnable;
    snapshot.StencilEnable = state.StencilEnable;
    snapshot.DepthClipEnable = state.DepthClipEnable;
    std::copy(std::begin(state.OutputViews), std::end(state.OutputViews), std::begin(snapshot.OutputViews));
    snapshot.DepthStencilView = state.DepthStencilView;
}

void CopyStreamOutput(DUDI::SDrawState& snapshot, const DUDI::SDrawState& state)
{
    const DUDI::CShaderWithStreamOutput* shader = state.StreamOutput.Shader;
    if (shader && shader->m_hasOutput) {
        snapshot.StreamOutput = state.StreamOutput;
    } else {
        // Only the shader is cleared; the other stream-output fields keep their old values and
        // mean nothing while it is null.
        snapshot.StreamOutput.Shader = nullptr;
    }
}

} // namespace

bool IsRasterizedToTargets(const DUDI::SDrawState& state)
{
    const DUDI::CShaderWithStreamOutput* shader = state.StreamOutput.Shader;
    // All three conditions are needed: a stream-output shader that still has a rasterized stream
    // falls through to the test below.
    if (shader && shader->m_hasOutput && shader->m_rasterizedStream == DUDI::kNoRasterizedStream) {
        return false;
    }
    return state.Binding(DUDI::Stage::Pixel).Shader || state.DepthEnable || state.StencilEnable;
}

void ComputeViewLodClamps(DUDI::SStageBinding& binding, const DUDI::CMinLodMap& lods)
{
    for (uint32_t slot = 0; slot < binding.ViewCount; ++slot) {
        DUDI::SViewEntry& entry = binding.Views[slot];
        if (!entry.View) {
            entry.MinLod = 0.0f;
            entry.MinLevel = 0;
            continue;
        }
        const auto identity = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry.View->GetResource()));
        // The minimum is looked up by the resource's address and counts the resource's levels,
        // while the clamp counts from the view's first level. A minimum of 3.5 on a view that
        // starts at level 2 gives 1.5, hence MinLod 1.5 and MinLevel 1.
        const float lod = lods.Lookup(identity) - static_cast<float>(entry.View->GetMostDetailedMip());
        // In a view of 3 levels the last is 2: a clamp of 2.5 becomes 14 in both fields, while
        // exactly 2 is kept.
        if (lod > static_cast<float>(entry.View->GetMipLevels()) - 1.0f) {
            entry.MinLod = kLodClampLimit;
            entry.MinLevel = static_cast<uint32_t>(kLodClampLimit);
            continue;
        }
        // A minimum below the view's first level comes out negative and becomes 0, which clamps
        // nothing.
        entry.MinLod = lod > 0.0f ? std::min(lod, kLodClampLimit) : 0.0f;
        entry.MinLevel = static_cast<uint32_t>(std::floor(entry.MinLod));
    }
}

bool HasShaderCounts(const DUDI::SDrawState& state)
{
    const auto countOf = [&](DUDI::Stage stage) {
        const DUDI::CShader* shader = state.Binding(stage).Shader;
        return shader ? shader->m_ResourceSlotCount : 0u;
    };
    uint64_t count = countOf(DUDI::Stage::Vertex);
    const bool tessellated = state.Binding(DUDI::Stage::Hull).Shader && state.Binding(DUDI::Stage::Domain).Shader &&
                             state.Topology >= kFirstPatchList && state.Topology <= kLastPatchList;
    if (tessellated) {
        count += countOf(DUDI::Stage::Hull) + countOf(DUDI::Stage::Domain);
    }
    // Unlike the other stages, a bound geometry shader counts only once compiled, the same test
    // that decides whether CopyCpuStateRecord copies the stage.
    if (StageRuns(state, DUDI::Stage::Geometry)) {
        count += countOf(DUDI::Stage::Geometry);
    }
    return count != 0;
}

uint32_t CopyCpuStateRecord(DUDI::SDrawState& snapshot, const DUDI::SDrawState& state)
{
    CopyInputAssembler(snapshot, state);
    CopyOutputState(snapshot, state);
    CopyStreamOutput(snapshot, state);
    for (uint32_t index = 0; index < static_cast<uint32_t>(DUDI::Stage::Count); ++index) {
        const auto stage = static_cast<DUDI::Stage>(index);
        if (!StageRuns(state, stage)) {
            snapshot.Binding(stage).Shader = nullptr;
            continue;
        }
        const uint32_t result = CopyStageBinding(snapshot.Binding(stage), state.Binding(stage));
        if (result != 0) {
            // Stages after the failing one are left as they were, so the snapshot is a mix of old
            // and new state.
            return result;
        }
        // Pixel-stage views, and all views when no minimum is set, keep the clamp values copied
        // from the state.
        if (stage != DUDI::Stage::Pixel && !state.MinLods.IsEmpty()) {
            ComputeViewLodClamps(snapshot.Binding(stage), state.MinLods);
        }
    }
    return 0;
}

} // namespace D3D10
