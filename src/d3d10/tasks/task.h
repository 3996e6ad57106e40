// The work a switching device queues: draws and copies that workers run on the software pipeline, the state changes
// replayed on the inner device between them, and the inner device's draws of what the pipeline produced.
#pragma once

#include "d3d10/cloaking/device_lock.h"
#include "d3d10/cloaking/draw_record.h"
#include "plinth/block_pool.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace DUDI {
class IPipeline;
}

namespace D3D10 {

class CHazardTrackers;
enum class HazardPass : uint32_t;
class CHWGPState;
class COutputBufferManager;

// Only a ready task may be taken by a worker.
enum class TaskState : uint32_t { Waiting = 1, Ready = 2, Running = 4, Done = 8 };

// A task's dependency flags name the kinds of bindings whose hazards it tracks, with the runtime's bind flags: these.
constexpr uint32_t kTrackedDependencies = D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_INDEX_BUFFER |
                                          D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_STREAM_OUTPUT |
                                          D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_DEPTH_STENCIL;

// The pieces of one draw are queued together; a single task is a batch of one.
constexpr uint32_t kMaxBatchTasks = kMaxDrawPieces;

// Where a task stands in the order of the device's queued work. Asynchronous tasks take consecutive numbers; a
// hardware state task carries the number of the next asynchronous task, so it runs after every draw recorded before it.
class CTask {
public:
    explicit CTask(uint32_t sequence) : m_Sequence(sequence) {}
    uint32_t GetSequence() const { return m_Sequence; }

private:
    uint32_t m_Sequence;
};

class IAsyncTask;

// An inner device's draw of the software pipeline's output, run in order while its owner is the head of the queue.
// Its list link comes with it, so adding it to its owner's list cannot fail.
class IBackendTask : public Plinth::CPoolAllocated<CAllocator> {
public:
    IBackendTask(COutputBufferManager* outputBuffers, IAsyncTask& owner)
        : m_OutputBuffers(outputBuffers), m_Owner(owner)
    {
    }
    virtual ~IBackendTask() = default;

    virtual void Execute(SDeviceLock& lock) = 0;
    virtual void Dump() const = 0;

    IAsyncTask& GetOwner() const { return m_Owner; }
    COutputBufferManager* GetOutputBuffers() const { return m_OutputBuffers; }

    // The next back-end task of the same owner, in creation order.
    IBackendTask* Next = nullptr;

private:
    COutputBufferManager* m_OutputBuffers;
    IAsyncTask& m_Owner;
};

// A task whose CPU part runs on a worker, in any order that its hazards allow, and whose ordered part runs at its
// retirement, in sequence order. Owns its back-end tasks until they have run.
class IAsyncTask : public Plinth::CPoolAllocated<CAllocator>, public CTask {
public:
    struct SParameters {
        uint32_t Sequence;
        uint32_t TaskId;
        uint32_t BatchCount;
        int64_t IncomingDrawIndex;
        TaskState State;
        SDeviceLock* Lock;
        uint32_t DependencyFlags;
    };

    explicit IAsyncTask(const SParameters& parameters)
        : CTask(parameters.Sequence), m_TaskId(parameters.TaskId), m_BatchCount(parameters.BatchCount),
          m_State(parameters.State), m_IncomingDrawIndex(parameters.IncomingDrawIndex), m_Lock(parameters.Lock),
          m_DependencyFlags(parameters.DependencyFlags)
    {
    }
    virtual ~IAsyncTask();
    IAsyncTask(const IAsyncTask&) = delete;
    IAsyncTask& operator=(const IAsyncTask&) = delete;

    // The CPU part, on a worker's own pipeline.
    virtual void ExecuteAsync(DUDI::IPipeline& /*pipeline*/) {}
    // The ordered part, at retirement.
    virtual void ExecuteInOrder() {}
    // Releases what the batch held; once a batch, at the retirement of its last piece.
    virtual void Retire() {}
    // Makes room for registering the batch's resource uses, so that the registration cannot fail once the batch is
    // queued; false, with nothing kept, when memory was refused. Called under the queue's dependency lock, as the
    // three below, and under the same hold of it as the registration.
    [[nodiscard]] bool ReserveDependencies(CHazardTrackers& trackers);
    // Registers the batch's resource uses with the hazard trackers; true when the batch must wait.
    bool CountDependencies(CHazardTrackers& trackers);
    // Release the uses that end with the CPU part, or at retirement. Each answers the number of tasks it made ready,
    // and lowers `earliest` to the one of them with the smallest sequence number.
    virtual uint32_t CollectReadDependencies(CHazardTrackers& trackers, IAsyncTask** earliest) = 0;
    virtual uint32_t CollectWriteDependencies(CHazardTrackers& trackers, IAsyncTask** earliest) = 0;
    // Prints the task to the software pipeline's debug log.
    virtual void Dump() const;
    // Takes one pass over the uses that registration counts, answering the sum of what each use answered.
    virtual uint32_t ApplyRegisteredUses(CHazardTrackers& trackers, HazardPass pass) = 0;

    uint32_t GetTaskId() const { return m_TaskId; }
    uint32_t GetBatchCount() const { return m_BatchCount; }
    bool IsLastOfBatch() const { return m_TaskId + 1 == m_BatchCount; }
    TaskState GetState() const { return m_State.load(std::memory_order_acquire); }
    void SetState(TaskState state) { m_State.store(state, std::memory_order_release); }
    // Makes every piece of the batch ready; called on the first piece.
    void MakeBatchReady();
    int64_t GetIncomingDrawIndex() const { return m_IncomingDrawIndex; }
    SDeviceLock* GetLock() const { return m_Lock; }
    uint32_t GetDependencyFlags() const { return m_DependencyFlags; }

    // The back-end tasks, oldest first. The list owns them.
    void AppendBackendTask(IBackendTask& task);
    IBackendTask* TakeFirstBackendTask();
    bool HasBackendTasks() const { return m_FirstBackend != nullptr; }

    // Set on the head of the queue when its completion, or the arrival of a back-end task for it, starts retirement.
    bool IsFirst = false;
    // Hazard-tracker entries the batch still waits on; kept on the first piece.
    uint32_t DependencyCount = 0;
    // On the first piece, every piece of the batch in order, itself first.
    std::array<IAsyncTask*, kMaxBatchTasks> BatchMembers = {};
    // The next task of the queue that holds this one.
    IAsyncTask* QueueNext = nullptr;

protected:
    // Prints the fields every task has, after the class name the caller printed.
    void DumpFields() const;

private:
    uint32_t m_TaskId;
    uint32_t m_BatchCount;
    std::atomic<TaskState> m_State;
    int64_t m_IncomingDrawIndex;
    SDeviceLock* m_Lock;
    uint32_t m_DependencyFlags;
    IBackendTask* m_FirstBackend = nullptr;
    IBackendTask* m_LastBackend = nullptr;
};

// A state change replayed on the inner device between the draws of the software pipeline.
class IHWStateTask : public Plinth::CAllocated<CAllocator>, public CTask {
public:
    explicit IHWStateTask(uint32_t sequence) : CTask(sequence) {}
    virtual ~IHWStateTask() = default;

    virtual void Execute(SDeviceLock& lock, CHWGPState& state) = 0;
    virtual void Dump() const = 0;
};

} // namespace D3D10
