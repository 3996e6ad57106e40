// Binding, and sending bindings again. What a binding replaces stays alive until the driver has let go of it.

#include "host/runtime/context.h"

#include <utility>

namespace Host {
namespace {

using Table = D3D11DDI_DEVICEFUNCS;

// One shader stage's entries in the driver's table, kept as pointers to members so that the same
// constants work with whichever table Functions() returns. The BoundState fields serve the other
// direction: RefreshStage compares a driver's request with them to find the stage and the kind of
// binding.
struct SStageEntries {
    PFND3D10DDI_SETSHADER Table::*SetShader;
    PFND3D10DDI_SETSHADERWITHIFACES Table::*SetShaderWithIfaces;
    PFND3D10DDI_SETCONSTANTBUFFERS Table::*SetConstantBuffers;
    PFND3D10DDI_SETSHADERRESOURCES Table::*SetShaderResources;
    PFND3D10DDI_SETSAMPLERS Table::*SetSamplers;
    BoundState Shader, ConstantBuffers, Views, Samplers;
};

// Pastes the stage prefix into the names, so that STAGE_ENTRIES(Ps) gives &Table::pfnPsSetShader,
// BoundState::PsSrv and so on. The initializers are positional and must keep the order of the
// fields in SStageEntries.
#define STAGE_ENTRIES(Prefix)                                                                                          \
    {                                                                                                                  \
        &Table::pfn##Prefix##SetShader, &Table::pfn##Prefix##SetShaderWithIfaces,                                      \
            &Table::pfn##Prefix##SetConstantBuffers, &Table::pfn##Prefix##SetShaderResources,                          \
            &Table::pfn##Prefix##SetSamplers, BoundState::Prefix##Shader, BoundState::Prefix##ConstBuf,                \
            BoundState::Prefix##Srv, BoundState::Prefix##Sampler                                                       \
    }

// By Stage.
constexpr SStageEntries kStageEntries[] = {STAGE_ENTRIES(Ps), STAGE_ENTRIES(Vs), STAGE_ENTRIES(Gs),
                                           STAGE_ENTRIES(Hs), STAGE_ENTRIES(Ds), STAGE_ENTRIES(Cs)};
#undef STAGE_ENTRIES

// Holds only while the values of Stage count from zero in the order of kStageEntries. RefreshStage
// relies on the same order when it turns a position in the table back into a Stage.
const SStageEntries& EntriesOf(Stage stage)
{
    return kStageEntries[static_cast<size_t>(stage)];
}

uint32_t CountOf(const auto& list)
{
    return static_cast<uint32_t>(list.size());
}

// How many slots at the end of the previous list the new one no longer covers, which the driver
// has to empty. From 5 entries to 2 this gives 5 - 2 = 3; from 2 to 5 it gives 2 - 2 = 0, as the
// minimum keeps the unsigned subtraction from wrapping.
uint32_t ClearCount(const auto& previous, const auto& present)
{
    return CountOf(previous) - std::min(CountOf(previous), CountOf(present));
}

// Visits only slots that have an entry, even if the entry holds an empty object. The visitors in
// this file assign to slots that are already there, so the container gains no entries while it is
// walked.
void ForSlots(const auto& slots, uint32_t base, uint32_t count, auto visit)
{
    for (const auto& [slot, bound] : slots) {
        // The test subtracts instead of adding base and count, whose sum could wrap. With base 4
        // and count 3, slots 4, 5 and 6 pass.
        if (slot >= base && slot - base < count) {
            visit(slot, bound);
        }
    }
}

} // namespace

CContext::CContext(Interface interface) : m_Interface(interface)
{
    // The callback captures this, so it is good only while the context stays at the same address.
    m_CoreLayer.OnRefresh = [this](BoundState state, uint32_t base, uint32_t count) {
        // The request arrives through a callback that the driver called, so a CDriverError must
        // not unwind through the driver's frames. It goes into the core layer's error list
        // instead, where TakeErrors finds it.
        try {
            Refresh(state, base, count);
        } catch (const CDriverError& error) {
            CCoreLayer::Callbacks().pfnSetErrorCb(m_CoreLayer.Handle(), error.Result);
        }
    };
}

void CContext::SetShader(Stage stage, const CShader& shader)
{
    // While a recording is open, Records keeps the lambda and returns true, and neither the driver
    // nor m_Bound is touched until the list runs. The lambda captures copies because it outlives
    // the arguments. The other setters begin in the same way.
    if (Records([=](CContext& context) { context.SetShader(stage, shader); })) {
        return;
    }
    SStageBindings& bound = m_Bound.Stages[stage];
    // The old shader lives in this local until the function returns, which is after the driver has
    // been given the new one. The explicit copy matters as well: RefreshStage passes bound.Shader
    // itself, and the exchange would otherwise move from the object it then assigns from.
    const CShader previous = std::exchange(bound.Shader, CShader(shader));
    // Empty Tables tell RefreshStage to resend through this overload, so tables left over from an
    // earlier shader with class instances must go.
    bound.Tables.clear();
    bound.Data.clear();
    Call("SetShader", Functions().*EntriesOf(stage).SetShader, bound.Shader);
}

void CContext::SetShader(const CShader& shader, std::span<const uint32_t> tables,
                         std::span<const D3D11DDIARG_POINTERDATA> data)
{
    // The spans own nothing, so a recorded call needs vectors of its own.
    if (Records([=, tables = std::vector(tables.begin(), tables.end()), data = std::vector(data.begin(), data.end())](
                    CContext& context) { context.SetShader(shader, tables, data); })) {
        return;
    }
    // The stage comes from the shader, so this overload cannot unbind one. ClearState uses the
    // overload that names the stage.
    SStageBindings& bound = m_Bound.Stages[shader.GetStage()];
    const CShader previous = std::exchange(bound.Shader, CShader(shader));
    // The spans must not point into bound.Tables or bound.Data, since assign overwrites the
    // storage it would be reading.
    bound.Tables.assign(tables.begin(), tables.end());
    bound.Data.assign(data.begin(), data.end());
    Call("SetShaderWithIfaces", Functions().*EntriesOf(shader.GetStage()).SetShaderWithIfaces, shader, CountOf(tables),
         tables.data(), data.data());
}

// Splits the instances into two parallel lists, where entry i of both describes instance i.
// Recording and binding happen in the overload that it ends with.
void CContext::SetShader(const CShader& shader, std::span<const Shader::SClassInstance> instances)
{
    std::vector<uint32_t> tables;
    std::vector<D3D11DDIARG_POINTERDATA> data;
    for (const Shader::SClassInstance& instance : instances) {
        tables.push_back(instance.FunctionTable);
        D3D11DDIARG_POINTERDATA place = {};
        place.uCBID = instance.This[0];
        place.uCBOffset = instance.This[1];
        place.uBaseTex = instance.This[2];
        place.uBaseSamp = instance.This[3];
        data.push_back(place);
    }
    SetShader(shader, tables, data);
}

void CContext::SetConstantBuffer(Stage stage, uint32_t slot, const CResource& buffer)
{
    if (Records([=](CContext& context) { context.SetConstantBuffer(stage, slot, buffer); })) {
        return;
    }
    const D3D10DDI_HRESOURCE handle = Local(buffer);
    Call("SetConstantBuffers", Functions().*EntriesOf(stage).SetConstantBuffers, slot, 1u, &handle);
    // Stored only after the call, so the buffer that was in the slot is held by m_Bound until the
    // driver has its replacement. Unbinding stores an empty buffer and leaves the slot's entry in
    // place.
    m_Bound.Stages[stage].ConstantBuffers[slot] = buffer;
}

void CContext::SetShaderResource(Stage stage, uint32_t slot, const CShaderResourceView& view)
{
    SetShaderResources(stage, slot, {view});
}

// Binds one unbroken run of slots in a single driver call: two views with first at 3 fill slots 3
// and 4.
void CContext::SetShaderResources(Stage stage, uint32_t first, const std::vector<CShaderResourceView>& views)
{
    if (Records([=](CContext& context) { context.SetShaderResources(stage, first, views); })) {
        return;
    }
    std::vector<D3D10DDI_HSHADERRESOURCEVIEW> handles;
    for (const CShaderResourceView& view : views) {
        // The exchange takes the mark off the resource, so a write is reported to the driver once,
        // at the first binding that reads it. If two views in the list share a written resource,
        // only the first raises the hazard. Empty views are skipped here but still get a handle
        // below, which is how a slot is cleared.
        if (view && std::exchange(view.Object()->Resource->IsWrittenAsOutput, false)) {
            Call("ReadAfterWriteHazard", Functions().pfnShaderResourceViewReadAfterWriteHazard, view,
                 CResource(view.Object()->Resource));
        }
        handles.push_back(Local(view));
    }
    Call("SetShaderResources", Functions().*EntriesOf(stage).SetShaderResources, first, CountOf(handles),
         handles.data());
    // The views replaced here stay referenced until this point, past the driver call.
    for (uint32_t i = 0; i < views.size(); ++i) {
        m_Bound.Stages[stage].Views[first + i] = views[i];
    }
}

void CContext::SetSampler(Stage stage, uint32_t slot, const CSampler& sampler)
{
    if (Records([=](CContext& context) { context.SetSampler(stage, slot, sampler); })) {
        return;
    }
    const D3D10DDI_HSAMPLER handle = Local(sampler);
    Call("SetSamplers", Functions().*EntriesOf(stage).SetSamplers, slot, 1u, &handle);
    m_Bound.Stages[stage].Samplers[slot] = sampler;
}

// Compute has a driver entry of its own for these views. The graphics side sets them together with
// the render targets, so there the change goes out through SendOutputs.
void CContext::SetUnorderedAccessView(Stage stage, uint32_t slot, const CUnorderedAccessView& view, uint32_t counter)
{
    if (Records([=](CContext& context) { context.SetUnorderedAccessView(stage, slot, view, counter); })) {
        return;
    }
    NoteWritten(view.Object());
    const D3D11DDI_HUNORDEREDACCESSVIEW handle = Local(view);
    // Copies the view first because RefreshStage passes the very object stored in this slot. The
    // slot is updated before the call since SendOutputs reads the views from m_Bound, and previous
    // keeps the old view alive until the driver has heard.
    const auto previous = std::exchange(m_Bound.Stages[stage].UnorderedAccessViews[slot], CUnorderedAccessView(view));
    if (stage == Stage::Compute) {
        Call("CsSetUnorderedAccessViews", Functions().pfnCsSetUnorderedAccessViews, slot, 1u, &handle, &counter);
    } else {
        // No render target goes away, hence a clear count of 0. Only this slot has a counter in
        // the map; the other bound views are sent with kKeepCounter.
        SendOutputs(0, {{slot, counter}});
    }
}

void CContext::SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology)
{
    if (Records([=](CContext& context) { context.SetTopology(topology); })) {
        return;
    }
    // The assignment within the argument stores the topology before the driver is called.
    Call("IaSetTopology", Functions().pfnIaSetTopology, m_Bound.Topology = topology);
}

