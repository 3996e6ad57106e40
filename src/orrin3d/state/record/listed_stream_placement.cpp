/*
 * Finds, at each submission, where a recorded batch streams into its buffer, and patches the
 * resulting maximum index into the batch's command. Place notes where that command lies; Prepare
 * computes the start and the index from the buffer's fill record, and Update writes the index into
 * the bytes. Prepare also rewrites the fill record, so placements that share a buffer must be
 * prepared in the order in which their work runs.
 */
#include "orrin3d/state/record/listed_stream_placement.h"

#include "orrin3d/hardware/state/stream_output_commands.h"
#include "orrin3d/state/emission/stream_output_builder.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/context_base.h"

namespace Orrin3D {

CListedStreamPlacement::CListedStreamPlacement(CBufferState& target, CBufferState* counters, uint32_t offset,
                                               uint32_t stride, SStreamedCounterLayout layout)
    : m_Target(&target), m_Counters(counters), m_Offset(offset), m_Stride(stride), m_Layout(layout)
{
}

void CListedStreamPlacement::Place(uint32_t position)
{
    m_Position = position;
    m_Placed = true;
}

// As the immediate context places a buffer when it draws into it, and from then on only the hardware knows how far
// the buffer is filled.
Status CListedStreamPlacement::Prepare(CContextBase& context)
{
    if (!m_Placed) {
        return Status::Success;
    }
    CStreamBufferResource* buffer = AsOriginalStreamBuffer(m_Target->GetResource());
    if (!buffer) {
        return Status::Failed;
    }
    SStreamFill& fill = buffer->Fill();
    const CResource* counters = m_Counters ? m_Counters->GetResource() : nullptr;
    CStreamedCounts counts(context.GetResourceManager(), m_Layout);
    // The CPU has no usable offset here, so the start has to come from the counters, and an append
    // without them fails.
    if (m_Offset == kAppendOffset && !fill.PositionKnown) {
        if (!counters) {
            return Status::Failed;
        }
        RETURN_IF_FAILED(PlaceBehindStreamedVertices(*buffer, *counters, m_Stride, counts, m_Start));
    } else {
        if (counters) {
            RETURN_IF_FAILED(RestartStreamedCounts(fill, *counters, counts));
        }
        // An append gets here only with a known position: with StartOffset 64 it starts at 64,
        // while a bound offset of 256 starts at 256 whatever the fill says.
        m_Start = m_Offset != kAppendOffset ? m_Offset : fill.StartOffset;
    }
    m_MaxIndex = GetStreamedMaxIndex(buffer->GetByteWidth(), m_Start, m_Stride);
    fill.StartOffset = m_Start;
    fill.RecordedStride = m_Stride;
    // Sends the next append to this buffer through the counters. The fill fields are set here,
    // after the last step that can fail.
    fill.PositionKnown = false;
    fill.Counting = true;
    fill.MostStreamed.reset();
    return Status::Success;
}

void CListedStreamPlacement::Update(std::span<std::byte> commands) const
{
    // Writes what the latest successful Prepare computed; before the first one, m_MaxIndex is
    // still 0.
    if (m_Placed) {
        PatchField(commands, m_Position, StreamedVertexBufferCommand::MaxIndex, m_MaxIndex);
    }
}

} // namespace Orrin3D
