// Operations not yet built. Each reports E_NOTIMPL until its own source file takes it over.
#include "d3d10/device/command_list.h"
#include "d3d10/device/device.h"
#include "d3d10/queries/query.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"

namespace D3D10 {

// Three creation methods differ in the structure that describes the view, one for each interface
// level, and share the CResourceView result. On failure they all leave an empty reference and a
// device error.
CRef<CResourceView> CDevice::CreateShaderResourceView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& /*arguments*/,
                                                      CResourceView* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CResourceView> CDevice::CreateShaderResourceView10_1(const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& /*arguments*/,
                                                          CResourceView* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CResourceView> CDevice::CreateShaderResourceView10(const D3D10DDIARG_CREATESHADERRESOURCEVIEW& /*arguments*/,
                                                        CResourceView* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

// An unordered access view has the same C++ type as a shader resource view. The compiler therefore
// can't catch one being passed where the other is meant.
CRef<CResourceView> CDevice::CreateUnorderedAccessView(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& /*arguments*/,
                                                       CResourceView* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CRenderTargetView> CDevice::CreateRenderTargetView(const D3D10DDIARG_CREATERENDERTARGETVIEW& /*arguments*/,
                                                        CRenderTargetView* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

// The 11 and 10 structures lead to the same CDepthStencilView type, so binding, clearing and
// destroying need one method each.
CRef<CDepthStencilView> CDevice::CreateDepthStencilView(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& /*arguments*/,
                                                        CDepthStencilView* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

CRef<CDepthStencilView> CDevice::CreateDepthStencilView10(const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& /*arguments*/,
                                                          CDepthStencilView* /*source*/)
{
    SetError(E_NOTIMPL);
    return {};
}

// The view arrives by value, so this parameter's hold on it ends with the call whether or not an
// error is set.
void CDevice::DestroyShaderResourceView(CRef<CResourceView> /*view*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DestroyUnorderedAccessView(CRef<CResourceView> /*view*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DestroyRenderTargetView(CRef<CRenderTargetView> /*view*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::DestroyDepthStencilView(CRef<CDepthStencilView> /*view*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::ShaderResourceViewReadAfterWriteHazard(CResourceView* /*view*/)
{
    SetError(E_NOTIMPL);
}

// Targets are set one index at a time, and the depth stencil view has its own method, so changing
// a full set of outputs takes several calls.
void CDevice::SetRenderTargetViews(uint32_t /*index*/, CRenderTargetView* /*view*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::SetDepthStencilView(CDepthStencilView* /*view*/)
{
    SetError(E_NOTIMPL);
}

// The initial count travels with the view in the same call, for the pixel stage here and for the
// compute stage below.
void CDevice::PsSetUnorderedAccessViews(uint32_t /*slot*/, CResourceView* /*view*/, uint32_t /*initialCount*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::CsSetUnorderedAccessViews(uint32_t /*slot*/, CResourceView* /*view*/, uint32_t /*initialCount*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::SoSetTargets(uint32_t /*slot*/, CResource* /*buffer*/, uint32_t /*offset*/)
{
    SetError(E_NOTIMPL);
}

// The rectangles are a span, which carries its own length and may be empty. An empty span and a
// filled one give the same result here.
void CDevice::ClearRenderTargetView(CRenderTargetView* /*view*/, const float /*color*/[4],
                                    std::span<const D3D10_DDI_RECT> /*rectangles*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::ClearDepthStencilView(CDepthStencilView* /*view*/, uint32_t /*flags*/, float /*depth*/,
                                    uint8_t /*stencil*/)
{
    SetError(E_NOTIMPL);
}

void CDevice::ClearUnorderedAccessViewFloat(CResourceView* /*view*/, const float /*values*/[4])
{
    SetError(E_NOTIMPL);
}

// Differs from the float form in the element type of its four values, so a caller picks the method
// by how the values are to be read.
void CDevice::ClearUnorderedAccessViewUint(CResourceView* /*view*/, const uint32_t /*values*/[4])
{
    SetError(E_NOTIMPL);
}

// Does nothing and sets no error, unlike its neighbours, so calling it leaves the device's error
// state alone.
void CDevice::MarkOutputsWritten() {}

} // namespace D3D10
