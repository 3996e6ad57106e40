#include "d3d10/cloaking/cloaking_device.h"

#include "d3d10/entry/interface_version.h"

namespace D3D10 {

template <CloakingKind Kind>
CCloakingDevice<Kind>::~CCloakingDevice()
{
    SetInner(nullptr);
    DestroyLockedDevice(m_Lock);
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::UsesCpuCompute(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments)
{
    return FamilyOfInterface(arguments.Interface) == InterfaceFamily::Direct3D11 &&
           adapter.Info.Has(Platform::Capability::CpuComputeShaders);
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::Initialize(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments)
{
    m_CpuCompute = UsesCpuCompute(adapter, arguments);
    const SCpuPaths paths = {.Geometry = Kind == CloakingKind::Switching, .Compute = m_CpuCompute};
    const HRESULT result = CreateLockedDevice(adapter, arguments, paths, m_Lock);
    if (FAILED(result)) {
        return result;
    }
    SetInner(m_Lock->pDevice.Get());
    return S_OK;
}

template class CCloakingDevice<CloakingKind::PassThrough>;
template class CCloakingDevice<CloakingKind::Switching>;

} // namespace D3D10
