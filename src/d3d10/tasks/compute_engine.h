// Compute on the CPU: the switching device records its compute bindings here, and a dispatch runs every thread
// group of the bound program on a pool of dispatcher threads and the calling thread, with the bound resources made
// readable and writable by the CPU for its duration.
#pragma once

#include "d3d10/cloaking/device_lock.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/resource.h"
#include "dudi/units/shader_unit.h"
#include "platform/thread.h"

#include "plinth/semaphore.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace D3D10 {

// The compute stage's bindings in the software pipeline's terms, with the device-layer buffer behind each constant
// buffer, whose contents the CPU copy may have to take before a dispatch.
class CSWCSState : public Plinth::CObject<CAllocator> {
public:
    // Null without memory.
    static CRef<CSWCSState> Create();
    CSWCSState() = default;
    ~CSWCSState() override;

    void SetShader(DUDI::CSWCSShader* shader);
    // With the first `count` class instances: the function table and the packed data word of each.
    void SetShader(DUDI::CSWCSShader* shader, uint32_t count, const uint32_t* tables, const uint32_t* data);
    void SetConstantBuffer(uint32_t slot, DUDI::CBufferBase* copy, CResource* buffer);
    // The buffer with the software pipeline's copy of it, where it has one.
    void SetConstantBufferOf(uint32_t slot, CResource* buffer);
    // The counterpart that a bound slot's program reads, without changing what is bound.
    void SetConstantBufferCopy(uint32_t slot, DUDI::CBufferBase* copy);
    void SetSampler(uint32_t slot, DUDI::CSampler* sampler);
    void SetShaderResource(uint32_t slot, DUDI::CShaderResourceView* view);
    void SetUnorderedAccessView(uint32_t slot, DUDI::CShaderResourceView* view, uint32_t initialCount);

    DUDI::SComputeBinding& Binding() { return m_Binding; }
    CResource* GetConstantBufferResource(uint32_t slot) const { return m_ConstantBufferResources[slot]; }
    DUDI::CBufferBase* GetConstantBufferCopy(uint32_t slot) const { return m_ConstantBufferCopies[slot]; }

private:
    DUDI::SComputeBinding m_Binding = {};
    CResource* m_ConstantBufferResources[DUDI::kConstantBufferSlots] = {};
    DUDI::CBufferBase* m_ConstantBufferCopies[DUDI::kConstantBufferSlots] = {};
};

class CResourceView;
class CShader;

// The software pipeline's twins that the engine reads for the application's objects, found also from a deferred
// context's copies of them; null where there is none.
DUDI::CShaderResourceView* CpuViewOf(const CResourceView* view);
DUDI::CSWCSShader* CpuComputeShaderOf(const CShader* shader);

// The group counts of an indirect dispatch, read through the device's map; false for counts past the buffer's end or
// a failed map.
bool ReadDispatchCounts(IDevice& device, CResource& arguments, uint32_t offset, uint32_t counts[3]);
// Writes the count of the view's hidden counter into the buffer through the device's map; a count that would land
// past the buffer's end is not written.
void WriteStructureCount(IDevice& device, CResource& destination, uint32_t offset,
                         const DUDI::CShaderResourceView& view);

class CSamplerState;

// Gives the sampler the software pipeline's sampler of the same description; none when memory runs out.
void AttachCpuSampler(CSamplerState& sampler, const D3D10_DDI_SAMPLER_DESC& description);

// Starts the view's hidden counter at `count` now, so that a CopyStructureCount before the next dispatch reads it.
void StartHiddenCounter(DUDI::CShaderResourceView& view, uint32_t count);

// Hands out the thread groups of one dispatch, one at a time, to its participants: the workers it started and the
// calling thread, which takes the last participant index.
class CSWCSThreadDispatcher : public Plinth::CObject<CAllocator> {
public:
    // The group loop's work: run group (x, y, z) on participant `participant`.
    using GroupRunner = void (*)(void* context, const uint32_t group[3], uint32_t participant);

    // `participants` counts the calling thread: E_FAIL for 0, E_OUTOFMEMORY when a worker cannot be made (those
    // made are stopped with the dispatcher).
    static HRESULT Create(uint32_t participants, CRef<CSWCSThreadDispatcher>& dispatcher);
    explicit CSWCSThreadDispatcher(uint32_t participants) : m_Participants(participants) {}
    ~CSWCSThreadDispatcher() override;

    // Runs every group of an x by y by z dispatch, each once, adding `invocationsPerGroup` to the total per group;
    // returns after the last group has finished. A count of 0 runs nothing.
    void Dispatch(uint32_t x, uint32_t y, uint32_t z, uint32_t invocationsPerGroup, GroupRunner run, void* context);

