// The runtime's own callbacks: error reports, and requests to send bindings to the driver again.
#pragma once

#include "platform/ddi/base_types.h"

using PFND3D10DDI_STATE_CB = void (*)(D3D10DDI_HRTCORELAYER);

// A count of kAllBoundSlots asks for every slot that is bound.
using PFND3D10DDI_STATE_RANGE_CB = void (*)(D3D10DDI_HRTCORELAYER, uint32_t base, uint32_t count);
inline constexpr uint32_t kAllBoundSlots = 0xFFFFFFFF;

struct D3D10DDI_CORELAYER_DEVICECALLBACKS {
    void (*pfnSetErrorCb)(D3D10DDI_HRTCORELAYER, HRESULT);
    PFND3D10DDI_STATE_RANGE_CB pfnStateVsConstBufCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStatePsSrvCb;
    PFND3D10DDI_STATE_CB pfnStatePsShaderCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStatePsSamplerCb;
    PFND3D10DDI_STATE_CB pfnStateVsShaderCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStatePsConstBufCb;
    PFND3D10DDI_STATE_CB pfnStateIaInputLayoutCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateIaVertexBufCb;
    PFND3D10DDI_STATE_CB pfnStateIaIndexBufCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateGsConstBufCb;
    PFND3D10DDI_STATE_CB pfnStateGsShaderCb;
    PFND3D10DDI_STATE_CB pfnStateIaPrimitiveTopologyCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateVsSrvCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateVsSamplerCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateGsSrvCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateGsSamplerCb;
    PFND3D10DDI_STATE_CB pfnStateOmRenderTargetsCb;
    PFND3D10DDI_STATE_CB pfnStateOmBlendStateCb;
    PFND3D10DDI_STATE_CB pfnStateOmDepthStateCb;
    PFND3D10DDI_STATE_CB pfnStateRsRastStateCb;
    PFND3D10DDI_STATE_CB pfnStateSoTargetsCb;
    PFND3D10DDI_STATE_CB pfnStateRsViewportsCb;
    PFND3D10DDI_STATE_CB pfnStateRsScissorCb;
    PFND3D10DDI_STATE_CB pfnDisableDeferredStagingResourceDestruction;
    PFND3D10DDI_STATE_CB pfnStateTextFilterSizeCb;
};

struct D3D11DDI_CORELAYER_DEVICECALLBACKS : D3D10DDI_CORELAYER_DEVICECALLBACKS {
    PFND3D10DDI_STATE_RANGE_CB pfnStateHsSrvCb;
    PFND3D10DDI_STATE_CB pfnStateHsShaderCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateHsSamplerCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateHsConstBufCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateDsSrvCb;
    PFND3D10DDI_STATE_CB pfnStateDsShaderCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateDsSamplerCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateDsConstBufCb;
    PFND3D10DDI_STATE_CB pfnPerformAmortizedProcessingCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateCsSrvCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateCsUavCb;
    PFND3D10DDI_STATE_CB pfnStateCsShaderCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateCsSamplerCb;
    PFND3D10DDI_STATE_RANGE_CB pfnStateCsConstBufCb;
};

static_assert(sizeof(D3D10DDI_CORELAYER_DEVICECALLBACKS) == 26 * sizeof(void*));
static_assert(sizeof(D3D11DDI_CORELAYER_DEVICECALLBACKS) == 40 * sizeof(void*));
