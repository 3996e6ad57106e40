#include "d3d10/blit/dxgi_blt_rules.h"

#include <algorithm>

namespace D3D10 {
namespace {

using Orrin3D::DriverFormat;

// Each target layout without alpha and the layout with alpha that it is written as.
struct SFormatPair {
    DriverFormat From, To;
};

constexpr SFormatPair kAlphaForms[] = {
    {DriverFormat::R8G8B8X8_UNORM, DriverFormat::R8G8B8A8_UNORM},
    {DriverFormat::R8G8B8X8_UNORM_SRGB, DriverFormat::R8G8B8A8_UNORM_SRGB},
    {DriverFormat::B8G8R8X8_UNORM, DriverFormat::B8G8R8A8_UNORM},
    {DriverFormat::B8G8R8X8_UNORM_SRGB, DriverFormat::B8G8R8A8_UNORM_SRGB},
};

// The formats that half floats are encoded into and decoded from as sRGB, each with its sRGB form. 10:10:10:2, B5G6R5
// and B5G5R5A1 have none in Direct3D, and the processor samples and renders none, so half floats convert to them and
// from them as plain normalized values.
constexpr SFormatPair kEncodedForms[] = {
    {DriverFormat::R8G8B8A8_UNORM, DriverFormat::R8G8B8A8_UNORM_SRGB},
    {DriverFormat::B8G8R8A8_UNORM, DriverFormat::B8G8R8A8_UNORM_SRGB},
    {DriverFormat::B8G8R8X8_UNORM, DriverFormat::B8G8R8X8_UNORM_SRGB},
};

// The sRGB formats whose bytes a copy with a plain partner keeps.
constexpr SFormatPair kCopiedSrgbForms[] = {
    {DriverFormat::R8G8B8A8_UNORM_SRGB, DriverFormat::R8G8B8A8_UNORM},
    {DriverFormat::B8G8R8A8_UNORM_SRGB, DriverFormat::B8G8R8A8_UNORM},
    {DriverFormat::B8G8R8X8_UNORM_SRGB, DriverFormat::B8G8R8X8_UNORM},
};

template <size_t kCount>
const SFormatPair* Find(const SFormatPair (&pairs)[kCount], DriverFormat format)
{
    for (const SFormatPair& pair : pairs) {
        if (pair.From == format) {
            return &pair;
        }
    }
    return nullptr;
}

template <size_t kCount>
DriverFormat Replace(const SFormatPair (&pairs)[kCount], DriverFormat format)
{
    const SFormatPair* pair = Find(pairs, format);
    return pair ? pair->To : format;
}

} // namespace

BlitRotation ToBlitRotation(DXGI_DDI_MODE_ROTATION rotation)
{
    switch (rotation) {
    case DXGI_DDI_MODE_ROTATION_ROTATE90:
        return BlitRotation::Quarter;
    case DXGI_DDI_MODE_ROTATION_ROTATE180:
        return BlitRotation::Half;
    case DXGI_DDI_MODE_ROTATION_ROTATE270:
        return BlitRotation::ThreeQuarters;
    default:
        return BlitRotation::None;
    }
}

SBlitFormats PairBlitFormats(DriverFormat source, DriverFormat destination)
{
    destination = Replace(kAlphaForms, destination);
    if (source == DriverFormat::R16G16B16A16_FLOAT) {
        return {source, Replace(kEncodedForms, destination)};
    }
    if (destination == DriverFormat::R16G16B16A16_FLOAT) {
        return {Replace(kEncodedForms, source), destination};
    }
    const bool sourceSrgb = Find(kCopiedSrgbForms, source) != nullptr;
    const bool destinationSrgb = Find(kCopiedSrgbForms, destination) != nullptr;
    if (sourceSrgb != destinationSrgb) {
        return {Replace(kCopiedSrgbForms, source), Replace(kCopiedSrgbForms, destination)};
    }
    return {source, destination};
}

std::array<SBlitVertex, 3> MakeBlitVertices(const D3D10_DDI_RECT& destination, const D3D10_DDI_RECT& source,
                                            BlitRotation rotation, bool normalised, uint32_t sourceWidth,
                                            uint32_t sourceHeight)
{
    const float width = normalised ? static_cast<float>(std::max(sourceWidth, 1u)) : 1.0f;
    const float height = normalised ? static_cast<float>(std::max(sourceHeight, 1u)) : 1.0f;
    const float left = static_cast<float>(source.left) / width, right = static_cast<float>(source.right) / width;
    const float top = static_cast<float>(source.top) / height, bottom = static_cast<float>(source.bottom) / height;
    // The source's corners in turn: each quarter turn moves every one of them on to the next destination corner.
    const std::array<std::array<float, 2>, 4> corners = {{{right, bottom}, {left, bottom}, {left, top}, {right, top}}};
    const uint32_t turn = static_cast<uint32_t>(rotation);
    const auto at = [&](uint32_t corner) { return corners[(corner + turn) % corners.size()]; };
    const auto x = [](int32_t value) { return static_cast<float>(value); };
    return {{
        {x(destination.right), x(destination.bottom), at(0)[0], at(0)[1]},
        {x(destination.left), x(destination.bottom), at(1)[0], at(1)[1]},
        {x(destination.left), x(destination.top), at(2)[0], at(2)[1]},
    }};
}

uint32_t BlitSampleMask(uint32_t sampleCount)
{
    switch (sampleCount) {
    case 2:
    case 4:
    case 8:
        return (1u << sampleCount) - 1;
    default:
        return 1;
    }
}

} // namespace D3D10