void CContext::SetInputLayout(const CElementLayout& layout)
{
    if (Records([=](CContext& context) { context.SetInputLayout(layout); })) {
        return;
    }
    Call("IaSetInputLayout", Functions().pfnIaSetInputLayout, layout);
    m_Bound.Layout = layout;
}

void CContext::SetVertexBuffer(uint32_t slot, const CResource& buffer, uint32_t stride, uint32_t offset)
{
    if (Records([=](CContext& context) { context.SetVertexBuffer(slot, buffer, stride, offset); })) {
        return;
    }
    // Comes before the binding, so that the driver hears of a pending write to the buffer before
    // it is told to read from it.
    NoteRead(buffer);
    const D3D10DDI_HRESOURCE handle = Local(buffer);
    Call("IaSetVertexBuffers", Functions().pfnIaSetVertexBuffers, slot, 1u, &handle, &stride, &offset);
    // Stride and offset are kept beside the buffer because Refresh has to send all three again.
    m_Bound.VertexBuffers[slot] = {buffer, stride, offset};
}

void CContext::SetIndexBuffer(const CResource& buffer, DXGI_FORMAT format, uint32_t offset)
{
    if (Records([=](CContext& context) { context.SetIndexBuffer(buffer, format, offset); })) {
        return;
    }
    NoteRead(buffer);
    Call("IaSetIndexBuffer", Functions().pfnIaSetIndexBuffer, buffer, format, offset);
    m_Bound.IndexBuffer = buffer;
    m_Bound.IndexFormat = format;
    m_Bound.IndexOffset = offset;
}

