#include "d3d10/tasks/resource_walk.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/tasks/cpu_copy_sync.h"
#include "dudi/ia/topology.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"

namespace D3D10 {

namespace {

// A map answers whether the copy holds the contents that the piece reads; the other phases always do.
bool ApplyToCopy(CpuCopyPhase phase, SDeviceLock& lock, DUDI::IResource* copy)
{
    if (!copy) {
        return true;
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
            MarkRemoved(lock);
            return false;
        }
        break;
    }
    case CpuCopyPhase::Unmap:
        break;
    }
    return true;
}

// A copy that is filled (`CopiesConstantsIn`) and has no current contents takes the buffer's bytes into its own
// storage; any other copy is mapped through its record for the piece and unmapped after it. A map answers whether the
// copy can be read.
bool ApplyToConstantBuffer(CpuCopyPhase phase, SDeviceLock& lock, DUDI::CBufferBase& copy)
{
    SCloakingResource* record = SCloakingResource::OwnerOf(copy);
    if (!record || (phase != CpuCopyPhase::Map && phase != CpuCopyPhase::Unmap)) {
        return ApplyToCopy(phase, lock, &copy);
    }
    const bool copyIn = CopiesConstantsIn(copy);
    if (phase == CpuCopyPhase::Unmap) {
        if (!copyIn) {
            record->EndCpuAccess(copy, 0);
        }
        return true;
    }
    if (!copyIn) {
        // A refused map keeps its pin, which the unmap gives back, so the other slots are still mapped.
        if (!record->BeginCpuAccess(copy, 0, D3D10_DDI_MAP_READ)) {
            MarkRemoved(lock);
            return false;
        }
        return true;
    }
    // The pieces of one draw map the same copies at once: one of them fills a copy, the others find it current.
    const std::lock_guard guard(record->m_Section);
    if (record->IsKeptInCpuMemory() && record->m_CpuCopyCurrent) {
        return true;
    }
    if ((copy.IsSubresourceDirty(0) || !copy.GetSubresourceDataOrOverride(0)) && record->GetResource() &&
        FAILED(CopyConstantBufferIn(lock, copy, *record->GetResource()))) {
        MarkRemoved(lock);
        return false;
    }
    return true;
}

// Every used slot is mapped, also after one that fails, so that the unmap that follows ends each of them.
bool ApplyConstantBuffers(CpuCopyPhase phase, SDeviceLock& lock, const DUDI::SStageBinding& binding)
{
    if (!binding.Shader || !binding.ConstantBuffers) {
        return true;
    }
    bool ready = true;
    for (uint32_t slot = 0; slot < binding.ConstantBufferCount; ++slot) {
        DUDI::CBufferBase* copy = binding.ConstantBuffers[slot].Buffer;
        if (copy && ShaderUsesConstantBuffer(*binding.Shader, slot)) {
            ready = ApplyToConstantBuffer(phase, lock, *copy) && ready;
        }
    }
    return ready;
}

// Calls `visit` with every used slot's view of a stage whose shader declares shader resources.
template <typename Visit>
void ForEachUsedView(const DUDI::SStageBinding& binding, Visit visit)
{
    if (!binding.Shader || !binding.Shader->m_UsesResources || !binding.Views) {
        return;
    }
    for (uint32_t slot = 0; slot < binding.ViewCount; ++slot) {
        if (binding.ViewBound[slot] && binding.Views[slot].View && ShaderUsesView(*binding.Shader, slot)) {
            visit(*binding.Views[slot].View);
        }
    }
}

// Pin takes one use of each subresource of mips [firstMip, firstMip + mips) in slices [firstSlice, firstSlice +
// slices), release gives them back; the other phases leave them.
void ApplyToRange(CpuCopyPhase phase, DUDI::IResource* copy, uint32_t firstMip, uint32_t mips, uint32_t firstSlice,
                  uint32_t slices)
{
    if (!copy || (phase != CpuCopyPhase::Pin && phase != CpuCopyPhase::Release)) {
        return;
    }
    const uint32_t levels = copy->GetMipLevels();
    const uint32_t count = copy->GetSubresourceCount();
    auto* record = reinterpret_cast<SCloakingResource*>(static_cast<uintptr_t>(copy->GetOwner()));
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t mip = 0; mip < mips; ++mip) {
            const uint32_t subresource = levels * (firstSlice + slice) + firstMip + mip;
            if (subresource >= count) {
                continue;
            }
            if (phase == CpuCopyPhase::Pin) {
                static_cast<void>(copy->AcquireSubresource(subresource));
            } else if (record) {
                // The range's own uses keep the copy alive until its last one: only that release can delete it.
                record->ReleaseCpuResource(*copy, subresource);
            } else {
                static_cast<void>(copy->ReleaseSubresource(subresource));
            }
        }
    }
}

