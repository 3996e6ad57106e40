/*
 * Pins down the tables that describe each adapter: its thread ranges, buffer sizes and what each
 * surface format can do. Each hardware case fills an adapter with a generation and feature bits,
 * loads the description from it and compares the limits with literal numbers. The format cases ask
 * for a format's attributes by generation alone, without an adapter. Since the expected values are
 * written out here, a deliberate change to the tables has to be made in both places.
 */
#include "orrin3d/hardware/format_attributes.h"
#include "orrin3d/hardware/hardware_description.h"

#include <gtest/gtest.h>

namespace Orrin3D {
namespace {

using Platform::Capability;
using Platform::Generation;

// Sets both reduced configurations at once, so the result shows which of the two decides each
// value.
TEST(HardwareDescription, TheSmallerConfigurationOverridesOnlyWhatItNames)
{
    Platform::SAdapterInfo adapter = {};
    adapter.Platform.Generation = Generation::Ryss_0;
    adapter.Set(Capability::SmallConfiguration);
    adapter.Set(Capability::MinimalConfiguration);
    const SHardwareDescription description = LoadHardwareDescription(adapter);

    // This size and the 8 threads below come from the minimal configuration: the small one alone
    // gives 0x20000 and 6, as the table of variants shows.
    EXPECT_EQ(description.Platform.UrbSize, 0x18000u);
    EXPECT_EQ(description.Platform.Compiler.ThreadsPerExecutionUnit, 8u);
    EXPECT_EQ(description.Platform.Compiler.ExecutionUnitsPerThreadGroup, 6u);
    // The same maximum as with the small configuration alone, where a plain Ryss has 0x7C0 = 1984.
    EXPECT_EQ(description.Platform.ComputeUrbUnits.Max, 1008u);
    EXPECT_EQ(description.ThreadsPerThreadGroup.Max, 36u);
    EXPECT_EQ(description.UrbEntryGranularity, 2u);
    // Both name the entry counts of each stage, the minimal configuration last; they agree on the maxima.
    EXPECT_EQ(description.VertexUrb.Entries, (SCountRange{32, 512}));
    EXPECT_EQ(description.HullUrb.Entries, (SCountRange{0, 32}));
    EXPECT_EQ(description.DomainUrb.Entries, (SCountRange{0, 288}));
    EXPECT_EQ(description.GeometryUrb.Entries, (SCountRange{0, 192}));
}

// The thread ranges and sizes of each generation's variants, as its feature bits make them, later bits over earlier
// ones.
TEST(HardwareDescription, EachVariantHasTheThreadsAndSizesOfItsFeatureBits)
{
    using Platform::Workaround;
    // One adapter and the limits expected of it. Ranges are written as minimum and maximum;
    // ComputeUrbUnits is compared with the maximum alone.
    struct SCase {
        const char* Name;
        Generation Target;
        std::vector<Capability> Capabilities;
        std::vector<Workaround> Workarounds;
        SCountRange Vertex, Geometry, Pixel, PixelWithScratch;
        uint32_t UrbSize, ComputeUrbUnits, ComputeScratchBudget, ExecutionUnits, ThreadsPerExecutionUnit;
    };
    // In the rows without workarounds or withheld features, the vertex and geometry maxima are
    // execution units times threads per unit: 12 * 5 = 60 for Welk, 6 * 4 = 24 for the small one,
    // 16 * 8 = 128 for Ryss. Pixel threads on Ryss go beyond that product, 172, and fall back to
    // it, 128, when scratch is used. In the last row each maximum is cut to 60 / 2 = 30, the pixel
    // one from 48 and the one with scratch from 36.
    const SCase kCases[] = {
        {"Welk", Generation::Welk, {}, {}, {1, 60}, {1, 60}, {4, 60}, {4, 60}, 0x10000, 0x200, 0, 12, 5},
        {"a small Welk",
         Generation::Welk,
         {Capability::SmallConfiguration},
         {},
         {1, 24},
         {1, 24},
         {2, 24},
         {2, 24},
         0x8000,
         0x200,
         0,
         6,
         4},
        {"a small Welk with its three limits",
         Generation::Welk,
         {Capability::SmallConfiguration},
         {Workaround::LimitGeometryThreads, Workaround::RaiseMinimumPixelThreads, Workaround::LimitPixelThreadsTo24},
         {1, 24},
         {1, 29},
         {6, 24},
         {6, 24},
         0x8000,
         0x200,
         0,
         6,
         4},
        {"Ryss", Generation::Ryss_0, {}, {}, {1, 128}, {1, 128}, {8, 172}, {8, 128}, 0x40000, 0x7C0, 0x180000, 16, 8},
        {"a small Ryss with packed ids and a large scratch",
         Generation::Ryss_0,
         {Capability::SmallConfiguration},
         {Workaround::PackedLocalIds, Workaround::LargeComputeScratch},
         {1, 36},
         {1, 36},
         {4, 48},
         {4, 36},
         0x20000,
         480,
         0x200000,
         6,
         6},
        // Half of Welk's threads, whatever came before.
        {"a small Ryss held to half a Welk",
         Generation::Ryss_0,
         {Capability::SmallConfiguration, Capability::WithholdDirect3D11},
         {},
         {1, 30},
         {1, 30},
         {4, 30},
         {4, 30},
         0x20000,
         1008,
         0x180000,
         6,
         6},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        // A fresh adapter for each row keeps the bits of one variant from leaking into the next.
        Platform::SAdapterInfo adapter = {};
        adapter.Platform.Generation = row.Target;
        for (const Capability bit : row.Capabilities) {
            adapter.Set(bit);
        }
        for (const Workaround bit : row.Workarounds) {
            adapter.Set(bit);
        }
        // Copies the limits out, since the description itself is a temporary that ends with this
        // statement.
        const SPlatformLimits limits = LoadHardwareDescription(adapter).Platform;
        EXPECT_EQ(limits.VertexThreads, row.Vertex);
        EXPECT_EQ(limits.GeometryThreads, row.Geometry);
        EXPECT_EQ(limits.PixelThreads, row.Pixel);
        EXPECT_EQ(limits.PixelThreadsWithScratch, row.PixelWithScratch);
        EXPECT_EQ(limits.UrbSize, row.UrbSize);
        EXPECT_EQ(limits.ComputeUrbUnits.Max, row.ComputeUrbUnits);
        EXPECT_EQ(limits.ComputeScratchBudget, row.ComputeScratchBudget);
        EXPECT_EQ(limits.Compiler.ExecutionUnitCount, row.ExecutionUnits);
        EXPECT_EQ(limits.Compiler.ThreadsPerExecutionUnit, row.ThreadsPerExecutionUnit);
    }
}

// Each row lists every attribute, so a format that gains or loses an ability fails here. An
// integer format such as R32G32B32A32Uint can be sampled and be a target, but can be neither
// filtered nor blended.
TEST(FormatAttributes, MeetWhatDirect3DRequires)
{
    using enum SurfaceFormat;
    // Size; sample, filter, target, blend, vertices, stream output, typed access, float alpha test.
    const std::pair<SurfaceFormat, SFormatAttributes> cases[] = {
        {R32G32B32A32Float, {16, true, true, true, true, true, true, true, true}},
        {R32G32B32A32Uint, {16, true, false, true, false, true, true, true, false}},
        {R32G32B32A32Unorm, {16, false, false, false, false, true, false, false, false}},
        {R64G64Float, {16, false, false, false, false, true, false, false, false}},
        {R32G32B32X32Float, {16, true, true, false, false, false, false, false, false}},
        {R32G32B32Sint, {12, true, false, false, false, true, true, false, false}},
        {R32FloatX8X24, {8, true, true, false, false, false, false, false, false}},
        {R10G10B10A2Unorm, {4, true, true, true, true, true, false, true, true}},
        {R8G8B8A8Unorm, {4, true, true, true, true, true, false, true, false}},
        {R8G8B8A8UnormSrgb, {4, true, true, true, true, false, false, false, false}},
        {R8G8B8A8Sint, {4, true, false, true, false, true, false, true, false}},
    };
    // The pair is taken by value because the expectation is altered below for the second
    // generation.
    for (auto [format, expected] : cases) {
        EXPECT_EQ(GetFormatAttributes(Generation::Ryss_0, format), expected) << static_cast<int>(format);
        // Typed access is the one difference between the generations: the table holds the Ryss
        // values, and Welk must match them with this flag off, also for formats that lack it
        // anyway.
        expected.CanAccessTyped = false;
        EXPECT_EQ(GetFormatAttributes(Generation::Welk, format), expected) << static_cast<int>(format);
    }
}

} // namespace
} // namespace Orrin3D
