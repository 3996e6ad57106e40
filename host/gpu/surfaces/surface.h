#pragma once

#include <algorithm>
#include <span>

#include "host/gpu/generation.h"
#include "host/gpu/surfaces/format.h"

namespace Host::Gpu {

enum class SurfaceType : uint8_t { Texture1D, Texture2D, Texture3D, Cube, Buffer, StructuredBuffer, Null = 7 };
enum class Tiling : uint8_t { Linear, X, Y };

// Levels and slices count from the resource's first, not the view's. A slice is an array element, a cube face or a
// depth slice of a volume.
struct STexelAddress {
    uint32_t X = 0;
    uint32_t Y = 0;
    uint32_t Slice = 0;
    uint32_t Level = 0;
    uint32_t Sample = 0;
};

// A surface state over its memory. The fixed functions can fill one in for a depth buffer, to share the layout.
struct SSurface {
    SurfaceType Type = SurfaceType::Null;
    uint32_t FormatCode = 0;

    std::span<uint8_t> Allocation;
    uint32_t Offset = 0; // of the surface in the allocation; tile-aligned when tiled
    uint32_t Pitch = 0;  // bytes a row, or an element of a buffer
    Tiling Tiles = Tiling::Linear;
    uint32_t OriginX = 0; // pixels and rows from the offset
    uint32_t OriginY = 0;

    uint32_t Width = 0; // of level 0; the element count of a buffer
    uint32_t Height = 1;
    uint32_t Depth = 1; // of a volume, else the view's number of array elements or cubes
    uint32_t FirstSlice = 0;
    uint32_t TargetSlices = 1; // that a render target has from the first on
    bool Arrayed = false;

    uint32_t FirstLevel = 0;
    uint32_t LevelField = 0; // to the sampler the last level after the first; to all others the level itself
    float MinLod = 0;

    uint32_t Samples = 1;
    uint32_t SamplePattern = 0;
    bool InterleavesSamples = false; // within each slice; else every sample is a slice of its own

    uint32_t AlignX = 4;
    uint32_t AlignY = 2;
    uint32_t SlicePadding = 0;    // rows between slices, beyond levels 0 and 1
    bool SlicesArePacked = false; // slices are only as high as level 0

    bool IsBuffer() const { return Type == SurfaceType::Buffer || Type == SurfaceType::StructuredBuffer; }
    uint32_t LevelWidth(uint32_t level) const { return std::max(Width >> level, 1u); }
    uint32_t LevelHeight(uint32_t level) const { return std::max(Height >> level, 1u); }

    // How many slices the view has at a level.
    uint32_t SliceCount(uint32_t level) const;
    // Whether the resource's own clamp on its levels leaves the view's level unread, as if outside the texture.
    bool IsLevelCutOff(uint32_t level) const;

    // Where a texel lies in the two-dimensional arrangement of all levels, slices and samples, in pixels and rows.
    std::array<uint32_t, 2> PositionOf(const STexelAddress& address) const;

    // Both fault if the bytes are outside the allocation; keeping inside the surface is up to the caller.
    std::span<uint8_t> BytesAt(uint64_t offset, uint32_t size) const;
    std::span<uint8_t> ElementAt(const STexelAddress& address, uint32_t elementSize) const;

    Texel Read(const STexelAddress& address) const;
    // By a format looked up before; a block format decodes the texel from its block.
    Texel Read(const STexelAddress& address, const SFormat& format) const;
    void Write(const STexelAddress& address, const Texel& texel, uint32_t writeMask = 0xF) const;
};

// `allocation` and `offset` are what the state's address tag names.
SSurface DecodeSurface(Generation generation, std::span<const uint32_t, 8> state, std::span<uint8_t> allocation,
                       uint32_t offset);

} // namespace Host::Gpu
