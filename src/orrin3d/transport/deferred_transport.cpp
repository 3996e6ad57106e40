/*
 * Records a deferred context's work into a command list instead of submitting it. Commands go
 * through m_Buffer straight into the storage of the list's open batch, and allocations, patch
 * locations and query ends are noted on that same batch. A flush ends the batch and begins another
 * under the current gate. Once the list is detached, the recording calls fail and a flush does
 * nothing.
 */
#include "orrin3d/transport/deferred_transport.h"

namespace Orrin3D {

Status CPrivateDeferredCommandTransport::Initialize()
{
    constexpr uint32_t kBudgetMarginDivisor = 5;
    RETURN_IF_FAILED(InitializeTransport(kBudgetMarginDivisor));
    RETURN_IF_FAILED(CCommandList::Create(m_List));

    // The buffer size counts a state area at the tail that the vector does not hold, so no command
    // may reach past m_BufferSize - m_TailReserve. Resizing the vector later could move its
    // storage and leave m_Buffer dangling.
    m_BufferSize = kPreferredBufferSize;
    m_TailReserve = kLargestStateAreaSize;
    m_AllocationCapacity = kPreferredAllocationCapacity;

    std::vector<std::byte>& commands = m_List->GetOpenBatch().Commands;
    RETURN_IF_FAILED(CatchOutOfMemory([&] { commands.resize(m_BufferSize - m_TailReserve); }));
    m_Buffer = commands.data();
    return Status::Success;
}

Status CPrivateDeferredCommandTransport::EndRecordedBatch()
{
    NotifyFlush();
    if (HasOpenReservation()) {
        return Status::Failed;
    }
    // Without commands the batch stays open. CPU work noted on it is kept and goes with whatever
    // is recorded next.
    if (IsEmpty()) {
        m_List->GetOpenBatch().Allocations.Reset();
        return Status::Success;
    }
    return m_List->EndBatch(m_BytesUsed);
}

Status CPrivateDeferredCommandTransport::FlushCommandTransport(FlushFlags)
{
    if (m_List) {
        RETURN_IF_FAILED(EndRecordedBatch());
        BeginBatch();
        m_List->GetOpenBatch().Gate = m_Gate;
    }
    return Status::Success;
}

Status CPrivateDeferredCommandTransport::ExecuteCommandList(const CCommandList& list)
{
    if (!m_List) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(FlushCommandTransport(Flush::Submit));
    // Work noted for the open batch comes before the other list's batches, so it goes with a batch of its own.
    if (!m_List->GetOpenBatch().CpuWork.empty()) {
        RETURN_IF_FAILED(m_List->EndBatch(0));
    }
    return m_List->AppendBatches(list);
}

// The list can live on with another owner, so its open batch is first cut to the bytes written.
// That may move the storage, which is why m_Buffer is cleared as well.
void CPrivateDeferredCommandTransport::DetachCommandList()
{
    if (m_List) {
        std::vector<std::byte>& commands = m_List->GetOpenBatch().Commands;
        commands.resize(m_BytesUsed);
        commands.shrink_to_fit();
    }
    m_List.Reset();
    m_Buffer = nullptr;
    m_BufferSize = m_BytesUsed = 0;
}

CAllocationTable* CPrivateDeferredCommandTransport::GetAllocationTable()
{
    return m_List ? &m_List->GetOpenBatch().Allocations : nullptr;
}

Status CPrivateDeferredCommandTransport::AddPatchLocation(const SPatchLocationEntry& entry)
{
    if (!m_List) {
        return Status::Failed;
    }
    return CatchOutOfMemory([&] { m_List->GetOpenBatch().PatchLocations.push_back(entry); });
}

Status CPrivateDeferredCommandTransport::RecordQueryEnd(const CCommandWriter& writer, bool flushRenderCache,
                                                        CPublicQuery& query)
{
    if (!m_List) {
        return Status::Failed;
    }
    // A byte offset outlives the copy into the executing buffer, where an address would not. The
    // executing transport writes a fence there, so GetPipeControlSize() bytes must be left free at
    // the cursor.
    const auto position = static_cast<uint32_t>(writer.Cursor() - m_Buffer);
    return CatchOutOfMemory([&] { m_List->GetOpenBatch().QueryEnds.push_back({position, flushRenderCache, &query}); });
}

Status CPrivateDeferredCommandTransport::RecordConstants(IRecordedConstants& constants)
{
    if (!m_List) {
        return Status::Failed;
    }
    return CatchOutOfMemory([&] { m_List->GetOpenBatch().Constants.emplace_back(&constants); });
}

Status CPrivateDeferredCommandTransport::RecordPatch(IRecordedPatch& patch)
{
    if (!m_List) {
        return Status::Failed;
    }
    return CatchOutOfMemory([&] { m_List->GetOpenBatch().Patches.emplace_back(&patch); });
}

Status CPrivateDeferredCommandTransport::RecordCpuWork(IRecordedCpuWork& work)
{
    if (!m_List) {
        return Status::Failed;
    }
    // A batch's CPU work runs before its commands, so earlier commands must be closed off first.
    // For draw A, work W, draw B, the first batch holds A and the second holds W and B.
    RETURN_IF_FAILED(FlushCommandTransport(Flush::Submit));
    return CatchOutOfMemory([&] { m_List->GetOpenBatch().CpuWork.emplace_back(&work); });
}

Status CPrivateDeferredCommandTransport::GateRecordedBatches(IRecordedGate* gate)
{
    // Stored before the flush, which leaves the old gate on the batch it ends and puts this one on
    // the next. Null lets later batches run unconditionally.
    m_Gate = gate;
    return FlushCommandTransport(Flush::Submit);
}

} // namespace Orrin3D
