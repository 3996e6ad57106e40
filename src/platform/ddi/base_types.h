// Result codes and handles of the display driver interface. Everything in this folder carries its published name, field
// order and size, so it cannot share a translation unit with the system's own headers.
#pragma once

#include <cstddef>
#include <cstdint>

using HRESULT = int32_t;
using BOOL = int32_t;
using HANDLE = void*;
using D3DKMT_HANDLE = uint32_t;

constexpr HRESULT MakeResult(uint32_t code)
{
    return static_cast<HRESULT>(code);
}
constexpr bool SUCCEEDED(HRESULT result)
{
    return result >= 0;
}
constexpr bool FAILED(HRESULT result)
{
    return result < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057);
inline constexpr HRESULT D3DERR_WASSTILLDRAWING = MakeResult(0x8876021C);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = MakeResult(0x8876086A);
inline constexpr HRESULT D3DDDIERR_DEVICEREMOVED = MakeResult(0x88760870);
inline constexpr HRESULT DXGI_DDI_ERR_WASSTILLDRAWING = MakeResult(0x887B0001);
inline constexpr HRESULT DXGI_DDI_ERR_UNSUPPORTED = MakeResult(0x887B0002);
inline constexpr HRESULT DXGI_DDI_ERR_NONEXCLUSIVE = MakeResult(0x887B0003);

// A driver handle is the address of memory that the runtime sets aside for the driver's use.
template <typename TTag>
struct SDriverHandle {
    void* pDrvPrivate;
};

// A runtime handle names the runtime's side of an object in the callbacks.
template <typename TTag>
struct SRuntimeHandle {
    HANDLE handle;
};

using D3D10DDI_HADAPTER = SDriverHandle<struct SAdapterTag>;
using D3D10DDI_HRTADAPTER = SRuntimeHandle<SAdapterTag>;
using D3D10DDI_HDEVICE = SDriverHandle<struct SDeviceTag>;
using D3D10DDI_HRTDEVICE = SRuntimeHandle<SDeviceTag>;
using D3D10DDI_HRESOURCE = SDriverHandle<struct SResourceTag>;
using D3D10DDI_HRTRESOURCE = SRuntimeHandle<SResourceTag>;
using D3D10DDI_HSHADERRESOURCEVIEW = SDriverHandle<struct SShaderResourceViewTag>;
using D3D10DDI_HRTSHADERRESOURCEVIEW = SRuntimeHandle<SShaderResourceViewTag>;
using D3D10DDI_HRENDERTARGETVIEW = SDriverHandle<struct SRenderTargetViewTag>;
using D3D10DDI_HRTRENDERTARGETVIEW = SRuntimeHandle<SRenderTargetViewTag>;
using D3D10DDI_HDEPTHSTENCILVIEW = SDriverHandle<struct SDepthStencilViewTag>;
using D3D10DDI_HRTDEPTHSTENCILVIEW = SRuntimeHandle<SDepthStencilViewTag>;
using D3D10DDI_HELEMENTLAYOUT = SDriverHandle<struct SElementLayoutTag>;
using D3D10DDI_HRTELEMENTLAYOUT = SRuntimeHandle<SElementLayoutTag>;
using D3D10DDI_HBLENDSTATE = SDriverHandle<struct SBlendStateTag>;
using D3D10DDI_HRTBLENDSTATE = SRuntimeHandle<SBlendStateTag>;
using D3D10DDI_HDEPTHSTENCILSTATE = SDriverHandle<struct SDepthStencilStateTag>;
using D3D10DDI_HRTDEPTHSTENCILSTATE = SRuntimeHandle<SDepthStencilStateTag>;
using D3D10DDI_HRASTERIZERSTATE = SDriverHandle<struct SRasterizerStateTag>;
using D3D10DDI_HRTRASTERIZERSTATE = SRuntimeHandle<SRasterizerStateTag>;
using D3D10DDI_HSAMPLER = SDriverHandle<struct SSamplerTag>;
using D3D10DDI_HRTSAMPLER = SRuntimeHandle<SSamplerTag>;
using D3D10DDI_HSHADER = SDriverHandle<struct SShaderTag>;
using D3D10DDI_HRTSHADER = SRuntimeHandle<SShaderTag>;
using D3D10DDI_HQUERY = SDriverHandle<struct SQueryTag>;
using D3D10DDI_HRTQUERY = SRuntimeHandle<SQueryTag>;
using D3D11DDI_HUNORDEREDACCESSVIEW = SDriverHandle<struct SUnorderedAccessViewTag>;
using D3D11DDI_HRTUNORDEREDACCESSVIEW = SRuntimeHandle<SUnorderedAccessViewTag>;
using D3D11DDI_HCOMMANDLIST = SDriverHandle<struct SCommandListTag>;
using D3D11DDI_HRTCOMMANDLIST = SRuntimeHandle<SCommandListTag>;
using D3D10DDI_HRTCORELAYER = SRuntimeHandle<struct SCoreLayerTag>;
using D3D10DDI_HKMRESOURCE = D3DKMT_HANDLE;
