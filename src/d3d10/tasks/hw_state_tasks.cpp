/*
 * Carries out queued state changes and destructions against one of two targets. Record tasks write
 * into the CHWGPState, set the matching dirty bits and ask for an apply, without taking the lock;
 * replay tasks take the device lock and make their call on the inner device while its errors are
 * held. The base Execute wraps the Record or Replay that a derived class supplies, while the
 * constant buffer update works on both targets under one lock. Slot arrays and vertex buffers are
 * cut to their range when a task is built, so the loops that run later index them without another
 * check.
 */
#include "d3d10/tasks/hw_state_tasks.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/queries/query.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"
#include "dudi/objects/debug_log.h"
#include "dudi/objects/queries.h"
#include "dudi/objects/resource.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace D3D10 {

// The full instance count is kept even when the arrays are cut to kHWGPMaxClassInstances, so a
// reader can tell that some did not fit. Whoever reads the arrays has to compare the count with
// that limit first.
CBaseSetShaderWithInterfacesTask InterfacesOf(CShader* shader, const SClassInstances& instances)
{
    CBaseSetShaderWithInterfacesTask copy = {.Shader = shader,
                                             .ClassInstanceCount = static_cast<uint32_t>(instances.Tables.size()),
                                             .Tables = {},
                                             .Data = {}};
    const uint32_t kept = std::min(copy.ClassInstanceCount, kHWGPMaxClassInstances);
    std::copy_n(instances.Tables.begin(), kept, copy.Tables.begin());
    if (instances.Data) {
        // Without instance data the words stay zero from the initializer. The bit_cast compiles
        // only while D3D11DDIARG_POINTERDATA is trivially copyable and exactly 32 bits wide, so a
        // change of its layout shows up at build time.
        std::transform(instances.Data, instances.Data + kept, copy.Data.begin(),
                       [](const D3D11DDIARG_POINTERDATA& data) { return std::bit_cast<uint32_t>(data); });
    }
    return copy;
}

namespace {

// The software pipeline's counterpart of each object that a destruction task drops.
template <typename TObject>
void DropCounterpart(TObject& object)
{
    // Types without a branch here, the depth-stencil, raster and blend states, have nothing
    // dropped and compile to an empty function.
    if constexpr (std::is_same_v<TObject, CShader>) {
        object.CpuShader.Reset();
    } else if constexpr (std::is_same_v<TObject, CSamplerState>) {
        object.CpuSampler.Reset();
    } else if constexpr (std::is_same_v<TObject, CElementLayout>) {
        object.CpuLayout.Reset();
    }
}

// Picks the device's destroy call by type at compile time and hands the reference over with it.
// The last branch takes whatever type the others did not name, so a newly added type needs its own
// branch before it.
template <typename TObject>
void DestroyOnDevice(CDevice& device, CRef<TObject> object)
{
    if constexpr (std::is_same_v<TObject, CShader>) {
        device.DestroyShader(std::move(object));
    } else if constexpr (std::is_same_v<TObject, CSamplerState>) {
        device.DestroySampler(std::move(object));
    } else if constexpr (std::is_same_v<TObject, CElementLayout>) {
        device.DestroyElementLayout(std::move(object));
    } else if constexpr (std::is_same_v<TObject, CDepthStencilState>) {
        device.DestroyDepthStencilState(std::move(object));
    } else if constexpr (std::is_same_v<TObject, CRasterState>) {
        device.DestroyRasterizerState(std::move(object));
    } else {
        device.DestroyBlendState(std::move(object));
    }
}

SHWGPStageBlock& StageOf(CHWGPState& state, HWGPStage stage)
{
    return state.Stage(stage);
}

// One word per stage holds the shader flag, the constant buffer bits and, from bit 16 up, the
// sampler bits. Callers must OR into it, since an assignment would lose changes that earlier tasks
// marked and nobody has applied yet.
uint32_t& StageWord(CHWGPState& state, HWGPStage stage)
{
    return state.Dirty.Stages[static_cast<uint32_t>(stage)];
}

} // namespace

