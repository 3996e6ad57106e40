// The one interface through which the runtime's function tables reach a device or a deferred context.
#pragma once

#include "orrin3d/hardware/status.h"
#include "platform/ddi/device_functions.h"
#include "plinth/object.h"

#include <span>

namespace D3D10 {

using Orrin3D::Status;
using Plinth::CRef;

// Incomplete types are enough here, since the interface names them only in pointers, references
// and declarations with CRef. Code that uses the objects needs their own headers.
class CBlendState;
class CCommandList;
class CDepthStencilState;
class CDepthStencilView;
class CElementLayout;
class CQuery;
class CRasterState;
class CRenderTargetView;
class CResource;
class CResourceView;
class CSamplerState;
class CShader;

// The objects for consecutive slots; null unbinds.
template <typename T>
using CList = std::span<T* const>;

// The function table and the data of each class instance that a shader is bound with.
struct SClassInstances {
    // The span does not own its tables, so work that outlives the call needs a copy. The recorded
    // compute bindings keep one, by value, in their `Interfaces`.
    std::span<const uint32_t> Tables;
    // Has no length of its own: entry i belongs to the instance of `Tables[i]`.
    const D3D11DDIARG_POINTERDATA* Data;
};

// Where a counter's description goes. Any pointer may be null; a length is the buffer's on the way in, and the text's,
// with its terminator, on the way out.
struct SCounterAnswer {
    // Length is a pointer because it carries a value both ways. A text of five characters comes
    // back with a length of 6.
    struct SText {
        char* Buffer;
        uint32_t* Length;
    };

    D3D10DDI_COUNTER_TYPE* Type;
    uint32_t* ActiveCounters;
    SText Name, Units, Description;
};

// One side of a Blt: a rectangle of one subresource. Both sides have this same type, so the
// compiler does not notice a swapped pair.
struct SBltSurface {
    CResource* Resource;
    uint32_t Subresource;
    D3D10_DDI_RECT Rectangle;
};

// What the coloured square in the corner of a presented frame says about it.
enum class IndicatorKind : uint32_t { Plain, GeometryShader, StreamOutput, CpuPath };

// A creation yields null when it fails. Where it has no arguments, it makes a deferred context's own object for the
// `source`. A Destroy operation gets the last reference. The interface takes no locks.
class IDevice : public Plinth::CObject<CAllocator> {
public:
    // The device itself.
    virtual uint32_t CheckFormatSupport(DXGI_FORMAT format) = 0;
    // Gives the number of levels, so the valid ones run from 0 to one less. As usual in Direct3D,
    // 0 says that the format does not work with this sample count.
    virtual uint32_t CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount) = 0;
    // The way for an operation without a result to report a failure, as the recording of CPU
    // compute work does with E_OUTOFMEMORY. While the device core holds errors, the runtime's
    // callback hears none and the first is kept for `HeldError`.
    virtual void SetError(HRESULT error) = 0;
    // Besides sending work on, this makes room: a piece of work that finds the batch full is tried
    // again after a flush, at most `kMostFlushesForRoom` times.
    virtual Status Flush() = 0;

    // Resources.
    virtual CRef<CResource> CreateResource(const D3D11DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                           CResource* source) = 0;
    // The same creation from the Direct3D 10 structure. The two structures are different types, so
    // each needs an entry of its own.
    virtual CRef<CResource> CreateResource10(const D3D10DDIARG_CREATERESOURCE* arguments, HANDLE runtimeResource,
                                             CResource* source) = 0;
    // Makes an object for a shared resource, whose memory exists already, where the creations
    // above ask for new memory.
    virtual CRef<CResource> OpenResource(const D3D10DDIARG_OPENRESOURCE* arguments, HANDLE runtimeResource,
                                         CResource* source) = 0;
    // The reference comes by value, so the caller gives its own up. The object may still outlive
    // the call: a recorded indirect dispatch, for one, holds a reference to the layout owner of
    // its argument buffer until the work is gone.
    virtual void DestroyResource(CRef<CResource> resource) = 0;
    // Writes the contents that the creation of textures left for the immediate context; a deferred context has none.
    virtual void WriteCreationContents() = 0;
    virtual bool ResourceIsStagingBusy(CResource* resource) = 0;
    // Levels finer than `minLod` are not sampled. With 2.0, a texture 256 texels wide is read from
    // its level of 64 texels down.
    virtual void SetResourceMinLOD(CResource* resource, float minLod) = 0;
    // The runtime's notice that a resource which the processor wrote as an output is about to be
    // read as an input, so the writes have to become visible first.
    virtual void ResourceReadAfterWriteHazard(CResource* resource) = 0;

