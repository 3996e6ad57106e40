#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Viewports and the rectangles that bound rendering. An index or a coordinate out of range makes a call do nothing.
class CViewportSetters : public CRecordEditor {
public:
    using CRecordEditor::CRecordEditor;

    void SetViewport(uint32_t index, const SViewport& viewport);
    void SetViewportDepthRange(uint32_t index, float minimum, float maximum);
    void SetScissorRect(uint32_t index, const SBounds<int32_t>& rectangle);
    void SetScissorEnable(bool enable);
    void SetGuardbandRectangle(const SBounds<float>& rectangle);
    void SetDrawingRectangle(const SBounds<int32_t>& rectangle);
    void SetDrawingRectangleOrigin(int32_t x, int32_t y);

    // Rounded down to multiples of 8. Takes effect when the depth buffer is next written.
    void SetDepthBufferOrigin(int32_t x, int32_t y);

private:
    void NoteDepthMappingChange();
};

} // namespace Orrin3D
