#pragma once

#include "orrin3d/hardware/state/surface_image.h"
#include "orrin3d/transport/indirect_state.h"

#include <span>

namespace Orrin3D {

// The surface states and binding tables of a batch. They get their offsets in the area at the end of the command buffer
// here, and are recorded, each behind its tag, until the state commands that name them are written.
class CStateArea {
public:
    static constexpr uint32_t kMaxBindingTableEntries = 256;

    // Call Reset before use.
    Status Initialize(uint32_t size);
    void SetSize(uint32_t size) { m_Offsets.SetSize(size); }
    uint32_t GetUsed() const { return m_Offsets.GetUsed() + CIndirectStateLinearAllocator::kReservedBytes; }

    // Begins the area of a new batch with the state that stands for every missing view.
    void Reset(const SSurfaceImage& nullSurface);
    uint32_t GetNullSurfaceOffset() const { return m_NullSurfaceOffset; }

    // Both fail with NoHeapSpace when the area is full. A state that the batch already holds is mostly not added again.
    Status AddSurface(const SSurfaceImage& image, uint32_t& offset);
    Status AddBindingTable(std::span<const uint32_t> entries, uint32_t& offset);
    // A state of its own, never shared with an equal one, that is to be rewritten later: `record` is where it lies
    // among the records that the next copy moves into the buffer.
    Status AddOwnSurface(const SSurfaceImage& image, uint32_t& offset, uint32_t& record);

    uint32_t GetRecordedSize() const { return m_Records.GetUsed(); }

    // Moves the records into the command buffer.
    void CopyBatchesToBuffer(CCommandWriter& writer);

private:
    struct SKnownSurface {
        SSurfaceImage Image;
        uint32_t Offset = 0;
        uint64_t Batch = 0;
    };

    Status AddRecord(uint32_t tagSize, uint32_t stateSize, uint32_t& offset, uint8_t*& record);

    CIndirectStateLinearAllocator m_Offsets;
    Plinth::CBuffer<CAllocator> m_Records;
    uint32_t m_NullSurfaceOffset = 0;

    // By the hash of the whole image, tag included, so that no change of a view or its resource can go unnoticed.
    std::array<SKnownSurface, 256> m_KnownSurfaces;
    uint64_t m_Batch = 0;
};

} // namespace Orrin3D
