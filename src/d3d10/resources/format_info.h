// What the device layer needs to know of each DXGI format.
#pragma once

#include "orrin3d/hardware/driver_format.h"
#include "platform/ddi/dxgi_format.h"
#include "platform/resource_info_record.h"

namespace D3D10 {

struct SFormatInfo {
    DXGI_FORMAT Format;
    Orrin3D::DriverFormat HardwareFormat; // None for the typeless formats
    DXGI_FORMAT TypelessFamily;           // the first format of the group that shares the memory layout
    Tallow::Format LayoutFormat;          // what the layout calculator is told
    uint32_t LegacyFormat;                // the older API's code or four characters, 0 where there is none
    // Per element: a 4x4 block in the block-compressed formats, a pixel pair in the packed two-pixel formats.
    uint32_t BitsPerElement;
};

// Codes beyond the table yield the format itself, zeros and the generic 8-bit layout.
SFormatInfo GetFormatInfo(uint32_t format);

// The formats kept in blocks of 4 by 4 texels, without the typeless first member of the first group, which callers
// that mean it test for separately.
constexpr bool IsBlockCompressedFormat(uint32_t format)
{
    return (format >= DXGI_FORMAT_BC1_UNORM && format <= DXGI_FORMAT_BC5_SNORM) ||
           (format >= DXGI_FORMAT_BC6H_TYPELESS && format <= DXGI_FORMAT_BC7_UNORM_SRGB);
}

constexpr bool IsAnyBlockCompressedFormat(uint32_t format)
{
    return format == DXGI_FORMAT_BC1_TYPELESS || IsBlockCompressedFormat(format);
}

// The formats in which two neighbouring pixels share their blue and red channels.
constexpr bool IsPixelPairFormat(uint32_t format)
{
    return format == DXGI_FORMAT_R8G8_B8G8_UNORM || format == DXGI_FORMAT_G8R8_G8B8_UNORM;
}

} // namespace D3D10
