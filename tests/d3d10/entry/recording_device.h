// A device that only notes which of its operations the runtime's entries reach.
#pragma once

#include "d3d10/entry/device_objects.h"

#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace Tests {

using namespace D3D10;

// Over a device core, the core's own Flush and SetError run as well.
template <typename TBase>
class TRecordingDevice : public TBase {
public:
    static constexpr bool kOverCore = !std::is_same_v<TBase, IDevice>;

    TRecordingDevice() = default;
    template <typename... TArguments>
    explicit TRecordingDevice(TArguments&&... arguments) : TBase(std::forward<TArguments>(arguments)...)
    {
    }

    void SetError(HRESULT error) override
    {
        Errors.push_back(error);
        if constexpr (kOverCore) {
            TBase::SetError(error);
        }
    }
    Status Flush() override
    {
        Note("Flush");
        if constexpr (kOverCore) {
            return TBase::Flush();
        } else {
            return Status::Success;
        }
    }

    std::vector<std::string> Calls;
    std::vector<HRESULT> Errors;
    // What the operations that answer with a result answer, and where a map points.
    HRESULT Result = S_OK;
    // Each operation throws as the driver's containers do when memory is refused.
    bool Throws = false;
    void* MapData = this;
    uint32_t CounterCount = 0;

    // The operations, in the order of the interface.
    uint32_t CheckFormatSupport(DXGI_FORMAT) override
    {
        Note("CheckFormatSupport");
        return 0;
    }
    uint32_t CheckMultisampleQualityLevels(DXGI_FORMAT, uint32_t) override
    {
        Note("CheckMultisampleQualityLevels");
        return 0;
    }
    CRef<CResource> CreateResource(const D3D11DDIARG_CREATERESOURCE*, HANDLE, CResource*) override
    {
        Note("CreateResource");
        return nullptr;
    }
    CRef<CResource> CreateResource10(const D3D10DDIARG_CREATERESOURCE*, HANDLE, CResource*) override
    {
        Note("CreateResource10");
        return nullptr;
    }
    CRef<CResource> OpenResource(const D3D10DDIARG_OPENRESOURCE*, HANDLE, CResource*) override
    {
        Note("OpenResource");
        return nullptr;
    }
    void DestroyResource(CRef<CResource>) override { Note("DestroyResource"); }
    void WriteCreationContents() override { Note("WriteCreationContents"); }
    bool ResourceIsStagingBusy(CResource*) override
    {
        Note("ResourceIsStagingBusy");
        return true;
    }
    void SetResourceMinLOD(CResource*, float) override { Note("SetResourceMinLOD"); }
    void ResourceReadAfterWriteHazard(CResource*) override { Note("ResourceReadAfterWriteHazard"); }
    HRESULT ResourceMap(CResource&, uint32_t, D3D10_DDI_MAP, uint32_t, D3D10DDI_MAPPED_SUBRESOURCE& mapped) override
    {
        return Map("ResourceMap", mapped);
    }
    HRESULT StagingResourceMap(CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                               D3D10DDI_MAPPED_SUBRESOURCE& mapped) override
    {
        return Map("StagingResourceMap", mapped);
    }
    HRESULT DynamicResourceMapDiscard(CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                                      D3D10DDI_MAPPED_SUBRESOURCE& mapped) override
    {
        return Map("DynamicResourceMapDiscard", mapped);
    }
    HRESULT DynamicIABufferMapDiscard(CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                                      D3D10DDI_MAPPED_SUBRESOURCE& mapped) override
    {
        return Map("DynamicIABufferMapDiscard", mapped);
    }
    HRESULT DynamicIABufferMapNoOverwrite(CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                                          D3D10DDI_MAPPED_SUBRESOURCE& mapped) override
    {
        return Map("DynamicIABufferMapNoOverwrite", mapped);
    }
    HRESULT DynamicConstantBufferMapDiscard(CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                                            D3D10DDI_MAPPED_SUBRESOURCE& mapped) override
    {
        return Map("DynamicConstantBufferMapDiscard", mapped);
    }
    void ResourceUnmap(CResource&, uint32_t) override { Note("ResourceUnmap"); }
    void StagingResourceUnmap(CResource&, uint32_t) override { Note("StagingResourceUnmap"); }
    void DynamicResourceUnmap(CResource&, uint32_t) override { Note("DynamicResourceUnmap"); }
    void DynamicIABufferUnmap(CResource&, uint32_t) override { Note("DynamicIABufferUnmap"); }
    void DynamicConstantBufferUnmap(CResource&, uint32_t) override { Note("DynamicConstantBufferUnmap"); }
    void ResourceCopy(CResource&, CResource&) override { Note("ResourceCopy"); }
    void ResourceCopyRegion(CResource&, uint32_t, uint32_t, uint32_t, uint32_t, CResource&, uint32_t,
                            const D3D10_DDI_BOX*) override
    {
        Note("ResourceCopyRegion");
    }
    void ResourceUpdateSubresourceUP(CResource&, uint32_t, const D3D10_DDI_BOX*, const void*, uint32_t,
                                     uint32_t) override
    {
        Note("ResourceUpdateSubresourceUP");
    }
    void DefaultConstantBufferUpdateSubresourceUP(CResource&, const void*) override
    {
        Note("DefaultConstantBufferUpdateSubresourceUP");
    }
    void ResourceResolveSubresource(CResource&, uint32_t, CResource&, uint32_t, DXGI_FORMAT) override
    {
        Note("ResourceResolveSubresource");
    }
    void CopyStructureCount(CResource&, uint32_t, CResourceView*) override { Note("CopyStructureCount"); }
    void GenMips(CResourceView*) override { Note("GenMips"); }
    CRef<CResourceView> CreateShaderResourceView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW&, CResourceView*) override
    {
        Note("CreateShaderResourceView");
        return nullptr;
    }
    CRef<CResourceView> CreateShaderResourceView10_1(const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW&,
                                                     CResourceView*) override
    {
        Note("CreateShaderResourceView10_1");
        return nullptr;
    }
    CRef<CResourceView> CreateShaderResourceView10(const D3D10DDIARG_CREATESHADERRESOURCEVIEW&, CResourceView*) override
    {
        Note("CreateShaderResourceView10");
        return nullptr;
    }
    CRef<CResourceView> CreateUnorderedAccessView(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW&, CResourceView*) override
    {
        Note("CreateUnorderedAccessView");
        return nullptr;
    }
    CRef<CRenderTargetView> CreateRenderTargetView(const D3D10DDIARG_CREATERENDERTARGETVIEW&,
                                                   CRenderTargetView*) override
    {
        Note("CreateRenderTargetView");
        return nullptr;
    }
    CRef<CDepthStencilView> CreateDepthStencilView(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW&,
                                                   CDepthStencilView*) override
    {
        Note("CreateDepthStencilView");
        return nullptr;
    }
    CRef<CDepthStencilView> CreateDepthStencilView10(const D3D10DDIARG_CREATEDEPTHSTENCILVIEW&,
                                                     CDepthStencilView*) override
    {
        Note("CreateDepthStencilView10");
        return nullptr;
    }
    void DestroyShaderResourceView(CRef<CResourceView>) override { Note("DestroyShaderResourceView"); }
    void DestroyUnorderedAccessView(CRef<CResourceView>) override { Note("DestroyUnorderedAccessView"); }
    void DestroyRenderTargetView(CRef<CRenderTargetView>) override { Note("DestroyRenderTargetView"); }
    void DestroyDepthStencilView(CRef<CDepthStencilView>) override { Note("DestroyDepthStencilView"); }
    void ShaderResourceViewReadAfterWriteHazard(CResourceView*) override
    {
        Note("ShaderResourceViewReadAfterWriteHazard");
    }
    void SetRenderTargetViews(uint32_t, CRenderTargetView*) override { Note("SetRenderTargetViews"); }
    void SetDepthStencilView(CDepthStencilView*) override { Note("SetDepthStencilView"); }
    void PsSetUnorderedAccessViews(uint32_t, CResourceView*, uint32_t) override { Note("PsSetUnorderedAccessViews"); }
    void CsSetUnorderedAccessViews(uint32_t, CResourceView*, uint32_t) override { Note("CsSetUnorderedAccessViews"); }
    void SoSetTargets(uint32_t, CResource*, uint32_t) override { Note("SoSetTargets"); }
    void ClearRenderTargetView(CRenderTargetView*, const float[4], std::span<const D3D10_DDI_RECT>) override
    {
        Note("ClearRenderTargetView");
    }
    void ClearDepthStencilView(CDepthStencilView*, uint32_t, float, uint8_t) override { Note("ClearDepthStencilView"); }
    void ClearUnorderedAccessViewFloat(CResourceView*, const float[4]) override
    {
        Note("ClearUnorderedAccessViewFloat");
    }
    void ClearUnorderedAccessViewUint(CResourceView*, const uint32_t[4]) override
    {
        Note("ClearUnorderedAccessViewUint");
    }
    CRef<CBlendState> CreateBlendState(const D3D10_1_DDI_BLEND_DESC&) override
    {
        Note("CreateBlendState");
        return nullptr;
    }
    CRef<CBlendState> CreateBlendState10(const D3D10_DDI_BLEND_DESC&) override
    {
        Note("CreateBlendState10");
        return nullptr;
    }
    CRef<CDepthStencilState> CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC&) override
    {
        Note("CreateDepthStencilState");
        return nullptr;
    }
    CRef<CRasterState> CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC&) override
    {
        Note("CreateRasterizerState");
        return nullptr;
    }
    CRef<CSamplerState> CreateSampler(const D3D10_DDI_SAMPLER_DESC&) override
    {
        Note("CreateSampler");
        return nullptr;
    }
    void DestroyBlendState(CRef<CBlendState>) override { Note("DestroyBlendState"); }
    void DestroyDepthStencilState(CRef<CDepthStencilState>) override { Note("DestroyDepthStencilState"); }
    void DestroyRasterizerState(CRef<CRasterState>) override { Note("DestroyRasterizerState"); }
    void DestroySampler(CRef<CSamplerState>) override { Note("DestroySampler"); }
    void SetBlendState(CBlendState&, const float[4], uint32_t) override { Note("SetBlendState"); }
    void SetDepthStencilState(CDepthStencilState*, uint32_t) override { Note("SetDepthStencilState"); }
    void SetRasterizerState(CRasterState&) override { Note("SetRasterizerState"); }
    void SetViewports(uint32_t, const D3D10_DDI_VIEWPORT&) override { Note("SetViewports"); }
    void SetScissorRects(uint32_t, const D3D10_DDI_RECT&) override { Note("SetScissorRects"); }
    void SetTextFilterSize(uint32_t, uint32_t) override { Note("SetTextFilterSize"); }
    CRef<CElementLayout> CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT&) override
    {
        Note("CreateElementLayout");
        return nullptr;
    }
    void DestroyElementLayout(CRef<CElementLayout>) override { Note("DestroyElementLayout"); }
    void IaSetInputLayout(CElementLayout*) override { Note("IaSetInputLayout"); }
    void IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY) override { Note("IaSetTopology"); }
    void IaSetIndexBuffer(CResource*, DXGI_FORMAT, uint32_t) override { Note("IaSetIndexBuffer"); }
    void IaSetVertexBuffers(uint32_t, CList<CResource>, const uint32_t*, const uint32_t*) override
    {
        Note("IaSetVertexBuffers");
    }
    CRef<CShader> CreateVertexShader(const uint32_t*, const D3D10DDIARG_STAGE_IO_SIGNATURES*, CShader*) override
    {
        Note("CreateVertexShader");
        return nullptr;
    }
    CRef<CShader> CreateGeometryShader(const uint32_t*, const D3D10DDIARG_STAGE_IO_SIGNATURES*, CShader*) override
    {
        Note("CreateGeometryShader");
        return nullptr;
    }
    CRef<CShader> CreatePixelShader(const uint32_t*, const D3D10DDIARG_STAGE_IO_SIGNATURES*, CShader*) override
    {
        Note("CreatePixelShader");
        return nullptr;
    }
    CRef<CShader> CreateHullShader(const uint32_t*, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES*, CShader*) override
    {
        Note("CreateHullShader");
        return nullptr;
    }
    CRef<CShader> CreateDomainShader(const uint32_t*, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES*, CShader*) override
    {
        Note("CreateDomainShader");
        return nullptr;
    }
    CRef<CShader> CreateComputeShader(const uint32_t*, CShader*) override
    {
        Note("CreateComputeShader");
        return nullptr;
    }
    CRef<CShader> CreateGeometryShaderWithStreamOutput(const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT*,
                                                       const D3D10DDIARG_STAGE_IO_SIGNATURES*, CShader*) override
    {
        Note("CreateGeometryShaderWithStreamOutput");
        return nullptr;
    }
    CRef<CShader> CreateGeometryShaderWithStreamOutput10(const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT*,
                                                         const D3D10DDIARG_STAGE_IO_SIGNATURES*, CShader*) override
    {
        Note("CreateGeometryShaderWithStreamOutput10");
        return nullptr;
    }
    void DestroyShader(CRef<CShader>) override { Note("DestroyShader"); }
    void VsSetShader(CShader*) override { Note("VsSetShader"); }
    void GsSetShader(CShader*) override { Note("GsSetShader"); }
    void PsSetShader(CShader*) override { Note("PsSetShader"); }
    void HsSetShader(CShader*) override { Note("HsSetShader"); }
    void DsSetShader(CShader*) override { Note("DsSetShader"); }
    void CsSetShader(CShader*) override { Note("CsSetShader"); }
    void VsSetShaderWithIfaces(CShader*, const SClassInstances&) override { Note("VsSetShaderWithIfaces"); }
    void GsSetShaderWithIfaces(CShader*, const SClassInstances&) override { Note("GsSetShaderWithIfaces"); }
    void PsSetShaderWithIfaces(CShader*, const SClassInstances&) override { Note("PsSetShaderWithIfaces"); }
    void HsSetShaderWithIfaces(CShader*, const SClassInstances&) override { Note("HsSetShaderWithIfaces"); }
    void DsSetShaderWithIfaces(CShader*, const SClassInstances&) override { Note("DsSetShaderWithIfaces"); }
    void CsSetShaderWithIfaces(CShader*, const SClassInstances&) override { Note("CsSetShaderWithIfaces"); }
    void VsSetShaderResources(uint32_t, CList<CResourceView>) override { Note("VsSetShaderResources"); }
    void GsSetShaderResources(uint32_t, CList<CResourceView>) override { Note("GsSetShaderResources"); }
    void PsSetShaderResources(uint32_t, CList<CResourceView>) override { Note("PsSetShaderResources"); }
    void HsSetShaderResources(uint32_t, CList<CResourceView>) override { Note("HsSetShaderResources"); }
    void DsSetShaderResources(uint32_t, CList<CResourceView>) override { Note("DsSetShaderResources"); }
    void CsSetShaderResources(uint32_t, CResourceView*) override { Note("CsSetShaderResources"); }
    void VsSetConstantBuffers(uint32_t, CList<CResource>) override { Note("VsSetConstantBuffers"); }
    void GsSetConstantBuffers(uint32_t, CList<CResource>) override { Note("GsSetConstantBuffers"); }
    void PsSetConstantBuffers(uint32_t, CList<CResource>) override { Note("PsSetConstantBuffers"); }
    void HsSetConstantBuffers(uint32_t, CList<CResource>) override { Note("HsSetConstantBuffers"); }
    void DsSetConstantBuffers(uint32_t, CList<CResource>) override { Note("DsSetConstantBuffers"); }
    void CsSetConstantBuffers(uint32_t, CResource*) override { Note("CsSetConstantBuffers"); }
    void VsSetSamplers(uint32_t, CList<CSamplerState>) override { Note("VsSetSamplers"); }
    void GsSetSamplers(uint32_t, CList<CSamplerState>) override { Note("GsSetSamplers"); }
    void PsSetSamplers(uint32_t, CList<CSamplerState>) override { Note("PsSetSamplers"); }
    void HsSetSamplers(uint32_t, CList<CSamplerState>) override { Note("HsSetSamplers"); }
    void DsSetSamplers(uint32_t, CList<CSamplerState>) override { Note("DsSetSamplers"); }
    void CsSetSamplers(uint32_t, CSamplerState*) override { Note("CsSetSamplers"); }
    void Draw(uint32_t, uint32_t) override { Note("Draw"); }
    void DrawIndexed(uint32_t, uint32_t, int32_t) override { Note("DrawIndexed"); }
    void DrawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override { Note("DrawInstanced"); }
    void DrawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override
    {
        Note("DrawIndexedInstanced");
    }
    void DrawAuto() override { Note("DrawAuto"); }
    void DrawInstancedIndirect(CResource&, uint32_t) override { Note("DrawInstancedIndirect"); }
    void DrawIndexedInstancedIndirect(CResource&, uint32_t) override { Note("DrawIndexedInstancedIndirect"); }
    void Dispatch(uint32_t, uint32_t, uint32_t) override { Note("Dispatch"); }
    void DispatchIndirect(CResource&, uint32_t) override { Note("DispatchIndirect"); }
    CRef<CQuery> CreateQuery(const D3D10DDIARG_CREATEQUERY*, CQuery*) override
    {
        Note("CreateQuery");
        return nullptr;
    }
    void DestroyQuery(CRef<CQuery>) override { Note("DestroyQuery"); }
    void QueryBegin(CQuery&) override { Note("QueryBegin"); }
    void QueryEnd(CQuery&) override { Note("QueryEnd"); }
    // The objects behind these tests' handles are tokens, not queries: a range is never read from one.
    bool IsQueryRangeUnopened(const CQuery&) const override { return false; }
    void NoteQueryRange(CQuery&, bool) override {}
    HRESULT QueryGetData(CQuery&, uint32_t, void*) override
    {
        Note("QueryGetData");
        return Result;
    }
    void SetPredication(CQuery*, BOOL) override { Note("SetPredication"); }
    uint32_t CheckCounterInfo() override
    {
        Note("CheckCounterInfo");
        return CounterCount;
    }
    void CheckCounter(D3D10DDI_QUERY, const SCounterAnswer&) override { Note("CheckCounter"); }
    HRESULT Present(DXGI_DDI_FLIP_INTERVAL_TYPE, void*, CResource*, CResource*) override
    {
        Note("Present");
        return Result;
    }
    HRESULT Blt(const SBltSurface&, const SBltSurface&, DXGI_DDI_MODE_ROTATION, uint32_t) override
    {
        Note("Blt");
        return S_OK;
    }
    HRESULT GetGammaCaps(DXGI_GAMMA_CONTROL_CAPABILITIES&) override
    {
        Note("GetGammaCaps");
        return Result;
    }
    HRESULT SetDisplayMode(CResource&) override
    {
        Note("SetDisplayMode");
        return Result;
    }
    HRESULT SetResourcePriority(const DXGI_DDI_ARG_SETRESOURCEPRIORITY&) override
    {
        Note("SetResourcePriority");
        return Result;
    }
    HRESULT QueryResourceResidency(const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY&) override
    {
        Note("QueryResourceResidency");
        return Result;
    }
    HRESULT RotateResourceIdentities(const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES&) override
    {
        Note("RotateResourceIdentities");
        return Result;
    }
    CRef<CResource> CreateIndicatorTexture(IndicatorKind) override
    {
        Note("CreateIndicatorTexture");
        return nullptr;
    }
    HRESULT CreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT&, CRef<IDevice>&) override
    {
        Note("CreateDeferredContext");
        return Result;
    }
    HRESULT RecycleCreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT&, IDevice&) override
    {
        Note("RecycleCreateDeferredContext");
        return Result;
    }
    HRESULT ReinitializeDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT&) override
    {
        Note("ReinitializeDeferredContext");
        return Result;
    }
    CRef<CCommandList> DetachCommandList() override
    {
        Note("DetachCommandList");
        return nullptr;
    }
    void AbandonCommandList() override { Note("AbandonCommandList"); }
    CRef<CCommandList> CreateCommandList() override
    {
        Note("CreateCommandList");
        return nullptr;
    }
    HRESULT PrepareCommandList(CCommandList&) override
    {
        Note("PrepareCommandList");
        return Result;
    }
    HRESULT CommandListExecute(CCommandList&) override
    {
        Note("CommandListExecute");
        return Result;
    }

private:
    void Note(const char* operation)
    {
        Calls.emplace_back(operation);
        if (Throws) {
            throw std::bad_alloc();
        }
    }
    HRESULT Map(const char* operation, D3D10DDI_MAPPED_SUBRESOURCE& mapped)
    {
        Note(operation);
        mapped.pData = MapData;
        return Result;
    }
};

using CRecordingDevice = TRecordingDevice<IDevice>;

} // namespace Tests