void ApplyToViewRange(CpuCopyPhase phase, const DUDI::CShaderResourceView& view)
{
    ApplyToRange(phase, view.GetResource(), view.GetMostDetailedMip(), view.GetMipLevels(), view.GetFirstArraySlice(),
                 view.GetArraySize());
}

// Calls `visit` with each subresource that the view covers.
template <typename Visit>
void ForEachViewSubresource(const DUDI::CShaderResourceView& view, const DUDI::IResource& copy, Visit visit)
{
    const uint32_t levels = copy.GetMipLevels();
    for (uint32_t slice = 0; slice < view.GetArraySize(); ++slice) {
        for (uint32_t mip = 0; mip < view.GetMipLevels(); ++mip) {
            const uint32_t subresource = (view.GetFirstArraySlice() + slice) * levels + view.GetMostDetailedMip() + mip;
            if (subresource < copy.GetSubresourceCount()) {
                visit(subresource);
            }
        }
    }
}

// A view that a geometry stage reads. The CPU reads a resource in linear memory where it lies, through a mapping
// that each piece holds; any other copy is separate storage that the map brings up to date and that the stage only
// reads, so nothing is written back. A map answers whether the view can be read: a copy left without storage or
// without the resource's contents cannot. The piece then draws nothing, work lost after its draw was answered, which
// gives the device up: a draw or a flush may report no other failure than a removed device.
bool ApplyToReadView(CpuCopyPhase phase, SDeviceLock& lock, DUDI::CShaderResourceView& view)
{
    DUDI::IResource* copy = view.GetResource();
    SCloakingResource* record = copy ? SCloakingResource::OwnerOf(*copy) : nullptr;
    if (!record || !record->GetResource()) {
        return true;
    }
    if (phase == CpuCopyPhase::Pin) {
        // From now on the device keeps the copy's own rows current through the updates it makes.
        copy->SetShadowFlag(1);
    }
    bool ready = true;
    if (IsReadInPlace(*record->GetResource())) {
        ForEachViewSubresource(view, *copy, [&](uint32_t subresource) {
            switch (phase) {
            case CpuCopyPhase::Pin:
                static_cast<void>(copy->AcquireSubresource(subresource));
                break;
            case CpuCopyPhase::Release:
                record->ReleaseCpuResource(*copy, subresource);
                break;
            case CpuCopyPhase::Map:
                // A refused map keeps its pin, which the unmap gives back.
                if (!record->BeginCpuAccess(*copy, subresource, D3D10_DDI_MAP_READ)) {
                    ready = false;
                }
                break;
            case CpuCopyPhase::Unmap:
                record->EndCpuAccess(*copy, subresource);
                break;
            }
        });
        if (!ready) {
            MarkRemoved(lock);
        }
        return ready;
    }
    if (phase == CpuCopyPhase::Pin || phase == CpuCopyPhase::Release) {
        // The copy takes the resource's contents only when the draw runs: until then the draw's uses of the
        // subresources make a map, an update or a copy that writes them wait for it.
        ApplyToViewRange(phase, view);
        return true;
    }
    if (phase != CpuCopyPhase::Map) {
        return true;
    }
    // The pieces of one draw map the same views at once.
    const std::lock_guard guard(record->m_Section);
    const HRESULT result = SyncViewCpuCopy(lock, view, true);
    // Samples in a layout that the gather does not know keep the draw on the graphics processor, so they do not
    // reach here; they are no shortage of memory.
    if (FAILED(result) && result != E_NOTIMPL) {
        MarkRemoved(lock);
    }
    return SUCCEEDED(result);
}

// Whether the draw reaches the rasterizer: not when stream output is on and no stream is rasterized.
bool IsRasterized(const DUDI::SDrawState& snapshot)
{
    const DUDI::CShaderWithStreamOutput* output = snapshot.StreamOutput.Shader;
    return !output || !output->m_hasOutput || output->m_rasterizedStream != DUDI::kNoRasterizedStream;
}

} // namespace

