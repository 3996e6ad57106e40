// The state setters of the cloaking devices. A pass-through device hands every change to the inner device. A
// switching device keeps three copies consistent: the software pipeline's state record, which the next draw there
// freezes; the hardware path's record of the geometry stages and the input assembler, which reaches the inner device
// when draws return to the graphics processor; and the inner device's own pixel and output state. While work is
// queued a change must not overtake it on the inner device, so it goes behind that work as an ordered task.
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/cloaking/cpu_state_record.h"
#include "d3d10/cloaking/instantiate_both_kinds.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"
#include "d3d10/tasks/hw_state_tasks.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"

#include <algorithm>
#include <bit>

namespace D3D10 {

namespace {

// The software pipeline numbers the stages vertex, hull, domain, geometry, pixel; the hardware path's record has no
// pixel stage.
HWGPStage HardwareStageOf(DUDI::Stage stage)
{
    // Pixel falls into the default and comes out as Vertex, so the result means something only
    // once the caller has ruled the pixel stage out. SendStageSlots and SetStageShader test for it
    // first; the view and constant buffer setters compute the index regardless, but use it only
    // behind their own pixel test.
    switch (stage) {
    case DUDI::Stage::Hull:
        return HWGPStage::Hull;
    case DUDI::Stage::Domain:
        return HWGPStage::Domain;
    case DUDI::Stage::Geometry:
        return HWGPStage::Geometry;
    default:
        return HWGPStage::Vertex;
    }
}

// The result is the first index into the per-stage sets of m_Untwinned, which run up to
// kHWGPStageCount and have no row for the pixel stage.
uint32_t IndexOf(HWGPStage stage)
{
    return static_cast<uint32_t>(stage);
}

// An unbound slot arrives as a null resource and leaves as a null record, which the SetState
// functions store as an empty slot.
SCloakingResource* RecordOf(CResource* resource)
{
    return resource ? resource->Cloaking.Get() : nullptr;
}

// A buffer that a draw on the software pipeline would read lacks its copy.
bool LacksCopy(CResource* resource)
{
    // An empty slot lacks nothing, so unbinding a buffer also clears the mark that an earlier one
    // left in m_Untwinned.
    return resource && !SCloakingResource::GetCounterpartOf(resource);
}

DUDI::CShaderResourceView* ViewTwinOf(CResourceView* view)
{
    // CpuView is held by a more general type than a shader resource view. The cast answers null
    // when the twin is absent or is another kind of view, and the software record then keeps the
    // slot empty.
    return view ? dynamic_cast<DUDI::CShaderResourceView*>(view->CpuView.Get()) : nullptr;
}

DUDI::CShader* ShaderTwinOf(CShader* shader)
{
    return shader ? shader->CpuShader.Get() : nullptr;
}

} // namespace

uint32_t SUntwinnedBindings::Count() const
{
    // The sum counts marked slots, not distinct objects: one buffer without a copy in vertex slots
    // 0 and 1 counts as 2, and with an index buffer that also lacks one the result is 3. Clearing
    // one slot therefore lowers the count by exactly one while the other mark stays.
    size_t count = VertexBuffers.count() + StreamOutputTargets.count() + (IndexBuffer ? 1 : 0);
    for (uint32_t stage = 0; stage < kHWGPStageCount; ++stage) {
        count += Views[stage].count() + Samplers[stage].count() + ConstantBuffers[stage].count();
    }
    return static_cast<uint32_t>(count);
}

template <CloakingKind Kind>
uint32_t CCloakingDevice<Kind>::GetMissingTwinCount() const
{
    // Three kinds of marks add up: the input layout's, the slots' and one for each shader stage.
    // With a layout lacking its twin, two unmatched vertex buffers and a vertex shader without a
    // CPU program, the result is 1 + 2 + 1 = 4. Each setter overwrites its own marks, so the sum
    // follows the present bindings and not the history of calls.
    uint32_t count = m_MissingLayoutTwin + m_Untwinned.Count();
    for (const uint32_t stage : m_MissingTwins) {
        count += stage;
    }
    return count;
}

// The software pipeline runs no draw without a vertex program; the other stages may stay empty.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::NoteBoundTwin(DUDI::Stage stage, const CShader* shader)
{
    // A null shader yields 1 on the vertex stage and 0 on the hull stage; a shader without
    // CpuShader yields 1 on either, and one that has it yields 0. The mark is assigned and not
    // added, so binding the same shader twice still counts once.
    const bool needed = shader || stage == DUDI::Stage::Vertex;
    m_MissingTwins[static_cast<uint32_t>(stage)] = needed && !(shader && shader->CpuShader) ? 1 : 0;
}

// The tasks' allocator answers null without memory. A change that cannot be queued is not dropped, which would leave
// the draws after it on state that the application replaced, its call answered by an error that a binding may not
// report: it waits for the queued work and is made now, as it is when nothing is queued.
template <CloakingKind Kind>
template <typename TTask, typename... TArguments>
void CCloakingDevice<Kind>::QueueStateTask(TArguments&&... arguments)
{
    // The arguments are passed by name and not forwarded: the constructor cannot move out of them,
    // and the fallback below builds its own task from the same ones.
    if (TTask* task = new TTask(m_SequenceNumber, arguments...)) {
        QueueOrderedTask(task);
        return;
    }
    // The wait has to come before Execute. Tasks still in the queue belong to draws made before
    // this change, and running it first would let it overtake them. The replacement task lives on
    // the stack, so it needs nothing from the allocator that has just failed.
    Synchronize();
    TTask now(m_SequenceNumber, arguments...);
    now.Execute(*m_Lock, *m_HWGPState);
}

// Carries a change to the hardware path's geometry record. The same task class serves both modes:
// with nothing queued it is built on the stack and executed at once, otherwise it goes behind the
// waiting work. Unlike ReplayOrQueue it never calls the inner device's setter itself, because this
// state is kept in m_HWGPState until draws return to the graphics processor.
template <CloakingKind Kind>
template <typename TTask, typename... TArguments>
void CCloakingDevice<Kind>::RecordGeometryState(TArguments&&... arguments)
{
    if (m_Synchronous) {
        TTask task(m_SequenceNumber, std::forward<TArguments>(arguments)...);
        task.Execute(*m_Lock, *m_HWGPState);
        return;
    }
    QueueStateTask<TTask>(std::forward<TArguments>(arguments)...);
}

// Carries a change to state that the inner device holds itself. In synchronous mode the call runs
// now and the arguments are ignored; otherwise the call is dropped and TTask is built from the
// arguments. Both must therefore describe the same change. The call is never stored, which is why
// callers may capture their parameters by reference.
template <CloakingKind Kind>
template <typename TTask, typename TCall, typename... TArguments>
void CCloakingDevice<Kind>::ReplayOrQueue(TCall call, TArguments&&... arguments)
{
    if (m_Synchronous) {
        call(Inner());
        return;
    }
    QueueStateTask<TTask>(std::forward<TArguments>(arguments)...);
}

template <CloakingKind Kind>
template <typename TPixelTask, typename TGeometryTask, typename TSlots, typename TCall>
void CCloakingDevice<Kind>::SendStageSlots(DUDI::Stage stage, const TSlots& slots, TCall pixelCall)
{
    // The stage chooses the destination: pixel slots go to the inner device, the others to the
    // geometry record. The test must stay ahead of HardwareStageOf, which would turn Pixel into
    // Vertex and overwrite the vertex stage's slots. The pixelCall is used on the first branch
    // only.
    if (stage == DUDI::Stage::Pixel) {
        ReplayOrQueue<TPixelTask>(pixelCall, slots);
    } else {
        RecordGeometryState<TGeometryTask>(HardwareStageOf(stage), slots);
    }
}

// The clamp is kept in up to three places: the compute engine, the software state's MinLods and
// the inner device. The first comes before the split by kind since both kinds may own a compute
// engine; a pass-through device then needs only the forward, while a switching one also updates
// its record.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetResourceMinLOD(CResource* resource, float minLod)
{
    const auto key = reinterpret_cast<uint64_t>(SCloakingResource::GetCounterpartOf(resource));
    // The CPU compute engine reads the resource through its copy, of either kind of device, and clamps by it too. A
    // clamp that finds no memory to be kept is lost, and the call may report no other failure than a removed device:
    // later reads would clamp by a bound the application replaced, so the device is given up.
    if (m_ComputeEngine && !m_ComputeEngine->SetResourceMinLod(key, minLod)) {
        D3D10::MarkRemoved(*m_Lock);
    }
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetResourceMinLOD(resource, minLod);
        return;
    }
    // A result other than zero is the failure here, whereas the compute engine above reports one
    // by answering false. Both lead to a removed device.
    if (DUDI::StoreResourceMinLod(m_CpuState->MinLods, key, minLod) != 0) {
        D3D10::MarkRemoved(*m_Lock);
    }
    // Queued, the clamp is replayed by a worker, which may not call the runtime back; the views that the runtime is
    // asked to send again here follow it in the queue, so that the draws after it build their views and samplers by it.
    const bool queued = !m_Synchronous;
    ReplayOrQueue<CHWSetPerResourceMinLod>([&](IDevice& inner) { inner.SetResourceMinLOD(resource, minLod); }, resource,
                                           minLod);
    if (queued) {
        m_Lock->pDevice->RefreshBindingsOf(D3D10_DDI_BIND_SHADER_RESOURCE);
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::IaSetInputLayout(CElementLayout* layout)
{
    // The pass-through branch names the base class to reach its forwarding version and not this
    // override again. The return ends the call, but the statements after it are still compiled for
    // both kinds, so whatever they use must exist in both; only code inside an else branch would
    // be left out.
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::IaSetInputLayout(layout);
        return;
    }
    // Unbinding the layout clears the mark, as a draw without a layout has no twin to miss.
    // Marking is separate from the record below, which holds null both for no layout and for a
    // layout without a twin; only the mark tells the two apart.
    m_MissingLayoutTwin = layout && !layout->CpuLayout ? 1 : 0;
    m_CpuState->InputLayout = layout ? dynamic_cast<DUDI::CElementLayout*>(layout->CpuLayout.Get()) : nullptr;
    RecordGeometryState<CHWSetInputLayoutTask>(layout);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::IaSetTopology(topology);
        return;
    }
    // The software record keeps the topology as a plain number, while the hardware path's task
    // gets the original enumeration value.
    m_CpuState->Topology = static_cast<uint32_t>(topology);
    RecordGeometryState<CHWSetTopologyTask>(topology);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::IaSetIndexBuffer(CResource* buffer, DXGI_FORMAT format, uint32_t offset)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::IaSetIndexBuffer(buffer, format, offset);
        return;
    }
    // Marked before the record is written, though the order of the two does not matter. A buffer
    // without a copy is still recorded with its format and offset, and the mark is what makes
    // GetMissingTwinCount show it.
    m_Untwinned.IndexBuffer = LacksCopy(buffer);
    SetStateIndexBuffer(*m_CpuState, RecordOf(buffer), static_cast<uint32_t>(format), offset);
    RecordGeometryState<CHWSetIndexBufferTask>(buffer, format, offset);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::IaSetVertexBuffers(uint32_t firstSlot, CList<CResource> buffers, const uint32_t* strides,
                                               const uint32_t* offsets)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::IaSetVertexBuffers(firstSlot, buffers, strides, offsets);
        return;
    }
    // List positions and slots differ by firstSlot: with firstSlot 3 and two buffers, buffers[1],
    // strides[1] and offsets[1] belong to slot 4. The second condition keeps the slot inside the
    // fixed arrays, so surplus entries are left out of the software record. Null strides or
    // offsets count as zero for every slot.
    for (uint32_t index = 0; index < buffers.size() && firstSlot + index < DUDI::kVertexBufferSlots; ++index) {
        const uint32_t slot = firstSlot + index;
        m_Untwinned.VertexBuffers[slot] = LacksCopy(buffers[index]);
        SetStateVertexBuffer(*m_CpuState, slot, RecordOf(buffers[index]), strides ? strides[index] : 0,
                             offsets ? offsets[index] : 0);
    }
    // The hardware path's task receives the whole list, including entries that the loop above did
    // not record, and the stride and offset pointers as given.
    RecordGeometryState<CHWSetVertexBufferTask>(firstSlot, buffers, strides, offsets);
}

