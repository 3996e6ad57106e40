#include "d3d10/tasks/worker_thread.h"

#include "d3d10/tasks/output_buffers.h"
#include "d3d10/tasks/task_queue.h"
#include "dudi/objects/process_state.h"
#include "services/settings.h"

namespace D3D10 {

namespace {

thread_local uint32_t t_WorkerIndex = 0;

// A system error code as a failure result, in the system's own facility.
HRESULT ResultFromSystemError(uint32_t error)
{
    return MakeResult(0x80070000u | (error & 0xFFFFu));
}

// A task's CPU part and its completion must not take a worker down. What escapes them leaves the task's work undone
// after its call was answered, which a draw, a clear or a flush can report only as a removed device: the device is
// given up, and the task still completes so that the queue drains.
template <typename Step>
void RunGuarded(SDeviceLock* lock, Step&& step)
{
    try {
        step();
    } catch (...) {
        if (lock && lock->pDevice) {
            MarkRemoved(*lock);
        }
    }
}

} // namespace

uint32_t CSWGPWorkerThread::StartSystemThread(OS::CThread& thread, OS::CThread::Entry entry, void* argument,
                                              size_t stackBytes)
{
    return thread.Start(entry, argument, stackBytes);
}

HRESULT CSWGPWorkerThread::Create(SDeviceLock& lock, CTaskQueue& queue, COutputBufferManager& outputBuffers,
                                  uint32_t index, uint32_t pipelineMode, CRef<CSWGPWorkerThread>& worker)
{
    worker = Plinth::MakeRef<CSWGPWorkerThread>(index);
    if (!worker) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = worker->Initialize(lock, queue, outputBuffers, pipelineMode);
    if (FAILED(result)) {
        worker.Reset();
    }
    return result;
}

CSWGPWorkerThread::CSWGPWorkerThread(uint32_t index) : m_Index(index) {}

CSWGPWorkerThread::~CSWGPWorkerThread()
{
    Join();
    delete m_Pipeline;
}

HRESULT CSWGPWorkerThread::Initialize(SDeviceLock& lock, CTaskQueue& queue, COutputBufferManager& outputBuffers,
                                      uint32_t pipelineMode)
{
    m_Queue = &queue;
    const HRESULT result = CSWGPOfflineCallbacks::Create(lock, queue, outputBuffers, m_Callbacks);
    if (FAILED(result)) {
        return result;
    }
    m_Pipeline = DUDI::CreatePipeline(m_Callbacks.Get(), pipelineMode);
    return m_Pipeline ? S_OK : E_OUTOFMEMORY;
}

uint32_t CSWGPWorkerThread::Start(ThreadStarter starter)
{
    const uint32_t error = starter(m_Thread, ThreadEntry, this, DUDI::kPipelineWorkerStackBytes);
    m_Started = error == 0;
    return error;
}

void CSWGPWorkerThread::Join()
{
    if (m_Started) {
        m_Thread.Join();
        m_Started = false;
    }
}

void CSWGPWorkerThread::ThreadEntry(void* worker)
{
    static_cast<CSWGPWorkerThread*>(worker)->WorkerThreadProc();
}

uint32_t CSWGPWorkerThread::PinnedProcessor(uint32_t index)
{
    return (index - 1) % 32;
}

void CSWGPWorkerThread::WorkerThreadProc()
{
    t_WorkerIndex = m_Index;
    const CDeviceWorkThreadScope own;
    if (Services::Pinning() == 1) {
        OS::PinCurrentThread(PinnedProcessor(m_Index));
    }
    while (IAsyncTask* task = m_Queue->Dequeue()) {
        m_Callbacks->SetCurrentTask(task);
        RunGuarded(task->GetLock(), [&] { task->ExecuteAsync(*m_Pipeline); });
        RunGuarded(task->GetLock(), [&] { m_Queue->CompleteTask(*task); });
    }
    t_WorkerIndex = 0;
}

uint32_t CSWGPWorkerThread::CurrentWorkerIndex()
{
    return t_WorkerIndex;
}

void CSWGPWorkerThread::GetPipelineStatistics(DUDI::SPipelineStatistics* statistics)
{
    m_Pipeline->GetQueryDataSource()->GetPipelineStatistics(statistics);
}

void CSWGPWorkerThread::GetStreamOutStatistics(uint32_t stream, DUDI::SStreamOutStatistics* statistics)
{
    m_Pipeline->GetQueryDataSource()->GetStreamOutStatistics(stream, statistics);
}

void CSWGPWorkerThread::GetTotalStreamOutStatistics(DUDI::SStreamOutStatistics* statistics)
{
    m_Pipeline->GetQueryDataSource()->GetTotalStreamOutStatistics(statistics);
}

HRESULT StartWorkerThreads(SDeviceLock& lock, CTaskQueue& queue, COutputBufferManager& outputBuffers, uint32_t count,
                           uint32_t pipelineMode, SWorkerThreads& workers, CSWGPWorkerThread::ThreadStarter starter)
{
    // More workers than processors would put two workers on one processor: they run where the system puts them.
    if (count > DUDI::CountLogicalProcessors()) {
        Services::Pinning() = 0;
    } else if (Services::Pinning() == 1) {
        OS::PinCurrentThread(0);
    }
    for (uint32_t index = 0; index < count && index < kMaxWorkerThreads; ++index) {
        CRef<CSWGPWorkerThread>& worker = workers.Workers[index];
        const HRESULT created = CSWGPWorkerThread::Create(lock, queue, outputBuffers, index + 1, pipelineMode, worker);
        if (FAILED(created)) {
            return created;
        }
        workers.Count = index + 1;
        if (const uint32_t error = worker->Start(starter)) {
            // A system error code is positive, which a caller would take for success.
            return ResultFromSystemError(error);
        }
    }
    return S_OK;
}

void StopWorkerThreads(CTaskQueue& queue, SWorkerThreads& workers)
{
    queue.Stop();
    for (CRef<CSWGPWorkerThread>& worker : workers.Workers) {
        if (worker) {
            worker->Join();
        }
    }
}

} // namespace D3D10
