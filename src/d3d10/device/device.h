#pragma once

#include "d3d10/device/creation_contents.h"
#include "d3d10/device/device_core.h"
#include "d3d10/device/path_indicator.h"
#include "d3d10/device/resource_host.h"
#include "d3d10/device/shader_host.h"
#include "d3d10/queries/query_tracker.h"
#include "d3d10/states/vertex_buffer_wa.h"

#include <functional>
#include <memory>

namespace D3D10 {

class CDXGIBlt;
class CSWComputeEngine;
struct SRecordedComputeBindings;
class CGenMips;
class CResourceCopy;
class CResourceStreamer;
class CView;
struct SCopyEnvironment;
struct SStateEnvironment;

// One reference to an object whose class the device's own sources need not see: the reference is dropped through the
// release of the class that handed it over.
template <typename T>
class CHeldRef {
public:
    CHeldRef() = default;
    template <typename U>
    requires std::convertible_to<U*, T*> CHeldRef(CRef<U> object)
    noexcept : m_Object(object.Detach()), m_Release([](T* held) { static_cast<U*>(held)->Release(); }) {}
    CHeldRef(CHeldRef&& other) noexcept : m_Object(std::exchange(other.m_Object, nullptr)), m_Release(other.m_Release)
    {
    }
    CHeldRef& operator=(CHeldRef other) noexcept
    {
        std::swap(m_Object, other.m_Object);
        std::swap(m_Release, other.m_Release);
        return *this;
    }
    ~CHeldRef()
    {
        if (m_Object) {
            m_Release(m_Object);
        }
    }

    T* Get() const noexcept { return m_Object; }
    T* operator->() const noexcept { return m_Object; }
    T& operator*() const noexcept { return *m_Object; }
    explicit operator bool() const noexcept { return m_Object != nullptr; }

private:
    T* m_Object = nullptr;
    void (*m_Release)(T*) = nullptr;
};

// What draws write to. The runtime keeps these alive while they are bound.
struct SOutputBindings {
    std::array<CRenderTargetView*, Orrin3D::kRenderTargetCount> RenderTargets = {};
    CDepthStencilView* DepthStencil = nullptr;
    std::array<CResource*, Orrin3D::kStreamOutputTargetCount> StreamOutput = {};
    std::array<CResourceView*, Orrin3D::kUavSlotCount> PixelUavs = {};
    std::array<CResourceView*, Orrin3D::kUavSlotCount> ComputeUavs = {};
    // One more than the highest slot that ever held a view; unbinding does not lower them.
    uint32_t RenderTargetCount = 0;
    uint32_t StreamOutputExtent = 0;
    bool Written = false; // Set by draws, until MarkOutputsWritten.
};

// Which of the software paths also read a device's resources: a cloaking device's inner device has them.
struct SCpuPaths {
    bool Geometry = false;
    bool Compute = false;
};

// The device, or a deferred context, on the graphics processor. Each topic below has a source file of its own.
class CDevice : public CDeviceCore {
public:
    static HRESULT Create(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, CRef<IDevice>& device);
    static HRESULT Create(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, SCpuPaths paths,
                          CRef<CDevice>& device);

    CDevice(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, SCpuPaths paths = {});
    CDevice(CDevice& immediate, const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments);
    ~CDevice() override;
    HRESULT Initialize();

    // The immediate device; on one, itself.
    CDevice& GetOwner() const { return m_Owner; }
    // Null on an immediate device, and between the end of a recording and the context's reinitialization.
    CCommandList* GetRecordedCommandList() const { return m_CommandList.Get(); }

    // Whether resources are also read by the software geometry pipeline, or by the software compute engine.
    bool HasCpuGeometry() const { return m_CpuGeometry; }
    bool HasCpuCompute() const { return m_CpuCompute; }
    // The compute engine of the cloaking device around an immediate device that computes on the CPU, which runs the
    // compute work of the lists that the device executes; null elsewhere.
    CSWComputeEngine* GetCpuComputeEngine() const { return m_CpuComputeEngine; }
    void SetCpuComputeEngine(CSWComputeEngine* engine) { m_CpuComputeEngine = engine; }
    // 0 for Direct3D 10.0, 1 for 10.1, and for Direct3D 11 the creation flags' feature-level field; the software
    // pipeline runs in this mode.
    uint32_t GetFeatureLevelClass() const { return m_FeatureLevelClass; }

