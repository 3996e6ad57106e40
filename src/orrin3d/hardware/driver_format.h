#pragma once

#include "orrin3d/hardware/surface_format.h"

#include <cstdint>

namespace Orrin3D {

// The hardware layer's element formats. Channels are named from the lowest bits up; X is padding, L luminance,
// I intensity and P a palette index.
enum class DriverFormat : uint32_t {
    None = 0,
    R64G64B64A64_FLOAT = 1,
    R64G64B64_FLOAT = 2,
    R64G64_FLOAT = 3,
    R64_FLOAT = 4,
    R32G32B32A32_FLOAT = 5,
    R32G32B32A32_SINT = 6,
    R32G32B32A32_UINT = 7,
    R32G32B32A32_UNORM = 8,
    R32G32B32A32_SNORM = 9,
    R32G32B32A32_USCALED = 10,
    R32G32B32A32_SSCALED = 11,
    R32G32B32X32_FLOAT = 12,
    R32G32B32_FLOAT = 13,
    R32G32B32_SINT = 14,
    R32G32B32_UINT = 15,
    R32G32B32_UNORM = 16,
    R32G32B32_SNORM = 17,
    R32G32B32_USCALED = 18,
    R32G32B32_SSCALED = 19,
    R32G32_FLOAT = 20,
    R32G32_SINT = 21,
    R32G32_UINT = 22,
    R32G32_UNORM = 23,
    R32G32_SNORM = 24,
    R32G32_USCALED = 25,
    R32G32_SSCALED = 26,
    R32_FLOAT = 27,
    R32_SINT = 28,
    R32_UINT = 29,
    R32_UNORM = 30,
    R32_SNORM = 31,
    R32_USCALED = 32,
    R32_SSCALED = 33,
    R32_FLOAT_X8X24 = 34,
    D32_FLOAT_S8X24_UINT = 35,
    X32_G8X24_UINT = 36,
    R24_UNORM_X8 = 37,
    D24_UNORM_S8_UINT = 38,
    X24_G8_UINT = 39,
    R16G16B16A16_FLOAT = 40,
    R16G16B16A16_SINT = 41,
    R16G16B16A16_UINT = 42,
    R16G16B16A16_UNORM = 43,
    R16G16B16A16_SNORM = 44,
    R16G16B16A16_USCALED = 45,
    R16G16B16A16_SSCALED = 46,
    R16G16B16X16_UNORM = 47,
    R16G16B16X16_FLOAT = 48,
    R16G16B16_UNORM = 49,
    R16G16B16_SNORM = 50,
    R16G16B16_USCALED = 51,
    R16G16B16_SSCALED = 52,
    R16G16B16_FLOAT = 53,
    R16G16_FLOAT = 54,
    R16G16_SINT = 55,
    R16G16_UINT = 56,
    R16G16_UNORM = 57,
    R16G16_SNORM = 58,
    R16G16_USCALED = 59,
    R16G16_SSCALED = 60,
    R16_FLOAT = 61,
    R16_SINT = 62,
    R16_UINT = 63,
    R16_UNORM = 64,
    R16_SNORM = 65,
    R16_USCALED = 66,
    R16_SSCALED = 67,
    R11G11B10_FLOAT = 68,
    R10G10B10A2_UNORM = 69,
    R10G10B10A2_UNORM_SRGB = 70,
    R10G10B10A2_UINT = 71,
    R10G10B10_SNORM_A2_UNORM = 72,
    R10G10B10X2_USCALED = 73,
    B10G10R10A2_UNORM = 74,
    B10G10R10A2_UNORM_SRGB = 75,
    B10G10R10X2_UNORM = 76,
    R9G9B9E5_SHAREDEXP = 77,
    R8G8B8A8_SINT = 78,
    R8G8B8A8_UINT = 79,
    R8G8B8A8_UNORM = 80,
    R8G8B8A8_UNORM_SRGB = 81,
    R8G8B8A8_SNORM = 82,
    R8G8B8A8_USCALED = 83,
    R8G8B8A8_SSCALED = 84,
    R8G8B8X8_UNORM = 85,
    R8G8B8X8_UNORM_SRGB = 86,
    Unsupported = 87,
    B8G8R8A8_UNORM = 88,
    B8G8R8A8_UNORM_SRGB = 89,
    B8G8R8X8_UNORM = 90,
    B8G8R8X8_UNORM_SRGB = 91,
    R8G8B8_UNORM = 92,
    R8G8B8_SNORM = 93,
    R8G8B8_USCALED = 94,
    R8G8B8_SSCALED = 95,
    R8G8_SINT = 96,
    R8G8_UINT = 97,
    R8G8_UNORM = 98,
    R8G8_SNORM = 99,
    R8G8_USCALED = 100,
    R8G8_SSCALED = 101,
    R8_SINT = 102,
    R8_UINT = 103,
    R8_UNORM = 104,
    R8_SNORM = 105,
    R8_USCALED = 106,
    R8_SSCALED = 107,
    B5G6R5_UNORM = 108,
    B5G6R5_UNORM_SRGB = 109,
    B5G5R5A1_UNORM = 110,
    B5G5R5A1_UNORM_SRGB = 111,
    B5G5R5X1_UNORM = 112,
    B5G5R5X1_UNORM_SRGB = 113,
    R5G5_SNORM_B6_UNORM = 114,
    B4G4R4A4_UNORM = 115,
    B4G4R4A4_UNORM_SRGB = 116,
    R1_UNORM = 117,
    R1_UINT = 118,
    I32X32_FLOAT = 119,
    L32A32_FLOAT = 120,
    L32X32_FLOAT = 121,
    A32X32_FLOAT = 122,
    I24X8_UNORM = 123,
    L24X8_UNORM = 124,
    A24X8_UNORM = 125,
    I32_FLOAT = 126,
    L32_FLOAT = 127,
    A32_FLOAT = 128,
    L16A16_FLOAT = 129,
    L16A16_UNORM = 130,
    I16_FLOAT = 131,
    I16_UNORM = 132,
    L16_FLOAT = 133,
    L16_UNORM = 134,
    A16_FLOAT = 135,
    A16_UNORM = 136,
    L8A8_UNORM = 137,
    L8A8_UNORM_SRGB = 138,
    I8_UNORM = 139,
    L8_UNORM = 140,
    L8_UNORM_SRGB = 141,
    A8_UNORM = 142,
    P4A4_UNORM = 143,
    A4P4_UNORM = 144,
    P8_UNORM = 145,
    P2_UNORM = 146,
    BC1_UNORM = 147,
    BC2_UNORM = 148,
    BC3_UNORM = 149,
    BC4_UNORM = 150,
    BC5_UNORM = 151,
    BC7_UNORM = 152,
    BC1_UNORM_SRGB = 153,
    BC2_UNORM_SRGB = 154,
    BC3_UNORM_SRGB = 155,
    BC7_UNORM_SRGB = 156,
    BC4_SNORM = 157,
    BC5_SNORM = 158,
    BC6H_UF16 = 159,
    BC6H_SF16 = 160,
    BC1_RGB_UNORM = 161,
    BC1_RGB_UNORM_SRGB = 162,
    BLOCK8X4_UNORM = 163,
    YUYV = 164,
    R8G8_B8G8_UNORM = 165,
    G8R8_G8B8_UNORM = 166,
    UYVY = 167,
    PLANE_Y8 = 168,
    PLANE_U8 = 169,
    PLANE_V8 = 170,
    PLANE_U8V8 = 171,
};

constexpr uint32_t kDriverFormatCount = 172;

// How the bits of a format's first meaningful channel are read.
enum class ChannelType : uint8_t { None, Float, SInt, UInt, UNorm, SNorm, UScaled, SScaled };

struct SDriverFormatInfo {
    DriverFormat Format;
    uint16_t SurfaceFormat;  // The 9-bit code that surface states and vertex elements carry.
    uint16_t BitsPerElement; // An element is a block in the compressed formats and a pixel pair in the packed ones.
    uint8_t ChannelCount;    // Padding channels count.
    ChannelType Type;

