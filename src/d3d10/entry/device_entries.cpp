#include "d3d10/entry/device_entries.h"

#include "d3d10/entry/device_objects.h"
#include "d3d10/entry/entry_forwarding.h"
#include "d3d10/entry/entry_points.h"
#include "d3d10/entry/handles.h"
#include "platform/registry.h"
#include "services/settings.h"
#include "services/trace/trace.h"

namespace D3D10 {
namespace {

using namespace Entries;

// Where tools look to learn which kind of device a process last ended.
constexpr const char* kIndicatorKey = "Software\\Norvane\\VEXA\\DUDI10";
constexpr const char* kIndicatorValue = "CloakingIndicator";

enum class DeviceKind : uint32_t { Plain = 0, Cloaking = 1 };

void WriteDeviceKindIndicator(DeviceKind kind)
{
    if (Services::GetDriverSettings().EnableDX10RegistryIndicator != 0) {
        static_cast<void>(OS::WriteRegistryDword(OS::RegistryRoot::CurrentUser, kIndicatorKey, kIndicatorValue,
                                                 static_cast<uint32_t>(kind)));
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
    table.pfnDefaultConstantBufferUpdateSubresourceUP = DefaultConstantBufferUpdateSubresourceUP;
    table.pfnVsSetConstantBuffers = SetArray<E::VsSetConstantBuffers, CResource, kMostConstantBuffers,
                                             &IDevice::VsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnPsSetShaderResources = SetArray<E::PsSetShaderResources, ShaderView, kMostShaderResources,
                                             &IDevice::PsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnPsSetShader = SetObject<E::PsSetShader, CShader, &IDevice::PsSetShader, SShaderTag>;
    table.pfnPsSetSamplers =
        SetArray<E::PsSetSamplers, CSamplerState, kMostSamplers, &IDevice::PsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnVsSetShader = SetObject<E::VsSetShader, CShader, &IDevice::VsSetShader, SShaderTag>;
    table.pfnDrawIndexed = DrawIndexed;
    table.pfnDraw = Draw;
    table.pfnDynamicIABufferMapNoOverwrite =
        Map<E::DynamicIABufferMapNoOverwrite, &IDevice::DynamicIABufferMapNoOverwrite>;
    table.pfnDynamicIABufferUnmap = Unmap<E::DynamicIABufferUnmap, &IDevice::DynamicIABufferUnmap>;
    table.pfnDynamicConstantBufferMapDiscard =
        Map<E::DynamicConstantBufferMapDiscard, &IDevice::DynamicConstantBufferMapDiscard>;
    table.pfnDynamicIABufferMapDiscard = Map<E::DynamicIABufferMapDiscard, &IDevice::DynamicIABufferMapDiscard>;
    table.pfnDynamicConstantBufferUnmap = Unmap<E::DynamicConstantBufferUnmap, &IDevice::DynamicConstantBufferUnmap>;
    table.pfnPsSetConstantBuffers = SetArray<E::PsSetConstantBuffers, CResource, kMostConstantBuffers,
                                             &IDevice::PsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnIaSetInputLayout =
        SetObject<E::IaSetInputLayout, CElementLayout, &IDevice::IaSetInputLayout, SElementLayoutTag>;
    table.pfnIaSetVertexBuffers = IaSetVertexBuffers;
    table.pfnIaSetIndexBuffer = IaSetIndexBuffer;
    table.pfnDrawIndexedInstanced = DrawIndexedInstanced;
    table.pfnDrawInstanced = DrawInstanced;
    table.pfnDynamicResourceMapDiscard = Map<E::DynamicResourceMapDiscard, &IDevice::DynamicResourceMapDiscard>;
    table.pfnDynamicResourceUnmap = Unmap<E::DynamicResourceUnmap, &IDevice::DynamicResourceUnmap>;
    table.pfnGsSetConstantBuffers = SetArray<E::GsSetConstantBuffers, CResource, kMostConstantBuffers,
                                             &IDevice::GsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnGsSetShader = SetObject<E::GsSetShader, CShader, &IDevice::GsSetShader, SShaderTag>;
    table.pfnIaSetTopology = Forward<E::IaSetTopology, &IDevice::IaSetTopology, D3D10_DDI_PRIMITIVE_TOPOLOGY>;
    table.pfnStagingResourceMap = Map<E::StagingResourceMap, &IDevice::StagingResourceMap, false>;
    table.pfnStagingResourceUnmap = Unmap<E::StagingResourceUnmap, &IDevice::StagingResourceUnmap>;
    table.pfnVsSetShaderResources = SetArray<E::VsSetShaderResources, ShaderView, kMostShaderResources,
                                             &IDevice::VsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnVsSetSamplers =
        SetArray<E::VsSetSamplers, CSamplerState, kMostSamplers, &IDevice::VsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnGsSetShaderResources = SetArray<E::GsSetShaderResources, ShaderView, kMostShaderResources,
                                             &IDevice::GsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnGsSetSamplers =
        SetArray<E::GsSetSamplers, CSamplerState, kMostSamplers, &IDevice::GsSetSamplers, D3D10DDI_HSAMPLER>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnSetRenderTargets = SetRenderTargets11;
    } else {
        table.pfnSetRenderTargets = SetRenderTargets10;
    }
    table.pfnShaderResourceViewReadAfterWriteHazard = ShaderResourceViewReadAfterWriteHazard;
    table.pfnResourceReadAfterWriteHazard = ResourceReadAfterWriteHazard;
    table.pfnSetBlendState = SetBlendState;
    table.pfnSetDepthStencilState = SetDepthStencilState;
    table.pfnSetRasterizerState = SetRasterizerState;
    table.pfnQueryEnd = QueryOperation<E::QueryEnd, &IDevice::QueryEnd>;
    table.pfnQueryBegin = QueryOperation<E::QueryBegin, &IDevice::QueryBegin>;
    table.pfnResourceCopyRegion = ResourceCopyRegion;
    table.pfnResourceUpdateSubresourceUP = ResourceUpdateSubresourceUP;
    table.pfnSoSetTargets = SoSetTargets;
    table.pfnDrawAuto = Forward<E::DrawAuto, &IDevice::DrawAuto>;
    table.pfnSetViewports = SetRecords<E::SetViewports, D3D10_DDI_VIEWPORT, &IDevice::SetViewports>;
    table.pfnSetScissorRects = SetRecords<E::SetScissorRects, D3D10_DDI_RECT, &IDevice::SetScissorRects>;
    table.pfnClearRenderTargetView = ClearRenderTargetView;
    table.pfnClearDepthStencilView = ClearDepthStencilView;
    table.pfnSetPredication = SetPredication;
    table.pfnQueryGetData = QueryGetData;
    table.pfnFlush = Flush;
    table.pfnGenMips = GenMips;
    table.pfnResourceCopy = ResourceCopy;
    table.pfnResourceResolveSubresource = ResourceResolveSubresource;
    table.pfnResourceMap = Map<E::ResourceMap, &IDevice::ResourceMap>;
    table.pfnResourceUnmap = Unmap<E::ResourceUnmap, &IDevice::ResourceUnmap>;
    table.pfnResourceIsStagingBusy = ResourceIsStagingBusy;
    table.pfnRelocateDeviceFuncs = RelocateDeviceFuncs<TFamily>;
    table.pfnCalcPrivateResourceSize = PrivateSize<E::CalcPrivateResourceSize, const typename TFamily::CreateResource*>;
    table.pfnCalcPrivateOpenedResourceSize =
        PrivateSize<E::CalcPrivateOpenedResourceSize, const D3D10DDIARG_OPENRESOURCE*>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateResource = CreateResource11;
    } else {
        table.pfnCreateResource = CreateResource10;
    }
    table.pfnOpenResource = OpenResource;
    table.pfnDestroyResource = Destroy<E::DestroyResource, CResource, &IDevice::DestroyResource, SResourceTag>;
    using SrvRecord = typename TFamily::CreateShaderResourceView;
    table.pfnCalcPrivateShaderResourceViewSize = PrivateSize<E::CalcPrivateShaderResourceViewSize, const SrvRecord*>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateShaderResourceView =
            CreateView<E::CreateShaderResourceView, ShaderView, SrvRecord, &IDevice::CreateShaderResourceView>;
    } else if constexpr (std::is_same_v<TFamily, SFamily10_1>) {
        table.pfnCreateShaderResourceView =
            CreateView<E::CreateShaderResourceView, ShaderView, SrvRecord, &IDevice::CreateShaderResourceView10_1>;
    } else {
        table.pfnCreateShaderResourceView =
            CreateView<E::CreateShaderResourceView, ShaderView, SrvRecord, &IDevice::CreateShaderResourceView10>;
    }
    table.pfnDestroyShaderResourceView =
        Destroy<E::DestroyShaderResourceView, ShaderView, &IDevice::DestroyShaderResourceView, SShaderResourceViewTag>;
    table.pfnCalcPrivateRenderTargetViewSize =
        PrivateSize<E::CalcPrivateRenderTargetViewSize, const D3D10DDIARG_CREATERENDERTARGETVIEW*>;
    table.pfnCreateRenderTargetView = CreateView<E::CreateRenderTargetView, CRenderTargetView,
                                                 D3D10DDIARG_CREATERENDERTARGETVIEW, &IDevice::CreateRenderTargetView>;
    table.pfnDestroyRenderTargetView =
        Destroy<E::DestroyRenderTargetView, CRenderTargetView, &IDevice::DestroyRenderTargetView, SRenderTargetViewTag>;
    using DsvRecord = typename TFamily::CreateDepthStencilView;
    table.pfnCalcPrivateDepthStencilViewSize = PrivateSize<E::CalcPrivateDepthStencilViewSize, const DsvRecord*>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateDepthStencilView =
            CreateView<E::CreateDepthStencilView, CDepthStencilView, DsvRecord, &IDevice::CreateDepthStencilView>;
    } else {
        table.pfnCreateDepthStencilView =
            CreateView<E::CreateDepthStencilView, CDepthStencilView, DsvRecord, &IDevice::CreateDepthStencilView10>;
    }
    table.pfnDestroyDepthStencilView =
        Destroy<E::DestroyDepthStencilView, CDepthStencilView, &IDevice::DestroyDepthStencilView, SDepthStencilViewTag>;
    table.pfnCalcPrivateElementLayoutSize =
        PrivateSize<E::CalcPrivateElementLayoutSize, const D3D10DDIARG_CREATEELEMENTLAYOUT*>;
    table.pfnCreateElementLayout = CreateState<E::CreateElementLayout, CElementLayout, D3D10DDIARG_CREATEELEMENTLAYOUT,
                                               &IDevice::CreateElementLayout>;
    table.pfnDestroyElementLayout =
        Destroy<E::DestroyElementLayout, CElementLayout, &IDevice::DestroyElementLayout, SElementLayoutTag>;
    using BlendDesc = typename TFamily::BlendDesc;
    table.pfnCalcPrivateBlendStateSize = PrivateSize<E::CalcPrivateBlendStateSize, const BlendDesc*>;
    if constexpr (std::is_same_v<TFamily, SFamily10_0>) {
        table.pfnCreateBlendState =
            CreateState<E::CreateBlendState, CBlendState, BlendDesc, &IDevice::CreateBlendState10>;
    } else {
        table.pfnCreateBlendState =
            CreateState<E::CreateBlendState, CBlendState, BlendDesc, &IDevice::CreateBlendState>;
    }
    table.pfnDestroyBlendState =
        Destroy<E::DestroyBlendState, CBlendState, &IDevice::DestroyBlendState, SBlendStateTag>;
    table.pfnCalcPrivateDepthStencilStateSize =
        PrivateSize<E::CalcPrivateDepthStencilStateSize, const D3D10_DDI_DEPTH_STENCIL_DESC*>;
    table.pfnCreateDepthStencilState = CreateState<E::CreateDepthStencilState, CDepthStencilState,
                                                   D3D10_DDI_DEPTH_STENCIL_DESC, &IDevice::CreateDepthStencilState>;
    table.pfnDestroyDepthStencilState = Destroy<E::DestroyDepthStencilState, CDepthStencilState,
                                                &IDevice::DestroyDepthStencilState, SDepthStencilStateTag>;
    table.pfnCalcPrivateRasterizerStateSize =
        PrivateSize<E::CalcPrivateRasterizerStateSize, const D3D10_DDI_RASTERIZER_DESC*>;
    table.pfnCreateRasterizerState =
        CreateState<E::CreateRasterizerState, CRasterState, D3D10_DDI_RASTERIZER_DESC, &IDevice::CreateRasterizerState>;
    table.pfnDestroyRasterizerState =
        Destroy<E::DestroyRasterizerState, CRasterState, &IDevice::DestroyRasterizerState, SRasterizerStateTag>;
    table.pfnCalcPrivateShaderSize =
        PrivateSize<E::CalcPrivateShaderSize, const uint32_t*, const D3D10DDIARG_STAGE_IO_SIGNATURES*>;
    table.pfnCreateVertexShader = CreateStageShader<E::CreateVertexShader, &IDevice::CreateVertexShader>;
    table.pfnCreateGeometryShader = CreateStageShader<E::CreateGeometryShader, &IDevice::CreateGeometryShader>;
    table.pfnCreatePixelShader = CreateStageShader<E::CreatePixelShader, &IDevice::CreatePixelShader>;
    using SoRecord = typename TFamily::CreateStreamOutputShader;
    table.pfnCalcPrivateGeometryShaderWithStreamOutput =
        PrivateSize<E::CalcPrivateGeometryShaderWithStreamOutput, const SoRecord*,
                    const D3D10DDIARG_STAGE_IO_SIGNATURES*>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateGeometryShaderWithStreamOutput =
            CreateStreamOutputShader<SoRecord, &IDevice::CreateGeometryShaderWithStreamOutput>;
    } else {
        table.pfnCreateGeometryShaderWithStreamOutput =
            CreateStreamOutputShader<SoRecord, &IDevice::CreateGeometryShaderWithStreamOutput10>;
    }
    table.pfnDestroyShader = Destroy<E::DestroyShader, CShader, &IDevice::DestroyShader, SShaderTag>;
    table.pfnCalcPrivateSamplerSize = PrivateSize<E::CalcPrivateSamplerSize, const D3D10_DDI_SAMPLER_DESC*>;
    table.pfnCreateSampler =
        CreateState<E::CreateSampler, CSamplerState, D3D10_DDI_SAMPLER_DESC, &IDevice::CreateSampler>;
    table.pfnDestroySampler = Destroy<E::DestroySampler, CSamplerState, &IDevice::DestroySampler, SSamplerTag>;
    table.pfnCalcPrivateQuerySize = PrivateSize<E::CalcPrivateQuerySize, const D3D10DDIARG_CREATEQUERY*>;
    table.pfnCreateQuery = CreateQuery;
    table.pfnDestroyQuery = Destroy<E::DestroyQuery, CQuery, &IDevice::DestroyQuery, SQueryTag>;
    table.pfnCheckFormatSupport = CheckFormatSupport;
    table.pfnCheckMultisampleQualityLevels = CheckMultisampleQualityLevels;
    table.pfnCheckCounterInfo = CheckCounterInfo;
    table.pfnCheckCounter = CheckCounter;
    table.pfnDestroyDevice = DestroyDevice;
    table.pfnSetTextFilterSize = SetTextFilterSize;
}

