#include "orrin3d/transport/indirect_state_memory.h"

#include "orrin3d/transport/command_transport.h"
#include "plinth/memory_copy.h"

#include <algorithm>

namespace Orrin3D {
namespace {

constexpr HeapKind kHeapsWithMemory[] = {HeapKind::General, HeapKind::Dynamic};
constexpr HeapKind kAllHeaps[] = {HeapKind::General, HeapKind::Surface, HeapKind::Dynamic};

constexpr uint32_t kInitialHeapSize = 0x80000;
constexpr uint32_t kHeapGrowthStep = 0x80000;
constexpr uint32_t kReservedBytes = CIndirectStateLinearAllocator::kReservedBytes;

constexpr uint32_t GetGreatestSize(HeapKind kind)
{
    constexpr uint32_t kSizes[] = {0x800000, CPublicCommandTransport::kInitialStateAreaSize, 0x400000};
    return kSizes[static_cast<uint32_t>(kind)];
}

bool MapHeap(CIndirectStateHeap& heap, LockMode mode)
{
    std::byte* mapping = heap.Lock(mode);
    if (mapping) {
        std::fill_n(mapping, kReservedBytes, std::byte{0});
    }
    return mapping != nullptr;
}

} // namespace

Status CIndirectStateMemoryManager::Create(CContextBase& context, IIndirectStateOwner& owner,
                                           Plinth::CRef<CIndirectStateMemoryManager>& manager)
{
    return CreateObject<CIndirectStateMemoryManager>(manager, context, owner);
}

CIndirectStateMemoryManager::CIndirectStateMemoryManager(CContextBase& context, IIndirectStateOwner& owner)
    : m_Resources(context.GetResourceManager()), m_Owner(owner)
{
}

CIndirectStateMemoryManager::~CIndirectStateMemoryManager()
{
    for (SHeap& heap : m_Heaps) {
        if (heap.Generation) {
            heap.Generation->Restart(nullptr);
        }
    }
}

Status CIndirectStateMemoryManager::Initialize()
{
    for (SHeap& heap : m_Heaps) {
        RETURN_IF_FAILED(CreateObject<CHeapGeneration>(heap.Generation));
    }
    HeapOf(HeapKind::Surface).Offsets = {GetGreatestSize(HeapKind::Surface), true};
    for (HeapKind kind : kHeapsWithMemory) {
        RETURN_IF_FAILED(ReplaceHeap(kind, kInitialHeapSize));
        HeapOf(kind).Generation->SetHeap(GetHeap(kind));
    }
    return BindHeaps();
}

uint64_t CIndirectStateMemoryManager::GetGeneration(HeapKind kind) const
{
    const SHeap& heap = m_Heaps[static_cast<uint32_t>(kind)];
    return heap.Generation ? heap.Generation->GetNumber() : 0;
}

Status CIndirectStateMemoryManager::AllocateState(HeapKind kind, uint32_t size, uint32_t alignment,
                                                  Plinth::CRef<CIndirectState>& state)
{
    // A request that even an empty heap of the greatest size cannot hold is refused, rather than discarding the
    // heap in a loop that never ends.
    if (size == 0 || alignment == 0 ||
        Plinth::AlignUp<uint64_t>(kReservedBytes, alignment) + size > GetGreatestSize(kind)) {
        return Status::Failed;
    }
    SHeap& heap = HeapOf(kind);
    if (heap.Memory && !heap.Memory->GetMapping() && !heap.Memory->Lock(LockMode::WriteNoWait)) {
        return Status::Failed;
    }

    uint32_t offset = 0;
    if (Failed(heap.Offsets.Allocate(size, alignment, offset))) {
        return MakeRoom(kind, size);
    }

    // A block of the same heap that only the caller still holds moves to the new place, which spares an allocation
    // for each block that a batch fills.
    if (state && state->GetReferenceCount() == 1 && state->GetHeapKind() == kind) {
        state->Place(*heap.Generation, offset, size, alignment);
        return Status::Success;
    }
    Plinth::CRef<CIndirectState> block;
    RETURN_IF_FAILED(CreateObject<CIndirectState>(block, *heap.Generation, kind, offset, size, alignment));
    state = std::move(block);
    return Status::Success;
}

Status CIndirectStateMemoryManager::ReallocateState(Plinth::CRef<CIndirectState>& state)
{
    Plinth::CRef<CIndirectState> old = state;
    RETURN_IF_FAILED(AllocateState(old->GetHeapKind(), old->GetSize(), old->GetAlignment(), state));
    RetireState(old);
    return Status::Success;
}

void CIndirectStateMemoryManager::RetireState(Plinth::CRef<CIndirectState>& state)
{
    if (state) {
        state->Invalidate();
        state.Reset();
    }
}

// Never succeeds: the caller has to write again what it had already put into the heap.
Status CIndirectStateMemoryManager::MakeRoom(HeapKind kind, uint32_t request)
{
    Status status = Status::NoCommandSpace;
    if (const CIndirectStateHeap* memory = GetHeap(kind)) {
        const uint32_t size = memory->GetByteWidth();
        if (size < GetGreatestSize(kind)) {
            const uint32_t grown = std::min(size + Plinth::AlignUp(request, kHeapGrowthStep), GetGreatestSize(kind));
            if (const Status replaced = ReplaceHeap(kind, grown); Failed(replaced)) {
                return replaced | Status::NoHeapSpace;
            }
            status = Status::NotReady;
        } else {
            RETURN_IF_FAILED(DiscardHeap(kind));
            // Still a heap without room for the request, and one whose contents are gone.
            status = Status::NoHeapSpace | Status::HeapDiscarded;
        }
        if (const Status bound = BindHeaps(); Failed(bound)) {
            status |= bound;
        }
        HeapOf(kind).Offsets.Rewind();
    }
    // A heap without memory lives in the batch's state area, which its commands still point to: it stays full, and
    // so refuses every request, until the next batch resets it.
    InvalidateHeap(kind);
    m_Owner.MarkHeapDirty(kind);
    m_Owner.InvalidateStateCaches();
    return status;
}

Status CIndirectStateMemoryManager::ReplaceHeap(HeapKind kind, uint32_t size)
{
    Plinth::CRef<CIndirectStateHeap> memory;
    RETURN_IF_FAILED(CreateObject<CIndirectStateHeap>(memory, m_Resources, size));
    if (!MapHeap(*memory, LockMode::WriteNoWait)) {
        return Status::Failed;
    }

    SHeap& heap = HeapOf(kind);
    if (heap.Memory) {
        heap.Memory->Unlock();
    }
    m_Resources.SetStateHeap(static_cast<uint32_t>(kind), memory.Get());
    m_Resources.ReleaseResource(std::exchange(heap.Memory, std::move(memory)));
    heap.Offsets = {size, true};
    return Status::Success;
}

Status CIndirectStateMemoryManager::DiscardHeap(HeapKind kind)
{
    // The runtime cannot know that a recorded list still needs the old memory, and might hand it out again.
    if (m_Resources.IsDeferred()) {
        return ReplaceHeap(kind, GetGreatestSize(kind));
    }
    CIndirectStateHeap& memory = *GetHeap(kind);
    memory.Unlock();
    if (!MapHeap(memory, LockMode::WriteDiscard)) {
        m_Owner.ReemitAfterSubmission();
        return Status::Failed;
    }
    return Status::Success;
}

Status CIndirectStateMemoryManager::BindHeaps()
{
    for (HeapKind kind : kHeapsWithMemory) {
        RETURN_IF_FAILED(m_Owner.BindHeap(kind, *GetHeap(kind)));
    }
    return Status::Success;
}

void CIndirectStateMemoryManager::ResetHeaps()
{
    for (HeapKind kind : kAllHeaps) {
        HeapOf(kind).Offsets.Rewind();
        InvalidateHeap(kind);
    }
}

void CIndirectStateMemoryManager::InvalidateHeap(HeapKind kind)
{
    SHeap& heap = HeapOf(kind);
    if (heap.Generation) {
        heap.Generation->Restart(heap.Memory.Get());
    }
}

Status CStateBlock::AllocateStateData(CIndirectStateMemoryManager& memory, const void* source, uint32_t size)
{
    RETURN_IF_FAILED(memory.AllocateState(m_HeapKind, size, m_Alignment, m_Block));
    return AppendStateData(source, size);
}

Status CStateBlock::AllocateStateDataEx(CIndirectStateMemoryManager& memory, const void* source, uint32_t size)
{
    if (!m_Block || m_Block->IsValid()) {
        return AllocateStateData(memory, source, size);
    }
    RETURN_IF_FAILED(memory.ReallocateState(m_Block));
    return AppendStateData(source, size);
}

Status CStateBlock::AppendStateData(const void* source, uint32_t size)
{
    std::byte* destination = m_Block ? m_Block->SubAllocateStateSpace(size, m_Alignment) : nullptr;
    if (!destination) {
        // The surface heap has no memory to carve: its states are written into the command buffer's state area.
        return m_HeapKind == HeapKind::Surface ? Status::Success : Status::NoHeapSpace;
    }
    if (source) {
        Plinth::MemCopyAligned16(destination, source, size);
    } else {
        std::fill_n(destination, size, std::byte{0});
    }
    return Status::Success;
}

} // namespace Orrin3D
