// State changes and destructions that the application makes while CPU work is in flight, replayed in order between
// the inner device's draws of that work. Those of the geometry stages go into the recorded hardware-path state, which
// the device applies when draws return to the graphics processor; the others reach the inner device at once.
#pragma once

#include "d3d10/cloaking/hwgp_state.h"
#include "d3d10/device/device_interface.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"
#include "d3d10/tasks/task.h"

#include <array>
#include <cstdint>

namespace DUDI {
class CBufferBase;
}

namespace D3D10 {

class CBlendState;
class CDepthStencilState;
class CDepthStencilView;
class CElementLayout;
class CQuery;
class CRasterState;
class CRenderTargetView;
class CResourceView;
class CSamplerState;
class CShader;

// A task that makes its one change on the inner device, inside the lock.
class CHWReplayTask : public IHWStateTask {
public:
    // Takes the lock for the time of Replay and marks the device removed if the inner device
    // reported a failure meanwhile.
    void Execute(SDeviceLock& lock, CHWGPState& state) override;
    void Dump() const override;

protected:
    // The name is kept as a pointer and not copied, so it has to outlive the task; the derived
    // classes pass string literals.
    CHWReplayTask(uint32_t sequence, const char* name) : IHWStateTask(sequence), m_Name(name) {}
    // Called with the lock taken and the device's errors held. An implementation makes its call
    // and returns nothing, as Execute collects the failure from the device afterwards.
    virtual void Replay(CDevice& device) = 0;

private:
    const char* m_Name;
};

// A task that writes the recorded geometry-pipeline state and marks what it wrote.
class CHWRecordTask : public IHWStateTask {
public:
    // Leaves the lock alone: the work is confined to the recorded state, and ApplyNeeded is set
    // once Record returns.
    void Execute(SDeviceLock& lock, CHWGPState& state) override;
    void Dump() const override;

protected:
    CHWRecordTask(uint32_t sequence, const char* name) : IHWStateTask(sequence), m_Name(name) {}
    // An implementation writes its values and sets the dirty bits that belong to them. A value
    // written without its bit is not announced as changed.
    virtual void Record(CHWGPState& state) = 0;

private:
    const char* m_Name;
};

// The arrays that the stage setters carry.
template <typename T, uint32_t Slots>
struct SSlotArray {
    // Kept as given, even if it lies beyond the last slot. Count is then 0, so the loops over the
    // array do not use it.
    uint32_t Start = 0;
    // Number of valid entries in Objects. When it is not 0, Start + Count is at most Slots.
    uint32_t Count = 0;
    // Plain pointers that hold no reference, so the objects must live until the task has run. A
    // null among the first Count entries is a real entry that clears its slot; those from Count on
    // are filler.
    std::array<T*, Slots> Objects = {};

    // Copies at most the slots that fit from `start` on.
    SSlotArray(uint32_t start, std::span<T* const> objects);
};
using CBaseSetShaderConstantBufferTask = SSlotArray<CResource, kHWGPConstantBufferSlots>;
using CBaseSetShaderSamplerTask = SSlotArray<CSamplerState, kHWGPSamplerSlots>;
using CBaseSetShaderResourceTask = SSlotArray<CResourceView, kHWGPShaderResourceSlots>;

// A plain aggregate that InterfacesOf fills by designated initializers, which must follow the
// order of declaration. Moving a member here means moving it there too.
struct CBaseSetShaderWithInterfacesTask {
    CShader* Shader;
    // The number the caller gave, which can be larger than the arrays below. The geometry path
    // limits its copies to kHWGPMaxClassInstances, and the pixel path binds nothing if the count
    // is above it.
    uint32_t ClassInstanceCount;
    // One entry per class instance, sharing its index with Data. Entries past the kept ones are
    // zero.
    std::array<uint32_t, kHWGPMaxClassInstances> Tables;
    // Each word is the bit pattern of a D3D11DDIARG_POINTERDATA, turned back by the same cast
    // before the inner device sees it. All words are zero if the caller gave no data.
    std::array<uint32_t, kHWGPMaxClassInstances> Data;
};

// The class instances given with a shader as the tasks and the software pipeline keep them: the first
// kHWGPMaxClassInstances, the data of each packed into one word.
CBaseSetShaderWithInterfacesTask InterfacesOf(CShader* shader, const SClassInstances& instances);

// A geometry stage's slot array, recorded into the hardware-path state.
template <typename TSlots>
class CHWStageSlotsTask : public CHWRecordTask {
protected:
    // Copies the slot array into the task, so the caller's array may go as soon as the constructor
    // returns. The objects it points to are not copied.
    CHWStageSlotsTask(uint32_t sequence, const char* name, HWGPStage stage, const TSlots& slots)
        : CHWRecordTask(sequence, name), m_Stage(stage), m_Slots(slots)
    {
    }