template <typename T, uint32_t Slots>
SSlotArray<T, Slots>::SSlotArray(uint32_t start, std::span<T* const> objects) : Start(start)
{
    // The test of start comes first because Slots - start would wrap around for a start past the
    // end. With 16 slots, a start of 14 and five objects, Count is 2 and the last three objects
    // are dropped; a start of 16 gives 0.
    Count = start < Slots ? std::min<uint32_t>(static_cast<uint32_t>(objects.size()), Slots - start) : 0;
    std::copy_n(objects.begin(), Count, Objects.begin());
}

// The constructor is defined in this source file, so each combination that other files build must
// be instantiated here or it will not link.
template struct SSlotArray<CResource, kHWGPConstantBufferSlots>;
template struct SSlotArray<CSamplerState, kHWGPSamplerSlots>;
template struct SSlotArray<CResourceView, kHWGPShaderResourceSlots>;

// The change's own call was answered long ago, and the stage would keep what it had under the draws behind it: what
// the inner device could not take, a shader's class instances without memory above all, gives the device up rather
// than reach the runtime at some later, unrelated call.
void CHWReplayTask::Execute(SDeviceLock& lock, CHWGPState& /*state*/)
{
    const CDeviceLockScope call(lock);
    CDevice& device = *lock.pDevice;
    // Errors are held before the call and read before holding ends, so the result covers exactly
    // what this one Replay caused. All of it happens inside the lock scope, which lasts to the end
    // of the function.
    device.HoldErrors(true);
    Replay(device);
    const HRESULT refused = device.HeldError();
    device.HoldErrors(false);
    if (FAILED(refused)) {
        device.MarkRemoved();
    }
}

void CHWReplayTask::Dump() const
{
    DUDI::LogPrintf("%s\r\n", m_Name);
}

void CHWRecordTask::Execute(SDeviceLock& /*lock*/, CHWGPState& state)
{
    Record(state);
    // Set after every Record, even one that found no slot to write; the dirty bits alone tell what
    // has changed.
    state.ApplyNeeded = true;
}

void CHWRecordTask::Dump() const
{
    DUDI::LogPrintf("%s\r\n", m_Name);
}

void CHWSetInputLayoutTask::Record(CHWGPState& state)
{
    state.InputLayout = m_Layout;
    state.Dirty.InputAssembly |= SHWGPDirtyState::kInputLayout;
}

void CHWSetTopologyTask::Record(CHWGPState& state)
{
    state.Topology = m_Topology;
    state.Dirty.InputAssembly |= SHWGPDirtyState::kTopology;
}

void CHWSetIndexBufferTask::Record(CHWGPState& state)
{
    // Buffer, format and offset share one dirty flag, so all three have to be written together.
    state.IndexBuffer = m_Buffer;
    state.IndexFormat = m_Format;
    state.IndexOffset = m_Offset;
    state.Dirty.InputAssembly |= SHWGPDirtyState::kIndexBuffer;
}

CHWSetVertexBufferTask::CHWSetVertexBufferTask(uint32_t sequence, uint32_t start, CList<CResource> buffers,
                                               const uint32_t* strides, const uint32_t* offsets)
    : CHWRecordTask(sequence, "CHWSetVertexBufferTask"), m_Start(start)
{
    // Same cut as in SSlotArray: a start beyond the last slot yields no buffers, and otherwise
    // m_Start + m_Count stays within kHWGPVertexBufferSlots. Record relies on this both for its
    // index and for its shift.
    m_Count = start < kHWGPVertexBufferSlots
                  ? std::min<uint32_t>(static_cast<uint32_t>(buffers.size()), kHWGPVertexBufferSlots - start)
                  : 0;
    for (uint32_t index = 0; index < m_Count; ++index) {
        m_Buffers[index] = {buffers[index], strides ? strides[index] : 0, offsets ? offsets[index] : 0};
    }
}

void CHWSetVertexBufferTask::Record(CHWGPState& state)
{
    for (uint32_t index = 0; index < m_Count; ++index) {
        state.VertexBuffers[m_Start + index] = m_Buffers[index];
        // One bit per slot: a start of 2 with two buffers sets bits 2 and 3, which adds 0xC to the
        // mask.
        state.Dirty.VertexBuffers |= 1u << (m_Start + index);
    }
}

