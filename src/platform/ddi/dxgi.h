// The functions through which DXGI presents and blits, and the one callback that it offers.
#pragma once

#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/kernel_callbacks.h"

// The same private memory as behind the Direct3D handle of the device or resource.
using DXGI_DDI_HDEVICE = D3D10DDI_HDEVICE;
using DXGI_DDI_HRESOURCE = D3D10DDI_HRESOURCE;

struct DXGI_SAMPLE_DESC {
    uint32_t Count;
    uint32_t Quality;
};

inline constexpr uint32_t D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN = 0xFFFFFFFF;
inline constexpr uint32_t D3D10_1_DDIARG_CENTER_MULTISAMPLE_PATTERN = 0xFFFFFFFE;

enum DXGI_DDI_MODE_ROTATION : uint32_t {
    DXGI_DDI_MODE_ROTATION_UNSPECIFIED = 0,
    DXGI_DDI_MODE_ROTATION_IDENTITY = 1,
    DXGI_DDI_MODE_ROTATION_ROTATE90 = 2,
    DXGI_DDI_MODE_ROTATION_ROTATE180 = 3,
    DXGI_DDI_MODE_ROTATION_ROTATE270 = 4,
};

struct DXGI_DDI_RATIONAL {
    uint32_t Numerator;
    uint32_t Denominator;
};

struct DXGI_DDI_MODE_DESC {
    uint32_t Width;
    uint32_t Height;
    DXGI_FORMAT Format;
    DXGI_DDI_RATIONAL RefreshRate;
    uint32_t ScanlineOrdering;
    DXGI_DDI_MODE_ROTATION Rotation;
    uint32_t Scaling;
};

enum DXGI_DDI_PRIMARY_FLAGS : uint32_t {
    DXGI_DDI_PRIMARY_OPTIONAL = 0x1,
    DXGI_DDI_PRIMARY_NONPREROTATED = 0x2,
};

struct DXGI_DDI_PRIMARY_DESC {
    uint32_t Flags;
    uint32_t VidPnSourceId;
    DXGI_DDI_MODE_DESC ModeDesc;
    uint32_t DriverFlags;
};

enum DXGI_DDI_FLIP_INTERVAL_TYPE : uint32_t {
    DXGI_DDI_FLIP_INTERVAL_IMMEDIATE = 0,
    DXGI_DDI_FLIP_INTERVAL_ONE = 1,
    DXGI_DDI_FLIP_INTERVAL_TWO = 2,
    DXGI_DDI_FLIP_INTERVAL_THREE = 3,
    DXGI_DDI_FLIP_INTERVAL_FOUR = 4,
};

enum DXGI_DDI_PRESENT_FLAGS : uint32_t {
    DXGI_DDI_PRESENT_BLT = 0x1,
    DXGI_DDI_PRESENT_FLIP = 0x2,
};

struct DXGI_DDI_ARG_PRESENT {
    DXGI_DDI_HDEVICE hDevice;
    DXGI_DDI_HRESOURCE hSurfaceToPresent;
    uint32_t SrcSubResourceIndex;
    DXGI_DDI_HRESOURCE hDstResource;
    uint32_t DstSubResourceIndex;
    void* pDXGIContext;
    uint32_t Flags;
    DXGI_DDI_FLIP_INTERVAL_TYPE FlipInterval;
};

struct DXGI_GAMMA_CONTROL_CAPABILITIES {
    BOOL ScaleAndOffsetSupported;
    float MaxConvertedValue;
    float MinConvertedValue;
    uint32_t NumGammaControlPoints;
    float ControlPointPositions[1025];
};

struct DXGI_DDI_ARG_GET_GAMMA_CONTROL_CAPS {
    DXGI_DDI_HDEVICE hDevice;
    DXGI_GAMMA_CONTROL_CAPABILITIES* pGammaCapabilities;
};

struct DXGI_DDI_ARG_SETDISPLAYMODE {
    DXGI_DDI_HDEVICE hDevice;
    DXGI_DDI_HRESOURCE hResource;
    uint32_t SubResourceIndex;
};

