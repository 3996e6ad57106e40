// The devices that keep a software-pipeline counterpart of every object beside the inner device's own: the
// pass-through device (0), which draws on the graphics processor alone, and the switching device (1), which decides
// draw by draw whether the geometry runs there or on the software pipeline.
#pragma once

#include "d3d10/cloaking/cloaking_query_processor.h"
#include "d3d10/cloaking/device_lock.h"
#include "d3d10/cloaking/draw_record.h"
#include "d3d10/cloaking/forwarding_device.h"
#include "d3d10/cloaking/frame_tracker.h"
#include "d3d10/cloaking/hwgp_state.h"
#include "d3d10/entry/adapter.h"
#include "d3d10/tasks/backend.h"
#include "d3d10/tasks/compute_engine.h"
#include "d3d10/tasks/draw_task.h"
#include "d3d10/tasks/output_buffers.h"
#include "d3d10/tasks/task_queue.h"
#include "d3d10/tasks/worker_thread.h"
#include "dudi/objects/draw_state.h"

#include <array>
#include <bitset>
#include <map>
#include <memory>

namespace D3D10 {

struct SCloakingResource;

enum class CloakingKind : uint32_t { PassThrough = 0, Switching = 1 };

// Bound resources, views and samplers that the geometry stages and the input assembler read on the software pipeline
// and whose twin is missing, slot by slot.
struct SUntwinnedBindings {
    std::array<std::bitset<DUDI::kResourceViewSlots>, kHWGPStageCount> Views;
    std::array<std::bitset<DUDI::kSamplerSlots>, kHWGPStageCount> Samplers;
    std::array<std::bitset<DUDI::kConstantBufferSlots>, kHWGPStageCount> ConstantBuffers;
    std::bitset<DUDI::kVertexBufferSlots> VertexBuffers;
    std::bitset<DUDI::kStreamOutputTargets> StreamOutputTargets;
    bool IndexBuffer = false;

    uint32_t Count() const;
};

template <CloakingKind Kind>
class CCloakingDevice final : public CForwardingDevice, private IBackendDrawSetup {
public:
    CCloakingDevice() = default;
    ~CCloakingDevice() override;
    CCloakingDevice(const CCloakingDevice&) = delete;
    CCloakingDevice& operator=(const CCloakingDevice&) = delete;

    // Once, after the creator took the first reference: S_OK or a failure, never a code above 0. On failure the
    // creator tears the device down and drops it.
    HRESULT Initialize(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments);
    // Runs what is queued and stops the device's workers, before the last reference goes; a pass-through device has
    // none.
    void Teardown();
    // Waits until every queued task has run, and runs the hardware state changes recorded behind them.
    void Synchronize();

    // The snapshots a switching device's draws freeze their state in.
    static constexpr uint32_t kSnapshotPoolCapacity = 5000;

    uint32_t GetWorkerCount() const { return m_Workers.Count; }
    bool IsSynchronous() const { return m_Synchronous; }
    // A switching device's queue, its records of the application's state and the inner device's bindings belong to the
    // immediate context, and a resource destroyed on another thread waits for the queue and drops its records: the two
    // take turns.
    std::recursive_mutex* GetEntrySection() override
    {
        return Kind == CloakingKind::Switching ? &m_EntrySection : nullptr;
    }

    // Numbers the queued work: a draw piece or a single task takes the current number and moves it on; a hardware
    // state task carries the current number unchanged, so it runs after everything queued before it.
    uint32_t GetSequenceNumber() const { return m_SequenceNumber; }
    // Puts a copy, clear, resolve, blit or hazard task on the task queue at the current number. A null task (no
    // memory) is reported through the runtime's error callback.
    void QueueSingleTask(IAsyncTask* task);
    // Queues a copy's task, and, where the copy writes a constant buffer, asks the runtime here to send the constant
    // buffers again: the worker that makes the copy gives the buffer other memory and may not call the runtime back,
    // and the bindings that the runtime sends follow the copy in the queue, so that the draws after it read that
    // memory.
    void QueueCopyTask(IAsyncTask* task, const CResource& destination);
    // Puts a hardware state task behind the queued work; a null task, or one the list has no room for, is deleted and
    // reported as out of memory.
    void QueueOrderedTask(IHWStateTask* task);

