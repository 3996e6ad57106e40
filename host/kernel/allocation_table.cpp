/*
 * Keeps a device's allocations as a map from handle to instance, where several instances may
 * belong to one allocation and one of them is current. Allocate and Open add entries through
 * AddInstance, a discarding Lock switches the current instance through Rename, and Deallocate
 * removes all instances of an allocation together. BeginBatch numbers batches from a rising
 * counter and Rename stamps instances with that same counter, so comparing two numbers tells
 * whether a batch was already open at a discard. Public calls take the kernel's lock themselves,
 * while the private helpers rely on their caller holding it.
 */
#include "host/kernel/allocation_table.h"

#include "host/kernel/kernel.h"
#include "host/kernel/surface_layout.h"

#include <algorithm>

namespace Host {

// The reference is good only until the entry is erased, so a caller keeps the kernel's lock for as
// long as it uses the result.
const CAllocationTable::SInstance& CAllocationTable::Find(D3DKMT_HANDLE handle) const
{
    const auto found = m_Instances.find(handle);
    Require(found != m_Instances.end(), "a handle names no allocation of this device");
    return found->second;
}

std::shared_ptr<CGraphicsMemory> CAllocationTable::MemoryOf(D3DKMT_HANDLE handle) const
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    return Find(handle).Memory;
}

size_t CAllocationTable::HandleCount() const
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    return m_Instances.size();
}

D3DKMT_HANDLE CAllocationTable::AddInstance(const std::shared_ptr<SAllocation>& allocation,
                                            std::shared_ptr<CGraphicsMemory> memory)
{
    const D3DKMT_HANDLE handle = ++m_Kernel.m_LastHandle;
    // Room is made first so that push_back cannot throw once the map holds the entry; otherwise a
    // failure could leave an instance that its allocation does not list.
    allocation->Instances.reserve(allocation->Instances.size() + 1);
    m_Instances.emplace(handle, SInstance{allocation, memory});
    allocation->Instances.push_back(handle);
    allocation->Current = handle;
    // Counted once for each instance, so shared memory that is opened again counts again.
    // Deallocate subtracts the same amount for each entry it erases.
    m_Kernel.m_MemoryInUse += memory->Bytes().size();
    return handle;
}

HRESULT CAllocationTable::Allocate(D3DDDICB_ALLOCATE& request)
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    Require(request.NumAllocations == 1 && request.pAllocationInfo, "the driver makes its allocations one at a time");
    D3DDDI_ALLOCATIONINFO& info = *request.pAllocationInfo;
    Require(info.pPrivateDriverData && info.PrivateDriverDataSize == sizeof(Tallow::ResourceInfo),
            "an allocation comes without a resource-info object");
    Require(!info.pSystemMem, "an allocation brings its own memory");

    auto& layout = *static_cast<Tallow::ResourceInfo*>(info.pPrivateDriverData);
    if (!LayOutSurface(m_Kernel.Adapter(), layout)) {
        return E_INVALIDARG;
    }
    info.hAllocation =
        AddInstance(std::make_shared<SAllocation>(request.hResource), std::make_shared<CGraphicsMemory>(layout));
    return S_OK;
}

D3DDDI_OPENALLOCATIONINFO CAllocationTable::Open(std::shared_ptr<CGraphicsMemory> memory, HANDLE resource)
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    const Tallow::ResourceInfo& layout = memory->Layout();
    Require(layout.Flags.Placement & Tallow::Placement::Shared,
            "an allocation that is opened was not made for sharing");
    // The layout pointer leads into the memory object, which the new instance co-owns, so it stays
    // valid after this call.
    return {AddInstance(std::make_shared<SAllocation>(resource), memory), &layout, sizeof(layout)};
}

