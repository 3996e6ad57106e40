#pragma once

#include "orrin3d/transport/allocation_table.h"
#include "plinth/linked_list.h"

namespace Orrin3D {

class CPrivateResourceManager;

// A query as the transport sees it: something whose result is there once a fence has passed.
class CPublicQuery : public Plinth::CObject<CAllocator> {
public:
    virtual void SetFence(Fence fence) = 0;
};

// The place of a pipe control that becomes a query's fence write when the list is executed.
struct SDeferredQuery {
    uint32_t Position; // in bytes from the start of the batch
    bool FlushRenderCache;
    Plinth::CRef<CPublicQuery> Query;
};

class CContextBase;

// Constants that a recorded batch pushes to a stage, gathered again from their buffers each time the batch is
// submitted: a recorded draw reads the buffers as they are when the list runs, not as they were when it was recorded.
class IRecordedConstants : public Plinth::CObject<CAllocator> {
public:
    // Writes what the buffers hold now where the batch's commands read the constants.
    virtual Status Gather(CContextBase& context) = 0;

    // The fence of the last submission that reads the constants; 0 before the first.
    Fence GetLastSubmission() const { return m_LastSubmission; }
    void SetLastSubmission(Fence fence) { m_LastSubmission = fence; }

private:
    Fence m_LastSubmission = 0;
};

// Work that a recorded batch needs done on the CPU before its commands are submitted, in the order recorded: a write
// of memory that the CPU reads when the batch is submitted, such as a copy into a constant buffer, whose contents the
// constants of the later draws are gathered from.
class IRecordedCpuWork : public Plinth::CObject<CAllocator> {
public:
    virtual Status Run() = 0;
};

// A test made when the list runs, before a recorded batch's commands are submitted: a batch whose gate does not pass
// is left out, as a processor that predicates by itself would skip its work. The batch's CPU work runs either way.
class IRecordedGate : public Plinth::CObject<CAllocator> {
public:
    virtual bool Passes() = 0;
};

// A part of a recorded batch's commands that describes a buffer of the application as it stands when the batch is
// submitted, rather than when it was recorded: the present slot of a constant buffer, the place where stream output
// goes on in a buffer, the number of vertices that an automatic draw reads.
class IRecordedPatch : public Plinth::CObject<CAllocator> {
public:
    // Learns what the commands have to say, in the order recorded, before they are copied for submission: the work
    // submitted before is done by the context that executes the list. Most patches need nothing.
    virtual Status Prepare(CContextBase&) { return Status::Success; }

    // Rewrites the commands that are about to be submitted.
    virtual void Update(std::span<std::byte> commands) const = 0;
};

struct SPatchLocationEntry {
    uint32_t SlotId;
    uint32_t AllocationIndex;
    uint32_t AllocationOffset;
    uint32_t PatchOffset;
};

struct SRecordedBatch {
    std::vector<std::byte> Commands;
    CAllocationTable Allocations;
    std::vector<SDeferredQuery> QueryEnds;
    std::vector<SPatchLocationEntry> PatchLocations;
    std::vector<Plinth::CRef<IRecordedConstants>> Constants;
    std::vector<Plinth::CRef<IRecordedCpuWork>> CpuWork; // done before the commands, also where there are none
    std::vector<Plinth::CRef<IRecordedPatch>> Patches;
    Plinth::CRef<IRecordedGate> Gate; // none: always submitted
};

// What a deferred context has recorded, and all that must live for as long as that can be executed.
class CCommandList : public Plinth::CObject<CAllocator> {
public:
    static Status Create(Plinth::CRef<CCommandList>& list);

    std::span<const SRecordedBatch> GetBatches() const { return m_Batches; }

    // The batch being recorded. Its commands are the recorder's whole buffer until the recorder cuts them to length.
    SRecordedBatch& GetOpenBatch() { return m_Batches.back(); }

    // Closes the open batch at the given length. The buffer passes on to the next batch and stays where it is.
    Status EndBatch(uint32_t length);

    // Puts copies of the other list's batches in front of the open batch, which must be empty.
    Status AppendBatches(const CCommandList& other);

    // Keeps a resource that its owner has given up, or may give up, while recorded commands need it.
    Status ReferenceResource(CResource& resource);

    // Hands the kept resources to the manager of the executing context, which frees them when they are idle.
    void RetireReleasedResources(CPrivateResourceManager& manager);

    Status Initialize();

private:
    // Each member holds what it keeps by counted reference, and none reads another as it goes: the kept resources,
    // the heaps among them, are let go before the batches, whose allocation tables hold references of their own.
    std::vector<SRecordedBatch> m_Batches;
    Plinth::CLinkedList<Plinth::CRef<CResource>, CAllocator> m_KeptResources;
};

// Retires the list's resources and drops the reference. Does nothing for a null list.
void ReleaseCommandList(Plinth::CRef<CCommandList>& list, CPrivateResourceManager& manager);

} // namespace Orrin3D
