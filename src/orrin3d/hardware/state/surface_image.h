#pragma once

#include "orrin3d/hardware/command.h"

#include <algorithm>

namespace Orrin3D {

// Surface states and binding tables travel in the command buffer, each behind a tag that tells the kernel-mode driver
// where in the batch's state area it belongs. Those offsets are in units of 32 bytes.
inline constexpr uint32_t kStateAreaAlignment = 32;

// Followed by one word for each entry: the offset of a surface state.
struct BindingTableTag : CCommand<2> {
    static constexpr SField StateOffset = Bits(1, 15, 0);
    static constexpr SField EntryCount = Bits(1, 31, 16);
    constexpr BindingTableTag() : CCommand{TagHeader(PipelinedStateHeader(0xFE, 0), kWordCount)} {}
};

enum class SurfacePlane : uint32_t { Whole, Luma, FirstChroma, SecondChroma };

struct SurfaceTag : CCommand<4> {
    static constexpr SField StateOffset = Bits(1, 15, 0);
    static constexpr SField AllocationIndex = Bits(1, 31, 16);
    static constexpr SField ResourceOffset = Word(2);
    static constexpr SField AuxAllocationIndex = Bits(3, 19, 4); // Ryss only.
    static constexpr SField Plane = Bits(3, 2, 1);
    static constexpr SField IsTarget = Bit(3, 0);
    constexpr SurfaceTag() : CCommand{TagHeader(PipelinedStateHeader(0xFF, 0), kWordCount)} {}
};

enum class SurfaceType : uint32_t { OneD, TwoD, ThreeD, Cube, Buffer, StructuredBuffer, Null = 7 };

inline constexpr uint32_t kFullyCached = 3; // As cache control.

// A surface state. These fields are common; the generations' own follow. Sizes and the pitch are stored less one.
struct SurfaceStateWords : CCommand<8> {
    static constexpr SField Type = Bits(0, 31, 29);
    static constexpr SField Format = Bits(0, 26, 18);
    static constexpr SField VerticalLineStride = Bit(0, 12);
    static constexpr SField VerticalLineStrideOffset = Bit(0, 11);
    static constexpr SField CubeFaces = Bits(0, 5, 0); // Face 0 is the highest bit.
    static constexpr SField BaseAddress = Word(1);
    static constexpr SField Depth = Bits(3, 31, 21);
    static constexpr SField SamplePattern = Bits(4, 2, 0);
    static constexpr SField OffsetX = Bits(5, 31, 25); // In fours.
    static constexpr SField OffsetY = Bits(5, 23, 20); // In twos.
    static constexpr SField CacheControl = Bits(5, 17, 16);
};

// A buffer's element count, less one, is spread over the width, the height and the depth.
struct SBufferSizeFields {
    SField Low, Middle, High;
};

struct WelkSurfaceFields {
    static constexpr SField MipLayout = Bit(0, 10);
    static constexpr SField CubeCornerAveraging = Bit(0, 9);
    static constexpr SField Height = Bits(2, 31, 19);
    static constexpr SField Width = Bits(2, 18, 6);
    static constexpr SField MipCountOrLevel = Bits(2, 5, 2); // The levels beyond the first; of a target, its level.
    static constexpr SField Pitch = Bits(3, 19, 3);
    static constexpr SField Tiled = Bit(3, 1);
    static constexpr SField TileWalkY = Bit(3, 0);
    static constexpr SField FirstMip = Bits(4, 31, 28);
    static constexpr SField FirstSlice = Bits(4, 27, 17);
    static constexpr SField ViewExtent = Bits(4, 16, 8);
    static constexpr SField SampleCountLog2 = Bits(4, 6, 4);
    static constexpr SField VerticalAlign4 = Bit(5, 24);
    static constexpr SBufferSizeFields BufferSize = {Bits(2, 12, 6), Height, Bits(3, 27, 21)};
};

struct RyssSurfaceFields {
    static constexpr SField IsArray = Bit(0, 28);
    static constexpr SField VerticalAlignment = Bits(0, 17, 16);
    static constexpr SField HorizontalAlign8 = Bit(0, 15);
    static constexpr SField Tiled = Bit(0, 14);
    static constexpr SField TileWalkY = Bit(0, 13);
    static constexpr SField SingleMipSpacing = Bit(0, 10);
    static constexpr SField Height = Bits(2, 29, 16);
    static constexpr SField Width = Bits(2, 13, 0);
    static constexpr SField Pitch = Bits(3, 18, 0);
    static constexpr SField FirstSlice = Bits(4, 28, 18);
    static constexpr SField ViewExtent = Bits(4, 17, 7);
    static constexpr SField InterleavedSamples = Bit(4, 6);
    static constexpr SField SampleCountLog2 = Bits(4, 5, 3);
    static constexpr SField FirstMip = Bits(5, 7, 4);
    static constexpr SField MipCountOrLevel = Bits(5, 3, 0);
    static constexpr SField AuxAddress = Bits(6, 31, 12);
    static constexpr SField AuxPitch = Bits(6, 11, 3); // In 128 bytes, less one.
    static constexpr SField AuxEnable = Bit(6, 0);
    static constexpr SField ClearColor = Bits(7, 31, 28); // Red is the highest bit.
    static constexpr SField MinLod = Bits(7, 11, 0);      // With 8 bits of fraction.
    static constexpr SBufferSizeFields BufferSize = {Bits(2, 6, 0), Height, Bits(3, 27, 21)};
    static constexpr SBufferSizeFields LongBufferSize = {Bits(2, 6, 0), Height, Bits(3, 30, 21)}; // Raw and structured.
};

// A resource's own minimum level of detail as RyssSurfaceFields::MinLod holds it, to the nearest step of its fraction.
// Its whole part is the first level that may be read, and a clamp any way past a whole level leaves that level out
// where it is a view's last (Direct3D 11.3, 5.8.4, 5.8.5), so a fraction is never rounded into a whole number.
constexpr uint32_t RyssMinLodCode(float lod)
{
    constexpr uint32_t kSteps = 256;
    const auto whole = static_cast<uint32_t>(lod);
    const auto nearest = static_cast<uint32_t>(lod * static_cast<float>(kSteps) + 0.5f);
    if (static_cast<float>(whole) == lod) {
        return nearest;
    }
    return std::clamp(nearest, whole * kSteps + 1, whole * kSteps + kSteps - 1);
}

// A surface state with its tag, as it is written into the command buffer.
struct SSurfaceImage {
    SurfaceTag Tag;
    SurfaceStateWords State;

    constexpr void SetBufferSize(const SBufferSizeFields& fields, uint32_t elementCount)
    {
        const uint32_t last = elementCount - 1;
        State.Set(fields.Low, last);
        State.Set(fields.Middle, last >> fields.Low.Width);
        State.Set(fields.High, last >> (fields.Low.Width + fields.Middle.Width));
    }

    bool operator==(const SSurfaceImage&) const = default;
};
static_assert(sizeof(SSurfaceImage) == 48);

} // namespace Orrin3D
