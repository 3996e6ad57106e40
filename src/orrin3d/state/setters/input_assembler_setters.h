#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Where vertices come from. A slot or an element out of range makes a call do nothing.
class CInputAssemblerSetters : public CRecordEditor {
public:
    using CRecordEditor::CRecordEditor;

    void SetPrimitiveTopology(PrimitiveTopology topology);

    // The record keeps a reference to a resource, but not to a view.
    void SetIndexBuffer(CResource* buffer);
    void SetIndexBufferState(CBufferState* view);
    void SetIndexFormat(DriverFormat format);
    void SetIndexBufferOffset(uint32_t offset);
    void SetCutIndexEnable(bool enable);

    void SetVertexBufferResource(uint32_t slot, CResource* buffer);
    bool SetVertexBufferState(CBufferState* view, uint32_t slot);
    void SetVertexBufferStride(uint32_t slot, uint32_t stride);
    void SetVertexBufferOffset(uint32_t slot, uint32_t offset);
    void SetVertexBufferInstancing(uint32_t slot, InputClassification classification);
    void SetVertexBufferStepRate(uint32_t slot, uint32_t stepRate);

    // For when the contents of vertex buffers have changed behind the fetch cache.
    void InvalidateVertexBuffers();

    void SetVertexElement(uint32_t index, const SVertexElement& element);

private:
    bool BindBuffer(Plinth::CRef<CResource>& slot, CResource* buffer, BindingMask binding);
    void SetEntryField(uint32_t slot, SField field, uint32_t value);
    void NoteVertexBuffer(uint32_t slot, const CResource* buffer, BindDirty dirtyBit);
    void MarkSlot(uint32_t slot) { m_Record.Input.VertexBufferDirty |= uint64_t{1} << slot; }
};

} // namespace Orrin3D
