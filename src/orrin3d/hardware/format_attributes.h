#pragma once

#include "orrin3d/hardware/surface_format.h"
#include "platform/adapter_info.h"

namespace Orrin3D {

// What the processor can do with a surface format.
struct SFormatAttributes {
    uint8_t ElementSize = 0; // In bytes; 0 for the formats of less than a byte and for unknown codes.
    bool CanSample = false;
    bool CanFilter = false;
    bool CanBeTarget = false; // A view of it also gets a surface image in the target form.
    bool CanBlend = false;
    bool CanFetchVertices = false;
    bool CanStreamOut = false;
    bool CanAccessTyped = false;    // As an unordered-access view.
    bool HasFloatAlphaTest = false; // The reference is a float, not 8 normalized bits.

    bool operator==(const SFormatAttributes&) const = default;
};

SFormatAttributes GetFormatAttributes(Platform::Generation generation, SurfaceFormat format);

} // namespace Orrin3D
