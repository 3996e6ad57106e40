#pragma once

#include "orrin3d/transport/buffer_state.h"
#include "orrin3d/transport/command_list.h"

namespace Orrin3D {

// How the counters of a stream-output buffer lie in their memory: one count for each unit, `Stride` words apart.
struct SStreamedCounterLayout {
    uint32_t Units = 1;
    uint32_t Stride = 1;
};

// Where a stream-output buffer that a recorded batch binds on Welk starts, found each time the batch is submitted. A
// list runs after whatever was streamed into the buffer before it, which it cannot know while it records: an appending
// buffer goes on where the work before the list, or earlier in it, left it. The placement writes the maximum index of
// the buffer's streamed-vertex-buffer command and keeps the buffer's fill position up to date for what follows.
class CListedStreamPlacement final : public IRecordedPatch {
public:
    // `offset` is the one bound, or kAppendOffset; `counters` may be null for a buffer bound at an offset.
    CListedStreamPlacement(CBufferState& target, CBufferState* counters, uint32_t offset, uint32_t stride,
                           SStreamedCounterLayout layout);

    // The buffer's streamed-vertex-buffer command lies at `position` in the batch. A placement that was never placed
    // belongs to an attempt that was given up, and does nothing.
    void Place(uint32_t position);
    bool IsPlaced() const { return m_Placed; }

    Status Prepare(CContextBase& context) override;
    void Update(std::span<std::byte> commands) const override;

    // The byte offset in the buffer where the batch streams the first vertex, once prepared.
    uint32_t GetStart() const { return m_Start; }
    // Bytes per vertex that the processor counts from there.
    uint32_t GetStride() const { return m_Stride; }

private:
    Plinth::CRef<CBufferState> m_Target;
    Plinth::CRef<CBufferState> m_Counters;
    uint32_t m_Offset;
    uint32_t m_Stride;
    SStreamedCounterLayout m_Layout;
    uint32_t m_Position = 0;
    bool m_Placed = false;
    uint32_t m_Start = 0;
    uint32_t m_MaxIndex = 0;
};

} // namespace Orrin3D
