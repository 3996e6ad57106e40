#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Clipping, setup and what else lies between the geometry stages and the pixel shader. A value out of range is ignored.
class CRasterizerSetters : public CRecordEditor {
public:
    using CRecordEditor::CRecordEditor;

    // Applies the object's description through the setters below; null leaves their values as they are.
    void SetRasterizerState(CRasterState* state);

    void SetFrontFillMode(FillMode mode);
    void SetBackFillMode(FillMode mode);
    void SetCullMode(CullMode mode);
    void SetFrontCounterClockwise(bool counterClockwise);
    void SetMultisampleEnable(bool enable, bool enableAlt);

    void SetDepthBias(float bias);
    void SetSlopeScaledDepthBias(float scale);
    void SetDepthBiasClamp(float clamp);
    void SetDepthBiasEnable(bool enable) { SetDepthBiasEnables(enable, enable, enable); }
    void SetDepthBiasEnables(bool solid, bool wireframe, bool point);

    void SetClipMode(ClipMode mode);
    void SetDepthClipEnable(bool enable);
    void SetViewportClipEnable(bool enable);
    void SetGuardbandClipEnable(bool enable);

    // Widths are in pixels.
    void SetPointWidth(float width);
    void SetPointSizeMin(float width);
    void SetPointSizeMax(float width);
    void SetPointSpriteEnable(uint32_t attribute, bool enable);
    void SetPointSpriteOriginLowerLeft(bool lowerLeft);
    void SetLineWidth(float width);
    // Writes the width that the bound targets and the state give; the setup attributes' emission calls it.
    void ApplyLineWidth();
    void SetLastPixelEnable(bool enable);
    void SetAntialiasedLineEnable(bool enable);

    // Codes 0 to 3 stand for half a pixel, one, two and four.
    void SetLineAntialiasingWidth(uint32_t code);
    void SetLineEndCapWidth(uint32_t code);

    void SetLineStippleEnable(bool enable);
    void SetLineStipplePattern(uint32_t pattern);
    void SetLineStippleRepeat(uint32_t count);
    void SetPolygonStippleEnable(bool enable);
    void SetPolygonStippleOffset(uint32_t x, uint32_t y);
    void SetPolygonStipplePattern(std::span<const uint32_t, 32> rows);

    void SetAttributeSwizzleEnable(bool enable);
    void SetAttributeSwizzleSource(uint32_t attribute, uint32_t source);
    // Three flags of an attribute, kept as a three-bit mode in the order given.
    void SetAttributeSwizzleMode(uint32_t attribute, bool first, bool second, bool third);

    // A register remap renames the semantic index of an input; entries below 32 take values below 34.
    void SetRemapFlag(bool remap);
    void SetRegisterRemap(uint32_t entry, uint32_t value);

    // Which vertex of a primitive gives it its flat attributes: the first, or else the last.
    void SetProvokingVertexLast(bool last);

private:
    void NoteDepthBiasChange();
};

} // namespace Orrin3D
