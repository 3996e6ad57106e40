/*
 * Hands a linked list of tasks from one appending thread to the workers and retires it from the
 * head. EnqueueTasks links a batch and turns its ready tasks into wake units, Dequeue spends a
 * unit on the first ready task from the cursor on, and CompleteTask and ReleaseRetiredTask turn
 * the tasks they free into further units. The head's IsFirst flag passes retirement to the thread
 * that finishes it. Where both locks are held, the dependency lock is taken first; wake units go
 * out after the queue lock is dropped.
 */
#include "d3d10/tasks/task_queue.h"

#include "d3d10/tasks/backend.h"

namespace D3D10 {

HRESULT CTaskQueue::Create(CRef<CTaskQueue>& queue, uint32_t workerCount)
{
    queue = Plinth::MakeRef<CTaskQueue>(workerCount);
    return queue ? S_OK : E_OUTOFMEMORY;
}

CTaskQueue::CTaskQueue(uint32_t workerCount) : m_WakeLimit(2 * workerCount) {}

// The queue owns no task: whatever is still listed belongs to the device.
CTaskQueue::~CTaskQueue() = default;

uint32_t CTaskQueue::Refill()
{
    // The limit is tested before the move and all pending units go at once, so it can be overshot:
    // with a limit of 8, 7 released and 5 pending, 12 are out, and nothing more moves until
    // dequeues bring the count down to 7.
    if (m_ReleasedWakes >= m_WakeLimit) {
        return 0;
    }
    const uint32_t moved = m_PendingWakes;
    m_ReleasedWakes += moved;
    m_PendingWakes = 0;
    return moved;
}

void CTaskQueue::ReleaseUnits(uint32_t units)
{
    if (units != 0) {
        m_Wake.Release(units);
    }
}

void CTaskQueue::MoveCursorBack(IAsyncTask* earliest)
{
    // A null cursor stands past the last task, so any task lies before it. With the cursor at
    // sequence 9, task 5 pulls it back and task 12 leaves it alone; a task made ready behind the
    // cursor would otherwise be missed.
    if (earliest && (!m_Cursor || earliest->GetSequence() < m_Cursor->GetSequence())) {
        m_Cursor = earliest;
    }
}

bool CTaskQueue::EnqueueTasks(IAsyncTask* const* tasks, uint32_t count)
{
    if (count == 0) {
        return true;
    }
    IAsyncTask& first = *tasks[0];
    const bool firstWaits = first.GetState() == TaskState::Waiting;
    // The dependency lock is held from the reservation to the registration, so that no release in between gives the
    // reserved room back. Nothing takes it while holding the queue lock.
    std::unique_lock dependencies(m_DependencyLock, std::defer_lock);
    if (firstWaits) {
        dependencies.lock();
        if (!first.ReserveDependencies(m_Trackers)) {
            return false;
        }
    }
    {
        const std::lock_guard lock(m_QueueLock);
        if (!m_Head) {
            first.IsFirst = true;
        }
        for (uint32_t index = 0; index < count; ++index) {
            IAsyncTask* task = tasks[index];
            task->QueueNext = nullptr;
            (m_Tail ? m_Tail->QueueNext : m_Head) = task;
            m_Tail = task;
        }
        if (!m_Cursor) {
            m_Cursor = &first;
        }
    }
    bool leftWaiting = false;
    if (firstWaits) {
        leftWaiting = first.CountDependencies(m_Trackers);
        if (!leftWaiting) {
            first.MakeBatchReady();
        }
        dependencies.unlock();
    }
    uint32_t units = 0;
    {
        const std::lock_guard lock(m_QueueLock);
        // A batch that still waits earns no units here: the completion or retirement that frees it
        // counts them, and counting twice would wake workers for tasks that do not exist.
        if (!leftWaiting) {
            m_PendingWakes += count;
        }
        units = Refill();
    }
    ReleaseUnits(units);
    return true;
}

// A few idle workers spin for the next unit, so that a stream of short draws is taken up by workers that are still
// running instead of ones that the application thread must wake; the others sleep at once, so that the idle workers
// of a loaded machine take few processors from the busy ones.
void CTaskQueue::AwaitWakeUnit()
{
    // `fetch_add` answers the count before this worker, so those that read 0 or 1 spin and a
    // third, reading 2, backs out.
    if (m_SpinningWorkers.fetch_add(1) < kMaxSpinningWorkers) {
        const bool taken = m_Wake.TryAcquireFor(kIdleSpin);
        m_SpinningWorkers.fetch_sub(1);
        if (taken) {
            return;
        }
    } else {
        m_SpinningWorkers.fetch_sub(1);
    }
    m_Wake.Acquire();
}

IAsyncTask* CTaskQueue::Dequeue()
{
    AwaitWakeUnit();
    uint32_t units = 0;
    IAsyncTask* found = nullptr;
    {
        const std::lock_guard lock(m_QueueLock);
        if (m_Stopped) {
            return nullptr;
        }
        for (IAsyncTask* task = m_Cursor; task; task = task->QueueNext) {
            if (task->GetState() == TaskState::Ready) {
                found = task;
                break;
            }
        }
        if (found) {
            m_Cursor = found->QueueNext;
            found->SetState(TaskState::Running);
        }
        // Refill still counts the unit being spent. With a limit of 2, 1 released and 3 pending,
        // it moves the 3 and the decrement leaves 3 out, so the last unit brings the pending ones
        // along.
        units = Refill();
        --m_ReleasedWakes;
    }
    ReleaseUnits(units);
    return found;
}

void CTaskQueue::CompleteTask(IAsyncTask& task)
{
    IAsyncTask* earliest = nullptr;
    uint32_t made = 0;
    // Dependencies are collected before the task turns Done, because from then on a retiring
    // thread may unlink and delete it.
    if (task.GetDependencyFlags() != 0) {
        const std::lock_guard lock(m_DependencyLock);
        made = task.CollectReadDependencies(m_Trackers, &earliest);
    }
    bool first = false;
    uint32_t units = 0;
    {
        const std::lock_guard lock(m_QueueLock);
        // Reading the flag and setting Done under one lock closes the handover with
        // TakeRetirementStep and PopHead: either they see a done task and go on, or this thread
        // sees IsFirst and runs retirement.
        first = task.IsFirst;
        task.SetState(TaskState::Done);
        MoveCursorBack(earliest);
        m_PendingWakes += made;
        units = Refill();
    }
    ReleaseUnits(units);
    if (first) {
        RunRetirement();
    }
}

void CTaskQueue::ReleaseRetiredTask(IAsyncTask& task)
{
    if (task.GetDependencyFlags() == 0) {
        return;
    }
    IAsyncTask* earliest = nullptr;
    uint32_t made = 0;
    {
        const std::lock_guard lock(m_DependencyLock);
        made = task.CollectWriteDependencies(m_Trackers, &earliest);
    }
    uint32_t units = 0;
    {
        const std::lock_guard lock(m_QueueLock);
        MoveCursorBack(earliest);
        m_PendingWakes += made;
        units = Refill();
    }
    ReleaseUnits(units);
}

bool CTaskQueue::AddBackendTask(IAsyncTask& task, IBackendTask& backendTask)
{
    bool first = false;
    {
        const std::lock_guard lock(m_QueueLock);
        first = task.IsFirst;
        task.AppendBackendTask(backendTask);
    }
    if (first) {
        RunRetirement();
    }
    return first;
}

bool CTaskQueue::PopHead()
{
    const std::lock_guard lock(m_QueueLock);
    IAsyncTask* retired = m_Head;
    if (retired) {
        m_Head = retired->QueueNext;
        retired->QueueNext = nullptr;
        // Counted under the same lock that unlinks the head, so that a flush cannot find the list
        // empty and the count 0 while the head is still being deleted.
        ++m_HeadsReleasing;
        if (!m_Head) {
            m_Tail = nullptr;
        }
    }
    if (m_Head && (m_Head->HasBackendTasks() || m_Head->GetState() == TaskState::Done)) {
        return false;
    }
    if (m_Head) {
        m_Head->IsFirst = true;
    }
    return true;
}

void CTaskQueue::HeadReleased()
{
    bool drained = false;
    {
        const std::lock_guard lock(m_QueueLock);
        --m_HeadsReleasing;
        if (!m_Head && m_HeadsReleasing == 0 && m_Flushing) {
            m_Drained = true;
            drained = true;
        }
    }
    if (drained) {
        m_DrainedSignal.notify_all();
    }
}

CTaskQueue::SRetirementStep CTaskQueue::TakeRetirementStep()
{
    const std::lock_guard lock(m_QueueLock);
    SRetirementStep step;
    IAsyncTask* head = m_Head;
    if (!head) {
        return step;
    }
    step.Backend = head->TakeFirstBackendTask();
    if (head->GetState() != TaskState::Done) {
        if (!step.Backend) {
            head->IsFirst = true;
        }
        return step;
    }
    if (!head->HasBackendTasks()) {
        step.Retire = head;
        // A cursor left on the retiring head would send the next dequeue into a deleted task.
        if (m_Cursor == head) {
            m_Cursor = head->QueueNext;
        }
    }
    return step;
}

void CTaskQueue::RunRetirement()
{
    if (m_Backend) {
        m_Backend->RetireCompletedTasks();
    }
}

void CTaskQueue::Wake()
{
    uint32_t units = 0;
    {
        const std::lock_guard lock(m_QueueLock);
        units = m_PendingWakes;
        m_ReleasedWakes += units;
        m_PendingWakes = 0;
    }
    ReleaseUnits(units);
}

void CTaskQueue::Flush()
{
    Wake();
    std::unique_lock lock(m_QueueLock);
    // The lock is held from this test until the wait gives it up, so HeadReleased either comes
    // before the test or sees m_Flushing set.
    m_Flushing = m_Head != nullptr || m_HeadsReleasing != 0;
    if (!m_Flushing) {
        return;
    }
    m_Drained = false;
    m_DrainedSignal.wait(lock, [this] { return m_Drained; });
    m_Flushing = false;
}

void CTaskQueue::Stop()
{
    {
        const std::lock_guard lock(m_QueueLock);
        // Set before the units go out, so that a woken worker sees it. Dequeue then returns before
        // it touches the wake counts, which is why these units are not added to m_ReleasedWakes.
        m_Stopped = true;
    }
    ReleaseUnits(kStopWakeUnits);
}

bool CTaskQueue::IsEmpty()
{
    const std::lock_guard lock(m_QueueLock);
    return m_Head == nullptr;
}

} // namespace D3D10