    // What the device's resources and views reach it through.
    IResourceHost& GetResourceHost() { return m_ResourceHost; }
    CResourceCopy& GetResourceCopy() const { return *m_ResourceCopy; }
    CResourceStreamer& GetResourceStreamer() const { return *m_ResourceStreamer; }

    // Whether the predicate suppresses a draw, a clear or a copy. Where the processor predicates by itself, this only
    // saves the work when the result happens to be there.
    bool IsPredicatedOff() { return m_Predicate && TestPredicate(!HasHardwarePredication()); }
    // The same for work that the CPU does, which has to wait for the result.
    bool ShouldSkipForPredicate() { return m_Predicate && TestPredicate(true); }
    bool HasPredicate() const { return m_Predicate != nullptr; }
    // Whether the predicate's result equals the value, waiting for it where the processor does not test it by itself.
    bool IsSkippedBy(CQuery& predicate, BOOL value)
    {
        return AnswersPredicate(predicate, value, !HasHardwarePredication());
    }
    // The same for work that the CPU does, which waits for the result unless the predicate is a hint.
    bool AwaitsPredicateSkip(CQuery& predicate, BOOL value) { return AnswersPredicate(predicate, value, true); }
    // A span that a list measured for the query, which the device's own correction of its result never saw.
    void NoteListedSpan(const CQuery& query) { m_Queries.NoteListedSpan(query); }
    // The buffer bound as stream-output target `slot`, or null.
    CResource* GetStreamOutputTarget(uint32_t slot) const
    {
        return slot < m_Outputs.StreamOutput.size() ? m_Outputs.StreamOutput[slot] : nullptr;
    }

    // The device itself.
    uint32_t CheckFormatSupport(DXGI_FORMAT format) override;
    uint32_t CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount) override;

    // Resources.
    CRef<CResource> CreateResource(const D3D11DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                   CResource* source) override;
    CRef<CResource> CreateResource10(const D3D10DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                     CResource* source) override;
    CRef<CResource> OpenResource(const D3D10DDIARG_OPENRESOURCE* arguments, HANDLE runtimeResource,
                                 CResource* source) override;
    void DestroyResource(CRef<CResource> resource) override;
    bool ResourceIsStagingBusy(CResource* resource) override;
    void SetResourceMinLOD(CResource* resource, float minLod) override;
    // Sets the resource's own clamp on its levels for the processor's reads of its views, as the device's call and a
    // list's recorded call do; false where it was already that, or the resource has no levels to clamp.
    bool ClampResourceLevels(CResource& resource, float minLod);
    // Asks the runtime to send again the bindings that may name a resource whose memory or clamp changed. It calls the
    // device's entries back, so only the application's thread may ask: on a device's own thread it asks nothing, and
    // the device that queued the work asks when it queues it.
    void RefreshBindingsOf(uint32_t bindFlags);
    void ResourceReadAfterWriteHazard(CResource* resource) override;

    // Maps.
    HRESULT ResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                        D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
    HRESULT StagingResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                               D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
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

