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
// appending buffer whose fill position is unknown learns it from its counters, unless a command list is recorded.
[[nodiscard]] Status BuildWelkStreamOutput(SWelkStateProcessorContext& record, bool recording,
                                           IStreamedCountReader& counts);

} // namespace Orrin3D
