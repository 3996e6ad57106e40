#pragma once

#include "orrin3d/state/record/context_record.h"

#include <optional>

namespace Orrin3D {

class CCommandProcessor;

// Writes the command images of a record into a batch, each behind its tag, in the order in which the hardware must
// see them, and keeps a copy of each in the shadow. A full write takes every image; a delta only the marked ones.
// The size of a write is always asked for first, and the write fills exactly that much.
class CStateCommandWriter {
public:
    CStateCommandWriter(SWelkStateProcessorContext& record, SShadowState& shadow, CCommandProcessor& commands)
        : m_Record(record), m_Shadow(shadow), m_Commands(commands)
    {
    }

    // Where each of Welk's streamed-vertex-buffer commands went in a write, null for one left out.
    using SStreamedVertexBufferPlaces = std::array<const std::byte*, kStreamOutputTargetCount>;

    uint32_t GetSize(bool full) const;
    SStreamedVertexBufferPlaces Write(CCommandWriter& writer, bool full);

    // The images of the Ryss compute pipeline.
    uint32_t GetComputeSize(bool full) const;
    void WriteCompute(CCommandWriter& writer, bool full);

    // A write of the state ends in a fence write that waits for these flushes, unless a delta goes without one. Asked
    // for before the write, which clears what it looks at.
    std::optional<FlushFlags> GetClosingWrite(bool full) const;
    std::optional<FlushFlags> GetComputeClosingWrite(bool full) const;

private:
    template <typename Sink>
    void VisitComputeImages(Sink& sink, bool full) const;
    template <typename Sink>
    void VisitImages(Sink& sink, bool full) const;
    template <typename Visit>
    void VisitWelkImages(Visit& visit) const;
    template <typename Visit>
    void VisitVertexInput(Visit& visit) const;
    template <typename Visit>
    void VisitRyssImages(Visit& visit) const;
    template <typename Visit>
    void VisitRyssStages(Visit& visit) const;
    template <typename Visit>
    void VisitRyssPointers(Visit& visit) const;

    SWelkStateProcessorContext& m_Record;
    SShadowState& m_Shadow;
    CCommandProcessor& m_Commands;
};

} // namespace Orrin3D
