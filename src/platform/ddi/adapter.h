// Opening an adapter and creating a device on it.
#pragma once

#include "platform/ddi/core_layer_callbacks.h"
#include "platform/ddi/dxgi.h"

struct D3D10DDI_DEVICEFUNCS;
struct D3D10_1DDI_DEVICEFUNCS;
struct D3D11DDI_DEVICEFUNCS;

// The major number lies above bit 15 and the minor below: 0xB000A is 11 and 10.
inline constexpr uint32_t D3D10_0_DDI_INTERFACE_VERSION = 0xA0001;
inline constexpr uint32_t D3D10_1_DDI_INTERFACE_VERSION = 0xA0002;
inline constexpr uint32_t D3D11_0_DDI_INTERFACE_VERSION = 0xB000A;

// These are ordinals, not bits. The answer to D3D11DDICAPS_3DPIPELINESUPPORT sets bit 1 << level
// for each level offered, so all three make 0x7.
enum D3D11DDI_3DPIPELINELEVEL : uint32_t {
    D3D11DDI_3DPIPELINELEVEL_10_0 = 0,
    D3D11DDI_3DPIPELINELEVEL_10_1 = 1,
    D3D11DDI_3DPIPELINELEVEL_11_0 = 2,
};

// The feature level lies in the flags of a device's creation.
inline constexpr uint32_t D3D11DDI_CREATEDEVICE_FLAG_3DPIPELINESUPPORT_SHIFT = 1;
// Applied before the shift: flags of 0x5 give (0x5 & 0xE) >> 1 = 2, level 11_0.
inline constexpr uint32_t D3D11DDI_CREATEDEVICE_FLAG_3DPIPELINESUPPORT_MASK = 0xE;

struct D3D10DDIARG_CALCPRIVATEDEVICESIZE {
    uint32_t Interface;
    uint32_t Version;
    uint32_t Flags;
};

struct D3D10DDIARG_CREATEDEVICE {
    D3D10DDI_HRTDEVICE hRTDevice;
    uint32_t Interface;
    uint32_t Version;
    const D3DDDI_DEVICECALLBACKS* pKTCallbacks;
    // One pointer under three types; Interface decides which table the driver fills, and the wrong
    // one would misplace the entries.
    union {
        D3D10DDI_DEVICEFUNCS* pDeviceFuncs;
        D3D10_1DDI_DEVICEFUNCS* p10_1DeviceFuncs;
        D3D11DDI_DEVICEFUNCS* p11DeviceFuncs;
    };
    D3D10DDI_HDEVICE hDrvDevice;
    DXGI_DDI_BASE_ARGS DXGIBaseDDI;
    D3D10DDI_HRTCORELAYER hRTCoreLayer;
    union {
        const D3D10DDI_CORELAYER_DEVICECALLBACKS* pUMCallbacks;
        const D3D11DDI_CORELAYER_DEVICECALLBACKS* p11UMCallbacks;
    };
    uint32_t Flags;
};

enum D3D10_2DDICAPS_TYPE : uint32_t {
    D3D11DDICAPS_THREADING = 128,
    D3D11DDICAPS_SHADER = 129,
    D3D11DDICAPS_3DPIPELINESUPPORT = 130,
};

enum D3D11DDI_THREADING_CAPS : uint32_t {
    D3D11DDICAPS_FREETHREADED = 0x1,
    // The driver records command lists itself; without it the runtime records them and replays them on the context
    // that executes them.
    D3D11DDICAPS_COMMANDLISTS = 0x2,
};

enum D3D11DDI_SHADER_CAPS : uint32_t {
    D3D11DDICAPS_SHADER_DOUBLES = 0x1,
    D3D11DDICAPS_SHADER_COMPUTE_PLUS_RAW_AND_STRUCTURED_BUFFERS_IN_SHADER_4_X = 0x2,
};

// Type decides how pInfo and pData are read; DataSize is the size of pData in bytes.
struct D3D10_2DDIARG_GETCAPS {
    D3D10_2DDICAPS_TYPE Type;
    void* pInfo;
    void* pData;
    uint32_t DataSize;
};

struct D3D10DDI_ADAPTERFUNCS {
    // Called before pfnCreateDevice: the runtime allocates this many bytes and passes them as
    // hDrvDevice, so the driver constructs its device there and does not free that memory.
    size_t (*pfnCalcPrivateDeviceSize)(D3D10DDI_HADAPTER, const D3D10DDIARG_CALCPRIVATEDEVICESIZE*);
    HRESULT (*pfnCreateDevice)(D3D10DDI_HADAPTER, D3D10DDIARG_CREATEDEVICE*);
    HRESULT (*pfnCloseAdapter)(D3D10DDI_HADAPTER);
};

// Deriving keeps the three older entries at the same offsets, with the new ones after them.
struct D3D10_2DDI_ADAPTERFUNCS : D3D10DDI_ADAPTERFUNCS {
    // A version holds the interface in its upper half and the runtime's build in bits 16 to 31.
    HRESULT(*pfnGetSupportedVersions)
    (D3D10DDI_HADAPTER, uint32_t* puEntries, uint64_t* pSupportedDDIInterfaceVersions);
    HRESULT (*pfnGetCaps)(D3D10DDI_HADAPTER, const D3D10_2DDIARG_GETCAPS*);
};

struct D3D10DDIARG_OPENADAPTER {
    D3D10DDI_HRTADAPTER hRTAdapter;
    D3D10DDI_HADAPTER hAdapter;
    uint32_t Interface;
    uint32_t Version;
    const D3DDDI_ADAPTERCALLBACKS* pAdapterCallbacks;
    // OpenAdapter10 fills the shorter table and OpenAdapter10_2 the longer; writing the added
    // entries for a caller of the former would run past its table.
    union {
        D3D10DDI_ADAPTERFUNCS* pAdapterFuncs;
        D3D10_2DDI_ADAPTERFUNCS* pAdapterFuncs_2;
    };
};

using PFND3D10DDI_OPENADAPTER = HRESULT (*)(D3D10DDIARG_OPENADAPTER*);
