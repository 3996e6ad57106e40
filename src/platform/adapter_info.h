// The adapter-information record that the kernel-mode driver fills: all that the driver knows about the processor.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace Platform {

// The Orv and Tarv_75 classes are only bases of these generations; no adapter that we serve reports a code of theirs.
enum class Generation : uint32_t { Welk = 8, Ryss_0 = 9, Ryss_5 = 10, Sarn = 11 };

// The product line, which decides what formats and sample counts a device offers.
enum class ProductFamily : uint32_t { Orv = 9, Tarv = 10, Welk = 11, Ryss_0 = 12, Ryss_5 = 14 };

struct SPlatformDescriptor {
    ProductFamily Family;
    uint32_t KernelDriverWords0[2];
    Platform::Generation Generation;
    uint32_t KernelDriverWords1[2];
};

// The position of a bit in the whole record: `byteOffset` is where its 32-bit word (or its byte) begins.
constexpr uint32_t AdapterBit(uint32_t byteOffset, uint32_t bit)
{
    return byteOffset * 8 + bit;
}

// Bits of the capability table, bytes 32 to 103. Keep them sorted by position.
enum class Capability : uint32_t {
    SmallConfiguration = AdapterBit(32, 19),
    WideCompressionControlStep = AdapterBit(32, 31),
    MinimalConfiguration = AdapterBit(36, 1),
    WithholdDirect3D11 = AdapterBit(40, 17),
    FlushAfterDraw = WithholdDirect3D11,
    PinnedDisplaySurfaces = AdapterBit(52, 14),
    Direct3D10_0 = AdapterBit(64, 10),
    Direct3D10_1 = AdapterBit(64, 11),
    Direct3D11Interfaces = AdapterBit(64, 12), // The interfaces alone, without feature level 11.0.
    FeatureLevel11_0 = AdapterBit(64, 13),
    CpuComputeShaders = AdapterBit(64, 15),
};

// Bits of the workaround table, bytes 104 to 207, named for their effect. Keep them sorted by position.
enum class Workaround : uint32_t {
    LinearScratch = AdapterBit(124, 29), // Pixel and compute scratch grows in steps of 1 KB.
    NoFastDepthClear = AdapterBit(128, 16),
    NoHierarchicalDepth = AdapterBit(128, 17),
    // While alpha test or a kill in the pixel shader can discard what depth or stencil would keep.
    NoHierarchicalDepthWithDiscards = AdapterBit(128, 18),
    NoHierarchicalDepthWithAntialiasedLines = AdapterBit(128, 19),
    // Fast depth clears of slices that do not start on a row that is a multiple of 4, or of mips below the third.
    CheckFastClearSliceRows = AdapterBit(128, 20),
    PipeControlAfterFastDepthClear = AdapterBit(128, 21),
    ClampArrayIndex = AdapterBit(128, 23),
    LimitPixelThreadsTo24 = AdapterBit(128, 26),
    SampleDispatchOnlyWhenMultisampled = AdapterBit(128, 27), // Pixel kernels run once for each sample.
    // No alpha to coverage at one sample, or at two or more; an alpha test at one half stands in for it.
    AlphaTestForCoverageAtOneSample = AdapterBit(128, 28),
    AlphaTestForCoverageWhenMultisampled = AdapterBit(128, 29),
    CheckMultisampledSlice = AdapterBit(128, 30),
    NoAlphaToCoverageDither = AdapterBit(128, 31),
    NoDualSourceBlend = AdapterBit(132, 0),
    AlwaysSendSource0Alpha = AdapterBit(132, 1),
    CosineSmallArgument = AdapterBit(132, 4),
    HeaderWithDepthWrite = AdapterBit(132, 5),
    PowerExpansion = AdapterBit(132, 6),
    StallOnEveryPipeControl = AdapterBit(132, 7),
    PadMultisampledArrayHeight = AdapterBit(132, 8),
    NoWideColorClears = AdapterBit(132, 9),
    // While the pixel stage runs, Welk may keep 28 geometry threads in flight, where it otherwise keeps 14.
    MoreGeometryThreadsWhileRasterizing = AdapterBit(132, 10),
    ThreadSwitchOnIndirectMessageWrite = AdapterBit(132, 11),
    StallOnClipModeChange = AdapterBit(132, 12),
    // The stencil of a 32-bit float depth buffer cannot be read through a shader-resource view. The others can be,
    // from the separate stencil surface, so depth buffers that shaders read may keep their hierarchical depth.
    NoStencilViewOfFloatDepth = AdapterBit(132, 13),
    HierarchicalDepthOfReadStencil = NoStencilViewOfFloatDepth,
    // The flush that makes what was written readable is followed by eight value stores to the fence page before any
    // state follows it.
    ValueStoresAfterHazardFlush = AdapterBit(132, 14),
    // Channel-serial three-source instructions take no repeated operand first, and on Ryss_0 nowhere.
    NoRepeatedThreeSourceOperands = AdapterBit(132, 15),
    SampleAllChannels = AdapterBit(132, 16),
    // The number of pixel inputs goes to a register as well, and the streamer waits when it crosses 16.
    AttributeCountRegister = AdapterBit(132, 17),
    WriteBeforeCacheInvalidation = AdapterBit(132, 18),
    StallEveryFourthPipeControl = AdapterBit(132, 19),
    TypedWritesOneLaneAtATime = AdapterBit(132, 20),
    CopyTypedResults = AdapterBit(132, 21),
    // Pixel shaders that test depth early are counted as invoked even for a draw that passes no sample.
    CountsPixelsOfHiddenDraws = AdapterBit(132, 22),
    UntypedMessagesIgnoreQuarter = AdapterBit(132, 23),
    NoAuxiliaryWithArrayIndexOutput = AdapterBit(132, 24),
    // Immediate texel offsets are dropped: by the channel-serial multisample load, and by every channel-parallel sample
    // but that load.
    DropTexelOffsets = AdapterBit(132, 26),
    RebaseMultisampledSliceViews = AdapterBit(132, 27),
    EnableCubeFacesOfAllSurfaces = AdapterBit(132, 28),
    InvalidateStateOnDepthRangeChange = AdapterBit(132, 29),
    LargeComputeScratch = AdapterBit(132, 30),
    FixCentroidOfUnlitPixels = AdapterBit(132, 31),