void CContext::SetStreamOutputTargets(std::vector<CResource> buffers, uint32_t offset)
{
    // The offsets are sized from the list before it is moved away. Every buffer gets the same
    // offset.
    std::vector<uint32_t> offsets(buffers.size(), offset);
    SetStreamOutputTargets(std::move(buffers), std::move(offsets));
}

void CContext::SetStreamOutputTargets(std::vector<CResource> buffers, std::vector<uint32_t> offsets)
{
    if (Records([=](CContext& context) { context.SetStreamOutputTargets(buffers, offsets); })) {
        return;
    }
    // The driver reads one offset for each buffer, so a short list is filled with zeros and a long
    // one is cut. Three buffers with the offsets {16} are sent with {16, 0, 0}.
    offsets.resize(buffers.size(), 0);
    std::vector<D3D10DDI_HRESOURCE> handles;
    for (const CResource& buffer : buffers) {
        handles.push_back(Local(buffer));
        NoteWritten(buffer.Object());
    }
    // ClearCount needs the old list, so m_Bound may be replaced only after this call. That also
    // keeps the old buffers alive during it.
    Call("SoSetTargets", Functions().pfnSoSetTargets, CountOf(buffers),
         ClearCount(m_Bound.StreamOutputTargets, buffers), handles.data(), offsets.data());
    m_Bound.StreamOutputTargets = std::move(buffers);
}

