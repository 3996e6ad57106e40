#include "d3d10/entry/device_entries.h"

#include "d3d10/entry/device_creation.h"
#include "d3d10/entry/device_objects.h"
#include "d3d10/entry/entry_forwarding.h"
#include "d3d10/entry/entry_guard.h"
#include "d3d10/entry/entry_points.h"
#include "d3d10/entry/handles.h"
#include "dudi/objects/debug_log.h"
#include "services/settings.h"
#include "services/trace/trace.h"

namespace D3D10 {
namespace {

using namespace Entries;

// Where tools look to learn which kind of device a process last ended.
enum class DeviceKind : uint32_t { Plain = 0, Cloaking = 1 };

void WriteDeviceKindIndicator(DeviceKind kind)
{
    if (Services::GetDriverSettings().EnableDX10RegistryIndicator != 0) {
        const auto value = static_cast<uint32_t>(kind);
        DUDI::WriteCloakingIndicator(&value);
    }
}

template <typename TFamily>
constexpr bool kIsDirect3D11 = std::is_same_v<TFamily, SFamily11>;

// The positions that every family's table holds. Where the families' records differ the entry does too.
template <typename TFamily>
constexpr void FillCommonEntries(SDeviceFuncs<TFamily>& table)
{
    namespace E = Events;
    using ShaderView = CResourceView;
    table.pfnDefaultConstantBufferUpdateSubresourceUP = Guarded<DefaultConstantBufferUpdateSubresourceUP>;
    table.pfnVsSetConstantBuffers = GuardedAs<decltype(table.pfnVsSetConstantBuffers),
                                              SetArray<E::VsSetConstantBuffers, CResource, kMostConstantBuffers,
                                                       &IDevice::VsSetConstantBuffers, D3D10DDI_HRESOURCE>>;
    table.pfnPsSetShaderResources = GuardedAs<decltype(table.pfnPsSetShaderResources),
                                              SetArray<E::PsSetShaderResources, ShaderView, kMostShaderResources,
                                                       &IDevice::PsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>>;
    table.pfnPsSetShader = GuardedAs<decltype(table.pfnPsSetShader),
                                     SetObject<E::PsSetShader, CShader, &IDevice::PsSetShader, SShaderTag>>;
    table.pfnPsSetSamplers =
        GuardedAs<decltype(table.pfnPsSetSamplers),
                  SetArray<E::PsSetSamplers, CSamplerState, kMostSamplers, &IDevice::PsSetSamplers, D3D10DDI_HSAMPLER>>;
    table.pfnVsSetShader = GuardedAs<decltype(table.pfnVsSetShader),
                                     SetObject<E::VsSetShader, CShader, &IDevice::VsSetShader, SShaderTag>>;
    table.pfnDrawIndexed = Guarded<DrawIndexed>;
    table.pfnDraw = Guarded<Draw>;
    table.pfnDynamicIABufferMapNoOverwrite =
        GuardedAs<decltype(table.pfnDynamicIABufferMapNoOverwrite),
                  Map<E::DynamicIABufferMapNoOverwrite, &IDevice::DynamicIABufferMapNoOverwrite>>;
    table.pfnDynamicIABufferUnmap = GuardedAs<decltype(table.pfnDynamicIABufferUnmap),
                                              Unmap<E::DynamicIABufferUnmap, &IDevice::DynamicIABufferUnmap>>;
    table.pfnDynamicConstantBufferMapDiscard =
        GuardedAs<decltype(table.pfnDynamicConstantBufferMapDiscard),
                  Map<E::DynamicConstantBufferMapDiscard, &IDevice::DynamicConstantBufferMapDiscard>>;
    table.pfnDynamicIABufferMapDiscard =
        GuardedAs<decltype(table.pfnDynamicIABufferMapDiscard),
                  Map<E::DynamicIABufferMapDiscard, &IDevice::DynamicIABufferMapDiscard>>;
    table.pfnDynamicConstantBufferUnmap =
        GuardedAs<decltype(table.pfnDynamicConstantBufferUnmap),
                  Unmap<E::DynamicConstantBufferUnmap, &IDevice::DynamicConstantBufferUnmap>>;
    table.pfnPsSetConstantBuffers = GuardedAs<decltype(table.pfnPsSetConstantBuffers),
                                              SetArray<E::PsSetConstantBuffers, CResource, kMostConstantBuffers,
                                                       &IDevice::PsSetConstantBuffers, D3D10DDI_HRESOURCE>>;
    table.pfnIaSetInputLayout =
        GuardedAs<decltype(table.pfnIaSetInputLayout),
                  SetObject<E::IaSetInputLayout, CElementLayout, &IDevice::IaSetInputLayout, SElementLayoutTag>>;
    table.pfnIaSetVertexBuffers = Guarded<IaSetVertexBuffers>;
    table.pfnIaSetIndexBuffer = Guarded<IaSetIndexBuffer>;
    table.pfnDrawIndexedInstanced = Guarded<DrawIndexedInstanced>;
    table.pfnDrawInstanced = Guarded<DrawInstanced>;
    table.pfnDynamicResourceMapDiscard =
        GuardedAs<decltype(table.pfnDynamicResourceMapDiscard),
                  Map<E::DynamicResourceMapDiscard, &IDevice::DynamicResourceMapDiscard>>;
    table.pfnDynamicResourceUnmap = GuardedAs<decltype(table.pfnDynamicResourceUnmap),
                                              Unmap<E::DynamicResourceUnmap, &IDevice::DynamicResourceUnmap>>;
    table.pfnGsSetConstantBuffers = GuardedAs<decltype(table.pfnGsSetConstantBuffers),
                                              SetArray<E::GsSetConstantBuffers, CResource, kMostConstantBuffers,
                                                       &IDevice::GsSetConstantBuffers, D3D10DDI_HRESOURCE>>;
    table.pfnGsSetShader = GuardedAs<decltype(table.pfnGsSetShader),
                                     SetObject<E::GsSetShader, CShader, &IDevice::GsSetShader, SShaderTag>>;
    table.pfnIaSetTopology =
        GuardedAs<decltype(table.pfnIaSetTopology),
                  Forward<E::IaSetTopology, &IDevice::IaSetTopology, D3D10_DDI_PRIMITIVE_TOPOLOGY>>;
    table.pfnStagingResourceMap = GuardedAs<decltype(table.pfnStagingResourceMap),
                                            Map<E::StagingResourceMap, &IDevice::StagingResourceMap, false>>;
    table.pfnStagingResourceUnmap = GuardedAs<decltype(table.pfnStagingResourceUnmap),
                                              Unmap<E::StagingResourceUnmap, &IDevice::StagingResourceUnmap>>;
    table.pfnVsSetShaderResources = GuardedAs<decltype(table.pfnVsSetShaderResources),
                                              SetArray<E::VsSetShaderResources, ShaderView, kMostShaderResources,
                                                       &IDevice::VsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>>;
    table.pfnVsSetSamplers =
        GuardedAs<decltype(table.pfnVsSetSamplers),
                  SetArray<E::VsSetSamplers, CSamplerState, kMostSamplers, &IDevice::VsSetSamplers, D3D10DDI_HSAMPLER>>;
    table.pfnGsSetShaderResources = GuardedAs<decltype(table.pfnGsSetShaderResources),
                                              SetArray<E::GsSetShaderResources, ShaderView, kMostShaderResources,
                                                       &IDevice::GsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>>;
    table.pfnGsSetSamplers =
        GuardedAs<decltype(table.pfnGsSetSamplers),
                  SetArray<E::GsSetSamplers, CSamplerState, kMostSamplers, &IDevice::GsSetSamplers, D3D10DDI_HSAMPLER>>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnSetRenderTargets = Guarded<SetRenderTargets11>;
    } else {
        table.pfnSetRenderTargets = Guarded<SetRenderTargets10>;
    }
    table.pfnShaderResourceViewReadAfterWriteHazard = Guarded<ShaderResourceViewReadAfterWriteHazard>;
    table.pfnResourceReadAfterWriteHazard = Guarded<ResourceReadAfterWriteHazard>;
    table.pfnSetBlendState = Guarded<SetBlendState>;
    table.pfnSetDepthStencilState = Guarded<SetDepthStencilState>;
    table.pfnSetRasterizerState = Guarded<SetRasterizerState>;
    table.pfnQueryEnd = Guarded<QueryEnd>;
    table.pfnQueryBegin = Guarded<QueryBegin>;
    table.pfnResourceCopyRegion = Guarded<ResourceCopyRegion>;
    table.pfnResourceUpdateSubresourceUP = Guarded<ResourceUpdateSubresourceUP>;
    table.pfnSoSetTargets = Guarded<SoSetTargets>;
    table.pfnDrawAuto = GuardedAs<decltype(table.pfnDrawAuto), Forward<E::DrawAuto, &IDevice::DrawAuto>>;
    table.pfnSetViewports = GuardedAs<decltype(table.pfnSetViewports),
                                      SetRecords<E::SetViewports, D3D10_DDI_VIEWPORT, &IDevice::SetViewports>>;
    table.pfnSetScissorRects = GuardedAs<decltype(table.pfnSetScissorRects),
                                         SetRecords<E::SetScissorRects, D3D10_DDI_RECT, &IDevice::SetScissorRects>>;
    table.pfnClearRenderTargetView = Guarded<ClearRenderTargetView>;
    table.pfnClearDepthStencilView = Guarded<ClearDepthStencilView>;
    table.pfnSetPredication = Guarded<SetPredication>;
    table.pfnQueryGetData = Guarded<QueryGetData>;
    table.pfnFlush = Guarded<Flush>;
    table.pfnGenMips = Guarded<GenMips>;
    table.pfnResourceCopy = Guarded<ResourceCopy>;
    table.pfnResourceResolveSubresource = Guarded<ResourceResolveSubresource>;
    table.pfnResourceMap = GuardedAs<decltype(table.pfnResourceMap), Map<E::ResourceMap, &IDevice::ResourceMap>>;
    table.pfnResourceUnmap =
        GuardedAs<decltype(table.pfnResourceUnmap), Unmap<E::ResourceUnmap, &IDevice::ResourceUnmap>>;
    table.pfnResourceIsStagingBusy = Guarded<ResourceIsStagingBusy>;
    table.pfnRelocateDeviceFuncs = GuardedAs<decltype(table.pfnRelocateDeviceFuncs), RelocateDeviceFuncs<TFamily>>;
    table.pfnCalcPrivateResourceSize =
        GuardedAs<decltype(table.pfnCalcPrivateResourceSize),
                  PrivateSize<E::CalcPrivateResourceSize, const typename TFamily::CreateResource*>>;
    table.pfnCalcPrivateOpenedResourceSize =
        GuardedAs<decltype(table.pfnCalcPrivateOpenedResourceSize),
                  PrivateSize<E::CalcPrivateOpenedResourceSize, const D3D10DDIARG_OPENRESOURCE*>>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateResource = Guarded<CreateResource11>;
    } else {
        table.pfnCreateResource = Guarded<CreateResource10>;
    }
    table.pfnOpenResource = Guarded<OpenResource>;
    table.pfnDestroyResource = GuardedAs<decltype(table.pfnDestroyResource), DestroyResource>;
    using SrvRecord = typename TFamily::CreateShaderResourceView;
    table.pfnCalcPrivateShaderResourceViewSize =
        GuardedAs<decltype(table.pfnCalcPrivateShaderResourceViewSize),
                  PrivateSize<E::CalcPrivateShaderResourceViewSize, const SrvRecord*>>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateShaderResourceView = GuardedAs<
            decltype(table.pfnCreateShaderResourceView),
            CreateView<E::CreateShaderResourceView, ShaderView, SrvRecord, &IDevice::CreateShaderResourceView>>;
    } else if constexpr (std::is_same_v<TFamily, SFamily10_1>) {
        table.pfnCreateShaderResourceView = GuardedAs<
            decltype(table.pfnCreateShaderResourceView),
            CreateView<E::CreateShaderResourceView, ShaderView, SrvRecord, &IDevice::CreateShaderResourceView10_1>>;
    } else {
        table.pfnCreateShaderResourceView = GuardedAs<
            decltype(table.pfnCreateShaderResourceView),
            CreateView<E::CreateShaderResourceView, ShaderView, SrvRecord, &IDevice::CreateShaderResourceView10>>;
    }
    table.pfnDestroyShaderResourceView = GuardedAs<
        decltype(table.pfnDestroyShaderResourceView),
        Destroy<E::DestroyShaderResourceView, ShaderView, &IDevice::DestroyShaderResourceView, SShaderResourceViewTag>>;
    table.pfnCalcPrivateRenderTargetViewSize =
        GuardedAs<decltype(table.pfnCalcPrivateRenderTargetViewSize),
                  PrivateSize<E::CalcPrivateRenderTargetViewSize, const D3D10DDIARG_CREATERENDERTARGETVIEW*>>;
    table.pfnCreateRenderTargetView =
        GuardedAs<decltype(table.pfnCreateRenderTargetView),
                  CreateView<E::CreateRenderTargetView, CRenderTargetView, D3D10DDIARG_CREATERENDERTARGETVIEW,
                             &IDevice::CreateRenderTargetView>>;
    table.pfnDestroyRenderTargetView = GuardedAs<decltype(table.pfnDestroyRenderTargetView),
                                                 Destroy<E::DestroyRenderTargetView, CRenderTargetView,
                                                         &IDevice::DestroyRenderTargetView, SRenderTargetViewTag>>;
    using DsvRecord = typename TFamily::CreateDepthStencilView;
    table.pfnCalcPrivateDepthStencilViewSize =
        GuardedAs<decltype(table.pfnCalcPrivateDepthStencilViewSize),
                  PrivateSize<E::CalcPrivateDepthStencilViewSize, const DsvRecord*>>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateDepthStencilView = GuardedAs<
            decltype(table.pfnCreateDepthStencilView),
            CreateView<E::CreateDepthStencilView, CDepthStencilView, DsvRecord, &IDevice::CreateDepthStencilView>>;
    } else {
        table.pfnCreateDepthStencilView = GuardedAs<
            decltype(table.pfnCreateDepthStencilView),
            CreateView<E::CreateDepthStencilView, CDepthStencilView, DsvRecord, &IDevice::CreateDepthStencilView10>>;
    }
    table.pfnDestroyDepthStencilView = GuardedAs<decltype(table.pfnDestroyDepthStencilView),
                                                 Destroy<E::DestroyDepthStencilView, CDepthStencilView,
                                                         &IDevice::DestroyDepthStencilView, SDepthStencilViewTag>>;
    table.pfnCalcPrivateElementLayoutSize =
        GuardedAs<decltype(table.pfnCalcPrivateElementLayoutSize),
                  PrivateSize<E::CalcPrivateElementLayoutSize, const D3D10DDIARG_CREATEELEMENTLAYOUT*>>;
    table.pfnCreateElementLayout =
        GuardedAs<decltype(table.pfnCreateElementLayout),
                  CreateState<E::CreateElementLayout, CElementLayout, D3D10DDIARG_CREATEELEMENTLAYOUT,
                              &IDevice::CreateElementLayout>>;
    table.pfnDestroyElementLayout =
        GuardedAs<decltype(table.pfnDestroyElementLayout),
                  Destroy<E::DestroyElementLayout, CElementLayout, &IDevice::DestroyElementLayout, SElementLayoutTag>>;
    using BlendDesc = typename TFamily::BlendDesc;
    table.pfnCalcPrivateBlendStateSize = GuardedAs<decltype(table.pfnCalcPrivateBlendStateSize),
                                                   PrivateSize<E::CalcPrivateBlendStateSize, const BlendDesc*>>;
    if constexpr (std::is_same_v<TFamily, SFamily10_0>) {
        table.pfnCreateBlendState =
            GuardedAs<decltype(table.pfnCreateBlendState),
                      CreateState<E::CreateBlendState, CBlendState, BlendDesc, &IDevice::CreateBlendState10>>;
    } else {
        table.pfnCreateBlendState =
            GuardedAs<decltype(table.pfnCreateBlendState),
                      CreateState<E::CreateBlendState, CBlendState, BlendDesc, &IDevice::CreateBlendState>>;
    }
    table.pfnDestroyBlendState =
        GuardedAs<decltype(table.pfnDestroyBlendState),
                  Destroy<E::DestroyBlendState, CBlendState, &IDevice::DestroyBlendState, SBlendStateTag>>;
    table.pfnCalcPrivateDepthStencilStateSize =
        GuardedAs<decltype(table.pfnCalcPrivateDepthStencilStateSize),
                  PrivateSize<E::CalcPrivateDepthStencilStateSize, const D3D10_DDI_DEPTH_STENCIL_DESC*>>;
    table.pfnCreateDepthStencilState =
        GuardedAs<decltype(table.pfnCreateDepthStencilState),
                  CreateState<E::CreateDepthStencilState, CDepthStencilState, D3D10_DDI_DEPTH_STENCIL_DESC,
                              &IDevice::CreateDepthStencilState>>;
    table.pfnDestroyDepthStencilState = GuardedAs<decltype(table.pfnDestroyDepthStencilState),
                                                  Destroy<E::DestroyDepthStencilState, CDepthStencilState,
                                                          &IDevice::DestroyDepthStencilState, SDepthStencilStateTag>>;
    table.pfnCalcPrivateRasterizerStateSize =
        GuardedAs<decltype(table.pfnCalcPrivateRasterizerStateSize),
                  PrivateSize<E::CalcPrivateRasterizerStateSize, const D3D10_DDI_RASTERIZER_DESC*>>;
    table.pfnCreateRasterizerState = GuardedAs<decltype(table.pfnCreateRasterizerState),
                                               CreateState<E::CreateRasterizerState, CRasterState,
                                                           D3D10_DDI_RASTERIZER_DESC, &IDevice::CreateRasterizerState>>;
    table.pfnDestroyRasterizerState = GuardedAs<
        decltype(table.pfnDestroyRasterizerState),
        Destroy<E::DestroyRasterizerState, CRasterState, &IDevice::DestroyRasterizerState, SRasterizerStateTag>>;
    table.pfnCalcPrivateShaderSize =
        GuardedAs<decltype(table.pfnCalcPrivateShaderSize),
                  PrivateSize<E::CalcPrivateShaderSize, const uint32_t*, const D3D10DDIARG_STAGE_IO_SIGNATURES*>>;
    table.pfnCreateVertexShader = GuardedAs<decltype(table.pfnCreateVertexShader),
                                            CreateStageShader<E::CreateVertexShader, &IDevice::CreateVertexShader>>;
    table.pfnCreateGeometryShader =
        GuardedAs<decltype(table.pfnCreateGeometryShader),
                  CreateStageShader<E::CreateGeometryShader, &IDevice::CreateGeometryShader>>;
    table.pfnCreatePixelShader = GuardedAs<decltype(table.pfnCreatePixelShader),
                                           CreateStageShader<E::CreatePixelShader, &IDevice::CreatePixelShader>>;
    using SoRecord = typename TFamily::CreateStreamOutputShader;
    table.pfnCalcPrivateGeometryShaderWithStreamOutput =
        GuardedAs<decltype(table.pfnCalcPrivateGeometryShaderWithStreamOutput),
                  PrivateSize<E::CalcPrivateGeometryShaderWithStreamOutput, const SoRecord*,
                              const D3D10DDIARG_STAGE_IO_SIGNATURES*>>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateGeometryShaderWithStreamOutput =
            GuardedAs<decltype(table.pfnCreateGeometryShaderWithStreamOutput),
                      CreateStreamOutputShader<SoRecord, &IDevice::CreateGeometryShaderWithStreamOutput>>;
    } else {
        table.pfnCreateGeometryShaderWithStreamOutput =
            GuardedAs<decltype(table.pfnCreateGeometryShaderWithStreamOutput),
                      CreateStreamOutputShader<SoRecord, &IDevice::CreateGeometryShaderWithStreamOutput10>>;
    }
    table.pfnDestroyShader = GuardedAs<decltype(table.pfnDestroyShader),
                                       Destroy<E::DestroyShader, CShader, &IDevice::DestroyShader, SShaderTag>>;
    table.pfnCalcPrivateSamplerSize = GuardedAs<decltype(table.pfnCalcPrivateSamplerSize),
                                                PrivateSize<E::CalcPrivateSamplerSize, const D3D10_DDI_SAMPLER_DESC*>>;
    table.pfnCreateSampler =
        GuardedAs<decltype(table.pfnCreateSampler),
                  CreateState<E::CreateSampler, CSamplerState, D3D10_DDI_SAMPLER_DESC, &IDevice::CreateSampler>>;
    table.pfnDestroySampler =
        GuardedAs<decltype(table.pfnDestroySampler),
                  Destroy<E::DestroySampler, CSamplerState, &IDevice::DestroySampler, SSamplerTag>>;
    table.pfnCalcPrivateQuerySize = GuardedAs<decltype(table.pfnCalcPrivateQuerySize),
                                              PrivateSize<E::CalcPrivateQuerySize, const D3D10DDIARG_CREATEQUERY*>>;
    table.pfnCreateQuery = Guarded<CreateQuery>;
    table.pfnDestroyQuery =
        GuardedAs<decltype(table.pfnDestroyQuery), Destroy<E::DestroyQuery, CQuery, &IDevice::DestroyQuery, SQueryTag>>;
    table.pfnCheckFormatSupport = Guarded<CheckFormatSupport>;
    table.pfnCheckMultisampleQualityLevels = Guarded<CheckMultisampleQualityLevels>;
    table.pfnCheckCounterInfo = Guarded<CheckCounterInfo>;
    table.pfnCheckCounter = Guarded<CheckCounter>;
    table.pfnDestroyDevice = Guarded<DestroyDevice>;
    table.pfnSetTextFilterSize = Guarded<SetTextFilterSize>;
}