void CHWSetGPShaderTask::Record(CHWGPState& state)
{
    StageOf(state, m_Stage).Shader = m_Shader;
    // A shader set without interfaces must not inherit the class instances of the one before it.
    // Clearing the count is enough, as the old table entries then lie beyond it.
    StageOf(state, m_Stage).ClassInstanceCount = 0;
    StageWord(state, m_Stage) |= SHWGPDirtyState::kShader;
}

void CHWSetGPShaderWithInterfacesTask::Record(CHWGPState& state)
{
    SHWGPStageBlock& block = StageOf(state, m_Stage);
    // Limits the copies to the size of the arrays, while the block below still receives the full
    // count.
    const uint32_t count = std::min<uint32_t>(m_Shader.ClassInstanceCount, kHWGPMaxClassInstances);
    block.Shader = m_Shader.Shader;
    block.ClassInstanceCount = m_Shader.ClassInstanceCount;
    std::copy_n(m_Shader.Tables.begin(), count, block.ClassInstanceTables.begin());
    std::copy_n(m_Shader.Data.begin(), count, block.ClassInstanceData.begin());
    StageWord(state, m_Stage) |= SHWGPDirtyState::kShader;
}

void CHWSetGPShaderConstantBufferTask::Record(CHWGPState& state)
{
    for (uint32_t index = 0; index < m_Slots.Count; ++index) {
        const uint32_t slot = m_Slots.Start + index;
        StageOf(state, m_Stage).ConstantBuffers[slot] = m_Slots.Objects[index];
        // The slot is marked even if the same buffer was there already, and a null entry is
        // recorded like any other, which is how a slot gets unbound.
        StageWord(state, m_Stage) |= SHWGPDirtyState::ConstantBufferBit(slot);
    }
}

void CHWSetGPShaderSamplerTask::Record(CHWGPState& state)
{
    for (uint32_t index = 0; index < m_Slots.Count; ++index) {
        const uint32_t slot = m_Slots.Start + index;
        StageOf(state, m_Stage).Samplers[slot] = m_Slots.Objects[index];
        // Samplers use the upper half of the stage word: slot 3 sets bit 19, or 0x80000, clear of
        // the flags in the lower half.
        StageWord(state, m_Stage) |= 1u << (16 + slot);
    }
}

void CHWSetGPShaderResourceTask::Record(CHWGPState& state)
{
    for (uint32_t index = 0; index < m_Slots.Count; ++index) {
        const uint32_t slot = m_Slots.Start + index;
        StageOf(state, m_Stage).ShaderResources[slot] = m_Slots.Objects[index];
        // Shader resources have a per-stage bit set of their own instead of bits in the stage
        // word.
        state.Dirty.ShaderResources[static_cast<uint32_t>(m_Stage)].set(slot);
    }
}

void CHWSetGeometryShaderStreamOutputTargetTask::Record(CHWGPState& state)
{
    // The index is checked here and not at construction; one out of range leaves both the targets
    // and their dirty bits as they were.
    if (m_Index < kHWGPStreamOutputTargets) {
        state.StreamOutputTargets[m_Index] = {m_Buffer, m_Offset};
        state.Dirty.StreamOutput |= 1u << m_Index;
    }
}

void CHWSetPixelShaderTask::Replay(CDevice& device)
{
    device.PsSetShader(m_Shader);
}

void CHWSetPixelShaderWithInterfacesTask::Replay(CDevice& device)
{
    // A count the tables cannot hold binds nothing.
    if (m_Shader.ClassInstanceCount > kHWGPMaxClassInstances || !m_Shader.Shader) {
        return;
    }
    std::array<D3D11DDIARG_POINTERDATA, kHWGPMaxClassInstances> data;
    // Undoes the packing of InterfacesOf, word by word over the whole array. The result is a local
    // that the device call reads through a pointer, so it must stay in scope until that call
    // returns.
    std::ranges::transform(m_Shader.Data, data.begin(),
                           [](uint32_t word) { return std::bit_cast<D3D11DDIARG_POINTERDATA>(word); });
    device.PsSetShaderWithIfaces(
        m_Shader.Shader, {std::span<const uint32_t>(m_Shader.Tables.data(), m_Shader.ClassInstanceCount), data.data()});
}