// The two conversions of 10.1 are the copies, placed a second time.
template <typename TFamily>
constexpr void FillConversionEntries(SDeviceFuncs10_1<TFamily>& table)
{
    FillCommonEntries<TFamily>(table);
    table.pfnResourceConvert = ResourceCopy;
    table.pfnResourceConvertRegion = ResourceCopyRegion;
}

void FillDirect3D11Entries(D3D11DDI_DEVICEFUNCS& table)
{
    namespace E = Events;
    constexpr STraceEvent N = kUntraced;
    using View = CResourceView;
    FillConversionEntries<SFamily11>(table);
    table.pfnDrawIndexedInstancedIndirect = DrawOrDispatchIndirect<&IDevice::DrawIndexedInstancedIndirect>;
    table.pfnDrawInstancedIndirect = DrawOrDispatchIndirect<&IDevice::DrawInstancedIndirect>;
    table.pfnCommandListExecute = CommandListExecute;
    table.pfnHsSetShaderResources =
        SetArray<N, View, kMostShaderResources, &IDevice::HsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnHsSetShader = SetObject<N, CShader, &IDevice::HsSetShader, SShaderTag>;
    table.pfnHsSetSamplers = SetArray<N, CSamplerState, kMostSamplers, &IDevice::HsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnHsSetConstantBuffers =
        SetArray<N, CResource, kMostConstantBuffers, &IDevice::HsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnDsSetShaderResources =
        SetArray<N, View, kMostShaderResources, &IDevice::DsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnDsSetShader = SetObject<N, CShader, &IDevice::DsSetShader, SShaderTag>;
    table.pfnDsSetSamplers = SetArray<N, CSamplerState, kMostSamplers, &IDevice::DsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnDsSetConstantBuffers =
        SetArray<N, CResource, kMostConstantBuffers, &IDevice::DsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnCreateHullShader = CreateTessellationShader<&IDevice::CreateHullShader>;
    table.pfnCreateDomainShader = CreateTessellationShader<&IDevice::CreateDomainShader>;
    table.pfnCheckDeferredContextHandleSizes = CheckDeferredContextHandleSizes;
    table.pfnCalcDeferredContextHandleSize = PrivateSize<N, D3D11DDI_HANDLETYPE, void*>;
    table.pfnCalcPrivateDeferredContextSize = PrivateSize<N, const D3D11DDIARG_CALCPRIVATEDEFERREDCONTEXTSIZE*>;
    table.pfnCreateDeferredContext = CreateDeferredContext;
    table.pfnAbandonCommandList = AbandonCommandList;
    table.pfnCalcPrivateCommandListSize = PrivateSize<N, const D3D11DDIARG_CREATECOMMANDLIST*>;
    table.pfnCreateCommandList = CreateCommandList;
    table.pfnDestroyCommandList = DestroyCommandList;
    table.pfnCalcPrivateTessellationShaderSize =
        PrivateSize<N, const uint32_t*, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES*>;
    table.pfnPsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::PsSetShaderWithIfaces>;
    table.pfnVsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::VsSetShaderWithIfaces>;
    table.pfnGsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::GsSetShaderWithIfaces>;
    table.pfnHsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::HsSetShaderWithIfaces>;
    table.pfnDsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::DsSetShaderWithIfaces>;
    table.pfnCsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::CsSetShaderWithIfaces>;
    table.pfnCreateComputeShader = CreateComputeShader;
    table.pfnCsSetShader = SetObject<N, CShader, &IDevice::CsSetShader, SShaderTag>;
    table.pfnCsSetShaderResources = SetEach<N, View, &IDevice::CsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnCsSetSamplers = SetEach<N, CSamplerState, &IDevice::CsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnCsSetConstantBuffers = SetEach<N, CResource, &IDevice::CsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnCalcPrivateUnorderedAccessViewSize = PrivateSize<N, const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW*>;
    table.pfnCreateUnorderedAccessView =
        CreateView<N, View, D3D11DDIARG_CREATEUNORDEREDACCESSVIEW, &IDevice::CreateUnorderedAccessView>;
    table.pfnDestroyUnorderedAccessView =
        Destroy<N, View, &IDevice::DestroyUnorderedAccessView, SUnorderedAccessViewTag>;
    table.pfnClearUnorderedAccessViewUint = ClearUnorderedAccessView<uint32_t, &IDevice::ClearUnorderedAccessViewUint>;
    table.pfnClearUnorderedAccessViewFloat = ClearUnorderedAccessView<float, &IDevice::ClearUnorderedAccessViewFloat>;
    table.pfnCsSetUnorderedAccessViews = CsSetUnorderedAccessViews;
    table.pfnDispatch = Forward<N, &IDevice::Dispatch, uint32_t, uint32_t, uint32_t>;
    table.pfnDispatchIndirect = DrawOrDispatchIndirect<&IDevice::DispatchIndirect>;
    table.pfnSetResourceMinLOD = SetResourceMinLOD;
    table.pfnCopyStructureCount = CopyStructureCount;
    table.pfnRecycleCommandList = RecycleCommandList;
    table.pfnRecycleCreateCommandList = RecycleCreateCommandList;
    table.pfnRecycleCreateDeferredContext = RecycleCreateDeferredContext;
    table.pfnRecycleDestroyCommandList = DestroyCommandList;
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
    const bool last = device->GetReferenceCount() == 1;
    device.Reset();
    if (last) {
        WriteDeviceKindIndicator(DeviceKind::Plain);
    }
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
