// The device-function tables of Direct3D 10.0, 10.1 and 11.
#pragma once

#include "platform/ddi/core_layer_callbacks.h"
#include "platform/ddi/queries.h"
#include "platform/ddi/resources.h"
#include "platform/ddi/shaders.h"
#include "platform/ddi/states.h"

struct D3D10DDI_DEVICEFUNCS;
struct D3D10_1DDI_DEVICEFUNCS;
struct D3D11DDI_DEVICEFUNCS;

enum D3D11DDI_HANDLETYPE : uint32_t {
    D3D10DDI_HT_RESOURCE = 0,
    D3D10DDI_HT_SHADERRESOURCEVIEW = 1,
    D3D10DDI_HT_RENDERTARGETVIEW = 2,
    D3D10DDI_HT_DEPTHSTENCILVIEW = 3,
    D3D10DDI_HT_SHADER = 4,
    D3D10DDI_HT_ELEMENTLAYOUT = 5,
    D3D10DDI_HT_BLENDSTATE = 6,
    D3D10DDI_HT_DEPTHSTENCILSTATE = 7,
    D3D10DDI_HT_RASTERIZERSTATE = 8,
    D3D10DDI_HT_SAMPLERSTATE = 9,
    D3D10DDI_HT_QUERY = 10,
    D3D11DDI_HT_COMMANDLIST = 11,
    D3D11DDI_HT_UNORDEREDACCESSVIEW = 12,
};

struct D3D11DDI_HANDLESIZE {
    D3D11DDI_HANDLETYPE HandleType;
    size_t DriverPrivateSize;
};

struct D3D11DDIARG_CALCPRIVATEDEFERREDCONTEXTSIZE {
    uint32_t Flags;
};

struct D3D11DDIARG_CREATEDEFERREDCONTEXT {
    D3D11DDI_DEVICEFUNCS* p11ContextFuncs;
    D3D10DDI_HDEVICE hDrvContext;
    D3D10DDI_HRTCORELAYER hRTCoreLayer;
    const D3D11DDI_CORELAYER_DEVICECALLBACKS* p11UMCallbacks;
    uint32_t Flags;
};

struct D3D11DDIARG_CREATECOMMANDLIST {
    D3D10DDI_HDEVICE hDeferredContext;
};

using PFND3D10DDI_UPDATESUBRESOURCEUP = void (*)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE, uint32_t subresource,
                                                 const D3D10_DDI_BOX*, const void* data, uint32_t rowPitch,
                                                 uint32_t depthPitch);
using PFND3D10DDI_SETCONSTANTBUFFERS = void (*)(D3D10DDI_HDEVICE, uint32_t startSlot, uint32_t count,
                                                const D3D10DDI_HRESOURCE*);
using PFND3D10DDI_SETSHADERRESOURCES = void (*)(D3D10DDI_HDEVICE, uint32_t startSlot, uint32_t count,
                                                const D3D10DDI_HSHADERRESOURCEVIEW*);
using PFND3D10DDI_SETSAMPLERS = void (*)(D3D10DDI_HDEVICE, uint32_t startSlot, uint32_t count,
                                         const D3D10DDI_HSAMPLER*);
using PFND3D10DDI_SETSHADER = void (*)(D3D10DDI_HDEVICE, D3D10DDI_HSHADER);
using PFND3D10DDI_SETSHADERWITHIFACES = void (*)(D3D10DDI_HDEVICE, D3D10DDI_HSHADER, uint32_t classInstanceCount,
                                                 const uint32_t* interfaces, const D3D11DDIARG_POINTERDATA*);
using PFND3D10DDI_RESOURCEMAP = void (*)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE, uint32_t subresource, D3D10_DDI_MAP,
                                         uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE*);
using PFND3D10DDI_RESOURCEUNMAP = void (*)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE, uint32_t subresource);
using PFND3D10DDI_RESOURCECOPY = void (*)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE destination, D3D10DDI_HRESOURCE source);
using PFND3D10DDI_RESOURCECOPYREGION = void (*)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE destination,
                                                uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                                                D3D10DDI_HRESOURCE source, uint32_t sourceSubresource,
                                                const D3D10_DDI_BOX*);