    // Maps. One that fails leaves the pointer null.
    virtual HRESULT ResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                D3D10DDI_MAPPED_SUBRESOURCE& mapped) = 0;
    virtual HRESULT StagingResourceMap(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                                       D3D10DDI_MAPPED_SUBRESOURCE& mapped) = 0;
    // Discarding gives up the old contents: the caller has to write whatever will be read later,
    // and work already submitted still reads what was there before.
    virtual HRESULT DynamicResourceMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                              uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped) = 0;
    virtual HRESULT DynamicIABufferMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                              uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped) = 0;
    // The contents stay, and the caller promises not to touch what submitted work may still read.
    // That promise is what makes waiting unnecessary.
    virtual HRESULT DynamicIABufferMapNoOverwrite(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                                  uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped) = 0;
    virtual HRESULT DynamicConstantBufferMapDiscard(CResource& resource, uint32_t subresource, D3D10_DDI_MAP type,
                                                    uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE& mapped) = 0;
    // Belongs to a map that returned S_OK, even one whose pointer is null: the indirect draw made
    // on the CPU unmaps in that case too, and skips the unmap when the map failed.
    virtual void ResourceUnmap(CResource& resource, uint32_t subresource) = 0;
    virtual void StagingResourceUnmap(CResource& resource, uint32_t subresource) = 0;
    virtual void DynamicResourceUnmap(CResource& resource, uint32_t subresource) = 0;
    virtual void DynamicIABufferUnmap(CResource& resource, uint32_t subresource) = 0;
    virtual void DynamicConstantBufferUnmap(CResource& resource, uint32_t subresource) = 0;

    // Copies and updates.
    virtual void ResourceCopy(CResource& destination, CResource& source) = 0;
    // Nothing is scaled, so the box also gives the size at the destination: a box from 16 to 48
    // copied to x = 8 fills texels 8 to 39. A null box takes the whole source subresource.
    virtual void ResourceCopyRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                                    uint32_t z, CResource& source, uint32_t sourceSubresource,
                                    const D3D10_DDI_BOX* box) = 0;
    // `data` points at the first texel of the box, not of the subresource. Row r of slice s lies
    // at s * depthPitch + r * rowPitch: with pitches of 256 and 4096, row 2 of slice 1 begins at
    // byte 4608. The memory is the caller's, so it has to be read before the call returns.
    virtual void ResourceUpdateSubresourceUP(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                             const void* data, uint32_t rowPitch, uint32_t depthPitch) = 0;
    // There is neither a box nor a size, so the buffer alone says how much is read, and `data` has
    // to cover it whole.
    virtual void DefaultConstantBufferUpdateSubresourceUP(CResource& buffer, const void* data) = 0;
    // The format is given because the resources may be typeless, and averaging samples needs to
    // know how to read them.
    virtual void ResourceResolveSubresource(CResource& destination, uint32_t destinationSubresource, CResource& source,
                                            uint32_t sourceSubresource, DXGI_FORMAT format) = 0;
    // Writes the view's hidden counter as one 32-bit word at the byte `offset`. Where a deferred
    // context records CPU compute, the counter is read when the list runs, after the list's
    // earlier dispatches, and the recorded predicate can skip the copy.
    virtual void CopyStructureCount(CResource& destination, uint32_t offset, CResourceView* source) = 0;
    // The most detailed level of the view is the source, and the view's further levels are
    // overwritten from it.
    virtual void GenMips(CResourceView* view) = 0;

    // Views.
    virtual CRef<CResourceView> CreateShaderResourceView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                         CResourceView* source) = 0;
    // The versions differ in what they can describe: 10.1 added arrays of cubes to the Direct3D 10
    // structure, and 11 added raw buffers.
    virtual CRef<CResourceView> CreateShaderResourceView10_1(const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                             CResourceView* source) = 0;
    virtual CRef<CResourceView> CreateShaderResourceView10(const D3D10DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                           CResourceView* source) = 0;
    // Gives the same type as a shader resource view, so the compiler does not catch one bound in
    // place of the other.
    virtual CRef<CResourceView> CreateUnorderedAccessView(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& arguments,
                                                          CResourceView* source) = 0;
    virtual CRef<CRenderTargetView> CreateRenderTargetView(const D3D10DDIARG_CREATERENDERTARGETVIEW& arguments,
                                                           CRenderTargetView* source) = 0;
    virtual CRef<CDepthStencilView> CreateDepthStencilView(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                           CDepthStencilView* source) = 0;
    // The Direct3D 10 structure has no flags, so it cannot ask for a view with read-only depth or
    // stencil, as the one above can.
    virtual CRef<CDepthStencilView> CreateDepthStencilView10(const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                             CDepthStencilView* source) = 0;
    virtual void DestroyShaderResourceView(CRef<CResourceView> view) = 0;
    virtual void DestroyUnorderedAccessView(CRef<CResourceView> view) = 0;
    virtual void DestroyRenderTargetView(CRef<CRenderTargetView> view) = 0;
    virtual void DestroyDepthStencilView(CRef<CDepthStencilView> view) = 0;
    virtual void ShaderResourceViewReadAfterWriteHazard(CResourceView* view) = 0;

    // Outputs and clears. Without rectangles a clear covers the whole view.
    virtual void SetRenderTargetViews(uint32_t index, CRenderTargetView* view) = 0;
    virtual void SetDepthStencilView(CDepthStencilView* view) = 0;
    virtual void PsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount) = 0;
    // An `initialCount` of `kKeepCounter` leaves the hidden counter as it is; another value starts
    // it there. Where a deferred context records CPU compute, the start becomes work of the list,
    // in order with its dispatches, and no predicate skips it.
    virtual void CsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount) = 0;
    // As in Direct3D, an offset with all bits set goes on behind what was last written to the
    // buffer instead of starting at a fixed place.
    virtual void SoSetTargets(uint32_t slot, CResource* buffer, uint32_t offset) = 0;
    virtual void ClearRenderTargetView(CRenderTargetView* view, const float color[4],
                                       std::span<const D3D10_DDI_RECT> rectangles) = 0;
    // The flags choose depth, stencil or both; a part that they leave out keeps its contents.
    virtual void ClearDepthStencilView(CDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil) = 0;
    // The floats are converted to the view's format, while the integer version below stores the
    // low bits as they are. A recording for the CPU engine copies the four values, since the
    // pointer need not last until the list runs.
    virtual void ClearUnorderedAccessViewFloat(CResourceView* view, const float values[4]) = 0;
    virtual void ClearUnorderedAccessViewUint(CResourceView* view, const uint32_t values[4]) = 0;

    // Fixed-function state.
    virtual CRef<CBlendState> CreateBlendState(const D3D10_1_DDI_BLEND_DESC& description) = 0;
    // Direct3D 10 describes one blend equation for every render target, with an enable for each;
    // 10.1 describes the equation per target.
    virtual CRef<CBlendState> CreateBlendState10(const D3D10_DDI_BLEND_DESC& description) = 0;
    virtual CRef<CDepthStencilState> CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description) = 0;
    virtual CRef<CRasterState> CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& description) = 0;
    virtual CRef<CSamplerState> CreateSampler(const D3D10_DDI_SAMPLER_DESC& description) = 0;
    virtual void DestroyBlendState(CRef<CBlendState> state) = 0;
    virtual void DestroyDepthStencilState(CRef<CDepthStencilState> state) = 0;
    virtual void DestroyRasterizerState(CRef<CRasterState> state) = 0;
    // A deferred context that records CPU compute holds references to its bound samplers and
    // copies them into each dispatch, so a sampler can live on after this.
    virtual void DestroySampler(CRef<CSamplerState> sampler) = 0;
    // Bit n of the mask lets sample n be written: 0x5 writes samples 0 and 2.
    virtual void SetBlendState(CBlendState& state, const float blendFactor[4], uint32_t sampleMask) = 0;
    // The reference value is no part of the state object, so one object serves draws with
    // different references.
    virtual void SetDepthStencilState(CDepthStencilState* state, uint32_t stencilReference) = 0;
    virtual void SetRasterizerState(CRasterState& state) = 0;
    virtual void SetViewports(uint32_t index, const D3D10_DDI_VIEWPORT& viewport) = 0;
    virtual void SetScissorRects(uint32_t index, const D3D10_DDI_RECT& rectangle) = 0;
    virtual void SetTextFilterSize(uint32_t width, uint32_t height) = 0;

    // The input assembler.
    virtual CRef<CElementLayout> CreateElementLayout(const D3D10DDIARG_CREATEELEMENTLAYOUT& arguments) = 0;
    virtual void DestroyElementLayout(CRef<CElementLayout> layout) = 0;
    virtual void IaSetInputLayout(CElementLayout* layout) = 0;
    // Without a topology a draw writes no command, though it still counts towards the frame.
    virtual void IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology) = 0;
    // The offset is in bytes, a draw's start in indices: with offset 64 and 16-bit indices, start
    // index 10 reads from byte 84. A direct draw that begins behind the last index moves the
    // offset for its own duration and puts it back afterwards.
    virtual void IaSetIndexBuffer(CResource* buffer, DXGI_FORMAT format, uint32_t offset) = 0;
    // The three arrays run in parallel: entry i is for slot firstSlot + i. Vertex v is read at
    // offset + v * stride, both in bytes.
    virtual void IaSetVertexBuffers(uint32_t firstSlot, CList<CResource> buffers, const uint32_t* strides,
                                    const uint32_t* offsets) = 0;

    // Shaders. A creation that gives null has reported why: E_OUTOFMEMORY when memory ran out, else E_FAIL.
    virtual CRef<CShader> CreateVertexShader(const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                             CShader* source) = 0;
    // The code comes without a length, which the second word of a tokenized program gives.
    virtual CRef<CShader> CreateGeometryShader(const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                               CShader* source) = 0;
    virtual CRef<CShader> CreatePixelShader(const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures,
                                            CShader* source) = 0;
    // Tessellation signatures also describe the patch constants, which the signatures of the other
    // stages have no place for.
    virtual CRef<CShader> CreateHullShader(const uint32_t* code,
                                           const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                                           CShader* source) = 0;
    virtual CRef<CShader> CreateDomainShader(const uint32_t* code,
                                             const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures,
                                             CShader* source) = 0;
    // Takes no signatures, as a compute shader has no inputs or outputs that link it to another
    // stage.
    virtual CRef<CShader> CreateComputeShader(const uint32_t* code, CShader* source) = 0;
    virtual CRef<CShader>
    CreateGeometryShaderWithStreamOutput(const D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
                                         const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source) = 0;
    // The Direct3D 10 structure has a single stride for its output, where that of 11 has one per
    // buffer and names the stream to rasterize.
    virtual CRef<CShader>
    CreateGeometryShaderWithStreamOutput10(const D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT* arguments,
                                           const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures, CShader* source) = 0;
    virtual void DestroyShader(CRef<CShader> shader) = 0;
    virtual void VsSetShader(CShader* shader) = 0;
    virtual void GsSetShader(CShader* shader) = 0;
    virtual void PsSetShader(CShader* shader) = 0;
    virtual void HsSetShader(CShader* shader) = 0;
    virtual void DsSetShader(CShader* shader) = 0;
    // With null bound, a dispatch sent to the processor does nothing. For recorded CPU compute, a
    // plain binding also clears the class instances of the one before.
    virtual void CsSetShader(CShader* shader) = 0;
    virtual void VsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) = 0;
    virtual void GsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) = 0;
    virtual void PsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) = 0;
    virtual void HsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) = 0;
    virtual void DsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) = 0;
    // For recorded CPU compute the shader is noted first and its instances after it; the other way
    // round, noting the shader would wipe them.
    virtual void CsSetShaderWithIfaces(CShader* shader, const SClassInstances& instances) = 0;

    // What the shaders read. The compute stage is bound a slot at a time.
    virtual void VsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) = 0;
    // The views go to consecutive slots: three views from slot 4 fill slots 4, 5 and 6.
    virtual void GsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) = 0;
    virtual void PsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) = 0;
    virtual void HsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) = 0;
    virtual void DsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views) = 0;
    virtual void CsSetShaderResources(uint32_t slot, CResourceView* view) = 0;
    virtual void VsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) = 0;
    virtual void GsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) = 0;
    virtual void PsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) = 0;
    virtual void HsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) = 0;
    virtual void DsSetConstantBuffers(uint32_t firstSlot, CList<CResource> buffers) = 0;
    // A recording for the CPU engine keeps both its own copy of the buffer and the application's.
    // Before each dispatch, what was recorded into the copy is handed back, because the engine
    // reads the application's buffer.
    virtual void CsSetConstantBuffers(uint32_t slot, CResource* buffer) = 0;
    virtual void VsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) = 0;
    virtual void GsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) = 0;
    virtual void PsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) = 0;
    virtual void HsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) = 0;
    virtual void DsSetSamplers(uint32_t firstSlot, CList<CSamplerState> samplers) = 0;
    virtual void CsSetSamplers(uint32_t slot, CSamplerState* sampler) = 0;

    // Draws and dispatches.
    virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    // `baseVertex` is added to each index after it is read and may be negative: index 5 with a
    // base of -2 fetches vertex 3.
    virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    virtual void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                               uint32_t startInstance) = 0;
    virtual void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                      int32_t baseVertex, uint32_t startInstance) = 0;
    // The vertex count comes from what stream output wrote, so the draw counts of the current
    // record are cleared. On a deferred context whose processor counts such draws when the list
    // runs, the transport is flushed before the draw is written.
    virtual void DrawAuto() = 0;
    // Reads four words, 16 bytes, at the byte `offset`. Where the processor has no such command,
    // an immediate context maps the buffer and makes a direct draw: offset 16 in a buffer of 32
    // bytes just fits.
    virtual void DrawInstancedIndirect(CResource& arguments, uint32_t offset) = 0;
    // Reads five words, 20 bytes, as the base vertex comes before the start instance. On the CPU
    // path offset 16 in a buffer of 32 bytes would end at 36, so nothing is drawn, though the draw
    // still counts.
    virtual void DrawIndexedInstancedIndirect(CResource& arguments, uint32_t offset) = 0;
    // A zero in any dimension makes this no work, and nothing is written or recorded.
    virtual void Dispatch(uint32_t x, uint32_t y, uint32_t z) = 0;
    // The three group counts are unknown at the call, so no zero is filtered out here as it is for
    // a direct dispatch. When its command was written, an immediate flush follows; recorded CPU
    // work returns before that.
    virtual void DispatchIndirect(CResource& arguments, uint32_t offset) = 0;

    // Queries and counters. CheckCounterInfo gives the number of device-dependent counters.
    virtual CRef<CQuery> CreateQuery(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source) = 0;
    virtual void DestroyQuery(CRef<CQuery> query) = 0;
    virtual void QueryBegin(CQuery& query) = 0;
    virtual void QueryEnd(CQuery& query) = 0;
    // Whether an End of the query now finds its range unopened: no Begin since its last End, or since it was made.
    virtual bool IsQueryRangeUnopened(const CQuery& query) const;
    // Notes that a Begin opened the query's range, or that an End closed it.
    virtual void NoteQueryRange(CQuery& query, bool open);
    // No size is passed, so `data` has to hold the result of the query's type. A result that is
    // not ready gives DXGI_DDI_ERR_WASSTILLDRAWING; the predicate test asks again on that answer
    // if it may wait and the predicate is no hint.
    virtual HRESULT QueryGetData(CQuery& query, uint32_t flags, void* data) = 0;
    // An occlusion predicate that saw no sample pass has the result 0, so a `value` of 0 skips the
    // draws and 1 lets them run. A deferred context cannot know the result and records the work
    // regardless.
    virtual void SetPredication(CQuery* query, BOOL value) = 0;
    virtual uint32_t CheckCounterInfo() = 0;
    virtual void CheckCounter(D3D10DDI_QUERY counter, const SCounterAnswer& answer) = 0;

    // DXGI.
    virtual HRESULT Present(DXGI_DDI_FLIP_INTERVAL_TYPE interval, void* dxgiContext, CResource* surface,
                            CResource* destination) = 0;
    // S_OK, or E_OUTOFMEMORY where the blit found no memory, or the removal.
    virtual HRESULT Blt(const SBltSurface& destination, const SBltSurface& source, DXGI_DDI_MODE_ROTATION rotation,
                        uint32_t flags) = 0;
    virtual HRESULT GetGammaCaps(DXGI_GAMMA_CONTROL_CAPABILITIES& capabilities) = 0;
    virtual HRESULT SetDisplayMode(CResource& primary) = 0;
    virtual HRESULT SetResourcePriority(const DXGI_DDI_ARG_SETRESOURCEPRIORITY& arguments) = 0;
    virtual HRESULT QueryResourceResidency(const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY& arguments) = 0;
    // The runtime's handles stay where they are while the memory behind them moves round, so
    // bindings and views of these resources have to follow.
    virtual HRESULT RotateResourceIdentities(const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES& arguments) = 0;
    virtual CRef<CResource> CreateIndicatorTexture(IndicatorKind kind) = 0;

    // Deferred contexts. DetachCommandList gives the list being recorded, and CreateCommandList finishes it.
    virtual HRESULT CreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments,
                                          CRef<IDevice>& context) = 0;
    // Builds the new context in an object that exists already, which is why it takes a reference
    // where the creation above gives one back.
    virtual HRESULT RecycleCreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments,
                                                 IDevice& context) = 0;
    // Called on the deferred context itself, to start its next recording. After a failed start
    // over the device core has no hardware context, and `HasContext` stays false until one
    // succeeds.
    virtual HRESULT ReinitializeDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments) = 0;
    virtual CRef<CCommandList> DetachCommandList() = 0;
    virtual void AbandonCommandList() = 0;
    virtual CRef<CCommandList> CreateCommandList() = 0;
    virtual HRESULT PrepareCommandList(CCommandList& list) = 0;
    // Recorded CPU work runs between the list's batches. A piece that its predicate skips, or that
    // finds no compute engine, still reports success, so it does not stop the list.
    virtual HRESULT CommandListExecute(CCommandList& list) = 0;
};

} // namespace D3D10