// The two conversions of 10.1 are the copies, placed a second time.
template <typename TFamily>
constexpr void FillConversionEntries(SDeviceFuncs10_1<TFamily>& table)
{
    FillCommonEntries<TFamily>(table);
    table.pfnResourceConvert = Guarded<ResourceCopy>;
    table.pfnResourceConvertRegion = Guarded<ResourceCopyRegion>;
}

void FillDirect3D11Entries(D3D11DDI_DEVICEFUNCS& table)
{
    namespace E = Events;
    constexpr STraceEvent N = kUntraced;
    using View = CResourceView;
    FillConversionEntries<SFamily11>(table);
    table.pfnDrawIndexedInstancedIndirect = GuardedAs<decltype(table.pfnDrawIndexedInstancedIndirect),
                                                      DrawOrDispatchIndirect<&IDevice::DrawIndexedInstancedIndirect>>;
    table.pfnDrawInstancedIndirect =
        GuardedAs<decltype(table.pfnDrawInstancedIndirect), DrawOrDispatchIndirect<&IDevice::DrawInstancedIndirect>>;
    table.pfnCommandListExecute = Guarded<CommandListExecute>;
    table.pfnHsSetShaderResources = GuardedAs<
        decltype(table.pfnHsSetShaderResources),
        SetArray<N, View, kMostShaderResources, &IDevice::HsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>>;
    table.pfnHsSetShader =
        GuardedAs<decltype(table.pfnHsSetShader), SetObject<N, CShader, &IDevice::HsSetShader, SShaderTag>>;
    table.pfnHsSetSamplers =
        GuardedAs<decltype(table.pfnHsSetSamplers),
                  SetArray<N, CSamplerState, kMostSamplers, &IDevice::HsSetSamplers, D3D10DDI_HSAMPLER>>;
    table.pfnHsSetConstantBuffers =
        GuardedAs<decltype(table.pfnHsSetConstantBuffers),
                  SetArray<N, CResource, kMostConstantBuffers, &IDevice::HsSetConstantBuffers, D3D10DDI_HRESOURCE>>;
    table.pfnDsSetShaderResources = GuardedAs<
        decltype(table.pfnDsSetShaderResources),
        SetArray<N, View, kMostShaderResources, &IDevice::DsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>>;
    table.pfnDsSetShader =
        GuardedAs<decltype(table.pfnDsSetShader), SetObject<N, CShader, &IDevice::DsSetShader, SShaderTag>>;
    table.pfnDsSetSamplers =
        GuardedAs<decltype(table.pfnDsSetSamplers),
                  SetArray<N, CSamplerState, kMostSamplers, &IDevice::DsSetSamplers, D3D10DDI_HSAMPLER>>;
    table.pfnDsSetConstantBuffers =
        GuardedAs<decltype(table.pfnDsSetConstantBuffers),
                  SetArray<N, CResource, kMostConstantBuffers, &IDevice::DsSetConstantBuffers, D3D10DDI_HRESOURCE>>;
    table.pfnCreateHullShader =
        GuardedAs<decltype(table.pfnCreateHullShader), CreateTessellationShader<&IDevice::CreateHullShader>>;
    table.pfnCreateDomainShader =
        GuardedAs<decltype(table.pfnCreateDomainShader), CreateTessellationShader<&IDevice::CreateDomainShader>>;
    table.pfnCheckDeferredContextHandleSizes = Guarded<CheckDeferredContextHandleSizes>;
    table.pfnCalcDeferredContextHandleSize =
        GuardedAs<decltype(table.pfnCalcDeferredContextHandleSize), PrivateSize<N, D3D11DDI_HANDLETYPE, void*>>;
    table.pfnCalcPrivateDeferredContextSize =
        GuardedAs<decltype(table.pfnCalcPrivateDeferredContextSize),
                  PrivateSize<N, const D3D11DDIARG_CALCPRIVATEDEFERREDCONTEXTSIZE*>>;
    table.pfnCreateDeferredContext = Guarded<CreateDeferredContext>;
    table.pfnAbandonCommandList = Guarded<AbandonCommandList>;
    table.pfnCalcPrivateCommandListSize =
        GuardedAs<decltype(table.pfnCalcPrivateCommandListSize), PrivateSize<N, const D3D11DDIARG_CREATECOMMANDLIST*>>;
    table.pfnCreateCommandList = Guarded<CreateCommandList>;
    table.pfnDestroyCommandList = Guarded<DestroyCommandList>;
    table.pfnCalcPrivateTessellationShaderSize =
        GuardedAs<decltype(table.pfnCalcPrivateTessellationShaderSize),
                  PrivateSize<N, const uint32_t*, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES*>>;
    table.pfnPsSetShaderWithIfaces =
        GuardedAs<decltype(table.pfnPsSetShaderWithIfaces), SetShaderWithIfacesEntry<&IDevice::PsSetShaderWithIfaces>>;
    table.pfnVsSetShaderWithIfaces =
        GuardedAs<decltype(table.pfnVsSetShaderWithIfaces), SetShaderWithIfacesEntry<&IDevice::VsSetShaderWithIfaces>>;
    table.pfnGsSetShaderWithIfaces =
        GuardedAs<decltype(table.pfnGsSetShaderWithIfaces), SetShaderWithIfacesEntry<&IDevice::GsSetShaderWithIfaces>>;
    table.pfnHsSetShaderWithIfaces =
        GuardedAs<decltype(table.pfnHsSetShaderWithIfaces), SetShaderWithIfacesEntry<&IDevice::HsSetShaderWithIfaces>>;
    table.pfnDsSetShaderWithIfaces =
        GuardedAs<decltype(table.pfnDsSetShaderWithIfaces), SetShaderWithIfacesEntry<&IDevice::DsSetShaderWithIfaces>>;
    table.pfnCsSetShaderWithIfaces =
        GuardedAs<decltype(table.pfnCsSetShaderWithIfaces), SetShaderWithIfacesEntry<&IDevice::CsSetShaderWithIfaces>>;
    table.pfnCreateComputeShader = Guarded<CreateComputeShader>;
    table.pfnCsSetShader =
        GuardedAs<decltype(table.pfnCsSetShader), SetObject<N, CShader, &IDevice::CsSetShader, SShaderTag>>;
    table.pfnCsSetShaderResources =
        GuardedAs<decltype(table.pfnCsSetShaderResources),
                  SetEach<N, View, &IDevice::CsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>>;
    table.pfnCsSetSamplers = GuardedAs<decltype(table.pfnCsSetSamplers),
                                       SetEach<N, CSamplerState, &IDevice::CsSetSamplers, D3D10DDI_HSAMPLER>>;
    table.pfnCsSetConstantBuffers =
        GuardedAs<decltype(table.pfnCsSetConstantBuffers),
                  SetEach<N, CResource, &IDevice::CsSetConstantBuffers, D3D10DDI_HRESOURCE>>;
    table.pfnCalcPrivateUnorderedAccessViewSize =
        GuardedAs<decltype(table.pfnCalcPrivateUnorderedAccessViewSize),
                  PrivateSize<N, const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW*>>;
    table.pfnCreateUnorderedAccessView =
        GuardedAs<decltype(table.pfnCreateUnorderedAccessView),
                  CreateView<N, View, D3D11DDIARG_CREATEUNORDEREDACCESSVIEW, &IDevice::CreateUnorderedAccessView>>;
    table.pfnDestroyUnorderedAccessView =
        GuardedAs<decltype(table.pfnDestroyUnorderedAccessView),
                  Destroy<N, View, &IDevice::DestroyUnorderedAccessView, SUnorderedAccessViewTag>>;
    table.pfnClearUnorderedAccessViewUint =
        GuardedAs<decltype(table.pfnClearUnorderedAccessViewUint),
                  ClearUnorderedAccessView<uint32_t, &IDevice::ClearUnorderedAccessViewUint>>;
    table.pfnClearUnorderedAccessViewFloat =
        GuardedAs<decltype(table.pfnClearUnorderedAccessViewFloat),
                  ClearUnorderedAccessView<float, &IDevice::ClearUnorderedAccessViewFloat>>;
    table.pfnCsSetUnorderedAccessViews = Guarded<CsSetUnorderedAccessViews>;
    table.pfnDispatch =
        GuardedAs<decltype(table.pfnDispatch), Forward<N, &IDevice::Dispatch, uint32_t, uint32_t, uint32_t>>;
    table.pfnDispatchIndirect =
        GuardedAs<decltype(table.pfnDispatchIndirect), DrawOrDispatchIndirect<&IDevice::DispatchIndirect>>;
    table.pfnSetResourceMinLOD = Guarded<SetResourceMinLOD>;
    table.pfnCopyStructureCount = Guarded<CopyStructureCount>;
    table.pfnRecycleCommandList = Guarded<RecycleCommandList>;
    table.pfnRecycleCreateCommandList = Guarded<RecycleCreateCommandList>;
    table.pfnRecycleCreateDeferredContext = Guarded<RecycleCreateDeferredContext>;
    table.pfnRecycleDestroyCommandList = Guarded<DestroyCommandList>;
}

