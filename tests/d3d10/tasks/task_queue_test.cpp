#include "d3d10/cloaking/hwgp_state.h"
#include "d3d10/tasks/backend.h"
#include "d3d10/tasks/output_buffers.h"
#include "d3d10/tasks/task_queue.h"
#include "d3d10/tasks/worker_thread.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/resource.h"
#include "services/settings.h"
#include "tests/d3d10/device/device_rig.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace D3D10;

// What the ordered end of the queue did, in the order it did it. Only the retiring thread writes it.
using OrderedLog = std::vector<std::string>;

// A state change recorded between tasks.
class CLoggedState final : public IHWStateTask {
public:
    CLoggedState(uint32_t sequence, int id, OrderedLog& log) : IHWStateTask(sequence), m_Id(id), m_Log(log) {}
    void Execute(SDeviceLock&, CHWGPState&) override { m_Log.push_back("state " + std::to_string(m_Id)); }
    void Dump() const override {}

private:
    int m_Id;
    OrderedLog& m_Log;
};

class CLoggedBackend final : public IBackendTask {
public:
    CLoggedBackend(IAsyncTask& owner, std::string text, OrderedLog& log)
        : IBackendTask(nullptr, owner), m_Text(std::move(text)), m_Log(log)
    {
    }
    void Execute(SDeviceLock&) override { m_Log.push_back(m_Text); }
    void Dump() const override {}

private:
    std::string m_Text;
    OrderedLog& m_Log;
};

// The CPU copy that writers and readers share, and what the writers counted in it.
struct SSharedCopy {
    DUDI::CBuffer Copy;
    std::atomic<int> Writes = 0;
};

// A piece that writes the shared copy on the CPU (counting its write), or reads it and notes how many writes it saw;
// either queues back-end tasks from its CPU part, as a pipeline does through its callbacks.
class CProbeTask final : public IAsyncTask {
public:
    enum class Role { Independent, Writer, Reader };

    CProbeTask(const SParameters& parameters, Role role, SSharedCopy& shared, CTaskQueue& queue, OrderedLog& log,
               uint32_t backendTasks, uint32_t seed)
        : IAsyncTask(parameters), m_Role(role), m_Shared(shared), m_Queue(queue), m_Log(log),
          m_BackendTasks(backendTasks), m_Seed(seed)
    {
    }

    void ExecuteAsync(DUDI::IPipeline&) override
    {
        std::minstd_rand random(m_Seed);
        // Some pieces take longer than others, so that workers finish out of order.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
        if (m_Role == Role::Writer) {
            m_Shared.Writes.fetch_add(1);
        } else if (m_Role == Role::Reader) {
            m_Seen = m_Shared.Writes.load();
        }
        for (uint32_t index = 0; index < m_BackendTasks; ++index) {
            m_Queue.AddBackendTask(*this, *new CLoggedBackend(*this, Name() + " draw " + std::to_string(index), m_Log));
        }
    }
    void ExecuteInOrder() override
    {
        m_Log.push_back(Name() + (m_Role == Role::Reader ? " saw " + std::to_string(m_Seen) : std::string()));
    }
    void Retire() override { m_Log.push_back("batch of " + std::to_string(GetSequence()) + " released"); }
    uint32_t ApplyRegisteredUses(CHazardTrackers& trackers, HazardPass pass) override
    {
        return trackers.Apply(&m_Shared.Copy,
                              m_Role == Role::Writer ? &SHazardTracker::UseExclusive : &SHazardTracker::UseShared,
                              *this, pass, nullptr);
    }
    uint32_t CollectReadDependencies(CHazardTrackers& trackers, IAsyncTask** earliest) override
    {
        return Use(trackers, true, earliest);
    }
    uint32_t CollectWriteDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }

private:
    std::string Name() const { return "task " + std::to_string(GetSequence()); }
    uint32_t Use(CHazardTrackers& trackers, bool release, IAsyncTask** earliest)
    {
        SHazardTracker& tracker = trackers.Get(m_Shared.Copy);
        const uint32_t result = m_Role == Role::Writer ? tracker.UseExclusive(*this, release, earliest)
                                                       : tracker.UseShared(*this, release, earliest);
        if (release) {
            trackers.Forget(m_Shared.Copy);
        }
        return result;
    }

    Role m_Role;
    SSharedCopy& m_Shared;
    CTaskQueue& m_Queue;
    OrderedLog& m_Log;
    uint32_t m_BackendTasks;
    uint32_t m_Seed;
    int m_Seen = -1;
};