using PFND3D10DDI_CREATESHADER = void (*)(D3D10DDI_HDEVICE, const uint32_t* code, D3D10DDI_HSHADER, D3D10DDI_HRTSHADER,
                                          const D3D10DDIARG_STAGE_IO_SIGNATURES*);
using PFND3D10DDI_CREATETESSELLATIONSHADER = void (*)(D3D10DDI_HDEVICE, const uint32_t* code, D3D10DDI_HSHADER,
                                                      D3D10DDI_HRTSHADER,
                                                      const D3D11DDIARG_TESSELLATION_IO_SIGNATURES*);
using PFND3D10DDI_INDIRECT = void (*)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE arguments, uint32_t offset);

// The types in which the three interface families differ.
struct SFamily10_0 {
    using DeviceFuncs = D3D10DDI_DEVICEFUNCS;
    using CreateResource = D3D10DDIARG_CREATERESOURCE;
    using CreateShaderResourceView = D3D10DDIARG_CREATESHADERRESOURCEVIEW;
    using CreateDepthStencilView = D3D10DDIARG_CREATEDEPTHSTENCILVIEW;
    using CreateStreamOutputShader = D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT;
    using BlendDesc = D3D10_DDI_BLEND_DESC;
    using SetRenderTargets = void (*)(D3D10DDI_HDEVICE, const D3D10DDI_HRENDERTARGETVIEW*, uint32_t count,
                                      uint32_t clearCount, D3D10DDI_HDEPTHSTENCILVIEW);
};

struct SFamily10_1 : SFamily10_0 {
    using DeviceFuncs = D3D10_1DDI_DEVICEFUNCS;
    using CreateShaderResourceView = D3D10_1DDIARG_CREATESHADERRESOURCEVIEW;
    using BlendDesc = D3D10_1_DDI_BLEND_DESC;
};

struct SFamily11 : SFamily10_1 {
    using DeviceFuncs = D3D11DDI_DEVICEFUNCS;
    using CreateResource = D3D11DDIARG_CREATERESOURCE;
    using CreateShaderResourceView = D3D11DDIARG_CREATESHADERRESOURCEVIEW;
    using CreateDepthStencilView = D3D11DDIARG_CREATEDEPTHSTENCILVIEW;
    using CreateStreamOutputShader = D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT;
    using SetRenderTargets = void (*)(D3D10DDI_HDEVICE, const D3D10DDI_HRENDERTARGETVIEW*, uint32_t count,
                                      uint32_t clearCount, D3D10DDI_HDEPTHSTENCILVIEW,
                                      const D3D11DDI_HUNORDEREDACCESSVIEW*, const uint32_t* uavInitialCounts,
                                      uint32_t uavStartSlot, uint32_t uavCount, uint32_t uavRangeStart,
                                      uint32_t uavRangeSize);
};

