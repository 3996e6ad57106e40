#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

class CPrivateResourceManager;
class CStreamBufferResource;
struct SStreamFill;

// Reads back how far the geometry threads have filled a stream-output buffer.
class IStreamedCountReader {
public:
    // The largest vertex count among the counters, which then count from 0 for the buffer's new place; NoCommandSpace
    // while the batch that writes them is unsubmitted.
    [[nodiscard]] virtual Status TakeLargestCount(const CResource& counters, uint32_t& largest) = 0;

protected:
    ~IStreamedCountReader() = default;
};

// Reads the counters through the resource manager of the context whose work wrote them, waiting for that work.
class CStreamedCounts final : public IStreamedCountReader {
public:
    CStreamedCounts(CPrivateResourceManager& resources, SStreamedCounterLayout layout)
        : m_Resources(resources), m_Layout(layout)
    {
    }

    [[nodiscard]] Status ReadLargestCount(const CResource& counters, uint32_t& largest);
    [[nodiscard]] Status TakeLargestCount(const CResource& counters, uint32_t& largest) override;

private:
    CPrivateResourceManager& m_Resources;
    SStreamedCounterLayout m_Layout;
};

// The vertices that a buffer of streamed vertices holds from `offset` on, `stride` bytes each.
uint32_t CountStreamedVertices(const SStreamFill& fill, uint32_t streamed, uint32_t offset, uint32_t stride);

// The vertices of `stride` bytes that fit into a buffer of `size` bytes from `offset` on.
uint32_t GetStreamedMaxIndex(uint32_t size, uint32_t offset, uint32_t stride);

// Has the counters of a buffer placed anew count from 0, where they may hold what was streamed behind an earlier place,
// which would be taken for vertices streamed behind the new one.
[[nodiscard]] Status RestartStreamedCounts(SStreamFill& fill, const CResource& counters, IStreamedCountReader& counts);

// Where an appending buffer whose fill position only its counters know goes on: behind what they count, or at its end
// when they count more than it holds. The counters start again from there, and a later append counts what they find
// from this position in vertices of `stride`.
[[nodiscard]] Status PlaceBehindStreamedVertices(CStreamBufferResource& buffer, const CResource& counters,
                                                 uint32_t stride, IStreamedCountReader& counts, uint32_t& end);

// While a Welk context records a command list: the placements of the buffers that the list binds, which are found when
// the list runs. A placement that appends reads counters that the work before it wrote, so it starts a batch.
class IStreamOutputListing {
public:
    // NoCommandSpace while the open batch holds work, which a flush then ends.
    [[nodiscard]] virtual Status StartBatch() = 0;
    // Notes the placement for the batch, which prepares it when it is submitted.
    [[nodiscard]] virtual Status Record(CListedStreamPlacement& placement) = 0;
    virtual SStreamedCounterLayout GetCounterLayout() const = 0;

protected:
    ~IStreamOutputListing() = default;
};

// Welk streams out from the geometry kernel, which writes each buffer from a write index up to a maximum index. A
// buffer whose fill position is unknown, since a draw streamed into it or as it appends, learns it from its counters;
// in a command list, given `listing`, the placement waits for the list to run. When vertex buffer 0 holds such a
// buffer, slot 0 is written with the load bit that hands an automatic draw the count that the hardware streamed there.
[[nodiscard]] Status BuildWelkStreamOutput(SWelkStateProcessorContext& record, IStreamedCountReader& counts,
                                           IStreamOutputListing* listing);

// The most vertices that the draw of the record's counts may move each streamed index by: every primitive goes out
// whole, as a list and without adjacency (Direct3D 11.3, 14). None is known for a draw that takes its counts from
// memory, for a tessellated one, or where the product does not fit.
std::optional<uint64_t> GetMostStreamedVertices(const SWelkStateProcessorContext& record);

// After the state of a Welk draw has been written: the buffers that it streams into are placed again before the next
// draw, behind what their counters say was written, unless what all the draws since their placement may have streamed
// fits into the room that each had, where no primitive found a buffer full and the indexes stand behind the writes.
void NoteWelkStreamOutputDrawn(SWelkStateProcessorContext& record);

// Ryss streams out from a fixed-function unit behind the last vertex stage, and keeps each buffer's write offset in a
// register. An offset that is given goes there once, however often the state is written again; a buffer that leaves
// its slot leaves its position in its counters, where an appending binding elsewhere and an automatic draw find it.
[[nodiscard]] Status BuildRyssStreamOutput(SWelkStateProcessorContext& record, CPrivateResourceManager& resources);

// After the state of a draw has been written: which offsets the registers now hold.
void NoteRyssStreamOutputWritten(SWelkStateProcessorContext& record, uint64_t writtenOffsets);

} // namespace Orrin3D