    // Direct3D 11 interfaces on an adapter that runs compute shaders on the CPU.
    static bool UsesCpuCompute(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments);

    // Null before initialisation.
    SDeviceLock* GetLock() const { return m_Lock.get(); }
    bool HasCpuCompute() const { return m_CpuCompute; }
    // Every draw function's call, drawn or skipped.
    uint64_t GetDrawCount() const { return m_DrawCount; }
    // 0 before the first draw, then the path of the last one.
    uint32_t GetCurrentPath() const { return m_CurrentPath; }

    // The path codes of a draw.
    static constexpr uint32_t kCpuPath = 1;
    static constexpr uint32_t kGpuPath = 2;

    // The switching device gives every resource its cloaking record, which holds the software pipeline's copy. A
    // record that cannot be allocated leaves the resource without one; one whose copy cannot be made fails the
    // creation, reported as out of memory.
    CRef<CResource> CreateResource(const D3D11DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                   CResource* source) override;
    CRef<CResource> CreateResource10(const D3D10DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                     CResource* source) override;
    // Waits for all queued work, which may read the resource, before the record goes.
    void DestroyResource(CRef<CResource> resource) override;
    // Cleared for good by the first resource made for stream output together with another use: stream-output draws
    // then complete before their draw function returns.
    bool AllowsAsyncStreamOutput() const { return m_AsyncStreamOutputAllowed; }
    // The bind flags of the resources that queued work may touch.
    uint32_t GetAsyncBindMask() const { return m_AsyncBindMask; }

