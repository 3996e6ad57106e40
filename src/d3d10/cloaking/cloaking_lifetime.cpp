// The state objects that the cloaking devices keep a description of, and every destruction. A switching device never
// pulls an object from under queued work: views and resources wait for it, and the other objects go behind it as
// ordered tasks that release them once the earlier draws have issued their work.
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/instantiate_both_kinds.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"
#include "d3d10/tasks/hw_state_tasks.h"

#include <memory>
#include <new>

namespace D3D10 {

namespace {

template <typename TDescription>
std::unique_ptr<TDescription> CopyOf(const TDescription& description)
{
    return std::unique_ptr<TDescription>(new (std::nothrow) TDescription(description));
}

} // namespace

template <CloakingKind Kind>
CRef<CBlendState> CCloakingDevice<Kind>::CreateBlendState(const D3D10_1_DDI_BLEND_DESC& description)
{
    return UnderLock([&](IDevice& inner) { return inner.CreateBlendState(description); });
}

template <CloakingKind Kind>
CRef<CBlendState> CCloakingDevice<Kind>::CreateBlendState10(const D3D10_DDI_BLEND_DESC& description)
{
    return UnderLock([&](IDevice& inner) { return inner.CreateBlendState10(description); });
}

template <CloakingKind Kind>
CRef<CDepthStencilState> CCloakingDevice<Kind>::CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description)
{
    CRef<CDepthStencilState> state =
        UnderLock([&](IDevice& inner) { return inner.CreateDepthStencilState(description); });
    if (Kind == CloakingKind::Switching && state) {
        state->CpuDescription = CopyOf(description);
    }
    return state;
}

template <CloakingKind Kind>
CRef<CRasterState> CCloakingDevice<Kind>::CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& description)
{
    CRef<CRasterState> state = UnderLock([&](IDevice& inner) { return inner.CreateRasterizerState(description); });
    if (Kind == CloakingKind::Switching && state) {
        state->CpuDescription = CopyOf(description);
    }
    return state;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyShaderResourceView(CRef<CResourceView> view)
{
    Synchronize();
    CForwardingDevice::DestroyShaderResourceView(std::move(view));
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyUnorderedAccessView(CRef<CResourceView> view)
{
    Synchronize();
    CForwardingDevice::DestroyUnorderedAccessView(std::move(view));
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyRenderTargetView(CRef<CRenderTargetView> view)
{
    Synchronize();
    CForwardingDevice::DestroyRenderTargetView(std::move(view));
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyDepthStencilView(CRef<CDepthStencilView> view)
{
    Synchronize();
    CForwardingDevice::DestroyDepthStencilView(std::move(view));
}

// A task that cannot be made, or that the ordered list has no room for, would leave the object either leaked or
// released under queued work that still reads it: the device waits for that work instead and releases it now.
template <CloakingKind Kind>
template <typename TTask, typename TObject, typename TDestroy>
void CCloakingDevice<Kind>::DestroyBehindQueuedWork(CRef<TObject> object, TDestroy destroy)
{
    if (!m_Synchronous) {
        // The tasks' allocator answers null without memory, and the object stays ours.
        if (auto* task = new TTask(m_SequenceNumber, std::move(object))) {
            if (m_StateTasks->Push(*task)) {
                return;
            }
            Synchronize();
            task->Execute(*m_Lock, *m_HWGPState);
            delete task;
            return;
        }
        Synchronize();
    }
    destroy(std::move(object));
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyBlendState(CRef<CBlendState> state)
{
    DestroyBehindQueuedWork<CHWDestroyBlendStateTask>(
        std::move(state), [&](CRef<CBlendState> held) { CForwardingDevice::DestroyBlendState(std::move(held)); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyDepthStencilState(CRef<CDepthStencilState> state)
{
    DestroyBehindQueuedWork<CHWDestroyDepthStencilStateTask>(std::move(state), [&](CRef<CDepthStencilState> held) {
        CForwardingDevice::DestroyDepthStencilState(std::move(held));
    });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyRasterizerState(CRef<CRasterState> state)
{
    DestroyBehindQueuedWork<CHWDestroyRasterStateTask>(
        std::move(state), [&](CRef<CRasterState> held) { CForwardingDevice::DestroyRasterizerState(std::move(held)); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroySampler(CRef<CSamplerState> sampler)
{
    DestroyBehindQueuedWork<CHWDestroySamplerStateTask>(std::move(sampler), [&](CRef<CSamplerState> held) {
        if (held) {
            held->CpuSampler.Reset();
        }
        CForwardingDevice::DestroySampler(std::move(held));
    });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyElementLayout(CRef<CElementLayout> layout)
{
    DestroyBehindQueuedWork<CHWDestroyElementLayoutTask>(std::move(layout), [&](CRef<CElementLayout> held) {
        if (held) {
            held->CpuLayout.Reset();
        }
        CForwardingDevice::DestroyElementLayout(std::move(held));
    });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DestroyShader(CRef<CShader> shader)
{
    DestroyBehindQueuedWork<CHWDestroyShaderTask>(std::move(shader), [&](CRef<CShader> held) {
        if (held) {
            held->CpuShader.Reset();
        }
        CForwardingDevice::DestroyShader(std::move(held));
    });
}

INSTANTIATE_FOR_BOTH_KINDS(CRef<CBlendState>, CreateBlendState, const D3D10_1_DDI_BLEND_DESC&)
INSTANTIATE_FOR_BOTH_KINDS(CRef<CBlendState>, CreateBlendState10, const D3D10_DDI_BLEND_DESC&)
INSTANTIATE_FOR_BOTH_KINDS(CRef<CDepthStencilState>, CreateDepthStencilState, const D3D10_DDI_DEPTH_STENCIL_DESC&)
INSTANTIATE_FOR_BOTH_KINDS(CRef<CRasterState>, CreateRasterizerState, const D3D10_DDI_RASTERIZER_DESC&)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyShaderResourceView, CRef<CResourceView>)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyUnorderedAccessView, CRef<CResourceView>)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyRenderTargetView, CRef<CRenderTargetView>)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyDepthStencilView, CRef<CDepthStencilView>)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyBlendState, CRef<CBlendState>)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyDepthStencilState, CRef<CDepthStencilState>)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyRasterizerState, CRef<CRasterState>)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroySampler, CRef<CSamplerState>)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyElementLayout, CRef<CElementLayout>)
INSTANTIATE_FOR_BOTH_KINDS(void, DestroyShader, CRef<CShader>)

} // namespace D3D10