// A switching device's CPU-path machinery over a device of the kernel stand-in, with `workers` workers.
struct SQueueRig {
    explicit SQueueRig(uint32_t workers)
    {
        Lock.pDevice = Device.Device;
        EXPECT_EQ(CTaskQueue::Create(Queue, workers), S_OK);
        EXPECT_EQ(COutputBufferManager::Create(Lock, Queue.Get(), workers, OutputBuffers, {.PoolSize = 1}), S_OK);
        State = CHWGPState::Create(false);
        EXPECT_EQ(CSWGPBackend::Create(Lock, *State, StateTasks, *Queue, Backend), S_OK);
        Queue->SetBackend(Backend.Get());
    }
    ~SQueueRig()
    {
        Queue->Flush();
        StopWorkerThreads(*Queue, Workers);
    }

    HRESULT Start(uint32_t count, CSWGPWorkerThread::ThreadStarter starter = CSWGPWorkerThread::StartSystemThread)
    {
        return StartWorkerThreads(Lock, *Queue, *OutputBuffers, count, 0, Workers, starter);
    }

    // What a device does when it synchronises.
    void Synchronize()
    {
        Queue->Flush();
        Backend->ExecuteTasksUpTo(0xFFFFFFFF);
    }

    Tests::SDeviceFixture Device;
    SDeviceLock Lock;
    CRef<CTaskQueue> Queue;
    CRef<COutputBufferManager> OutputBuffers;
    CRef<CHWGPState> State;
    CHWStateTaskList StateTasks;
    CRef<CSWGPBackend> Backend;
    SWorkerThreads Workers;
};

// Records a seeded mix of independent, writing and reading batches with state changes between them, synchronising
// now and then, and answers the ordered log. `expected` gets the log that running the same work one item at a time
// gives: each state change before the first task numbered at or above it; each task's back-end tasks in order, then
// its ordered part, then, for the last piece, the batch's release; a reader sees every writer piece recorded before it.
OrderedLog RunMix(uint32_t workers, uint32_t seed, OrderedLog& expected)
{
    expected.clear();
    int writersBefore = 0;
    SQueueRig rig(workers);
    EXPECT_EQ(rig.Start(workers), S_OK);
    OrderedLog log;
    SSharedCopy shared;
    std::minstd_rand random(seed);
    uint32_t sequence = 1;
    rig.Lock.Enabled = true;
    for (int batch = 0; batch < 60; ++batch) {
        if (random() % 3 == 0) {
            EXPECT_TRUE(rig.StateTasks.Push(*new CLoggedState(sequence, batch, log)));
            expected.push_back("state " + std::to_string(batch));
        }
        const auto role = static_cast<CProbeTask::Role>(random() % 3);
        const uint32_t pieces = role == CProbeTask::Role::Independent ? 1 : 1 + random() % 4;
        std::vector<IAsyncTask*> tasks;
        for (uint32_t piece = 0; piece < pieces; ++piece) {
            const IAsyncTask::SParameters parameters = {
                .Sequence = sequence++,
                .TaskId = piece,
                .BatchCount = pieces,
                .State = role == CProbeTask::Role::Independent ? TaskState::Ready : TaskState::Waiting,
                .Lock = &rig.Lock,
                .DependencyFlags = role == CProbeTask::Role::Independent ? 0u : D3D10_DDI_BIND_STREAM_OUTPUT};
            const uint32_t backendTasks = random() % 3;
            tasks.push_back(new CProbeTask(parameters, role, shared, *rig.Queue, log, backendTasks, random()));
            const std::string name = "task " + std::to_string(parameters.Sequence);
            for (uint32_t index = 0; index < backendTasks; ++index) {
                expected.push_back(name + " draw " + std::to_string(index));
            }
            expected.push_back(name +
                               (role == CProbeTask::Role::Reader ? " saw " + std::to_string(writersBefore) : ""));
            if (piece + 1 == pieces) {
                expected.push_back("batch of " + std::to_string(parameters.Sequence) + " released");
            }
        }
        if (role == CProbeTask::Role::Writer) {
            writersBefore += static_cast<int>(pieces);
        }
        for (IAsyncTask* task : tasks) {
            tasks.front()->BatchMembers[task->GetTaskId()] = task;
        }
        EXPECT_TRUE(rig.Queue->EnqueueTasks(tasks.data(), pieces));
        if (random() % 8 == 0) {
            rig.Queue->Wake();
        }
        if (random() % 16 == 0) {
            rig.Synchronize();
        }
    }
    rig.Synchronize();
    EXPECT_TRUE(rig.Queue->IsEmpty());
    EXPECT_EQ(rig.StateTasks.Size(), 0u);
    EXPECT_EQ(rig.Queue->Trackers().Size(), 0u) << "a tracker outlived its last use";
    return log;
}

