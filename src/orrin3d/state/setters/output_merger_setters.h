/*
 * Declares the setters through which blending, depth, stencil and sample-mask state enters the
 * shared record. Public setters either store a plain value or pass an encoded one to the private
 * helpers, which pick the target, factor or face. Nothing is sent from here: a call changes the
 * record and its dirty bits, and the emission works from those.
 */
#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Selects the front or back set of stencil values, and likewise the front or back reference field.
enum class StencilFace { Front, Back };

// Blending, depth and stencil. A value or a target out of range is ignored; setters without a target set all eight.
class COutputMergerSetters : public CRecordEditor {
public:
    using CRecordEditor::CRecordEditor;

    // While an object is bound, the separate values below are not used.
    void SetBlendState(CBlendState* state);
    void SetDepthStencilState(CDepthStencilState* state);

    // The separate setters do not look at whether an object is bound; the value is recorded either
    // way.
    void SetBlendEnable(uint32_t target, bool enable);
    void SetIndependentAlphaBlendEnable(uint32_t target, bool enable);
    void SetPreBlendClamp(uint32_t target, bool enable);
    void SetPostBlendClamp(uint32_t target, bool enable);
    void SetSrcBlend(uint32_t target, BlendFactor factor);
    void SetDestBlend(uint32_t target, BlendFactor factor);
    void SetSrcBlendAlpha(uint32_t target, BlendFactor factor);
    void SetDestBlendAlpha(uint32_t target, BlendFactor factor);
    void SetBlendOp(uint32_t target, BlendOp op);
    void SetBlendOpAlpha(uint32_t target, BlendOp op);
    void SetRenderTargetWriteMask(uint32_t target, const SChannelMask& enables);
    void SetClampRange(ColorClampRange range);
    void SetDitherEnable(bool enable);
    void SetDitherOffset(uint32_t x, uint32_t y);
    void SetLogicOpEnable(bool enable);
    void SetLogicOpFunction(uint32_t truthTable);
    void SetAlphaTestEnable(bool enable);
    void SetAlphaTestFunc(CompareFunction function);
    void SetAlphaTestReference(float reference);
    void SetAlphaToCoverageEnable(bool enable);
    void SetAlphaToOneEnable(bool enable);
    void SetBlendConstant(const SColor& color);
    void SetColorWritesEnabled(bool enable);
    // Only recorded.
    void SetSetupValue10(uint32_t value) { m_Record.Store(m_Record.SetupValue10, value, SetupDirty::SetupValue10); }
    // Each setup value has its own dirty bit, so changing one does not mark the others.
    void SetSetupValue11(uint32_t value) { m_Record.Store(m_Record.SetupValue11, value, SetupDirty::SetupValue11); }
    void SetSetupValue12(uint32_t value) { m_Record.Store(m_Record.SetupValue12, value, SetupDirty::SetupValue12); }
    void SetSetupValue15(bool value) { m_Record.Store(m_Record.SetupValue15, value, SetupDirty::SetupValue15); }
    void SetSetupValue16(bool value) { m_Record.Store(m_Record.SetupValue16, value, SetupDirty::SetupValue16); }
    void SetSetupValue17(bool value) { m_Record.Store(m_Record.SetupValue17, value, SetupDirty::SetupValue17); }
    void SetSetupValue21(uint32_t value) { m_Record.Store(m_Record.SetupValue21, value, SetupDirty::SetupValue21); }
    void SetSetupValue23(uint32_t value) { m_Record.Store(m_Record.SetupValue23, value, SetupDirty::SetupValue23); }
    // Only recorded, and only (0, 0, 0, 0), (0, 0, 0, 1) and (1, 1, 1, 1) are taken.
    void SetSetupQuad13(const SColor& value);
    void SetSetupQuad14(const SColor& value);

    // Records the mask and applies it for the current sample count. When the count or the
    // depth-clear state changes, the recorded mask has to go through ApplySampleMask again.
    void SetSampleMask(uint32_t mask);
    // Changes the command alone, not the recorded mask.
    void ApplySampleMask(uint32_t mask);

    void SetDepthTestEnable(bool enable);
    void SetDepthWriteEnable(bool enable);
    void SetDepthFunc(CompareFunction function);
    void SetStencilTestEnable(bool enable);
    void SetStencilWriteEnable(bool enable);
    void SetTwoSidedStencilEnable(bool enable);
    // Sets all three outcomes of one face together; the other face keeps its own.
    void SetStencilOps(StencilFace face, StencilOp fail, StencilOp depthFail, StencilOp pass);
    void SetStencilFunc(StencilFace face, CompareFunction function);
    void SetStencilReadMask(StencilFace face, uint32_t mask);
    void SetStencilWriteMask(StencilFace face, uint32_t mask);
    // Unlike the two masks above, a value over 0xFF is accepted and reduced to its low 8 bits.
    void SetStencilReference(StencilFace face, uint32_t reference);

private:
    // Expects a value already encoded for the field, and itself checks only the target.
    void SetTargetField(uint32_t target, SField field, uint32_t value);
    void SetFieldOfAllTargets(SField field, uint32_t value);
    // Takes the factor unencoded, unlike SetTargetField, because it goes to the recorded blend
    // values and not to the image.
    void SetFactor(uint32_t target, BlendFactor STargetBlendDescription::*member, BlendFactor factor);
    // The result refers to the record itself, so writing to it directly would change a value
    // without marking it dirty; go through Store.
    SStencilFaceDescription& Face(StencilFace face);
};

} // namespace Orrin3D
