/*
 * Builds the table of callbacks through which a driver reaches the runtime, and takes in what
 * arrives by it. The entries are plain functions, so the handle they receive has to lead to the
 * layer: it carries the object's address, and the layer must stay there while a driver holds it. A
 * request for bindings turns into a BoundState with a slot range and goes to the owner's
 * OnRefresh. Errors gather in a list under a lock until TakeErrors empties it.
 */
#include "host/runtime/core_layer.h"

#include "host/kernel/misuse.h"

#include <utility>

namespace Host {
namespace {

// The cast is valid only for handles made by CCoreLayer::Handle.
CCoreLayer& LayerOf(D3D10DDI_HRTCORELAYER handle)
{
    return *static_cast<CCoreLayer*>(handle.handle);
}

// The driver's call does not say which state it wants; that follows only from the table entry it
// used. As a template argument, the state gives each entry a function of its own.
template <BoundState kState>
void RefreshRange(D3D10DDI_HRTCORELAYER handle, uint32_t base, uint32_t count)
{
    // Calling an empty std::function would throw into the driver, so a layer without an owner's
    // callback reports misuse and returns.
    if (!LayerOf(handle).OnRefresh) {
        return ReportMisuse("the driver asked for bindings where there can be none");
    }
    LayerOf(handle).OnRefresh(kState, base, count);
}

template <BoundState kState>
void Refresh(D3D10DDI_HRTCORELAYER handle)
{
    RefreshRange<kState>(handle, 0, kAllBoundSlots);
}

// Entries whose signature has slots take RefreshRange, the others Refresh, which asks for the full
// range. Entries not assigned here start as null, and Callbacks fills in more of them.
D3D11DDI_CORELAYER_DEVICECALLBACKS RefreshCallbacks()
{
    D3D11DDI_CORELAYER_DEVICECALLBACKS table{};
    table.pfnStateVsConstBufCb = RefreshRange<BoundState::VsConstBuf>;
    table.pfnStatePsSrvCb = RefreshRange<BoundState::PsSrv>;
    table.pfnStatePsShaderCb = Refresh<BoundState::PsShader>;
    table.pfnStatePsSamplerCb = RefreshRange<BoundState::PsSampler>;
    table.pfnStateVsShaderCb = Refresh<BoundState::VsShader>;
    table.pfnStatePsConstBufCb = RefreshRange<BoundState::PsConstBuf>;
    table.pfnStateIaInputLayoutCb = Refresh<BoundState::IaInputLayout>;
    table.pfnStateIaVertexBufCb = RefreshRange<BoundState::IaVertexBuf>;
    table.pfnStateIaIndexBufCb = Refresh<BoundState::IaIndexBuf>;
    table.pfnStateGsConstBufCb = RefreshRange<BoundState::GsConstBuf>;
    table.pfnStateGsShaderCb = Refresh<BoundState::GsShader>;
    table.pfnStateIaPrimitiveTopologyCb = Refresh<BoundState::IaPrimitiveTopology>;
    table.pfnStateVsSrvCb = RefreshRange<BoundState::VsSrv>;
    table.pfnStateVsSamplerCb = RefreshRange<BoundState::VsSampler>;
    table.pfnStateGsSrvCb = RefreshRange<BoundState::GsSrv>;
    table.pfnStateGsSamplerCb = RefreshRange<BoundState::GsSampler>;
    table.pfnStateOmRenderTargetsCb = Refresh<BoundState::OmRenderTargets>;
    table.pfnStateOmBlendStateCb = Refresh<BoundState::OmBlendState>;
    table.pfnStateOmDepthStateCb = Refresh<BoundState::OmDepthState>;
    table.pfnStateRsRastStateCb = Refresh<BoundState::RsRastState>;
    table.pfnStateSoTargetsCb = Refresh<BoundState::SoTargets>;
    table.pfnStateRsViewportsCb = Refresh<BoundState::RsViewports>;
    table.pfnStateRsScissorCb = Refresh<BoundState::RsScissor>;
    table.pfnStateTextFilterSizeCb = Refresh<BoundState::TextFilterSize>;
    table.pfnStateHsSrvCb = RefreshRange<BoundState::HsSrv>;
    table.pfnStateHsShaderCb = Refresh<BoundState::HsShader>;
    table.pfnStateHsSamplerCb = RefreshRange<BoundState::HsSampler>;
    table.pfnStateHsConstBufCb = RefreshRange<BoundState::HsConstBuf>;
    table.pfnStateDsSrvCb = RefreshRange<BoundState::DsSrv>;
    table.pfnStateDsShaderCb = Refresh<BoundState::DsShader>;
    table.pfnStateDsSamplerCb = RefreshRange<BoundState::DsSampler>;
    table.pfnStateDsConstBufCb = RefreshRange<BoundState::DsConstBuf>;
    table.pfnStateCsSrvCb = RefreshRange<BoundState::CsSrv>;
    table.pfnStateCsUavCb = RefreshRange<BoundState::CsUav>;
    table.pfnStateCsShaderCb = Refresh<BoundState::CsShader>;
    table.pfnStateCsSamplerCb = RefreshRange<BoundState::CsSampler>;
    table.pfnStateCsConstBufCb = RefreshRange<BoundState::CsConstBuf>;
    return table;
}

} // namespace

const D3D11DDI_CORELAYER_DEVICECALLBACKS& CCoreLayer::Callbacks()
{
    // Built once, at the first call, and shared by all layers, which works because the entries
    // reach their layer through the handle alone. The lambdas stand inside a member function since
    // they use private members.
    static const D3D11DDI_CORELAYER_DEVICECALLBACKS callbacks = [] {
        D3D11DDI_CORELAYER_DEVICECALLBACKS table = RefreshCallbacks();
        table.pfnSetErrorCb = [](D3D10DDI_HRTCORELAYER handle, HRESULT error) {
            const std::lock_guard lock(LayerOf(handle).m_ErrorLock);
            LayerOf(handle).m_Errors.push_back(error);
        };
        table.pfnPerformAmortizedProcessingCb = [](D3D10DDI_HRTCORELAYER handle) {
            ++LayerOf(handle).m_AmortizedProcessingCount;
        };
        // This runtime never defers a destruction.
        table.pfnDisableDeferredStagingResourceDestruction = [](D3D10DDI_HRTCORELAYER) {};
        return table;
    }();
    return callbacks;
}

std::vector<HRESULT> CCoreLayer::TakeErrors()
{
    const std::lock_guard lock(m_ErrorLock);
    // The exchange leaves the list empty, so an error is handed out once.
    return std::exchange(m_Errors, {});
}

} // namespace Host
