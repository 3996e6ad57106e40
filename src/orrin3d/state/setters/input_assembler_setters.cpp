/*
 * Records where vertices and indices come from, and marks what the emission has to build again.
 * Each setter writes through Store, Bind, BindView or Update together with a dirty bit. The
 * vertex-buffer setters also set the slot's bit in VertexBufferDirty, so a change is known both by
 * its sort and by its slot. Buffers additionally go through their tracker, whose pending mask can
 * force a slot to be handled again although the same buffer is still bound.
 */
#include "orrin3d/state/setters/input_assembler_setters.h"

#include "orrin3d/state/setters/binding_rule.h"

namespace Orrin3D {

void CInputAssemblerSetters::SetPrimitiveTopology(PrimitiveTopology topology)
{
    m_Record.Store(m_Record.Input.Topology, topology, BindDirty::Topology);
}

// Returns true when the caller has to mark the binding dirty: the slot changed, or the buffer
// still has this binding pending. Binding the same buffer twice with no pending bit gives false
// the second time, and nothing is tracked or marked.
bool CInputAssemblerSetters::BindBuffer(Plinth::CRef<CResource>& slot, CResource* buffer, BindingMask binding)
{
    // Binding comes before the null test, so that null also empties the slot. There is no tracker
    // to inform in that case.
    const bool replaced = m_Record.Bind(slot, buffer);
    if (!buffer) {
        return replaced;
    }
    if (!replaced && !(buffer->Tracker().PendingMask & binding)) {
        return false;
    }
    TrackBinding(m_Record, buffer->Tracker(), binding, BindingKind::Read);
    return true;
}

void CInputAssemblerSetters::SetIndexBuffer(CResource* buffer)
{
    if (BindBuffer(m_Record.Input.IndexBufferResource, buffer, Binding::IndexBuffer)) {
        m_Record.Dirty.Mark(BindDirty::IndexBuffer);
        if (buffer) {
            // There is only one index-buffer slot, so the pending bit is settled here. It must be
            // cleared after BindBuffer, which reads it to decide whether an unchanged buffer needs
            // work.
            buffer->Tracker().PendingMask &= ~Binding::IndexBuffer;
        }
    }
}

void CInputAssemblerSetters::SetIndexBufferState(CBufferState* view)
{
    if (BindView(m_Record, m_Record.Input.IndexBufferState, view, Binding::IndexBuffer, BindingKind::Read)) {
        m_Record.Dirty.Mark(BindDirty::IndexBufferState);
    }
}

void CInputAssemblerSetters::SetIndexFormat(DriverFormat format)
{
    m_Record.Store(m_Record.Input.IndexFormat, format, BindDirty::IndexFormat);
}

void CInputAssemblerSetters::SetIndexBufferOffset(uint32_t offset)
{
    m_Record.Store(m_Record.Input.IndexBufferOffset, offset, BindDirty::IndexBufferOffset);
}

void CInputAssemblerSetters::SetCutIndexEnable(bool enable)
{
    m_Record.Store(m_Record.Input.CutIndexEnable, enable, BindDirty::CutIndexEnable);
}

// Expects a slot that the caller has already checked, since MarkSlot shifts by it. The buffer may
// be null after an unbind; the slot is marked all the same.
void CInputAssemblerSetters::NoteVertexBuffer(uint32_t slot, const CResource* buffer, BindDirty dirtyBit)
{
    m_Record.Dirty.Mark(dirtyBit);
    MarkSlot(slot);

    constexpr BindingMask kStreamedVertices = Binding::VertexBuffer | Binding::StreamOutput;
    // Comparing with the whole mask demands both usages. A buffer with only one of them gives a
    // non-zero result too, but does not pass.
    if (slot == 0 && buffer && (buffer->GetUsage() & kStreamedVertices) == kStreamedVertices) {
        m_Record.Input.VertexBuffer0Counters = buffer->GetCounterBuffer();
    }
}

// One buffer can feed several slots, so its pending bit stays until the emission has rebuilt them all.
void CInputAssemblerSetters::SetVertexBufferResource(uint32_t slot, CResource* buffer)
{
    if (slot < kVertexBufferCount &&
        BindBuffer(m_Record.Input.VertexBuffers[slot].Resource, buffer, Binding::VertexBuffer)) {
        NoteVertexBuffer(slot, buffer, BindDirty::VertexBuffers);
    }
}

// False means only that the slot is out of range. Binding the view that is already there still
// returns true.
bool CInputAssemblerSetters::SetVertexBufferState(CBufferState* view, uint32_t slot)
{
    if (slot >= kVertexBufferCount) {
        return false;
    }
    if (BindView(m_Record, m_Record.Input.VertexBuffers[slot].State, view, Binding::VertexBuffer, BindingKind::Read)) {
        NoteVertexBuffer(slot, view ? view->GetResource() : nullptr, BindDirty::VertexBufferStates);
    }
    return true;
}

void CInputAssemblerSetters::SetVertexBufferStride(uint32_t slot, uint32_t stride)
{
    if (slot < kVertexBufferCount &&
        m_Record.Store(m_Record.Input.VertexBuffers[slot].Stride, stride, BindDirty::VertexBufferStrides)) {
        MarkSlot(slot);
    }
}

void CInputAssemblerSetters::SetVertexBufferOffset(uint32_t slot, uint32_t offset)
{
    if (slot < kVertexBufferCount &&
        m_Record.Store(m_Record.Input.VertexBuffers[slot].Offset, offset, BindDirty::VertexBufferOffsets)) {
        MarkSlot(slot);
    }
}

void CInputAssemblerSetters::SetEntryField(uint32_t slot, SField field, uint32_t value)
{
    // The range test comes first, because the slot indexes the array in the same expression. These
    // fields live in the slot's packed entry and have a dirty bit for each slot, unlike stride and
    // offset, which share one bit among all slots.
    if (slot < kVertexBufferCount && m_Record.Update(m_Record.Images.VertexBuffers[slot].Entry, field, value,
                                                     Nth(BufferImageDirty::VertexBuffers, slot))) {
        MarkSlot(slot);
    }
}

void CInputAssemblerSetters::SetVertexBufferInstancing(uint32_t slot, InputClassification classification)
{
    SetEntryField(slot, VertexBufferEntry::PerInstance, classification == InputClassification::PerInstance);
}

void CInputAssemblerSetters::SetVertexBufferStepRate(uint32_t slot, uint32_t stepRate)
{
    SetEntryField(slot, VertexBufferEntry::StepRate, stepRate);
}

void CInputAssemblerSetters::InvalidateVertexBuffers()
{
    // No binding changes here, so the slots are marked directly, without a BindDirty bit.
    m_Record.RequestFlush(Flush::VertexCache);
    m_Record.Input.VertexBufferDirty = kAllVertexBuffers.Bits;
}

void CInputAssemblerSetters::SetVertexElement(uint32_t index, const SVertexElement& element)
{
    // The kind indexes ElementsByKind below, so an unknown one is refused before anything is
    // written.
    const uint32_t kind = static_cast<uint32_t>(element.Kind);
    if (index >= kVertexElementCount || kind >= kSystemValueCount) {
        return;
    }
    SInputAssembly& input = m_Record.Input;
    // Has to be read before Store overwrites the element; otherwise the bit under the old kind
    // could no longer be found.
    const uint32_t previousKind = static_cast<uint32_t>(input.Elements[index].Kind);
    if (!m_Record.Store(input.Elements[index], element, BindDirty::VertexElements)) {
        return;
    }

    // The 64-bit one matters: shifting a plain int by 32 or more would be undefined.
    const uint64_t bit = uint64_t{1} << index;
    input.ValidElements = element.Valid ? input.ValidElements | bit : input.ValidElements & ~bit;
    // Clearing comes before setting, so an element that keeps its kind ends with its bit set. For
    // index 3 the bit is 0x8: it leaves the old kind's mask and enters the new one's, whether or
    // not the element is valid.
    input.ElementsByKind[previousKind] &= ~bit;
    input.ElementsByKind[kind] |= bit;
    if (element.Valid && element.Kind == SystemValue::EdgeFlag) {
        // Only the element that holds the edge flag can give it up. If element 5 holds it and
        // element 2 changes to another kind, 5 stays recorded.
        input.EdgeFlagElement = index;
    } else if (input.EdgeFlagElement == index) {
        input.EdgeFlagElement.reset();
    }
}

} // namespace Orrin3D
