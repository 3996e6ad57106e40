/*
 * Puts shaders, samplers, views and buffers into the slots of a context record and marks what has
 * to be emitted again; the forget functions empty the slots that hold a given object. Most views
 * pass through BindView, which also reports a view that is already in its slot but has changed,
 * and keeps the resource's tracker current so that hazards are noticed. Setters that take an index
 * leave the record alone when it is out of range. The forget functions match by address and must
 * be called while the object still exists.
 */
#include "orrin3d/state/setters/binding_setters.h"

#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/setters/binding_rule.h"
#include "orrin3d/transport/buffer_resource.h"

#include <algorithm>

namespace Orrin3D {
namespace {

// Indexed by ShaderStage, so the order has to be that of the enumeration. Two swapped entries
// would note a binding under the wrong stage in the resource's tracker. The same holds for
// kConstantBufferBindings.
constexpr SPerStage<BindingMask> kResourceBindings = {{Binding::VertexShaderResource, Binding::GeometryShaderResource,
                                                       Binding::PixelShaderResource, Binding::HullShaderResource,
                                                       Binding::DomainShaderResource, Binding::ComputeShaderResource}};

constexpr SPerStage<BindingMask> kConstantBufferBindings = {
    {Binding::VertexConstantBuffer, Binding::GeometryConstantBuffer, Binding::PixelConstantBuffer,
     Binding::HullConstantBuffer, Binding::DomainConstantBuffer, Binding::ComputeConstantBuffer}};

template <typename View, uint32_t kCount>
bool BindForReading(SWelkStateProcessorContext& record, SViewTable<View, kCount>& table, uint32_t index, View* view,
                    BindingMask binding, BindDirty dirtyBit)
{
    if (index >= kCount) {
        return false;
    }
    if (BindView(record, table.Slots[index], view, binding, BindingKind::Read)) {
        record.Dirty.Mark(dirtyBit);
    }
    if (view) {
        // UsedCount only grows here. Binding a view at index 5 raises it to 6, and putting null
        // back at 5 leaves it at 6, so slots below it may be empty; ForgetInTable lowers it. The
        // result tells that the index was valid, not that anything changed.
        table.UsedCount = std::max(table.UsedCount, index + 1);
    }
    return true;
}

bool BindUav(SWelkStateProcessorContext& record, std::span<CSurfaceState*> slots, uint32_t index, CSurfaceState* view,
             BindingMask binding, BindDirty dirtyBit)
{
    if (index >= slots.size()) {
        return false;
    }
    // With this kind, TrackBinding reports a hazard whenever the resource was last bound as a
    // target or for unordered access, even if the same view goes back into the same slot.
    if (BindView(record, slots[index], view, binding, BindingKind::UnorderedAccess)) {
        record.Dirty.Mark(dirtyBit);
    }
    return true;
}

template <typename Slot, typename Object>
bool Forget(SWelkStateProcessorContext& record, Slot& slot, const Object& object, auto... dirtyBits)
{
    // The slot is emptied only if it holds this very object. Called without dirty bits, as for
    // CounterView and Previous, it names nothing to be emitted again.
    return slot == &object && record.Store(slot, nullptr, dirtyBits...);
}

void ForgetInAll(SWelkStateProcessorContext& record, auto&& slots, const auto& object, BindDirty dirtyBit)
{
    for (auto& slot : slots) {
        Forget(record, slot, object, dirtyBit);
    }
}

template <typename View, uint32_t kCount>
void ForgetInTable(SWelkStateProcessorContext& record, SViewTable<View, kCount>& table, const CSurfaceState& view,
                   BindDirty dirtyBit)
{
    // Searching below UsedCount is enough, because BindForReading raises it past each view that it
    // binds.
    ForgetInAll(record, std::span(table.Slots).first(table.UsedCount), view, dirtyBit);
    // With views in slots 3 and 5 and UsedCount 6, forgetting the one in 5 lowers the count to 4:
    // slots 5 and 4 are empty and slot 3 ends the loop. Gaps below a filled slot stay counted.
    while (table.UsedCount > 0 && !table.Slots[table.UsedCount - 1]) {
        --table.UsedCount;
    }
}

} // namespace

void CBindingSetters::SetVertexShader(CVertexShader* shader)
{
    m_Record.Store(m_Record.VertexShader, shader, BindDirty::VertexShader);
}

void CBindingSetters::SetHullShader(CHullShader* shader)
{
    m_Record.Store(m_Record.HullShader, shader, BindDirty::HullShader);
}

void CBindingSetters::SetDomainShader(CDomainShader* shader)
{
    m_Record.Store(m_Record.DomainShader, shader, BindDirty::DomainShader);
}

void CBindingSetters::SetGeometryShader(CGeometryShader* shader)
{
    // A shader with an empty program counts as no geometry shader, yet its stream output is still
    // stored by the next call. GetOutputTopology handles that combination. A null shader clears
    // both.
    m_Record.Store(m_Record.GeometryShader, shader && !shader->IsProgramEmpty() ? shader : nullptr,
                   BindDirty::GeometryShader);
    m_Record.Store(m_Record.GeometryStreamOutput, shader ? shader->Description().StreamOutput.Get() : nullptr,
                   BindDirty::StreamOutputDeclaration);
}

void CBindingSetters::SetPixelShader(CPixelShader* shader)
{
    m_Record.Store(m_Record.PixelShader, shader, BindDirty::PixelShader);
}

void CBindingSetters::SetComputeShader(CComputeShader* shader)
{
    m_Record.Store(m_Record.ComputeShader, shader, BindDirty::ComputeShader);
}

bool CBindingSetters::SetSampler(CSamplerState* sampler, ShaderStage stage, uint32_t index)
{
    if (index >= kSamplerSlotCount) {
        return false;
    }
    m_Record.Bind(m_Record.Stages[stage].Samplers[index], sampler, kStageDirtyBits[stage].Samplers);
    // A sampler that was touched since it was last bound has to be emitted again even if it
    // already sits in this slot.
    if (sampler && sampler->IsTouched()) {
        sampler->MarkBound();
        m_Record.Dirty.Mark(kStageDirtyBits[stage].Samplers);
    }
    return true;
}

bool CBindingSetters::SetShaderResource(CSurfaceState* view, ShaderStage stage, uint32_t index)
{
    return BindForReading(m_Record, m_Record.Stages[stage].Resources, index, view, kResourceBindings[stage],
                          kStageDirtyBits[stage].Resources);
}

bool CBindingSetters::SetConstantBuffer(CConstantBufferState* buffer, ShaderStage stage, uint32_t index)
{
    return BindForReading(m_Record, m_Record.Stages[stage].ConstantBuffers, index, buffer,
                          kConstantBufferBindings[stage], kStageDirtyBits[stage].ConstantBuffers);
}

bool CBindingSetters::SetPixelUnorderedAccessView(CSurfaceState* view, uint32_t index)
{
    return BindUav(m_Record, m_Record.PixelUavs, index, view, Binding::PixelUnorderedAccess, BindDirty::PixelUavs);
}

bool CBindingSetters::SetComputeUnorderedAccessView(CSurfaceState* view, uint32_t index)
{
    return BindUav(m_Record, m_Record.ComputeUavs, index, view, Binding::ComputeUnorderedAccess,
                   BindDirty::ComputeUavs);
}

void CBindingSetters::SetCounterView(CSurfaceState* view)
{
    m_Record.CounterView = view;
    if (view && view->GetResource()) {
        ConsumeChange(*view, Binding::CounterView);
        // The kind is set directly and not through TrackBinding, so this binding raises no hazard
        // itself. A later binding of the same resource for reading will, because the tracker then
        // shows unordered access.
        view->GetResource()->Tracker().Kind = BindingKind::UnorderedAccess;
    }
}

bool CBindingSetters::SetAuxiliaryResource(uint32_t index, CSurfaceState* view)
{
    if (index >= kAuxiliarySlotCount) {
        return false;
    }
    m_Record.Store(m_Record.AuxiliaryResources[index], view, BindDirty::AuxiliaryResources);
    // Catches a view that stayed in its slot but was touched, or whose resource has a change
    // pending for this binding. TrackBinding is not called, so the resource's last kind stays as
    // it was.
    if (view && ConsumeChange(*view, Binding::Auxiliary)) {
        m_Record.Dirty.Mark(BindDirty::AuxiliaryResources);
    }
    return true;
}

// The blend state is adapted to the channels that a target lacks.
bool CBindingSetters::BlendsAlike(const CSurfaceState* first, const CSurfaceState* second) const
{
    const DriverFormat a = first ? first->GetFormat() : DriverFormat::None;
    const DriverFormat b = second ? second->GetFormat() : DriverFormat::None;
    // Padding is compared on every adapter, missing channels only under the workaround. R8_SNORM
    // and R8G8_SNORM blend alike without it; with it their masks differ in green and the answer is
    // false. An empty slot takes part as DriverFormat::None.
    if (IsRenderedWithPaddingAsAlpha(a) != IsRenderedWithPaddingAsAlpha(b)) {
        return false;
    }
    return !Environment().Has(Platform::Workaround::DisableWritesToMissingChannels) ||
           GetFormatMissingChannels(a) == GetFormatMissingChannels(b);
}

bool CBindingSetters::SetRenderTargetView(CSurfaceState* view, uint32_t index)
{
    if (index >= kRenderTargetCount) {
        return false;
    }
    Plinth::CRef<CSurfaceState>& slot = m_Record.RenderTargets[index];
    // Has to come before BindView, which overwrites the slot and with it the format to compare
    // against.
    if (slot != view && !BlendsAlike(slot.Get(), view)) {
        m_Record.Dirty.Mark(BindDirty::BlendValues);
    }
    if (BindView(m_Record, slot, view, Binding::RenderTarget, BindingKind::Target)) {
        m_Record.Dirty.Mark(BindDirty::RenderTargets);
    }
    return true;
}

void CBindingSetters::SetDepthStencilView(CSurfaceState* view)
{
    if (BindView(m_Record, m_Record.DepthStencil, view, Binding::DepthStencil, BindingKind::Target)) {
        m_Record.Dirty.Mark(BindDirty::DepthStencilView);
    }
}

bool CBindingSetters::SetStreamOutputTarget(CBufferState* buffer, uint32_t index)
{
    if (index >= kStreamOutputTargetCount) {
        return false;
    }
    SStreamOutputTarget& target = m_Record.StreamOutTargets[index];
    // This has to come before BindView, since it needs the buffer being replaced and its register
    // flag. If the slot holds A and then gets B and C, Previous stays at A; binding A again takes
    // the first branch, which clears Previous and restores A's flag.
    if (buffer != target.Buffer) {
        if (buffer && buffer == target.Previous) {
            // Back in the slot that the hardware still holds it in, with nothing emitted since it left: the slot's
            // write position still counts for it, so an append goes on from there (Direct3D 11.3, 14.4: "-1" appends
            // "even if the Buffer is unbound from the Pipeline and bound back again later"). Forgetting that would
            // take the position from counters that were never written, and restart the buffer.
            target.Previous = nullptr;
            target.OffsetInRegister = target.PreviousOffsetInRegister;
        } else {
            // Of several changes between two draws, the buffer that the hardware still has is the first one replaced;
            // the buffers bound between never reached it.
            if (!target.Previous) {
                target.Previous = target.Buffer;
                target.PreviousOffsetInRegister = target.OffsetInRegister;
                target.PreviousOffset = target.Offset;
            }
            // A position still in the register belongs to the replaced buffer, so the new one must
            // not append from it.
            target.OffsetInRegister = false;
        }
        target.Counters = buffer && buffer->GetResource() ? buffer->GetResource()->GetCounterBuffer() : nullptr;
    }
    if (BindView(m_Record, target.Buffer, buffer, Binding::StreamOutput, BindingKind::Target)) {
        m_Record.Dirty.Mark(Nth(BindDirty::StreamOutputTargets, index));
    }
    return true;
}

void CBindingSetters::SetStreamOutputWriteOffset(uint32_t index, uint32_t offset)
{
    if (index >= kStreamOutputTargetCount) {
        return;
    }
    SStreamOutputTarget& target = m_Record.StreamOutTargets[index];
    target.Offset = offset;
    m_Record.Dirty.Mark(Nth(BindDirty::StreamOutputOffsets, index));

    // A given offset is placed again, also in the slot's own list placement; an append there goes on.
    if (m_Record.ListsStreamOutput) {
        // A plain offset such as 256 clears the flag. kAppendOffset leaves it as it was, so an
        // append never turns a false flag true.
        target.OffsetInRegister &= offset == kAppendOffset;
        return;
    }
    // The position goes to the buffer that is in the slot now, so the target has to be set before
    // its offset. An append or an empty slot leaves the recorded fill untouched.
    CStreamBufferResource* buffer = target.Buffer ? AsStreamBuffer(target.Buffer->GetResource()) : nullptr;
    if (buffer && offset != kAppendOffset) {
        buffer->Fill().StartOffset = offset;
        buffer->Fill().RecordedStride = 0;
        buffer->Fill().PositionKnown = true;
    }
}

void ForgetView(SWelkStateProcessorContext& record, const CSurfaceState& view)
{
    // One view can sit in several slots of several kinds at once, so the search goes through all
    // of them and does not stop at the first match.
    for (ShaderStage stage : kShaderStages) {
        ForgetInTable(record, record.Stages[stage].Resources, view, kStageDirtyBits[stage].Resources);
        ForgetInTable(record, record.Stages[stage].ConstantBuffers, view, kStageDirtyBits[stage].ConstantBuffers);
    }
    Forget(record, record.DepthStencil, view, BindDirty::DepthStencilView);
    ForgetInAll(record, record.PixelUavs, view, BindDirty::PixelUavs);
    ForgetInAll(record, record.ComputeUavs, view, BindDirty::ComputeUavs);
    ForgetInAll(record, record.AuxiliaryResources, view, BindDirty::AuxiliaryResources);
    Forget(record, record.CounterView, view);

    Forget(record, record.Input.IndexBufferState, view, BindDirty::IndexBufferState);
    for (uint32_t slot = 0; slot < kVertexBufferCount; ++slot) {
        if (Forget(record, record.Input.VertexBuffers[slot].State, view, BindDirty::VertexBufferStates)) {
            // The dirty bit covers the vertex buffers together, while this mask tells which slot
            // changed. The 64-bit one is needed because shifting a 32-bit value by 32 or more is
            // undefined; the slot count must not exceed 64.
            record.Input.VertexBufferDirty |= uint64_t{1} << slot;
        }
    }
    for (uint32_t index = 0; index < kStreamOutputTargetCount; ++index) {
        SStreamOutputTarget& target = record.StreamOutTargets[index];
        // SetStreamOutputTarget compares Previous by address. If it were left behind, a new buffer
        // at the same address could pass for the old one and take over its register position.
        Forget(record, target.Previous, view);
        if (Forget(record, target.Buffer, view, Nth(BindDirty::StreamOutputTargets, index))) {
            target.Counters.Reset();
        }
    }
}

void ForgetSampler(SWelkStateProcessorContext& record, const CSamplerState& sampler)
{
    for (ShaderStage stage : kShaderStages) {
        ForgetInAll(record, record.Stages[stage].Samplers, sampler, kStageDirtyBits[stage].Samplers);
    }
}

void ForgetShader(SWelkStateProcessorContext& record, const CShader& shader)
{
    Forget(record, record.VertexShader, shader, BindDirty::VertexShader);
    Forget(record, record.HullShader, shader, BindDirty::HullShader);
    Forget(record, record.DomainShader, shader, BindDirty::DomainShader);
    Forget(record, record.GeometryShader, shader, BindDirty::GeometryShader);
    Forget(record, record.PixelShader, shader, BindDirty::PixelShader);
    Forget(record, record.ComputeShader, shader, BindDirty::ComputeShader);
    // The cast is valid only for the geometry stage. The stream output needs its own search
    // because a shader with an empty program never entered the GeometryShader slot, though its
    // stream output was stored.
    if (shader.GetStage() == ShaderStage::Geometry) {
        if (const CStreamOutput* streamOutput =
                static_cast<const CGeometryShader&>(shader).Description().StreamOutput.Get()) {
            Forget(record, record.GeometryStreamOutput, *streamOutput, BindDirty::StreamOutputDeclaration);
        }
    }
}

} // namespace Orrin3D