// The common path of all five shader setters of a switching device. A null instances pointer marks
// the plain setter and decides which task class is used, so an empty set of instances is not the
// same as none. The software record is written first on the calling thread, then the change goes
// either to the geometry record or, for the pixel stage, to the inner device through setPixel.
template <CloakingKind Kind>
template <typename TSetPixel>
void CCloakingDevice<Kind>::SetStageShader(DUDI::Stage stage, CShader* shader, const SClassInstances* instances,
                                           TSetPixel setPixel)
{
    NoteBoundTwin(stage, shader);
    // With class instances, InterfacesOf gathers them into a form that a task can take; without
    // them only the shader is filled in, and the tables go unused because the count is passed as
    // zero below.
    const CBaseSetShaderWithInterfacesTask interfaces =
        instances ? InterfacesOf(shader, *instances) : CBaseSetShaderWithInterfacesTask{.Shader = shader};
    if (stage == DUDI::Stage::Pixel) {
        // The software pipeline reads the pixel program's inputs only, never its class instances.
        SetStateShaderWithInterfaces(*m_CpuState, stage, ShaderTwinOf(shader), 0, nullptr, nullptr);
        if (!instances) {
            ReplayOrQueue<CHWSetPixelShaderTask>(setPixel, shader);
        } else {
            ReplayOrQueue<CHWSetPixelShaderWithInterfacesTask>(setPixel, interfaces);
        }
        return;
    }
    // Replaces the stage's program together with its interface tables. The explicit zero for a
    // plain set makes the record drop the count of an earlier shader that did use class instances.
    SetStateShaderWithInterfaces(*m_CpuState, stage, ShaderTwinOf(shader),
                                 instances ? interfaces.ClassInstanceCount : 0, interfaces.Tables.data(),
                                 interfaces.Data.data());
    if (!instances) {
        RecordGeometryState<CHWSetGPShaderTask>(HardwareStageOf(stage), shader);
    } else {
        RecordGeometryState<CHWSetGPShaderWithInterfacesTask>(HardwareStageOf(stage), interfaces);
    }
}

