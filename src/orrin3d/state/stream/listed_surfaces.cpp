/*
 * Keeps surface states in a recorded batch current by patching their bytes in place. Add notes a
 * state by its record's position, Place turns that into a batch position, and Update then lets
 * each subclass rewrite the image there.
 */
#include "orrin3d/state/stream/listed_surfaces.h"

#include "orrin3d/hardware/state/surface_image.h"
#include "orrin3d/state/images/surface.h"
#include "orrin3d/transport/command_transport.h"

#include <cstring>

namespace Orrin3D {

void CListedSurface::Place(uint32_t start)
{
    // A record at 64 copied with `start` 4096 ends up at 4160.
    m_Position += start;
    m_Placed = true;
}

void CListedSurface::Update(std::span<std::byte> commands) const
{
    // An unplaced position still counts from the area's records, so writing there would overwrite
    // unrelated commands.
    if (!m_Placed || m_Position + sizeof(SSurfaceImage) > commands.size()) {
        return;
    }
    SSurfaceImage image;
    std::memcpy(&image, &commands[m_Position], sizeof(image));
    Rewrite(image);
    std::memcpy(&commands[m_Position], &image, sizeof(image));
}

void CListedBufferSurface::Rewrite(SSurfaceImage& image) const
{
    const uint32_t offset = GetOffset();
    // Tag and state carry the same offset and must change together.
    image.Tag.Set(SurfaceTag::ResourceOffset, offset);
    image.State.Set(SurfaceStateWords::BaseAddress, offset);
}

void CListedClampedSurface::Rewrite(SSurfaceImage& image) const
{
    image.State.Set(RyssSurfaceFields::MinLod, RyssMinLodCode(m_Surface->GetMinimumLod()));
}

void CListedEmptiableSurface::Rewrite(SSurfaceImage& image) const
{
    // The assignment below replaces the whole image, tag included, so the batch's own state offset
    // is saved and put back.
    const uint32_t place = image.Tag.Get(SurfaceTag::StateOffset);
    image = GetViewLevelClamp(m_View.Get()).IsEmpty ? m_Zeros : m_Own;
    image.Tag.Set(SurfaceTag::StateOffset, place);
}

Status CListedSurfaces::Add(CPublicCommandTransport& transport, Plinth::CRef<CListedSurface> surface)
{
    RETURN_IF_FAILED(CatchOutOfMemory([&] { m_Pending.push_back(surface); }));
    return transport.RecordPatch(*surface);
}

void CListedSurfaces::Place(uint32_t start)
{
    for (const Plinth::CRef<CListedSurface>& surface : m_Pending) {
        surface->Place(start);
    }
    // Emptied so that a later call cannot add a second start to these positions.
    m_Pending.clear();
}

} // namespace Orrin3D