    // The switching device gives every shader and input layout the software pipeline's twin. One that cannot be made
    // (a program the CPU compiler refuses, or no memory) leaves the object without it: the graphics processor still
    // runs it, and a draw that binds it stays there.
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
    CRef<CShader>
    CreateGeometryShaderWithStreamOutput(const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
                                         const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source) override;
    CRef<CShader>
    CreateGeometryShaderWithStreamOutput10(const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
                                           const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source) override;
    CRef<CElementLayout> CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& arguments) override;
    // A sampler gets the software pipeline's sampler of the same description.
    CRef<CSamplerState> CreateSampler(const D3D10_DDI_SAMPLER_DESC& description) override;
    // Views get the software pipeline's view of their resource's copy, when it has one.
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
    // An opened shared resource gets its record, from the description of what was opened; one whose copy cannot be
    // made is closed again and reported as out of memory. The switching device waits for queued work first.
    CRef<CResource> OpenResource(const D3D10DDIARG_OPENRESOURCE* arguments, HANDLE runtimeResource,
                                 CResource* source) override;
    CRef<CBlendState> CreateBlendState(const D3D10_1_DDI_BLEND_DESC& description) override;
    CRef<CBlendState> CreateBlendState10(const D3D10_DDI_BLEND_DESC& description) override;
    // The switching device keeps the description of a depth-stencil or rasterizer state for the software pipeline;
    // one it cannot keep leaves the state without it.
    CRef<CDepthStencilState> CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description) override;
    CRef<CRasterState> CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& description) override;

    // Destructions never pull an object from under queued work. Views wait for it; states, samplers, layouts and
    // shaders are released behind it as ordered tasks, or, when no task can be queued, after waiting for it.
    void DestroyShaderResourceView(CRef<CResourceView> view) override;
    void DestroyUnorderedAccessView(CRef<CResourceView> view) override;
    void DestroyRenderTargetView(CRef<CRenderTargetView> view) override;
    void DestroyDepthStencilView(CRef<CDepthStencilView> view) override;
    void DestroyBlendState(CRef<CBlendState> state) override;
    void DestroyDepthStencilState(CRef<CDepthStencilState> state) override;
    void DestroyRasterizerState(CRef<CRasterState> state) override;
    void DestroySampler(CRef<CSamplerState> sampler) override;
    void DestroyElementLayout(CRef<CElementLayout> layout) override;
    void DestroyShader(CRef<CShader> shader) override;

    // State setters. Each writes the software pipeline's state record first. Geometry-stage and input-assembler
    // state then goes into the hardware path's record, which reaches the inner device when draws return to the
    // graphics processor; the rest goes to the inner device. While work is queued, either is queued behind it as an
    // ordered task instead, and a task that cannot be made is reported as out of memory.
    void SetResourceMinLOD(CResource* resource, float minLod) override;
    void IaSetInputLayout(CElementLayout* layout) override;
    void IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology) override;
    void IaSetIndexBuffer(CResource* buffer, DXGI_FORMAT format, uint32_t offset) override;
    void IaSetVertexBuffers(uint32_t firstSlot, CList<CResource> buffers, const uint32_t* strides,
                            const uint32_t* offsets) override;
    void VsSetShader(CShader* shader) override;
    void GsSetShader(CShader* shader) override;
    void PsSetShader(CShader* shader) override;
    void HsSetShader(CShader* shader) override;
    void DsSetShader(CShader* shader) override;
    void VsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void GsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void PsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void HsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void DsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void VsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void GsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void PsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void HsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void DsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) override;
    void VsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void GsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void PsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void HsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void DsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) override;
    void VsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    void GsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    void PsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    void HsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    void DsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) override;
    // An offset of 0xFFFFFFFF appends to what the target holds, whose fill then stays as it was.
    void SoSetTargets(uint32_t slot, CResource* buffer, uint32_t offset) override;
    void SetRenderTargetViews(uint32_t index, CRenderTargetView* view) override;
    void SetDepthStencilView(CDepthStencilView* view) override;
    void PsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount) override;
    void SetBlendState(CBlendState& state, const float blendFactor[4], uint32_t sampleMask) override;
    void SetDepthStencilState(CDepthStencilState* state, uint32_t stencilReference) override;
    void SetRasterizerState(CRasterState& state) override;
    void SetViewports(uint32_t index, const D3D10_DDI_VIEWPORT& viewport) override;
    void SetScissorRects(uint32_t index, const D3D10_DDI_RECT& rectangle) override;
    void SetTextFilterSize(uint32_t width, uint32_t height) override;

    // Bound objects that a draw on the software pipeline would need and whose twin is missing, over every stage and
    // the input layout.
    uint32_t GetMissingTwinCount() const;
    // The state record that the next draw on the software pipeline freezes; null on a pass-through device.
    const DUDI::SDrawState* GetCpuState() const { return m_CpuState.get(); }
    // The hardware path's recorded geometry state; null on a pass-through device.
    const CHWGPState* GetHWGPState() const { return m_HWGPState.Get(); }

    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                              uint32_t startInstance) override;
    void DrawAuto() override;
    void DrawInstancedIndirect(CResource& arguments, uint32_t offset) override;
    void DrawIndexedInstancedIndirect(CResource& arguments, uint32_t offset) override;

    // A query of either device gets the software pipeline's counterpart, which adds what the CPU ran. The pass-through
    // device keeps a query whose counterpart could not be made; the switching device, whose draws feed it, fails it.
    CRef<CQuery> CreateQuery(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source) override;
    void QueryBegin(CQuery& query) override;
    void QueryEnd(CQuery& query) override;
    HRESULT QueryGetData(CQuery& query, uint32_t flags, void* data) override;
    // Waits for the queued work, which may still end the query.
    void DestroyQuery(CRef<CQuery> query) override;
    // The inner device's flush, and the display functions, after everything queued has reached the inner device.
    Status Flush() override;
    HRESULT SetDisplayMode(CResource& primary) override;
    HRESULT SetResourcePriority(const DXGI_DDI_ARG_SETRESOURCEPRIORITY& arguments) override;
    HRESULT QueryResourceResidency(const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY& arguments) override;
    HRESULT RotateResourceIdentities(const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES& arguments) override;
    HRESULT GetGammaCaps(DXGI_GAMMA_CONTROL_CAPABILITIES& capabilities) override;
    // The switching device records no command lists and makes no deferred contexts: it refuses a context with
    // E_OUTOFMEMORY and answers the list operations with no object and S_OK. The pass-through device forwards them.
    HRESULT CreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments, CRef<IDevice>& context) override;
    HRESULT RecycleCreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments, IDevice& context) override;
    HRESULT ReinitializeDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments) override;
    CRef<CCommandList> DetachCommandList() override;
    void AbandonCommandList() override;
    CRef<CCommandList> CreateCommandList() override;
    HRESULT PrepareCommandList(CCommandList& list) override;
    HRESULT CommandListExecute(CCommandList& list) override;
    HRESULT Blt(const SBltSurface& destination, const SBltSurface& source, DXGI_DDI_MODE_ROTATION rotation,
                uint32_t flags) override;

    bool ResourceIsStagingBusy(CResource* resource) override;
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

    void ResourceCopy(CResource& destination, CResource& source) override;
    void ResourceCopyRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                            CResource& source, uint32_t sourceSubresource, const D3D10_DDI_BOX* box) override;
    void ResourceUpdateSubresourceUP(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                     const void* data, uint32_t rowPitch, uint32_t depthPitch) override;
    void DefaultConstantBufferUpdateSubresourceUP(CResource& buffer, const void* data) override;
    void ResourceResolveSubresource(CResource& destination, uint32_t destinationSubresource, CResource& source,
                                    uint32_t sourceSubresource, DXGI_FORMAT format) override;
    void ResourceReadAfterWriteHazard(CResource* resource) override;
    void ShaderResourceViewReadAfterWriteHazard(CResourceView* view) override;
    void GenMips(CResourceView* view) override;
    void ClearRenderTargetView(CRenderTargetView* view, const float color[4],
                               std::span<const D3D10_DDI_RECT> rectangles) override;
    void ClearDepthStencilView(CDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) override;
    void ClearUnorderedAccessViewFloat(CResourceView* view, const float values[4]) override;
    void ClearUnorderedAccessViewUint(CResourceView* view, const uint32_t values[4]) override;
    void CopyStructureCount(CResource& destination, uint32_t offset, CResourceView* source) override;
    // With CPU compute the compute engine records the compute stage's bindings too, runs every dispatch and clear,
    // and compute shaders get the CPU compiler's form.
    CRef<CShader> CreateComputeShader(const uint32_t* code, CShader* source) override;
    void CsSetShader(CShader* shader) override;
    void CsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) override;
    void CsSetShaderResources(uint32_t slot, CResourceView* view) override;
    void CsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount) override;
    void CsSetConstantBuffers(uint32_t slot, CResource* buffer) override;
    void CsSetSamplers(uint32_t slot, CSamplerState* sampler) override;
    // Null without CPU compute.
    CSWComputeEngine* GetComputeEngine() const { return m_ComputeEngine.Get(); }
    // A dispatch with no groups does nothing on either kind.
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchIndirect(CResource& arguments, uint32_t offset) override;
    // A switching device keeps the predicate and tests it before each piece of work; the inner device never sees it.
    void SetPredication(CQuery* query, BOOL value) override;

    // Writes `data` as the constant buffer's whole CPU copy and sends it on to the buffer.
    void UpdateCpuConstantBuffer(SCloakingResource& record, const void* data);
    // A copy into a constant buffer kept in CPU memory: `box` of the source subresource (all of it for none) to
    // byte `x` of the buffer's CPU copy and of the buffer.
    void CopyIntoCpuConstantBuffer(CResource& destination, uint32_t x, CResource& source, uint32_t sourceSubresource,
                                   const D3D10_DDI_BOX* box);

    // A switching device measures how far the processor lags at every present.
    HRESULT Present(DXGI_DDI_FLIP_INTERVAL_TYPE interval, void* dxgiContext, CResource* surface,
                    CResource* destination) override;

