// The private data of every allocation. The driver describes the surface; the kernel-mode driver adds its layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tallow {

enum class ResourceType : uint32_t {
    Texture1D = 1,
    Texture2D = 2,
    Texture3D = 3,
    Cube = 4,
    Scratch = 5, // A linear buffer for the driver's own use.
    Buffer = 6,
    // Only other clients create these, but their allocations can be opened.
    Primary = 8,
    Cursor = 11,
    Overlay = 16,
    Staging2D = 26,
};

// Only a format's class and size matter to a layout; the named ones also tell another device what a shared surface is.
enum class Format : uint32_t {
    Invalid = 0,
    Generic8 = 1,
    Generic16 = 2,
    Generic24 = 3,
    Generic32 = 4,
    Generic48 = 5,
    Generic64 = 6,
    Generic96 = 7,
    Generic128 = 8,
    FirstCompressed = 9,
    Compressed8x4 = 18, // The last compressed format; the others have blocks of 4 by 4.
    FirstPlanar = 19,
    FirstPackedVideo = 35,
    LastPackedVideo = 38,
    B8G8R8X8Unorm = 39,
    B8G8R8X8UnormSrgb = 40,
    R16G16B16A16Float = 49,
    B8G8R8A8Unorm = 53,
    B8G8R8A8UnormSrgb = 54,
    R10G10B10A2Unorm = 55,
    R8G8B8A8Unorm = 57,
    R8G8B8A8UnormSrgb = 58,
    R32Uint = 71,
    B5G6R5Unorm = 73,
    B5G5R5A1Unorm = 75,
    R8Unorm = 90,
    R8Uint = 93,
    Last = 95,
};

constexpr bool IsCompressed(Format format)
{
    return format >= Format::FirstCompressed && format <= Format::Compressed8x4;
}
constexpr bool IsPackedVideo(Format format)
{
    return format >= Format::FirstPackedVideo && format <= Format::LastPackedVideo;
}

enum class SamplePattern : uint32_t { Single = 0, Standard = 1, Center = 2 };

namespace Placement {
enum : uint32_t {
    TiledX = 0x1,
    TiledY = 0x2,
    Linear = 0x4,
    TilingMask = TiledX | TiledY | Linear,
    MipsBelow = 0x10, // The layout's mark for where the smaller mip levels lie.
    MipsRight = 0x20,
    Shared = 0x100,
    Compressed = 0x200,
    NonLocalOnly = 0x2000,
    LocalOnly = 0x4000,
    SystemMemory = 0x8000,
    Cacheable = 0x20000,
};
}

namespace Usage {
enum : uint32_t {
    VertexBuffer = 0x1,
    IndexBuffer = 0x2,
    ConstantBuffer = 0x4,
    InterlacedScan = 0x8,
    Texture = 0x10,
    RenderTarget = 0x20,
    Auxiliary = 0x40, // Compression control or multisample control.
    Depth = 0x100,
    SeparateStencil = 0x200,
    HierarchicalDepth = 0x400,
    StreamOutput = 0x800,
    Video = 0x1000,
    MotionCompensation = 0x2000,
    CommandBuffer = 0x4000,
    Overlay = 0x8000,
    FlipChain = 0x10000,
    NoRestriction = 0x20000,
    FlatState = 0x100000,
    ScratchSpace = 0x200000,
    StateHeap = 0x400000,
    FencePage = 0x800000,
    Presentable = 0x1000000,
};
}

// Marks by which a surface asks for the larger base alignment of a workaround.
namespace AlignmentMark {
enum : uint32_t { First32K = 0x1, Second32K = 0x2, To512K = 0x4 };
}

enum class LayoutMark : uint32_t { None = 0, TiledX = 2, TiledY = 4, Linear = 8 };

struct SResourceFlags {
    uint32_t Placement;
    uint32_t Usage;
    uint32_t AlignmentMarks;
};

inline constexpr uint32_t kMaxMipCount = 15;

// Where the mip levels of the first slice of a 1D, 2D or cube surface begin: a byte column and a row each.
struct SArrayPlacement {
    uint32_t LockArrayPitch;
    uint32_t RenderArrayPitch;
    uint32_t MipColumn[kMaxMipCount];
    uint32_t MipRow[kMaxMipCount];
};

// The same for a volume, in which level n lays 2^n slices side by side.
struct SVolumePlacement {
    uint32_t SliceSize;
    uint32_t MipRow[kMaxMipCount];
    uint32_t MipColumn[kMaxMipCount];
};

struct STileShape {
    uint32_t WidthInBytes;
    uint32_t HeightInRows;
    uint32_t Size; // Zero for a linear surface.
    uint32_t MaxPitch;
};

struct ResourceInfo {
    uint32_t ClientId;
    ResourceType Type;
    Tallow::Format Format;
    uint32_t BitsPerElement;
    SResourceFlags Flags;
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t HighestMipLevel;
    uint32_t ArraySize; // Of a cube surface, in cubes.
    Tallow::SamplePattern SamplePattern;
    uint32_t SampleCount;

    // From here to the layout mark: the kernel-mode driver's.
    uint32_t ArraySpacingLod0;
    uint32_t BaseAlignment;
    uint32_t HAlign;
    uint32_t VAlign;
    uint32_t LockPitch;
    uint32_t RenderPitch;
    uint32_t TilePitch;
    uint32_t LockSize;
    uint32_t RenderSize;
    uint32_t Size;
    union {
        SArrayPlacement Array;
        SVolumePlacement Volume;
    };
    uint8_t Reserved0[592];
    STileShape Tile;
    Tallow::LayoutMark LayoutMark;
    uint8_t Reserved1[28];

    uint32_t ClientWord1; // The legacy format code.
    uint32_t Reserved2;
    uint32_t ClientWord2; // 1 for a rotated primary.
    uint16_t Reserved3;
    uint16_t VersionStamp;
    uint64_t ClientValue3; // A primary's refresh rate: numerator low, denominator high.
    uint32_t ClientWord4;
    uint32_t ClientWord5; // A primary's video-present source.
    uint8_t Reserved4[32];
};

static_assert(sizeof(ResourceInfo) == 928);
static_assert(offsetof(ResourceInfo, Width) == 28 && offsetof(ResourceInfo, ArraySpacingLod0) == 56);
static_assert(offsetof(ResourceInfo, Array.MipRow) == 164 && offsetof(ResourceInfo, Volume.MipColumn) == 160);
static_assert(offsetof(ResourceInfo, Tile) == 816 && offsetof(ResourceInfo, ClientWord1) == 864);
static_assert(offsetof(ResourceInfo, VersionStamp) == 878 && offsetof(ResourceInfo, ClientWord5) == 892);

} // namespace Tallow
