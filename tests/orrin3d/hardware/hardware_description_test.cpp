#include "orrin3d/hardware/format_attributes.h"
#include "orrin3d/hardware/hardware_description.h"

#include <gtest/gtest.h>

namespace Orrin3D {
namespace {

using Platform::Capability;
using Platform::Generation;

TEST(HardwareDescription, TheSmallerConfigurationOverridesOnlyWhatItNames)
{
    Platform::SAdapterInfo adapter = {};
    adapter.Platform.Generation = Generation::Ryss_0;
    adapter.Set(Capability::SmallConfiguration);
    adapter.Set(Capability::MinimalConfiguration);
    const SHardwareDescription description = LoadHardwareDescription(adapter);

    EXPECT_EQ(description.Platform.UrbSize, 0x18000u);
    EXPECT_EQ(description.Platform.Compiler.ThreadsPerExecutionUnit, 8u);
    EXPECT_EQ(description.Platform.Compiler.ExecutionUnitsPerThreadGroup, 6u);
    EXPECT_EQ(description.Platform.ComputeUrbUnits.Max, 1008u);
    EXPECT_EQ(description.ThreadsPerThreadGroup.Max, 36u);
    EXPECT_EQ(description.UrbEntryGranularity, 2u);
    // Both name the entry counts of each stage, the minimal configuration last; they agree on the maxima.
    EXPECT_EQ(description.VertexUrb.Entries, (SCountRange{32, 512}));
    EXPECT_EQ(description.HullUrb.Entries, (SCountRange{0, 32}));
    EXPECT_EQ(description.DomainUrb.Entries, (SCountRange{0, 288}));
    EXPECT_EQ(description.GeometryUrb.Entries, (SCountRange{0, 192}));
}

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
    for (auto [format, expected] : cases) {
        EXPECT_EQ(GetFormatAttributes(Generation::Ryss_0, format), expected) << static_cast<int>(format);
        expected.CanAccessTyped = false;
        EXPECT_EQ(GetFormatAttributes(Generation::Welk, format), expected) << static_cast<int>(format);
    }
}

} // namespace
} // namespace Orrin3D