    // Copies and updates.
    void ResourceCopy(CResource& destination, CResource& source) override;
    void ResourceCopyRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                            CResource& source, uint32_t sourceSubresource, const D3D10_DDI_BOX* box) override;
    void ResourceUpdateSubresourceUP(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                     const void* data, uint32_t rowPitch, uint32_t depthPitch) override;
    void DefaultConstantBufferUpdateSubresourceUP(CResource& buffer, const void* data) override;
    void ResourceResolveSubresource(CResource& destination, uint32_t destinationSubresource, CResource& source,
                                    uint32_t sourceSubresource, DXGI_FORMAT format) override;
    void CopyStructureCount(CResource& destination, uint32_t offset, CResourceView* source) override;
    void GenMips(CResourceView* view) override;

    // Views.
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

    // Outputs and clears.
    void SetRenderTargetViews(uint32_t index, CRenderTargetView* view) override;
    void SetDepthStencilView(CDepthStencilView* view) override;
    void PsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount) override;
    void CsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount) override;
    void SoSetTargets(uint32_t slot, CResource* buffer, uint32_t offset) override;
    void ClearRenderTargetView(CRenderTargetView* view, const float color[4],
                               std::span<const D3D10_DDI_RECT> rectangles) override;
    void ClearDepthStencilView(CDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override;
    void ClearUnorderedAccessViewFloat(CResourceView* view, const float values[4]) override;
    void ClearUnorderedAccessViewUint(CResourceView* view, const uint32_t values[4]) override;

    // Fixed-function state.
    CRef<CBlendState> CreateBlendState(const D3D10_1_DDI_BLEND_DESC& description) override;
    CRef<CBlendState> CreateBlendState10(const D3D10_DDI_BLEND_DESC& description) override;
    CRef<CDepthStencilState> CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description) override;
    CRef<CRasterState> CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& description) override;
    CRef<CSamplerState> CreateSampler(const D3D10_DDI_SAMPLER_DESC& description) override;
    void DestroyBlendState(CRef<CBlendState> state) override;
    void DestroyDepthStencilState(CRef<CDepthStencilState> state) override;
    void DestroyRasterizerState(CRef<CRasterState> state) override;
    void DestroySampler(CRef<CSamplerState> sampler) override;
    void SetBlendState(CBlendState& state, const float blendFactor[4], uint32_t sampleMask) override;
    void SetDepthStencilState(CDepthStencilState* state, uint32_t stencilReference) override;
    void SetRasterizerState(CRasterState& state) override;
    void SetViewports(uint32_t index, const D3D10_DDI_VIEWPORT& viewport) override;
    void SetScissorRects(uint32_t index, const D3D10_DDI_RECT& rectangle) override;
    void SetTextFilterSize(uint32_t width, uint32_t height) override;

    // The input assembler.
    CRef<CElementLayout> CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& arguments) override;
    void DestroyElementLayout(CRef<CElementLayout> layout) override;
    void IaSetInputLayout(CElementLayout* layout) override;
    void IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology) override;
    void IaSetIndexBuffer(CResource* buffer, DXGI_FORMAT format, uint32_t offset) override;
    void IaSetVertexBuffers(uint32_t firstSlot, CList<CResource> buffers, const uint32_t* strides,
                            const uint32_t* offsets) override;

    // Shaders.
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
    void VsSetShader(CShader* shader) override;
    void GsSetShader(CShader* shader) override;
    void PsSetShader(CShader* shader) override;
    void HsSetShader(CShader* shader) override;
    void DsSetShader(CShader* shader) override;
    void CsSetShader(CShader* shader) override;
    void VsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void GsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void PsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void HsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void DsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void CsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;

    // What the shaders read.
    void VsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void GsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void PsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void HsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void DsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void CsSetShaderResources(uint32_t slot, CResourceView* view) override;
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

    // Draws and dispatches.
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                              uint32_t startInstance) override;
    void DrawAuto() override;
    void DrawInstancedIndirect(CResource& arguments, uint32_t offset) override;
    void DrawIndexedInstancedIndirect(CResource& arguments, uint32_t offset) override;
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchIndirect(CResource& arguments, uint32_t offset) override;

    // Queries and counters.
    CRef<CQuery> CreateQuery(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source) override;
    void DestroyQuery(CRef<CQuery> query) override;
    void QueryBegin(CQuery& query) override;
    void QueryEnd(CQuery& query) override;
    HRESULT QueryGetData(CQuery& query, uint32_t flags, void* data) override;
    void SetPredication(CQuery* query, BOOL value) override;
    uint32_t CheckCounterInfo() override;
    void CheckCounter(D3D10DDI_QUERY counter, const SCounterAnswer& answer) override;

    // DXGI.
    HRESULT Present(DXGI_DDI_FLIP_INTERVAL_TYPE interval, void* dxgiContext, CResource* surface,
                    CResource* destination) override;
    HRESULT Blt(const SBltSurface& destination, const SBltSurface& source, DXGI_DDI_MODE_ROTATION rotation,
                uint32_t flags) override;
    HRESULT GetGammaCaps(DXGI_GAMMA_CONTROL_CAPABILITIES& capabilities) override;
    HRESULT SetDisplayMode(CResource& primary) override;
    HRESULT SetResourcePriority(const DXGI_DDI_ARG_SETRESOURCEPRIORITY& arguments) override;
    HRESULT QueryResourceResidency(const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY& arguments) override;
    HRESULT RotateResourceIdentities(const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES& arguments) override;
    CRef<CResource> CreateIndicatorTexture(IndicatorKind kind) override;

    // Deferred contexts.
    HRESULT CreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments, CRef<IDevice>& context) override;
    HRESULT RecycleCreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments, IDevice& context) override;
    HRESULT ReinitializeDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments) override;
    CRef<CCommandList> DetachCommandList() override;
    void AbandonCommandList() override;
    CRef<CCommandList> CreateCommandList() override;
    HRESULT PrepareCommandList(CCommandList& list) override;
    HRESULT CommandListExecute(CCommandList& list) override;

    void BindVertexBuffer(uint32_t slot, CResource* buffer, uint32_t stride, uint32_t offset);
    // Unbinds `buffer` from every vertex-buffer slot and as the index buffer, wherever the input assembler holds it.
    void ReleaseInputBuffer(const CResource& buffer);

    // While a switching device runs the geometry on the software pipeline, which checks its own index ranges and
    // hands over vertices already transformed: the overrun correction is off and presented frames show that path.
    void SetCpuPathActive(bool active)
    {
        m_Indicator.CpuPathActive = active;
        m_VertexBufferWA.Enabled = !active;
    }

    // An update that waits for a busy buffer rather than giving it fresh memory: the switching device's queued
    // copies, and its uploads of CPU copies, must keep the allocation that earlier queued draws were recorded with.
    void ResourceUpdateSubresourceUPInPlace(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                            const void* data, uint32_t rowPitch, uint32_t depthPitch);
    // The initial contents of a resource being made, on whatever thread makes it. A buffer's bytes the CPU writes at
    // once: nothing else can be using it, and what creation does next with the memory expects the contents there. A
    // texture's rows wait for the immediate context's next operation, as only its command stream reaches the memory.
    // False when memory for the rows is refused.
    [[nodiscard]] bool ResourceUpdateSubresourceUPAtCreation(CResource& resource, uint32_t subresource,
                                                             const D3D10_DDI_BOX* box, const void* data,
                                                             uint32_t rowPitch, uint32_t depthPitch);
    // Writes the contents of the textures made since on any thread, in the order they were made. Every operation of
    // the immediate context that writes commands or reaches the memory of resources runs it first, and so does the
    // runtime's flush; once, where one such operation runs another. A recording has none to write.
    void WriteCreationContents();
    void DropCreationContents(CResource& resource) override { m_CreationContents.Drop(resource); }
    // What TakeStencilOfWrittenDepth left, in its turn among the contents: nothing where the resource holds nothing.
    void TakeStencilFromMemory(CResource& resource);

    // Writes out a pending fast clear and resolves what a shader-resource view reads before it is read.
    void ResolveViewForRead(CResourceView& view);
    // After a view is made of `resource`: a surface of its stencil that the view brought, where there was none before,
    // takes the stencil that the resource's memory holds, at the immediate context's next operation.
    void TakeStencilOfWrittenDepth(CResource* resource, bool hadStencil);

    // A discarding map of a constant buffer; false when it yields no address.
    bool MapConstantBuffer(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                           D3D10DDI_MAPPED_SUBRESOURCE& mapped);
    // Writes out a pending fast clear of a texture before anything but a draw reads it.
    void ResolvePendingClear(CResource& resource);
    // Resolves the samples of one subresource into another, whatever the predicate says.
    void ResolveSubresource(CResource& destination, uint32_t destinationSubresource, CResource& source,
                            uint32_t sourceSubresource, DXGI_FORMAT format);
    // Writes the box of the application's rows into a mapping; E_FAIL for a dimension without rows.
    HRESULT CopyRectToMapped(const CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                             const D3D10DDI_MAPPED_SUBRESOURCE& mapped, const void* data, uint32_t rowPitch,
                             uint32_t depthPitch, bool boxInBlocks);
    [[nodiscard]] bool UpdateThroughStreamer(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                             const void* data, uint32_t rowPitch, uint32_t depthPitch);
    [[nodiscard]] bool UploadBands(CResource& resource, uint32_t mip, uint32_t slice, const D3D10_DDI_BOX& region,
                                   const std::byte* data, uint32_t rowPitch);
    [[nodiscard]] bool UploadRows(CResource& resource, uint32_t mip, uint32_t slice, const D3D10_DDI_BOX& region,
                                  const std::byte* data, uint32_t rowPitch);
    [[nodiscard]] bool UploadBufferBytes(CResource& buffer, const D3D10_DDI_BOX* box, const void* data);
    // The pitch in bytes of the box's rows in the upload buffer, in elements of the resource's format.
    static uint32_t UploadPitch(const CResource& resource, const D3D10_DDI_BOX& region);
    // Writes the rows into a linear twin through a map; false when it cannot be mapped.
    [[nodiscard]] bool WriteRowsIntoTwin(CResource& twin, uint32_t subresource, const D3D10_DDI_BOX* box,
                                         const void* data, uint32_t rowPitch, uint32_t depthPitch);
    void UpdateThroughRecordedTwin(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                   const void* data, uint32_t rowPitch, uint32_t depthPitch);
    // A new linear twin of the resource that the recorded list keeps; null when there is none.
    CRef<CResource> CreateRecordedTwin(CResource& resource);
    void MergeRecordedDepthBox(CResource& destination, uint32_t subresource, const D3D10_DDI_BOX& box, CResource& rows,
                               CCommandList& list);
    void UpdateDepthThroughTwin(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box, const void* data,
                                uint32_t rowPitch, uint32_t depthPitch);
    // What the choices of a copy depend on beyond the two resources.
    SCopyEnvironment GetCopyEnvironment() const;
    void CopyRegionOnCpu(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                         CResource& source, uint32_t sourceSubresource, const D3D10_DDI_BOX* box);
    // Of a recording: a copy between buffers into a constant buffer, to be done on the CPU when the list runs. False
    // where the copy is to be drawn instead.
    [[nodiscard]] bool RecordConstantBufferCopy(CResource& destination, uint32_t offset, CResource& source,
                                                uint32_t sourceOffset, uint32_t size);
    // Of a recording under a predicate: an update of a whole constant buffer, done on the CPU when the list runs unless
    // the predicate skips it then. False where there is no such predicate.
    [[nodiscard]] bool RecordPredicatedConstantBufferUpdate(CResource& buffer, const void* data);
    // Writes bytes into a constant buffer through the CPU, into a slot of its own when they replace all of it.
    void WriteConstantBufferBytes(CResource& buffer, uint32_t offset, std::span<const std::byte> bytes);

    // Notes in the clear records of the bound outputs that draws have written to them.
    virtual void MarkOutputsWritten();

