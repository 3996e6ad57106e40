/*
 * Carries out the ordered work at the head of the task queue: pending state changes, draws of the
 * CPU's output on the inner device, and the retirement of finished tasks. RetireCompletedTasks
 * takes one step at a time from the queue and, before running it, replays the state tasks up to
 * that task's sequence number, so that the device has the state recorded before it. The state list
 * has its own mutex, while the draws and the deletion of a retired task run under the device lock.
 */
#include "d3d10/tasks/backend.h"

#include "d3d10/tasks/output_buffers.h"
#include "d3d10/tasks/task_queue.h"
#include "dudi/objects/debug_log.h"

namespace D3D10 {

CHWStateTaskList::~CHWStateTaskList()
{
    // Tasks still pending here are deleted without being executed.
    for (IHWStateTask* task : m_Tasks) {
        delete task;
    }
}

bool CHWStateTaskList::Push(IHWStateTask& task)
{
    const std::lock_guard lock(m_Section);
    try {
        // The list owns the task only once this succeeds; a failed push_back leaves the deque
        // unchanged.
        m_Tasks.push_back(&task);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

IHWStateTask* CHWStateTaskList::TakeUpTo(uint32_t limit)
{
    const std::lock_guard lock(m_Section);
    // Only the front is compared, so tasks must be pushed in rising sequence order: a lower number
    // behind a higher one would wait for it.
    if (m_Tasks.empty() || m_Tasks.front()->GetSequence() > limit) {
        return nullptr;
    }
    IHWStateTask* task = m_Tasks.front();
    m_Tasks.pop_front();
    return task;
}

size_t CHWStateTaskList::Size()
{
    const std::lock_guard lock(m_Section);
    return m_Tasks.size();
}

HRESULT CSWGPBackend::Create(SDeviceLock& lock, CHWGPState& state, CHWStateTaskList& stateTasks, CTaskQueue& queue,
                             CRef<CSWGPBackend>& backend)
{
    backend = Plinth::MakeRef<CSWGPBackend>(lock, state, stateTasks, queue);
    return backend ? S_OK : E_OUTOFMEMORY;
}

void CSWGPBackend::ExecuteTasksUpTo(uint32_t limit)
{
    // The list's mutex is held only while a task is taken, not while it executes. With 3, 5 and 8
    // pending and a limit of 5, tasks 3 and 5 run and 8 stays.
    while (IHWStateTask* task = m_StateTasks.TakeUpTo(limit)) {
        task->Execute(m_Lock, m_State);
        delete task;
    }
}

void CSWGPBackend::RetireCompletedTasks()
{
    for (;;) {
        const CTaskQueue::SRetirementStep step = m_Queue.TakeRetirementStep();
        // An empty step means that the queue has nothing to run for now.
        if (!step.Backend && !step.Retire) {
            return;
        }
        if (step.Backend) {
            // Every state change recorded before the owner goes first.
            ExecuteTasksUpTo(step.Backend->GetOwner().GetSequence());
            step.Backend->Execute(m_Lock);
            delete step.Backend;
        }
        // A back-end task can come without a head to retire; the queue is then asked again.
        if (!step.Retire) {
            continue;
        }
        IAsyncTask& head = *step.Retire;
        // With a back-end task in the same step, the replay has already been done above.
        if (!step.Backend) {
            ExecuteTasksUpTo(head.GetSequence());
        }
        head.ExecuteInOrder();
        if (head.IsLastOfBatch()) {
            // The head is still needed by the calls below, so it is deleted only after it has been
            // popped.
            m_Queue.ReleaseRetiredTask(head);
            head.Retire();
        }
        // Before the head goes: once it has, another thread may be retiring the next one.
        m_LastRetired.store(head.GetSequence(), std::memory_order_release);
        // The answer is kept rather than acted on at once, because the head must still be deleted
        // and the queue told of it before returning.
        const bool stop = m_Queue.PopHead();
        {
            // A task may hold the last reference to a resource, whose release flushes the inner device's commands
            // that use it and frees its memory: that must not interleave with the application thread's calls.
            const CDeviceLockScope call(m_Lock);
            delete &head;
        }
        m_Queue.HeadReleased();
        if (stop) {
            return;
        }
    }
}

void CBaseBackendDrawTask::PrepareDraw(CDevice& device) const
{
    if (m_Draw.Topology != 0) {
        device.IaSetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(m_Draw.Topology));
    }
    if (m_Setup) {
        m_Setup->SetupOutputVertexElements(device, *this);
    }
    // The output vertices always go to slot 0, after their elements are set up and before the
    // hardware's switches.
    device.BindVertexBuffer(0, m_Draw.VertexBuffer, m_Draw.Stride, m_Draw.Offset);
    if (m_Setup) {
        m_Setup->SetBackendHardwareMode(device, *this);
    }
}

void CBackendDrawOrderedTask::Execute(SDeviceLock& lock)
{
    {
        // The scope covers binding and drawing together, so no other holder of the lock can change
        // the state between them. It ends before the buffer's use is given back.
        const CDeviceLockScope call(lock);
        PrepareDraw(*lock.pDevice);
        lock.pDevice->Draw(m_Draw.Count, m_Draw.Start);
    }
    if (COutputBufferManager* buffers = GetOutputBuffers()) {
        buffers->ReleaseDrawUse(m_Draw.VertexBuffer);
    }
}

void CBackendDrawIndexedTask::Execute(SDeviceLock& lock)
{
    {
        const CDeviceLockScope call(lock);
        PrepareDraw(*lock.pDevice);
        // Bound within the same lock scope as the draw, since PrepareDraw leaves the index buffer
        // alone.
        lock.pDevice->IaSetIndexBuffer(m_Indices.IndexBuffer, static_cast<DXGI_FORMAT>(m_Indices.Format),
                                       m_Indices.Offset);
        lock.pDevice->DrawIndexed(m_Draw.Count, m_Draw.Start, m_Indices.BaseVertex);
    }
    // An indexed draw gives back two uses, one for the vertices and one for the indices; without a
    // manager there is nothing to give back.
    if (COutputBufferManager* buffers = GetOutputBuffers()) {
        buffers->ReleaseDrawUse(m_Draw.VertexBuffer);
        buffers->ReleaseDrawUse(m_Indices.IndexBuffer);
    }
}

void CBaseBackendDrawTask::Dump() const
{
    DUDI::LogPrintf("topology %d ", static_cast<int>(m_Draw.Topology));
    // The cast keeps the low 32 bits of the pointer, so in a 64-bit process 0x123456789 is logged
    // as 0x23456789.
    DUDI::LogPrintf("Handle 0x%x stride %d offset %d",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_Draw.VertexBuffer)),
                    static_cast<int>(m_Draw.Stride), static_cast<int>(m_Draw.Offset));
}

void CBackendDrawOrderedTask::Dump() const
{
    CBaseBackendDrawTask::Dump();
    DUDI::LogPrintf(" vertex count %d start %d ", static_cast<int>(m_Draw.Count), static_cast<int>(m_Draw.Start));
}

void CBackendDrawIndexedTask::Dump() const
{
    CBaseBackendDrawTask::Dump();
    DUDI::LogPrintf(" index count %d start %d base %d ", static_cast<int>(m_Draw.Count), static_cast<int>(m_Draw.Start),
                    static_cast<int>(m_Indices.BaseVertex));
    DUDI::LogPrintf("Handle 0x%x format %d offset %d",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_Indices.IndexBuffer)),
                    static_cast<int>(m_Indices.Format), static_cast<int>(m_Indices.Offset));
}

} // namespace D3D10
