#include "orrin3d/transport/resource_manager.h"

#include "orrin3d/transport/command_transport.h"
#include "orrin3d/transport/kernel_device.h"

#include <thread>

namespace Orrin3D {
namespace {

// Whether the fence lies in (after, last]. Fences wrap.
constexpr bool IsInWindow(Fence fence, Fence after, Fence last)
{
    return fence != after && fence - after <= last - after;
}

uint64_t ReadShared(uint64_t& word)
{
    return std::atomic_ref(word).load(std::memory_order_acquire);
}

} // namespace

CPrivateResourceManager::CPrivateResourceManager(CContextBase& context)
    : m_Context(context), m_Deferred(context.IsDeferred())
{
}

Status CPrivateResourceManager::Initialize()
{
    RETURN_IF_FAILED(CreateResource(PrivateResourceKind::Results, sizeof(SFencePage), Binding::Auxiliary, m_FencePage));

    std::byte* page = m_FencePage->Lock(LockMode::WriteNoWait);
    if (!page) {
        return Status::Failed;
    }
    const SFencePage contents = {.Completed = 0, .Marker = SFencePage::kMarker, .Scratch = 0, .Unused = 0};
    std::memcpy(page, &contents, sizeof(contents));
    m_FencePage->Unlock();

    return m_FencePage->Lock(LockMode::ReadNoWait) ? Status::Success : Status::Failed;
}

uint32_t CPrivateResourceManager::AddToAllocationList(CResource& resource, Access access)
{
    CAllocationTable* table = m_Context.GetTransport().GetAllocationTable();
    if (!table) {
        return CAllocationTable::kNoAllocation;
    }

    uint32_t index = table->Find(resource);
    if (index == CAllocationTable::kNoAllocation && HasRoomFor(resource, *table)) {
        index = table->Add(resource);
    }
    if (index != CAllocationTable::kNoAllocation) {
        if (access == Access::Write) {
            table->MarkWritten(index);
        }
        // The fences of a deferred context mean nothing to the context that will execute its work.
        if (!m_Deferred) {
            resource.SetFence(access, m_CurrentFence);
        }
    }
    return index;
}

Status CPrivateResourceManager::ReferenceResource(CResource& resource, Access access, SAllocationAddress& address)
{
    address = {AddToAllocationList(resource, access), 0};
    return address.AllocationIndex != CAllocationTable::kNoAllocation ? Status::Success : Status::NoCommandSpace;
}

// A refused resource adds nothing to the batch's sum, so that a smaller one after it still finds the room it leaves.
bool CPrivateResourceManager::HasRoomFor(const CResource& resource, const CAllocationTable& table)
{
    const CPublicCommandTransport& transport = m_Context.GetTransport();
    if (table.GetCount() >= transport.GetAllocationCapacity()) {
        return false;
    }
    if (m_BudgetWaived || resource.IsExemptFromBudget() ||
        table.GetSummedSize() + resource.GetSize() < transport.GetAllocationBudget()) {
        return true;
    }
    m_RefusedFirstWork = m_CurrentFence == m_FirstFenceOfBatch;
    return false;
}

void CPrivateResourceManager::AdvanceFence()
{
    m_CurrentFence.store(GetCurrentFence() + 1, std::memory_order_release);
    m_BudgetWaived = m_RefusedFirstWork = false;
}

void CPrivateResourceManager::NotifyNewBatch()
{
    m_FirstFenceOfBatch = m_CurrentFence;
    m_BudgetWaived = std::exchange(m_RefusedFirstWork, false);
}

void CPrivateResourceManager::StampBoundResources()
{
    if (IStateClient* state = m_Context.GetStateClient()) {
        state->StampStageResources();
    }
}

bool CPrivateResourceManager::IsFencePending(Fence fence) const
{
    // The retired fence first: the current one, read after it, is never below it.
    const Fence retired = m_LastRetiredFence.load(std::memory_order_acquire);
    return IsInWindow(fence, retired, m_CurrentFence.load(std::memory_order_acquire));
}

bool CPrivateResourceManager::HasPassed(Fence fence) const
{
    return !IsInWindow(fence, m_CompletedFence, m_CurrentFence);
}

bool CPrivateResourceManager::IsResourceIdle(Fence fence)
{
    if (m_Deferred) {
        return false;
    }
    if (!HasPassed(fence)) {
        auto& page = *reinterpret_cast<SFencePage*>(m_FencePage->GetMapping());
        if (ReadShared(page.Marker) == SFencePage::kMarker) {
            m_CompletedFence = ReadShared(page.Completed);
        }
    }
    return HasPassed(fence);
}

// Every batch lists the fence page as written, so a lock of it that may wait returns once the kernel has seen the
// submitted batches finish. Asking the kernel before polling keeps the wait from depending on the processor getting on
// by itself: a kernel is free to hold work until somebody waits for it, and a poll of memory is no wait that it sees.
// A lock that the kernel refused, for want of memory, waited for nothing, so the kernel is asked again until it grants
// one: polling after a refusal alone would wait for ever on work that the kernel holds.
void CPrivateResourceManager::WaitForFence(Fence fence)
{
    if (m_Deferred || IsResourceIdle(fence)) {
        return;
    }
    bool granted = false;
    // A lost device finishes nothing more: the batch that the fence waits for may be among the work lost with it, and
    // the wait ends there, as every call after it answers as a removed device.
    while (!IsResourceIdle(fence) && !GetDevice().IsRemoved()) {
        if (!granted && LockForRead(*m_FencePage)) {
            Unlock(*m_FencePage);
            granted = true;
            continue;
        }
        std::this_thread::yield();
    }
}

bool CPrivateResourceManager::IsResourceSubmitted(const CResource* resource, Access access) const
{
    return !resource || (!m_Deferred && !IsFencePending(resource->GetFence(access)));
}

bool CPrivateResourceManager::IsResourceComplete(const CResource* resource, Access access)
{
    return !resource || (IsResourceSubmitted(resource, access) && IsResourceIdle(resource->GetFence(access)));
}

void CPrivateResourceManager::WriteResourceValue(CCommandWriter& writer, FlushFlags flags)
{
    CCommandProcessor& commands = m_Context.GetCommandProcessor();
    if (m_Deferred) {
        commands.WritePipeControl(writer, 0);
        return;
    }
    const SAllocationAddress target = {CAllocationTable::kFencePageIndex, offsetof(SFencePage, Completed)};
    commands.WritePipeControlToAllocation(writer, flags, {PostSyncOperation::WriteValue, target, m_CurrentFence});
}

void CPrivateResourceManager::WriteResourceValueAt16(CCommandWriter& writer, FlushFlags flags)
{
    CCommandProcessor& commands = m_Context.GetCommandProcessor();
    commands.WritePipeControlToAllocation(writer, flags, commands.GetScratchWrite());
}

void CPrivateResourceManager::RetireFence(const CAllocationTable& allocations)
{
    // A binding is added to the table once and then serves many draws, so only the end of the batch is sure to come
    // after its last use.
    for (const SAllocationTableEntry& entry : allocations.GetResourceEntries()) {
        CResource& resource = entry.Resource->GetParent();
        resource.SetFence(Access::Read, m_CurrentFence);
        if (entry.Write) {
            resource.SetFence(Access::Write, m_CurrentFence);
        }
    }
    const Fence retired = GetCurrentFence();
    m_LastRetiredFence.store(retired, std::memory_order_release);
    m_CurrentFence.store(retired + 1, std::memory_order_release);
    ProcessPendingReleases();
}

void CPrivateResourceManager::ProcessPendingReleases()
{
    for (auto next = m_PendingReleases.begin(); next != m_PendingReleases.end();) {
        const auto position = next++;
        if (IsResourceIdle((*position)->GetFence(Access::Read))) {
            m_PendingReleases.RemoveNode(position);
        }
    }
}

Status CPrivateResourceManager::CreateResource(PrivateResourceKind kind, uint32_t size, BindingMask usage,
                                               Plinth::CRef<CPrivateResource>& resource)
{
    return CreateObject<CPrivateResource>(resource, *this, kind, size, usage);
}

// Without memory for a list node the reference is simply dropped. An unsubmitted batch has its own, and the kernel-mode
// driver holds an allocation back while a submitted one needs it.
void CPrivateResourceManager::ReleaseResource(Plinth::CRef<CResource> resource)
{
    if (!resource || resource->IsClone()) {
        return;
    }
    if (!m_Deferred) {
        resource->SetFence(Access::Read, m_CurrentFence);
        std::ignore = m_PendingReleases.PushBack(std::move(resource));
    } else if (CCommandList* list = m_Context.GetTransport().GetRecordingCommandList()) {
        std::ignore = list->ReferenceResource(*resource);
    }
}

const std::byte* CPrivateResourceManager::LockForRead(const CResource& resource) const
{
    AllocationHandle allocation = resource.GetAllocationHandle();
    return GetDevice().Lock(allocation, LockMode::Read);
}

std::byte* CPrivateResourceManager::LockForWrite(const CResource& resource) const
{
    AllocationHandle allocation = resource.GetAllocationHandle();
    return GetDevice().Lock(allocation, LockMode::WriteNoWait);
}

bool CPrivateResourceManager::Unlock(const CResource& resource) const
{
    return GetDevice().Unlock(resource.GetAllocationHandle());
}

bool CPrivateResourceManager::LockStateResources()
{
    bool allLocked = true;
    for (const Plinth::CRef<CIndirectStateHeap>& heap : m_StateHeaps) {
        allLocked &= !heap || heap->GetMapping() || heap->Lock(LockMode::WriteNoWait);
    }
    return allLocked;
}

bool CPrivateResourceManager::UnlockStateResources()
{
    bool allUnlocked = true;
    for (const Plinth::CRef<CIndirectStateHeap>& heap : m_StateHeaps) {
        allUnlocked &= !heap || heap->Unlock();
    }
    return allUnlocked;
}

} // namespace Orrin3D