    // Its numeric value indexes the per-stage dirty arrays, so the enumerators must run from 0 to
    // below kHWGPStageCount.
    HWGPStage m_Stage;
    TSlots m_Slots;
};

// The pixel stage's slot array, replayed on the inner device.
template <typename TSlots>
class CHWPixelSlotsTask : public CHWReplayTask {
protected:
    // Needs no stage argument, since the derived classes call the device's pixel-shader setters
    // directly.
    CHWPixelSlotsTask(uint32_t sequence, const char* name, const TSlots& slots)
        : CHWReplayTask(sequence, name), m_Slots(slots)
    {
    }

    // Handed to the device as its start slot and a list of Count entries. With a Count of 0 the
    // call is still made, with an empty list.
    TSlots m_Slots;
};

// The layout pointer is stored unchecked, so a null one reaches the recorded state as no layout.
class CHWSetInputLayoutTask final : public CHWRecordTask {
public:
    CHWSetInputLayoutTask(uint32_t sequence, CElementLayout* layout)
        : CHWRecordTask(sequence, "CHWSetInputLayoutTask"), m_Layout(layout)
    {
    }
    void Record(CHWGPState& state) override;

private:
    CElementLayout* m_Layout;
};

class CHWSetTopologyTask final : public CHWRecordTask {
public:
    CHWSetTopologyTask(uint32_t sequence, D3D10_DDI_PRIMITIVE_TOPOLOGY topology)
        : CHWRecordTask(sequence, "CHWSetTopologyTask"), m_Topology(topology)
    {
    }
    void Record(CHWGPState& state) override;

private:
    D3D10_DDI_PRIMITIVE_TOPOLOGY m_Topology;
};

// Carries buffer, format and offset as one change, because the recorded state has a single flag
// for the three.
class CHWSetIndexBufferTask final : public CHWRecordTask {
public:
    CHWSetIndexBufferTask(uint32_t sequence, CResource* buffer, DXGI_FORMAT format, uint32_t offset)
        : CHWRecordTask(sequence, "CHWSetIndexBufferTask"), m_Buffer(buffer), m_Format(format), m_Offset(offset)
    {
    }
    void Record(CHWGPState& state) override;

private:
    CResource* m_Buffer;
    DXGI_FORMAT m_Format;
    uint32_t m_Offset;
};

class CHWSetVertexBufferTask final : public CHWRecordTask {
public:
    // Reads the three arrays during construction only. Either number array may be null, and its
    // values then count as 0 for every buffer.
    CHWSetVertexBufferTask(uint32_t sequence, uint32_t start, CList<CResource> buffers, const uint32_t* strides,
                           const uint32_t* offsets);
    void Record(CHWGPState& state) override;

private:
    // Slot of the first buffer. It is used only in loops over m_Count, so a start out of range
    // does no harm when the count is 0.
    uint32_t m_Start;
    uint32_t m_Count;
    // Each entry joins a buffer with its stride and offset, so Record can assign a slot in one
    // step. Entries from m_Count on stay empty and are not recorded.
    std::array<SHWGPVertexBuffer, kHWGPVertexBufferSlots> m_Buffers = {};
};

// Sets a shader that comes without class instances, and resets the stage's instance count so that
// none are left from the shader before. Dump prints it as CHWSetShaderTask, without the GP of the
// class name.
class CHWSetGPShaderTask final : public CHWRecordTask {
public:
    CHWSetGPShaderTask(uint32_t sequence, HWGPStage stage, CShader* shader)
        : CHWRecordTask(sequence, "CHWSetShaderTask"), m_Stage(stage), m_Shader(shader)
    {
    }
    void Record(CHWGPState& state) override;

private:
    HWGPStage m_Stage;
    CShader* m_Shader;
};

// Differs from CHWSetGPShaderTask in that the instance tables and data go into the stage block
// along with the shader. The same kShader flag covers them, so a change of instances alone is
// marked as a shader change.
class CHWSetGPShaderWithInterfacesTask final : public CHWRecordTask {
public:
    CHWSetGPShaderWithInterfacesTask(uint32_t sequence, HWGPStage stage, const CBaseSetShaderWithInterfacesTask& shader)
        : CHWRecordTask(sequence, "CHWSetGPShaderWithInterfacesTask"), m_Stage(stage), m_Shader(shader)
    {
    }
    void Record(CHWGPState& state) override;

private:
    HWGPStage m_Stage;
    // A full copy, arrays included, so the task does not depend on the caller's instance lists.
    CBaseSetShaderWithInterfacesTask m_Shader;
};

// Marks one bit per slot in the stage's dirty word. Like the sampler and resource tasks below, it
// is logged under a name without the GP.
class CHWSetGPShaderConstantBufferTask final : public CHWStageSlotsTask<CBaseSetShaderConstantBufferTask> {
public:
    CHWSetGPShaderConstantBufferTask(uint32_t sequence, HWGPStage stage, const CBaseSetShaderConstantBufferTask& slots)
        : CHWStageSlotsTask(sequence, "CHWSetShaderConstantBufferTask", stage, slots)
    {
    }
    void Record(CHWGPState& state) override;
};

// Its dirty bits share the stage word with the constant buffers and begin at bit 16, so sampler
// slots must stay below 16.
class CHWSetGPShaderSamplerTask final : public CHWStageSlotsTask<CBaseSetShaderSamplerTask> {
public:
    CHWSetGPShaderSamplerTask(uint32_t sequence, HWGPStage stage, const CBaseSetShaderSamplerTask& slots)
        : CHWStageSlotsTask(sequence, "CHWSetShaderSamplerTask", stage, slots)
    {
    }
    void Record(CHWGPState& state) override;
};

// Marks its slots in a bit set apart from the stage word, one set for each stage.
class CHWSetGPShaderResourceTask final : public CHWStageSlotsTask<CBaseSetShaderResourceTask> {
public:
    CHWSetGPShaderResourceTask(uint32_t sequence, HWGPStage stage, const CBaseSetShaderResourceTask& slots)
        : CHWStageSlotsTask(sequence, "CHWSetShaderResourceTask", stage, slots)
    {
    }
    void Record(CHWGPState& state) override;
};

// Carries a single target, so binding several takes one task for each. An index of
// kHWGPStreamOutputTargets or more changes no target.
class CHWSetGeometryShaderStreamOutputTargetTask final : public CHWRecordTask {
public:
    CHWSetGeometryShaderStreamOutputTargetTask(uint32_t sequence, uint32_t index, CResource* buffer, uint32_t offset)
        : CHWRecordTask(sequence, "CHWSetGeometryShaderStreamOutputTargetTask"), m_Index(index), m_Buffer(buffer),
          m_Offset(offset)
    {
    }
    void Record(CHWGPState& state) override;

private:
    uint32_t m_Index;
    CResource* m_Buffer;
    uint32_t m_Offset;
};

// Passes the shader to the device as it is, a null one too. The variant with interfaces below
// returns early when the shader is null.
class CHWSetPixelShaderTask final : public CHWReplayTask {
public:
    CHWSetPixelShaderTask(uint32_t sequence, CShader* shader)
        : CHWReplayTask(sequence, "CHWSetPixelShaderTask"), m_Shader(shader)
    {
    }
    void Replay(CDevice& device) override;

private:
    CShader* m_Shader;
};

// Replays from its own copy of the class-instance data: the caller's array is gone by the time the task runs.
class CHWSetPixelShaderWithInterfacesTask final : public CHWReplayTask {
public:
    CHWSetPixelShaderWithInterfacesTask(uint32_t sequence, const CBaseSetShaderWithInterfacesTask& shader)
        : CHWReplayTask(sequence, "CHWSetPixelShaderWithInterfacesTask"), m_Shader(shader)
    {
    }
    void Replay(CDevice& device) override;

private:
    // Holds the data as packed words; Replay unpacks them into a local array for the length of the
    // device call.
    CBaseSetShaderWithInterfacesTask m_Shader;
};

// Reaches the inner device at once, whereas the geometry counterpart waits in the recorded state
// for the next apply.
class CHWSetPixelShaderConstantBufferTask final : public CHWPixelSlotsTask<CBaseSetShaderConstantBufferTask> {
public:
    CHWSetPixelShaderConstantBufferTask(uint32_t sequence, const CBaseSetShaderConstantBufferTask& slots)
        : CHWPixelSlotsTask(sequence, "CHWSetPixelShaderConstantBufferTask", slots)
    {
    }
    void Replay(CDevice& device) override;
};

class CHWSetPixelShaderResourceTask final : public CHWPixelSlotsTask<CBaseSetShaderResourceTask> {
public:
    CHWSetPixelShaderResourceTask(uint32_t sequence, const CBaseSetShaderResourceTask& slots)
        : CHWPixelSlotsTask(sequence, "CHWSetPixelShaderResourceTask", slots)
    {
    }
    void Replay(CDevice& device) override;
};

class CHWSetPixelShaderSamplerTask final : public CHWPixelSlotsTask<CBaseSetShaderSamplerTask> {
public:
    CHWSetPixelShaderSamplerTask(uint32_t sequence, const CBaseSetShaderSamplerTask& slots)
        : CHWPixelSlotsTask(sequence, "CHWSetPixelShaderSamplerTask", slots)
    {
    }
    void Replay(CDevice& device) override;
};

// The unordered-access, render-target, viewport and scissor setters arrive one slot at a time.
class CHWUAVSlotTask : public CHWReplayTask {
protected:
    // Shared by the pixel and compute variants, whose arguments are the same and which differ only
    // in the device method they call.
    CHWUAVSlotTask(uint32_t sequence, const char* name, uint32_t slot, CResourceView* view, uint32_t initialCount)
        : CHWReplayTask(sequence, name), m_Slot(slot), m_View(view), m_InitialCount(initialCount)
    {
    }