// Generates the plain setter and the one with class instances for a stage. Prefix selects the
// method names and StageName the pipeline stage. The else is needed: it keeps SetStageShader from
// being instantiated for the pass-through kind. The lambda is written for every stage but called
// for the pixel stage only, since SetStageShader sends the others to the geometry record.
#define ZOQ_CLOAKING_SHADER_SETTER(Prefix, StageName)                                                                  \
    template <CloakingKind Kind>                                                                                       \
    void CCloakingDevice<Kind>::Prefix##SetShader(CShader* shader)                                                     \
    {                                                                                                                  \
        if constexpr (Kind == CloakingKind::PassThrough) {                                                             \
            CForwardingDevice::Prefix##SetShader(shader);                                                              \
        } else {                                                                                                       \
            SetStageShader(DUDI::Stage::StageName, shader, nullptr,                                                    \
                           [&](IDevice& inner) { inner.Prefix##SetShader(shader); });                                  \
        }                                                                                                              \
    }                                                                                                                  \
    template <CloakingKind Kind>                                                                                       \
    void CCloakingDevice<Kind>::Prefix##SetShaderWithIfaces(CShader* shader, const SClassInstances& instances)         \
    {                                                                                                                  \
        if constexpr (Kind == CloakingKind::PassThrough) {                                                             \
            CForwardingDevice::Prefix##SetShaderWithIfaces(shader, instances);                                         \
        } else {                                                                                                       \
            SetStageShader(DUDI::Stage::StageName, shader, &instances,                                                 \
                           [&](IDevice& inner) { inner.Prefix##SetShaderWithIfaces(shader, instances); });             \
        }                                                                                                              \
    }

// Five uses give ten methods. The prefix and the stage must agree, because the prefix picks the
// inner device's method while the stage picks the record; a mismatch would still compile.
ZOQ_CLOAKING_SHADER_SETTER(Vs, Vertex)
ZOQ_CLOAKING_SHADER_SETTER(Hs, Hull)
ZOQ_CLOAKING_SHADER_SETTER(Ds, Domain)
ZOQ_CLOAKING_SHADER_SETTER(Gs, Geometry)
ZOQ_CLOAKING_SHADER_SETTER(Ps, Pixel)
#undef ZOQ_CLOAKING_SHADER_SETTER

// The geometry stages' views are brought up to date for reading before they are recorded: the inner device may have
// pending writes to their resources. Workers may be inside the inner device, so this takes the lock's section.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetStageShaderResources(DUDI::Stage stage, uint32_t firstSlot, CList<CResourceView> views)
{
    // Pixel views need neither resolving nor a mark here: their read happens on the inner device,
    // which receives them through PsSetShaderResources. They still enter the software record
    // below, as the pixel stage has its own binding there.
    const bool pixel = stage == DUDI::Stage::Pixel;
    const uint32_t hardware = IndexOf(HardwareStageOf(stage));
    for (uint32_t index = 0; index < views.size() && firstSlot + index < DUDI::kResourceViewSlots; ++index) {
        CResourceView* view = views[index];
        if (!pixel) {
            if (view) {
                // The scope covers one view at a time, so the section is released between views
                // and the workers are not held off for the whole list.
                const CDeviceLockScope scope(*m_Lock);
                m_Lock->pDevice->ResolveViewForRead(*view);
            }
            // A null view sets the mark to false, which removes the one left by the slot's
            // previous view.
            m_Untwinned.Views[hardware][firstSlot + index] = view && !view->CpuView;
        }
        SetStateShaderResource(*m_CpuState, stage, firstSlot + index, ViewTwinOf(view));
    }
    // Sent once after the loop, so every geometry view in range has been resolved by the time the
    // hardware path's record receives the list.
    SendStageSlots<CHWSetPixelShaderResourceTask, CHWSetGPShaderResourceTask>(
        stage, CBaseSetShaderResourceTask(firstSlot, views),
        [&](IDevice& inner) { inner.PsSetShaderResources(firstSlot, views); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetStageConstantBuffers(DUDI::Stage stage, uint32_t firstSlot, CList<CResource> buffers)
{
    const bool pixel = stage == DUDI::Stage::Pixel;
    const uint32_t hardware = IndexOf(HardwareStageOf(stage));
    // For firstSlot 2 and three buffers the loop covers slots 2, 3 and 4, and stops early at
    // kConstantBufferSlots. Each slot in range is rewritten, so a null entry empties it in the
    // record and, outside the pixel stage, clears its mark.
    for (uint32_t index = 0; index < buffers.size() && firstSlot + index < DUDI::kConstantBufferSlots; ++index) {
        if (!pixel) {
            m_Untwinned.ConstantBuffers[hardware][firstSlot + index] = LacksCopy(buffers[index]);
        }
        SetStateConstantBuffer(*m_CpuState, stage, firstSlot + index, RecordOf(buffers[index]));
    }
    // The task's base object holds firstSlot and the list for either destination, while the lambda
    // repeats the same two values for the direct call on the inner device.
    SendStageSlots<CHWSetPixelShaderConstantBufferTask, CHWSetGPShaderConstantBufferTask>(
        stage, CBaseSetShaderConstantBufferTask(firstSlot, buffers),
        [&](IDevice& inner) { inner.PsSetConstantBuffers(firstSlot, buffers); });
}

// The pixel stage's samplers are the graphics processor's alone: the software pipeline records none of them.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetStageSamplers(DUDI::Stage stage, uint32_t firstSlot, CList<CSamplerState> samplers)
{
    if (stage != DUDI::Stage::Pixel) {
        const uint32_t hardware = IndexOf(HardwareStageOf(stage));
        for (uint32_t index = 0; index < samplers.size() && firstSlot + index < DUDI::kSamplerSlots; ++index) {
            CSamplerState* sampler = samplers[index];
            // The mark and the record change together: a sampler without CpuSampler sets the mark
            // and stores null, and a null sampler stores null with the mark cleared.
            m_Untwinned.Samplers[hardware][firstSlot + index] = sampler && !sampler->CpuSampler;
            SetStateSampler(*m_CpuState, stage, firstSlot + index, sampler ? sampler->CpuSampler.Get() : nullptr);
        }
    }
    // Outside the test above, since the pixel stage's samplers must still reach the inner device
    // even though nothing was recorded for them.
    SendStageSlots<CHWSetPixelShaderSamplerTask, CHWSetGPShaderSamplerTask>(
        stage, CBaseSetShaderSamplerTask(firstSlot, samplers),
        [&](IDevice& inner) { inner.PsSetSamplers(firstSlot, samplers); });
}

// Builds one slot setter from the stage's prefix and the name of what is bound. What is pasted
// into both the public name and the helper, so ShaderResources under Vs gives VsSetShaderResources
// calling SetStageShaderResources. The else again keeps the helper from being instantiated for the
// pass-through kind.
#define ZOQ_CLOAKING_SLOT_SETTER(Prefix, StageName, What, Type)                                                        \
    template <CloakingKind Kind>                                                                                       \
    void CCloakingDevice<Kind>::Prefix##Set##What(uint32_t firstSlot, CList<Type> objects)                             \
    {                                                                                                                  \
        if constexpr (Kind == CloakingKind::PassThrough) {                                                             \
            CForwardingDevice::Prefix##Set##What(firstSlot, objects);                                                  \
        } else {                                                                                                       \
            SetStage##What(DUDI::Stage::StageName, firstSlot, objects);                                                \
        }                                                                                                              \
    }
// One use gives a stage its three slot setters. The element type must match the list that the
// helper takes, such as CResourceView for ShaderResources.
#define ZOQ_CLOAKING_STAGE_SETTERS(Prefix, StageName)                                                                  \
    ZOQ_CLOAKING_SLOT_SETTER(Prefix, StageName, ShaderResources, CResourceView)                                        \
    ZOQ_CLOAKING_SLOT_SETTER(Prefix, StageName, ConstantBuffers, CResource)                                            \
    ZOQ_CLOAKING_SLOT_SETTER(Prefix, StageName, Samplers, CSamplerState)

// Fifteen methods come out of these five lines. Both macros are dropped right after the last use,
// so their names do not reach the explicit instantiations below.
ZOQ_CLOAKING_STAGE_SETTERS(Vs, Vertex)
ZOQ_CLOAKING_STAGE_SETTERS(Hs, Hull)
ZOQ_CLOAKING_STAGE_SETTERS(Ds, Domain)
ZOQ_CLOAKING_STAGE_SETTERS(Gs, Geometry)
ZOQ_CLOAKING_STAGE_SETTERS(Ps, Pixel)
#undef ZOQ_CLOAKING_STAGE_SETTERS
#undef ZOQ_CLOAKING_SLOT_SETTER

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SoSetTargets(uint32_t slot, CResource* buffer, uint32_t offset)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SoSetTargets(slot, buffer, offset);
        return;
    }
    constexpr uint32_t kAppend = 0xFFFFFFFF;
    // Null when no buffer is given, when its copy is missing or when the copy is not a plain
    // buffer. The target is then recorded as empty and no filled size is written.
    DUDI::CBuffer* target = BufferCopyOf(RecordOf(buffer));
    // The bit set needs its own range test here; SetStateStreamOutputTarget below repeats the test
    // for the software record.
    if (slot < DUDI::kStreamOutputTargets) {
        m_Untwinned.StreamOutputTargets[slot] = LacksCopy(buffer);
    }
    SetStateStreamOutputTarget(*m_CpuState, slot, target);
    // An offset of 256 makes the software copy start with 256 bytes filled and marks that size as
    // valid. The append value leaves both fields alone, so output continues after what the copy
    // already holds. The hardware path gets the offset unchanged in either case.
    if (offset != kAppend && target) {
        target->m_FilledSize = offset;
        target->m_FilledSizeValid = 1;
    }
    RecordGeometryState<CHWSetGeometryShaderStreamOutputTargetTask>(slot, buffer, offset);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetRenderTargetViews(uint32_t index, CRenderTargetView* view)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetRenderTargetViews(index, view);
        return;
    }
    // The range test protects the software record only; the inner device is handed the index as it
    // came. PsSetUnorderedAccessViews writes the same OutputViews array, so for a given slot the
    // later of the two calls decides what the record holds.
    if (index < DUDI::kOutputViewSlots) {
        m_CpuState->OutputViews[index] = view ? view->CpuView.Get() : nullptr;
    }
    ReplayOrQueue<CHWSetRenderTargetTask>([&](IDevice& inner) { inner.SetRenderTargetViews(index, view); }, index,
                                          view);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetDepthStencilView(CDepthStencilView* view)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetDepthStencilView(view);
        return;
    }
    // A null view empties the record's depth target, and the inner device is told of the unbinding
    // too.
    m_CpuState->DepthStencilView = view ? view->CpuView.Get() : nullptr;
    ReplayOrQueue<CHWSetDepthStencilViewTask>([&](IDevice& inner) { inner.SetDepthStencilView(view); }, view);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::PsSetUnorderedAccessViews(uint32_t slot, CResourceView* view, uint32_t initialCount)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::PsSetUnorderedAccessViews(slot, view, initialCount);
        return;
    }
    // Render targets and unordered access views share these slots, so a view set here replaces a
    // render target recorded under the same number. The initial count is not recorded; it goes
    // with the view to the inner device.
    if (slot < DUDI::kOutputViewSlots) {
        m_CpuState->OutputViews[slot] = view ? view->CpuView.Get() : nullptr;
    }
    ReplayOrQueue<CHWSetPSUAVTask>([&](IDevice& inner) { inner.PsSetUnorderedAccessViews(slot, view, initialCount); },
                                   slot, view, initialCount);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetBlendState(CBlendState& state, const float blendFactor[4], uint32_t sampleMask)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetBlendState(state, blendFactor, sampleMask);
        return;
    }
    // Nothing goes into the software record: blending, its factor and the sample mask are part of
    // the output state that the inner device holds.
    ReplayOrQueue<CHWSetBlendStateTask>([&](IDevice& inner) { inner.SetBlendState(state, blendFactor, sampleMask); },
                                        state, blendFactor, sampleMask);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetDepthStencilState(CDepthStencilState* state, uint32_t stencilReference)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetDepthStencilState(state, stencilReference);
        return;
    }
    // The record takes only the two enable flags, reduced to 0 or 1. Without a state or its
    // description the flags stay as they were, while the inner device still receives the call. The
    // stencil reference goes to the inner device alone.
    if (state && state->CpuDescription) {
        m_CpuState->DepthEnable = state->CpuDescription->DepthEnable != 0 ? 1 : 0;
        m_CpuState->StencilEnable = state->CpuDescription->StencilEnable != 0 ? 1 : 0;
    }
    ReplayOrQueue<CHWSetDepthStencilStateTask>(
        [&](IDevice& inner) { inner.SetDepthStencilState(state, stencilReference); }, state, stencilReference);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetRasterizerState(CRasterState& state)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetRasterizerState(state);
        return;
    }
    // Copies what the software pipeline needs to clip and cull primitives. DepthClipEnable counts
    // any value but zero as set, whereas FrontCounterClockwise counts only the value 1. A state
    // without a description leaves all four fields unchanged.
    if (const D3D10_DDI_RASTERIZER_DESC* description = state.CpuDescription.get()) {
        m_CpuState->DepthClipEnable = description->DepthClipEnable != 0 ? 1 : 0;
        m_CpuState->FillMode = static_cast<uint32_t>(description->FillMode);
        m_CpuState->CullMode = static_cast<uint32_t>(description->CullMode);
        m_CpuState->FrontCounterClockwise = description->FrontCounterClockwise == 1 ? 1 : 0;
    }
    ReplayOrQueue<CHWSetRasterizerStateTask>([&](IDevice& inner) { inner.SetRasterizerState(state); }, state);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetViewports(uint32_t index, const D3D10_DDI_VIEWPORT& viewport)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetViewports(index, viewport);
        return;
    }
    // The software record needs the viewport as well as the inner device. An index beyond its list
    // is ignored inside this function, so no test is made here.
    SetStateViewport(*m_CpuState, index, viewport);
    ReplayOrQueue<CHWSetViewportTask>([&](IDevice& inner) { inner.SetViewports(index, viewport); }, index, viewport);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetScissorRects(uint32_t index, const D3D10_DDI_RECT& rectangle)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetScissorRects(index, rectangle);
        return;
    }
    // Scissor rectangles are not put into the software record; they reach the inner device at once
    // or behind the queued work.
    ReplayOrQueue<CHWSetScissorRectTask>([&](IDevice& inner) { inner.SetScissorRects(index, rectangle); }, index,
                                         rectangle);
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetTextFilterSize(uint32_t width, uint32_t height)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        CForwardingDevice::SetTextFilterSize(width, height);
        return;
    }
    // Like the scissor rectangles, the filter size has no place in the software record.
    ReplayOrQueue<CHWSetTextFilterTask>([&](IDevice& inner) { inner.SetTextFilterSize(width, height); }, width, height);
}

