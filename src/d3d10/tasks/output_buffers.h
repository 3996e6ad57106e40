// The inner device's buffers into which the software pipeline writes transformed vertices and indices: two pools of
// dynamic buffers handed out through 64 slots, each buffer reused once every draw that reads it has run. And the
// callbacks through which a worker's pipeline reaches them and queues the draws of what it wrote.
#pragma once

#include "d3d10/cloaking/device_lock.h"
#include "dudi/pipeline/callbacks.h"
#include "plinth/block_pool.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace D3D10 {

class CTaskQueue;
class IAsyncTask;
class IBackendDrawSetup;
struct SBackendDraw;

enum class OutputBufferKind : uint8_t { Vertex = 0, Index = 1 };

// The defaults of the pool settings.
constexpr uint32_t kOutputVertexBufferBytes = 0x300000;
constexpr uint32_t kOutputIndexBufferBytes = 0x80000;
constexpr uint32_t kOutputBufferSlots = 64;
constexpr uint32_t kExtraOutputBuffers = 2;
constexpr uint32_t kNoOutputSlot = 0xFFFFFFFF;

// How many buffers a pool keeps and how large the vertex buffers are; tests set them, the device keeps the defaults.
struct SOutputBufferSettings {
    // 0: twice the worker count.
    uint32_t PoolSize = 0;
    uint32_t ExtraBuffers = kExtraOutputBuffers;
    uint32_t VertexBufferBytes = kOutputVertexBufferBytes;
};

class COutputBufferManager : public Plinth::CObject<CAllocator> {
public:
    struct SHostResourceInfo : Plinth::CAllocated<CAllocator> {
        CResource* Resource;
        void* MappedData;
        // How many back-end draws read the buffer; kNoDrawCount until the pipeline says.
        uint32_t ExpectedDraws;
        uint32_t ExecutedDraws;
    };

    // S_OK, or E_OUTOFMEMORY when a buffer or the manager cannot be made.
    static HRESULT Create(SDeviceLock& lock, CTaskQueue* queue, uint32_t workerCount,
                          CRef<COutputBufferManager>& manager, const SOutputBufferSettings& settings = {});
    COutputBufferManager(SDeviceLock& lock, CTaskQueue* queue);
    ~COutputBufferManager() override;

    HRESULT Initialize(uint32_t workerCount, const SOutputBufferSettings& settings);

    // The first free slot, taken for a buffer of `kind`; kNoOutputSlot when all are taken.
    uint32_t AcquireSlot(OutputBufferKind kind);
    // E_FAIL for a slot past the last; otherwise frees the slot and returns its buffer to the free list.
    HRESULT ReleaseSlot(uint32_t slot);
    // Gives the slot a buffer to write and maps it: its data, or null after giving the device up.
    void* MapSlot(uint32_t slot, DUDI::OutputMapType type);
    void UnmapSlot(uint32_t slot);
    CResource* GetSlotResource(uint32_t slot);
    // Sets how many draws will read the slot's buffer.
    void SetExpectedDraws(uint32_t slot, uint32_t draws);
    // After each back-end draw from `resource`: recycles the buffer once all its draws have run.
    void ReleaseDrawUse(CResource* resource);
    // Whether a pool has grown to its limit, so that the device synchronises before recording more CPU work.
    bool IsBacklogFull();
    // Where the workers' callbacks place the back-end draws, which retirement deletes; they live no longer than the
    // manager, as they give their buffers back to it.
    Plinth::CBlockPool<CAllocator>& BackendTaskBlocks() { return m_BackendTaskBlocks; }

    // For tests: the buffers a pool holds, on its free list, and its limit.
    uint32_t GetCreatedCount(OutputBufferKind kind);
    uint32_t GetFreeCount(OutputBufferKind kind);
    uint32_t GetPoolLimit() const { return m_PoolLimit; }

private:
    struct SPool {
        std::deque<SHostResourceInfo*> Finished;
        std::deque<SHostResourceInfo*> Free;
        uint32_t BufferBytes = 0;
        uint32_t CreatedCount = 0;
        OutputBufferKind Kind;
    };
    struct SSlot {
        SHostResourceInfo* Buffer = nullptr;
        bool IsFree = true;
        OutputBufferKind Kind = OutputBufferKind::Vertex;
    };