// The entries with which every family's table begins.
template <typename TFamily>
struct SDeviceFuncs {
    PFND3D10DDI_UPDATESUBRESOURCEUP pfnDefaultConstantBufferUpdateSubresourceUP;
    PFND3D10DDI_SETCONSTANTBUFFERS pfnVsSetConstantBuffers;
    PFND3D10DDI_SETSHADERRESOURCES pfnPsSetShaderResources;
    PFND3D10DDI_SETSHADER pfnPsSetShader;
    PFND3D10DDI_SETSAMPLERS pfnPsSetSamplers;
    PFND3D10DDI_SETSHADER pfnVsSetShader;
    void (*pfnDrawIndexed)(D3D10DDI_HDEVICE, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);
    void (*pfnDraw)(D3D10DDI_HDEVICE, uint32_t vertexCount, uint32_t startVertex);
    PFND3D10DDI_RESOURCEMAP pfnDynamicIABufferMapNoOverwrite;
    PFND3D10DDI_RESOURCEUNMAP pfnDynamicIABufferUnmap;
    PFND3D10DDI_RESOURCEMAP pfnDynamicConstantBufferMapDiscard;
    PFND3D10DDI_RESOURCEMAP pfnDynamicIABufferMapDiscard;
    PFND3D10DDI_RESOURCEUNMAP pfnDynamicConstantBufferUnmap;
    PFND3D10DDI_SETCONSTANTBUFFERS pfnPsSetConstantBuffers;
    void (*pfnIaSetInputLayout)(D3D10DDI_HDEVICE, D3D10DDI_HELEMENTLAYOUT);
    void (*pfnIaSetVertexBuffers)(D3D10DDI_HDEVICE, uint32_t startSlot, uint32_t count, const D3D10DDI_HRESOURCE*,
                                  const uint32_t* strides, const uint32_t* offsets);
    void (*pfnIaSetIndexBuffer)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE, DXGI_FORMAT, uint32_t offset);
    void (*pfnDrawIndexedInstanced)(D3D10DDI_HDEVICE, uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                    int32_t baseVertex, uint32_t startInstance);
    void (*pfnDrawInstanced)(D3D10DDI_HDEVICE, uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                             uint32_t startInstance);
    PFND3D10DDI_RESOURCEMAP pfnDynamicResourceMapDiscard;
    PFND3D10DDI_RESOURCEUNMAP pfnDynamicResourceUnmap;
    PFND3D10DDI_SETCONSTANTBUFFERS pfnGsSetConstantBuffers;
    PFND3D10DDI_SETSHADER pfnGsSetShader;
    void (*pfnIaSetTopology)(D3D10DDI_HDEVICE, D3D10_DDI_PRIMITIVE_TOPOLOGY);
    PFND3D10DDI_RESOURCEMAP pfnStagingResourceMap;
    PFND3D10DDI_RESOURCEUNMAP pfnStagingResourceUnmap;
    PFND3D10DDI_SETSHADERRESOURCES pfnVsSetShaderResources;
    PFND3D10DDI_SETSAMPLERS pfnVsSetSamplers;
    PFND3D10DDI_SETSHADERRESOURCES pfnGsSetShaderResources;
    PFND3D10DDI_SETSAMPLERS pfnGsSetSamplers;
    typename TFamily::SetRenderTargets pfnSetRenderTargets;
    void (*pfnShaderResourceViewReadAfterWriteHazard)(D3D10DDI_HDEVICE, D3D10DDI_HSHADERRESOURCEVIEW,
                                                      D3D10DDI_HRESOURCE);
    void (*pfnResourceReadAfterWriteHazard)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE);
    void (*pfnSetBlendState)(D3D10DDI_HDEVICE, D3D10DDI_HBLENDSTATE, const float blendFactor[4], uint32_t sampleMask);
    void (*pfnSetDepthStencilState)(D3D10DDI_HDEVICE, D3D10DDI_HDEPTHSTENCILSTATE, uint32_t stencilReference);
    void (*pfnSetRasterizerState)(D3D10DDI_HDEVICE, D3D10DDI_HRASTERIZERSTATE);
    void (*pfnQueryEnd)(D3D10DDI_HDEVICE, D3D10DDI_HQUERY);
    void (*pfnQueryBegin)(D3D10DDI_HDEVICE, D3D10DDI_HQUERY);
    PFND3D10DDI_RESOURCECOPYREGION pfnResourceCopyRegion;
    PFND3D10DDI_UPDATESUBRESOURCEUP pfnResourceUpdateSubresourceUP;
    void (*pfnSoSetTargets)(D3D10DDI_HDEVICE, uint32_t count, uint32_t clearCount, const D3D10DDI_HRESOURCE*,
                            const uint32_t* offsets);
    void (*pfnDrawAuto)(D3D10DDI_HDEVICE);
    void (*pfnSetViewports)(D3D10DDI_HDEVICE, uint32_t count, uint32_t clearCount, const D3D10_DDI_VIEWPORT*);
    void (*pfnSetScissorRects)(D3D10DDI_HDEVICE, uint32_t count, uint32_t clearCount, const D3D10_DDI_RECT*);
    void (*pfnClearRenderTargetView)(D3D10DDI_HDEVICE, D3D10DDI_HRENDERTARGETVIEW, const float color[4]);
    void (*pfnClearDepthStencilView)(D3D10DDI_HDEVICE, D3D10DDI_HDEPTHSTENCILVIEW, uint32_t flags, float depth,
                                     uint8_t stencil);
    void (*pfnSetPredication)(D3D10DDI_HDEVICE, D3D10DDI_HQUERY, BOOL value);
    void (*pfnQueryGetData)(D3D10DDI_HDEVICE, D3D10DDI_HQUERY, void* data, uint32_t size, uint32_t flags);
    void (*pfnFlush)(D3D10DDI_HDEVICE);
    void (*pfnGenMips)(D3D10DDI_HDEVICE, D3D10DDI_HSHADERRESOURCEVIEW);
    PFND3D10DDI_RESOURCECOPY pfnResourceCopy;
    void (*pfnResourceResolveSubresource)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE destination,
                                          uint32_t destinationSubresource, D3D10DDI_HRESOURCE source,
                                          uint32_t sourceSubresource, DXGI_FORMAT);
    PFND3D10DDI_RESOURCEMAP pfnResourceMap;
    PFND3D10DDI_RESOURCEUNMAP pfnResourceUnmap;
    BOOL (*pfnResourceIsStagingBusy)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE);
    void (*pfnRelocateDeviceFuncs)(D3D10DDI_HDEVICE, typename TFamily::DeviceFuncs*);
    size_t (*pfnCalcPrivateResourceSize)(D3D10DDI_HDEVICE, const typename TFamily::CreateResource*);
    size_t (*pfnCalcPrivateOpenedResourceSize)(D3D10DDI_HDEVICE, const D3D10DDIARG_OPENRESOURCE*);
    void (*pfnCreateResource)(D3D10DDI_HDEVICE, const typename TFamily::CreateResource*, D3D10DDI_HRESOURCE,
                              D3D10DDI_HRTRESOURCE);
    void (*pfnOpenResource)(D3D10DDI_HDEVICE, const D3D10DDIARG_OPENRESOURCE*, D3D10DDI_HRESOURCE,
                            D3D10DDI_HRTRESOURCE);
    void (*pfnDestroyResource)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE);
    size_t (*pfnCalcPrivateShaderResourceViewSize)(D3D10DDI_HDEVICE, const typename TFamily::CreateShaderResourceView*);
    void (*pfnCreateShaderResourceView)(D3D10DDI_HDEVICE, const typename TFamily::CreateShaderResourceView*,
                                        D3D10DDI_HSHADERRESOURCEVIEW, D3D10DDI_HRTSHADERRESOURCEVIEW);
    void (*pfnDestroyShaderResourceView)(D3D10DDI_HDEVICE, D3D10DDI_HSHADERRESOURCEVIEW);
    size_t (*pfnCalcPrivateRenderTargetViewSize)(D3D10DDI_HDEVICE, const D3D10DDIARG_CREATERENDERTARGETVIEW*);
    void (*pfnCreateRenderTargetView)(D3D10DDI_HDEVICE, const D3D10DDIARG_CREATERENDERTARGETVIEW*,
                                      D3D10DDI_HRENDERTARGETVIEW, D3D10DDI_HRTRENDERTARGETVIEW);
    void (*pfnDestroyRenderTargetView)(D3D10DDI_HDEVICE, D3D10DDI_HRENDERTARGETVIEW);
    size_t (*pfnCalcPrivateDepthStencilViewSize)(D3D10DDI_HDEVICE, const typename TFamily::CreateDepthStencilView*);
    void (*pfnCreateDepthStencilView)(D3D10DDI_HDEVICE, const typename TFamily::CreateDepthStencilView*,
                                      D3D10DDI_HDEPTHSTENCILVIEW, D3D10DDI_HRTDEPTHSTENCILVIEW);
    void (*pfnDestroyDepthStencilView)(D3D10DDI_HDEVICE, D3D10DDI_HDEPTHSTENCILVIEW);
    size_t (*pfnCalcPrivateElementLayoutSize)(D3D10DDI_HDEVICE, const D3D10DDIARG_CREATEELEMENTLAYOUT*);
    void (*pfnCreateElementLayout)(D3D10DDI_HDEVICE, const D3D10DDIARG_CREATEELEMENTLAYOUT*, D3D10DDI_HELEMENTLAYOUT,
                                   D3D10DDI_HRTELEMENTLAYOUT);
    void (*pfnDestroyElementLayout)(D3D10DDI_HDEVICE, D3D10DDI_HELEMENTLAYOUT);
    size_t (*pfnCalcPrivateBlendStateSize)(D3D10DDI_HDEVICE, const typename TFamily::BlendDesc*);
    void (*pfnCreateBlendState)(D3D10DDI_HDEVICE, const typename TFamily::BlendDesc*, D3D10DDI_HBLENDSTATE,
                                D3D10DDI_HRTBLENDSTATE);
    void (*pfnDestroyBlendState)(D3D10DDI_HDEVICE, D3D10DDI_HBLENDSTATE);
    size_t (*pfnCalcPrivateDepthStencilStateSize)(D3D10DDI_HDEVICE, const D3D10_DDI_DEPTH_STENCIL_DESC*);
    void (*pfnCreateDepthStencilState)(D3D10DDI_HDEVICE, const D3D10_DDI_DEPTH_STENCIL_DESC*,
                                       D3D10DDI_HDEPTHSTENCILSTATE, D3D10DDI_HRTDEPTHSTENCILSTATE);
    void (*pfnDestroyDepthStencilState)(D3D10DDI_HDEVICE, D3D10DDI_HDEPTHSTENCILSTATE);
    size_t (*pfnCalcPrivateRasterizerStateSize)(D3D10DDI_HDEVICE, const D3D10_DDI_RASTERIZER_DESC*);
    void (*pfnCreateRasterizerState)(D3D10DDI_HDEVICE, const D3D10_DDI_RASTERIZER_DESC*, D3D10DDI_HRASTERIZERSTATE,
                                     D3D10DDI_HRTRASTERIZERSTATE);
    void (*pfnDestroyRasterizerState)(D3D10DDI_HDEVICE, D3D10DDI_HRASTERIZERSTATE);
    size_t (*pfnCalcPrivateShaderSize)(D3D10DDI_HDEVICE, const uint32_t* code, const D3D10DDIARG_STAGE_IO_SIGNATURES*);
    PFND3D10DDI_CREATESHADER pfnCreateVertexShader;
    PFND3D10DDI_CREATESHADER pfnCreateGeometryShader;
    PFND3D10DDI_CREATESHADER pfnCreatePixelShader;
    size_t (*pfnCalcPrivateGeometryShaderWithStreamOutput)(D3D10DDI_HDEVICE,
                                                           const typename TFamily::CreateStreamOutputShader*,
                                                           const D3D10DDIARG_STAGE_IO_SIGNATURES*);
    void (*pfnCreateGeometryShaderWithStreamOutput)(D3D10DDI_HDEVICE, const typename TFamily::CreateStreamOutputShader*,
                                                    D3D10DDI_HSHADER, D3D10DDI_HRTSHADER,
                                                    const D3D10DDIARG_STAGE_IO_SIGNATURES*);
    void (*pfnDestroyShader)(D3D10DDI_HDEVICE, D3D10DDI_HSHADER);
    size_t (*pfnCalcPrivateSamplerSize)(D3D10DDI_HDEVICE, const D3D10_DDI_SAMPLER_DESC*);
    void (*pfnCreateSampler)(D3D10DDI_HDEVICE, const D3D10_DDI_SAMPLER_DESC*, D3D10DDI_HSAMPLER, D3D10DDI_HRTSAMPLER);
    void (*pfnDestroySampler)(D3D10DDI_HDEVICE, D3D10DDI_HSAMPLER);
    size_t (*pfnCalcPrivateQuerySize)(D3D10DDI_HDEVICE, const D3D10DDIARG_CREATEQUERY*);
    void (*pfnCreateQuery)(D3D10DDI_HDEVICE, const D3D10DDIARG_CREATEQUERY*, D3D10DDI_HQUERY, D3D10DDI_HRTQUERY);
    void (*pfnDestroyQuery)(D3D10DDI_HDEVICE, D3D10DDI_HQUERY);
    void (*pfnCheckFormatSupport)(D3D10DDI_HDEVICE, DXGI_FORMAT, uint32_t* support);
    void (*pfnCheckMultisampleQualityLevels)(D3D10DDI_HDEVICE, DXGI_FORMAT, uint32_t sampleCount, uint32_t* levels);
    void (*pfnCheckCounterInfo)(D3D10DDI_HDEVICE, D3D10DDI_COUNTER_INFO*);
    void (*pfnCheckCounter)(D3D10DDI_HDEVICE, D3D10DDI_QUERY, D3D10DDI_COUNTER_TYPE*, uint32_t* activeCounters,
                            char* name, uint32_t* nameLength, char* units, uint32_t* unitsLength, char* description,
                            uint32_t* descriptionLength);
    void (*pfnDestroyDevice)(D3D10DDI_HDEVICE);
    void (*pfnSetTextFilterSize)(D3D10DDI_HDEVICE, uint32_t width, uint32_t height);
};

