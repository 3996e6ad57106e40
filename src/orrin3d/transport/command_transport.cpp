/*
 * Keeps the books of the batch being written: how many bytes are used, what is held back at its
 * end and whether a reservation is open. Space passes from a reservation to a commit, which moves
 * the write position past the commands; the batch header goes in with the first successful
 * reservation. BeginBatch resets this for the next batch and has the state client emit its state
 * anew.
 */
#include "orrin3d/transport/command_transport.h"

#include "orrin3d/transport/resource_manager.h"
#include "platform/adapter_info.h"
#include "plinth/arithmetic.h"

#include <algorithm>

namespace Orrin3D {
namespace {

constexpr uint32_t SubtractOrZero(uint32_t value, uint64_t amount)
{
    return amount < value ? static_cast<uint32_t>(value - amount) : 0;
}

constexpr uint32_t WholeWords(uint32_t bytes)
{
    return Plinth::AlignDown(bytes, sizeof(uint32_t));
}

} // namespace

// With a divisor of 4, a budget of 1000 becomes 750. The divisor must not be zero.
Status CPublicCommandTransport::InitializeTransport(uint32_t marginDivisor)
{
    const auto& budgets = m_Context.GetAdapter().AllocationBudgets;
    const uint32_t budget = std::max(budgets[0].Get(), budgets[1].Get());
    m_AllocationBudget = budget - budget / marginDivisor;
    return CreateCommandProcessor(m_Context, m_CommandProcessor);
}

// An empty batch is already charged for its header, since the first reservation will write it.
uint32_t CPublicCommandTransport::GetFreeBytes() const
{
    const uint32_t used = std::max(m_BytesUsed, BatchHeader::kSize);
    return WholeWords(SubtractOrZero(m_BufferSize, uint64_t{m_TailReserve} + kKernelReserve + used));
}

uint32_t CPublicCommandTransport::GetAvailableSpace() const
{
    return m_ReservationOpen ? 0 : SubtractOrZero(GetFreeBytes(), GetEndOfBatchSize());
}

// An empty reservation, which a draw after which nothing changed asks for its state, fits wherever the buffer has room.
// A reservation while another is open is refused as a misuse, whatever its size, and not as a full batch: a flush
// would not help the caller.
Status CPublicCommandTransport::ReserveCommandSpace(uint32_t size, CCommandWriter& writer)
{
    if (size != 0 && !m_ReservationOpen && m_Buffer && size > GetAvailableSpace()) {
        return Status::NoCommandSpace;
    }
    return ReserveFreeSpace(size, writer);
}

Status CPublicCommandTransport::ReserveFreeSpace(uint32_t size, CCommandWriter& writer)
{
    if (m_ReservationOpen || !m_Buffer) {
        return Status::Failed;
    }
    // The second test catches an empty reservation in a full buffer, which the first lets through.
    if (size > GetFreeBytes() || GetFreeBytes() == 0) {
        return Status::NoCommandSpace;
    }
    if (IsEmpty()) {
        WriteBatchHeader();
    }
    writer = CCommandWriter(m_Buffer + m_BytesUsed, size);
    // An empty reservation opens nothing, so another may follow it without a commit.
    m_ReservationOpen = size != 0;
    return Status::Success;
}

Status CPublicCommandTransport::CommitCommandSpace(const CCommandWriter& writer)
{
    // Closes the reservation before the checks, so a failed commit does not block the next
    // reservation; it leaves m_BytesUsed as it was.
    const bool wasOpen = std::exchange(m_ReservationOpen, false);
    if (writer.HasOverflowed() || !m_Buffer) {
        return Status::Failed;
    }
    if (wasOpen) {
        const uint32_t end = m_BytesUsed + writer.BytesWritten();
        // Keeps the next command on a word boundary: an end at 10 moves to 12, and bytes 10 and 11
        // are zeroed.
        m_BytesUsed = Plinth::AlignUp(end, sizeof(uint32_t));
        std::fill(m_Buffer + end, m_Buffer + m_BytesUsed, std::byte{0});
    }
    return Status::Success;
}

void CPublicCommandTransport::WriteBatchHeader()
{
    BatchHeader header;
    // The initial reserve of 15360 bytes gives 15 + 1 = 16.
    header.Set(header.TailKilobytes, m_TailReserve / 1024 + 1);
    header.Set(header.FlushesAfterWalker, m_Context.FlushesAfterWalker());
    CCommandWriter(m_Buffer, header.kSize).Write(header);
    m_BytesUsed = header.kSize;
}

Status CPublicCommandTransport::RetainStateResources(CCommandList& list) const
{
    for (const Plinth::CRef<CIndirectStateHeap>& heap : m_Context.GetResourceManager().GetStateHeaps()) {
        if (heap) {
            RETURN_IF_FAILED(list.ReferenceResource(*heap));
        }
    }
    return Status::Success;
}

void CPublicCommandTransport::NotifyFlush() const
{
    if (IFlushListener* listener = m_Context.GetFlushListener()) {
        listener->NotifyFlush();
    }
}

void CPublicCommandTransport::NoteDroppedBatch()
{
    ++m_DroppedBatches;
    if (IStateClient* state = m_Context.GetStateClient()) {
        state->BatchDropped();
    }
}

// Zero bytes used makes the next reservation write a header, and the cleared m_StateWritten calls
// for a full emission of state. The client is told last, when both already hold.
void CPublicCommandTransport::BeginBatch()
{
    m_BytesUsed = 0;
    m_StateWritten = false;
    m_AlternateBatchType = false;
    m_Context.GetResourceManager().NotifyNewBatch();
    if (IStateClient* state = m_Context.GetStateClient()) {
        state->ReemitBatch();
    }
}

} // namespace Orrin3D
