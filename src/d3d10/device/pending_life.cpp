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

// The device output isn't written, so it keeps what it held before the call. The HRESULT, not the
// reference, tells a caller whether a device exists.
HRESULT CDevice::Create(const SAdapter& /*adapter*/, const D3D10DDIARG_CREATEDEVICE& /*arguments*/,
                        CRef<IDevice>& /*device*/)
{
    return E_NOTIMPL;
}

// The code goes back as the return value and SetError isn't called, so a failed present leaves the
// device's reported error as it was.
HRESULT CDevice::Present(DXGI_DDI_FLIP_INTERVAL_TYPE /*interval*/, void* /*dxgiContext*/, CResource* /*surface*/,
                         CResource* /*destination*/)
{
    return E_NOTIMPL;
}

HRESULT CDevice::GetGammaCaps(DXGI_GAMMA_CONTROL_CAPABILITIES& /*capabilities*/)
{
    return E_NOTIMPL;
}

HRESULT CDevice::SetDisplayMode(CResource& /*primary*/)
{
    return E_NOTIMPL;
}

HRESULT CDevice::SetResourcePriority(const DXGI_DDI_ARG_SETRESOURCEPRIORITY& /*arguments*/)
{
    return E_NOTIMPL;
}

HRESULT CDevice::QueryResourceResidency(const DXGI_DDI_ARG_QUERYRESOURCERESIDENCY& /*arguments*/)
{
    return E_NOTIMPL;
}

HRESULT CDevice::RotateResourceIdentities(const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES& /*arguments*/)
{
    return E_NOTIMPL;
}

// The return type has no place for an HRESULT, so the reason goes through SetError and the caller
// sees an empty reference.
CRef<CResource> CDevice::CreateIndicatorTexture(IndicatorKind /*kind*/)
{
    SetError(E_NOTIMPL);
    return {};
}

HRESULT CDevice::CreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& /*arguments*/,
                                       CRef<IDevice>& /*context*/)
{
    return E_NOTIMPL;
}

// Takes an existing IDevice, not a CRef to fill as in CreateDeferredContext; the object is left
// unchanged on failure.
HRESULT CDevice::RecycleCreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& /*arguments*/,
                                              IDevice& /*context*/)
{
    return E_NOTIMPL;
}

HRESULT CDevice::ReinitializeDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& /*arguments*/)
{
    return E_NOTIMPL;
}

// The caller gets an empty list reference, which it must test before passing the list on to a
// method that takes CCommandList&.
CRef<CCommandList> CDevice::DetachCommandList()
{
    SetError(E_NOTIMPL);
    return {};
}

void CDevice::AbandonCommandList()
{
    SetError(E_NOTIMPL);
}

CRef<CCommandList> CDevice::CreateCommandList()
{
    SetError(E_NOTIMPL);
    return {};
}

HRESULT CDevice::PrepareCommandList(CCommandList& /*list*/)
{
    return E_NOTIMPL;
}

HRESULT CDevice::CommandListExecute(CCommandList& /*list*/)
{
    return E_NOTIMPL;
}

// Zero means that no support bit is set. No error is reported, so to the caller it is an ordinary
// answer for any format.
uint32_t CDevice::CheckFormatSupport(DXGI_FORMAT /*format*/)
{
    return 0;
}

// Zero quality levels is how Direct3D says that a format can't be used with a sample count. It is
// returned even for a sample count of 1.
uint32_t CDevice::CheckMultisampleQualityLevels(DXGI_FORMAT /*format*/, uint32_t /*sampleCount*/)
{
    return 0;
}

} // namespace D3D10
