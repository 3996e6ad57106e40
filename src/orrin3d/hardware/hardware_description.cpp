/*
 * Assembles the description of one adapter from its generation's defaults and its capability and
 * workaround flags. Welk starts from the member defaults in the header, and Ryss from two
 * functions that name the fields in which it differs. The platform builders then apply the flags
 * one after another, and LoadRyssHardwareDescription does the same for the limits outside
 * SPlatformLimits. A flag may therefore have effects in two places, which have to be kept
 * consistent.
 */
#include "orrin3d/hardware/hardware_description.h"

namespace Orrin3D {
namespace {

using Platform::Capability;
using Platform::SAdapterInfo;
using Platform::Workaround;

constexpr uint32_t kKilobyte = 1024;

// In both builders a later adjustment overrides an earlier one.
SPlatformLimits BuildWelkPlatformLimits(const SAdapterInfo& adapter)
{
    // The member defaults already describe a full-sized Welk, so only deviations are written
    // below.
    SPlatformLimits limits;
    if (adapter.Has(Capability::SmallConfiguration)) {
        limits.UrbSize = 32 * kKilobyte;
        limits.VertexThreads = limits.GeometryThreads = {1, 24};
        limits.PixelThreads = limits.PixelThreadsWithScratch = {2, 24};
        limits.Compiler.ExecutionUnitCount = limits.Compiler.ExecutionUnitsPerThreadGroup = 6;
        limits.Compiler.ThreadsPerExecutionUnit = 4;
    }
    if (adapter.Has(Workaround::LimitGeometryThreads)) {
        limits.GeometryThreads.Max = 29;
    }
    // Only the lower ends move here and only the upper ends in the next step, so an adapter with
    // both workarounds gets {6, 24}.
    if (adapter.Has(Workaround::RaiseMinimumPixelThreads)) {
        limits.PixelThreads.Min = limits.PixelThreadsWithScratch.Min = 6;
    }
    if (adapter.Has(Workaround::LimitPixelThreadsTo24)) {
        limits.PixelThreads.Max = limits.PixelThreadsWithScratch.Max = 24;
    }
    return limits;
}

SPlatformLimits DefaultRyssPlatformLimits()
{
    // Fields not named here keep the header's defaults, such as UrbUnitSize = 32 and the
    // compiler's RegisterSize = 32. A new field whose Ryss value differs must be added here, or
    // Ryss silently takes Welk's.
    return {
        .VertexThreads = {1, 128},
        .HullThreads = {1, 128},
        .HullInstances = {1, 64},
        .DomainThreads = {1, 128},
        .GeometryThreads = {1, 128},
        .PixelThreads = {8, 172},
        .PixelThreadsWithScratch = {8, 128},
        .ComputeThreads = {0, 128},
        .ComputeUrbUnits = {0, 1984},
        .UrbRowSize = 64,
        .UrbSize = 256 * kKilobyte,
        .SharedMemoryGranularity = 4 * kKilobyte,
        .ComputeScratchBudget = 1536 * kKilobyte,
        .Compiler = {.FlagRegisterCount = 4,
                     .ExecutionUnitCount = 16,
                     .ExecutionUnitsPerThreadGroup = 8,
                     .ThreadsPerExecutionUnit = 8},
    };
}

SPlatformLimits BuildRyssPlatformLimits(const SAdapterInfo& adapter)
{
    SPlatformLimits limits = DefaultRyssPlatformLimits();
    if (adapter.Has(Capability::SmallConfiguration)) {
        limits.UrbSize = 128 * kKilobyte;
        limits.VertexThreads = limits.HullThreads = limits.DomainThreads = limits.GeometryThreads = {1, 36};
        limits.PixelThreads = {4, 48};
        limits.PixelThreadsWithScratch = {4, 36};
        limits.ComputeThreads = {0, 36};
        limits.ComputeUrbUnits.Max = 1008;
        limits.Compiler.ExecutionUnitCount = limits.Compiler.ExecutionUnitsPerThreadGroup = 6;
        limits.Compiler.ThreadsPerExecutionUnit = 6;
    }
    // Has to follow the small configuration: 480 replaces either 1984 or 1008.
    if (adapter.Has(Workaround::PackedLocalIds)) {
        limits.ComputeUrbUnits.Max = 480;
    }
    if (adapter.Has(Workaround::LargeComputeScratch)) {
        limits.ComputeScratchBudget = 2048 * kKilobyte;
    }
    // Has to follow the small configuration too, so that with both flags set the URB ends at 96 KB
    // rather than 128 KB and the unit count at 2 rather than 6.
    if (adapter.Has(Capability::MinimalConfiguration)) {
        limits.UrbSize = 96 * kKilobyte;
        limits.VertexThreads = limits.HullThreads = limits.HullInstances = limits.DomainThreads =
            limits.GeometryThreads = {1, 16};
        limits.PixelThreads = limits.PixelThreadsWithScratch = {8, 16};
        limits.Compiler.ExecutionUnitCount = 2;
        limits.Compiler.ThreadsPerExecutionUnit = 8;
    }
    if (adapter.Has(Capability::WithholdDirect3D11)) {
        // Such a part is also held to half the threads of a Welk.
        constexpr SPlatformLimits kWelk;
        // A default-constructed SPlatformLimits is a full Welk, so each of these maximums becomes
        // 60 / 2 = 30. The minimums and the hull, domain and compute ranges stay as they are.
        limits.VertexThreads.Max = kWelk.VertexThreads.Max / 2;
        limits.GeometryThreads.Max = kWelk.GeometryThreads.Max / 2;
        limits.PixelThreads.Max = kWelk.PixelThreads.Max / 2;
        limits.PixelThreadsWithScratch.Max = kWelk.PixelThreadsWithScratch.Max / 2;
    }
    return limits;
}

SHardwareDescription DefaultRyssDescription()
{
    // Platform is not set here and would hold Welk's values until the caller replaces it. Several
    // limits go together: an extent of 16384 halves 14 times to reach 1, which gives the last mip
    // level and the upper end of Lod, and the inclusive coordinate ranges end at 16383. In the URB
    // limits the first pair is the entry count and the second the entry size in rows.
    return {
        .BindingTablePointerLimit = 64 * kKilobyte,
        .MaxStreamOutputPitch = 2048,
        .ConstantReadLength = {0, 64},
        .MaxSurfaceExtent = 16384,
        .MaxArraySize = 2048,
        .MaxMipLevel = 14,
        .MaxSurfacePitch = 256 * kKilobyte,
        .Lod = {0.0f, 14.0f},
        .DrawingRectangle = {0, 16383},
        .DrawingOrigin = {-16384, 16383},
        .Scissor = {0, 16383},
        .GuardbandSize = 65536.0f,
        .Guardband = {-32768.0f, 32767.0f},
        .AttributeCount = 48,
        .ControlPoints = {1, 32},
        .MaxOddTessellationFactor = {3.0f, 63.0f},
        .MaxEvenTessellationFactor = {2.0f, 64.0f},
        .UrbReadLength = {0, 63},
        .VertexUrb = {{32, 704}, {1, 10}},
        .HullUrb = {{0, 64}, {1, 512}},
        .DomainUrb = {{0, 448}, {1, 10}},
        .GeometryUrb = {{0, 320}, {1, 512}},
        .UrbEntryGranularity = 8,
        .SmallUrbEntrySize = 9,
        .SmallUrbEntryGranularity = 8,
        .UrbChunkSize = 8 * kKilobyte,
        .PushConstantLimit = 15 * kKilobyte,
        .HullSemaphoreDwordCount = 32,
        .GeometrySemaphoreDwordCount = 128,
        .ThreadsPerThreadGroup = {0, 64},
        .CounterBufferUnits = 128,
        .ClipViewportAlignment = 64,
    };
}

} // namespace

SHardwareDescription LoadWelkHardwareDescription(const SAdapterInfo& adapter)
{
    // Only the platform limits depend on the adapter; all else is the header's default.
    return {.Platform = BuildWelkPlatformLimits(adapter)};
}

SHardwareDescription LoadRyssHardwareDescription(const SAdapterInfo& adapter)
{
    SHardwareDescription description = DefaultRyssDescription();
    description.Platform = BuildRyssPlatformLimits(adapter);
    const bool isSmall = adapter.Has(Capability::SmallConfiguration);
    const bool isMinimal = adapter.Has(Capability::MinimalConfiguration);
    // Only the upper ends shrink, so the vertex stage goes from {32, 704} to {32, 512} and keeps
    // its minimum.
    if (isSmall || isMinimal) {
        description.VertexUrb.Entries.Max = 512;
        description.HullUrb.Entries.Max = 32;
        description.DomainUrb.Entries.Max = 288;
        description.GeometryUrb.Entries.Max = 192;
    }
    if (isSmall) {
        // The same 36 as the maximum of ComputeThreads in the small configuration.
        description.ThreadsPerThreadGroup.Max = 36;
    }
    if (isMinimal) {
        description.UrbEntryGranularity = 2;
    }
    // The same flag raises ComputeScratchBudget in BuildRyssPlatformLimits to the same 2048 KB, so
    // the two should change together.
    if (adapter.Has(Workaround::LargeComputeScratch)) {
        description.ComputeScratchSize.Max = 2048 * kKilobyte;
    }
    return description;
}

SHardwareDescription LoadHardwareDescription(const SAdapterInfo& adapter)
{
    if (adapter.Platform.Generation == Platform::Generation::Welk) {
        return LoadWelkHardwareDescription(adapter);
    }
    // Every generation other than Welk is described as Ryss.
    return LoadRyssHardwareDescription(adapter);
}

} // namespace Orrin3D