bool ShaderUsesConstantBuffer(const DUDI::CShader& shader, uint32_t slot)
{
    return shader.m_DynamicConstantBufferIndex ||
           (slot < DUDI::kShaderConstantBufferSlots && shader.m_ConstantBufferDeclared[slot]);
}

bool ShaderUsesView(const DUDI::CShader& shader, uint32_t slot)
{
    return shader.m_DynamicResourceIndex || (slot < DUDI::kShaderResourceSlots && shader.m_ResourceSlotDeclared[slot]);
}

void ApplyPixelStageResources(CpuCopyPhase phase, SDeviceLock& lock, DUDI::SDrawState& snapshot)
{
    const DUDI::SStageBinding& pixel = snapshot.Binding(DUDI::Stage::Pixel);
    if (!IsRasterized(snapshot) || !pixel.Shader) {
        return;
    }
    ForEachUsedView(pixel, [&](const DUDI::CShaderResourceView& view) { ApplyToViewRange(phase, view); });
    static_cast<void>(ApplyConstantBuffers(phase, lock, pixel));
}

void ApplyOutputMergerResources(CpuCopyPhase phase, DUDI::SDrawState& snapshot)
{
    const bool depthOrStencil = snapshot.DepthEnable || snapshot.StencilEnable;
    if (!IsRasterized(snapshot) || (!snapshot.Binding(DUDI::Stage::Pixel).Shader && !depthOrStencil)) {
        return;
    }
    const auto applyToTarget = [&](const DUDI::IResourceView* view) {
        if (const auto* target = dynamic_cast<const DUDI::CTargetView*>(view)) {
            ApplyToRange(phase, target->m_Resource, target->m_MipSlice, 1, target->m_FirstArraySlice,
                         target->m_ArraySize);
        }
    };
    applyToTarget(snapshot.DepthStencilView);
    // The pixel shader's twin does not say which targets it writes: every bound one counts.
    if (snapshot.Binding(DUDI::Stage::Pixel).Shader) {
        for (const DUDI::IResourceView* view : snapshot.OutputViews) {
            applyToTarget(view);
        }
    }
}

bool ReadsVertexBuffer(const DUDI::SDrawState& snapshot, uint32_t slot)
{
    const DUDI::CElementLayout* layout = snapshot.InputLayout;
    return slot < snapshot.VertexBufferSlotCount && slot < DUDI::kVertexBufferSlots && slot < DUDI::kInputSlots &&
           snapshot.VertexBufferBound[slot] && layout && layout->m_SlotRecords[slot].Used;
}

bool TessellatesPatches(const DUDI::SDrawState& snapshot)
{
    return DUDI::IsPatchList(snapshot.Topology) && snapshot.Binding(DUDI::Stage::Hull).Shader &&
           snapshot.Binding(DUDI::Stage::Domain).Shader;
}

bool ApplyGeometryStageResources(CpuCopyPhase phase, SDeviceLock& lock, DUDI::SDrawState& snapshot,
                                 bool includeIndexBuffer)
{
    bool ready = !includeIndexBuffer || ApplyToCopy(phase, lock, snapshot.IndexBuffer);
    for (uint32_t slot = 0; slot < DUDI::kVertexBufferSlots; ++slot) {
        if (ReadsVertexBuffer(snapshot, slot)) {
            ready = ApplyToCopy(phase, lock, snapshot.VertexBuffers[slot].Buffer) && ready;
        }
    }
    const bool tessellates = TessellatesPatches(snapshot);
    for (const DUDI::Stage stage :
         {DUDI::Stage::Vertex, DUDI::Stage::Hull, DUDI::Stage::Domain, DUDI::Stage::Geometry}) {
        if ((stage == DUDI::Stage::Hull || stage == DUDI::Stage::Domain) && !tessellates) {
            continue;
        }
        ForEachUsedView(snapshot.Binding(stage),
                        [&](DUDI::CShaderResourceView& view) { ready = ApplyToReadView(phase, lock, view) && ready; });
        ready = ApplyConstantBuffers(phase, lock, snapshot.Binding(stage)) && ready;
    }
    return ready;
}

} // namespace D3D10