    NoTwoComponentDotProduct = AdapterBit(136, 0),
    FractionWithoutSign = AdapterBit(136, 1),
    FractionBelowOne = AdapterBit(136, 2),
    SignedBitFieldExtract = AdapterBit(136, 4),
    WriteBeforeCacheFlush = AdapterBit(136, 5),
    ShaderTexelOffsets = AdapterBit(136, 6),
    PackedLocalIds = AdapterBit(136, 7),
    PullCentroidBarycentrics = AdapterBit(136, 10),
    // Multisampled surfaces of signed 8- and 16-bit integers cannot keep control data beside their samples.
    NoAuxiliaryOfMultisampledSmallSignedIntegers = AdapterBit(136, 11),
    CallBeforeEndOfThread = AdapterBit(136, 12),
    EvenMultisampleRectangles = AdapterBit(136, 13), // Multisampled rectangles start even and end odd.
    ShortTimestamps = AdapterBit(136, 14),
    ZeroArraySize = AdapterBit(136, 15),
    ZeroUnusedGradients = AdapterBit(136, 17),
    NoMultisampledFastColorClear = AdapterBit(136, 19),
    NoSingleSampleFastColorClear = AdapterBit(136, 20),
    StallOnVertexStageSwitch = AdapterBit(136, 22),     // Binding or unbinding the vertex shader.
    ZeroUnusedAlphaTestFunctions = AdapterBit(136, 28), // A target that does not test alpha names no function.
    PrimeKernelTrace = AdapterBit(136, 24),
    SplitWideCompare = AdapterBit(136, 26),
    SamplerConstantLoad = AdapterBit(136, 30),
    ComparisonSampleVariants = AdapterBit(136, 31),

    SkipEmptyIndirectDispatch = AdapterBit(140, 0),
    ResetMultisampleAtBatchEnd = AdapterBit(140, 2),
    ThreadSwitchOnFlagWrite = AdapterBit(140, 3),

    StreamOutputEntryAlwaysBound = AdapterBit(148, 14),
    AlternativeStatistics = StreamOutputEntryAlwaysBound,

