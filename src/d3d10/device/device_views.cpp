// The device's operations that create and destroy views, and bind those that shaders read and write.

#include "d3d10/device/device.h"
#include "d3d10/resources/resource_view.h"
#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/state/depth_auxiliary.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/buffer_state.h"

namespace D3D10 {
namespace {

using Orrin3D::ShaderStage;

// The count that leaves an append or consume view's hidden counter as it is.
constexpr uint32_t kKeepCount = 0xFFFFFFFF;

// Some processors cannot show the stencil of a 32-bit float depth buffer to a shader.
template <typename TArguments>
bool IsRefusedStencilView(const Platform::SAdapterInfo& adapter, const TArguments& arguments)
{
    const CResource* resource = CResource::FromHandle(arguments.hDrvResource);
    return adapter.Has(Platform::Workaround::NoStencilViewOfFloatDepth) &&
           arguments.Format == DXGI_FORMAT_X32_TYPELESS_G8X24_UINT && resource &&
           resource->Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL);
}

// The depth unit may keep the stencil of a combined depth format in a separate surface, and the shader reads it from
// the depth surface, which has to be brought up to date, each sample of a multisampled one as well.
bool ReadsStencilOfPackedDepth(const CResource& resource, const CView& view)
{
    const auto format = view.GetSurfaceState().GetFormat();
    return resource.Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL) &&
           (format == GetFormatInfo(DXGI_FORMAT_X24_TYPELESS_G8_UINT).HardwareFormat ||
            format == GetFormatInfo(DXGI_FORMAT_X32_TYPELESS_G8X24_UINT).HardwareFormat);
}

// Whether the depth unit keeps the resource's stencil in a surface of its own.
bool HasSeparateStencil(const CResource* resource)
{
    const Orrin3D::CSurfaceResource* surface =
        resource ? Orrin3D::AsSurface(&resource->GetHardwareResource()) : nullptr;
    const Orrin3D::SDepthAuxiliaryTable* table = surface ? surface->GetDepthAuxiliaryTable() : nullptr;
    return table && table->Mips[0].Stencil;
}

// Makes a view of the resource that `handle` names, and lets the surface of its stencil that the view may bring take
// what the resource already holds.
template <typename TMake>
auto MakeViewOfDepth(CDevice& device, D3D10DDI_HRESOURCE handle, TMake make)
{
    CResource* resource = CResource::FromHandle(handle);
    const bool hadStencil = HasSeparateStencil(resource);
    auto view = make();
    device.TakeStencilOfWrittenDepth(view ? resource : nullptr, hadStencil);
    return view;
}

bool WasLastWritten(const CResource& resource)
{
    const Orrin3D::BindingKind kind = resource.GetHardwareResource().Tracker().Kind;
    return kind == Orrin3D::BindingKind::Target || kind == Orrin3D::BindingKind::UnorderedAccess;
}

} // namespace

CRef<CResourceView> CDevice::CreateShaderResourceView(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                      CResourceView* source)
{
    if (IsRefusedStencilView(GetAdapter(), arguments)) {
        return nullptr;
    }
    return MakeViewOfDepth(*this, arguments.hDrvResource,
                           [&] { return CResourceView::CreateShaderResource(m_ResourceHost, arguments, source); });
}

CRef<CResourceView> CDevice::CreateShaderResourceView10_1(const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                          CResourceView* source)
{
    if (IsRefusedStencilView(GetAdapter(), arguments)) {
        return nullptr;
    }
    return MakeViewOfDepth(*this, arguments.hDrvResource,
                           [&] { return CResourceView::CreateShaderResource10_1(m_ResourceHost, arguments, source); });
}

CRef<CResourceView> CDevice::CreateShaderResourceView10(const D3D10DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                        CResourceView* source)
{
    if (IsRefusedStencilView(GetAdapter(), arguments)) {
        return nullptr;
    }
    return MakeViewOfDepth(*this, arguments.hDrvResource,
                           [&] { return CResourceView::CreateShaderResource10(m_ResourceHost, arguments, source); });
}

// An append or consume view starts with a count of 0. One that a deferred context makes of an existing view shares
// that view's count, which the recording leaves as it is.
CRef<CResourceView> CDevice::CreateUnorderedAccessView(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& arguments,
                                                       CResourceView* source)
{
    CRef<CResourceView> view = CResourceView::CreateUnorderedAccess(m_ResourceHost, arguments, source);
    if (view && view->HasCounter() && !source) {
        SetAppendConsumeCount(*view, 0);
    }
    return view;
}