void CContext::SetRenderTargets(std::vector<CRenderTargetView> views, const CDepthStencilView& depthStencil)
{
    if (Records([=](CContext& context) { context.SetRenderTargets(views, depthStencil); })) {
        return;
    }
    // The new targets must be in m_Bound before SendOutputs, which reads them from there. The two
    // locals hold the old ones until it returns and supply the old count: going from 4 targets to
    // 1 clears 3. Unordered access views of the pixel stage stay bound and are sent along again.
    const auto previousViews = std::exchange(m_Bound.RenderTargets, std::move(views));
    const auto previousDepthStencil = std::exchange(m_Bound.DepthStencilView, depthStencil);
    SendOutputs(ClearCount(previousViews, m_Bound.RenderTargets));
}

void CContext::SetRenderTargetsAndUnorderedAccessViews(std::vector<CRenderTargetView> views,
                                                       const CDepthStencilView& depthStencil, uint32_t firstSlot,
                                                       const std::vector<CUnorderedAccessView>& unorderedViews,
                                                       const std::vector<uint32_t>& counters)
{
    if (Records([=](CContext& context) {
            context.SetRenderTargetsAndUnorderedAccessViews(views, depthStencil, firstSlot, unorderedViews, counters);
        })) {
        return;
    }
    // The new views are gathered apart from the bound ones and replace the whole set, so a view in
    // a slot outside the given range is unbound too.
    std::map<uint32_t, CUnorderedAccessView> present;
    std::map<uint32_t, uint32_t> counterOfSlot;
    for (uint32_t i = 0; i < CountOf(unorderedViews); ++i) {
        NoteWritten(unorderedViews[i].Object());
        present[firstSlot + i] = unorderedViews[i];
        // The list of counters may be shorter than the list of views. A slot left out here gets
        // kKeepCounter in SendOutputs.
        if (i < counters.size()) {
            counterOfSlot[firstSlot + i] = counters[i];
        }
    }
    const auto previous = std::exchange(m_Bound.Stages[Stage::Pixel].UnorderedAccessViews, std::move(present));
    const auto& bound = m_Bound.Stages[Stage::Pixel].UnorderedAccessViews;
    // Every slot that held a view before or holds one now counts as changed.
    uint32_t first = UINT32_MAX;
    uint32_t end = 0;
    // The maps are ordered by slot, so their first and last keys bound the range. With slots 1 and
    // 2 before and slot 4 now, first becomes 1 and end 5, and the 4 slots from 1 to 4 count as
    // changed.
    for (const auto* slots : {&previous, &bound}) {
        if (!slots->empty()) {
            first = std::min(first, slots->begin()->first);
            end = std::max(end, slots->rbegin()->first + 1);
        }
    }
    // What was bound lives until the driver has heard that it no longer is.
    const auto previousViews = std::exchange(m_Bound.RenderTargets, std::move(views));
    const auto previousDepthStencil = std::exchange(m_Bound.DepthStencilView, depthStencil);
    // If no view was bound before and none is now, first is still UINT32_MAX and the changed range
    // is sent as 0, 0.
    SendOutputs(ClearCount(previousViews, m_Bound.RenderTargets), counterOfSlot,
                std::pair{first == UINT32_MAX ? 0 : first, first == UINT32_MAX ? 0 : end - first});
}