TEST(TaskQueue, AnyNumberOfWorkersRetiresTheSameWorkInSequenceOrder)
{
    for (const uint32_t seed : {1u, 2u, 3u}) {
        OrderedLog expected;
        for (const uint32_t workers : {1u, 2u, 8u, 16u}) {
            EXPECT_EQ(RunMix(workers, seed, expected), expected) << "seed " << seed << ", " << workers << " workers";
        }
    }
}

TEST(TaskQueue, AReaderSeesExactlyTheWritersRecordedBeforeIt)
{
    SQueueRig rig(8);
    ASSERT_EQ(rig.Start(8), S_OK);
    OrderedLog log;
    SSharedCopy shared;
    rig.Lock.Enabled = true;
    // Writer batches of 3 pieces, each followed by a reader batch of 2: the readers must see 3, 6, 9, ...
    uint32_t sequence = 0;
    for (int round = 0; round < 10; ++round) {
        for (const auto& [role, pieces] : {std::pair{CProbeTask::Role::Writer, 3u}, {CProbeTask::Role::Reader, 2u}}) {
            std::vector<IAsyncTask*> tasks;
            for (uint32_t piece = 0; piece < pieces; ++piece) {
                tasks.push_back(new CProbeTask({.Sequence = sequence++,
                                                .TaskId = piece,
                                                .BatchCount = pieces,
                                                .State = TaskState::Waiting,
                                                .Lock = &rig.Lock,
                                                .DependencyFlags = D3D10_DDI_BIND_STREAM_OUTPUT},
                                               role, shared, *rig.Queue, log, 0, sequence));
                tasks.front()->BatchMembers[piece] = tasks.back();
            }
            EXPECT_TRUE(rig.Queue->EnqueueTasks(tasks.data(), pieces));
        }
    }
    rig.Synchronize();
    int readers = 0;
    for (const std::string& line : log) {
        if (const size_t saw = line.find(" saw "); saw != std::string::npos) {
            EXPECT_EQ(std::stoi(line.substr(saw + 5)), 3 * (readers / 2 + 1)) << line;
            ++readers;
        }
    }
    EXPECT_EQ(readers, 20);
}

TEST(TaskQueue, AFlushOfAnEmptyQueueReturnsAndAStopWakesEveryWorker)
{
    SQueueRig rig(16);
    rig.Queue->Flush();
    ASSERT_EQ(rig.Start(16), S_OK);
    rig.Queue->Flush();
    // The rig's destructor stops and joins all sixteen blocked workers; a worker left blocked would hang here.
}

TEST(WorkerThreads, AWorkerThatCannotStartFailsTheStartWithANegativeResult)
{
    static std::atomic<int> starts;
    starts = 0;
    const auto refuseThird = [](OS::CThread& thread, OS::CThread::Entry entry, void* argument, size_t stack) {
        return ++starts == 3 ? 11u : CSWGPWorkerThread::StartSystemThread(thread, entry, argument, stack);
    };
    SQueueRig rig(4);
    const HRESULT result = rig.Start(4, refuseThird);
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
    EXPECT_EQ(result, MakeResult(0x8007000B));
    EXPECT_EQ(rig.Workers.Count, 3u);
    EXPECT_TRUE(rig.Workers.Workers[1]->IsStarted());
    EXPECT_FALSE(rig.Workers.Workers[2]->IsStarted());
    // The two running workers still take work, and stop with the rig.
    OrderedLog log;
    SSharedCopy shared;
    IAsyncTask* task = new CProbeTask({.Sequence = 0, .TaskId = 0, .BatchCount = 1, .State = TaskState::Ready},
                                      CProbeTask::Role::Independent, shared, *rig.Queue, log, 1, 0);
    task->BatchMembers[0] = task;
    EXPECT_TRUE(rig.Queue->EnqueueTasks(&task, 1));
    rig.Synchronize();
    EXPECT_EQ(log, (OrderedLog{"task 0 draw 0", "task 0", "batch of 0 released"}));
}

// The processors the calling thread may run on.
std::vector<uint32_t> AllowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    std::vector<uint32_t> processors;
    for (uint32_t processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &set)) {
            processors.push_back(processor);
        }
    }
    return processors;
}

// What an affinity probe saw: the worker that ran it and the processors that worker may run on.
struct SSeenAffinity {
    uint32_t Worker = 0;
    std::vector<uint32_t> Processors;
};