private:
    // Every queuing site calls this just before it queues: from here on the inner device is called under the lock.
    void MarkAsynchronous()
    {
        {
            // The contents of textures made since go in from this thread, before the work that may read them: what
            // the workers run, and what they are refused, is the queued work's own.
            const CDeviceLockScope scope(*m_Lock);
            m_Lock->pDevice->WriteCreationContents();
        }
        m_Synchronous = false;
        m_Lock->Enabled = true;
    }
    // True when work on resources of these bind flags may be queued; the first use of a flag waits for the queued
    // work once and lets later uses queue.
    bool CheckAsyncBindings(uint32_t bindFlags);
    // The arguments of a single task made now.
    IAsyncTask::SParameters SingleTaskParameters() const;
    // Chooses the path of the draw in the draw record and brings the device onto it.
    uint32_t DecideCpuPath();
    // The path that the draw in the draw record must take whatever the load, or 0 when it may take either.
    uint32_t ForcedPath() const;
    bool StreamOutputNeedsGpuContents() const;
    bool GeometryReadsUngatheredSamples() const;
    // The workers, their queue and output buffers, the hardware path's state record, the back end, the frame tracker
    // and the state record of the software pipeline; the first failure.
    HRESULT InitializeCpuPath();
    // The compute engine, when the device computes on the CPU.
    HRESULT InitializeCpuCompute();
    // What the device builds around its inner device: the compute engine, then on a switching device its CPU path.
    HRESULT InitializeParts();
    void SwitchDeviceMode(uint32_t path);
    void EnterCpuPath();
    void EnterGpuPath();
    // Sends what the hardware path's record holds that the inner device has not been given yet, at a draw on the
    // graphics processor.
    void ApplyHardwareState();
    // Ends the CPU mappings of the stream-output targets that the bound shader writes, so that the inner device may
    // write them.
    void UnmapWrittenStreamOutputTargets();
    // Tells the targets of the bound stream-output shader which path fills them now.
    void HandOverStreamOutputTargets();
    // Sends the CPU copies of dynamic buffers written while draws ran on the software pipeline to the inner device.
    void WriteBackCpuBuffers();
    // The vertices a DrawAuto draws, from what stream output left in vertex buffer 0.
    uint32_t GetDrawAutoVertexCount();
    // 2 when the graphics processor holds the contents DrawAuto draws from, so that it draws them itself; else 1, a
    // plain Draw of the counted vertices.
    uint32_t ChooseDrawAutoForm() const;
    template <typename TDraw>
    void RunIndirectDraw(CResource& arguments, uint32_t offset, DUDI::DrawKind kind, TDraw drawOnGpu);

    // The software pipeline's draw of the draw record: cut into pieces when that pays, one task per piece, queued at
    // once; the inner device draws what they produce, in order.
    void SubmitCpuDraw();
    void SplitAndQueueDraw();
    bool IsSinglePieceDraw() const;
    bool IsSinglePieceStreamOutputDraw() const;
    uint32_t CountPieces() const;
    // Where each piece writes into the stream-output targets, and where the draw leaves them; `startOffsets` gets the
    // first piece's byte offsets.
    void PlanStreamOutput(uint32_t pieces, const SDrawPiece* records, uint32_t (&startOffsets)[4]);
    // Whether a stream-output shader is bound, and whether it writes target `index`, which has its software copy.
    const DUDI::CShaderWithStreamOutput* BoundStreamOutputShader() const;
    DUDI::CBuffer* WrittenStreamOutputTarget(uint32_t index) const;
    // Makes and queues one task per piece; false (reported) when a task cannot be made.
    bool QueuePieces(DUDI::SDrawState& snapshot, const SDrawPiece* records, uint32_t pieces,
                     uint32_t (&startOffsets)[4]);

    // Back-end draws of the software pipeline's output.
    void SetupOutputVertexElements(CDevice& device, const CBaseBackendDrawTask& draw) override;
    void SetBackendHardwareMode(CDevice& device, const CBaseBackendDrawTask& draw) override;
    // Describes the draw, decides its path, counts it for the metrics tool and runs `drawOnGpu` on the hardware path.
    template <typename TDraw>
    void RunDraw(const SDrawRecord& record, TDraw drawOnGpu);
    // A stage whose bound object has no software twin keeps every draw on the graphics processor.
    void NoteBoundTwin(DUDI::Stage stage, const CShader* shader);
    // Queues the ordered task behind the work already queued; one that cannot be made waits for that work and makes
    // its change now.
    template <typename TTask, typename... TArguments>
    void QueueStateTask(TArguments&&... arguments);
    // Releases `object` behind the queued work through the destruction task, or through `destroy` now.
    template <typename TTask, typename TObject, typename TDestroy>
    void DestroyBehindQueuedWork(CRef<TObject> object, TDestroy destroy);
    // A geometry-stage or input-assembler change: into the hardware path's record now, or queued.
    template <typename TTask, typename... TArguments>
    void RecordGeometryState(TArguments&&... arguments);
    // A pixel or output change: `call` on the inner device now, or the task queued.
    template <typename TTask, typename TCall, typename... TArguments>
    void ReplayOrQueue(TCall call, TArguments&&... arguments);
    // A stage's slot array: the pixel stage's to the inner device, a geometry stage's into the hardware path's record.
    template <typename TPixelTask, typename TGeometryTask, typename TSlots, typename TCall>
    void SendStageSlots(DUDI::Stage stage, const TSlots& slots, TCall pixelCall);
    template <typename TSetShader>
    void SetStageShader(DUDI::Stage stage, CShader* shader, const SClassInstances* instances, TSetShader setPixel);
    void SetStageShaderResources(DUDI::Stage stage, uint32_t firstSlot, CList<CResourceView> views);
    void SetStageConstantBuffers(DUDI::Stage stage, uint32_t firstSlot, CList<CResource> buffers);
    void SetStageSamplers(DUDI::Stage stage, uint32_t firstSlot, CList<CSamplerState> samplers);
    // Makes the inner object under the lock's rule, then, on the switching device, its twin through `twin`, which
    // answers the pipeline's object or null.
    template <typename TInner, typename TTwin>
    CRef<CShader> CreateShaderWithTwin(TInner inner, TTwin twin);
    void CheckStreamOutputBinding(uint32_t bindFlags);
    // Unbinds the resource from the inner device's stream-output targets, vertex buffers and index buffer that still
    // hold it.
    void UnbindInnerGeometryInputs(CResource& resource);
    // Makes the inner view under the lock's rule, then, on the switching device, its twin through `twin`, given the
    // copy of the view's resource or null.
    template <typename TView, typename TInner, typename TTwin>
    CRef<TView> CreateViewWithTwin(TInner inner, TTwin twin);
    // Makes the inner resource under the lock's rule, then its record through `initialize`.
    template <typename TInner, typename TInitialize>
    CRef<CResource> CreateResourceWithRecord(TInner inner, TInitialize initialize);

    // Queued work still reads the subresource, so a map must wait for it.
    bool ShouldSynchronizeForMap(const CResource& resource, uint32_t subresource);
    void WaitIfUsed(const CResource& resource, uint32_t subresource);
    // A buffer that the application writes through its CPU copy while draws run on the software pipeline.
    bool IsRenamable(const CResource& resource);
    // Runs `call` on the inner device under the lock record's rule.
    template <typename TCall>
    auto UnderLock(TCall call)
    {
        const CDeviceLockScope scope(*m_Lock);
        return call(Inner());
    }
    void AddWriteBack(CResource& buffer);
    // The inner map or unmap under the lock, after the queued work that reads the subresource, with the mapping
    // noted in the counterpart or forgotten.
    using MapOperation = HRESULT (IDevice::*)(CResource&, uint32_t, D3D10_DDI_MAP, uint32_t,
                                              D3D10DDI_MAPPED_SUBRESOURCE&);
    using UnmapOperation = void (IDevice::*)(CResource&, uint32_t);
    HRESULT MapRecorded(MapOperation map, CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                        D3D10DDI_MAPPED_SUBRESOURCE& mapped);
    void UnmapRecorded(UnmapOperation unmap, CResource& resource, uint32_t subresource);
    HRESULT MapRenamed(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                       D3D10DDI_MAPPED_SUBRESOURCE& mapped);
    HRESULT MapCpuConstantBuffer(SCloakingResource* record, D3D10DDI_MAPPED_SUBRESOURCE& mapped);
    void SendCpuConstantBuffer(CResource& buffer, DUDI::IResource* counterpart);
    void WriteCpuConstantBuffer(CResource& destination, uint32_t x, CResource& source, uint32_t sourceSubresource,
                                const D3D10_DDI_BOX& region, const uint8_t* data);
    // On a switching device: nothing when the predicate says so, else `work` on the inner device after the queued
    // work. On a pass-through device `work` alone, which the inner device predicates.
    template <typename TWork>
    void RunUnlessPredicatedOff(TWork work);
    // The clear `work`, or while work is queued a `TTask` made with the view and `values`.
    template <typename TTask, typename TView, typename TWork>
    void ClearOutputView(TView* view, TWork work, auto... values);
    void UpdateOwnCopy(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box, const void* data,
                       uint32_t rowPitch, uint32_t depthPitch);
    // An update of a buffer kept in CPU memory while the software pipeline draws: it goes to the CPU copy, which
    // reaches the graphics processor when the device returns to it.
    void UpdateRenamedBuffer(CResource& buffer, uint32_t subresource, const D3D10_DDI_BOX* box, const void* data);
    // False when the predicate skips the compute work; otherwise, on a switching device, waits for the queued work.
    bool PrepareComputeWork();
    template <typename TCall>
    HRESULT AfterQueuedWork(TCall call);
    // A pipeline-statistics query's begin or end count of the compute engine's invocations.
    void NoteComputeInvocations(CQuery& query, bool begin);
    template <typename TValue>
    void ClearUnorderedAccessView(CResourceView* view, const TValue values[4]);
    // The predicate's result equals the value it was set with: the work is skipped. Waits for the result unless the
    // predicate was made as a hint.
    bool IsPredicatedOff();

    // Where the draws place their tasks; declared first, so that it goes after everything that may delete one.
    Plinth::CBlockPool<CAllocator> m_DrawTaskBlocks{sizeof(CDrawTask), kSnapshotPoolCapacity};
    std::unique_ptr<SDeviceLock> m_Lock;
    bool m_CpuCompute = false;
    CCloakingQueryProcessor m_QueryProcessor;
    CRef<CSWComputeEngine> m_ComputeEngine;
    CRef<CTaskQueue> m_TaskQueue;
    CRef<COutputBufferManager> m_OutputBuffers;
    SWorkerThreads m_Workers;
    CRef<CHWGPState> m_HWGPState;
    std::unique_ptr<CHWStateTaskList> m_StateTasks;
    CRef<CSWGPBackend> m_Backend;
    std::unique_ptr<CFrameTracker> m_FrameTracker;
    CStateSnapshotPool m_Snapshots;
    // The state of the software pipeline as the application set it.
    struct SStateRecordDeleter {
        void operator()(DUDI::SDrawState* record) const;
    };
    std::unique_ptr<DUDI::SDrawState, SStateRecordDeleter> m_CpuState;
    bool m_Synchronous = true;
    std::recursive_mutex m_EntrySection;
    // Vertices that the pieces of cut strips ran twice, for the statistics queries.
    uint32_t m_OverlapVertexCount = 0;
    uint32_t m_CurrentPath = 0;
    uint32_t m_SequenceNumber = 0;
    uint64_t m_DrawCount = 0;
    SDrawRecord m_DrawRecord = {};
    // Dynamic buffers whose CPU copy is newer than the graphics processor's, sent back when draws return there.
    std::map<CResource*, CResource*> m_WriteBackBuffers;
    // Not counted: the runtime unsets a predicate before it destroys it.
    CQuery* m_Predicate = nullptr;
    BOOL m_PredicateValue = 0;
    // By stage: bound objects that a draw on the software pipeline would need and whose twin is missing.
    std::array<uint32_t, static_cast<uint32_t>(DUDI::Stage::Count)> m_MissingTwins = {1};
    bool m_AsyncStreamOutputAllowed = true;
    uint32_t m_AsyncBindMask = 0;
    // A bound input layout without its twin.
    uint32_t m_MissingLayoutTwin = 0;
    SUntwinnedBindings m_Untwinned;
};

using CPassThroughDevice = CCloakingDevice<CloakingKind::PassThrough>;
using CSwitchingDevice = CCloakingDevice<CloakingKind::Switching>;

extern template class CCloakingDevice<CloakingKind::PassThrough>;
extern template class CCloakingDevice<CloakingKind::Switching>;

} // namespace D3D10
