#include "orrin3d/state/stream/listed_surfaces.h"

#include "orrin3d/hardware/state/surface_image.h"
#include "orrin3d/transport/command_transport.h"
#include "orrin3d/transport/create_object.h"

#include <cstring>

namespace Orrin3D {

CListedConstantSurface::CListedConstantSurface(CConstantBufferState& view, uint32_t windowOffset, uint32_t record)
    : m_View(&view), m_WindowOffset(windowOffset), m_Position(record)
{
}

void CListedConstantSurface::Place(uint32_t start)
{
    m_Position += start;
    m_Placed = true;
}

void CListedConstantSurface::Update(std::span<std::byte> commands) const
{
    if (!m_Placed || m_Position + sizeof(SSurfaceImage) > commands.size()) {
        return;
    }
    SSurfaceImage image;
    std::memcpy(&image, &commands[m_Position], sizeof(image));
    const uint32_t offset = m_View->GetOffset() + m_WindowOffset;
    image.Tag.Set(SurfaceTag::ResourceOffset, offset);
    image.State.Set(SurfaceStateWords::BaseAddress, offset);
    std::memcpy(&commands[m_Position], &image, sizeof(image));
}

Status CListedSurfaces::Add(CPublicCommandTransport& transport, CConstantBufferState& view, uint32_t windowOffset,
                            uint32_t record)
{
    Plinth::CRef<CListedConstantSurface> surface;
    RETURN_IF_FAILED(CreateObject<CListedConstantSurface>(surface, view, windowOffset, record));
    RETURN_IF_FAILED(CatchOutOfMemory([&] { m_Pending.push_back(surface); }));
    return transport.RecordSurface(*surface);
}

void CListedSurfaces::Place(uint32_t start)
{
    for (const Plinth::CRef<CListedConstantSurface>& surface : m_Pending) {
        surface->Place(start);
    }
    m_Pending.clear();
}

} // namespace Orrin3D
