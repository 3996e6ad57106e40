/*
 * Opens an adapter for the runtime and closes it again. Opening registers the trace provider,
 * creates the adapter from the runtime's answers, and fills the function table through which the
 * runtime then calls the driver. Ownership passes to the runtime's handle at the end, and
 * CloseAdapter takes it back. An application shim may afterwards replace some of the filled
 * functions.
 */
#include "d3d10/entry/adapter.h"

#include "d3d10/entry/adapter_capabilities.h"
#include "d3d10/entry/application_shim.h"
#include "d3d10/entry/device_creation.h"
#include "d3d10/entry/entry_guard.h"
#include "dudi/objects/process_state.h"
#include "dudi/units/loop_bound.h"
#include "plinth/allocator.h"
#include "services/settings.h"
#include "services/tallow/platform_record.h"
#include "services/trace/trace.h"

#include <string_view>

namespace D3D10 {
namespace {

using namespace Services;

constexpr uint16_t kBuildNumber = 1;

using AdapterPtr = std::unique_ptr<SAdapter, Plinth::SFreeStorage>;

HRESULT CreateAdapter(const D3D10DDIARG_OPENADAPTER& arguments, AdapterPtr& adapter)
{
    adapter.reset(Plinth::AllocateStorage<SAdapter>(1).release());
    if (!adapter) {
        return E_OUTOFMEMORY;
    }
    Platform::SAdapterInfo& info = adapter->Info;
    info.BuildNumber = kBuildNumber;
    // The build number is set before the query, because the same record is handed to the callback.
    // The size limits the callback to the shared part of the record.
    const D3DDDICB_QUERYADAPTERINFO query{&info, Platform::SAdapterInfo::kSharedSize};
    const HRESULT result = arguments.pAdapterCallbacks->pfnQueryAdapterInfoCb(arguments.hRTAdapter.handle, &query);
    if (FAILED(result)) {
        return result;
    }
    info.hRTAdapter.Set(arguments.hRTAdapter.handle);
    // The platform and its tables must have been filled by the query above. PlatformTeardown in
    // CloseAdapter is the counterpart.
    Tallow::PlatformInit(info.Platform, info.SkuTable, info.WaTable, Tallow::kDirect3D10ClientId);
    return S_OK;
}

HRESULT CloseAdapter(D3D10DDI_HADAPTER handle)
{
    {
        const CTraceScope trace(TraceEvents::CloseAdapter);
        // Taking the handle into an owner frees the adapter at the end of the inner block, still
        // within the trace scope. Both must end before the provider is unregistered below.
        const AdapterPtr adapter(SAdapter::FromHandle(handle));
    }
    Tallow::PlatformTeardown();
    EtwUnregisterProvider();
    return S_OK;
}

enum class AdapterTable { Direct3D10, Direct3D10_2 };

void FillAdapterFuncs(D3D10DDIARG_OPENADAPTER& arguments, AdapterPtr adapter, AdapterTable table)
{
    const CTraceScope trace(TraceEvents::OpenAdapter);
    // The settings have to be read before the loop limit is taken from them.
    ReadD3d10RegistrySettings();
    DUDI::SetLoopPassLimit(GetDriverSettings().DUDILoopPassLimit);
    // The software pipeline's pools serve every device of the process and are built once; pools that cannot be built
    // now are tried again by the first device that wants them.
    static_cast<void>(DUDI::InitializeProcessState());
    using Entries::Guarded;
    arguments.pAdapterFuncs->pfnCalcPrivateDeviceSize = Guarded<CalcPrivateDeviceSize>;
    arguments.pAdapterFuncs->pfnCreateDevice = Guarded<CreateDevice>;
    arguments.pAdapterFuncs->pfnCloseAdapter = Guarded<CloseAdapter>;
    // The runtime supplies the longer table only to the 10_2 entry point; writing these two
    // entries for the other one would run past its table.
    if (table == AdapterTable::Direct3D10_2) {
        arguments.pAdapterFuncs_2->pfnGetSupportedVersions = Guarded<GetSupportedVersions>;
        arguments.pAdapterFuncs_2->pfnGetCaps = Guarded<GetCaps>;
    }
    // From here on the handle owns the adapter. The shim comes last, because it finds the adapter
    // through the handle and saves the functions filled above before replacing them.
    arguments.hAdapter = {adapter.release()};
    static_cast<void>(InstallApplicationShim(arguments, SAdapter::FromHandle(arguments.hAdapter)));
}

HRESULT OpenAdapter(D3D10DDIARG_OPENADAPTER& arguments, AdapterTable table)
{
    EtwRegisterProvider();
    AdapterPtr adapter;
    HRESULT result = CreateAdapter(arguments, adapter);
    // Only the older entry point fixes the interface version at opening; through the newer one the
    // runtime can ask GetSupportedVersions.
    if (SUCCEEDED(result) && table == AdapterTable::Direct3D10) {
        result = CheckDdiInterfaceVersion(arguments, adapter->Info);
    }
    // Each open adapter holds one registration, so an opening that fails gives its own back: no CloseAdapter follows
    // it, and a registration kept would outlive the library.
    if (FAILED(result)) {
        EtwUnregisterProvider();
        return result;
    }
    FillAdapterFuncs(arguments, std::move(adapter), table);
    return S_OK;
}

} // namespace

const char* SAdapter::GetRegistryKey() const
{
    // The kernel form of the path is cut down to one relative to the machine root:
    // "\REGISTRY\MACHINE\System\Key" becomes "System\Key". A path without the prefix is returned
    // whole. The result points into Info, so it lives as long as the adapter and relies on the
    // terminating zero stored there.
    constexpr std::string_view kNativeRoot = "\\REGISTRY\\MACHINE\\";
    const std::string_view path(Info.DriverRegistryPath, sizeof(Info.DriverRegistryPath));
    return path.data() + (path.starts_with(kNativeRoot) ? kNativeRoot.size() : 0);
}

HRESULT OpenAdapter10(D3D10DDIARG_OPENADAPTER& arguments)
{
    return OpenAdapter(arguments, AdapterTable::Direct3D10);
}

HRESULT OpenAdapter10_2(D3D10DDIARG_OPENADAPTER& arguments)
{
    return OpenAdapter(arguments, AdapterTable::Direct3D10_2);
}

} // namespace D3D10
