// Profiles that a few applications get: a change of behaviour that applies only to them, once a value in the driver's
// key switches it on. The shim wraps three adapter functions, and the wrapped CreateDevice applies the profile to every
// device that it makes.
#pragma once

#include "d3d10/entry/adapter.h"
#include "platform/ddi/device_functions.h"
#include "platform/ddi/dxgi.h"
#include "plinth/allocator.h"
#include "plinth/object.h"

#include <array>
#include <string_view>

namespace D3D10 {

enum class ApplicationProfile : uint32_t {
    None = 0,
    SubstituteComputeShader = 1, // one known compute shader goes through a hook
    NoEarlyDiscard = 2,          // one shader-compiler pass is off for the whole process
    Forwarding = 4,              // every device, DXGI and size function goes through a layer
};

// One for each adapter that has a profile: what the shim replaced.
struct SShimRecord : Plinth::CAllocated<CAllocator> {
    ApplicationProfile Profile = ApplicationProfile::None;
    size_t (*CalcPrivateDeviceSize)(D3D10DDI_HADAPTER, const D3D10DDIARG_CALCPRIVATEDEVICESIZE*) = nullptr;
    HRESULT (*CreateDevice)(D3D10DDI_HADAPTER, D3D10DDIARG_CREATEDEVICE*) = nullptr;
    HRESULT (*CloseAdapter)(D3D10DDI_HADAPTER) = nullptr;
    size_t PrivateDeviceSize = 0; // the driver's own answer, after which a device keeps its layer
};

// What a layer keeps of a device: the tables that the driver's CreateDevice wrote, and what the size functions
// answered, by position.
struct SDeviceLayer : Plinth::CAllocated<CAllocator> {
    static constexpr size_t kPositions = sizeof(D3D11DDI_DEVICEFUNCS) / sizeof(void*);

    union {
        D3D10DDI_DEVICEFUNCS For10_0;
        D3D10_1DDI_DEVICEFUNCS For10_1;
        D3D11DDI_DEVICEFUNCS For11 = {};
    } Saved;
    DXGI1_1_DDI_BASE_FUNCTIONS SavedDxgi = {};
    std::array<size_t, kPositions> Sizes = {};

    template <typename TTable>
    TTable& SavedTable();
};

// The profile of the running executable on this adapter; None when there is none or its switch is off.
ApplicationProfile LookupApplicationProfile(const SAdapter& adapter);

// The switch of an executable, named by its file name without folder and extension; 0 when it is missing.
uint32_t ReadApplicationSwitch(const SAdapter& adapter, std::string_view fileName);

// The last step of opening an adapter. Answers 1 when a profile applies but the adapter cannot be wrapped.
uint32_t InstallApplicationShim(D3D10DDIARG_OPENADAPTER& arguments, SAdapter* adapter);

// Saves the tables that the driver has just written into the runtime's storage and puts the forwarding functions in
// their place. `privateSize` is the driver's own device size, behind which each device handle holds its layer.
SDeviceLayer& CreateForwardingLayer(SDeviceLayer& layer, const D3D10DDIARG_CREATEDEVICE& arguments, size_t privateSize);

// Saves the Direct3D 11 table and hooks its compute-shader creation; a device of another interface keeps its table.
SDeviceLayer& InstallComputeShaderHook(SDeviceLayer& layer, const D3D10DDIARG_CREATEDEVICE& arguments,
                                       size_t privateSize);

// The hook knows the one compute shader by its length token and the hash of its whole token stream.
inline constexpr uint32_t kKnownComputeShaderLength = 1672;
inline constexpr uint64_t kKnownComputeShaderHash = 0x649D168E176E875B;
bool IsKnownComputeShader(const uint32_t* code);

} // namespace D3D10