// The template members are defined in this source file, so code elsewhere can link to them only if
// they are instantiated here. A new setter needs a line for each kind that uses it.
template uint32_t CCloakingDevice<CloakingKind::PassThrough>::GetMissingTwinCount() const;
template uint32_t CCloakingDevice<CloakingKind::Switching>::GetMissingTwinCount() const;
// The three slot helpers that follow are instantiated for the switching kind alone, because the
// pass-through setters forward to the base class without them.
INSTANTIATE_FOR_BOTH_KINDS(void, NoteBoundTwin, DUDI::Stage, const CShader*)
INSTANTIATE_FOR_KIND(Switching, void, SetStageShaderResources, DUDI::Stage, uint32_t, CList<CResourceView>)
INSTANTIATE_FOR_KIND(Switching, void, SetStageConstantBuffers, DUDI::Stage, uint32_t, CList<CResource>)
INSTANTIATE_FOR_KIND(Switching, void, SetStageSamplers, DUDI::Stage, uint32_t, CList<CSamplerState>)
INSTANTIATE_FOR_BOTH_KINDS(void, SetResourceMinLOD, CResource*, float)
INSTANTIATE_FOR_BOTH_KINDS(void, IaSetInputLayout, CElementLayout*)
INSTANTIATE_FOR_BOTH_KINDS(void, IaSetTopology, D3D10_DDI_PRIMITIVE_TOPOLOGY)
INSTANTIATE_FOR_BOTH_KINDS(void, IaSetIndexBuffer, CResource*, DXGI_FORMAT, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, IaSetVertexBuffers, uint32_t, CList<CResource>, const uint32_t*, const uint32_t*)
#define ZOQ_INSTANTIATE_STAGE(Prefix)                                                                                  \
    INSTANTIATE_FOR_BOTH_KINDS(void, Prefix##SetShader, CShader*)                                                      \
    INSTANTIATE_FOR_BOTH_KINDS(void, Prefix##SetShaderWithIfaces, CShader*, const SClassInstances&)                    \
    INSTANTIATE_FOR_BOTH_KINDS(void, Prefix##SetShaderResources, uint32_t, CList<CResourceView>)                       \
    INSTANTIATE_FOR_BOTH_KINDS(void, Prefix##SetConstantBuffers, uint32_t, CList<CResource>)                           \
    INSTANTIATE_FOR_BOTH_KINDS(void, Prefix##SetSamplers, uint32_t, CList<CSamplerState>)
ZOQ_INSTANTIATE_STAGE(Vs)
ZOQ_INSTANTIATE_STAGE(Hs)
ZOQ_INSTANTIATE_STAGE(Ds)
ZOQ_INSTANTIATE_STAGE(Gs)
ZOQ_INSTANTIATE_STAGE(Ps)
#undef ZOQ_INSTANTIATE_STAGE
INSTANTIATE_FOR_BOTH_KINDS(void, SoSetTargets, uint32_t, CResource*, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, SetRenderTargetViews, uint32_t, CRenderTargetView*)
INSTANTIATE_FOR_BOTH_KINDS(void, SetDepthStencilView, CDepthStencilView*)
INSTANTIATE_FOR_BOTH_KINDS(void, PsSetUnorderedAccessViews, uint32_t, CResourceView*, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, SetBlendState, CBlendState&, const float*, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, SetDepthStencilState, CDepthStencilState*, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, SetRasterizerState, CRasterState&)
INSTANTIATE_FOR_BOTH_KINDS(void, SetViewports, uint32_t, const D3D10_DDI_VIEWPORT&)
INSTANTIATE_FOR_BOTH_KINDS(void, SetScissorRects, uint32_t, const D3D10_DDI_RECT&)
INSTANTIATE_FOR_BOTH_KINDS(void, SetTextFilterSize, uint32_t, uint32_t)

} // namespace D3D10
