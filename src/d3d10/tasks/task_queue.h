// The queue of a switching device's asynchronous tasks: the runtime's thread appends batches, workers take the ready
// ones in any order and complete them, and whichever thread finds the head done retires tasks in sequence order.
#pragma once

#include "d3d10/tasks/hazard_tracker.h"
#include "d3d10/tasks/task.h"

#include "plinth/semaphore.h"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace D3D10 {

class CSWGPBackend;

class CTaskQueue : public Plinth::CObject<CAllocator> {
public:
    // The units a stop releases: one for each of the most workers a device has.
    static constexpr uint32_t kStopWakeUnits = 16;
    // How long an idle worker looks for the next task before it sleeps: a few times what the application thread takes
    // to record a small draw.
    static constexpr std::chrono::microseconds kIdleSpin{50};
    // How many idle workers spin at once: two, so that one is still looking while the other runs the task it found.
    static constexpr uint32_t kMaxSpinningWorkers = 2;

    // S_OK, or E_OUTOFMEMORY with no queue.
    static HRESULT Create(CRef<CTaskQueue>& queue, uint32_t workerCount);
    explicit CTaskQueue(uint32_t workerCount);
    ~CTaskQueue() override;

    // Retirement runs the back end's ordered work; not owned.
    void SetBackend(CSWGPBackend* backend) { m_Backend = backend; }
    CSWGPBackend* GetBackend() const { return m_Backend; }

    // Appends one batch, the pieces of one draw in order (runtime's thread). The tasks stay the device's until they
    // retire. False, with nothing queued and nothing registered, when the memory that registering the batch's uses
    // takes was refused: a batch queued with half its uses registered would never become ready, and a flush would
    // wait for it for ever.
    [[nodiscard]] bool EnqueueTasks(IAsyncTask* const* tasks, uint32_t count);
    // Blocks until a ready task can be taken and marks it running; null once the queue is stopped (worker).
    IAsyncTask* Dequeue();
    // After the task's CPU part (worker). May retire tasks on the calling thread.
    void CompleteTask(IAsyncTask& task);
    // Adds a back-end task to a running or done task (worker); runs retirement when the task is the head waiting for
    // it. Answers whether it was.
    bool AddBackendTask(IAsyncTask& task, IBackendTask& backendTask);
    // Releases the uses that end at retirement, for the last piece of a batch (retiring thread).
    void ReleaseRetiredTask(IAsyncTask& task);
    // Removes the retired head, which the caller then deletes and reports with `HeadReleased`; true when retirement
    // must stop (retiring thread). A flush returns only once the heads are deleted, so that nothing a task held
    // outlives it.
    bool PopHead();
    void HeadReleased();
    // Releases every pending wake unit (runtime's thread).
    void Wake();
    // Returns when every queued task has retired (runtime's thread).
    void Flush();
    // Makes every blocked and later Dequeue answer null.
    void Stop();

    // What the retirement loop acts on next, taken under the queue lock: a back-end task of the head, the head to
    // retire (after that back-end task, when both are set), or neither when the loop is to stop.
    struct SRetirementStep {
        IBackendTask* Backend = nullptr;
        IAsyncTask* Retire = nullptr;
    };
    SRetirementStep TakeRetirementStep();

    // The hazard trackers, and the lock that guards them and every dependency count.
    CHazardTrackers& Trackers() { return m_Trackers; }
    std::mutex& DependencyLock() { return m_DependencyLock; }

    bool IsEmpty();
    uint32_t GetWakeLimit() const { return m_WakeLimit; }

private:
    // Under the queue lock: moves pending wake units to released ones while fewer than the limit are out, and
    // answers how many the caller releases after unlocking.
    uint32_t Refill();
    // Under the queue lock: moves the cursor back to `earliest` when that task lies before it.
    void MoveCursorBack(IAsyncTask* earliest);
    void ReleaseUnits(uint32_t units);
    void RunRetirement();
    // Takes one wake unit of the semaphore for a dequeue.
    void AwaitWakeUnit();

    std::mutex m_QueueLock;
    std::mutex m_DependencyLock;
    // The tasks in sequence order, linked through their own `QueueNext`.
    IAsyncTask* m_Head = nullptr;
    IAsyncTask* m_Tail = nullptr;
    // Where the next dequeue starts its search for a ready task; null is the list's end.
    IAsyncTask* m_Cursor = nullptr;
    Plinth::CSemaphore m_Wake;
    // The idle workers that spin on the semaphore; the others sleep.
    std::atomic<uint32_t> m_SpinningWorkers = 0;
    // The drained event: set when the list empties while a flush waits.
    std::condition_variable m_DrainedSignal;
    bool m_Drained = false;
    uint32_t m_HeadsReleasing = 0; // popped and not yet deleted
    bool m_Flushing = false;
    bool m_Stopped = false;
    CSWGPBackend* m_Backend = nullptr;
    uint32_t m_PendingWakes = 0;
    uint32_t m_ReleasedWakes = 0;
    uint32_t m_WakeLimit;
    CHazardTrackers m_Trackers;
};

} // namespace D3D10
