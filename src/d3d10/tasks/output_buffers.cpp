/*
 * Lends pooled dynamic buffers to the software pipeline's workers and turns each draw a worker
 * asks for into a queued back-end task. A worker's callbacks take a slot, map it to get a buffer,
 * unmap it, bind it and draw; the finished draws then report back through ReleaseDrawUse, which
 * recycles the buffer. Slots, lists and counts are shared by all workers and change under
 * m_Section. Creating, mapping, unmapping and destroying a buffer needs the device lock instead,
 * and that lock is taken only after m_Section has been left, so the two are not nested here.
 */
#include "d3d10/tasks/output_buffers.h"

#include "d3d10/resources/resource.h"
#include "d3d10/tasks/backend.h"
#include "d3d10/tasks/task_queue.h"

#include <algorithm>

namespace D3D10 {

namespace {

bool Holds(const std::deque<COutputBufferManager::SHostResourceInfo*>& list,
           const COutputBufferManager::SHostResourceInfo* record)
{
    return record && std::find(list.begin(), list.end(), record) != list.end();
}

// A null record answers false, which MapSlot relies on for a slot that has had no buffer yet.
bool Remove(std::deque<COutputBufferManager::SHostResourceInfo*>& list,
            const COutputBufferManager::SHostResourceInfo* record)
{
    const auto found = std::find(list.begin(), list.end(), record);
    if (!record || found == list.end()) {
        return false;
    }
    list.erase(found);
    return true;
}

} // namespace

// On failure the caller gets a null manager: the reset drops the half-filled one, whose destructor
// destroys the buffers already registered.
HRESULT COutputBufferManager::Create(SDeviceLock& lock, CTaskQueue* queue, uint32_t workerCount,
                                     CRef<COutputBufferManager>& manager, const SOutputBufferSettings& settings)
{
    manager = Plinth::MakeRef<COutputBufferManager>(lock, queue);
    if (!manager) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = manager->Initialize(workerCount, settings);
    if (FAILED(result)) {
        manager.Reset();
    }
    return result;
}

HRESULT COutputBufferManager::Initialize(uint32_t workerCount, const SOutputBufferSettings& settings)
{
    // With 4 workers and the default settings, base is 8 and the limit 10: 8 vertex and 8 index
    // buffers are made here, and the rest only when a map finds no free buffer.
    const uint32_t base = settings.PoolSize != 0 ? settings.PoolSize : 2 * workerCount;
    m_PoolLimit = base + settings.ExtraBuffers;
    m_VertexPool.BufferBytes = settings.VertexBufferBytes;
    m_IndexPool.BufferBytes = kOutputIndexBufferBytes;
    for (uint32_t buffer = 0; buffer < base; ++buffer) {
        for (SPool* pool : {&m_VertexPool, &m_IndexPool}) {
            CRef<CResource> resource = CreateOutputBuffer(pool->Kind, pool->BufferBytes);
            if (!resource) {
                return E_OUTOFMEMORY;
            }
            // Taken after the buffer exists, because CreateOutputBuffer takes the device lock.
            const std::lock_guard lock(m_Section);
            if (FAILED(AddBuffer(*pool, std::move(resource)))) {
                return E_OUTOFMEMORY;
            }
        }
    }
    return S_OK;
}

COutputBufferManager::~COutputBufferManager()
{
    // m_Buffers names every buffer the manager owns, whether it is free, finished, in a slot or
    // still being drawn, so walking it alone reaches each record once. DestroyBuffer leaves the
    // map untouched, which keeps the iteration valid.
    for (const auto& [resource, record] : m_Buffers) {
        DestroyBuffer(record);
    }
}

CRef<CResource> COutputBufferManager::CreateOutputBuffer(OutputBufferKind kind, uint32_t bytes)
{
    // A buffer is described as a single mip of one row: its width and its pitches are all the byte
    // count.
    const D3D10DDI_MIPINFO level = {bytes, 1, 1, bytes, 1, 1};
    D3D11DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = &level;
    arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    arguments.Usage = D3D10_DDI_USAGE_DYNAMIC;
    arguments.BindFlags = kind == OutputBufferKind::Index ? D3D10_DDI_BIND_INDEX_BUFFER : D3D10_DDI_BIND_VERTEX_BUFFER;
    // The workers write the transformed vertices and indices through maps, so the buffer needs CPU write access and
    // no more: a dynamic buffer cannot be read back. (Counted in the order of the map types, read 1 and write 2, this
    // is the write; the access flags themselves number write 1 and read 2.)
    arguments.MapFlags = D3D10_DDI_CPU_ACCESS_WRITE;
    arguments.Format = DXGI_FORMAT_UNKNOWN;
    arguments.SampleDesc = {1, 0};
    arguments.MipLevels = 1;
    arguments.ArraySize = 1;
    const CDeviceLockScope call(m_Lock);
    return m_Lock.pDevice->CreateResource(&arguments, nullptr, nullptr);
}

// Under the section.
HRESULT COutputBufferManager::AddBuffer(SPool& pool, CRef<CResource> resource)
{
    // The record points at the resource without owning it yet; the reference passes to it only at
    // the Detach below.
    auto* record = new SHostResourceInfo{
        .Resource = resource.Get(), .MappedData = nullptr, .ExpectedDraws = DUDI::kNoDrawCount, .ExecutedDraws = 0};
    if (!record) {
        return E_OUTOFMEMORY;
    }
    // Either container may throw. The record is then taken off the free list again before it is
    // deleted, so no list keeps a dangling pointer, and the resource is still owned by the
    // parameter, which lets it go.
    try {
        pool.Free.push_back(record);
        m_Buffers.emplace(record->Resource, record);
    } catch (const std::bad_alloc&) {
        Remove(pool.Free, record);
        delete record;
        return E_OUTOFMEMORY;
    }
    static_cast<void>(resource.Detach());
    ++pool.CreatedCount;
    return S_OK;
}

// Call it outside the section, with a record that no list, slot or lookup can reach any more, or
// from the destructor. Adopt takes back the reference that AddBuffer detached, so the count stays
// balanced.
void COutputBufferManager::DestroyBuffer(SHostResourceInfo* record)
{
    {
        const CDeviceLockScope call(m_Lock);
        m_Lock.pDevice->DestroyResource(CRef<CResource>::Adopt(record->Resource));
    }
    delete record;
}

// Only marks the slot as taken. It has no buffer until MapSlot gives it one, so GetSlotResource
// answers null until then.
uint32_t COutputBufferManager::AcquireSlot(OutputBufferKind kind)
{
    const std::lock_guard lock(m_Section);
    for (uint32_t index = 0; index < kOutputBufferSlots; ++index) {
        SSlot& slot = m_Slots[index];
        if (slot.IsFree) {
            slot.IsFree = false;
            slot.Kind = kind;
            return index;
        }
    }
    return kNoOutputSlot;
}

HRESULT COutputBufferManager::ReleaseSlot(uint32_t index)
{
    if (index >= kOutputBufferSlots) {
        return E_FAIL;
    }
    const std::lock_guard lock(m_Section);
    SSlot& slot = m_Slots[index];
    // Null when the slot was never mapped, or was released already; then only the slot's state is
    // reset.
    if (SHostResourceInfo* record = slot.Buffer) {
        SPool& pool = PoolOf(slot.Kind);
        // A buffer waiting on the finished list moves to the free list, so that it stands on one list only.
        Remove(pool.Finished, record);
        // Keeps a buffer from standing twice on the free list, where two maps could each take it.
        if (!Holds(pool.Free, record)) {
            pool.Free.push_back(record);
        }
    }
    slot = SSlot{};
    return S_OK;
}

// Picks the buffer in this order: one from the free list; else the slot's own, if all its draws
// have run; else a new one. A slot therefore often changes its buffer from one map to the next,
// and whoever remembers the resource must ask for it again.
void* COutputBufferManager::MapSlot(uint32_t index, DUDI::OutputMapType type)
{
    if (index >= kOutputBufferSlots) {
        return nullptr;
    }
    SHostResourceInfo* record = nullptr;
    SHostResourceInfo* destroyed = nullptr;
    bool created = false;
    {
        const std::lock_guard lock(m_Section);
        SSlot& slot = m_Slots[index];
        SPool& pool = PoolOf(slot.Kind);
        if (!pool.Free.empty()) {
            SHostResourceInfo* free = pool.Free.front();
            pool.Free.pop_front();
            // The slot's previous buffer is recycled here only if its draws have all run.
            // Otherwise it is left on no list, and since no slot names it after the next
            // assignment, ReleaseDrawUse recycles it with its last draw.
            if (Remove(pool.Finished, slot.Buffer)) {
                destroyed = Recycle(pool, slot.Buffer);
            }
            slot.Buffer = free;
        } else if (!Remove(pool.Finished, slot.Buffer)) {
            // Growth does not look at the limit, so CreatedCount can pass it; Recycle brings it
            // down again, and IsBacklogFull reports it.
            created = true;
        }
        record = slot.Buffer;
    }
    if (destroyed) {
        DestroyBuffer(destroyed);
    }
    if (created) {
        // The slot may still name its previous buffer, which draws have yet to read. Clearing the
        // record makes a failed creation end as a lost device instead of mapping that buffer.
        record = nullptr;
        if (CRef<CResource> resource =
                CreateOutputBuffer(m_Slots[index].Kind, PoolOf(m_Slots[index].Kind).BufferBytes)) {
            const std::lock_guard lock(m_Section);
            SSlot& slot = m_Slots[index];
            SPool& pool = PoolOf(slot.Kind);
            if (SUCCEEDED(AddBuffer(pool, std::move(resource)))) {
                // AddBuffer has just put the new record at the back of the free list. The section
                // is still held, so the back is that record, and it is taken off before another
                // worker can claim it.
                record = pool.Free.back();
                pool.Free.pop_back();
                slot.Buffer = record;
            }
        }
    }
    // The pipeline's output has nowhere to go: the draw is lost, and the device with it.
    void* data = record ? MapResource(*record->Resource, type) : nullptr;
    if (!data) {
        MarkRemoved(m_Lock);
        return nullptr;
    }
    const std::lock_guard lock(m_Section);
    // Each map starts a new count. The expected number stays unknown until a draw call brings it,
    // so draws that run earlier are counted without recycling the buffer.
    record->ExecutedDraws = 0;
    record->MappedData = data;
    record->ExpectedDraws = DUDI::kNoDrawCount;
    return data;
}

void* COutputBufferManager::MapResource(CResource& resource, DUDI::OutputMapType type)
{
    const CDeviceLockScope call(m_Lock);
    CDevice& device = *m_Lock.pDevice;
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    // Stays a failure for a map type other than the two below; the null that follows makes MapSlot
    // give the device up.
    HRESULT result = E_FAIL;
    if (type == DUDI::OutputMapType::Write) {
        result = device.ResourceMap(resource, 0, D3D10_DDI_MAP_WRITE, 0, mapped);
    } else if (type == DUDI::OutputMapType::WriteDiscard) {
        // A buffer the graphics processor still reads is waited for; any other is written beside what it draws.
        if (device.ResourceIsStagingBusy(&resource)) {
            result = device.ResourceMap(resource, 0, D3D10_DDI_MAP_WRITE, 0, mapped);
        } else {
            result = device.DynamicIABufferMapNoOverwrite(resource, 0, D3D10_DDI_MAP_WRITE_NOOVERWRITE, 0, mapped);
        }
    }
    return SUCCEEDED(result) ? mapped.pData : nullptr;
}

// Does nothing for a slot past the last or one without a buffer. The slot keeps its buffer, so
// that draws can be bound from it.
void COutputBufferManager::UnmapSlot(uint32_t index)
{
    CResource* resource = nullptr;
    {
        const std::lock_guard lock(m_Section);
        if (index >= kOutputBufferSlots || !m_Slots[index].Buffer) {
            return;
        }
        m_Slots[index].Buffer->MappedData = nullptr;
        resource = m_Slots[index].Buffer->Resource;
    }
    const CDeviceLockScope call(m_Lock);
    m_Lock.pDevice->ResourceUnmap(*resource, 0);
}

// The pointer carries no reference of its own; the manager's record keeps the resource alive.
CResource* COutputBufferManager::GetSlotResource(uint32_t index)
{
    const std::lock_guard lock(m_Section);
    return index < kOutputBufferSlots && m_Slots[index].Buffer ? m_Slots[index].Buffer->Resource : nullptr;
}

void COutputBufferManager::SetExpectedDraws(uint32_t index, uint32_t draws)
{
    const std::lock_guard lock(m_Section);
    if (index < kOutputBufferSlots && m_Slots[index].Buffer) {
        m_Slots[index].Buffer->ExpectedDraws = draws;
    }
}

void COutputBufferManager::ReleaseDrawUse(CResource* resource)
{
    SHostResourceInfo* destroyed = nullptr;
    {
        const std::lock_guard lock(m_Section);
        // A resource that is not one of the manager's buffers is ignored.
        const auto found = m_Buffers.find(resource);
        if (found == m_Buffers.end()) {
            return;
        }
        SHostResourceInfo* record = found->second;
        // With 3 draws expected, the first two calls return here and the third goes on. While the
        // count is still kNoDrawCount, every draw returns here.
        if (++record->ExecutedDraws != record->ExpectedDraws) {
            return;
        }
        // The record does not store its kind, so the pool is told from the bind flag that
        // CreateOutputBuffer set.
        SPool& pool = resource->Description().Has(D3D10_DDI_BIND_INDEX_BUFFER) ? m_IndexPool : m_VertexPool;
        // A buffer still in a taken slot is not handed to others: it waits on the finished list
        // until that slot is mapped again or released.
        const bool held = std::any_of(m_Slots.begin(), m_Slots.end(),
                                      [&](const SSlot& slot) { return !slot.IsFree && slot.Buffer == record; });
        if (held) {
            pool.Finished.push_back(record);
            return;
        }
        // A slot released before the buffer's last draw has already put it back.
        if (Holds(pool.Free, record)) {
            return;
        }
        destroyed = Recycle(pool, record);
    }
    if (destroyed) {
        DestroyBuffer(destroyed);
    }
}

// Under the section. A buffer that a pool at its limit cannot keep is answered, for the caller to destroy once it has
// left the section.
COutputBufferManager::SHostResourceInfo* COutputBufferManager::Recycle(SPool& pool, SHostResourceInfo* record)
{
    // With a limit of 10, a pool that has grown to 10 destroys the next buffer recycled and falls
    // to 9; the one after that is kept. Shrinking below the limit is what ends the backlog.
    if (pool.CreatedCount < m_PoolLimit) {
        pool.Free.push_back(record);
        return nullptr;
    }
    // Erased while the section is held, so that no later lookup finds a record about to be
    // deleted.
    m_Buffers.erase(record->Resource);
    --pool.CreatedCount;
    return record;
}

bool COutputBufferManager::IsBacklogFull()
{
    const std::lock_guard lock(m_Section);
    return m_VertexPool.CreatedCount >= m_PoolLimit || m_IndexPool.CreatedCount >= m_PoolLimit;
}

uint32_t COutputBufferManager::GetCreatedCount(OutputBufferKind kind)
{
    const std::lock_guard lock(m_Section);
    return PoolOf(kind).CreatedCount;
}

uint32_t COutputBufferManager::GetFreeCount(OutputBufferKind kind)
{
    const std::lock_guard lock(m_Section);
    return static_cast<uint32_t>(PoolOf(kind).Free.size());
}

namespace {

// The back-end draws kept for reuse: more than a pool's buffers hold draws for at once.
constexpr uint32_t kKeptBackendTasks = 4096;
// Both kinds of draw task are placed in the same pool, so a block must fit the larger.
constexpr size_t kBackendTaskBytes = std::max(sizeof(CBackendDrawOrderedTask), sizeof(CBackendDrawIndexedTask));

} // namespace

COutputBufferManager::COutputBufferManager(SDeviceLock& lock, CTaskQueue* queue)
    : m_Lock(lock), m_Queue(queue), m_BackendTaskBlocks(kBackendTaskBytes, kKeptBackendTasks)
{
}

HRESULT CSWGPOfflineCallbacks::Create(SDeviceLock& lock, CTaskQueue& queue, COutputBufferManager& outputBuffers,
                                      CRef<CSWGPOfflineCallbacks>& callbacks)
{
    callbacks = Plinth::MakeRef<CSWGPOfflineCallbacks>(lock, queue, outputBuffers);
    return callbacks ? S_OK : E_OUTOFMEMORY;
}

// The pipeline reports a failure of the draw that a worker runs, whose call was answered long ago: its output is lost,
// and a draw can report no other failure than a removed device.
void CSWGPOfflineCallbacks::SetError(uint32_t /*code*/)
{
    MarkRemoved(m_Lock);
}

// The handle is the slot's index, so 0 is a valid handle. On failure it is left unwritten.
uint32_t CSWGPOfflineCallbacks::AllocateSlot(OutputBufferKind kind, DUDI::BufferHandle* handle)
{
    const uint32_t slot = m_OutputBuffers.AcquireSlot(kind);
    if (slot == kNoOutputSlot) {
        return static_cast<uint32_t>(E_OUTOFMEMORY);
    }
    *handle = slot;
    return 0;
}

// The requested size is not used: a buffer has its pool's size, by default 0x300000 (3,145,728)
// bytes for vertices.
uint32_t CSWGPOfflineCallbacks::AllocateVertexBuffer(uint32_t /*size*/, DUDI::BufferHandle* handle)
{
    return AllocateSlot(OutputBufferKind::Vertex, handle);
}

uint32_t CSWGPOfflineCallbacks::AllocateIndexBuffer(uint32_t /*size*/, DUDI::BufferHandle* handle)
{
    return AllocateSlot(OutputBufferKind::Index, handle);
}

uint32_t CSWGPOfflineCallbacks::ReleaseBuffer(DUDI::BufferHandle handle)
{
    return static_cast<uint32_t>(m_OutputBuffers.ReleaseSlot(static_cast<uint32_t>(handle)));
}

uint32_t CSWGPOfflineCallbacks::MapBuffer(DUDI::BufferHandle handle, uint32_t /*subresource*/, DUDI::OutputMapType type,
                                          uint32_t /*flags*/, void** data)
{
    const auto slot = static_cast<uint32_t>(handle);
    *data = m_OutputBuffers.MapSlot(slot, type);
    // A map may give the slot another buffer, which the draws bound from it must name.
    if (handle == m_VertexHandle) {
        m_VertexBuffer = m_OutputBuffers.GetSlotResource(slot);
    } else if (handle == m_IndexHandle) {
        m_IndexBuffer = m_OutputBuffers.GetSlotResource(slot);
    }
    return *data ? 0 : static_cast<uint32_t>(E_OUTOFMEMORY);
}

uint32_t CSWGPOfflineCallbacks::UnmapBuffer(DUDI::BufferHandle handle, uint32_t /*subresource*/)
{
    m_OutputBuffers.UnmapSlot(static_cast<uint32_t>(handle));
    return 0;
}

// The resource is null if the slot has not been mapped yet; MapBuffer fills it in when this handle
// is mapped later.
uint32_t CSWGPOfflineCallbacks::SetVertexBuffer(DUDI::BufferHandle handle, uint32_t stride, uint32_t offset)
{
    m_VertexHandle = handle;
    m_VertexStride = stride;
    m_VertexOffset = offset;
    m_VertexBuffer = m_OutputBuffers.GetSlotResource(static_cast<uint32_t>(handle));
    return 0;
}

uint32_t CSWGPOfflineCallbacks::SetIndexBuffer(DUDI::BufferHandle handle, uint32_t format, uint32_t offset)
{
    m_IndexHandle = handle;
    m_IndexFormat = format;
    m_IndexOffset = offset;
    m_IndexBuffer = m_OutputBuffers.GetSlotResource(static_cast<uint32_t>(handle));
    return 0;
}

// Only the pointers are kept, and every later draw passes them on, so the declarations must
// outlive this call.
uint32_t CSWGPOfflineCallbacks::SetOutputSignature(const DUDI::SElementDeclaration* output,
                                                   const DUDI::SElementDeclaration* pixelInput)
{
    m_OutputSignature = output;
    m_PixelInputSignature = pixelInput;
    return 0;
}

uint32_t CSWGPOfflineCallbacks::SetOutputTopology(uint32_t topology)
{
    m_Topology = topology;
    return 0;
}

// Copies the bindings as they stand now, so a later bind or map changes only the draws asked for
// after it.
SBackendDraw CSWGPOfflineCallbacks::CurrentDraw(uint32_t count, uint32_t start) const
{
    return {.Topology = m_Topology,
            .OutputSignature = m_OutputSignature,
            .PixelInputSignature = m_PixelInputSignature,
            .VertexBuffer = m_VertexBuffer,
            .Stride = m_VertexStride,
            .Offset = m_VertexOffset,
            .Count = count,
            .Start = start};
}

uint32_t CSWGPOfflineCallbacks::Draw(uint32_t vertexCount, uint32_t startVertex, uint32_t vertexBufferDraws)
{
    // The count must be set before the task is queued. If the last draw ran first, it would
    // compare against an unknown count and the buffer would never be recycled.
    if (vertexBufferDraws != DUDI::kNoDrawCount) {
        m_OutputBuffers.SetExpectedDraws(static_cast<uint32_t>(m_VertexHandle), vertexBufferDraws);
    }
    // The worker must have called SetCurrentTask, as the back-end task is queued under its owner.
    if (!m_CurrentTask) {
        return static_cast<uint32_t>(E_FAIL);
    }
    auto* task = new (m_OutputBuffers.BackendTaskBlocks())
        CBackendDrawOrderedTask(*m_CurrentTask, &m_OutputBuffers, CurrentDraw(vertexCount, startVertex), DrawSetup());
    if (!task) {
        return static_cast<uint32_t>(E_OUTOFMEMORY);
    }
    m_Queue.AddBackendTask(*m_CurrentTask, *task);
    return 0;
}

// The vertex and index buffers are counted apart, since one may serve more draws than the other;
// either count may arrive alone.
uint32_t CSWGPOfflineCallbacks::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex,
                                            uint32_t vertexBufferDraws, uint32_t indexBufferDraws)
{
    if (vertexBufferDraws != DUDI::kNoDrawCount) {
        m_OutputBuffers.SetExpectedDraws(static_cast<uint32_t>(m_VertexHandle), vertexBufferDraws);
    }
    if (indexBufferDraws != DUDI::kNoDrawCount) {
        m_OutputBuffers.SetExpectedDraws(static_cast<uint32_t>(m_IndexHandle), indexBufferDraws);
    }
    if (!m_CurrentTask) {
        return static_cast<uint32_t>(E_FAIL);
    }
    const SBackendIndices indices = {
        .BaseVertex = baseVertex, .IndexBuffer = m_IndexBuffer, .Format = m_IndexFormat, .Offset = m_IndexOffset};
    auto* task = new (m_OutputBuffers.BackendTaskBlocks()) CBackendDrawIndexedTask(
        *m_CurrentTask, &m_OutputBuffers, CurrentDraw(indexCount, startIndex), indices, DrawSetup());
    if (!task) {
        return static_cast<uint32_t>(E_OUTOFMEMORY);
    }
    m_Queue.AddBackendTask(*m_CurrentTask, *task);
    return 0;
}

// Null when the queue has no back end; the draw task is then built without a setup.
IBackendDrawSetup* CSWGPOfflineCallbacks::DrawSetup() const
{
    const CSWGPBackend* backend = m_Queue.GetBackend();
    return backend ? backend->GetDrawSetup() : nullptr;
}

} // namespace D3D10