class CAffinityProbe final : public IAsyncTask {
public:
    CAffinityProbe(uint32_t sequence, SSeenAffinity& seen)
        : IAsyncTask({.Sequence = sequence, .TaskId = 0, .BatchCount = 1, .State = TaskState::Ready}), m_Seen(seen)
    {
        BatchMembers[0] = this;
    }
    void ExecuteAsync(DUDI::IPipeline&) override
    {
        m_Seen = {CSWGPWorkerThread::CurrentWorkerIndex(), AllowedProcessors()};
        // Long enough for the other workers to take the other probes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    uint32_t ApplyRegisteredUses(CHazardTrackers&, HazardPass) override { return 0; }
    uint32_t CollectReadDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }
    uint32_t CollectWriteDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }

private:
    SSeenAffinity& m_Seen;
};

// With pinning on, worker i runs on processor i - 1 alone and the starting thread on processor 0; with more workers
// than processors, pinning turns itself off and nobody is bound.
TEST(WorkerThreads, PinningBindsEachWorkerToItsProcessorUnlessThereAreTooManyWorkers)
{
    const std::vector<uint32_t> unbound = AllowedProcessors();
    const uint32_t processors = DUDI::CountLogicalProcessors();
    if (processors < 2 || unbound.size() < processors) {
        GTEST_SKIP() << "needs two processors that this process may use";
    }
    for (const uint32_t workers : {2u, std::min(processors + 1, kMaxWorkerThreads)}) {
        const bool tooMany = workers > processors;
        Services::Pinning() = 1;
        std::vector<SSeenAffinity> seen(workers);
        {
            SQueueRig rig(workers);
            ASSERT_EQ(rig.Start(workers), S_OK);
            EXPECT_EQ(Services::Pinning(), tooMany ? 0u : 1u);
            EXPECT_EQ(AllowedProcessors(), tooMany ? unbound : std::vector<uint32_t>{0});
            std::vector<IAsyncTask*> tasks;
            for (uint32_t index = 0; index < workers; ++index) {
                tasks.push_back(new CAffinityProbe(index, seen[index]));
            }
            EXPECT_TRUE(rig.Queue->EnqueueTasks(tasks.data(), workers));
            rig.Synchronize();
            for (const SSeenAffinity& probe : seen) {
                ASSERT_NE(probe.Worker, 0u);
                EXPECT_EQ(probe.Processors,
                          tooMany ? unbound : std::vector<uint32_t>{CSWGPWorkerThread::PinnedProcessor(probe.Worker)})
                    << "worker " << probe.Worker;
            }
        }
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const uint32_t processor : unbound) {
            CPU_SET(processor, &set);
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof(set), &set), 0);
    }
    Services::Pinning() = 0;
}

// What became of a task that stands for one holding the last reference to a resource, whose release reaches the
// inner device.
struct SReleaseSeen {
    std::atomic<bool> Deleted = false;
    std::atomic<bool> LockHeld = false;
};

class CHoldingTask final : public IAsyncTask {
public:
    CHoldingTask(uint32_t sequence, SDeviceLock& lock, SReleaseSeen& seen)
        : IAsyncTask({.Sequence = sequence, .TaskId = 0, .BatchCount = 1, .State = TaskState::Ready, .Lock = &lock}),
          m_Seen(seen)
    {
        BatchMembers[0] = this;
    }
    ~CHoldingTask() override
    {
        // Slow enough that a flush returning early would be seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::recursive_mutex& section = GetLock()->Section;
        m_Seen.LockHeld = !std::async(std::launch::async, [&] {
                               const bool taken = section.try_lock();
                               if (taken) {
                                   section.unlock();
                               }
                               return taken;
                           }).get();
        m_Seen.Deleted = true;
    }
    uint32_t ApplyRegisteredUses(CHazardTrackers&, HazardPass) override { return 0; }
    uint32_t CollectReadDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }
    uint32_t CollectWriteDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }

private:
    SReleaseSeen& m_Seen;
};

// A retired task is deleted under the device lock, and a flush returns only once it is gone, so that what it held
// is released neither beside the application thread's calls into the inner device nor after the flush.
TEST(TaskQueue, ARetiredTaskIsDeletedUnderTheDeviceLockBeforeAFlushReturns)
{
    for (const uint32_t workers : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        SQueueRig rig(workers);
        ASSERT_EQ(rig.Start(workers), S_OK);
        rig.Lock.Enabled = true;
        SReleaseSeen seen;
        IAsyncTask* task = new CHoldingTask(1, rig.Lock, seen);
        EXPECT_TRUE(rig.Queue->EnqueueTasks(&task, 1));
        rig.Synchronize();
        EXPECT_TRUE(seen.Deleted);
        EXPECT_TRUE(seen.LockHeld);
    }
}

} // namespace
