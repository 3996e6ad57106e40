#pragma once

#include "orrin3d/transport/command_list.h"
#include "orrin3d/transport/command_processor.h"

namespace Orrin3D {

// Hands out the space of a batch and ends it. All commands are written like this:
//
//     CCommandWriter writer;
//     RETURN_IF_FAILED(transport.ReserveCommandSpace(size, writer));
//     ...
//     return transport.CommitCommandSpace(writer);
//
// Status::NoCommandSpace from any step means: flush, then start over from the emission of state.
class CPublicCommandTransport : public Plinth::CObject<CAllocator> {
public:
    // The size of the state area until the runtime hands out a buffer of another size.
    static constexpr uint32_t kInitialStateAreaSize = 15360;

    CCommandProcessor& GetCommandProcessor() const { return *m_CommandProcessor; }

    // Whether nothing was reserved since the batch began.
    bool IsEmpty() const { return m_BytesUsed == 0; }

    // The largest reservation that would succeed now.
    uint32_t GetAvailableSpace() const;

    // Reservations do not nest, and a batch cannot end while one is open.
    Status ReserveCommandSpace(uint32_t size, CCommandWriter& writer);

    // Adds what the writer holds to the batch, and gives the rest of the reservation back.
    Status CommitCommandSpace(const CCommandWriter& writer);

    // Reserves, has `write` fill the space, and commits. If `write` fails, nothing of it stays in the batch.
    template <typename Writer>
    Status WriteCommands(uint32_t size, Writer&& write)
    {
        CCommandWriter writer;
        RETURN_IF_FAILED(ReserveCommandSpace(size, writer));
        const Status status = write(writer);
        if (Failed(status)) {
            writer.Rewind();
        }
        RETURN_IF_FAILED(CommitCommandSpace(writer));
        return status;
    }

    // Ends the batch and begins the next.
    virtual Status FlushCommandTransport(FlushFlags flags) = 0;

    // Whether the batch holds a full emission of state, so that a delta is enough. A new batch clears it.
    bool IsStateWritten() const { return m_StateWritten; }
    void SetStateWritten() { m_StateWritten = true; }

    // Marks the batch as one with compute work.
    void SetAlternateBatchType() { m_AlternateBatchType = true; }

    // The table of the batch being written; null when a deferred transport has given its list away.
    virtual CAllocationTable* GetAllocationTable() = 0;
    uint32_t GetAllocationCapacity() const { return m_AllocationCapacity; }

    // In bytes: the allocations of a batch should add up to less.
    uint32_t GetAllocationBudget() const { return m_AllocationBudget; }

    virtual Status AddPatchLocation(const SPatchLocationEntry& entry) = 0;

    // An immediate transport submits the list's batches; a deferred one records copies of them.
    virtual Status ExecuteCommandList(const CCommandList& list) = 0;

    // Has the list keep the context's present state heaps.
    Status RetainStateResources(CCommandList& list) const;

    // Of an immediate transport.
    virtual void* GetContextHandle() const { return nullptr; }
    // Told of each frame that goes to the display, after the frame's work was submitted. No transport acts on it yet;
    // it is where one would pace itself by frames.
    virtual void NotifyPresent() {}
    virtual uint32_t GetLastSubmissionNumber() const { return 0; }
    // How many batches ended without reaching the processor, refused or discarded. What the driver knows of a
    // resource's contents from work it put into a batch no longer holds once that batch is dropped.
    uint32_t GetDroppedBatchCount() const { return m_DroppedBatches; }

    // Of a deferred transport. After the list is detached, nothing more can be recorded.
    virtual CCommandList* GetRecordingCommandList() const { return nullptr; }
    virtual void DetachCommandList() {}

    // Notes that the pipe control which the writer gets next is to become the query's fence write.
    virtual Status RecordQueryEnd(const CCommandWriter&, bool /*flushRenderCache*/, CPublicQuery&)
    {
        return Status::Success;
    }

    // Notes constants that the open batch pushes and that are to be gathered again whenever it is submitted.
    virtual Status RecordConstants(IRecordedConstants&) { return Status::Success; }

    // Notes a part of the open batch that is to be rewritten whenever the batch is submitted.
    virtual Status RecordPatch(IRecordedPatch&) { return Status::Success; }

    // Where the writer's next byte lies in the batch.
    uint32_t PositionOf(const CCommandWriter& writer) const { return PositionOf(writer.Cursor()); }
    // Where a byte that was written into the batch lies in it.
    uint32_t PositionOf(const std::byte* written) const { return static_cast<uint32_t>(written - m_Buffer); }

    // Work to be done on the CPU between the commands recorded so far and those that follow: a deferred transport ends
    // the open batch and notes the work before the next, an immediate one does it at once.
    virtual Status RecordCpuWork(IRecordedCpuWork& work) { return work.Run(); }

    // Ends the open batch of a deferred transport and gates the batches recorded from now on; null for none. An
    // immediate transport has nothing to gate.
    virtual Status GateRecordedBatches(IRecordedGate*) { return Status::Success; }

protected:
    static constexpr uint32_t kPreferredBufferSize = 0x20000;
    static constexpr uint32_t kPreferredAllocationCapacity = 1024;
    static constexpr uint32_t kLargestStateAreaSize = 60416;
    static constexpr uint32_t kExecutedBatchAlignment = 16;

    // Between the commands and the state area, for the kernel-mode driver.
    static constexpr uint32_t kKernelReserve = 1152;

    explicit CPublicCommandTransport(CContextBase& context) : m_Context(context) {}

    // Counts a batch that was refused or discarded and tells the state processor.
    void NoteDroppedBatch();

    // The budget is the adapter's, less one part in `marginDivisor`.
    Status InitializeTransport(uint32_t marginDivisor);

    // What every batch keeps free for the commands that end it.
    virtual uint32_t GetEndOfBatchSize() const = 0;

    uint32_t GetFreeBytes() const;
    bool HasOpenReservation() const { return m_ReservationOpen; }

    // Like ReserveCommandSpace, but may use the room that is kept for the end of the batch.
    Status ReserveFreeSpace(uint32_t size, CCommandWriter& writer);

    void NotifyFlush() const;
    void BeginBatch();

    CContextBase& m_Context;
    std::byte* m_Buffer = nullptr;
    uint32_t m_BufferSize = 0;
    uint32_t m_BytesUsed = 0;
    uint32_t m_TailReserve = kInitialStateAreaSize;
    uint32_t m_AllocationCapacity = 0;
    bool m_AlternateBatchType = false;

private:
    void WriteBatchHeader();

    Plinth::CRef<CCommandProcessor> m_CommandProcessor;
    uint32_t m_AllocationBudget = 0;
    bool m_ReservationOpen = false;
    bool m_StateWritten = false;
    uint32_t m_DroppedBatches = 0;
};

} // namespace Orrin3D
