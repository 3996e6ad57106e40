#pragma once

#include "orrin3d/hardware/command.h"
#include "orrin3d/transport/buffer_state.h"
#include "orrin3d/transport/command_list.h"

#include <vector>

namespace Orrin3D {

class CPublicCommandTransport;

// The surface state of a constant buffer's window in a recorded batch, pointed at the buffer's present slot.
class CListedConstantSurface final : public IRecordedSurface {
public:
    CListedConstantSurface(CConstantBufferState& view, uint32_t windowOffset, uint32_t record);

    // The records that held it were copied into the batch from `start` on.
    void Place(uint32_t start);

    void Update(std::span<std::byte> commands) const override;

private:
    Plinth::CRef<CConstantBufferState> m_View;
    uint32_t m_WindowOffset;
    uint32_t m_Position; // among the area's records until placed, then in the batch
    bool m_Placed = false;
};

// The surface states of the constant buffers that a recorded batch reads through its binding tables. A discard moves
// a buffer's contents to another slot, and a list reads the buffer as it is when the list runs, so each such state is
// pointed at the buffer's present slot whenever the batch is submitted.
class CListedSurfaces {
public:
    // Notes the state that lies at `record` among the area's records not yet copied into the batch.
    Status Add(CPublicCommandTransport& transport, CConstantBufferState& view, uint32_t windowOffset, uint32_t record);

    // The records were copied into the batch from `start` on.
    void Place(uint32_t start);

    // What was not copied stays where the recorded batch never reads it.
    void Clear() { m_Pending.clear(); }

private:
    std::vector<Plinth::CRef<CListedConstantSurface>> m_Pending;
};

} // namespace Orrin3D
