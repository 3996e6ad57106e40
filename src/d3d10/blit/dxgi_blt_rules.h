// What the presentation blit decides by its arguments alone: the formats of both views, the corners, the samples.
#pragma once

#include "orrin3d/hardware/driver_format.h"
#include "platform/ddi/dxgi.h"
#include "platform/ddi/states.h"

#include <array>

namespace D3D10 {

// Quarter turns clockwise.
enum class BlitRotation : uint32_t { None, Quarter, Half, ThreeQuarters };

BlitRotation ToBlitRotation(DXGI_DDI_MODE_ROTATION rotation);

namespace BltFlag {
constexpr uint32_t Resolve = 0x1;
constexpr uint32_t Present = 0x8;
} // namespace BltFlag

struct SBlitFormats {
    Orrin3D::DriverFormat Source;
    Orrin3D::DriverFormat Destination;

    bool operator==(const SBlitFormats&) const = default;
};

// The formats in which both sides are viewed. A target without alpha is written as its form with alpha. Half floats
// meet the 8-bit and the small packed formats in their sRGB forms, so that linear content is encoded on the way; any
// other pair where one side alone is sRGB copies the bytes unchanged.
SBlitFormats PairBlitFormats(Orrin3D::DriverFormat source, Orrin3D::DriverFormat destination);

struct SBlitVertex {
    float X, Y, U, V;
};

// The three corners of the destination rectangle with the source coordinates that land on them. They are normalised
// by the source's size when `normalised`, and else stay in texels.
std::array<SBlitVertex, 3> MakeBlitVertices(const D3D10_DDI_RECT& destination, const D3D10_DDI_RECT& source,
                                            BlitRotation rotation, bool normalised, uint32_t sourceWidth,
                                            uint32_t sourceHeight);

// The sample mask with which a target of this many samples is written; all of them for 2, 4 and 8.
uint32_t BlitSampleMask(uint32_t sampleCount);

} // namespace D3D10
