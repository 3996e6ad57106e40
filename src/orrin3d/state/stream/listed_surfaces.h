#pragma once

#include "orrin3d/hardware/command.h"
#include "orrin3d/hardware/state/surface_image.h"
#include "orrin3d/state/record/listed_stream_placement.h"
#include "orrin3d/transport/buffer_state.h"
#include "orrin3d/transport/command_list.h"
#include "orrin3d/transport/surface_resource.h"
#include "orrin3d/transport/surface_state.h"

#include <vector>

namespace Orrin3D {

class CPublicCommandTransport;

// A surface state in a recorded batch that describes something as it is when the batch is submitted.
class CListedSurface : public IRecordedPatch {
public:
    explicit CListedSurface(uint32_t record) : m_Position(record) {}

    // The records that held it were copied into the batch from `start` on.
    void Place(uint32_t start);

    void Update(std::span<std::byte> commands) const final;

protected:
    // Describes in the state what has changed since the batch was recorded.
    virtual void Rewrite(SSurfaceImage& image) const = 0;

private:
    uint32_t m_Position; // among the area's records until placed, then in the batch
    bool m_Placed = false;
};

// The surface state of a buffer, whose place in its allocation is known only when the batch is submitted.
class CListedBufferSurface : public CListedSurface {
public:
    using CListedSurface::CListedSurface;

protected:
    // Where the surface starts in its allocation as the batch is submitted, in bytes.
    virtual uint32_t GetOffset() const = 0;

private:
    void Rewrite(SSurfaceImage& image) const final;
};

// A view of a texture that the resource's own minimum level of detail clamps: the clamp is the one that the resource
// has when the batch is submitted, set by whatever ran before it, the list's own commands too.
class CListedClampedSurface final : public CListedSurface {
public:
    CListedClampedSurface(CSurfaceResource& surface, uint32_t record) : CListedSurface(record), m_Surface(&surface) {}

private:
    void Rewrite(SSurfaceImage& image) const override;

    Plinth::CRef<CSurfaceResource> m_Surface;
};

// A view that the program only samples, of a texture that the resource's own minimum level of detail clamps, on a
// generation whose surfaces carry no clamp: where the clamp that the resource has when the batch is submitted leaves
// the view no level, the entry names the surface of one zero texel in its place.
class CListedEmptiableSurface final : public CListedSurface {
public:
    CListedEmptiableSurface(CSurfaceState& view, const SSurfaceImage& own, const SSurfaceImage& zeros, uint32_t record)
        : CListedSurface(record), m_View(&view), m_Own(own), m_Zeros(zeros)
    {
    }

private:
    void Rewrite(SSurfaceImage& image) const override;

    Plinth::CRef<CSurfaceState> m_View;
    SSurfaceImage m_Own, m_Zeros;
};

// A constant buffer's window, pointed at the buffer's present slot.
class CListedConstantSurface final : public CListedBufferSurface {
public:
    CListedConstantSurface(CConstantBufferState& view, uint32_t windowOffset, uint32_t record)
        : CListedBufferSurface(record), m_View(&view), m_WindowOffset(windowOffset)
    {
    }

private:
    uint32_t GetOffset() const override { return m_View->GetOffset() + m_WindowOffset; }

    Plinth::CRef<CConstantBufferState> m_View;
    uint32_t m_WindowOffset;
};

// One streamed element of a Welk stream-output buffer, from where the list's placement starts the buffer on.
class CListedStreamSurface final : public CListedBufferSurface {
public:
    CListedStreamSurface(CBufferState& view, CListedStreamPlacement& placement, uint32_t offsetInVertex,
                         uint32_t record)
        : CListedBufferSurface(record), m_View(&view), m_Placement(&placement), m_OffsetInVertex(offsetInVertex)
    {
    }

private:
    uint32_t GetOffset() const override { return m_View->GetOffset() + m_Placement->GetStart() + m_OffsetInVertex; }

    Plinth::CRef<CBufferState> m_View;
    Plinth::CRef<CListedStreamPlacement> m_Placement;
    uint32_t m_OffsetInVertex;
};

// The surface states that a recorded batch reads through its binding tables and that describe its buffers as they are
// when it is submitted: a discard moves a constant buffer's contents to another slot, and a list reads the buffer as
// it is when the list runs; an appending stream-output buffer goes on where the list finds it.
class CListedSurfaces {
public:
    // Notes the state that lies at its record among the area's records not yet copied into the batch.
    Status Add(CPublicCommandTransport& transport, Plinth::CRef<CListedSurface> surface);

    // The records were copied into the batch from `start` on.
    void Place(uint32_t start);

    // What was not copied stays where the recorded batch never reads it.
    void Clear() { m_Pending.clear(); }

private:
    std::vector<Plinth::CRef<CListedSurface>> m_Pending;
};

} // namespace Orrin3D