    NoDiscardOfTiledSurfaces = AdapterBit(152, 22),

    NoScatteredConstantCacheReads = AdapterBit(156, 26), // Nor dual-block ones; Welk only.
    NoConstantCache = AdapterBit(156, 27),
    // The URB allocation changes only after one of 24 vertex entries alone and a draw of nothing.
    EmptyDrawBeforeUrbChange = AdapterBit(156, 28),
    // New pixel-stage constants bring the pixel dispatch command with them.
    PixelDispatchWithPixelConstants = AdapterBit(156, 31),

    WideStreamOutputCounters = AdapterBit(160, 0),
    // Turning the viewport transform or the scissor test on invalidates the state cache.
    InvalidateStateOnViewportOrScissorEnable = AdapterBit(160, 1),
    DepthStallAroundDepthBufferChange = AdapterBit(160, 2), // Before and after the flush that precedes the change.
    StallOnDepthBufferChange = AdapterBit(160, 3),
    DepthStallAfterPixelStateChange = AdapterBit(160, 4),
    // Ryss pixel kernels that kill pixels or write depth keep at most 84 threads in flight, 42 on the small part.
    FewerThreadsForKillingOrDepthPixels = AdapterBit(160, 6),
    StallOnDepthBiasChange = AdapterBit(160, 7),
    VerticalAlign2For96Bit = AdapterBit(160, 8),
    // While a patch topology filters the draws, every change of the 3D state ends in a fence write.
    FenceStateChangesWithPatchTopology = AdapterBit(160, 9),
    // The hull stage's enable goes to a register as well, and the streamer waits when it changes.
    HullEnableRegister = AdapterBit(160, 12),

    GeometryBindingTableGaps = AdapterBit(164, 31),

    NoStatePrefetch = AdapterBit(168, 4),
    SampleCount2As4 = AdapterBit(168, 5),
    AlternatePatternCodes = AdapterBit(168, 6), // The sample-information codes of the sample patterns count from 2.
    CopyCubesAsFloat = AdapterBit(168, 7),
    WideFastClearOf16BitDepth = AdapterBit(168, 14),
    RaiseMinimumPixelThreads = AdapterBit(168, 17),
    WriteWithCacheInvalidation = AdapterBit(168, 18),
    StallOnInterleavedStencilSwitch = AdapterBit(168, 19), // To or from depth with interleaved stencil.
    LimitGeometryThreads = AdapterBit(168, 20),
    WriteBeforeDepthStall = AdapterBit(168, 21),
    NoVertexPushConstants = AdapterBit(168, 22),
    NoPixelPushConstants = AdapterBit(168, 23),

    StallBeforeNonPipelinedState = AdapterBit(172, 21),
    StallBeforeDepthStall = AdapterBit(172, 22),

    ClearTileWalkOfLinearSurfaces = AdapterBit(176, 0),
    ZeroSampleCount = AdapterBit(176, 1),
    AnnounceMultisampledTextures = AdapterBit(176, 2),
    ClampColorNaN = AdapterBit(176, 10),
    VerticalAlign2ForNonPowerOfTwo = AdapterBit(176, 12),
    StallBeforeGeometryStageSwitch = AdapterBit(176, 13), // Turning the geometry stage on or off.
    StallAfterStreamOutputChange = AdapterBit(176, 18),   // Any change of the stream-output state or its buffers.
    SplitStreamOutputComponents = AdapterBit(176, 19),    // Each streamed component is a declaration of its own.
    FullStreamOutputDeclarations = AdapterBit(176, 20),   // The declaration command always has all its entries.
    // The vertex stage's state changes after a draw of more than 63 vertices only behind a pipe control that writes.
    WriteBeforeVertexStateAfterLongDraws = AdapterBit(176, 21),
    FlagAnisotropicSamplers = AdapterBit(176, 22),
    EarlyCullOnlyTriangleLists = AdapterBit(176, 23), // And only without tessellation.
    DisableWritesToMissingChannels = AdapterBit(176, 25),
    // A geometry thread that reads the primitive id runs one object at a time.
    PrimitiveIdInSingleDispatch = AdapterBit(176, 29),
    // A compute thread that waits at a barrier keeps a register for it, which its interface descriptor names.
    SplitBarrier = AdapterBit(176, 30),
    KeepHeaderRegister = AdapterBit(176, 31),

