#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Binds shaders, samplers and views that the state processor has acquired; null unbinds. Those that take an index
// return false, and do nothing, when it is out of range.
class CBindingSetters : public CRecordEditor {
public:
    using CRecordEditor::CRecordEditor;

    void SetVertexShader(CVertexShader* shader);
    void SetHullShader(CHullShader* shader);
    void SetDomainShader(CDomainShader* shader);
    // A geometry shader without code only brings its stream-output declaration.
    void SetGeometryShader(CGeometryShader* shader);
    void SetPixelShader(CPixelShader* shader);
    void SetComputeShader(CComputeShader* shader);

    bool SetSampler(CSamplerState* sampler, ShaderStage stage, uint32_t index);
    bool SetShaderResource(CSurfaceState* view, ShaderStage stage, uint32_t index);
    bool SetConstantBuffer(CConstantBufferState* buffer, ShaderStage stage, uint32_t index);
    bool SetPixelUnorderedAccessView(CSurfaceState* view, uint32_t index);
    bool SetComputeUnorderedAccessView(CSurfaceState* view, uint32_t index);
    void SetCounterView(CSurfaceState* view);
    bool SetAuxiliaryResource(uint32_t index, CSurfaceState* view);

    bool SetRenderTargetView(CSurfaceState* view, uint32_t index);
    void SetDepthStencilView(CSurfaceState* view);

    bool SetStreamOutputTarget(CBufferState* buffer, uint32_t index);
    // In bytes, or kAppendOffset.
    void SetStreamOutputWriteOffset(uint32_t index, uint32_t offset);

private:
    bool BlendsAlike(const CSurfaceState* first, const CSurfaceState* second) const;
};

// Takes a view that is about to go out of every place in the record that does not hold a reference to it.
void ForgetView(SWelkStateProcessorContext& record, const CSurfaceState& view);

void ForgetSampler(SWelkStateProcessorContext& record, const CSamplerState& sampler);
void ForgetShader(SWelkStateProcessorContext& record, const CShader& shader);

} // namespace Orrin3D