std::vector<D3DKMT_HANDLE> CAllocationTable::Named(HANDLE resource, const D3DKMT_HANDLE* list, uint32_t count) const
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    Require((resource != nullptr) != (count != 0), "allocations are named either by their resource or by a list");
    std::vector<D3DKMT_HANDLE> handles;
    for (const D3DKMT_HANDLE handle : std::span(list, count)) {
        // A replaced handle is turned into the current one: with instances 5 and 8, of which 8 is
        // current, a list holding 5 yields 8.
        handles.push_back(Find(handle).Allocation->Current);
    }
    for (const auto& [handle, instance] : m_Instances) {
        if (resource && instance.Allocation->Resource == resource && instance.Allocation->Current == handle) {
            handles.push_back(handle);
        }
    }
    Require(!handles.empty(), "a resource has no allocation");
    return handles;
}

bool CAllocationTable::HasAllocationOf(HANDLE resource) const
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    return std::ranges::any_of(m_Instances,
                               [&](const auto& entry) { return entry.second.Allocation->Resource == resource; });
}

// This takes no memory, because the driver frees its allocations when there is none.
void CAllocationTable::Deallocate(const D3DDDICB_DEALLOCATE& request)
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    Require((request.hResource != nullptr) != (request.NumAllocations != 0),
            "allocations are freed either by their resource or by a list");
    const auto erase = [this](auto matches) {
        return std::erase_if(m_Instances, [&](const auto& entry) {
            const bool erased = matches(*entry.second.Allocation);
            m_Kernel.m_MemoryInUse -= erased ? entry.second.Memory->Bytes().size() : 0;
            return erased;
        });
    };
    for (const D3DKMT_HANDLE handle : std::span(request.HandleList, request.NumAllocations)) {
        // The captured pointer keeps the allocation alive while its entries are erased, so the
        // compared address stays valid. A later list entry that names another instance of the same
        // allocation is then an unknown handle.
        erase([freed = Find(handle).Allocation](const SAllocation& allocation) { return &allocation == freed.get(); });
    }
    if (request.hResource) {
        Require(erase([&](const SAllocation& allocation) { return allocation.Resource == request.hResource; }) != 0,
                "a resource that is freed has no allocation");
    }
}

void CAllocationTable::BeginBatch(HANDLE context)
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    // The first number is 1, which leaves 0 free to mean "never vouched for". Overwriting the
    // context's earlier number is what ends its previous batch here.
    m_OpenBatches[context] = ++m_BatchBeginnings;
}

void CAllocationTable::EndContext(HANDLE context)
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    m_OpenBatches.erase(context);
}

bool CAllocationTable::NamesReplacedInstance(HANDLE context, D3DKMT_HANDLE handle) const
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    const auto open = m_OpenBatches.find(context);
    // If the batch began as number 3 and the discard came at count 3, 3 < 3 is false and the name
    // is allowed; in the context's next batch, say number 4, it is not. A current instance holds
    // the largest value and never matches.
    return open != m_OpenBatches.end() && Find(handle).ReplacedAt < open->second;
}

bool CAllocationTable::NamesVouchedInstance(HANDLE context, D3DKMT_HANDLE handle) const
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    const auto open = m_OpenBatches.find(context);
    // A batch numbered 4 matches a vouching at count 4 or later; one that began afterwards has a
    // higher number and does not.
    return open != m_OpenBatches.end() && open->second <= Find(handle).VouchedAt;
}

// No open batch began before the instance was replaced, and none that was submitted still has to run.
bool CAllocationTable::IsUnreferenced(const SInstance& instance) const
{
    // For an instance replaced at count 5, an open batch numbered 4 may still name it, but one
    // numbered 6 cannot.
    const bool unsubmitted =
        std::ranges::any_of(m_OpenBatches, [&](const auto& open) { return open.second <= instance.ReplacedAt; });
    // The driver's word replaces only the test of open batches; submitted work that uses the
    // memory still blocks its reuse.
    return (instance.Unreferenced || !unsubmitted) && !m_Kernel.IsBusy(*instance.Memory, CKernel::Access::Any);
}

