#include "d3d10/tasks/resource_walk.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/tasks/cpu_copy_sync.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"

namespace D3D10 {

namespace {

void ApplyToCopy(CpuCopyPhase phase, SDeviceLock& lock, DUDI::IResource* copy)
{
    if (!copy) {
        return;
    }
    switch (phase) {
    case CpuCopyPhase::Pin:
        static_cast<void>(copy->AcquireSubresource(0));
        break;
    case CpuCopyPhase::Release:
        if (auto* record = reinterpret_cast<SCloakingResource*>(static_cast<uintptr_t>(copy->GetOwner()))) {
            record->ReleaseCpuResource(*copy, 0);
        } else {
            static_cast<void>(copy->ReleaseSubresource(0));
        }
        break;
    case CpuCopyPhase::Map: {
        auto* record = reinterpret_cast<SCloakingResource*>(static_cast<uintptr_t>(copy->GetOwner()));
        if (!record) {
            break;
        }
        // The pieces of one draw map the same copies at once: one of them fills a copy, the others find it current.
        const std::lock_guard guard(record->m_Section);
        // A buffer kept in CPU memory whose copy the CPU wrote last holds bytes that the inner device's lacks.
        if (record->IsKeptInCpuMemory() && record->m_CpuCopyCurrent) {
            break;
        }
        if ((copy->IsSubresourceDirty(0) || !copy->GetSubresourceDataOrOverride(0)) &&
            FAILED(SyncBufferCopy(lock, *copy, true))) {
            const CDeviceLockScope call(lock);
            lock.pDevice->SetError(E_OUTOFMEMORY);
        }
        break;
    }
    case CpuCopyPhase::Unmap:
        break;
    }
}

bool ShaderUsesConstantBuffer(const DUDI::CShader& shader, uint32_t slot)
{
    return shader.m_DynamicConstantBufferIndex ||
           (slot < DUDI::kShaderConstantBufferSlots && shader.m_ConstantBufferDeclared[slot]);
}

void ApplyConstantBuffers(CpuCopyPhase phase, SDeviceLock& lock, const DUDI::SStageBinding& binding)
{
    if (!binding.Shader || !binding.ConstantBuffers) {
        return;
    }
    for (uint32_t slot = 0; slot < binding.ConstantBufferCount; ++slot) {
        if (ShaderUsesConstantBuffer(*binding.Shader, slot)) {
            ApplyToCopy(phase, lock, binding.ConstantBuffers[slot].Buffer);
        }
    }
}

} // namespace

void ApplyGeometryStageResources(CpuCopyPhase phase, SDeviceLock& lock, DUDI::SDrawState& snapshot,
                                 bool includeIndexBuffer)
{
    if (includeIndexBuffer) {
        ApplyToCopy(phase, lock, snapshot.IndexBuffer);
    }
    for (uint32_t slot = 0; slot < snapshot.VertexBufferSlotCount && slot < DUDI::kVertexBufferSlots; ++slot) {
        if (snapshot.VertexBufferBound[slot]) {
            ApplyToCopy(phase, lock, snapshot.VertexBuffers[slot].Buffer);
        }
    }
    for (const DUDI::Stage stage :
         {DUDI::Stage::Vertex, DUDI::Stage::Hull, DUDI::Stage::Domain, DUDI::Stage::Geometry}) {
        ApplyConstantBuffers(phase, lock, snapshot.Binding(stage));
    }
}

} // namespace D3D10
