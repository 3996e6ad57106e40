/*
 * Unpacks the counts from the synchronisation header and compares the two primitive counts when a
 * streamed vertex asks for it.
 */
#include "host/gpu/pipeline/synchronised_counts.h"

namespace Host::Gpu {

void CSynchronisedCounts::Synchronise(const std::array<SValue, 8>& header)
{
    const uint32_t counts = header[0].Require("the stream-output counts");
    m_Primitives = Bits(counts, 0, 15);
    m_Vertices = Bits(counts, 16, 31);
    // Kept without Require, as y may be unwritten; only a write with the counted flag needs it.
    m_CountedPrimitives = header[1];
}

void CSynchronisedCounts::CheckStreamedVertex(uint32_t control) const
{
    if (!Bit(control, kCountedFlag)) {
        return;
    }
    const uint32_t counted = m_CountedPrimitives.Require("the primitive count in y of the synchronisation");
    if (counted != m_Primitives) {
        Fail("the synchronisation counted %u primitives in y and %u in x", counted, m_Primitives);
    }
}

} // namespace Host::Gpu