void CHWSetPixelShaderConstantBufferTask::Replay(CDevice& device)
{
    device.PsSetConstantBuffers(m_Slots.Start, CList<CResource>(m_Slots.Objects.data(), m_Slots.Count));
}

void CHWSetPixelShaderResourceTask::Replay(CDevice& device)
{
    device.PsSetShaderResources(m_Slots.Start, CList<CResourceView>(m_Slots.Objects.data(), m_Slots.Count));
}

void CHWSetPixelShaderSamplerTask::Replay(CDevice& device)
{
    device.PsSetSamplers(m_Slots.Start, CList<CSamplerState>(m_Slots.Objects.data(), m_Slots.Count));
}

void CHWSetPSUAVTask::Replay(CDevice& device)
{
    device.PsSetUnorderedAccessViews(m_Slot, m_View, m_InitialCount);
}

void CHWSetComputeShaderUAVTask::Replay(CDevice& device)
{
    device.CsSetUnorderedAccessViews(m_Slot, m_View, m_InitialCount);
}

void CHWSetRenderTargetTask::Replay(CDevice& device)
{
    device.SetRenderTargetViews(m_Index, m_View);
}

void CHWSetDepthStencilViewTask::Replay(CDevice& device)
{
    device.SetDepthStencilView(m_View);
}

CHWSetBlendStateTask::CHWSetBlendStateTask(uint32_t sequence, CBlendState& state, const float factor[4],
                                           uint32_t sampleMask)
    : CHWReplayTask(sequence, "CHWSetBlendStateTask"),
      m_State(state), m_Factor{factor[0], factor[1], factor[2], factor[3]}, m_SampleMask(sampleMask)
{
}

void CHWSetBlendStateTask::Replay(CDevice& device)
{
    device.SetBlendState(m_State, m_Factor, m_SampleMask);
}

void CHWSetDepthStencilStateTask::Replay(CDevice& device)
{
    device.SetDepthStencilState(m_State, m_Reference);
}

void CHWSetRasterizerStateTask::Replay(CDevice& device)
{
    device.SetRasterizerState(m_State);
}

void CHWSetViewportTask::Replay(CDevice& device)
{
    device.SetViewports(m_Index, m_Viewport);
}

void CHWSetScissorRectTask::Replay(CDevice& device)
{
    device.SetScissorRects(m_Index, m_Rectangle);
}

void CHWSetTextFilterTask::Replay(CDevice& device)
{
    device.SetTextFilterSize(m_Width, m_Height);
}

// A worker replays the clamp, and may not call the runtime back: the device that queued it has asked the runtime to
// send its views again, which reach the hardware device behind the clamp, as their own tasks.
void CHWSetPerResourceMinLod::Replay(CDevice& device)
{
    if (m_Resource) {
        (void)device.ClampResourceLevels(*m_Resource, m_MinLod);
    }
}

void CHWResourceReadAfterWriteHazardTask::Replay(CDevice& device)
{
    device.ResourceReadAfterWriteHazard(m_Resource);
}

void CHWQueryBeginTask::Replay(CDevice& device)
{
    device.QueryBegin(m_Query);
}

void CHWQueryEndTask::Replay(CDevice& device)
{
    device.QueryEnd(m_Query);
}

void CHWQueryEndTask::Execute(SDeviceLock& lock, CHWGPState& state)
{
    // The inner device's end has to be issued before the counterpart hears of it. The base call
    // also gives up its lock scope on return, so CompletePendingEnd runs outside that scope.
    CHWReplayTask::Execute(lock, state);
    if (DUDI::CQueryBase* counterpart = m_Query.CpuQuery.Get()) {
        counterpart->CompletePendingEnd();
    }
}

