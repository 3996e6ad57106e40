// A device that hands every operation to an inner device unchanged. The cloaking devices derive from it and override
// the operations that do more than forward.
#pragma once

#include "d3d10/device/device_interface.h"

namespace D3D10 {

// Forwarding here is by holding a second object, not by inheriting from it: calls that the inner
// device makes to itself stay inside it and do not come back through the derived class. An
// override therefore sees only what is called on this object, and it has to pass the call on
// through Inner() itself if the inner device is still to act. The `override` on each declaration
// makes a changed signature in IDevice a compile error here, where a new unrelated function would
// otherwise cut the forwarding silently.
class CForwardingDevice : public IDevice {
public:
    uint32_t CheckFormatSupport(DXGI_FORMAT format) override;
    // Zero is Direct3D's answer for a format and sample count that cannot be used together, so it
    // is a result and not a failure.
    uint32_t CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount) override;
    // Operations that return void have no HRESULT of their own, and this is the route by which
    // such a failure is reported.
    void SetError(HRESULT error) override;
    Status Flush() override;
    // Resources come into being by three routes: this one, CreateResource10 with the Direct3D 10
    // arguments, and OpenResource for one that exists already. A derived device that has to know
    // every resource must override all three, since none of them passes through another at this
    // level.
    CRef<CResource> CreateResource(const D3D11DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                   CResource* source) override;
    CRef<CResource> CreateResource10(const D3D10DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                     CResource* source) override;
    CRef<CResource> OpenResource(const D3D10DDIARG_OPENRESOURCE* arguments, HANDLE runtimeResource,
                                 CResource* source) override;
    // The reference is taken by value, here and in the other Destroy operations, so the callee
    // holds one of its own while it works. Callers that are finished with the object move theirs
    // in, as the frame tracker does with its queries.
    void DestroyResource(CRef<CResource> resource) override;
    bool ResourceIsStagingBusy(CResource* resource) override;
    void DropCreationContents(CResource& resource) override;
    void SetResourceMinLOD(CResource* resource, float minLod) override;
    void ResourceReadAfterWriteHazard(CResource* resource) override;
    // Subresources are numbered mip first, then array slice: with 10 mips, mip 2 of slice 3 is 3 *
    // 10 + 2 = 32. The contents of `mapped` count only when the call succeeds.
    HRESULT ResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                        D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
    HRESULT StagingResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                               D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
    // The specialised maps are separate entry points and do not arrive through ResourceMap. An
    // override that watches for writes by the CPU has to cover each of them, and the matching
    // unmaps below.
    HRESULT DynamicResourceMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                      D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
    HRESULT DynamicIABufferMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                      D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
    HRESULT DynamicIABufferMapNoOverwrite(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                          D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
    HRESULT DynamicConstantBufferMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                            uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
    void ResourceUnmap(CResource& resource, uint32_t subresource) override;
    void StagingResourceUnmap(CResource& resource, uint32_t subresource) override;
    void DynamicResourceUnmap(CResource& resource, uint32_t subresource) override;
    void DynamicIABufferUnmap(CResource& resource, uint32_t subresource) override;
    void DynamicConstantBufferUnmap(CResource& resource, uint32_t subresource) override;
    void ResourceCopy(CResource& destination, CResource& source) override;
    // The box is half open and in source coordinates, while x, y and z place its corner in the
    // destination: left 16 and right 48 copy 32 columns to x through x + 31. A null box stands for
    // the whole source subresource.
    void ResourceCopyRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                            CResource& source, uint32_t sourceSubresource, const D3D10_DDI_BOX* box) override;
    // Pitches are in bytes and describe the caller's memory, not the resource: with a rowPitch of
    // 256, row 3 is read from 768 bytes into its slice.
    void ResourceUpdateSubresourceUP(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                     const void* data, uint32_t rowPitch, uint32_t depthPitch) override;
    // Neither a box nor a size is passed, so `data` has to cover the whole buffer.
    void DefaultConstantBufferUpdateSubresourceUP(CResource& buffer, const void* data) override;
    void ResourceResolveSubresource(CResource& destination, uint32_t destinationSubresource, CResource& source,
                                    uint32_t sourceSubresource, DXGI_FORMAT format) override;
    // Writes the view's hidden counter as one 32-bit value; `offset` is in bytes and has to be a
    // multiple of 4.
    void CopyStructureCount(CResource& destination, uint32_t offset, CResourceView* source) override;
    void GenMips(CResourceView* view) override;
    CRef<CResourceView> CreateShaderResourceView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                 CResourceView* source) override;
    CRef<CResourceView> CreateShaderResourceView10_1(const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                     CResourceView* source) override;
    CRef<CResourceView> CreateShaderResourceView10(const D3D10DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                   CResourceView* source) override;
    CRef<CResourceView> CreateUnorderedAccessView(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& arguments,
                                                  CResourceView* source) override;
    CRef<CRenderTargetView> CreateRenderTargetView(const D3D10DDIARG_CREATERENDERTARGETVIEW& arguments,
                                                   CRenderTargetView* source) override;
    CRef<CDepthStencilView> CreateDepthStencilView(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                   CDepthStencilView* source) override;
    CRef<CDepthStencilView> CreateDepthStencilView10(const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                     CDepthStencilView* source) override;
    void DestroyShaderResourceView(CRef<CResourceView> view) override;
    void DestroyUnorderedAccessView(CRef<CResourceView> view) override;
    void DestroyRenderTargetView(CRef<CRenderTargetView> view) override;
    void DestroyDepthStencilView(CRef<CDepthStencilView> view) override;
    void ShaderResourceViewReadAfterWriteHazard(CResourceView* view) override;
    // One target is named in each call, so an override that needs the full set has to gather it
    // over several calls.
    void SetRenderTargetViews(uint32_t index, CRenderTargetView* view) override;
    void SetDepthStencilView(CDepthStencilView* view) override;
    // An initialCount of 0xFFFFFFFF keeps the view's hidden counter as it is; other values reset
    // it, and views without a counter ignore them.
    void PsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount) override;
    void CsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount) override;
    // CHWGPState passes a null buffer with offset 0 to unbind a target. In Direct3D an offset of
    // 0xFFFFFFFF means append after the data already written, so an override must not treat the
    // offset as a plain byte position before checking for that value.
    void SoSetTargets(uint32_t slot, CResource* buffer, uint32_t offset) override;
    void ClearRenderTargetView(CRenderTargetView* view, const float color[4],
                               std::span<const D3D10_DDI_RECT> rectangles) override;
    void ClearDepthStencilView(CDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override;
    void ClearUnorderedAccessViewFloat(CResourceView* view, const float values[4]) override;
    void ClearUnorderedAccessViewUint(CResourceView* view, const uint32_t values[4]) override;
    CRef<CBlendState> CreateBlendState(const D3D10_1_DDI_BLEND_DESC& description) override;
    CRef<CBlendState> CreateBlendState10(const D3D10_DDI_BLEND_DESC& description) override;
    CRef<CDepthStencilState> CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description) override;
    CRef<CRasterState> CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& description) override;
    CRef<CSamplerState> CreateSampler(const D3D10_DDI_SAMPLER_DESC& description) override;
    void DestroyBlendState(CRef<CBlendState> state) override;
    void DestroyDepthStencilState(CRef<CDepthStencilState> state) override;
    void DestroyRasterizerState(CRef<CRasterState> state) override;
    void DestroySampler(CRef<CSamplerState> sampler) override;
    // The state is a reference, so a caller has to settle on a real state object before it calls;
    // SetDepthStencilState takes a pointer and can be handed null. In `sampleMask` bit i enables
    // sample i.
    void SetBlendState(CBlendState& state, const float blendFactor[4], uint32_t sampleMask) override;
    void SetDepthStencilState(CDepthStencilState* state, uint32_t stencilReference) override;
    void SetRasterizerState(CRasterState& state) override;
    void SetViewports(uint32_t index, const D3D10_DDI_VIEWPORT& viewport) override;
    void SetScissorRects(uint32_t index, const D3D10_DDI_RECT& rectangle) override;
    void SetTextFilterSize(uint32_t width, uint32_t height) override;
    CRef<CElementLayout> CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& arguments) override;
    void DestroyElementLayout(CRef<CElementLayout> layout) override;
    void IaSetInputLayout(CElementLayout* layout) override;
    void IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology) override;
    // The offset is in bytes, not indices: with 16-bit indices an offset of 6 starts at the fourth
    // index.
    void IaSetIndexBuffer(CResource* buffer, DXGI_FORMAT format, uint32_t offset) override;
    // `strides` and `offsets` run parallel to `buffers`, so entry i of all three belongs to slot
    // firstSlot + i. CHWGPState sends one slot a call, because its changed slots need not be
    // adjacent.
    void IaSetVertexBuffers(uint32_t firstSlot, CList<CResource> buffers, const uint32_t* strides,
                            const uint32_t* offsets) override;
    CRef<CShader> CreateVertexShader(const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                     CShader* source) override;
    CRef<CShader> CreateGeometryShader(const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                       CShader* source) override;
    CRef<CShader> CreatePixelShader(const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                    CShader* source) override;
    CRef<CShader> CreateHullShader(const uint32_t* code, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                                   CShader* source) override;
    CRef<CShader> CreateDomainShader(const uint32_t* code, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                                     CShader* source) override;
    CRef<CShader> CreateComputeShader(const uint32_t* code, CShader* source) override;
    CRef<CShader>
    CreateGeometryShaderWithStreamOutput(const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
                                         const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source) override;
    CRef<CShader>
    CreateGeometryShaderWithStreamOutput10(const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
                                           const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source) override;
    void DestroyShader(CRef<CShader> shader) override;
    // The vertex, hull, domain and geometry setters share their signatures because CHWGPState
    // keeps them in one table of IDevice member pointers. Calls through that table are still
    // virtual and reach a derived device's overrides. Null unbinds the stage, as ResetForCpuPath
    // does.
    void VsSetShader(CShader* shader) override;
    void GsSetShader(CShader* shader) override;
    void PsSetShader(CShader* shader) override;
    void HsSetShader(CShader* shader) override;
    void DsSetShader(CShader* shader) override;
    void CsSetShader(CShader* shader) override;
    // Binds the same stage as the plain setter, so an override that tracks the bound shader needs
    // both. CHWGPState::ApplyStage builds the pointer data in `instances` on its stack: whatever
    // is wanted after the call has to be copied.
    void VsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void GsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void PsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void HsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void DsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void CsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void VsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void GsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void PsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void HsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void DsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    // Compute bindings go one slot a call, unlike the lists of the other stages, so these setters
    // do not fit the member-pointer types of the CHWGPState table.
    void CsSetShaderResources(uint32_t slot, CResourceView* view) override;
    // Order against the shader matters: binding a shader with class instances fills slot 14, and
    // an empty slot 14 sent afterwards would wipe that data. ApplyStage therefore sends constant
    // buffers first.
    void VsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void GsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void PsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void HsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void DsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void CsSetConstantBuffers(uint32_t slot, CResource* buffer) override;
    void VsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    void GsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    void PsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    void HsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    void DsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    void CsSetSamplers(uint32_t slot, CSamplerState* sampler) override;
    // Work that must happen before geometry is drawn, such as sending recorded state with
    // CHWGPState::Apply, has to be done in each of the draw operations, DrawAuto and the indirect
    // ones included, as they do not share an entry point.
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    // baseVertex is signed and is added to each index after it is read: index 5 with a base of -2
    // fetches vertex 3.
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                              uint32_t startInstance) override;
    // No count is passed: it comes from how much stream output wrote to the buffer bound as vertex
    // buffer 0.
    void DrawAuto() override;
    // The four 32-bit draw arguments, 16 bytes, are read from the buffer at byte `offset` when the
    // draw executes; the indexed form below reads five, 20 bytes. Their values are not known at
    // the time of the call.
    void DrawInstancedIndirect(CResource& arguments, uint32_t offset) override;
    void DrawIndexedInstancedIndirect(CResource& arguments, uint32_t offset) override;
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchIndirect(CResource& arguments, uint32_t offset) override;
    CRef<CQuery> CreateQuery(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source) override;
    void DestroyQuery(CRef<CQuery> query) override;
    void QueryBegin(CQuery& query) override;
    void QueryEnd(CQuery& query) override;
    // `data` must have room for the result of the query's type: the frame tracker passes one
    // uint64_t for a timestamp and two for a disjoint query. DXGI_DDI_ERR_WASSTILLDRAWING means
    // ask again later, not that the query failed.
    HRESULT QueryGetData(CQuery& query, uint32_t flags, void* data) override;
    void SetPredication(CQuery* query, BOOL value) override;
    uint32_t CheckCounterInfo() override;
    void CheckCounter(D3D10DDI_QUERY counter, const SCounterAnswer& answer) override;
    HRESULT Present(DXGI_DDI_FLIP_INTERVAL_TYPE interval, void* dxgiContext, CResource* surface,
                    CResource* destination) override;
    HRESULT Blt(const SBltSurface& destination, const SBltSurface& source, DXGI_DDI_MODE_ROTATION rotation,
                uint32_t flags) override;
    HRESULT GetGammaCaps(DXGI_GAMMA_CONTROL_CAPABILITIES& capabilities) override;
    HRESULT SetDisplayMode(CResource& primary) override;
    HRESULT SetResourcePriority(const DXGI_DDI_ARG_SETRESOURCEPRIORITY& arguments) override;
    HRESULT QueryResourceResidency(const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY& arguments) override;
    // Afterwards the same CResource objects stand for each other's storage, so anything remembered
    // by object about the contents has to rotate with them.
    HRESULT RotateResourceIdentities(const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES& arguments) override;
    CRef<CResource> CreateIndicatorTexture(IndicatorKind kind) override;
    // The context handed back is the inner device's own, so work recorded on it bypasses the
    // derived device unless this is overridden to supply another.
    HRESULT CreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments, CRef<IDevice>& context) override;
    HRESULT RecycleCreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments, IDevice& context) override;
    HRESULT ReinitializeDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments) override;
    CRef<CCommandList> DetachCommandList() override;
    void AbandonCommandList() override;
    CRef<CCommandList> CreateCommandList() override;
    HRESULT PrepareCommandList(CCommandList& list) override;
    HRESULT CommandListExecute(CCommandList& list) override;

protected:
    // Not owned: the derived device keeps the inner device alive for as long as it forwards to it.
    void SetInner(IDevice* inner) { m_Inner = inner; }
    // Dereferences without a check, so SetInner must have been given a device before the first
    // forwarded call.
    IDevice& Inner() const { return *m_Inner; }

private:
    IDevice* m_Inner = nullptr;
};

} // namespace D3D10