D3DKMT_HANDLE CAllocationTable::Rename(D3DKMT_HANDLE handle, bool noExistingReference)
{
    const std::shared_ptr<SAllocation> allocation = Find(handle).Allocation;
    // Stamped before the search, because the instance being replaced is itself a candidate: if
    // nothing refers to it, the same handle is handed out again.
    m_Instances.at(allocation->Current).ReplacedAt = m_BatchBeginnings;
    if (noExistingReference) {
        for (const D3DKMT_HANDLE instance : allocation->Instances) {
            m_Instances.at(instance).Unreferenced = true;
            m_Instances.at(instance).VouchedAt = m_BatchBeginnings;
        }
    }
    for (const D3DKMT_HANDLE candidate : allocation->Instances) {
        SInstance& instance = m_Instances.at(candidate);
        if (IsUnreferenced(instance)) {
            // New commands may name the instance from here on, so the earlier vouching and
            // replacement stamp no longer hold for it.
            instance.Unreferenced = false;
            instance.ReplacedAt = kStillCurrent;
            instance.VouchedAt = 0;
            return allocation->Current = candidate;
        }
    }
    const std::shared_ptr<CGraphicsMemory> memory = m_Instances.at(allocation->Current).Memory;
    return AddInstance(allocation, std::make_shared<CGraphicsMemory>(memory->Layout()));
}

HRESULT CAllocationTable::Lock(D3DDDICB_LOCK& request)
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    const auto has = [&](uint32_t flags) { return (request.Flags & flags) != 0; };
    Require(!(has(D3DDDI_LOCK_READONLY) && has(D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_DISCARD)),
            "a read-only lock asks to write");

    // MemoryOf takes the kernel's lock a second time on this thread, so that lock has to be
    // recursive. The table's entry keeps the memory alive after the temporary pointer is gone.
    const CGraphicsMemory& memory = *MemoryOf(request.hAllocation);
    const CKernel::Access access = has(D3DDDI_LOCK_IGNOREREADSYNC) ? CKernel::Access::Writes : CKernel::Access::Any;
    if (has(D3DDDI_LOCK_ACQUIREAPERTURE) && memory.Layout().Tile.Size != 0) {
        return D3DERR_NOTAVAILABLE;
    }
    // Another device holds the same memory, so a shared allocation is never renamed.
    if (has(D3DDDI_LOCK_DISCARD) && !(memory.Layout().Flags.Placement & Tallow::Placement::Shared)) {
        // No wait is needed on this path, since Rename returns either an instance that is not busy
        // or fresh memory. The caller receives the new handle through the request.
        request.hAllocation = Rename(request.hAllocation, has(D3DDDI_LOCK_NOEXISTINGREFERENCE));
    } else if (!has(D3DDDI_LOCK_IGNORESYNC) && m_Kernel.IsBusy(memory, access)) {
        if (has(D3DDDI_LOCK_DONOTWAIT)) {
            return D3DERR_WASSTILLDRAWING;
        }
        m_Kernel.RunBatchesUsing(memory, access);
    }
    // Looked up again because a discard may have changed the handle.
    const SInstance& instance = Find(request.hAllocation);
    ++instance.Allocation->Locks;
    request.pData = instance.Memory->Bytes().data();
    return S_OK;
}

void CAllocationTable::Unlock(const D3DDDICB_UNLOCK& request)
{
    const std::lock_guard lock(m_Kernel.m_Lock);
    for (const D3DKMT_HANDLE handle : std::span(request.phAllocations, request.NumAllocations)) {
        // Locks are counted for the allocation, not the instance, so a lock taken before a discard
        // can be released through either handle.
        uint32_t& locks = Find(handle).Allocation->Locks;
        Require(locks != 0, "an allocation is unlocked more often than it was locked");
        --locks;
    }
}

} // namespace Host
