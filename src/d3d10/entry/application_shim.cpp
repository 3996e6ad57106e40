/*
 * Applies per-application behaviour by standing between the runtime and the driver's function
 * tables. InstallApplicationShim looks up the running executable and, when a profile applies,
 * replaces three adapter functions. The replacements enlarge the private device memory by one
 * pointer, let the driver create the device, and then install a layer holding the original device
 * functions. Later calls find that layer through the device handle and pass on to the saved
 * functions. Destroying the device or closing the adapter frees what was added.
 */
#include "d3d10/entry/application_shim.h"

#include "d3d10/entry/dxgi_functions.h"
#include "d3d10/entry/interface_version.h"
#include "orrin3d/compiler/passes/compiler_options.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "plinth/hash.h"
#include "services/settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <span>
#include <string>

namespace D3D10 {

// These specializations map a table type to its saved copy, which lets Forward and
// ForwardDestroyDevice be written once for the different families. Only the copy that belongs to
// the device's own family has been filled with its functions.
template <>
D3D10DDI_DEVICEFUNCS& SDeviceLayer::SavedTable()
{
    return Saved.For10_0;
}
template <>
D3D10_1DDI_DEVICEFUNCS& SDeviceLayer::SavedTable()
{
    return Saved.For10_1;
}
template <>
D3D11DDI_DEVICEFUNCS& SDeviceLayer::SavedTable()
{
    return Saved.For11;
}
// Both presentation table types lead to the same saved record; this one sees only its base part.
template <>
DXGI_DDI_BASE_FUNCTIONS& SDeviceLayer::SavedTable()
{
    return SavedDxgi;
}
template <>
DXGI1_1_DDI_BASE_FUNCTIONS& SDeviceLayer::SavedTable()
{
    return SavedDxgi;
}

namespace {

// Ties an executable to a profile. A match by name alone is not enough: a registry switch must
// also be on.
struct SApplication {
    ApplicationProfile Profile;
    std::string_view Name; // the executable's file name, without folder and extension
};

constexpr SApplication kApplications[] = {
    {ApplicationProfile::Forwarding, "Valmoran"},
    {ApplicationProfile::SubstituteComputeShader, "bf3"},
    {ApplicationProfile::NoEarlyDiscard, "CivilizationV_DX11"},
};

// A longer path is one that did not fit, and names no application.
constexpr size_t kPathLimit = 260;

// What a profiled device asks for beyond the driver's own memory: the pointer to its layer.
constexpr size_t kLayerSlotSize = sizeof(void*);

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // The lengths must agree as well, so "bf3" does not match "bf30". The cast to unsigned char is
    // needed because tolower is undefined for negative character values.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view FileNameOf(std::string_view path)
{
    // The folder is removed first, so that a dot in a folder name is not taken for the start of
    // the extension. "C:\Games.old\bf3.exe" becomes "bf3.exe" here and "bf3" below.
    if (const size_t folder = path.find_last_of("\\/"); folder != std::string_view::npos) {
        path.remove_prefix(folder + 1);
    }
    // Only the last extension goes: "a.b.exe" leaves "a.b". A name without a dot is kept whole.
    if (const size_t extension = path.rfind('.'); extension != std::string_view::npos) {
        path = path.substr(0, extension);
    }
    return path;
}

// Where the layers sit in a device handle's private memory. All devices of a process have the same size.
std::atomic<size_t> g_ForwardingOffset = 0;
// The replaced functions receive only a device handle, so the offset has to be reachable without
// the adapter. It is atomic because a device may be created on one thread while another calls into
// an existing device.
std::atomic<size_t> g_HookOffset = 0;

// Returns the slot itself, not its value, so callers can both read the layer and clear it. With a
// driver size of 4096 the slot begins at byte 4096, just behind the driver's own memory.
SDeviceLayer*& LayerSlot(D3D10DDI_HDEVICE handle, size_t offset)
{
    return *reinterpret_cast<SDeviceLayer**>(static_cast<std::byte*>(handle.pDrvPrivate) + offset);
}

// The positions of the device-function tables, in their order: those of every family, those that 10.1 adds, and
// those of Direct3D 11.
template <auto... Members>
struct SPositions {
};

// The entries are member pointers, so one list serves the three families although their tables are
// different types. A function left out of the list would keep the driver's own pointer and bypass
// the layer.
template <typename TFamily>
using CommonPositions = SPositions<
    &SDeviceFuncs<TFamily>::pfnDefaultConstantBufferUpdateSubresourceUP,
    &SDeviceFuncs<TFamily>::pfnVsSetConstantBuffers, &SDeviceFuncs<TFamily>::pfnPsSetShaderResources,
    &SDeviceFuncs<TFamily>::pfnPsSetShader, &SDeviceFuncs<TFamily>::pfnPsSetSamplers,
    &SDeviceFuncs<TFamily>::pfnVsSetShader, &SDeviceFuncs<TFamily>::pfnDrawIndexed, &SDeviceFuncs<TFamily>::pfnDraw,
    &SDeviceFuncs<TFamily>::pfnDynamicIABufferMapNoOverwrite, &SDeviceFuncs<TFamily>::pfnDynamicIABufferUnmap,
    &SDeviceFuncs<TFamily>::pfnDynamicConstantBufferMapDiscard, &SDeviceFuncs<TFamily>::pfnDynamicIABufferMapDiscard,
    &SDeviceFuncs<TFamily>::pfnDynamicConstantBufferUnmap, &SDeviceFuncs<TFamily>::pfnPsSetConstantBuffers,
    &SDeviceFuncs<TFamily>::pfnIaSetInputLayout, &SDeviceFuncs<TFamily>::pfnIaSetVertexBuffers,
    &SDeviceFuncs<TFamily>::pfnIaSetIndexBuffer, &SDeviceFuncs<TFamily>::pfnDrawIndexedInstanced,
    &SDeviceFuncs<TFamily>::pfnDrawInstanced, &SDeviceFuncs<TFamily>::pfnDynamicResourceMapDiscard,
    &SDeviceFuncs<TFamily>::pfnDynamicResourceUnmap, &SDeviceFuncs<TFamily>::pfnGsSetConstantBuffers,
    &SDeviceFuncs<TFamily>::pfnGsSetShader, &SDeviceFuncs<TFamily>::pfnIaSetTopology,
    &SDeviceFuncs<TFamily>::pfnStagingResourceMap, &SDeviceFuncs<TFamily>::pfnStagingResourceUnmap,
    &SDeviceFuncs<TFamily>::pfnVsSetShaderResources, &SDeviceFuncs<TFamily>::pfnVsSetSamplers,
    &SDeviceFuncs<TFamily>::pfnGsSetShaderResources, &SDeviceFuncs<TFamily>::pfnGsSetSamplers,
    &SDeviceFuncs<TFamily>::pfnSetRenderTargets, &SDeviceFuncs<TFamily>::pfnShaderResourceViewReadAfterWriteHazard,
    &SDeviceFuncs<TFamily>::pfnResourceReadAfterWriteHazard, &SDeviceFuncs<TFamily>::pfnSetBlendState,
    &SDeviceFuncs<TFamily>::pfnSetDepthStencilState, &SDeviceFuncs<TFamily>::pfnSetRasterizerState,
    &SDeviceFuncs<TFamily>::pfnQueryEnd, &SDeviceFuncs<TFamily>::pfnQueryBegin,
    &SDeviceFuncs<TFamily>::pfnResourceCopyRegion, &SDeviceFuncs<TFamily>::pfnResourceUpdateSubresourceUP,
    &SDeviceFuncs<TFamily>::pfnSoSetTargets, &SDeviceFuncs<TFamily>::pfnDrawAuto,
    &SDeviceFuncs<TFamily>::pfnSetViewports, &SDeviceFuncs<TFamily>::pfnSetScissorRects,
    &SDeviceFuncs<TFamily>::pfnClearRenderTargetView, &SDeviceFuncs<TFamily>::pfnClearDepthStencilView,
    &SDeviceFuncs<TFamily>::pfnSetPredication, &SDeviceFuncs<TFamily>::pfnQueryGetData,
    &SDeviceFuncs<TFamily>::pfnFlush, &SDeviceFuncs<TFamily>::pfnGenMips, &SDeviceFuncs<TFamily>::pfnResourceCopy,
    &SDeviceFuncs<TFamily>::pfnResourceResolveSubresource, &SDeviceFuncs<TFamily>::pfnResourceMap,
    &SDeviceFuncs<TFamily>::pfnResourceUnmap, &SDeviceFuncs<TFamily>::pfnResourceIsStagingBusy,
    &SDeviceFuncs<TFamily>::pfnRelocateDeviceFuncs, &SDeviceFuncs<TFamily>::pfnCalcPrivateResourceSize,
    &SDeviceFuncs<TFamily>::pfnCalcPrivateOpenedResourceSize, &SDeviceFuncs<TFamily>::pfnCreateResource,
    &SDeviceFuncs<TFamily>::pfnOpenResource, &SDeviceFuncs<TFamily>::pfnDestroyResource,
    &SDeviceFuncs<TFamily>::pfnCalcPrivateShaderResourceViewSize, &SDeviceFuncs<TFamily>::pfnCreateShaderResourceView,
    &SDeviceFuncs<TFamily>::pfnDestroyShaderResourceView, &SDeviceFuncs<TFamily>::pfnCalcPrivateRenderTargetViewSize,
    &SDeviceFuncs<TFamily>::pfnCreateRenderTargetView, &SDeviceFuncs<TFamily>::pfnDestroyRenderTargetView,
    &SDeviceFuncs<TFamily>::pfnCalcPrivateDepthStencilViewSize, &SDeviceFuncs<TFamily>::pfnCreateDepthStencilView,
    &SDeviceFuncs<TFamily>::pfnDestroyDepthStencilView, &SDeviceFuncs<TFamily>::pfnCalcPrivateElementLayoutSize,
    &SDeviceFuncs<TFamily>::pfnCreateElementLayout, &SDeviceFuncs<TFamily>::pfnDestroyElementLayout,
    &SDeviceFuncs<TFamily>::pfnCalcPrivateBlendStateSize, &SDeviceFuncs<TFamily>::pfnCreateBlendState,
    &SDeviceFuncs<TFamily>::pfnDestroyBlendState, &SDeviceFuncs<TFamily>::pfnCalcPrivateDepthStencilStateSize,
    &SDeviceFuncs<TFamily>::pfnCreateDepthStencilState, &SDeviceFuncs<TFamily>::pfnDestroyDepthStencilState,
    &SDeviceFuncs<TFamily>::pfnCalcPrivateRasterizerStateSize, &SDeviceFuncs<TFamily>::pfnCreateRasterizerState,
    &SDeviceFuncs<TFamily>::pfnDestroyRasterizerState, &SDeviceFuncs<TFamily>::pfnCalcPrivateShaderSize,
    &SDeviceFuncs<TFamily>::pfnCreateVertexShader, &SDeviceFuncs<TFamily>::pfnCreateGeometryShader,
    &SDeviceFuncs<TFamily>::pfnCreatePixelShader, &SDeviceFuncs<TFamily>::pfnCalcPrivateGeometryShaderWithStreamOutput,
    &SDeviceFuncs<TFamily>::pfnCreateGeometryShaderWithStreamOutput, &SDeviceFuncs<TFamily>::pfnDestroyShader,
    &SDeviceFuncs<TFamily>::pfnCalcPrivateSamplerSize, &SDeviceFuncs<TFamily>::pfnCreateSampler,
    &SDeviceFuncs<TFamily>::pfnDestroySampler, &SDeviceFuncs<TFamily>::pfnCalcPrivateQuerySize,
    &SDeviceFuncs<TFamily>::pfnCreateQuery, &SDeviceFuncs<TFamily>::pfnDestroyQuery,
    &SDeviceFuncs<TFamily>::pfnCheckFormatSupport, &SDeviceFuncs<TFamily>::pfnCheckMultisampleQualityLevels,
    &SDeviceFuncs<TFamily>::pfnCheckCounterInfo, &SDeviceFuncs<TFamily>::pfnCheckCounter,
    &SDeviceFuncs<TFamily>::pfnDestroyDevice, &SDeviceFuncs<TFamily>::pfnSetTextFilterSize>;

// Applied to the 10.1 and Direct3D 11 tables only.
template <typename TFamily>
using ConversionPositions =
    SPositions<&SDeviceFuncs10_1<TFamily>::pfnResourceConvert, &SDeviceFuncs10_1<TFamily>::pfnResourceConvertRegion>;

using Direct3D11Positions = SPositions<
    &D3D11DDI_DEVICEFUNCS::pfnDrawIndexedInstancedIndirect, &D3D11DDI_DEVICEFUNCS::pfnDrawInstancedIndirect,
    &D3D11DDI_DEVICEFUNCS::pfnCommandListExecute, &D3D11DDI_DEVICEFUNCS::pfnHsSetShaderResources,
    &D3D11DDI_DEVICEFUNCS::pfnHsSetShader, &D3D11DDI_DEVICEFUNCS::pfnHsSetSamplers,
    &D3D11DDI_DEVICEFUNCS::pfnHsSetConstantBuffers, &D3D11DDI_DEVICEFUNCS::pfnDsSetShaderResources,
    &D3D11DDI_DEVICEFUNCS::pfnDsSetShader, &D3D11DDI_DEVICEFUNCS::pfnDsSetSamplers,
    &D3D11DDI_DEVICEFUNCS::pfnDsSetConstantBuffers, &D3D11DDI_DEVICEFUNCS::pfnCreateHullShader,
    &D3D11DDI_DEVICEFUNCS::pfnCreateDomainShader, &D3D11DDI_DEVICEFUNCS::pfnCheckDeferredContextHandleSizes,
    &D3D11DDI_DEVICEFUNCS::pfnCalcDeferredContextHandleSize, &D3D11DDI_DEVICEFUNCS::pfnCalcPrivateDeferredContextSize,
    &D3D11DDI_DEVICEFUNCS::pfnCreateDeferredContext, &D3D11DDI_DEVICEFUNCS::pfnAbandonCommandList,
    &D3D11DDI_DEVICEFUNCS::pfnCalcPrivateCommandListSize, &D3D11DDI_DEVICEFUNCS::pfnCreateCommandList,
    &D3D11DDI_DEVICEFUNCS::pfnDestroyCommandList, &D3D11DDI_DEVICEFUNCS::pfnCalcPrivateTessellationShaderSize,
    &D3D11DDI_DEVICEFUNCS::pfnPsSetShaderWithIfaces, &D3D11DDI_DEVICEFUNCS::pfnVsSetShaderWithIfaces,
    &D3D11DDI_DEVICEFUNCS::pfnGsSetShaderWithIfaces, &D3D11DDI_DEVICEFUNCS::pfnHsSetShaderWithIfaces,
    &D3D11DDI_DEVICEFUNCS::pfnDsSetShaderWithIfaces, &D3D11DDI_DEVICEFUNCS::pfnCsSetShaderWithIfaces,
    &D3D11DDI_DEVICEFUNCS::pfnCreateComputeShader, &D3D11DDI_DEVICEFUNCS::pfnCsSetShader,
    &D3D11DDI_DEVICEFUNCS::pfnCsSetShaderResources, &D3D11DDI_DEVICEFUNCS::pfnCsSetSamplers,
    &D3D11DDI_DEVICEFUNCS::pfnCsSetConstantBuffers, &D3D11DDI_DEVICEFUNCS::pfnCalcPrivateUnorderedAccessViewSize,
    &D3D11DDI_DEVICEFUNCS::pfnCreateUnorderedAccessView, &D3D11DDI_DEVICEFUNCS::pfnDestroyUnorderedAccessView,
    &D3D11DDI_DEVICEFUNCS::pfnClearUnorderedAccessViewUint, &D3D11DDI_DEVICEFUNCS::pfnClearUnorderedAccessViewFloat,
    &D3D11DDI_DEVICEFUNCS::pfnCsSetUnorderedAccessViews, &D3D11DDI_DEVICEFUNCS::pfnDispatch,
    &D3D11DDI_DEVICEFUNCS::pfnDispatchIndirect, &D3D11DDI_DEVICEFUNCS::pfnSetResourceMinLOD,
    &D3D11DDI_DEVICEFUNCS::pfnCopyStructureCount, &D3D11DDI_DEVICEFUNCS::pfnRecycleCommandList,
    &D3D11DDI_DEVICEFUNCS::pfnRecycleCreateCommandList, &D3D11DDI_DEVICEFUNCS::pfnRecycleCreateDeferredContext,
    &D3D11DDI_DEVICEFUNCS::pfnRecycleDestroyCommandList>;

using DxgiPositions =
    SPositions<&DXGI_DDI_BASE_FUNCTIONS::pfnPresent, &DXGI_DDI_BASE_FUNCTIONS::pfnGetGammaCaps,
               &DXGI_DDI_BASE_FUNCTIONS::pfnSetDisplayMode, &DXGI_DDI_BASE_FUNCTIONS::pfnSetResourcePriority,
               &DXGI_DDI_BASE_FUNCTIONS::pfnQueryResourceResidency,
               &DXGI_DDI_BASE_FUNCTIONS::pfnRotateResourceIdentities, &DXGI_DDI_BASE_FUNCTIONS::pfnBlt>;

// A device function takes the device handle first; a presentation function, a record that begins with it.
template <typename TFirst, typename... TRest>
D3D10DDI_HDEVICE DeviceHandleOf(TFirst first, TRest...)
{
    // The choice is made at compile time, because the other branch would not be valid for the
    // given first argument type.
    if constexpr (std::is_same_v<TFirst, D3D10DDI_HDEVICE>) {
        return first;
    } else {
        return first->hDevice;
    }
}

// The index of a table's entry, for the size that it answered.
template <typename TTable, auto Member>
size_t PositionOf()
{
    // A real object is needed to measure the distance from the table's start to the member.
    // Dividing by the pointer size gives an index, since a table is a row of function pointers:
    // with 8-byte pointers, byte 24 is index 3. The object is static, so it is made once per
    // instantiation.
    static const TTable table = {};
    const auto* entry = reinterpret_cast<const std::byte*>(&(table.*Member));
    return static_cast<size_t>(entry - reinterpret_cast<const std::byte*>(&table)) / sizeof(void*);
}

// Calls the saved function of its own position with the same arguments. A size function's answer is noted.
template <typename TTable, auto Member, typename R, typename... TArguments>
R Forward(TArguments... arguments)
{
    // The slot is read without a null test: forwarders are put into a table only together with a
    // layer, and ShimCreateDevice stores that layer before the runtime gets its device.
    SDeviceLayer& layer = *LayerSlot(DeviceHandleOf(arguments...), g_ForwardingOffset);
    const auto function = layer.SavedTable<TTable>().*Member;
    // Functions are told apart by return type alone: those that return a size are the ones whose
    // answer is recorded.
    if constexpr (std::is_same_v<R, size_t>) {
        const size_t size = function(arguments...);
        // The note is kept per function, so a later answer of the same function replaces the
        // earlier one.
        layer.Sizes[PositionOf<TTable, Member>()] = size;
        return size;
    } else {
        return function(arguments...);
    }
}

// The argument serves only to deduce the return and parameter types; its value is not used. The
// owner is a separate parameter because a pointer to an inherited member has the base class's
// type, not that of the table.
template <typename TTable, auto Member, typename TOwner, typename R, typename... TArguments>
constexpr auto ForwarderOf(R (*TOwner::*)(TArguments...))
{
    return &Forward<TTable, Member, R, TArguments...>;
}

// The fold makes one assignment per listed member, so the table must have been saved beforehand;
// afterwards the driver's pointers are gone from it.
template <typename TTable, auto... Members>
void PutForwarders(TTable& table, SPositions<Members...>)
{
    ((table.*Members = ForwarderOf<TTable, Members>(Members)), ...);
}

// The layer goes with its device.
template <typename TTable>
void ForwardDestroyDevice(D3D10DDI_HDEVICE handle)
{
    SDeviceLayer*& slot = LayerSlot(handle, g_ForwardingOffset);
    // The layer is taken out of the slot first, because the slot lies in the device's private
    // memory, which is not to be touched once the device has been destroyed.
    SDeviceLayer* layer = std::exchange(slot, nullptr);
    layer->SavedTable<TTable>().pfnDestroyDevice(handle);
    // The layer can go only now, since the driver's destroy function was read from it.
    delete layer;
}

// The program that would take the known shader's place. The driver has none, so the known shader, too, is created as
// the application gave it.
constexpr std::span<const uint32_t> kReplacementComputeShader = {};

const uint32_t* SelectComputeShader(const uint32_t* code)
{
    // The test for an empty replacement matters: an empty span has a null data pointer, and the
    // driver would otherwise be given that in place of a program.
    return IsKnownComputeShader(code) && !kReplacementComputeShader.empty() ? kReplacementComputeShader.data() : code;
}

void CreateComputeShaderHook(D3D10DDI_HDEVICE handle, const uint32_t* code, D3D10DDI_HSHADER shader,
                             D3D10DDI_HRTSHADER runtimeShader)
{
    // The saved table is reached through the hook's own offset, not through the forwarding one.
    const SDeviceLayer& layer = *LayerSlot(handle, g_HookOffset);
    // The handles pass through unchanged; only the code pointer is open to substitution.
    layer.Saved.For11.pfnCreateComputeShader(handle, SelectComputeShader(code), shader, runtimeShader);
}

// The hook's record goes with its device.
void DestroyHookedDevice(D3D10DDI_HDEVICE handle)
{
    // Same order as in ForwardDestroyDevice: clear the slot, call the driver, then free the layer
    // that held the function.
    SDeviceLayer* layer = std::exchange(LayerSlot(handle, g_HookOffset), nullptr);
    layer->Saved.For11.pfnDestroyDevice(handle);
    delete layer;
}

// Asks the driver for its size and adds room for the layer pointer: 4096 bytes become 4104 with
// 8-byte pointers.
size_t ShimCalcPrivateDeviceSize(D3D10DDI_HADAPTER handle, const D3D10DDIARG_CALCPRIVATEDEVICESIZE* arguments)
{
    SAdapter* adapter = SAdapter::FromHandle(handle);
    if (!adapter) {
        return 0;
    }
    SShimRecord& record = *adapter->pShimRecord;
    // The driver's own size is kept because ShimCreateDevice uses it as the slot's offset. The
    // runtime must therefore have asked for the size before it creates a device.
    record.PrivateDeviceSize = record.CalcPrivateDeviceSize(handle, arguments);
    return record.PrivateDeviceSize + kLayerSlotSize;
}

// A device whose layer cannot be made works without it.
HRESULT ShimCreateDevice(D3D10DDI_HADAPTER handle, D3D10DDIARG_CREATEDEVICE* arguments)
{
    SAdapter* adapter = SAdapter::FromHandle(handle);
    // A success code here would tell the runtime that a device exists behind the handle.
    if (!adapter) {
        return E_INVALIDARG;
    }
    const SShimRecord& record = *adapter->pShimRecord;
    // The driver goes first, since it fills the function tables that the layers below save and
    // replace.
    const HRESULT result = record.CreateDevice(handle, arguments);
    // On both early returns the slot stays unwritten. That does no harm, because the driver's
    // functions are still in the tables and none of them looks for a layer.
    if (FAILED(result) || Services::GetControlPanel3DPreset().DisableApplicationProfiles != 0) {
        return result;
    }
    SDeviceLayer* layer = nullptr;
    switch (record.Profile) {
    case ApplicationProfile::SubstituteComputeShader:
        // The hook replaces a function that exists only in the Direct3D 11 table; a device of
        // another family keeps a null layer and its own functions.
        if (FamilyOfInterface(arguments->Interface) == InterfaceFamily::Direct3D11) {
            layer = new SDeviceLayer;
            if (layer) {
                InstallComputeShaderHook(*layer, *arguments, record.PrivateDeviceSize);
            }
        }
        break;
    case ApplicationProfile::NoEarlyDiscard:
        // This profile changes a compiler default rather than the device, so it needs no layer.
        // The call names no device, so the change is not limited to the one just created.
        Orrin3D::DisableShaderPassByDefault(Orrin3D::ShaderPass::EarlyDiscard);
        break;
    case ApplicationProfile::Forwarding:
        layer = new SDeviceLayer;
        if (layer) {
            CreateForwardingLayer(*layer, *arguments, record.PrivateDeviceSize);
        }
        break;
    case ApplicationProfile::None:
        break;
    }
    // The slot is written even when there is no layer, so it then holds null rather than leftover
    // memory. The offset equals the one that the install functions stored for later calls.
    LayerSlot(arguments->hDrvDevice, record.PrivateDeviceSize) = layer;
    return result;
}

HRESULT ShimCloseAdapter(D3D10DDI_HADAPTER handle)
{
    SAdapter* adapter = SAdapter::FromHandle(handle);
    if (!adapter) {
        return S_FALSE;
    }
    // The record is detached before the driver's close function runs, because that function frees
    // the adapter. It is deleted afterwards, since the function pointer is read from it.
    SShimRecord* record = std::exchange(adapter->pShimRecord, nullptr);
    const HRESULT result = record->CloseAdapter(handle);
    delete record;
    return result;
}

} // namespace

bool IsKnownComputeShader(const uint32_t* code)
{
    // The second word of a shader program is its length in words. Comparing it first avoids
    // hashing most other programs and keeps the hash, which reads the known length, within the
    // program. The null test has to stand before both.
    return code && code[1] == kKnownComputeShaderLength &&
           Orrin3D::HashDwords({code, kKnownComputeShaderLength}) == kKnownComputeShaderHash;
}

uint32_t ReadApplicationSwitch(const SAdapter& adapter, std::string_view fileName)
{
    // For "bf3" the value is named "@bf3.exe". The extension is added back here because FileNameOf
    // removed it.
    const std::string name = "@" + std::string(fileName) + ".exe";
    // A value that is absent or cannot be read counts as 0, which leaves the profile off.
    return OS::ReadRegistryDword(OS::RegistryRoot::LocalMachine, adapter.GetRegistryKey(), name.c_str()).value_or(0);
}

ApplicationProfile LookupApplicationProfile(const SAdapter& adapter)
{
    std::array<char, kPathLimit> buffer;
    const std::string_view path = OS::ExecutablePath(buffer);
    if (path.empty() || path.size() >= kPathLimit) {
        return ApplicationProfile::None;
    }
    const std::string_view fileName = FileNameOf(path);
    for (const SApplication& application : kApplications) {
        // The name is compared first, so the registry is read only for a listed application. With
        // its switch at 0 the search goes on and ends without a profile.
        if (EqualsIgnoringCase(fileName, application.Name) && ReadApplicationSwitch(adapter, fileName) != 0) {
            return application.Profile;
        }
    }
    return ApplicationProfile::None;
}

// Returns 0 both when the shim is in place and when no profile applies, and 1 when there is no
// adapter. The adapter functions must already be filled in, because they are saved here as the
// ones to call.
uint32_t InstallApplicationShim(D3D10DDIARG_OPENADAPTER& arguments, SAdapter* adapter)
{
    const ApplicationProfile profile = adapter ? LookupApplicationProfile(*adapter) : ApplicationProfile::None;
    if (!adapter) {
        return 1;
    }
    if (profile == ApplicationProfile::None) {
        return 0;
    }
    auto* record = new SShimRecord;
    if (!record) {
        return 1;
    }
    D3D10DDI_ADAPTERFUNCS& functions = *arguments.pAdapterFuncs;
    record->Profile = profile;
    record->CalcPrivateDeviceSize = functions.pfnCalcPrivateDeviceSize;
    record->CreateDevice = functions.pfnCreateDevice;
    record->CloseAdapter = functions.pfnCloseAdapter;
    // The record is attached before the functions are exchanged, as the replacements dereference
    // it without a test.
    adapter->pShimRecord = record;
    functions.pfnCalcPrivateDeviceSize = ShimCalcPrivateDeviceSize;
    functions.pfnCreateDevice = ShimCreateDevice;
    functions.pfnCloseAdapter = ShimCloseAdapter;
    return 0;
}

// Saves the device's tables in the layer and puts forwarders in their place. The caller keeps
// ownership of the layer and stores it in the device's slot; the same layer is returned.
SDeviceLayer& CreateForwardingLayer(SDeviceLayer& layer, const D3D10DDIARG_CREATEDEVICE& arguments, size_t privateSize)
{
    // Clearing first leaves null functions and zero sizes wherever nothing is saved below.
    layer.Saved.For11 = {};
    layer.Sizes = {};
    g_ForwardingOffset = privateSize;
    const std::optional<InterfaceFamily> family = FamilyOfInterface(arguments.Interface);
    // For an unknown interface the type of the table is not known either, so the tables are left
    // alone.
    if (!family) {
        return layer;
    }
    switch (*family) {
    case InterfaceFamily::Direct3D10_0: {
        D3D10DDI_DEVICEFUNCS& table = *arguments.pDeviceFuncs;
        // The copy must come before PutForwarders; a table saved afterwards would hold the
        // forwarders, and a call would lead back to itself.
        layer.Saved.For10_0 = table;
        PutForwarders(table, CommonPositions<SFamily10_0>());
        // Must follow PutForwarders, whose list also contains this function. The plain forwarder
        // would destroy the device but leave the layer allocated.
        table.pfnDestroyDevice = ForwardDestroyDevice<D3D10DDI_DEVICEFUNCS>;
        break;
    }
    case InterfaceFamily::Direct3D10_1: {
        D3D10_1DDI_DEVICEFUNCS& table = *arguments.p10_1DeviceFuncs;
        layer.Saved.For10_1 = table;
        PutForwarders(table, CommonPositions<SFamily10_1>());
        // The 10.1 table has two functions more than the 10.0 one, so a second list is applied to
        // it.
        PutForwarders(table, ConversionPositions<SFamily10_1>());
        table.pfnDestroyDevice = ForwardDestroyDevice<D3D10_1DDI_DEVICEFUNCS>;
        break;
    }
    case InterfaceFamily::Direct3D11: {
        D3D11DDI_DEVICEFUNCS& table = *arguments.p11DeviceFuncs;
        layer.Saved.For11 = table;
        PutForwarders(table, CommonPositions<SFamily11>());
        PutForwarders(table, ConversionPositions<SFamily11>());
        // Three lists together cover this table: the common functions, the two conversions and
        // those of Direct3D 11.
        PutForwarders(table, Direct3D11Positions());
        table.pfnDestroyDevice = ForwardDestroyDevice<D3D11DDI_DEVICEFUNCS>;
        break;
    }
    }
    // Below Direct3D 11 an eighth function stays the driver's own.
    DXGI_DDI_BASE_FUNCTIONS& dxgi = *arguments.DXGIBaseDDI.pDXGIDDIBaseFunctions;
    // Only the base part is copied, because the table behind this pointer may be the shorter one.
    static_cast<DXGI_DDI_BASE_FUNCTIONS&>(layer.SavedDxgi) = dxgi;
    PutForwarders(dxgi, DxgiPositions());
    // The longer table may be read only for an interface and version that supply it; otherwise the
    // access would run past the end of the runtime's table.
    if (*family == InterfaceFamily::Direct3D11 && TakesSharedResourceResolve(arguments.Interface, arguments.Version)) {
        DXGI1_1_DDI_BASE_FUNCTIONS& resolving = *arguments.DXGIBaseDDI.pDXGIDDIBaseFunctions2;
        // Saved separately, because the copy of the base part does not include it. As with the
        // others, saving has to precede the replacement.
        layer.SavedDxgi.pfnResolveSharedResource = resolving.pfnResolveSharedResource;
        resolving.pfnResolveSharedResource =
            ForwarderOf<DXGI1_1_DDI_BASE_FUNCTIONS, &DXGI1_1_DDI_BASE_FUNCTIONS::pfnResolveSharedResource>(
                &DXGI1_1_DDI_BASE_FUNCTIONS::pfnResolveSharedResource);
    }
    return layer;
}

// Replaces two functions of a Direct3D 11 table and leaves the rest calling the driver directly,
// unlike the forwarding layer.
SDeviceLayer& InstallComputeShaderHook(SDeviceLayer& layer, const D3D10DDIARG_CREATEDEVICE& arguments,
                                       size_t privateSize)
{
    layer.Saved.For11 = {};
    layer.Sizes = {};
    g_HookOffset = privateSize;
    // For another family the arguments point to a different table type, so nothing is saved or
    // replaced.
    if (FamilyOfInterface(arguments.Interface) != InterfaceFamily::Direct3D11) {
        return layer;
    }
    D3D11DDI_DEVICEFUNCS& table = *arguments.p11DeviceFuncs;
    // The whole table is saved, although the hook calls only the compute shader and destroy
    // functions from it. It must happen before those two are overwritten.
    layer.Saved.For11 = table;
    table.pfnCreateComputeShader = CreateComputeShaderHook;
    // Needed even though only shader creation is of interest: without it the layer would not be
    // freed with its device.
    table.pfnDestroyDevice = DestroyHookedDevice;
    return layer;
}

} // namespace D3D10