CRef<CRenderTargetView> CDevice::CreateRenderTargetView(const D3D10DDIARG_CREATERENDERTARGETVIEW& arguments,
                                                        CRenderTargetView* source)
{
    return CRenderTargetView::Create(m_ResourceHost, arguments, source);
}

CRef<CDepthStencilView> CDevice::CreateDepthStencilView(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                        CDepthStencilView* source)
{
    return MakeViewOfDepth(*this, arguments.hDrvResource,
                           [&] { return CDepthStencilView::Create(m_ResourceHost, arguments, source); });
}

CRef<CDepthStencilView> CDevice::CreateDepthStencilView10(const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                          CDepthStencilView* source)
{
    return MakeViewOfDepth(*this, arguments.hDrvResource,
                           [&] { return CDepthStencilView::CreateFromDesc1(m_ResourceHost, arguments, source); });
}

void CDevice::DestroyShaderResourceView(CRef<CResourceView> view)
{
    if (view) {
        ResolveBeforeLastDepthView(*view);
    }
}

// A view that is still bound is forgotten with it, so that no later clear reaches through a dangling slot.
void CDevice::DestroyUnorderedAccessView(CRef<CResourceView> view)
{
    for (auto* slots : {&m_Outputs.PixelUavs, &m_Outputs.ComputeUavs}) {
        std::ranges::replace(*slots, view.Get(), static_cast<CResourceView*>(nullptr));
    }
}

void CDevice::DestroyRenderTargetView(CRef<CRenderTargetView>) {}

// The processor may still be writing through the view of a resource that the CPU waits for.
void CDevice::DestroyDepthStencilView(CRef<CDepthStencilView> view)
{
    if (!view) {
        return;
    }
    ResolveBeforeLastDepthView(*view);
    if (ResourceIsStagingBusy(&view->GetResource())) {
        static_cast<void>(Flush());
    }
}

// The resolves of a depth level draw through a view that goes with the level's last view, and a read of the resource
// afterwards has none to draw through: what the hierarchical depth alone holds is written out while there is one.
void CDevice::ResolveBeforeLastDepthView(CView& view)
{
    Orrin3D::CSurfaceState& state = view.GetSurfaceState();
    if (!Orrin3D::IsLastDepthAuxView(state)) {
        return;
    }
    const CPredicationPause unpredicated(*this);
    const CStatisticsPause pause(*this);
    static_cast<void>(RetryAfterFlush(
        [&] { return GetContext().GetClearProcessor().ResolveViewFastClear(&state, Orrin3D::DepthResolve::Depth); }));
}

// The next draw makes everything that was written visible to what reads it.
void CDevice::ShaderResourceViewReadAfterWriteHazard(CResourceView*)
{
    State().ResolveResourceHazard();
}

void CDevice::SetShaderResources(ShaderStage stage, uint32_t firstSlot, CList<CResourceView> views)
{
    for (uint32_t i = 0; i < views.size(); ++i) {
        CResourceView* view = views[i];
        if (view) {
            ResolveViewForRead(*view);
        }
        State().Bindings().SetShaderResource(view ? &view->GetSurfaceState() : nullptr, stage, firstSlot + i);
    }
}

void CDevice::VsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    SetShaderResources(ShaderStage::Vertex, firstSlot, views);
}

void CDevice::GsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    SetShaderResources(ShaderStage::Geometry, firstSlot, views);
}

void CDevice::PsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    SetShaderResources(ShaderStage::Pixel, firstSlot, views);
}

void CDevice::HsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    SetShaderResources(ShaderStage::Hull, firstSlot, views);
}

void CDevice::DsSetShaderResources(uint32_t firstSlot, CList<CResourceView> views)
{
    SetShaderResources(ShaderStage::Domain, firstSlot, views);
}

void CDevice::CsSetShaderResources(uint32_t slot, CResourceView* view)
{
    if (RecordsCpuCompute()) {
        NoteRecordedComputeView(slot, view);
    }
    SetShaderResources(ShaderStage::Compute, slot, CList<CResourceView>(&view, 1));
}

void CDevice::PsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount)
{
    SetUnorderedAccessView(ShaderStage::Pixel, slot, view, initialCount);
}