// The entries that 10.1 and 11 share.
template <typename TFamily>
struct SDeviceFuncs10_1 : SDeviceFuncs<TFamily> {
    PFND3D10DDI_RESOURCECOPY pfnResourceConvert;
    PFND3D10DDI_RESOURCECOPYREGION pfnResourceConvertRegion;
};

struct D3D10DDI_DEVICEFUNCS : SDeviceFuncs<SFamily10_0> {};
struct D3D10_1DDI_DEVICEFUNCS : SDeviceFuncs10_1<SFamily10_1> {};

struct D3D11DDI_DEVICEFUNCS : SDeviceFuncs10_1<SFamily11> {
    PFND3D10DDI_INDIRECT pfnDrawIndexedInstancedIndirect;
    PFND3D10DDI_INDIRECT pfnDrawInstancedIndirect;
    void (*pfnCommandListExecute)(D3D10DDI_HDEVICE, D3D11DDI_HCOMMANDLIST);
    PFND3D10DDI_SETSHADERRESOURCES pfnHsSetShaderResources;
    PFND3D10DDI_SETSHADER pfnHsSetShader;
    PFND3D10DDI_SETSAMPLERS pfnHsSetSamplers;
    PFND3D10DDI_SETCONSTANTBUFFERS pfnHsSetConstantBuffers;
    PFND3D10DDI_SETSHADERRESOURCES pfnDsSetShaderResources;
    PFND3D10DDI_SETSHADER pfnDsSetShader;
    PFND3D10DDI_SETSAMPLERS pfnDsSetSamplers;
    PFND3D10DDI_SETCONSTANTBUFFERS pfnDsSetConstantBuffers;
    PFND3D10DDI_CREATETESSELLATIONSHADER pfnCreateHullShader;
    PFND3D10DDI_CREATETESSELLATIONSHADER pfnCreateDomainShader;
    void (*pfnCheckDeferredContextHandleSizes)(D3D10DDI_HDEVICE, uint32_t* count, D3D11DDI_HANDLESIZE*);
    size_t (*pfnCalcDeferredContextHandleSize)(D3D10DDI_HDEVICE, D3D11DDI_HANDLETYPE, void* immediateHandle);
    size_t (*pfnCalcPrivateDeferredContextSize)(D3D10DDI_HDEVICE, const D3D11DDIARG_CALCPRIVATEDEFERREDCONTEXTSIZE*);
    void (*pfnCreateDeferredContext)(D3D10DDI_HDEVICE, const D3D11DDIARG_CREATEDEFERREDCONTEXT*);
    void (*pfnAbandonCommandList)(D3D10DDI_HDEVICE);
    size_t (*pfnCalcPrivateCommandListSize)(D3D10DDI_HDEVICE, const D3D11DDIARG_CREATECOMMANDLIST*);
    void (*pfnCreateCommandList)(D3D10DDI_HDEVICE, const D3D11DDIARG_CREATECOMMANDLIST*, D3D11DDI_HCOMMANDLIST,
                                 D3D11DDI_HRTCOMMANDLIST);
    void (*pfnDestroyCommandList)(D3D10DDI_HDEVICE, D3D11DDI_HCOMMANDLIST);
    size_t (*pfnCalcPrivateTessellationShaderSize)(D3D10DDI_HDEVICE, const uint32_t* code,
                                                   const D3D11DDIARG_TESSELLATION_IO_SIGNATURES*);
    PFND3D10DDI_SETSHADERWITHIFACES pfnPsSetShaderWithIfaces;
    PFND3D10DDI_SETSHADERWITHIFACES pfnVsSetShaderWithIfaces;
    PFND3D10DDI_SETSHADERWITHIFACES pfnGsSetShaderWithIfaces;
    PFND3D10DDI_SETSHADERWITHIFACES pfnHsSetShaderWithIfaces;
    PFND3D10DDI_SETSHADERWITHIFACES pfnDsSetShaderWithIfaces;
    PFND3D10DDI_SETSHADERWITHIFACES pfnCsSetShaderWithIfaces;
    void (*pfnCreateComputeShader)(D3D10DDI_HDEVICE, const uint32_t* code, D3D10DDI_HSHADER, D3D10DDI_HRTSHADER);
    PFND3D10DDI_SETSHADER pfnCsSetShader;
    PFND3D10DDI_SETSHADERRESOURCES pfnCsSetShaderResources;
    PFND3D10DDI_SETSAMPLERS pfnCsSetSamplers;
    PFND3D10DDI_SETCONSTANTBUFFERS pfnCsSetConstantBuffers;
    size_t (*pfnCalcPrivateUnorderedAccessViewSize)(D3D10DDI_HDEVICE, const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW*);
    void (*pfnCreateUnorderedAccessView)(D3D10DDI_HDEVICE, const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW*,
                                         D3D11DDI_HUNORDEREDACCESSVIEW, D3D11DDI_HRTUNORDEREDACCESSVIEW);
    void (*pfnDestroyUnorderedAccessView)(D3D10DDI_HDEVICE, D3D11DDI_HUNORDEREDACCESSVIEW);
    void (*pfnClearUnorderedAccessViewUint)(D3D10DDI_HDEVICE, D3D11DDI_HUNORDEREDACCESSVIEW, const uint32_t values[4]);
    void (*pfnClearUnorderedAccessViewFloat)(D3D10DDI_HDEVICE, D3D11DDI_HUNORDEREDACCESSVIEW, const float values[4]);
    void (*pfnCsSetUnorderedAccessViews)(D3D10DDI_HDEVICE, uint32_t startSlot, uint32_t count,
                                         const D3D11DDI_HUNORDEREDACCESSVIEW*, const uint32_t* initialCounts);
    void (*pfnDispatch)(D3D10DDI_HDEVICE, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ);
    PFND3D10DDI_INDIRECT pfnDispatchIndirect;
    void (*pfnSetResourceMinLOD)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE, float minLod);
    void (*pfnCopyStructureCount)(D3D10DDI_HDEVICE, D3D10DDI_HRESOURCE destination, uint32_t offset,
                                  D3D11DDI_HUNORDEREDACCESSVIEW);
    void (*pfnRecycleCommandList)(D3D10DDI_HDEVICE, D3D11DDI_HCOMMANDLIST);
    HRESULT(*pfnRecycleCreateCommandList)
    (D3D10DDI_HDEVICE, const D3D11DDIARG_CREATECOMMANDLIST*, D3D11DDI_HCOMMANDLIST, D3D11DDI_HRTCOMMANDLIST);
    HRESULT (*pfnRecycleCreateDeferredContext)(D3D10DDI_HDEVICE, const D3D11DDIARG_CREATEDEFERREDCONTEXT*);
    void (*pfnRecycleDestroyCommandList)(D3D10DDI_HDEVICE, D3D11DDI_HCOMMANDLIST);
};

static_assert(sizeof(D3D10DDI_DEVICEFUNCS) == 808 && sizeof(D3D10_1DDI_DEVICEFUNCS) == 824);
static_assert(sizeof(D3D11DDI_DEVICEFUNCS) == 1200);
static_assert(offsetof(SDeviceFuncs<SFamily11>, pfnDestroyDevice) == 99 * sizeof(void*));
