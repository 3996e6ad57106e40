// The sizes and ranges of one processor. The defaults written here are Welk's; LoadHardwareDescription adapts them.
#pragma once

#include "orrin3d/hardware/hardware_limits.h"
#include "platform/adapter_info.h"

#include <algorithm>

namespace Orrin3D {

// Both ends are included.
template <typename T>
struct SRange {
    T Min = 0;
    T Max = 0;

    constexpr bool Contains(T value) const { return Min <= value && value <= Max; }
    constexpr T Clamp(T value) const { return std::max(Min, std::min(value, Max)); }
    bool operator==(const SRange&) const = default;
};
using SCountRange = SRange<uint32_t>;

// The limits that differ between the variants of a generation. The thread configuration's words that nothing reads
// are not kept.
struct SPlatformLimits {
    SCountRange VertexThreads = {1, 60};
    SCountRange HullThreads;
    SCountRange HullInstances;
    SCountRange DomainThreads;
    SCountRange GeometryThreads = {1, 60};
    SCountRange PixelThreads = {4, 60};
    SCountRange PixelThreadsWithScratch = {4, 60};
    SCountRange ComputeThreads = {0, 60};
    SCountRange ComputeUrbUnits = {0, 512}; // Each is one register.

    // In bytes.
    uint32_t UrbRowSize = 128;
    uint32_t UrbUnitSize = 32;
    uint32_t UrbSize = 64 * 1024;
    uint32_t SharedMemoryGranularity = 0;
    uint32_t ComputeScratchBudget = 0;
    uint32_t ScratchAlignment = 1024;

    SHardwareLimits Compiler;
};

struct SStageUrbLimits {
    SCountRange Entries;
    SCountRange EntrySize; // In rows.
};

struct SHardwareDescription {
    // Bindings.
    uint32_t RenderTargetCount = 8;
    uint32_t SamplerCount = 16;
    uint32_t SamplerCountGranularity = 4;
    uint32_t BindingTableEntryCount = 256;
    uint32_t PrefetchedBindingTableEntryCount = 16;
    uint32_t BindingTablePointerLimit = 0x2000000;
    uint32_t VertexBufferCount = 33;
    uint32_t VertexElementCount = 34;
    uint32_t MaxVertexBufferPitch = 2048;
    uint32_t StreamOutputBufferCount = 4;
    uint32_t MaxStreamOutputPitch = 0;
    uint32_t PushedConstantBufferCount = 4; // For each stage that the generation has.
    SCountRange ConstantReadLength = {0, 32};

    // Surfaces and samplers.
    uint32_t MaxSurfaceExtent = 8192; // Of 1D, 2D and cube surfaces.
    uint32_t MaxVolumeExtent = 2048;
    uint32_t MaxArraySize = 512;
    uint32_t MaxMipLevel = 13;
    uint32_t MaxBufferElement = 0x3FFFFFF;
    uint32_t MaxSurfacePitch = 128 * 1024;
    SCountRange Anisotropy = {1, 16};
    SRange<float> Lod = {0.0f, 13.0f};
    SRange<float> LodBias = {-16.0f, 15.99f};
    SCountRange TextFilterExtent = {1, 7};

    // Rasterization.
    uint32_t ViewportCount = 16;
    uint32_t UserClipPlaneCount = 8;
    SRange<int32_t> DrawingRectangle = {0, 8191};
    SRange<int32_t> DrawingOrigin = {-8192, 8191};
    SRange<int32_t> Scissor = {0, 8191};
    SRange<int32_t> DepthCoordinateOffset = {-8192, 8191};
    float GuardbandSize = 16384.0f;
    SRange<float> Guardband = {-16384.0f, 16383.0f};
    SRange<float> LineWidth = {0.0f, 7.9921875f};
    SRange<float> PointWidth = {0.125f, 255.875f};
    uint32_t PaletteDwordCount = 256;
    uint32_t StipplePatternDwordCount = 32;
    uint32_t MaxStippleOffset = 31;
    uint32_t MaxLineStippleRepeat = 256;
    uint32_t MaxDitherOffset = 3;
    uint32_t AttributeCount = 32;
    uint32_t SwizzledAttributeCount = 16;
    SCountRange AttributeReadLength = {1, 16};

    // Tessellation.
    SCountRange ControlPoints;
    SRange<float> MaxOddTessellationFactor;
    SRange<float> MaxEvenTessellationFactor;

    // The unified return buffer (URB).
    SCountRange UrbReadOffset = {0, 63};
    SCountRange UrbReadLength = {1, 63};
    SStageUrbLimits VertexUrb = {{24, 256}, {1, 5}};
    SStageUrbLimits HullUrb;
    SStageUrbLimits DomainUrb;
    SStageUrbLimits GeometryUrb = {{0, 256}, {1, 5}};
    uint32_t UrbEntryGranularity = 4;
    uint32_t SmallUrbEntrySize = 0; // Entries of up to this many rows come in multiples of SmallUrbEntryGranularity.
    uint32_t SmallUrbEntryGranularity = 0;
    uint32_t UrbChunkSize = 0;
    uint32_t PushConstantLimit = 0;
    uint32_t HullSemaphoreDwordCount = 0;
    uint32_t GeometrySemaphoreDwordCount = 0;

    // Kernels.
    uint32_t MaxDispatchRegisterStart = 127;
    uint32_t KernelPaddingCount = 64; // Twice as many zero bytes follow each kernel, for the prefetcher.
    SCountRange ThreadsPerThreadGroup;
    SCountRange ComputeScratchSize = {1024, 12288};
    uint32_t CounterBufferUnits = 64;

    // Alignments of indirect state, in bytes.
    uint32_t StateAlignment = 32;             // Of all that is not named below.
    uint32_t OutputMergerStateAlignment = 64; // Blend, depth-stencil and colour-calculator state.
    uint32_t ClipViewportAlignment = 32;

    SPlatformLimits Platform;
};

// The description of the adapter's generation, with the adapter's configuration applied.
SHardwareDescription LoadHardwareDescription(const Platform::SAdapterInfo& adapter);
SHardwareDescription LoadWelkHardwareDescription(const Platform::SAdapterInfo& adapter);
SHardwareDescription LoadRyssHardwareDescription(const Platform::SAdapterInfo& adapter);

} // namespace Orrin3D