CHWUpdateConstantBufferTask::CHWUpdateConstantBufferTask(
    uint32_t sequence, CResource& buffer, DUDI::CBufferBase& copy,
    const std::array<std::array<CResource*, kHWGPConstantBufferSlots>, kHWGPStageCount>& geometryBindings,
    const std::array<CResource*, kHWGPConstantBufferSlots>& pixelBindings)
    : IHWStateTask(sequence), m_Buffer(&buffer), m_Copy(copy), m_GeometryBindings(geometryBindings),
      m_PixelBindings(pixelBindings)
{
}

// Writes the CPU copy into the hardware buffer, binds the buffer again wherever the two snapshots
// name it, then gives back the use of the copy. Geometry slots go through the recorded state and
// pixel slots straight to the device, like the setters of each kind.
void CHWUpdateConstantBufferTask::Execute(SDeviceLock& lock, CHWGPState& state)
{
    CResource* buffer = m_Buffer;
    {
        const CDeviceLockScope call(lock);
        CDevice& device = *lock.pDevice;
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        const auto* data = reinterpret_cast<const void*>(m_Copy.GetSubresourceDataOrOverride(0));
        const DUDI::SLevelDimensions* level = m_Copy.GetMipDimensions(0);
        // The checks run left to right, so nothing is mapped when the copy has no data or no level
        // 0. If a check fails, the write and the rebinding are both skipped.
        if (data && level && SUCCEEDED(device.ResourceMap(*buffer, 0, D3D10_DDI_MAP_WRITE_DISCARD, 0, mapped)) &&
            mapped.pData) {
            // For a buffer, the width of level 0 is its size in bytes, so this copies the whole
            // buffer. A discarding map keeps none of the old contents, which rules out a partial
            // write.
            std::memcpy(mapped.pData, data, level->Width);
            for (uint32_t stage = 0; stage < kHWGPStageCount; ++stage) {
                for (uint32_t slot = 0; slot < kHWGPConstantBufferSlots; ++slot) {
                    // Compared by address, so a buffer bound in several slots is marked in each:
                    // found at stage 1 in slots 2 and 5, it sets two bits in Dirty.Stages[1].
                    if (m_GeometryBindings[stage][slot] == buffer) {
                        state.Stage(static_cast<HWGPStage>(stage)).ConstantBuffers[slot] = buffer;
                        state.Dirty.Stages[stage] |= SHWGPDirtyState::ConstantBufferBit(slot);
                        state.ApplyNeeded = true;
                    }
                }
            }
            for (uint32_t slot = 0; slot < kHWGPConstantBufferSlots; ++slot) {
                if (m_PixelBindings[slot] == buffer) {
                    // A list of one, since the matching slots need not be neighbours and those
                    // between them must keep their bindings.
                    CResource* const rebound[] = {buffer};
                    device.PsSetConstantBuffers(slot, rebound);
                }
            }
            device.ResourceUnmap(*buffer, 0);
        }
    }
    // The use the device took of the copy when it recorded the update.
    if (SCloakingResource* record = buffer->Cloaking.Get()) {
        // Reached whether or not the map succeeded, because the use was taken when the task was
        // recorded. It runs after the lock scope has closed.
        record->ReleaseCpuResource(m_Copy, 0);
    }
}

void CHWUpdateConstantBufferTask::Dump() const
{
    DUDI::LogPrintf("CHWUpdateConstantBufferTask\r\n");
}

template <typename TObject>
void CHWDestroyTask<TObject>::Execute(SDeviceLock& lock, CHWGPState& /*state*/)
{
    // Must come before the move below, which gives m_Object away. For the same reason the task can
    // run only once.
    DropCounterpart(*m_Object);
    const CDeviceLockScope call(lock);
    DestroyOnDevice(*lock.pDevice, std::move(m_Object));
}

template <typename TObject>
void CHWDestroyTask<TObject>::Dump() const
{
    DUDI::LogPrintf("%s\r\n", m_Name);
}

// Execute and Dump are defined in this source file, so every type that a destruction task is
// derived for needs its line here to link.
template class CHWDestroyTask<CShader>;
template class CHWDestroyTask<CSamplerState>;
template class CHWDestroyTask<CElementLayout>;
template class CHWDestroyTask<CDepthStencilState>;
template class CHWDestroyTask<CRasterState>;
template class CHWDestroyTask<CBlendState>;

} // namespace D3D10
