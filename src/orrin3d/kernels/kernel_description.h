#pragma once

#include "orrin3d/hardware/shader_stage.h"

#include <array>
#include <cstdint>

namespace Orrin3D {

// Where a kernel expects its surfaces in its binding table: the first entry of each group that it has.
struct SBindingLayout {
    uint32_t EntryCount = 0;
    uint32_t FirstResource = 0;
    uint32_t FirstConstantBuffer = 0;
    uint32_t FirstUnorderedAccess = 0; // Two entries for each view: its own and its counter's.
    uint32_t FirstRenderTarget = 0;
    uint32_t Rasterizer = 0;          // Pixel: the entry of the rasterizer's sample queries; 0 where there is none.
    uint32_t FirstTraceBuffer = 0;    // The buffer of an instrumented kernel, then its counter.
    uint32_t FirstStreamCounter = 0;  // Welk: the vertex counters of the stream-output buffers in use,
    uint32_t FirstStreamElement = 0;  // and one surface for each element that is streamed out.
    uint32_t SharedMemory = 0;        // Welk compute: the one surface of every group's shared memory.
    uint32_t ThreadMemory = 0;        // Compute: the one surface of the memory that each thread has its own part of.
    bool SkipsEverySixteenth = false; // A workaround keeps the entries 0, 16, 32 and so on unused.

    // The entry of the group's surface number `index`.
    constexpr uint32_t Entry(uint32_t first, uint32_t index) const
    {
        const uint32_t position = first + index;
        return SkipsEverySixteenth ? position + position / 15 + 1 : position;
    }
};

// Values of the driver's own that a pixel kernel receives ahead of the shader's constants, one register each, in this
// order.
struct SSystemConstants {
    bool SampleIndexes = false;
    bool Fog = false;
    bool Zeros = false;
    bool NormalizedTargets = false; // Which targets need NaN turned into 0 (Welk).
    bool SampleMask = false;        // Ryss.
    bool SamplePositions = false;   // Where the samples lie, for a position read at the sample.
    bool CentroidPlanes = false;    // For placing centroids: planes that give the coordinates, and the sample count.

    constexpr uint32_t RegisterCount() const
    {
        return 0u + SampleIndexes + Fog + Zeros + NormalizedTargets + SampleMask + SamplePositions + CentroidPlanes;
    }
};

struct SUrbReadWindow {
    uint32_t Offset = 0;
    uint32_t Length = 0;
};

// A geometry kernel has one entry for when nothing is rasterized, and one for when its output goes on.
struct SGeometryEntries {
    std::array<uint32_t, 2> StartOffsets = {}; // In bytes, by whether the output goes on.
    SUrbReadWindow UrbRead;
};

struct SGeometryKernelDescription {
    // For points, lines and triangles in the Welk kernel that only streams out; any other kernel has the first alone.
    std::array<SGeometryEntries, 3> Variants = {};

    // Ryss.
    std::array<uint32_t, 2> OutputVertexSizes = {}; // By whether the output goes on.
    uint32_t ControlDataSize = 0;
    uint32_t ControlDataFormat = 0;
    uint32_t DispatchMode = 0;
    uint32_t DefaultStream = 0;

    bool DiscardsAdjacency = false;
    bool ReordersStrips = false;
    bool TakesStreamIndexes = false; // Welk: the payload has the streamed-vertex-buffer indexes.
};

struct SPixelKernelVariant {
    bool IsPresent = false;
    uint32_t StartOffset = 0; // In bytes.
    uint32_t DispatchStart = 0;
};

// Where in a pixel its position is taken, as the hardware codes it.
enum class PixelLocation : uint32_t { Centre = 0, Centroid = 2, Sample = 3 };

struct SPixelKernelDescription {
    SPixelKernelVariant Simd8, Simd16, Simd32;
    bool RunsPerSample = false;
    bool OnlySimd8WhenMultisampled = false; // Concerns per-pixel dispatch.
    bool Discards = false;
    bool WritesCoverage = false;
    bool UsesNonPerspectiveBarycentrics = false;
    bool OverridesAttributes = false; // Setup has to supply the primitive id.
    bool WritesDepth = false;
    bool UsesSourceDepth = false;
    bool UsesSourceW = false;
    bool UsesInputCoverage = false;
    uint32_t BarycentricModes = 0; // Pixel, centroid and sample from bit 0; with perspective, then without.
    PixelLocation PositionXY = PixelLocation::Centre;
    PixelLocation PositionZW = PixelLocation::Centre;
    uint32_t AttributeCount = 0;
    uint32_t ConstantInterpolationMask = 0;
};

// Registers of 32 bytes from StartOffset bytes into the buffer of a constant-buffer slot; a count of 0 is no range.
struct SConstantRange {
    uint32_t RegisterCount = 0;
    uint32_t StartOffset = 0;
    uint32_t ConstantBufferSlot = 0;
};

// What the state processor must know of a compiled kernel in order to feed it.
struct SKernelDescription {
    SBindingLayout Bindings;
    uint32_t ScratchSize = 0; // In bytes for each thread.

    bool SingleProgramFlow = false; // Of a domain kernel: one point for each thread.

    // Of all stages but pixel and compute. The window is in pairs of registers; a geometry kernel's is in its entries.
    uint32_t DispatchStart = 0;
    SUrbReadWindow UrbRead;
    bool IncludesVertexHandles = false; // Ryss hull and geometry kernels.
    uint32_t HullInstanceCount = 1;

    // In the kernel's own units. Of a hull kernel: for one control point.
    uint32_t UrbEntrySize = 0;
    uint32_t PatchConstantSize = 0;
    bool UsesUrbSemaphore = false; // Ryss hull and geometry kernels.

    SGeometryKernelDescription Geometry;
    SPixelKernelDescription Pixel;

    // Pushed constants. A hardware register holds two of the shader's internal registers.
    SSystemConstants SystemConstants;
    uint32_t GatheredRegisterCount = 0; // Hardware registers.
    uint64_t GatheredConstants = 0;     // Bit r: internal register r is pushed; they follow in ascending order.
    // Ranges of bound constant buffers that the stage's threads would receive behind the pushed registers, read by the
    // hardware itself. The compiler asks for none: what it does not push, it reads through the binding table.
    std::array<SConstantRange, 3> ConstantRanges = {};

    // Compute kernels: each thread receives the pushed constants and then the identifiers of its lanes.
    uint32_t SimdWidth = 0;
    uint32_t PerThreadRegisterCount = 0;
    bool ThreadIdsAre16Bit = false;
    bool UsesBarrier = false;
    uint32_t BarrierValue = 0;
    uint32_t ThreadsPerGroup = 0;
    std::array<uint32_t, 3> ThreadCounters = {}; // The first, second and third counter maximum, for the walker.
    // Welk: the size of a group, which each thread's dispatch register carries, and its channels' places in it.
    std::array<uint32_t, 3> GroupSize = {};
    // Welk: the bytes of a group's part of the shared-memory surface, which each thread's dispatch register carries.
    uint32_t SharedMemorySize = 0;
    // The bytes of a thread's part of the per-thread memory surface, for all of its channels; the thread's slot, which
    // its header carries, places the part.
    uint32_t ThreadMemorySize = 0;

    constexpr uint32_t PushRegisterCount() const { return SystemConstants.RegisterCount() + GatheredRegisterCount; }
};

} // namespace Orrin3D
