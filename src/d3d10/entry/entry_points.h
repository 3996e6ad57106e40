// The device functions that the files of this folder define, one file a topic; the table of each family names them.
#pragma once

#include "platform/ddi/device_functions.h"

namespace D3D10::Entries {

// Vertex n of a buffer starts at its offset plus n times its stride, both in bytes: with offset
// 100 and stride 20, vertex 3 starts at byte 160. The three arrays run in parallel, one element
// for each slot from firstSlot on.
void IaSetVertexBuffers(D3D10DDI_HDEVICE handle, uint32_t firstSlot, uint32_t count, const D3D10DDI_HRESOURCE* buffers,
                        const uint32_t* strides, const uint32_t* offsets);
void Draw(D3D10DDI_HDEVICE handle, uint32_t vertexCount, uint32_t startVertex);
// baseVertex is signed because Direct3D adds it to every index that is read: index 5 with a base
// of -2 fetches vertex 3.
void DrawIndexed(D3D10DDI_HDEVICE handle, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
// startInstance shifts only the fetch of per-instance data. The instance number that a shader sees
// still counts from zero.
void DrawInstanced(D3D10DDI_HDEVICE handle, uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                   uint32_t startInstance);
void DrawIndexedInstanced(D3D10DDI_HDEVICE handle, uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                          int32_t baseVertex, uint32_t startInstance);
// The offset is in bytes, while a draw's startIndex counts indices. With 16-bit indices and an
// offset of 32, a startIndex of 6 begins at byte 32 + 6 * 2 = 44.
void IaSetIndexBuffer(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE buffer, DXGI_FORMAT format, uint32_t offset);

// It returns a BOOL, so an exception that the guard catches comes back as FALSE, which reads as
// not busy, and no error is set on the device.
BOOL ResourceIsStagingBusy(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resource);
void ResourceCopy(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE destinationHandle, D3D10DDI_HRESOURCE sourceHandle);
// In Direct3D a null box stands for the whole source subresource. The right, bottom and back edges
// of a box lie outside it, so left 4 and right 8 copy four texels.
void ResourceCopyRegion(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE destinationHandle, uint32_t destinationSubresource,
                        uint32_t x, uint32_t y, uint32_t z, D3D10DDI_HRESOURCE sourceHandle, uint32_t sourceSubresource,
                        const D3D10_DDI_BOX* box);
void ResourceUpdateSubresourceUP(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resourceHandle, uint32_t subresource,
                                 const D3D10_DDI_BOX* box, const void* data, uint32_t rowPitch, uint32_t depthPitch);
// It keeps the parameter list of ResourceUpdateSubresourceUP. The subresource, the box and the
// pitches are left unnamed; a constant buffer has a single subresource and no rows.
void DefaultConstantBufferUpdateSubresourceUP(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resourceHandle, uint32_t,
                                              const D3D10_DDI_BOX*, const void* data, uint32_t, uint32_t);
// The format settles how the samples are read when the resources themselves are typeless.
void ResourceResolveSubresource(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE destinationHandle,
                                uint32_t destinationSubresource, D3D10DDI_HRESOURCE sourceHandle,
                                uint32_t sourceSubresource, DXGI_FORMAT format);
// The count written is the view's hidden counter, a 32-bit value placed at this byte offset in the
// destination.
void CopyStructureCount(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE destinationHandle, uint32_t offset,
                        D3D11DDI_HUNORDEREDACCESSVIEW sourceHandle);
// The clamp counts mips from the most detailed one, so 2.0 keeps mips 0 and 1 from being sampled.
void SetResourceMinLOD(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resource, float minLod);
void ResourceReadAfterWriteHazard(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resource);
void ShaderResourceViewReadAfterWriteHazard(D3D10DDI_HDEVICE handle, D3D10DDI_HSHADERRESOURCEVIEW view,
                                            D3D10DDI_HRESOURCE);
// The view bounds the work: its most detailed mip is the source, and the lower mips that it covers
// are filled from it.
void GenMips(D3D10DDI_HDEVICE handle, D3D10DDI_HSHADERRESOURCEVIEW view);
void DestroyResource(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resource);
// The two resource creations differ in the type of their record, so each family's table must name
// the one that matches its runtime's structure.
void CreateResource11(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATERESOURCE* arguments,
                      D3D10DDI_HRESOURCE resourceHandle, D3D10DDI_HRTRESOURCE runtimeHandle);
void CreateResource10(D3D10DDI_HDEVICE handle, const D3D10DDIARG_CREATERESOURCE* arguments,
                      D3D10DDI_HRESOURCE resourceHandle, D3D10DDI_HRTRESOURCE runtimeHandle);
void OpenResource(D3D10DDI_HDEVICE handle, const D3D10DDIARG_OPENRESOURCE* arguments, D3D10DDI_HRESOURCE resourceHandle,
                  D3D10DDI_HRTRESOURCE runtimeHandle);

void CreateQuery(D3D10DDI_HDEVICE handle, const D3D10DDIARG_CREATEQUERY* arguments, D3D10DDI_HQUERY queryHandle,
                 D3D10DDI_HRTQUERY runtimeHandle);
void QueryBegin(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY queryHandle);
// In Direct3D, event and timestamp queries are ended without having begun, so an end cannot count
// on an earlier QueryBegin.
void QueryEnd(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY queryHandle);
void QueryGetData(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY queryHandle, void* data, uint32_t, uint32_t flags);
// Direct3D skips the following draws when the query's result equals value: with FALSE, an
// occlusion predicate that saw no samples skips them. A null query ends predication.
void SetPredication(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY query, BOOL value);
void CheckFormatSupport(D3D10DDI_HDEVICE handle, DXGI_FORMAT format, uint32_t* support);
// Zero levels mean that the format does not support this sample count. Otherwise valid qualities
// run from 0 to levels - 1, so 4 levels allow 0 to 3.
void CheckMultisampleQualityLevels(D3D10DDI_HDEVICE handle, DXGI_FORMAT format, uint32_t sampleCount, uint32_t* levels);
void CheckCounterInfo(D3D10DDI_HDEVICE handle, D3D10DDI_COUNTER_INFO* info);
void CheckCounter(D3D10DDI_HDEVICE handle, D3D10DDI_QUERY counter, D3D10DDI_COUNTER_TYPE* type,
                  uint32_t* activeCounters, char* name, uint32_t* nameLength, char* units, uint32_t* unitsLength,
                  char* description, uint32_t* descriptionLength);

void SetRenderTargets10(D3D10DDI_HDEVICE handle, const D3D10DDI_HRENDERTARGETVIEW* views, uint32_t count,
                        uint32_t clearCount, D3D10DDI_HDEPTHSTENCILVIEW depthStencil);
// The two unnamed numbers are the range of changed slots, which the definition ignores. Views of
// the pixel stage outside the given run do not survive this call, even when unorderedCount is
// zero.
void SetRenderTargets11(D3D10DDI_HDEVICE handle, const D3D10DDI_HRENDERTARGETVIEW* views, uint32_t count,
                        uint32_t clearCount, D3D10DDI_HDEPTHSTENCILVIEW depthStencil,
                        const D3D11DDI_HUNORDEREDACCESSVIEW* unorderedViews, const uint32_t* initialCounts,
                        uint32_t unorderedStartSlot, uint32_t unorderedCount, uint32_t, uint32_t);
void CsSetUnorderedAccessViews(D3D10DDI_HDEVICE handle, uint32_t firstSlot, uint32_t count,
                               const D3D11DDI_HUNORDEREDACCESSVIEW* views, const uint32_t* initialCounts);
void SoSetTargets(D3D10DDI_HDEVICE handle, uint32_t count, uint32_t clearCount, const D3D10DDI_HRESOURCE* buffers,
                  const uint32_t* offsets);
void ClearRenderTargetView(D3D10DDI_HDEVICE handle, D3D10DDI_HRENDERTARGETVIEW view, const float color[4]);
void ClearDepthStencilView(D3D10DDI_HDEVICE handle, D3D10DDI_HDEPTHSTENCILVIEW view, uint32_t flags, float depth,
                           uint8_t stencil);
// With no state behind the handle the whole call is dropped, so the blend factor and sample mask
// also stay as they were.
void SetBlendState(D3D10DDI_HDEVICE handle, D3D10DDI_HBLENDSTATE state, const float blendFactor[4],
                   uint32_t sampleMask);
void SetRasterizerState(D3D10DDI_HDEVICE handle, D3D10DDI_HRASTERIZERSTATE state);
// Unlike the blend and rasterizer entries, this one reaches the device even without a state,
// passing null along with the reference.
void SetDepthStencilState(D3D10DDI_HDEVICE handle, D3D10DDI_HDEPTHSTENCILSTATE state, uint32_t stencilReference);

void Flush(D3D10DDI_HDEVICE handle);
void CheckDeferredContextHandleSizes(D3D10DDI_HDEVICE, uint32_t* count, D3D11DDI_HANDLESIZE* sizes);
void CreateDeferredContext(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATEDEFERREDCONTEXT* arguments);
// An exception caught by the guard comes back here as an E_OUTOFMEMORY result. In
// CreateDeferredContext, which returns nothing, it is set as an error on the device instead.
HRESULT RecycleCreateDeferredContext(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATEDEFERREDCONTEXT* arguments);
void CreateCommandList(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATECOMMANDLIST* arguments,
                       D3D11DDI_HCOMMANDLIST listHandle, D3D11DDI_HRTCOMMANDLIST runtimeHandle);
// As with the deferred contexts, the guard reports refused memory through this result and leaves
// the device's error alone.
HRESULT RecycleCreateCommandList(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATECOMMANDLIST* arguments,
                                 D3D11DDI_HCOMMANDLIST listHandle, D3D11DDI_HRTCOMMANDLIST runtimeHandle);
// The device handle is unnamed but still matters: the guard reads the first argument to find the
// device whose entry section it holds during the call.
void DestroyCommandList(D3D10DDI_HDEVICE, D3D11DDI_HCOMMANDLIST listHandle);
void RecycleCommandList(D3D10DDI_HDEVICE, D3D11DDI_HCOMMANDLIST);
void CommandListExecute(D3D10DDI_HDEVICE handle, D3D11DDI_HCOMMANDLIST listHandle);
void AbandonCommandList(D3D10DDI_HDEVICE handle);
void SetTextFilterSize(D3D10DDI_HDEVICE handle, uint32_t width, uint32_t height);

} // namespace D3D10::Entries
