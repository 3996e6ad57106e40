/*
 * Works out what each surface format can be used for. Describe derives the attributes from a
 * driver format's channel type, size and place in the enum, with short lists for what these cannot
 * tell. BuildTable runs it over all driver formats once, and GetFormatAttributes looks up the
 * result and adjusts a copy for the generation. The range comparisons depend on the order of
 * DriverFormat, so a change to that enum must be checked against them.
 */
#include "orrin3d/hardware/format_attributes.h"

#include "orrin3d/hardware/driver_format.h"

#include <algorithm>
#include <array>

namespace Orrin3D {
namespace {

using enum DriverFormat;

// Being listed here gives CanBlend and, through it, CanBeTarget. Integer formats are absent
// because Describe admits them as targets by a separate rule.
constexpr DriverFormat kBlendedTargets[] = {
    R32G32B32A32_FLOAT,
    R32G32_FLOAT,
    R32_FLOAT,
    R16G16B16A16_FLOAT,
    R16G16B16A16_UNORM,
    R16G16B16A16_SNORM,
    R16G16_FLOAT,
    R16G16_UNORM,
    R16G16_SNORM,
    R16_FLOAT,
    R16_UNORM,
    R16_SNORM,
    R11G11B10_FLOAT,
    R10G10B10A2_UNORM,
    B10G10R10A2_UNORM,
    B10G10R10A2_UNORM_SRGB,
    R8G8B8A8_UNORM,
    R8G8B8A8_UNORM_SRGB,
    R8G8B8A8_SNORM,
    B8G8R8A8_UNORM,
    B8G8R8A8_UNORM_SRGB,
    R8G8_UNORM,
    R8G8_SNORM,
    R8_UNORM,
    R8_SNORM,
    A8_UNORM,
    B5G6R5_UNORM,
    B5G6R5_UNORM_SRGB,
    B5G5R5A1_UNORM,
    B5G5R5A1_UNORM_SRGB,
    B5G5R5X1_UNORM,
    B5G5R5X1_UNORM_SRGB,
    B4G4R4A4_UNORM,
    B4G4R4A4_UNORM_SRGB,
};

// Formats with plain channels that vertices cannot have.
constexpr DriverFormat kSurfaceOnlyFormats[] = {
    R32G32B32X32_FLOAT,     R16G16B16X16_UNORM,  R16G16B16X16_FLOAT,  R10G10B10A2_UNORM_SRGB,
    B10G10R10A2_UNORM_SRGB, B10G10R10X2_UNORM,   R9G9B9E5_SHAREDEXP,  R8G8B8A8_UNORM_SRGB,
    R8G8B8X8_UNORM,         R8G8B8X8_UNORM_SRGB, B8G8R8A8_UNORM_SRGB, B8G8R8X8_UNORM_SRGB,
};

// The targets that a shader cannot write through a typed view, apart from the packed 16-bit ones.
constexpr DriverFormat kTargetsWithoutTypedAccess[] = {B10G10R10A2_UNORM_SRGB, R8G8B8A8_UNORM_SRGB,
                                                       B8G8R8A8_UNORM_SRGB};

template <size_t kCount>
bool IsIn(const DriverFormat (&formats)[kCount], DriverFormat format)
{
    return std::ranges::find(formats, format) != std::end(formats);
}

bool IsPacked16Bit(DriverFormat format)
{
    return format >= B5G6R5_UNORM && format <= B4G4R4A4_UNORM_SRGB;
}

// Doubles, scaled integers, 32-bit normalized channels and three narrow channels are for vertices alone.
bool IsVertexOnly(const SDriverFormatInfo& info)
{
    const bool isNormalized = info.Type == ChannelType::UNorm || info.Type == ChannelType::SNorm;
    // The sizes 24 and 48 are three channels of 8 or 16 bits. Three 32-bit channels make 96 and
    // are not caught by them.
    return info.Format <= R64_FLOAT || info.Type == ChannelType::UScaled || info.Type == ChannelType::SScaled ||
           (isNormalized && info.Format < R32_FLOAT_X8X24) || info.BitsPerElement == 24 || info.BitsPerElement == 48;
}

// The order of the assignments matters, since later attributes are built from earlier ones.
SFormatAttributes Describe(const SDriverFormatInfo& info)
{
    const DriverFormat format = info.Format;
    const bool has32BitChannels = format >= R32G32B32A32_FLOAT && format <= R32_SSCALED;
    // Narrow means at most 8 bits a channel on average: R8G8B8A8 has 32 <= 8 * 4, while R16 has 16
    // > 8. The 10-bit formats also have 32 bits in four channels and would pass, so they are
    // excluded by name.
    const bool isNarrowUNorm = info.Type == ChannelType::UNorm && info.BitsPerElement <= 8 * info.ChannelCount &&
                               format != R10G10B10A2_UNORM && format != B10G10R10A2_UNORM &&
                               format != B10G10R10A2_UNORM_SRGB;

    SFormatAttributes attributes;
    attributes.ElementSize = static_cast<uint8_t>(info.BitsPerElement / 8);
    attributes.CanSample = !IsVertexOnly(info);
    attributes.CanFilter = attributes.CanSample && !info.IsInteger();
    attributes.CanBlend = IsIn(kBlendedTargets, format);
    attributes.CanFetchVertices = format <= R8_SSCALED && !HasStencil(format) && !IsIn(kSurfaceOnlyFormats, format);
    // Integer targets cannot blend, so they qualify by being fetchable as vertices without having
    // three channels.
    attributes.CanBeTarget =
        attributes.CanBlend || (info.IsInteger() && attributes.CanFetchVertices && info.ChannelCount != 3);
    attributes.CanStreamOut = has32BitChannels && attributes.CanSample && attributes.CanFetchVertices;
    attributes.CanAccessTyped =
        attributes.CanBeTarget && !IsPacked16Bit(format) && !IsIn(kTargetsWithoutTypedAccess, format);
    attributes.HasFloatAlphaTest = attributes.CanBlend && !isNarrowUNorm;
    return attributes;
}

// Where several driver formats share a surface format, the first one describes it.
std::array<SFormatAttributes, kSurfaceFormatCount> BuildTable()
{
    std::array<SFormatAttributes, kSurfaceFormatCount> table;
    // Counting down makes the lowest code write last, which is how the first format wins. Code 0
    // is skipped, and surface formats that no driver format names keep the defaults, with every
    // ability false.
    for (uint32_t code = kDriverFormatCount - 1; code != 0; --code) {
        const SDriverFormatInfo& info = GetDriverFormatInfo(static_cast<DriverFormat>(code));
        if (info.Format != Unsupported) {
            table[static_cast<size_t>(info.SurfaceFormat)] = Describe(info);
        }
    }
    return table;
}

} // namespace

SFormatAttributes GetFormatAttributes(Platform::Generation generation, SurfaceFormat format)
{
    // Built on the first call; the language makes this initialization happen once even when
    // threads race for it.
    static const std::array<SFormatAttributes, kSurfaceFormatCount> kTable = BuildTable();
    SFormatAttributes attributes = kTable[static_cast<size_t>(format) % kSurfaceFormatCount];
    // This changes the copy, so the shared table stays independent of the generation. It can only
    // take the ability away, never grant it.
    attributes.CanAccessTyped &= generation != Platform::Generation::Welk;
    return attributes;
}

} // namespace Orrin3D