    uint64_t GetInvocationCount();
    uint32_t GetParticipantCount() const { return m_Participants; }
    uint32_t GetWorkerCount() const { return static_cast<uint32_t>(m_Workers.size()); }

private:
    struct SWorker {
        CSWCSThreadDispatcher* Dispatcher;
        uint32_t Participant;
        Plinth::CSemaphore Wake;
        OS::CThread Thread;
    };
    HRESULT StartWorkers();
    static void WorkerLoop(void* worker);
    void RunGroups(uint32_t participant);

    uint32_t m_Participants;
    std::vector<std::unique_ptr<SWorker>> m_Workers;
    // Guards the work below and the total.
    std::mutex m_Section;
    bool m_Stop = false;
    uint32_t m_GroupsX = 0;
    uint32_t m_GroupsY = 0;
    uint32_t m_SlicesLeft = 0;
    uint32_t m_InvocationsPerGroup = 0;
    uint16_t m_NextX = 0;
    uint16_t m_NextY = 0;
    uint16_t m_NextZ = 0;
    GroupRunner m_Run = nullptr;
    void* m_RunContext = nullptr;
    uint64_t m_InvocationTotal = 0;
    std::atomic<uint32_t> m_GroupsUnfinished = 0;
};

class CSWComputeEngine : public Plinth::CObject<CAllocator> {
public:
    // `participants` 0 takes the machine's logical processor count. S_OK, or the failure with no engine.
    static HRESULT Create(SDeviceLock& lock, CRef<CSWComputeEngine>& engine, uint32_t participants = 0);
    explicit CSWComputeEngine(SDeviceLock& lock) : m_Lock(lock) {}
    ~CSWComputeEngine() override;

    CSWCSState& State() { return *m_State; }
    // Runs one dispatch to completion: nothing without a bound shader.
    void Dispatch(uint32_t x, uint32_t y, uint32_t z);
    // The same with the bindings that a command list recorded, leaving the device's own as they are.
    void DispatchWith(CSWCSState& bindings, uint32_t x, uint32_t y, uint32_t z);
    void ClearUnorderedAccessViewFloat(DUDI::CShaderResourceView* view, const float values[4]);
    void ClearUnorderedAccessViewUint(DUDI::CShaderResourceView* view, const uint32_t values[4]);
    // The resource's own clamp on its levels, keyed as the software pipeline's copies are, which every view of it
    // that a later dispatch reads honours; false without memory, with the clamp unchanged.
    [[nodiscard]] bool SetResourceMinLod(uint64_t resource, float minLod);
    void ForgetResourceMinLod(uint64_t resource);
    // Compute-shader invocations since the engine was made.
    uint64_t GetInvocationCount() { return m_Dispatcher->GetInvocationCount(); }
    uint32_t GetParticipantCount() const { return m_Dispatcher->GetParticipantCount(); }

private:
    HRESULT Initialize(uint32_t participants);
    // A dispatch or a clear may report no failure but a removed device: work that cannot have its memory is lost, and
    // the device with it, as a draw whose state cannot be had is.
    void LoseWork();
    void PinConstantBuffers();
    // False (the work lost) when a slot could not be mapped or brought up to date: the program would read a null or
    // stale address there.
    [[nodiscard]] bool MapConstantBuffers();
    void ReleaseConstantBuffers();
    static bool IsSynchronizedWhole(const DUDI::IResource& copy);
    template <typename Visit>
    static void ForEachViewSubresource(const DUDI::CShaderResourceView& view, Visit visit);
    // Calls `visit(view, unordered)` for the shader-resource and unordered-access views that the program uses.
    template <typename Visit>
    void ForEachUsedView(Visit visit);
    // Makes a view's subresources the CPU's for the dispatch, and ends that, writing back what the CPU wrote. A
    // failure loses the work and leaves the copy stale.
    [[nodiscard]] bool AcquireView(DUDI::CShaderResourceView* view, D3D10_DDI_MAP type);
    // Points the buffer views that AcquireView mapped at their memory again, after binding the program has pointed
    // its shader resources at their resources' own data.
    void RepointAcquiredBuffers();
    void ReleaseView(DUDI::CShaderResourceView* view, bool written);
    template <typename TValue>
    void ClearUnorderedAccessView(DUDI::CShaderResourceView* view, const TValue values[4]);
    static void RunGroup(void* engine, const uint32_t group[3], uint32_t participant);

    SDeviceLock& m_Lock;
    CRef<CSWCSState> m_State;
    CRef<CSWCSThreadDispatcher> m_Dispatcher;
    std::unique_ptr<DUDI::CSWCSShaderUnit> m_Unit;
    DUDI::CMinLodMap m_MinLods;
    // Whether a group of the running dispatch spent its allowance of loop passes; the participants share it.
    std::atomic<bool> m_LoopOverrun = false;
    // The constant-buffer slots below this one were mapped through their records for the running dispatch.
    uint32_t m_MappedConstantBuffers = 0;
    // The buffer views of the running dispatch, with the memory that AcquireView gave each.
    std::vector<std::pair<DUDI::CShaderResourceView*, uint64_t>> m_AcquiredBuffers;
};

} // namespace D3D10
