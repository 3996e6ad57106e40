#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Reads back how far the geometry threads have filled a stream-output buffer.
class IStreamedCountReader {
public:
    // The largest vertex count among the counters; NoCommandSpace while the batch that writes them is unsubmitted.
    [[nodiscard]] virtual Status ReadLargestCount(const CResource& counters, uint32_t& largest) = 0;

protected:
    ~IStreamedCountReader() = default;
};

// Welk streams out from the geometry kernel, which writes each buffer from a write index up to a maximum index. An
// appending buffer whose fill position is unknown learns it from its counters, unless a command list is recorded. When
// vertex buffer 0 holds such a buffer, slot 0 is written with the load bit that hands an automatic draw the count that
// the hardware streamed there.
[[nodiscard]] Status BuildWelkStreamOutput(SWelkStateProcessorContext& record, bool recording,
                                           IStreamedCountReader& counts);

class CPrivateResourceManager;

// Ryss streams out from a fixed-function unit behind the last vertex stage, and keeps each buffer's write offset in a
// register. An offset that is given goes there once, however often the state is written again; a buffer that leaves
// its slot leaves its position in its counters, where an appending binding elsewhere and an automatic draw find it.
[[nodiscard]] Status BuildRyssStreamOutput(SWelkStateProcessorContext& record, CPrivateResourceManager& resources);

// After the state of a draw has been written: which offsets the registers now hold.
void NoteRyssStreamOutputWritten(SWelkStateProcessorContext& record, uint64_t writtenOffsets);

} // namespace Orrin3D
