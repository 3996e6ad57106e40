// The surfaces that a depth resource keeps beside its own memory: for each mip level a hierarchical depth surface and,
// for the formats with stencil, a separate stencil surface, with a record of the views that use them.
#pragma once

#include "orrin3d/hardware/driver_format.h"
#include "orrin3d/hardware/status.h"
#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

class CImageState;
class CPrivateResourceManager;
class CSurfaceResource;
struct SDepthAuxiliaryRecord;

// The formats that hold a stencil beside the depth, which the depth unit can keep in a surface of its own.
constexpr bool IsCombinedDepthStencilFormat(DriverFormat format)
{
    return format >= DriverFormat::R32_FLOAT_X8X24 && format <= DriverFormat::X24_G8_UINT;
}

// Whether a view of a depth resource may keep its mip level's depth in a hierarchical surface as well. A stencil that
// shaders read has to stay where they can find it, which not every processor allows.
bool IsHierarchicalDepthAllowed(const SStateEnvironment& environment, const CImageState& view);

// Whether the hierarchical depth surface of the view's resource can be laid out. Its slices are stacked in one
// surface, which for a long array is taller than any surface may be, although the resource itself is not: such a
// resource goes without hierarchical depth rather than have its views refused.
bool HierarchicalDepthFits(const SStateEnvironment& environment, const CImageState& view);

// Whether the bound depth view can be drawn with its hierarchical depth, and with it its separate stencil, in the
// current state; some processors lose track of depth when pixels can be discarded after the test or lines are
// antialiased.
bool IsHierarchicalDepthUsable(const SWelkStateProcessorContext& record);

// Welk keeps one stencil surface for each mip level, the size of that level (of the whole resource for an array, whose
// slices lie at the spacing of the largest level); Ryss one for all mip levels and slices. A hierarchical depth surface
// is one for each mip level on Welk and one for all on Ryss too.
struct SDepthAuxRequest {
    bool HierarchicalDepth = false;
    bool Stencil = false;
};

// Gives the view's resource its table of records, one for each mip level, and the surfaces asked for where the view's
// mip level has none. The stencil surface stays with the resource as long as that lives, since it holds the only copy
// of the stencil; so does the hierarchical depth while it holds the only copy of a fast clear.
[[nodiscard]] Status CreateDepthAuxSurfaces(const SStateEnvironment& environment, CPrivateResourceManager& resources,
                                            const CImageState& view, SDepthAuxRequest request);

// On Ryss, gives the resource the stencil surface that its views would make, before any view: a copy into it then has
// a place for the stencil.
[[nodiscard]] Status CreateRyssStencilSurface(CPrivateResourceManager& resources, CSurfaceResource& resource);

// The view uses the record of its mip level from now on. OutOfMemory when the list cannot grow.
[[nodiscard]] Status RegisterDepthAuxView(const CImageState& view);

// The view no longer uses its record, or never came to use it. When only the record's companion view is left, that is
// handed back for the caller to release.
Plinth::CRef<CSurfaceState> ReleaseDepthAuxView(const CSurfaceState& view);

// Whether the view is the last one of its mip level but the companion, which goes with it, and with that the view that
// resolves of the level draw through.
bool IsLastDepthAuxView(const CSurfaceState& view);

// Once no view uses them, the surfaces of the view's mip level go back to the manager, and the table with the last of
// them; on Ryss, whose levels share their surfaces, once no level has a view. Surfaces that hold what the resource
// itself lacks stay: a separate stencil, and a hierarchical depth whose values a resolve has yet to write out.
void ReleaseIdleDepthAuxSurfaces(const SStateEnvironment& environment, CPrivateResourceManager& resources,
                                 const CSurfaceState& view);

} // namespace Orrin3D