    CacheMaintenanceAtBatchEnd = AdapterBit(180, 20),

    GlobalPerformanceReports = AdapterBit(184, 12),
    VerticalAlign2 = AdapterBit(184, 14),
    AlignMarkedSurfacesTo512K = AdapterBit(184, 16),
    AllowDiscardOfDisplaySurfaces = AdapterBit(184, 19),

    AlignFirstMarkedSurfacesTo32K = AdapterBit(192, 0),
    AlignSecondMarkedSurfacesTo32K = AdapterBit(192, 1),
    SurfacePitchAlign64 = AdapterBit(192, 27),
};

// One of the record's two tables of bits; it lies at `kOffset` in the record.
template <typename TBit, uint32_t kOffset, size_t kWordCount>
struct SBitTable {
    uint32_t Words[kWordCount];

    constexpr bool Has(TBit bit) const { return (Words[WordOf(bit)] & MaskOf(bit)) != 0; }
    constexpr void Set(TBit bit, bool on = true)
    {
        Words[WordOf(bit)] = on ? Words[WordOf(bit)] | MaskOf(bit) : Words[WordOf(bit)] & ~MaskOf(bit);
    }

private:
    static constexpr size_t WordOf(TBit bit) { return static_cast<uint32_t>(bit) / 32 - kOffset / 4; }
    static constexpr uint32_t MaskOf(TBit bit) { return 1u << static_cast<uint32_t>(bit) % 32; }
};
using SCapabilityTable = SBitTable<Capability, 32, 18>;
using SWorkaroundTable = SBitTable<Workaround, 104, 26>;

// A field that a shared record keeps off its natural alignment.
template <typename T>
struct SUnaligned {
    std::array<uint8_t, sizeof(T)> Bytes;

    constexpr T Get() const { return std::bit_cast<T>(Bytes); }
    constexpr void Set(T value) { Bytes = std::bit_cast<decltype(Bytes)>(value); }
};

struct SAdapterInfo {
    // What the kernel-mode driver is handed; the structure itself ends in a byte of padding.
    static constexpr uint32_t kSharedSize = 1323;

    uint8_t KernelDriverBytes0[6];
    uint16_t BuildNumber; // Ours, written before the query.
    SPlatformDescriptor Platform;
    SCapabilityTable SkuTable;
    SWorkaroundTable WaTable;
    uint32_t DeviceWord0; // The two timing values that a device hands to its query processor.
    uint32_t DeviceWord1;
    uint32_t DeviceInformation[2]; // What a device-information query reports.
    uint8_t KernelDriverBytes1[39];
    char DriverRegistryPath[516];
    SUnaligned<uint32_t> AllocationBudgets[2]; // In bytes; a batch may reference nearly the larger of the two.
    uint8_t KernelDriverBytes2[528];
    SUnaligned<void*> hRTAdapter; // Ours, written after the query.

    constexpr bool Has(Capability bit) const { return SkuTable.Has(bit); }
    constexpr bool Has(Workaround bit) const { return WaTable.Has(bit); }
    constexpr void Set(Capability bit, bool on = true) { SkuTable.Set(bit, on); }
    constexpr void Set(Workaround bit, bool on = true) { WaTable.Set(bit, on); }
};

static_assert(sizeof(SPlatformDescriptor) == 24 && offsetof(SPlatformDescriptor, Generation) == 12);
static_assert(offsetof(SAdapterInfo, BuildNumber) == 6 && offsetof(SAdapterInfo, Platform) == 8);
static_assert(offsetof(SAdapterInfo, SkuTable) == 32 && offsetof(SAdapterInfo, WaTable) == 104);
static_assert(offsetof(SAdapterInfo, DeviceWord0) == 208 && offsetof(SAdapterInfo, DriverRegistryPath) == 263);
static_assert(offsetof(SAdapterInfo, AllocationBudgets) == 779);
static_assert(offsetof(SAdapterInfo, hRTAdapter) + sizeof(void*) == SAdapterInfo::kSharedSize);

} // namespace Platform