// Sends render targets, depth stencil view and the pixel stage's unordered access views from
// m_Bound in one call, so callers must update m_Bound first. Without updated, the whole run of
// bound views counts as changed.
void CContext::SendOutputs(uint32_t clearCount, const std::map<uint32_t, uint32_t>& counters,
                           std::optional<std::pair<uint32_t, uint32_t>> updated)
{
    std::vector<D3D10DDI_HRENDERTARGETVIEW> targets;
    for (const CRenderTargetView& view : m_Bound.RenderTargets) {
        targets.push_back(Local(view));
        // Binding counts as writing. The mark is set at each send, so a target that stays bound is
        // marked again even if a read has taken the mark off in between.
        NoteWritten(view.Object());
    }
    NoteWritten(m_Bound.DepthStencilView.Object());
    // The table for the earlier interfaces has an entry of its own without unordered access views,
    // so the function ends here for them.
    if (m_Interface != Interface::Direct3D11) {
        return Call("SetRenderTargets", m_Tables.For10_0.pfnSetRenderTargets, targets.data(), CountOf(targets),
                    clearCount, m_Bound.DepthStencilView);
    }

    const auto& bound = m_Bound.Stages[Stage::Pixel].UnorderedAccessViews;
    // Without views, the empty range begins right after the render targets: with 2 targets it is
    // sent as start 2 and count 0.
    const uint32_t first = bound.empty() ? CountOf(targets) : bound.begin()->first;
    // Covers the slots from the lowest bound to the highest. With views in slots 2 and 5 it has 4
    // elements, and those for slots 3 and 4 stay zeroed handles.
    std::vector<D3D11DDI_HUNORDEREDACCESSVIEW> views(bound.empty() ? 0 : bound.rbegin()->first + 1 - first);
    std::vector<uint32_t> counts(views.size(), kKeepCounter);
    for (const auto& [slot, view] : bound) {
        views[slot - first] = Local(view);
        const auto given = counters.find(slot);
        counts[slot - first] = given == counters.end() ? kKeepCounter : given->second;
    }
    const auto [updatedFirst, updatedCount] = updated.value_or(std::pair{first, CountOf(views)});
    Call("SetRenderTargets", Functions().pfnSetRenderTargets, targets.data(), CountOf(targets), clearCount,
         m_Bound.DepthStencilView, views.data(), counts.data(), first, CountOf(views), updatedFirst, updatedCount);
}

void CContext::SetBlendState(const CBlendState& state, const Color& factor, uint32_t sampleMask)
{
    if (Records([=](CContext& context) { context.SetBlendState(state, factor, sampleMask); })) {
        return;
    }
    // The driver gets the default object in place of an empty state, while m_Bound keeps the empty
    // one. A later resend therefore picks the default again. Depth stencil and rasterizer states
    // work alike.
    Call("SetBlendState", Functions().pfnSetBlendState, state ? state : m_Defaults.Blend, factor.data(), sampleMask);
    m_Bound.Blend = state;
    m_Bound.BlendFactor = factor;
    m_Bound.SampleMask = sampleMask;
}

void CContext::SetDepthStencilState(const CDepthStencilState& state, uint32_t stencilReference)
{
    if (Records([=](CContext& context) { context.SetDepthStencilState(state, stencilReference); })) {
        return;
    }
    Call("SetDepthStencilState", Functions().pfnSetDepthStencilState, state ? state : m_Defaults.DepthStencil,
         stencilReference);
    m_Bound.DepthStencil = state;
    m_Bound.StencilReference = stencilReference;
}

void CContext::SetRasterizerState(const CRasterizerState& state)
{
    if (Records([=](CContext& context) { context.SetRasterizerState(state); })) {
        return;
    }
    Call("SetRasterizerState", Functions().pfnSetRasterizerState, state ? state : m_Defaults.Rasterizer);
    m_Bound.Rasterizer = state;
}