struct DXGI_DDI_ARG_SETRESOURCEPRIORITY {
    DXGI_DDI_HDEVICE hDevice;
    DXGI_DDI_HRESOURCE hResource;
    uint32_t Priority;
};

// DXGI numbers the three states of residency as the kernel does.
using DXGI_DDI_RESIDENCY = D3DDDI_RESIDENCYSTATUS;

struct DXGI_DDI_ARG_QUERYRESOURCERESIDENCY {
    DXGI_DDI_HDEVICE hDevice;
    const DXGI_DDI_HRESOURCE* pResources;
    DXGI_DDI_RESIDENCY* pStatus;
    size_t Resources;
};

struct DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES {
    DXGI_DDI_HDEVICE hDevice;
    const DXGI_DDI_HRESOURCE* pResources;
    uint32_t Resources;
};

enum DXGI_DDI_ARG_BLT_FLAGS : uint32_t {
    DXGI_DDI_BLT_RESOLVE = 0x1,
    DXGI_DDI_BLT_CONVERT = 0x2,
    DXGI_DDI_BLT_STRETCH = 0x4,
    DXGI_DDI_BLT_PRESENT = 0x8,
};

struct DXGI_DDI_ARG_BLT {
    DXGI_DDI_HDEVICE hDevice;
    DXGI_DDI_HRESOURCE hDstResource;
    uint32_t DstSubresource;
    uint32_t DstLeft;
    uint32_t DstTop;
    uint32_t DstRight;
    uint32_t DstBottom;
    DXGI_DDI_HRESOURCE hSrcResource;
    uint32_t SrcSubresource;
    uint32_t Flags;
    DXGI_DDI_MODE_ROTATION Rotate;
};

struct DXGI_DDI_ARG_RESOLVESHAREDRESOURCE {
    DXGI_DDI_HDEVICE hDevice;
    DXGI_DDI_HRESOURCE hResource;
};

struct DXGI_DDI_BASE_FUNCTIONS {
    HRESULT (*pfnPresent)(DXGI_DDI_ARG_PRESENT*);
    HRESULT (*pfnGetGammaCaps)(DXGI_DDI_ARG_GET_GAMMA_CONTROL_CAPS*);
    HRESULT (*pfnSetDisplayMode)(DXGI_DDI_ARG_SETDISPLAYMODE*);
    HRESULT (*pfnSetResourcePriority)(DXGI_DDI_ARG_SETRESOURCEPRIORITY*);
    HRESULT (*pfnQueryResourceResidency)(DXGI_DDI_ARG_QUERYRESOURCERESIDENCY*);
    HRESULT (*pfnRotateResourceIdentities)(DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES*);
    HRESULT (*pfnBlt)(DXGI_DDI_ARG_BLT*);
};

struct DXGI1_1_DDI_BASE_FUNCTIONS : DXGI_DDI_BASE_FUNCTIONS {
    HRESULT (*pfnResolveSharedResource)(DXGI_DDI_ARG_RESOLVESHAREDRESOURCE*);
};

struct DXGIDDICB_PRESENT {
    D3DKMT_HANDLE hSrcAllocation;
    D3DKMT_HANDLE hDstAllocation;
    void* pDXGIContext;
    HANDLE hContext;
    uint32_t BroadcastContextCount;
    HANDLE BroadcastContext[D3DDDI_MAX_BROADCAST_CONTEXT];
};

using PFNDDXGIDDI_PRESENTCB = HRESULT (*)(HANDLE hDevice, DXGIDDICB_PRESENT*);

struct DXGI_DDI_BASE_CALLBACKS {
    PFNDDXGIDDI_PRESENTCB pfnPresentCb;
};

struct DXGI_DDI_BASE_ARGS {
    DXGI_DDI_BASE_CALLBACKS* pDXGIBaseCallbacks;
    union {
        DXGI_DDI_BASE_FUNCTIONS* pDXGIDDIBaseFunctions;
        DXGI1_1_DDI_BASE_FUNCTIONS* pDXGIDDIBaseFunctions2;
    };
};

static_assert(sizeof(DXGI1_1_DDI_BASE_FUNCTIONS) == 8 * sizeof(void*));
