// The ordered end of a switching device's CPU path: the state changes recorded while CPU work was in flight,
// replayed up to a sequence number, and the inner device's draws of what the software pipeline wrote.
#pragma once

#include "d3d10/cloaking/device_lock.h"
#include "d3d10/tasks/task.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace DUDI {
struct SElementDeclaration;
}

namespace D3D10 {

class CBaseBackendDrawTask;
class CHWGPState;
class CTaskQueue;

// What the hardware path's state needs before the inner device draws the CPU's output: the vertex elements of the
// output signature, and the hardware's switches for vertices that are already transformed (or, for an owner that
// asks for it, the graphics processor's own). Given by the switching device; without it a back-end draw binds only
// its topology and vertex buffer.
class IBackendDrawSetup {
public:
    virtual void SetupOutputVertexElements(CDevice& device, const CBaseBackendDrawTask& draw) = 0;
    virtual void SetBackendHardwareMode(CDevice& device, const CBaseBackendDrawTask& draw) = 0;

protected:
    ~IBackendDrawSetup() = default;
};

// The device's pending hardware state tasks, in recording order. Owns them until they are taken.
class CHWStateTaskList {
public:
    CHWStateTaskList() = default;
    ~CHWStateTaskList();
    CHWStateTaskList(const CHWStateTaskList&) = delete;
    CHWStateTaskList& operator=(const CHWStateTaskList&) = delete;

    // False without memory, with the task still the caller's.
    [[nodiscard]] bool Push(IHWStateTask& task);
    // The oldest task when its sequence number is not above `limit`, else null.
    IHWStateTask* TakeUpTo(uint32_t limit);
    size_t Size();

private:
    std::mutex m_Section;
    std::deque<IHWStateTask*> m_Tasks;
};

class CSWGPBackend : public Plinth::CObject<CAllocator> {
public:
    // S_OK, or E_OUTOFMEMORY with no back end. Owns none of what it is given.
    static HRESULT Create(SDeviceLock& lock, CHWGPState& state, CHWStateTaskList& stateTasks, CTaskQueue& queue,
                          CRef<CSWGPBackend>& backend);
    CSWGPBackend(SDeviceLock& lock, CHWGPState& state, CHWStateTaskList& stateTasks, CTaskQueue& queue)
        : m_Lock(lock), m_State(state), m_StateTasks(stateTasks), m_Queue(queue)
    {
    }

    // Replays, in recording order, and deletes every pending state task numbered at most `limit`.
    void ExecuteTasksUpTo(uint32_t limit);
    // Runs the ordered work of the queue's head for as long as the head is done (or has back-end tasks).
    void RetireCompletedTasks();

    uint32_t GetLastRetiredSequence() const { return m_LastRetired.load(std::memory_order_acquire); }
    SDeviceLock& GetLock() const { return m_Lock; }
    void SetDrawSetup(IBackendDrawSetup* setup) { m_DrawSetup = setup; }
    IBackendDrawSetup* GetDrawSetup() const { return m_DrawSetup; }

private:
    SDeviceLock& m_Lock;
    CHWGPState& m_State;
    CHWStateTaskList& m_StateTasks;
    CTaskQueue& m_Queue;
    IBackendDrawSetup* m_DrawSetup = nullptr;
    std::atomic<uint32_t> m_LastRetired = 0;
};

// What a back-end draw binds and draws: the pipeline's output topology (0 keeps the inner device's), the signature of
// the last geometry stage with the pixel shader's inputs, and the output vertex buffer.
struct SBackendDraw {
    uint32_t Topology;
    const DUDI::SElementDeclaration* OutputSignature;
    const DUDI::SElementDeclaration* PixelInputSignature;
    CResource* VertexBuffer;
    uint32_t Stride;
    uint32_t Offset;
    // Vertex count and start vertex, or index count and start index.
    uint32_t Count;
    uint32_t Start;
};

class CBaseBackendDrawTask : public IBackendTask {
public:
    CBaseBackendDrawTask(IAsyncTask& owner, COutputBufferManager* outputBuffers, const SBackendDraw& draw,
                         IBackendDrawSetup* setup = nullptr)
        : IBackendTask(outputBuffers, owner), m_Draw(draw), m_Setup(setup)
    {
    }
    void Dump() const override;
    const SBackendDraw& GetDraw() const { return m_Draw; }

protected:
    // Binds the topology, the output's vertex elements and vertex buffer, and the hardware's switches for drawing
    // vertices the CPU transformed.
    void PrepareDraw(CDevice& device) const;

    SBackendDraw m_Draw;
    IBackendDrawSetup* m_Setup;
};

class CBackendDrawOrderedTask final : public CBaseBackendDrawTask {
public:
    using CBaseBackendDrawTask::CBaseBackendDrawTask;
    void Execute(SDeviceLock& lock) override;
    void Dump() const override;
};

struct SBackendIndices {
    int32_t BaseVertex;
    CResource* IndexBuffer;
    uint32_t Format;
    uint32_t Offset;
};

class CBackendDrawIndexedTask final : public CBaseBackendDrawTask {
public:
    CBackendDrawIndexedTask(IAsyncTask& owner, COutputBufferManager* outputBuffers, const SBackendDraw& draw,
                            const SBackendIndices& indices, IBackendDrawSetup* setup = nullptr)
        : CBaseBackendDrawTask(owner, outputBuffers, draw, setup), m_Indices(indices)
    {
    }
    void Execute(SDeviceLock& lock) override;
    void Dump() const override;

private:
    SBackendIndices m_Indices;
};

} // namespace D3D10