void CContext::SetViewports(std::vector<D3D10_DDI_VIEWPORT> viewports)
{
    if (Records([=](CContext& context) { context.SetViewports(viewports); })) {
        return;
    }
    // The clear count compares with the old list, so the move into m_Bound has to follow the call.
    // Shrinking from 3 viewports to 1 clears 2.
    Call("SetViewports", Functions().pfnSetViewports, CountOf(viewports), ClearCount(m_Bound.Viewports, viewports),
         viewports.data());
    m_Bound.Viewports = std::move(viewports);
}

void CContext::SetScissorRects(std::vector<D3D10_DDI_RECT> rectangles)
{
    if (Records([=](CContext& context) { context.SetScissorRects(rectangles); })) {
        return;
    }
    Call("SetScissorRects", Functions().pfnSetScissorRects, CountOf(rectangles),
         ClearCount(m_Bound.ScissorRects, rectangles), rectangles.data());
    m_Bound.ScissorRects = std::move(rectangles);
}

// BoundState has no value for predication, so Refresh never sends it. Rebind restores it with a
// call of its own.
void CContext::SetPredication(const CQuery& predicate, BOOL value)
{
    if (Records([=](CContext& context) { context.SetPredication(predicate, value); })) {
        return;
    }
    Call("SetPredication", Functions().pfnSetPredication, predicate, value);
    m_Bound.Predicate = predicate;
    m_Bound.PredicateValue = value;
}

// The value is kept on the resource and not in m_Bound, so neither ClearState nor Rebind changes
// it. The resource must not be empty, as its object is written to.
void CContext::SetResourceMinLOD(const CResource& resource, float minLod)
{
    if (Records([=](CContext& context) { context.SetResourceMinLOD(resource, minLod); })) {
        return;
    }
    Call("SetResourceMinLOD", Functions().pfnSetResourceMinLOD, resource, minLod);
    resource.Object()->MinLod = minLod;
}

// Goes through the ordinary setters, so that the driver is told of each change and m_Bound
// follows. A recording gets one ClearState entry, which looks at the bindings of the context that
// runs it.
void CContext::ClearState()
{
    if (Records([=](CContext& context) { context.ClearState(); })) {
        return;
    }
    SetPredication({});
    for (auto& [stage, bound] : m_Bound.Stages) {
        const auto unbind = [&, stage = stage](const auto& slots, auto set) {
            // Only slots with an entry are sent, not the full range that the stage could have.
            ForSlots(slots, 0, kAllBoundSlots, [&](uint32_t slot, const auto&) { set(stage, slot); });
        };
        SetShader(stage, {});
        unbind(bound.ConstantBuffers, [&](Stage of, uint32_t slot) { SetConstantBuffer(of, slot, {}); });
        unbind(bound.Views, [&](Stage of, uint32_t slot) { SetShaderResource(of, slot, {}); });
        unbind(bound.Samplers, [&](Stage of, uint32_t slot) { SetSampler(of, slot, {}); });
        unbind(bound.UnorderedAccessViews, [&](Stage of, uint32_t slot) { SetUnorderedAccessView(of, slot, {}); });
    }
    // Possible only now: the loop above walks this container, and the setters need its entries to
    // know which slots to empty. SetRenderTargets below then finds no unordered access views left
    // to send.
    m_Bound.Stages.clear();
    ForSlots(m_Bound.VertexBuffers, 0, kAllBoundSlots,
             [&](uint32_t slot, const auto&) { SetVertexBuffer(slot, {}, 0); });
    SetIndexBuffer({}, DXGI_FORMAT_UNKNOWN);
    SetInputLayout({});
    SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_UNDEFINED);
    SetStreamOutputTargets({});
    SetRenderTargets({});
    SetViewports({});
    SetScissorRects({});
    SetBlendState({});
    SetDepthStencilState({});
    SetRasterizerState({});
}

// Puts the mark on the resource behind a view, or on the object itself if it has no Resource.
// Views of the same resource thus share one mark. An empty binding arrives as null and is ignored.
void CContext::NoteWritten(const std::shared_ptr<SObject>& object)
{
    if (object) {
        (object->Resource ? object->Resource : object)->IsWrittenAsOutput = true;
    }
}

// Counterpart of NoteWritten for buffers read by the input assembler. It takes off the same mark
// as SetShaderResources, so whichever reads first reports the hazard and the next stays silent.
void CContext::NoteRead(const CResource& buffer)
{
    if (buffer && std::exchange(buffer.Object()->IsWrittenAsOutput, false)) {
        Call("ReadAfterWriteHazard", Functions().pfnResourceReadAfterWriteHazard, buffer);
    }
}