    SPool& PoolOf(OutputBufferKind kind) { return kind == OutputBufferKind::Index ? m_IndexPool : m_VertexPool; }
    CRef<CResource> CreateOutputBuffer(OutputBufferKind kind, uint32_t bytes);
    [[nodiscard]] HRESULT AddBuffer(SPool& pool, CRef<CResource> resource);
    [[nodiscard]] SHostResourceInfo* Recycle(SPool& pool, SHostResourceInfo* record);
    void* MapResource(CResource& resource, DUDI::OutputMapType type);
    void DestroyBuffer(SHostResourceInfo* record);

    SDeviceLock& m_Lock;
    CTaskQueue* m_Queue;
    uint32_t m_PoolLimit = 0;
    std::mutex m_Section;
    SPool m_VertexPool{.Kind = OutputBufferKind::Vertex};
    SPool m_IndexPool{.Kind = OutputBufferKind::Index};
    std::array<SSlot, kOutputBufferSlots> m_Slots;
    // Holds each buffer's reference.
    std::map<CResource*, SHostResourceInfo*> m_Buffers;
    Plinth::CBlockPool<CAllocator> m_BackendTaskBlocks;
};

// One worker's callbacks: the pipeline's output buffers are the manager's slots, and each draw it asks for becomes a
// back-end task of the task the worker runs.
class CSWGPOfflineCallbacks final : public DUDI::ICallbacks, public Plinth::CObject<CAllocator> {
public:
    static HRESULT Create(SDeviceLock& lock, CTaskQueue& queue, COutputBufferManager& outputBuffers,
                          CRef<CSWGPOfflineCallbacks>& callbacks);
    CSWGPOfflineCallbacks(SDeviceLock& lock, CTaskQueue& queue, COutputBufferManager& outputBuffers)
        : m_Lock(lock), m_Queue(queue), m_OutputBuffers(outputBuffers)
    {
    }

    // The owner of the back-end draws asked for until the next call; written by the worker before each task.
    void SetCurrentTask(IAsyncTask* task) { m_CurrentTask = task; }

    void SetError(uint32_t code) override;
    uint32_t AllocateVertexBuffer(uint32_t size, DUDI::BufferHandle* handle) override;
    uint32_t AllocateIndexBuffer(uint32_t size, DUDI::BufferHandle* handle) override;
    uint32_t ReleaseBuffer(DUDI::BufferHandle handle) override;
    uint32_t MapBuffer(DUDI::BufferHandle handle, uint32_t subresource, DUDI::OutputMapType type, uint32_t flags,
                       void** data) override;
    uint32_t UnmapBuffer(DUDI::BufferHandle handle, uint32_t subresource) override;
    uint32_t SetVertexBuffer(DUDI::BufferHandle handle, uint32_t stride, uint32_t offset) override;
    uint32_t SetIndexBuffer(DUDI::BufferHandle handle, uint32_t format, uint32_t offset) override;
    uint32_t SetOutputSignature(const DUDI::SElementDeclaration* output,
                                const DUDI::SElementDeclaration* pixelInput) override;
    uint32_t SetOutputTopology(uint32_t topology) override;
    uint32_t Draw(uint32_t vertexCount, uint32_t startVertex, uint32_t vertexBufferDraws) override;
    uint32_t DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex, uint32_t vertexBufferDraws,
                         uint32_t indexBufferDraws) override;

private:
    uint32_t AllocateSlot(OutputBufferKind kind, DUDI::BufferHandle* handle);
    SBackendDraw CurrentDraw(uint32_t count, uint32_t start) const;
    IBackendDrawSetup* DrawSetup() const;

    SDeviceLock& m_Lock;
    CTaskQueue& m_Queue;
    COutputBufferManager& m_OutputBuffers;
    DUDI::BufferHandle m_VertexHandle = 0;
    uint32_t m_VertexStride = 0;
    uint32_t m_VertexOffset = 0;
    DUDI::BufferHandle m_IndexHandle = 0;
    uint32_t m_IndexFormat = 0;
    uint32_t m_IndexOffset = 0;
    uint32_t m_Topology = 0;
    const DUDI::SElementDeclaration* m_OutputSignature = nullptr;
    const DUDI::SElementDeclaration* m_PixelInputSignature = nullptr;
    CResource* m_VertexBuffer = nullptr;
    CResource* m_IndexBuffer = nullptr;
    IAsyncTask* m_CurrentTask = nullptr;
};

} // namespace D3D10