protected:
    bool m_CpuGeometry = false;
    bool m_CpuCompute = false;
    uint32_t m_FeatureLevelClass = 0;
    CSWComputeEngine* m_CpuComputeEngine = nullptr;
    std::shared_ptr<SRecordedComputeBindings> m_RecordedCompute;

private:
    using ShaderStage = Orrin3D::ShaderStage;

    Status CreateRecordingObjects();
    void SetInitialState();

    void SetShader(ShaderStage stage, CShader* shader);
    void BindShaderSideObjects(const CShader& shader, ShaderStage stage);
    void UnbindShaderSideObjects(const CShader& shader);
    void SetShaderWithIfaces(Orrin3D::ShaderStage stage, void (IDevice::*setShader)(CShader*), CShader* shader,
                             const SClassInstances& instances);
    void SetShaderResources(ShaderStage stage, uint32_t firstSlot, CList<CResourceView> views);
    void SetConstantBuffers(ShaderStage stage, uint32_t firstSlot, CList<CResource> buffers);
    void SetSamplers(ShaderStage stage, uint32_t firstSlot, CList<CSamplerState> samplers);
    // Made when an empty sampler slot first needs it; null when that fails.
    CSamplerState* DefaultSampler();
    void BindDefaultSamplers();
    SStateEnvironment GetStateEnvironment() const;

    // Views.
    void ResolveBeforeLastDepthView(CView& view);
    void SetUnorderedAccessView(ShaderStage stage, uint32_t slot, CResourceView* view, uint32_t initialCount);
    void SetAppendConsumeCount(CResourceView& view, uint32_t count);

    template <typename Writer>
    void IssueDraw(uint32_t size, Writer&& write);
    void DrawDirect(const Orrin3D::SDrawParameters& parameters, uint32_t mostStart);
    // Who asks for an update, which decides the roads that it may take.
    enum class UpdateRoute { Application, InPlace, Creation };
    // False when the bytes could not be written, the memory refused to the map; an update that a predicate skips
    // or that is recorded is no failure.
    bool UpdateSubresourceUP(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box, const void* data,
                             uint32_t rowPitch, uint32_t depthPitch, UpdateRoute route);
    void DrawIndirect(bool indexed, CResource& arguments, uint32_t offset);
    void DrawIndirectFromCpu(bool indexed, CResource& arguments, uint32_t offset);
    bool TestPredicate(bool mayWait);
    bool AnswersPredicate(CQuery& predicate, BOOL value, bool mayWait);

    // Both for Present and for a presenting Blt.
    void DrawPathIndicator(CResource& surface);
    void RecordFrameEnd();
    Orrin3D::AllocationHandle PrepareForPresent(CResource& surface);

    void WriteBackClonedResources();
    void HandOnStreamOutputPositions();

    // Maps.
    // ResourceMap without writing waiting creation contents first, for a creation, which may run on any thread, and
    // for the updates that reach memory through it; `moreLockFlags` go into its lock.
    HRESULT MapSubresource(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                           D3D10DDI_MAPPED_SUBRESOURCE& mapped, uint32_t moreLockFlags = 0);
    bool AreMapUsesSubmitted(const CResource& resource, bool testRead, bool testWrite) const;
    uint32_t AddUnreferencedFlag(const CResource& resource, uint32_t flags) const;
    void ResolveDepthForReading(CResource& resource);
    // Brings a depth surface's hierarchical data up to date after a copy wrote the depth itself; all subresources
    // without one.
    void RepairDepthAfterCopy(CResource& resource, std::optional<uint32_t> subresource);
    // Copies a multisampled source whose colour a fast clear keeps in its control data as it is held; false where the
    // source holds its samples in full.
    bool CopyFastClearedSamples(CResource& destination, CResource& source);
    HRESULT MapForCpu(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t lockFlags, bool staging,
                      D3D10DDI_MAPPED_SUBRESOURCE& mapped);
    // Only a dynamic resource's own discard may fall back to the linear twin.
    HRESULT MapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t lockFlags,
                       D3D10DDI_MAPPED_SUBRESOURCE& mapped, bool mayUseShadow = false);
    CResource* LockShadow(CResource& resource, uint32_t subresource, bool takesContents, uint32_t lockFlags,
                          D3DDDICB_LOCK& lock);
    void UnlockShadow(CResource& resource, uint32_t subresource);
    [[nodiscard]] bool RenameRecordedClone(CResource& clone);
    [[nodiscard]] bool RecordHandBack(CResource& clone);
    // Records the hand-back of a constant buffer's clone that holds what the recording wrote; true where none is due.
    [[nodiscard]] bool HandBackRecordedConstants(CResource& clone);

    // Compute of a recording where the adapter computes on the CPU: the bindings are noted as the engine reads them,
    // and the work is done by the engine when the list runs.
    bool RecordsCpuCompute() const;
    SRecordedComputeBindings& RecordedCompute();
    SRecordedComputeBindings DispatchBindings();
    void RecordComputeWork(bool predicated, std::function<void(CDevice&, CSWComputeEngine&)> work);
    void NoteRecordedComputeShader(CShader* shader);
    void NoteRecordedComputeInstances(CShader* shader, const SClassInstances& instances);
    void NoteRecordedComputeView(uint32_t slot, CResourceView* view);
    void NoteRecordedUnorderedAccessView(uint32_t slot, CResourceView* view, uint32_t initialCount);
    void NoteRecordedComputeConstants(uint32_t slot, CResource* buffer);
    void NoteRecordedComputeSampler(uint32_t slot, CSamplerState* sampler);
    void RecordCpuDispatch(uint32_t x, uint32_t y, uint32_t z);
    void RecordCpuDispatchIndirect(CResource& arguments, uint32_t offset);
    template <typename TValue>
    void RecordCpuClear(CResourceView& view, const TValue values[4]);
    void RecordCpuStructureCount(CResource& destination, uint32_t offset, CResourceView& view);
    void RecordComputeInvocations(CQuery& query, bool begin);
    void RecordListedSpan(CQuery& query);
    // True when the subresource was mapped through the linear twin.
    bool UnmapForCpu(CResource& resource, uint32_t subresource);
    void ForgetMapping(CResource& resource);

    CDevice& m_Owner;
    CDeviceResourceHost m_ResourceHost{*this};
    CCreationContents m_CreationContents;
    bool m_WritingCreationContents = false;
    CDeviceShaderHost m_ShaderHost{*this};
    SOutputBindings m_Outputs;
    CQuery* m_Predicate = nullptr;
    BOOL m_PredicateValue = 0;
    // False while the topology is undefined, as it is on a new device.
    bool m_HasTopology = false;
    CHeldRef<CSamplerState> m_DefaultSampler;
    CQueryTracker m_Queries;
    CVertexBufferWA m_VertexBufferWA;
    CRef<CCommandList> m_CommandList;

    // Made by the blit layer; the device only drops them.
    CHeldRef<CGenMips> m_GenMips;
    CHeldRef<CDXGIBlt> m_DXGIBlt;
    CRef<CResourceStreamer> m_ResourceStreamer;
    CHeldRef<CResourceCopy> m_ResourceCopy;
    SPathIndicator m_Indicator;
    // The shader whose class instances SetShaderWithIfaces has just applied, while it binds it through the plain entry.
    const CShader* m_ShaderWithInstances = nullptr;
};

} // namespace D3D10
