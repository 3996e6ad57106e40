/*
 * Keeps an asynchronous task's list of back-end tasks, makes its batch ready, and turns passes
 * over its resource uses into yes-or-no answers. The list is singly linked with a tail pointer, so
 * appending and taking the oldest are both constant time. ReserveDependencies comes before
 * CountDependencies, and both go through the derived class's ApplyRegisteredUses.
 */
#include "d3d10/tasks/task.h"

#include "d3d10/tasks/hazard_tracker.h"

#include "dudi/objects/debug_log.h"

namespace D3D10 {

IAsyncTask::~IAsyncTask()
{
    // Each task is unlinked before it is deleted, so no link is read from freed memory.
    while (IBackendTask* task = TakeFirstBackendTask()) {
        delete task;
    }
}

void IAsyncTask::AppendBackendTask(IBackendTask& task)
{
    task.Next = nullptr;
    if (m_LastBackend) {
        m_LastBackend->Next = &task;
    } else {
        m_FirstBackend = &task;
    }
    m_LastBackend = &task;
}

IBackendTask* IAsyncTask::TakeFirstBackendTask()
{
    IBackendTask* task = m_FirstBackend;
    if (task) {
        m_FirstBackend = task->Next;
        // Taking the last task must clear the tail too, or the next append would write through a
        // stale pointer.
        if (!m_FirstBackend) {
            m_LastBackend = nullptr;
        }
        task->Next = nullptr;
    }
    return task;
}

void IAsyncTask::MakeBatchReady()
{
    for (uint32_t member = 0; member < m_BatchCount; ++member) {
        if (BatchMembers[member]) {
            BatchMembers[member]->m_State.exchange(TaskState::Ready, std::memory_order_acq_rel);
        }
    }
}

bool IAsyncTask::ReserveDependencies(CHazardTrackers& trackers)
{
    // In this pass a nonzero sum means some use was refused room. The second pass then gives back
    // what the others had reserved.
    if (ApplyRegisteredUses(trackers, HazardPass::Reserve) == 0) {
        return true;
    }
    static_cast<void>(ApplyRegisteredUses(trackers, HazardPass::Unreserve));
    return false;
}

bool IAsyncTask::CountDependencies(CHazardTrackers& trackers)
{
    // Here a nonzero sum means waiting, not failure.
    return ApplyRegisteredUses(trackers, HazardPass::Register) != 0;
}

void IAsyncTask::Dump() const
{
    DumpFields();
}

void IAsyncTask::DumpFields() const
{
    DUDI::LogPrintf("Task %d ", static_cast<int>(GetSequence()));
    DUDI::LogPrintf("Task id %d ", static_cast<int>(m_TaskId));
    DUDI::LogPrintf("Batch count %d ", static_cast<int>(m_BatchCount));
    DUDI::LogPrintf("State %d ", static_cast<int>(GetState()));
    DUDI::LogPrintf("IsFirst %d ", static_cast<int>(IsFirst));
    DUDI::LogPrintf("Dep count %d ", static_cast<int>(DependencyCount));
    DUDI::LogPrintf("Incoming draw index %lld ", static_cast<long long>(m_IncomingDrawIndex));
    DUDI::LogPrintf("Dep flags %d ", static_cast<int>(m_DependencyFlags));
    if (!m_FirstBackend) {
        DUDI::LogPrintf("\r\n");
        return;
    }
    DUDI::LogPrintf("\r\nBackend task list:\r\n");
    int index = 0;
    for (const IBackendTask* task = m_FirstBackend; task; task = task->Next) {
        DUDI::LogPrintf("[%d] ", index++);
        task->Dump();
        DUDI::LogPrintf("\r\n");
    }
}

} // namespace D3D10