template <typename TTable, typename TFill>
TTable MakeTable(TFill fill)
{
    TTable table = {};
    fill(table);
    return table;
}

} // namespace

void DestroyDevice(D3D10DDI_HDEVICE handle)
{
    const Services::CTraceScope trace(Services::TraceEvents::DestroyDevice);
    if (!DeviceOf(handle)) {
        return;
    }
    CRef<IDevice> device = TakeObject<IDevice>(handle);
    if (device->GetReferenceCount() != 1) {
        return;
    }
    const bool cloaking = DestroyDeviceObject(std::move(device));
    WriteDeviceKindIndicator(cloaking ? DeviceKind::Cloaking : DeviceKind::Plain);
}

const D3D10DDI_DEVICEFUNCS& DeviceFunctions10_0()
{
    static const auto table =
        MakeTable<D3D10DDI_DEVICEFUNCS>([](D3D10DDI_DEVICEFUNCS& t) { FillCommonEntries<SFamily10_0>(t); });
    return table;
}

const D3D10_1DDI_DEVICEFUNCS& DeviceFunctions10_1()
{
    static const auto table =
        MakeTable<D3D10_1DDI_DEVICEFUNCS>([](D3D10_1DDI_DEVICEFUNCS& t) { FillConversionEntries<SFamily10_1>(t); });
    return table;
}

const D3D11DDI_DEVICEFUNCS& DeviceFunctions11()
{
    static const auto table = MakeTable<D3D11DDI_DEVICEFUNCS>(FillDirect3D11Entries);
    return table;
}

void CopyDeviceFunctions(InterfaceFamily family, const D3D10DDIARG_CREATEDEVICE& arguments)
{
    switch (family) {
    case InterfaceFamily::Direct3D10_0:
        *arguments.pDeviceFuncs = DeviceFunctions10_0();
        break;
    case InterfaceFamily::Direct3D10_1:
        *arguments.p10_1DeviceFuncs = DeviceFunctions10_1();
        break;
    case InterfaceFamily::Direct3D11:
        *arguments.p11DeviceFuncs = DeviceFunctions11();
        break;
    }
}

} // namespace D3D10