    constexpr bool IsInteger() const { return Type == ChannelType::SInt || Type == ChannelType::UInt; }
};

// A value outside the enumeration is described as DriverFormat::None.
const SDriverFormatInfo& GetDriverFormatInfo(DriverFormat format);

inline SurfaceFormat ToSurfaceFormat(DriverFormat format)
{
    return static_cast<SurfaceFormat>(GetDriverFormatInfo(format).SurfaceFormat);
}

inline uint32_t GetBitsPerElement(DriverFormat format)
{
    return GetDriverFormatInfo(format).BitsPerElement;
}

// The depth formats that have a stencil channel, whichever of the two channels they expose.
constexpr bool HasStencil(DriverFormat format)
{
    return format >= DriverFormat::R32_FLOAT_X8X24 && format <= DriverFormat::X24_G8_UINT;
}

constexpr bool IsDepthFormat(DriverFormat format)
{
    return HasStencil(format) || format == DriverFormat::R32_FLOAT || format == DriverFormat::R16_UNORM;
}

// The formats stored in blocks of texels: 4 x 4, and 8 x 4 for the last.
constexpr bool IsBlockCompressedFormat(DriverFormat format)
{
    return format >= DriverFormat::BC1_UNORM && format <= DriverFormat::BLOCK8X4_UNORM;
}

// The formats in which two neighbouring pixels share two of their channels.
constexpr bool IsPixelPairFormat(DriverFormat format)
{
    return format >= DriverFormat::YUYV && format <= DriverFormat::UYVY;
}

} // namespace Orrin3D