void CDevice::CsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount)
{
    if (RecordsCpuCompute()) {
        NoteRecordedUnorderedAccessView(slot, view, initialCount);
    }
    SetUnorderedAccessView(ShaderStage::Compute, slot, view, initialCount);
}

// What a shader writes through an unordered-access view no clear record sees. So the subresources count as written
// from binding to unbinding, and the clears take those bound at the time as written too.
void CDevice::SetUnorderedAccessView(ShaderStage stage, uint32_t slot, CResourceView* view, uint32_t initialCount)
{
    auto& slots = stage == ShaderStage::Compute ? m_Outputs.ComputeUavs : m_Outputs.PixelUavs;
    if (slot < slots.size()) {
        if (slots[slot]) {
            slots[slot]->MarkWritten();
        }
        slots[slot] = view;
    }
    Orrin3D::CSurfaceState* state = nullptr;
    if (view) {
        ResolveViewForRead(*view);
        view->MarkWritten();
        state = &view->GetSurfaceState();
    }
    Orrin3D::CBindingSetters bindings = State().Bindings();
    if (stage == ShaderStage::Compute) {
        bindings.SetComputeUnorderedAccessView(state, slot);
    } else {
        bindings.SetPixelUnorderedAccessView(state, slot);
    }
    if (view && view->HasCounter() && initialCount != kKeepCount) {
        SetAppendConsumeCount(*view, initialCount);
    }
}

// The count is written by a command of its own, outside the statistics. Without room after the flushes it is dropped.
void CDevice::SetAppendConsumeCount(CResourceView& view, uint32_t count)
{
    const CStatisticsPause pause(*this);
    Orrin3D::CPublicStateProcessor& state = State();
    static_cast<void>(RetryAfterFlush([&] {
        return GetContext().GetTransport().WriteCommands(
            state.GetSetStructureCountSize(), [&](Orrin3D::CCommandWriter& writer) {
                return state.SetStructureCount(writer, view.GetSurfaceState(), count);
            });
    }));
}

// The first view that needs a surface of the stencil makes it empty. What was written into the resource before lies in
// its memory, over which a read merges the surface's stencil, and which the depth unit does not test against: the
// surface takes it from there. The view may be made on any thread, so that waits for the immediate context's next
// operation, as the contents of a texture being made do; what is written afterwards reaches the surface as well.
void CDevice::TakeStencilOfWrittenDepth(CResource* resource, bool hadStencil)
{
    if (resource && !hadStencil && !IsDeferred() && HasSeparateStencil(resource)) {
        static_cast<void>(m_CreationContents.AddStencilToTake(*resource));
    }
}

void CDevice::TakeStencilFromMemory(CResource& resource)
{
    bool written = false;
    for (uint32_t subresource = 0; subresource < resource.GetSubresourceCount(); ++subresource) {
        written = written || resource.GetSubresourceRecord(subresource).State == ClearState::Written;
    }
    Orrin3D::CSurfaceResource* surface = Orrin3D::AsSurface(&resource.GetHardwareResource());
    if (!written || !surface) {
        return;
    }
    const CPredicationPause unpredicated(*this);
    const CStatisticsPause pause(*this);
    static_cast<void>(RetryAfterFlush([&] { return GetContext().GetClearProcessor().TakeStencilFromDepth(*surface); }));
}

// A depth buffer last drawn to keeps part of its contents in its hierarchical surface, and a packed stencil in a
// separate one; a shader reads neither. A pending fast clear of colour has to be written out as well.
void CDevice::ResolveViewForRead(CResourceView& view)
{
    // A resolve copies what the resource holds, so a texture's rows still waiting from its creation go in first: a
    // stencil merged for shaders before them would be read in place of the texture's own.
    WriteCreationContents();
    CResource& resource = view.GetResource();
    const auto resolve = [&](Orrin3D::DepthResolve kind) {
        const CPredicationPause unpredicated(*this);
        const CStatisticsPause pause(*this);
        static_cast<void>(RetryAfterFlush(
            [&] { return GetContext().GetClearProcessor().ResolveViewFastClear(&view.GetSurfaceState(), kind); }));
    };
    if (resource.Description().Has(D3D10_DDI_BIND_DEPTH_STENCIL) && WasLastWritten(resource)) {
        resolve(Orrin3D::DepthResolve::Depth);
    }
    ResolvePendingClear(resource);
    if (ReadsStencilOfPackedDepth(resource, view)) {
        resolve(Orrin3D::DepthResolve::Stencil);
    }
}

} // namespace D3D10
