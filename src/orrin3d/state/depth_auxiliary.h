// The surfaces that a depth resource keeps beside its own memory.
#pragma once

#include "orrin3d/hardware/driver_format.h"
#include "orrin3d/hardware/status.h"

namespace Orrin3D {

class CImageState;
class CPrivateResourceManager;

// The formats that hold a stencil beside the depth, which Ryss keeps in a surface of its own.
constexpr bool IsCombinedDepthStencilFormat(DriverFormat format)
{
    return format >= DriverFormat::R32_FLOAT_X8X24 && format <= DriverFormat::X24_G8_UINT;
}

// Gives the view's resource its table of records, one for each mip level, and a stencil surface where it has none.
// The stencil surface covers all mip levels and slices of the resource, so every record names the same one. It stays
// with the resource as long as that lives, since it holds the only copy of the stencil.
[[nodiscard]] Status CreateSeparateStencil(CPrivateResourceManager& resources, const CImageState& view);

} // namespace Orrin3D
