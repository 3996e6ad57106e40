#pragma once

// Surface states. They are built whenever a binding table names a view, so that they always describe the resource as
// it is now, and views, which contexts share, are never written to.

#include "orrin3d/hardware/state/surface_image.h"
#include "orrin3d/hardware/surface_format.h"
#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

enum class SurfaceForm { Sampled, Target };

struct SSurfaceOptions {
    SurfaceForm Form = SurfaceForm::Sampled;
    SurfaceStateMode Mode = SurfaceStateMode::Normal;
    DriverFormat OverrideFormat = DriverFormat::None;
    bool WithoutAuxiliary = false; // Ryss: render as if the surface had no multisample control data.
};

SurfaceFormat GetSurfaceFormat(DriverFormat format, SurfaceForm form);
SurfaceType GetSurfaceType(ResourceKind kind);

// Reads as zeros and drops writes.
SSurfaceImage NullSurfaceImage(const SStateEnvironment& environment);

// A null surface of the depth view's size, for rendering without a colour target.
Status BuildNullTargetImage(const SStateEnvironment& environment, const CSurfaceState& depthView, SSurfaceImage& image);

// The null surface for a view that has no resource or is empty. The tag's indexes and state offset are left 0.
SSurfaceImage BuildSurfaceImage(const SStateEnvironment& environment, const CSurfaceState& view,
                                const SSurfaceOptions& options = {});

// What a resource's own clamp on its levels leaves of a view that shaders read through: the least level of detail
// that reads may take and the first level that a load may read, both counted in the view's levels, or nothing where
// the clamp lies past the view's last level. Views that know no clamp are left whole.
struct SViewLevelClamp {
    float MinLod = 0.0f;
    uint32_t FirstLevel = 0;
    bool IsEmpty = false;

    bool operator==(const SViewLevelClamp&) const = default;
};
SViewLevelClamp GetViewLevelClamp(const CSurfaceState* view);

// Makes the image of a buffer view describe other elements of its resource.
void SetBufferRange(const SStateEnvironment& environment, SSurfaceImage& image, uint32_t offset, uint32_t elementSize,
                    uint32_t elementCount);

// The size at which a multisampled surface can be cleared as a single-sampled one of 32 bits a pixel.
Status ComputeClearExtent(uint32_t width, uint32_t height, uint32_t sampleCount, DriverFormat format,
                          uint32_t& clearWidth, uint32_t& clearHeight);

} // namespace Orrin3D
