// The allocations of one device.
#pragma once

#include "host/kernel/batch.h"

#include <map>

namespace Host {

class CKernel;

// Misuse, such as an unknown handle, throws CMisuse. Every call holds the kernel's lock, as a kernel takes calls from
// any thread: the runtime asks about a resource's allocations on the thread that destroys it while another draws.
class CAllocationTable {
public:
    explicit CAllocationTable(CKernel& kernel) : m_Kernel(kernel) {}

    // Completes the resource-info object in place. A surface that cannot be laid out is refused with E_INVALIDARG.
    HRESULT Allocate(D3DDDICB_ALLOCATE& request);
    void Deallocate(const D3DDDICB_DEALLOCATE& request);

    // There is no aperture, so a lock that asks to see a tiled surface as rows is refused.
    HRESULT Lock(D3DDDICB_LOCK& request);
    void Unlock(const D3DDDICB_UNLOCK& request);

    // Opens memory that another device shares, for the runtime's resource of this device.
    D3DDDI_OPENALLOCATIONINFO Open(std::shared_ptr<CGraphicsMemory> memory, HANDLE resource);

    std::shared_ptr<CGraphicsMemory> MemoryOf(D3DKMT_HANDLE handle) const;

    // One handle for each allocation that is named by a resource or by a list; exactly one of the two must be given.
    std::vector<D3DKMT_HANDLE> Named(HANDLE resource, const D3DKMT_HANDLE* list = nullptr, uint32_t count = 0) const;

    size_t HandleCount() const;
    // Whether an allocation made for the runtime's resource is still there.
    bool HasAllocationOf(HANDLE resource) const;

    // A context's open batch begins when the context is made and after each of its submissions; it may name every
    // instance that was current at some time since then, and no other.
    void BeginBatch(HANDLE context);
    void EndContext(HANDLE context);

    // Whether the batch that the context submits now names an instance that a discard replaced before it began.
    bool NamesReplacedInstance(HANDLE context, D3DKMT_HANDLE handle) const;
    // Whether it names an instance of which a discard said, while the batch was open, that no unsubmitted command named
    // it. Batches already submitted may still use such memory: the claim is about the commands not yet handed over.
    bool NamesVouchedInstance(HANDLE context, D3DKMT_HANDLE handle) const;

private:
    static constexpr uint64_t kStillCurrent = UINT64_MAX;

    // A discarding lock moves an allocation to another instance, which has a handle and memory of its own. The earlier
    // handles stay valid while commands may still name them: until every batch that was open at the discard has been
    // submitted and every submitted batch that names them has run. Such an instance is then handed out again by a later
    // discard of the same allocation, as a kernel-mode driver reuses renamed memory once its fences have passed.
    struct SAllocation {
        HANDLE Resource;
        D3DKMT_HANDLE Current = 0;
        uint32_t Locks = 0;
        std::vector<D3DKMT_HANDLE> Instances;
    };
    struct SInstance {
        std::shared_ptr<SAllocation> Allocation;
        std::shared_ptr<CGraphicsMemory> Memory;
        bool Unreferenced = false;           // The driver has vouched that no unsubmitted command names it.
        uint64_t ReplacedAt = kStillCurrent; // The count of batch beginnings when a discard moved away from it.
        uint64_t VouchedAt = 0;              // The count when the driver last vouched for it; 0 while it has not.
    };

    const SInstance& Find(D3DKMT_HANDLE handle) const;
    D3DKMT_HANDLE AddInstance(const std::shared_ptr<SAllocation>& allocation, std::shared_ptr<CGraphicsMemory> memory);
    D3DKMT_HANDLE Rename(D3DKMT_HANDLE handle, bool noExistingReference);
    bool IsUnreferenced(const SInstance& instance) const;

    CKernel& m_Kernel;
    std::map<D3DKMT_HANDLE, SInstance> m_Instances;
    std::map<HANDLE, uint64_t> m_OpenBatches; // Each context's, by the count of batch beginnings when it began.
    uint64_t m_BatchBeginnings = 0;
};

} // namespace Host