// Answers a request for one kind of binding of one stage by comparing it with each stage's row. A
// state that belongs to no stage matches nothing, and nothing is sent.
void CContext::RefreshStage(BoundState state, uint32_t base, uint32_t count)
{
    for (const SStageEntries& entries : kStageEntries) {
        // The row's distance from the start of the table is the stage's value, the reverse of
        // EntriesOf.
        const auto stage = static_cast<Stage>(&entries - kStageEntries);
        // Looks the stage up with find because indexing would add an entry for a stage that has
        // nothing bound.
        const auto bound = m_Bound.Stages.find(stage);
        if (bound == m_Bound.Stages.end()) {
            continue;
        }
        const auto resend = [&](const auto& slots, auto set) {
            ForSlots(slots, base, count, [&](uint32_t slot, const auto& object) { (this->*set)(stage, slot, object); });
        };
        // Tables is filled only by the overload for class instances, so it tells which of the two
        // driver entries the shader has to go through again.
        if (state == entries.Shader && bound->second.Tables.empty()) {
            SetShader(stage, bound->second.Shader);
        } else if (state == entries.Shader) {
            // Copies, as the call keeps what it is given in their place.
            const std::vector<uint32_t> tables = bound->second.Tables;
            const std::vector<D3D11DDIARG_POINTERDATA> data = bound->second.Data;
            SetShader(bound->second.Shader, tables, data);
        } else if (state == entries.ConstantBuffers) {
            resend(bound->second.ConstantBuffers, &CContext::SetConstantBuffer);
        } else if (state == entries.Views) {
            resend(bound->second.Views, &CContext::SetShaderResource);
        } else if (state == entries.Samplers) {
            // Only compute views are resent here. Those of the pixel stage go out with
            // OmRenderTargets.
            resend(bound->second.Samplers, &CContext::SetSampler);
        } else if (state == BoundState::CsUav && stage == Stage::Compute) {
            // Written out because resend calls through a pointer to member, which cannot use the
            // default for the counter argument.
            ForSlots(bound->second.UnorderedAccessViews, base, count,
                     [&](uint32_t slot, const auto& view) { SetUnorderedAccessView(stage, slot, view); });
        }
    }
}

// Hands the setters what m_Bound already holds, so they store the same values again and their
// clear counts come to 0. Base and count matter only for state with slots. Rebind uses this to
// send a whole saved set.
void CContext::Refresh(BoundState state, uint32_t base, uint32_t count)
{
    switch (state) {
    case BoundState::IaInputLayout:
        return SetInputLayout(m_Bound.Layout);
    case BoundState::IaVertexBuf:
        return ForSlots(m_Bound.VertexBuffers, base, count, [&](uint32_t slot, const SVertexBuffer& bound) {
            SetVertexBuffer(slot, bound.Buffer, bound.Stride, bound.Offset);
        });
    case BoundState::IaIndexBuf:
        return SetIndexBuffer(m_Bound.IndexBuffer, m_Bound.IndexFormat, m_Bound.IndexOffset);
    case BoundState::IaPrimitiveTopology:
        return SetTopology(m_Bound.Topology);
    case BoundState::OmRenderTargets:
        // Calls SendOutputs directly, as the targets in m_Bound stay as they are and none has to
        // be cleared.
        return SendOutputs(0);
    case BoundState::OmBlendState:
        return SetBlendState(m_Bound.Blend, m_Bound.BlendFactor, m_Bound.SampleMask);
    case BoundState::OmDepthState:
        return SetDepthStencilState(m_Bound.DepthStencil, m_Bound.StencilReference);
    case BoundState::RsRastState:
        return SetRasterizerState(m_Bound.Rasterizer);
    case BoundState::SoTargets:
        // m_Bound does not keep the offsets that were first given, so every buffer is resent with
        // kAppend.
        return SetStreamOutputTargets(m_Bound.StreamOutputTargets, kAppend);
    case BoundState::RsViewports:
        return SetViewports(m_Bound.Viewports);
    case BoundState::RsScissor:
        return SetScissorRects(m_Bound.ScissorRects);
    default:
        return RefreshStage(state, base, count);
    }
}

} // namespace Host
