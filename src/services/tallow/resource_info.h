// Creates and reads the resource-info object of an allocation. The object goes to the allocate callback as the
// allocation's private data and comes back with its layout filled in; only then are pitches, sizes and offsets valid.
// Plain properties (type, format, dimensions, pitches, sizes, client words) are read from the record's fields.
#pragma once

#include "platform/resource_info_record.h"

#include <memory>

namespace Tallow {

struct ResourceInfoDescriptor {
    ResourceType Type;
    Tallow::Format Format;
    SResourceFlags Flags;
    Tallow::SamplePattern SamplePattern;
    uint32_t SampleCount; // 0 counts as 1.
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t HighestMipLevel;
    uint32_t ArraySize;
    uint64_t ClientValue3;
    uint32_t ClientWord4;
    uint32_t ClientWord1;
    uint32_t ClientWord5;
    uint32_t ClientWord2;
};

struct ResourceInfoDestroy {
    void operator()(ResourceInfo* info) const;
};
using ResourceInfoPtr = std::unique_ptr<ResourceInfo, ResourceInfoDestroy>;

// Null for a description that makes no surface, and without memory. A hierarchical-depth or auxiliary surface is
// described by the surface that it accompanies.
ResourceInfoPtr ResourceInfoCreate(const ResourceInfoDescriptor& descriptor);
ResourceInfoPtr ResourceInfoClone(const ResourceInfo& info);

constexpr uint32_t ResourceInfoGetObjectSize()
{
    return sizeof(ResourceInfo);
}

enum class TileMode : uint32_t { X = 0, Y = 1, Linear = 2 };

constexpr TileMode ResourceInfoGetTileMode(const ResourceInfo& info)
{
    if (info.Flags.Placement & Placement::TiledX) {
        return TileMode::X;
    }
    return info.Flags.Placement & Placement::TiledY ? TileMode::Y : TileMode::Linear;
}

// Whether a lock of the allocation may ask to discard it.
bool ResourceInfoAllowsDiscard(const ResourceInfo& info);

// Round up to the unit after making room for interleaved samples.
uint32_t AlignWidth(uint32_t width, uint32_t unit, uint32_t samples);
uint32_t AlignHeight(uint32_t height, uint32_t unit, uint32_t samples);

// Fills in the alignment units unless they are set.
void ChooseAlignment(ResourceInfo& info);

// The aligned size of a mip level.
uint32_t ResourceInfoGetMipWidth(const ResourceInfo& info, uint32_t level);
uint32_t ResourceInfoGetMipHeight(const ResourceInfo& info, uint32_t level);

struct OffsetRequest {
    uint32_t ArrayIndex = 0;
    uint32_t MipLevel = 0;
    uint32_t Slice = 0;    // Of a volume.
    uint32_t CubeFace = 0; // Of a cube.
};

struct SSubresourceOffset {
    // As the CPU sees a locked allocation, in which tiles appear as plain rows.
    uint32_t LockOffset;
    uint32_t LockPitch;
    uint32_t SliceSize; // Of level 0 of a volume, otherwise 0.

    // As the graphics processor sees it: the tile that holds the first element, and the bytes and rows into that tile.
    uint32_t RenderOffset;
    uint32_t X;
    uint32_t Y;
};

SSubresourceOffset ResourceInfoGetOffset(const ResourceInfo& info, const OffsetRequest& request);

} // namespace Tallow