    uint32_t m_Slot;
    CResourceView* m_View;
    // Forwarded untouched together with the view; no value is given a special meaning here.
    uint32_t m_InitialCount;
};

class CHWSetPSUAVTask final : public CHWUAVSlotTask {
public:
    CHWSetPSUAVTask(uint32_t sequence, uint32_t slot, CResourceView* view, uint32_t initialCount)
        : CHWUAVSlotTask(sequence, "CHWSetPSUAVTask", slot, view, initialCount)
    {
    }
    void Replay(CDevice& device) override;
};

class CHWSetComputeShaderUAVTask final : public CHWUAVSlotTask {
public:
    CHWSetComputeShaderUAVTask(uint32_t sequence, uint32_t slot, CResourceView* view, uint32_t initialCount)
        : CHWUAVSlotTask(sequence, "CHWSetComputeShaderUAVTask", slot, view, initialCount)
    {
    }
    void Replay(CDevice& device) override;
};

// Changes one render target slot. The depth-stencil view is a task of its own, so setting both
// takes two tasks replayed one after the other.
class CHWSetRenderTargetTask final : public CHWReplayTask {
public:
    CHWSetRenderTargetTask(uint32_t sequence, uint32_t index, CRenderTargetView* view)
        : CHWReplayTask(sequence, "CHWSetRenderTargetTask"), m_Index(index), m_View(view)
    {
    }
    void Replay(CDevice& device) override;

private:
    uint32_t m_Index;
    CRenderTargetView* m_View;
};

class CHWSetDepthStencilViewTask final : public CHWReplayTask {
public:
    CHWSetDepthStencilViewTask(uint32_t sequence, CDepthStencilView* view)
        : CHWReplayTask(sequence, "CHWSetDepthStencilViewTask"), m_View(view)
    {
    }
    void Replay(CDevice& device) override;

private:
    CDepthStencilView* m_View;
};

class CHWSetBlendStateTask final : public CHWReplayTask {
public:
    // Reads four floats from factor at once, so it must point to at least that many and may be
    // reused afterwards.
    CHWSetBlendStateTask(uint32_t sequence, CBlendState& state, const float factor[4], uint32_t sampleMask);
    void Replay(CDevice& device) override;

private:
    // A reference, so there is no null state to replay, and the object must outlive the task. A
    // destruction of the same state therefore has to be queued behind it.
    CBlendState& m_State;
    float m_Factor[4];
    uint32_t m_SampleMask;
};

class CHWSetDepthStencilStateTask final : public CHWReplayTask {
public:
    CHWSetDepthStencilStateTask(uint32_t sequence, CDepthStencilState* state, uint32_t reference)
        : CHWReplayTask(sequence, "CHWSetDepthStencilStateTask"), m_State(state), m_Reference(reference)
    {
    }
    void Replay(CDevice& device) override;

private:
    // A pointer, unlike the blend and raster states, and passed on without a check: a null state
    // reaches the device as null.
    CDepthStencilState* m_State;
    uint32_t m_Reference;
};

class CHWSetRasterizerStateTask final : public CHWReplayTask {
public:
    CHWSetRasterizerStateTask(uint32_t sequence, CRasterState& state)
        : CHWReplayTask(sequence, "CHWSetRasterizerStateTask"), m_State(state)
    {
    }
    void Replay(CDevice& device) override;

private:
    CRasterState& m_State;
};

// Holds its viewport by value and replays it for a single index, so viewports at other indices are
// left out of the call.
class CHWSetViewportTask final : public CHWReplayTask {
public:
    CHWSetViewportTask(uint32_t sequence, uint32_t index, const D3D10_DDI_VIEWPORT& viewport)
        : CHWReplayTask(sequence, "CHWSetViewportTask"), m_Index(index), m_Viewport(viewport)
    {
    }
    void Replay(CDevice& device) override;

private:
    uint32_t m_Index;
    D3D10_DDI_VIEWPORT m_Viewport;
};

class CHWSetScissorRectTask final : public CHWReplayTask {
public:
    CHWSetScissorRectTask(uint32_t sequence, uint32_t index, const D3D10_DDI_RECT& rectangle)
        : CHWReplayTask(sequence, "CHWSetScissorRectTask"), m_Index(index), m_Rectangle(rectangle)
    {
    }
    void Replay(CDevice& device) override;

private:
    uint32_t m_Index;
    D3D10_DDI_RECT m_Rectangle;
};

// Width and height travel together because the device takes both in one call.
class CHWSetTextFilterTask final : public CHWReplayTask {
public:
    CHWSetTextFilterTask(uint32_t sequence, uint32_t width, uint32_t height)
        : CHWReplayTask(sequence, "CHWSetTextFilterTask"), m_Width(width), m_Height(height)
    {
    }
    void Replay(CDevice& device) override;

private:
    uint32_t m_Width;
    uint32_t m_Height;
};

// A null resource makes Replay do nothing, though Execute still takes the lock. The result of the
// clamp is dropped, so a failure shows only if the device reports it as a held error.
class CHWSetPerResourceMinLod final : public CHWReplayTask {
public:
    CHWSetPerResourceMinLod(uint32_t sequence, CResource* resource, float minLod)
        : CHWReplayTask(sequence, "CHWSetPerResourceMinLod"), m_Resource(resource), m_MinLod(minLod)
    {
    }
    void Replay(CDevice& device) override;

private:
    CResource* m_Resource;
    float m_MinLod;
};

// Replayed in sequence with the draws around it, as the hazard it announces lies between the
// writes before it and the reads after it.
class CHWResourceReadAfterWriteHazardTask final : public CHWReplayTask {
public:
    CHWResourceReadAfterWriteHazardTask(uint32_t sequence, CResource* resource)
        : CHWReplayTask(sequence, "CHWResourceReadAfterWriteHazardTask"), m_Resource(resource)
    {
    }
    void Replay(CDevice& device) override;

private:
    CResource* m_Resource;
};

// Begins the query on the inner device alone; the CPU counterpart is told something only at the
// end.
class CHWQueryBeginTask final : public CHWReplayTask {
public:
    CHWQueryBeginTask(uint32_t sequence, CQuery& query) : CHWReplayTask(sequence, "CHWQueryBeginTask"), m_Query(query)
    {
    }
    void Replay(CDevice& device) override;

private:
    CQuery& m_Query;
};

// After the inner device's end, the query's CPU counterpart learns that one more of its hardware ends was issued.
class CHWQueryEndTask final : public CHWReplayTask {
public:
    CHWQueryEndTask(uint32_t sequence, CQuery& query) : CHWReplayTask(sequence, "CHWQueryEndTask"), m_Query(query) {}
    // Overridden to add a step after the base version, which calls Replay and leaves the lock. A
    // query without a CPU counterpart skips that step.
    void Execute(SDeviceLock& lock, CHWGPState& state) override;
    void Replay(CDevice& device) override;

private:
    CQuery& m_Query;
};

// An update of a constant buffer that the application made through its CPU copy, with the slots that bound it then:
// the copy's bytes go to the buffer, and each geometry stage that bound it sees the buffer again.
class CHWUpdateConstantBufferTask final : public IHWStateTask {
public:
    // Copies both binding tables as they stand at the call, so later changes to the caller's
    // tables do not alter what the task rebinds.
    CHWUpdateConstantBufferTask(
        uint32_t sequence, CResource& buffer, DUDI::CBufferBase& copy,
        const std::array<std::array<CResource*, kHWGPConstantBufferSlots>, kHWGPStageCount>& geometryBindings,
        const std::array<CResource*, kHWGPConstantBufferSlots>& pixelBindings);
    void Execute(SDeviceLock& lock, CHWGPState& state) override;
    void Dump() const override;

private:
    // Named, not held, as the copy tasks name theirs: the device runs this task before it destroys the buffer.
    CResource* m_Buffer;
    // The device took a use of this copy when it recorded the update, and Execute releases it.
    // Each task must therefore run exactly once, or the uses no longer balance.
    DUDI::CBufferBase& m_Copy;
    // Indexed by stage, then slot. The pointers are only compared with m_Buffer and not followed,
    // so entries for other buffers need not stay alive.
    std::array<std::array<CResource*, kHWGPConstantBufferSlots>, kHWGPStageCount> m_GeometryBindings;
    std::array<CResource*, kHWGPConstantBufferSlots> m_PixelBindings;
};

// Destructions: the software pipeline's counterpart goes first, outside the lock, then the inner device's object.
template <typename TObject>
class CHWDestroyTask : public IHWStateTask {
public:
    // Takes the reference over, which keeps the object alive while earlier tasks that name it by
    // plain pointer are still waiting.
    CHWDestroyTask(uint32_t sequence, const char* name, CRef<TObject> object)
        : IHWStateTask(sequence), m_Name(name), m_Object(std::move(object))
    {
    }
    // Moves the reference on to the device, so nothing is left to destroy a second time. Only
    // shaders, samplers and element layouts have a counterpart to drop first.
    void Execute(SDeviceLock& lock, CHWGPState& state) override;
    void Dump() const override;

private:
    const char* m_Name;
    // Valid from construction until Execute, which uses it without a null check; the task must be
    // built with a real object.
    CRef<TObject> m_Object;
};

// Like the classes after it, only fixes the object type and the name for the log; the work is done
// in the base template.
class CHWDestroyShaderTask final : public CHWDestroyTask<CShader> {
public:
    CHWDestroyShaderTask(uint32_t sequence, CRef<CShader> shader)
        : CHWDestroyTask(sequence, "CHWDestroyShaderTask", std::move(shader))
    {
    }
};
// Logged as CHWDestroySamplerTask, which is shorter than the class name and the string to search
// for in a log.
class CHWDestroySamplerStateTask final : public CHWDestroyTask<CSamplerState> {
public:
    CHWDestroySamplerStateTask(uint32_t sequence, CRef<CSamplerState> sampler)
        : CHWDestroyTask(sequence, "CHWDestroySamplerTask", std::move(sampler))
    {
    }
};
class CHWDestroyElementLayoutTask final : public CHWDestroyTask<CElementLayout> {
public:
    CHWDestroyElementLayoutTask(uint32_t sequence, CRef<CElementLayout> layout)
        : CHWDestroyTask(sequence, "CHWDestroyElementLayoutTask", std::move(layout))
    {
    }
};
class CHWDestroyDepthStencilStateTask final : public CHWDestroyTask<CDepthStencilState> {
public:
    CHWDestroyDepthStencilStateTask(uint32_t sequence, CRef<CDepthStencilState> state)
        : CHWDestroyTask(sequence, "CHWDestroyDepthStencilStateTask", std::move(state))
    {
    }
};
class CHWDestroyRasterStateTask final : public CHWDestroyTask<CRasterState> {
public:
    CHWDestroyRasterStateTask(uint32_t sequence, CRef<CRasterState> state)
        : CHWDestroyTask(sequence, "CHWDestroyRasterStateTask", std::move(state))
    {
    }
};
// Logged as CHWDestroyBlendTask. Its type has no branch of its own in DestroyOnDevice and is
// handled by the final else.
class CHWDestroyBlendStateTask final : public CHWDestroyTask<CBlendState> {
public:
    CHWDestroyBlendStateTask(uint32_t sequence, CRef<CBlendState> state)
        : CHWDestroyTask(sequence, "CHWDestroyBlendTask", std::move(state))
    {
    }
};

} // namespace D3D10
