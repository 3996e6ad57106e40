/*
 * Answers the runtime's DXGI calls by turning the handles in each argument block into device and
 * resource objects and passing the work to the device. The runtime reaches these functions through
 * one of two constant tables, whose entries are wrapped in Guarded. FillDxgiFunctions copies a
 * table into the memory that the creation arguments point to, and the interface and runtime
 * versions decide which one. The functions keep no state of their own between calls.
 */
#include "d3d10/entry/dxgi_functions.h"

#include "d3d10/entry/entry_guard.h"
#include "d3d10/entry/handles.h"
#include "d3d10/resources/resource.h"

namespace D3D10 {
namespace {

HRESULT Present(DXGI_DDI_ARG_PRESENT* arguments)
{
    IDevice* device = DeviceOf(arguments->hDevice);
    if (!device) {
        return E_INVALIDARG;
    }
    return device->Present(arguments->FlipInterval, arguments->pDXGIContext,
                           ObjectOf<CResource>(arguments->hSurfaceToPresent),
                           ObjectOf<CResource>(arguments->hDstResource));
}

HRESULT GetGammaCaps(DXGI_DDI_ARG_GET_GAMMA_CONTROL_CAPS* arguments)
{
    IDevice* device = DeviceOf(arguments->hDevice);
    return device ? device->GetGammaCaps(*arguments->pGammaCapabilities) : E_INVALIDARG;
}

HRESULT SetDisplayMode(DXGI_DDI_ARG_SETDISPLAYMODE* arguments)
{
    IDevice* device = DeviceOf(arguments->hDevice);
    CResource* primary = ObjectOf<CResource>(arguments->hResource);
    // The primary is passed by reference, so a missing resource has to be refused here along with
    // a missing device.
    return device && primary ? device->SetDisplayMode(*primary) : E_INVALIDARG;
}

HRESULT SetResourcePriority(DXGI_DDI_ARG_SETRESOURCEPRIORITY* arguments)
{
    IDevice* device = DeviceOf(arguments->hDevice);
    return device ? device->SetResourcePriority(*arguments) : E_INVALIDARG;
}

HRESULT QueryResourceResidency(DXGI_DDI_ARG_QUERYRESOURCERESIDENCY* arguments)
{
    IDevice* device = DeviceOf(arguments->hDevice);
    return device ? device->QueryResourceResidency(*arguments) : S_OK;
}

HRESULT RotateResourceIdentities(DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES* arguments)
{
    // Rotating 0 or 1 resources changes nothing, so this succeeds before the device is even looked
    // up.
    if (arguments->Resources <= 1) {
        return S_OK;
    }
    IDevice* device = DeviceOf(arguments->hDevice);
    return device ? device->RotateResourceIdentities(*arguments) : E_INVALIDARG;
}

// A blit that found no memory answers so, as the runtime lets it, and a removed device answers its removal; a call
// without a device or a source answers S_OK.
HRESULT Blt(DXGI_DDI_ARG_BLT* arguments)
{
    IDevice* device = DeviceOf(arguments->hDevice);
    CResource* source = ObjectOf<CResource>(arguments->hSrcResource);
    // The source rectangle is the whole source, so without one there is nothing to copy.
    if (!device || !source) {
        return S_OK;
    }
    const uint32_t subresource = arguments->SrcSubresource;
    // The rectangle starts at 0, 0 and ends at the size of the chosen subresource, not of the
    // whole resource: one of 256 by 128 elements gives {0, 0, 256, 128}.
    const SBltSurface from{source,
                           subresource,
                           {0, 0, static_cast<int32_t>(source->GetSubresourceWidthInElements(subresource)),
                            static_cast<int32_t>(source->GetSubresourceHeightInElements(subresource))}};
    const SBltSurface to{ObjectOf<CResource>(arguments->hDstResource),
                         arguments->DstSubresource,
                         {static_cast<int32_t>(arguments->DstLeft), static_cast<int32_t>(arguments->DstTop),
                          static_cast<int32_t>(arguments->DstRight), static_cast<int32_t>(arguments->DstBottom)}};
    return device->Blt(to, from, arguments->Rotate, arguments->Flags);
}

// Another device is about to read the resource, so what this one still has queued for it goes out first.
HRESULT ResolveSharedResource(DXGI_DDI_ARG_RESOLVESHAREDRESOURCE* arguments)
{
    IDevice* device = DeviceOf(arguments->hDevice);
    // The flush is skipped when nothing is pending for the resource, and its result is dropped, so
    // the runtime gets S_OK either way.
    if (device && device->ResourceIsStagingBusy(ObjectOf<CResource>(arguments->hResource))) {
        static_cast<void>(device->Flush());
    }
    return S_OK;
}

using Entries::Guarded;

// The entries are matched to the structure's members by position, so their order must follow its
// declaration.
constexpr DXGI_DDI_BASE_FUNCTIONS kBaseFunctions = {
    Guarded<Present>,
    Guarded<GetGammaCaps>,
    Guarded<SetDisplayMode>,
    Guarded<SetResourcePriority>,
    Guarded<QueryResourceResidency>,
    Guarded<RotateResourceIdentities>,
    Guarded<Blt>,
};

// Takes the shorter table over whole, so a change to kBaseFunctions reaches both.
constexpr DXGI1_1_DDI_BASE_FUNCTIONS kFunctionsWithResolve = {kBaseFunctions, Guarded<ResolveSharedResource>};

// The runtime versions from which on each interface takes the eighth function.
constexpr uint32_t kFirstResolvingRuntime10 = 6009;
constexpr uint32_t kFirstResolvingRuntime11 = 9;

} // namespace

// The interface's high 16 bits give the major version, the runtime version's low 16 bits the
// level. Major 10 with level 6009 takes the resolve function and with 6008 does not; major 11
// needs level 9, and from major 12 on the level is not looked at.
bool TakesSharedResourceResolve(uint32_t interfaceVersion, uint32_t runtimeVersion)
{
    const uint32_t major = interfaceVersion >> 16;
    const uint32_t level = runtimeVersion & 0xFFFF;
    return (major == 10 && level >= kFirstResolvingRuntime10) || (major == 11 && level >= kFirstResolvingRuntime11) ||
           major >= 12;
}

// The versions also tell which structure the runtime has provided, so the test must match it:
// writing the longer table where the shorter is expected would run past its end.
void FillDxgiFunctions(const D3D10DDIARG_CREATEDEVICE& arguments)
{
    if (TakesSharedResourceResolve(arguments.Interface, arguments.Version)) {
        *arguments.DXGIBaseDDI.pDXGIDDIBaseFunctions2 = kFunctionsWithResolve;
    } else {
        *arguments.DXGIBaseDDI.pDXGIDDIBaseFunctions = kBaseFunctions;
    }
}

} // namespace D3D10
