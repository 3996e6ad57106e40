// The threads that run a switching device's geometry on the CPU: each owns a software pipeline and the callbacks
// through which that pipeline hands its output back, takes tasks from the queue and completes them, and retires them
// in order when its task was the head.
#pragma once

#include "d3d10/cloaking/device_lock.h"
#include "dudi/pipeline/pipeline.h"
#include "platform/thread.h"

#include <array>
#include <cstdint>

namespace D3D10 {

class COutputBufferManager;
class CSWGPOfflineCallbacks;
class CTaskQueue;

// A device runs at most this many workers.
constexpr uint32_t kMaxWorkerThreads = 16;

class CSWGPWorkerThread : public DUDI::IQueryDataSource, public Plinth::CObject<CAllocator> {
public:
    // How a worker's thread is started: 0, or the system's error code. Tests replace it to refuse a start.
    using ThreadStarter = uint32_t (*)(OS::CThread& thread, OS::CThread::Entry entry, void* argument,
                                       size_t stackBytes);
    static uint32_t StartSystemThread(OS::CThread& thread, OS::CThread::Entry entry, void* argument, size_t stackBytes);

    // `index` is 1 to the device's worker count; `pipelineMode` is the inner device's pipeline mode word. S_OK, or
    // E_OUTOFMEMORY, or the callbacks' failure, with no worker.
    static HRESULT Create(SDeviceLock& lock, CTaskQueue& queue, COutputBufferManager& outputBuffers, uint32_t index,
                          uint32_t pipelineMode, CRef<CSWGPWorkerThread>& worker);

    explicit CSWGPWorkerThread(uint32_t index);
    ~CSWGPWorkerThread() override;

    HRESULT Initialize(SDeviceLock& lock, CTaskQueue& queue, COutputBufferManager& outputBuffers,
                       uint32_t pipelineMode);
    // Starts the thread with the stack a pipeline needs: 0, or the system's error code.
    uint32_t Start(ThreadStarter starter = StartSystemThread);
    // Waits for a started thread to end; does nothing for one that never started.
    void Join();

    uint32_t GetIndex() const { return m_Index; }
    bool IsStarted() const { return m_Started; }
    DUDI::IPipeline* GetPipeline() const { return m_Pipeline; }

    // The pipeline's query data, for the device's statistics queries.
    void GetPipelineStatistics(DUDI::SPipelineStatistics* statistics) override;
    void GetStreamOutStatistics(uint32_t stream, DUDI::SStreamOutStatistics* statistics) override;
    void GetTotalStreamOutStatistics(DUDI::SStreamOutStatistics* statistics) override;

    // The worker index of the calling thread: 1 to 16 on a worker, 0 elsewhere.
    static uint32_t CurrentWorkerIndex();
    // The processor that worker `index` is bound to while pinning is on.
    static uint32_t PinnedProcessor(uint32_t index);

private:
    static void ThreadEntry(void* worker);
    void WorkerThreadProc();

    uint32_t m_Index;
    CTaskQueue* m_Queue = nullptr;
    OS::CThread m_Thread;
    bool m_Started = false;
    DUDI::IPipeline* m_Pipeline = nullptr; // owned
    CRef<CSWGPOfflineCallbacks> m_Callbacks;
};

// The workers of one device, made and started in index order.
struct SWorkerThreads {
    std::array<CRef<CSWGPWorkerThread>, kMaxWorkerThreads> Workers;
    uint32_t Count = 0;
};

// Makes and starts `count` workers (1 to 16), stopping at the first failure. With pinning on, the calling thread is
// bound to processor 0 first, unless there are more workers than processors, which turns pinning off: S_OK, or a
// negative result (the creation's, or the system's error for a thread that could not start, as an HRESULT). The workers
// made so far stay in `workers` for the caller's StopWorkerThreads.
[[nodiscard]] HRESULT
StartWorkerThreads(SDeviceLock& lock, CTaskQueue& queue, COutputBufferManager& outputBuffers, uint32_t count,
                   uint32_t pipelineMode, SWorkerThreads& workers,
                   CSWGPWorkerThread::ThreadStarter starter = CSWGPWorkerThread::StartSystemThread);
// Stops the queue and joins every started worker. The queue must have drained.
void StopWorkerThreads(CTaskQueue& queue, SWorkerThreads& workers);

} // namespace D3D10
