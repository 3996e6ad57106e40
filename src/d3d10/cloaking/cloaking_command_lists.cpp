// Deferred contexts and command lists of the cloaking devices. The switching device records no command lists and
// makes no deferred contexts, as the adapter offers none and the runtime records them itself: a request for a context
// is refused with E_OUTOFMEMORY rather than answered with a context that does not exist, and the list operations
// answer no object and S_OK. The pass-through device hands them to the inner device.
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/instantiate_both_kinds.h"
#include "d3d10/device/command_list.h"

namespace D3D10 {

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::CreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments,
                                                     CRef<IDevice>& context)
{
    if constexpr (Kind == CloakingKind::Switching) {
        context.Reset();
        return E_OUTOFMEMORY;
    }
    return CForwardingDevice::CreateDeferredContext(arguments, context);
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::RecycleCreateDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments,
                                                            IDevice& context)
{
    if constexpr (Kind == CloakingKind::Switching) {
        return E_OUTOFMEMORY;
    }
    return CForwardingDevice::RecycleCreateDeferredContext(arguments, context);
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::ReinitializeDeferredContext(const D3D11DDIARG_CREATEDEFERREDCONTEXT& arguments)
{
    if constexpr (Kind == CloakingKind::Switching) {
        return S_OK;
    }
    return CForwardingDevice::ReinitializeDeferredContext(arguments);
}

template <CloakingKind Kind>
CRef<CCommandList> CCloakingDevice<Kind>::DetachCommandList()
{
    if constexpr (Kind == CloakingKind::Switching) {
        return nullptr;
    }
    return CForwardingDevice::DetachCommandList();
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::AbandonCommandList()
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::AbandonCommandList();
    }
}

template <CloakingKind Kind>
CRef<CCommandList> CCloakingDevice<Kind>::CreateCommandList()
{
    if constexpr (Kind == CloakingKind::Switching) {
        return nullptr;
    }
    return CForwardingDevice::CreateCommandList();
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::PrepareCommandList(CCommandList& list)
{
    if constexpr (Kind == CloakingKind::Switching) {
        return S_OK;
    }
    return CForwardingDevice::PrepareCommandList(list);
}

template <CloakingKind Kind>
HRESULT CCloakingDevice<Kind>::CommandListExecute(CCommandList& list)
{
    if constexpr (Kind == CloakingKind::Switching) {
        return S_OK;
    }
    return CForwardingDevice::CommandListExecute(list);
}

INSTANTIATE_FOR_BOTH_KINDS(HRESULT, CreateDeferredContext, const D3D11DDIARG_CREATEDEFERREDCONTEXT&, CRef<IDevice>&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, RecycleCreateDeferredContext, const D3D11DDIARG_CREATEDEFERREDCONTEXT&, IDevice&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, ReinitializeDeferredContext, const D3D11DDIARG_CREATEDEFERREDCONTEXT&)
INSTANTIATE_FOR_BOTH_KINDS(CRef<CCommandList>, DetachCommandList)
INSTANTIATE_FOR_BOTH_KINDS(void, AbandonCommandList)
INSTANTIATE_FOR_BOTH_KINDS(CRef<CCommandList>, CreateCommandList)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, PrepareCommandList, CCommandList&)
INSTANTIATE_FOR_BOTH_KINDS(HRESULT, CommandListExecute, CCommandList&)

} // namespace D3D10
