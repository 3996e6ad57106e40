// The runtime's own side of a device or deferred context: its error log, and the driver's requests for bindings.
#pragma once

#include "platform/ddi/core_layer_callbacks.h"

#include <functional>
#include <mutex>
#include <vector>

namespace Host {

// What the driver can ask to have sent again.
enum class BoundState {
    VsConstBuf,
    PsSrv,
    PsShader,
    PsSampler,
    VsShader,
    PsConstBuf,
    IaInputLayout,
    IaVertexBuf,
    IaIndexBuf,
    GsConstBuf,
    GsShader,
    IaPrimitiveTopology,
    VsSrv,
    VsSampler,
    GsSrv,
    GsSampler,
    OmRenderTargets,
    OmBlendState,
    OmDepthState,
    RsRastState,
    SoTargets,
    RsViewports,
    RsScissor,
    TextFilterSize,
    HsSrv,
    HsShader,
    HsSampler,
    HsConstBuf,
    DsSrv,
    DsShader,
    DsSampler,
    DsConstBuf,
    CsSrv,
    CsUav,
    CsShader,
    CsSampler,
    CsConstBuf,
};

class CCoreLayer {
public:
    D3D10DDI_HRTCORELAYER Handle() { return {this}; }

    // The Direct3D 10 table is the beginning of this one.
    static const D3D11DDI_CORELAYER_DEVICECALLBACKS& Callbacks();

    // The owner, who knows the bindings, sends them to the driver from here. State without slots comes with base 0 and
    // kAllBoundSlots. A request that nobody answers is reported as misuse.
    std::function<void(BoundState state, uint32_t base, uint32_t count)> OnRefresh;

    // The errors reported since the last call, oldest first.
    std::vector<HRESULT> TakeErrors();

    uint32_t AmortizedProcessingCount() const { return m_AmortizedProcessingCount; }

private:
    std::mutex m_ErrorLock; // The driver's worker threads report errors too.
    std::vector<HRESULT> m_Errors;
    uint32_t m_AmortizedProcessingCount = 0;
};

} // namespace Host
