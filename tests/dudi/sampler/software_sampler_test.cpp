/*
 * Checks the software texture sampler in two ways: random lookups are compared with a second
 * filter, the model CTextureFilter, and small worked cases pin down single steps such as level
 * choice, edge walking and rounding. In the random tests one sampler description goes to the
 * sampler as it is and to the model through ModelSampler, and both read the texels of one
 * CSampledSurface. The worked cases lean on the texel pattern: red is x + 64 y, and green is the
 * cube face plus 16 times the level, so a result tells which texel was read. Random draws start
 * from fixed seeds, which the failure messages print.
 */
#include "dudi/sampler/lane_kernels.h"
#include "dudi/sampler/software_sampler.h"
#include "dudi/sampler/tex_code_generator.h"
#include "dudi/sampler/texel_addressing.h"
#include "dudi/sampler/view_kernels.h"
#include "host/gpu/floats.h"
#include "host/gpu/surfaces/texture_filter.h"
#include "tests/dudi/sampler/sampler_fixture.h"
#include "tests/dudi/support/view_twins.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace DUDI {
namespace {

using Host::Gpu::SurfaceType;
using Testing::CGeneratedView;
using Testing::CSampledSurface;
using Floats = std::array<float, 4>;

// Bit 0 makes the mip filter linear, bit 2 the magnifying filter and bit 4 the minifying one. The
// tests also use 0x10 and 0x04, which are linear in one direction only, so the sign of the level
// of detail decides how they filter.
constexpr uint32_t kPointFilter = 0x00, kLinearFilter = 0x15, kLinearPointMip = 0x14;
// The values index kModes in ModelSampler, so that table has to keep this order.
constexpr uint32_t kWrap = 1, kMirror = 2, kClamp = 3, kBorder = 4, kMirrorOnce = 5;

// Fields not set here stay zero, so bias, MinLOD and border colour start at 0. Comparison 2 is
// Less in the kFunctions table below, and a MaxLOD of 14 lies above the last level of the surfaces
// used here, so it limits nothing unless a test lowers it.
SSamplerDesc Sampler(uint32_t filter, uint32_t mode = kClamp)
{
    SSamplerDesc sampler{};
    sampler.Filter = filter;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = mode;
    sampler.ComparisonFunc = 2;
    sampler.MaxAnisotropy = 16;
    sampler.MaxLOD = 14.0f;
    return sampler;
}

// Reads exactly four floats and returns them as an array, which compares by value where a bare
// pointer would compare addresses. A NaN component makes the comparison fail, since NaN equals
// nothing.
Floats AsFloats(const float* values)
{
    return {values[0], values[1], values[2], values[3]};
}

// Translates a sampler description for the model. The comparison function is not carried over, so
// a test that compares against a reference has to set model.Comparison itself.
Host::Gpu::SSamplerState ModelSampler(const SSamplerDesc& sampler)
{
    using Host::Gpu::AddressMode;
    // Address modes count from 1. Slot 0 is filler that lets the mode index the table directly:
    // mode 3 reads Clamp.
    constexpr AddressMode kModes[] = {AddressMode::Wrap,  AddressMode::Wrap,   AddressMode::Mirror,
                                      AddressMode::Clamp, AddressMode::Border, AddressMode::MirrorOnce};
    Host::Gpu::SSamplerState model;
    model.MagnifiesLinearly = MagFilterOf(sampler) == 1;
    model.MinifiesLinearly = MinFilterOf(sampler) == 1;
    model.Mips = MipFilterOf(sampler) == 1 ? Host::Gpu::MipFilter::Linear : Host::Gpu::MipFilter::Nearest;
    model.Addressing = {kModes[sampler.AddressU], kModes[sampler.AddressV], kModes[sampler.AddressW]};
    model.LodBias = sampler.MipLODBias;
    model.MinLod = sampler.MinLOD;
    model.MaxLod = sampler.MaxLOD;
    std::memcpy(model.BorderColor.data(), sampler.BorderColor, 16);
    return model;
}

// Depth is the number of slices for the array types and the third dimension for the volume. Entry
// takes its type from SampleLevel2D, so an entry point fits the table only if it has that same
// signature.
struct SDimensionCase {
    const char* Name;
    SurfaceType Type;
    uint32_t Width, Height, Depth, Levels;
    decltype(&SampleLevel2D) Entry;
};

// Coordinates on a grid of 1/2048 keep every texel position exact at these sizes, so the two agree exactly on the
// texels they pick; linear weights may still round differently by 1/256. The levels are read by routines that stand
// in for generated ones, and by the routines generated for a view of a resource holding the same texels.
TEST(SoftwareSampler, SamplesAtAGivenLevelAsTheModelFilters)
{
    const SDimensionCase cases[] = {
        {"1D array", SurfaceType::Texture1D, 16, 1, 3, 4, SampleLevel1D},
        {"2D array", SurfaceType::Texture2D, 16, 8, 3, 4, SampleLevel2D},
        {"3D", SurfaceType::Texture3D, 8, 8, 8, 3, SampleLevel3D},
    };
    const uint32_t seed = 2812;
    std::mt19937 random(seed);
    const auto coordinate = [&] {
        // The draw is cast to a signed type before 2048 is taken off, since an unsigned difference
        // would wrap for small draws. The result runs from about -1 to 2, which reaches one full
        // repeat on either side of the texture. The added 1/4096 is half a grid step and keeps
        // positions off texel edges, where rounding would choose the texel.
        return static_cast<float>(static_cast<int32_t>(random() % 6144) - 2048) / 2048.0f + 1.0f / 4096;
    };
    for (const SDimensionCase& c : cases) {
        CSampledSurface surface(c.Type, c.Width, c.Height, c.Depth, c.Levels);
        const CGeneratedView generated(surface.Surface(), c.Levels);
        for (const bool throughGenerated : {false, true}) {
            const SampleTarget target = throughGenerated ? generated.Target() : surface.Target();
            for (uint32_t trial = 0; trial < 3000; ++trial) {
                const uint32_t filters[] = {kPointFilter, kLinearFilter, kLinearPointMip, 0x10, 0x04};
                SSamplerDesc sampler = Sampler(filters[random() % 5], 1 + random() % 5);
                // Sampler gave one mode to the three axes. V and W are drawn again so that an axis
                // using another axis's mode shows up.
                sampler.AddressV = 1 + random() % 5;
                sampler.AddressW = 1 + random() % 5;
                sampler.BorderColor[0] = 0.5f;
                sampler.BorderColor[3] = 0.25f;
                // Covers -1 to just under 4: negative values magnify, and values past the last
                // level, 2 for the volume and 3 for the arrays, test the upper clamp.
                const float lod = static_cast<float>(static_cast<int32_t>(random() % 1280) - 256) / 256.0f;
                // For array types the third value is a slice index from 0 to 3. The surfaces have
                // 3 slices, so 3 is one past the end and tests how the index is limited.
                const float coordinates[4] = {
                    coordinate(), coordinate(),
                    c.Type == SurfaceType::Texture3D ? coordinate() : static_cast<float>(random() % 4), 0};
                float arrayCoordinates[4] = {coordinates[0], coordinates[1], coordinates[2], 0};
                // A 1D array lookup has no v, so the sampler expects the slice index in the second
                // component. The model takes it in ArrayIndex whatever the type.
                if (c.Type == SurfaceType::Texture1D) {
                    arrayCoordinates[1] = coordinates[2];
                }
                // The subtraction is unsigned and wraps, and the narrowing cast brings it back: a
                // draw of 0 becomes -3 and a draw of 6 becomes 3.
                const int8_t offsets[4] = {static_cast<int8_t>(random() % 7 - 3), static_cast<int8_t>(random() % 7 - 3),
                                           static_cast<int8_t>(random() % 7 - 3), 0};
                float got[4];
                c.Entry(got, arrayCoordinates, offsets, &lod, &sampler, &target);

                const Host::Gpu::SSamplerState model = ModelSampler(sampler);
                Host::Gpu::SLookup lookup;
                // Axes that the surface type lacks are given to the model as zero, both here and
                // in the offsets, while the sampler still receives the random values and has to
                // ignore them.
                lookup.Position = {coordinates[0], c.Type == SurfaceType::Texture1D ? 0.0f : coordinates[1],
                                   c.Type == SurfaceType::Texture3D ? coordinates[2] : 0.0f};
                lookup.ArrayIndex = c.Type == SurfaceType::Texture3D ? 0.0f : coordinates[2];
                lookup.Offsets = {offsets[0], c.Type == SurfaceType::Texture1D ? 0 : offsets[1],
                                  c.Type == SurfaceType::Texture3D ? offsets[2] : 0};
                const Host::Gpu::Texel expected =
                    Host::Gpu::CTextureFilter(surface.Surface(), model).Sample(lookup, lod);
                for (uint32_t component = 0; component < 4; ++component) {
                    const float want = Host::Gpu::AsFloat(expected[component]);
                    // A weight off by 1/256 moves the result by at most 1/256 of the largest difference of texels.
                    const float tolerance = sampler.Filter == kPointFilter ? 0.0f : 64.0f * 8.0f / 256.0f + 1e-3f;
                    ASSERT_NEAR(got[component], want, tolerance)
                        << "seed " << seed << " " << c.Name << (throughGenerated ? " generated" : " stand-in")
                        << " trial " << trial << " filter " << sampler.Filter << " modes " << sampler.AddressU
                        << sampler.AddressV << sampler.AddressW << " lod " << lod << " at " << coordinates[0] << ", "
                        << coordinates[1] << ", " << coordinates[2] << " component " << component;
                }
            }
        }
    }
}

TEST(SoftwareSampler, GathersAndComparisonsAsTheModelFilters)
{
    using Host::Gpu::ShadowFunction;
    // Indexed by ComparisonFunc, which runs from 1 to 8. Slot 0 is filler, so 2 reads Less and 8
    // reads Always.
    constexpr ShadowFunction kFunctions[] = {
        ShadowFunction::Never,    ShadowFunction::Never,        ShadowFunction::Less,
        ShadowFunction::Equal,    ShadowFunction::LessEqual,    ShadowFunction::Greater,
        ShadowFunction::NotEqual, ShadowFunction::GreaterEqual, ShadowFunction::Always};
    CSampledSurface surface(SurfaceType::Texture2D, 16, 8, 3, 2);
    const SampleTarget target = surface.Target();
    const uint32_t seed = 3117;
    std::mt19937 random(seed);
    for (uint32_t trial = 0; trial < 3000; ++trial) {
        SSamplerDesc sampler = Sampler(kLinearFilter, 1 + random() % 5);
        sampler.AddressV = 1 + random() % 5;
        sampler.ComparisonFunc = 1 + random() % 8;
        // A border of 200 lies inside the range of the red texels, 0 to 463, so random references
        // fall on both sides of it.
        sampler.BorderColor[0] = sampler.BorderColor[1] = 200.0f;
        const float coordinates[4] = {
            static_cast<float>(static_cast<int32_t>(random() % 4096) - 1024) / 2048.0f + 1.0f / 4096,
            static_cast<float>(static_cast<int32_t>(random() % 4096) - 1024) / 2048.0f + 1.0f / 4096,
            static_cast<float>(random() % 3), 0};
        const int8_t offsets[4] = {static_cast<int8_t>(random() % 5 - 2), static_cast<int8_t>(random() % 5 - 2), 0, 0};
        const uint32_t channel = random() % 4;
        // The half keeps the reference away from the whole numbers held in red and from the border
        // of 200. Texel and reference never tie, so a rounding difference cannot flip a
        // comparison.
        const float reference = static_cast<float>(random() % 600) + 0.5f;

        Host::Gpu::SSamplerState model = ModelSampler(sampler);
        // ModelSampler leaves this field alone, so it must be set before the filter is built from
        // the model.
        model.Comparison = kFunctions[sampler.ComparisonFunc];
        Host::Gpu::SLookup lookup;
        lookup.Position = {coordinates[0], coordinates[1], 0};
        lookup.ArrayIndex = coordinates[2];
        lookup.Offsets = {offsets[0], offsets[1], 0};
        const Host::Gpu::CTextureFilter filter(surface.Surface(), model);
        // Gathered texels are fetched without blending, so their raw bits are compared and no
        // tolerance is needed.
        uint32_t gathered[4];
        Gather4Texture2D(gathered, coordinates, offsets, channel, &sampler, &target);
        const Host::Gpu::Texel expected = filter.Gather(lookup, channel);
        for (uint32_t i = 0; i < 4; ++i) {
            ASSERT_EQ(gathered[i], expected[i]) << "seed " << seed << " trial " << trial << " gather " << i;
        }
        float compared[4];
        SampleCmpLevelZero2D(compared, coordinates, offsets, &reference, &sampler, &target);
        lookup.Reference = reference;
        const float want = Host::Gpu::AsFloat(filter.Sample(lookup, 0.0f)[0]);
        // A compared texel counts as 0 or 1, so a weight that is one step of 1/256 apart moves the
        // blended result by at most 1/256.
        ASSERT_NEAR(compared[0], want, 1.0f / 256 + 1e-6f)
            << "seed " << seed << " trial " << trial << " function " << sampler.ComparisonFunc;
    }
}

// The four-lane kernels group their data by component: four u values, then four v values, and
// results in the same way. Component c of a lane is therefore at index 4 * c + lane, and v of lane
// 2 is coordinates[6].
TEST(SoftwareSampler, FourLaneKernelsSampleEachLaneAsOneLane)
{
    CSampledSurface surface(SurfaceType::Texture2D, 16, 16, 1, 3);
    const SampleTarget target = surface.Target();
    const SSamplerDesc sampler = Sampler(kLinearFilter, kWrap);
    const int8_t offsets[4] = {1, -1, 0, 0};
    alignas(16)
        const float coordinates[16] = {0.1f, 0.3f, 0.55f, -0.7f, 0.9f, 0.2f, 0.4f, 0.6f, 0, 0, 0, 0, 0, 0, 0, 0};
    // With 3 levels the lanes read level 0 alone, a blend of 0 and 1, a blend of 1 and 2, and the
    // last level for 7. Lanes that need different numbers of levels must not disturb each other.
    alignas(16) const float lods[16] = {0.0f, 0.5f, 1.25f, 7.0f};
    alignas(16) float lanes[16];
    SampleLevel<4, kTexture2DSampling>(lanes, coordinates, offsets, lods, &sampler, &target);
    for (uint32_t lane = 0; lane < 4; ++lane) {
        const float one[4] = {coordinates[lane], coordinates[4 + lane], 0, 0};
        float expected[4];
        SampleLevel2D(expected, one, offsets, &lods[lane], &sampler, &target);
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(lanes[4 * c + lane], expected[c]) << lane << " " << c;
        }
    }
    // Four u offsets come first, then four v offsets. In six signed bits 0x3F is -1, 0x20 is -32
    // and 0x1F is 31, the values that the one-lane call below is given as plain integers.
    const int32_t offsetVector[16] = {0x3F, 0x20, 0x1F, 0, 0, 0, 0, 0};
    alignas(16) float gathered[16];
    Gather4Offset<4>(gathered, coordinates, offsetVector, 0, &sampler, &target);
    for (uint32_t lane = 0; lane < 3; ++lane) {
        const float one[4] = {coordinates[lane], coordinates[4 + lane], 0, 0};
        const int32_t expectedOffsets[3] = {-1, -32, 31};
        const int32_t laneOffsets[2] = {expectedOffsets[lane], 0};
        float expected[4];
        Gather4OffsetTexture2D(expected, one, laneOffsets, 0, &sampler, &target);
        EXPECT_EQ(gathered[lane], expected[0]) << "the low 6 bits of the offset, signed";
    }
}

TEST(SoftwareSampler, CubesCrossTheirEdgesAsTheModelDoesAwayFromCorners)
{
    CSampledSurface surface(SurfaceType::Cube, 8, 8, 2, 1);
    const CGeneratedView generated(surface.Surface(), 1);
    const uint32_t seed = 4410;
    std::mt19937 random(seed);
    for (uint32_t trial = 0; trial < 8000; ++trial) {
        // Every other trial reads through the routines generated for a cube view of the same texels.
        const SampleTarget target = trial % 4 < 2 ? surface.Target() : generated.Target();
        // Trials go in fours: the first two read the surface's own target and the next two the
        // generated one, while odd trials filter linearly. Both filters thus meet both targets.
        const SSamplerDesc sampler = Sampler(trial % 2 ? kLinearFilter : kPointFilter);
        float direction[4] = {};
        const uint32_t major = random() % 3;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // The major axis is exactly 1 or -1 and the others stay within 63/64, so no two axes
            // tie and the choice of face is never ambiguous.
            direction[axis] = axis == major ? (random() % 2 ? 1.0f : -1.0f)
                                            : static_cast<float>(static_cast<int32_t>(random() % 127) - 63) / 64.0f;
        }
        // The centre of the last texel on an 8 x 8 face is at 7.5/8, which is 0.875 in direction
        // units. Beyond that on both minor axes a linear footprint covers a corner where three
        // faces meet and a fourth texel does not exist. The limit of 0.85 leaves out those
        // directions with a little room.
        const bool nearCorner =
            std::fabs(direction[(major + 1) % 3]) > 0.85f && std::fabs(direction[(major + 2) % 3]) > 0.85f;
        if (nearCorner) {
            continue;
        }
        // Picks one of the surface's two cubes. Skipped trials do not reach this draw, so a
        // failing trial can be repeated only by running the generator from the seed.
        direction[3] = static_cast<float>(random() % 2);
        const float lod = 0.0f;
        float got[4];
        SampleLevelCube(got, direction, nullptr, &lod, &sampler, &target);
        Host::Gpu::SLookup lookup;
        lookup.Position = {direction[0], direction[1], direction[2]};
        lookup.ArrayIndex = direction[3];
        const Host::Gpu::Texel expected =
            Host::Gpu::CTextureFilter(surface.Surface(), ModelSampler(sampler)).Sample(lookup, lod);
        for (uint32_t component = 0; component < 4; ++component) {
            ASSERT_NEAR(got[component], Host::Gpu::AsFloat(expected[component]), 1e-3f)
                << "seed " << seed << " trial " << trial << " direction " << direction[0] << ", " << direction[1]
                << ", " << direction[2] << " component " << component;
        }
    }
}

TEST(SoftwareSampler, FixedPointPositionsKeepLargeLevels)
{
    EXPECT_EQ(ToFixed8(1.0f), 256);
    EXPECT_EQ(ToFixed8(-0.5f), -128);
    // Ties go to the even value: 1/512 is 0.5 steps and gives 0, while 3/512 is 1.5 steps and
    // gives 2.
    EXPECT_EQ(ToFixed8(1.0f / 512), 0);
    EXPECT_EQ(ToFixed8(3.0f / 512), 2);
    // A plain cast from float to int is undefined for NaN and the infinities, so the conversion
    // has to give them fixed results: 0 and the two ends of the int32_t range.
    EXPECT_EQ(ToFixed8(NAN), 0);
    EXPECT_EQ(ToFixed8(INFINITY), INT32_MAX);
    EXPECT_EQ(ToFixed8(-INFINITY), INT32_MIN);
    EXPECT_EQ(ToFixed8(8192.0f), 8192 * 256) << "the 22-bit form wrapped this to -8192";

    // A level of 8192 texels: clamp keeps the last texel and border flags the texel past it.
    CSampledSurface surface(SurfaceType::Texture1D, 8192, 1, 1, 1);
    const SampleTarget target = surface.Target();
    const float lod = 0.0f;
    const int8_t offsets[4] = {};
    float got[4];
    // 1.0 x 8192 is texel 8192, one past the end, and clamping brings it back to 8191. The level
    // is one texel high, so red is x itself.
    const float end[4] = {1.0f, 0, 0, 0};
    const SSamplerDesc clamp = Sampler(kPointFilter, kClamp);
    SampleLevel1D(got, end, offsets, &lod, &clamp, &target);
    EXPECT_EQ(got[0], 8191.0f);
    SSamplerDesc border = Sampler(kPointFilter, kBorder);
    // Texels hold whole numbers in red, so 0.5 can only come from the border.
    border.BorderColor[0] = 0.5f;
    const float beyond[4] = {1.5f, 0, 0, 0};
    SampleLevel1D(got, beyond, offsets, &lod, &border, &target);
    EXPECT_EQ(got[0], 0.5f);
}

TEST(SoftwareSampler, AxisArithmetic)
{
    int32_t first = 0;
    float fraction = 0;
    // Texel centres sit at half positions, so the axis computes u x size - 0.5: 0.5 x 4 - 0.5 =
    // 1.5 gives texel 1 and fraction 0.5. For u = 0 it is -0.5, and the first texel is -1, rounded
    // down and not toward zero. No address mode is applied yet.
    LinearSetup(0.5f, 0, 4, &first, &fraction);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(fraction, 0.5f);
    LinearSetup(0.0f, 0, 4, &first, &fraction);
    EXPECT_EQ(first, -1);
    // 0.2 x 4 - 0.5 = 0.3, which is 76.8 steps of 1/256 and rounds to 77.
    LinearSetup(0.8f / 4 * 1.0f + 0.0f, 0, 4, &first, &fraction); // x = 0.3
    EXPECT_EQ(fraction, 77.0f / 256);
    int32_t second = 0;
    uint32_t b0 = 0, b1 = 0;
    // The same position with wrapping: the pair -1 and 0 becomes 3 and 0, so the filter blends
    // across the seam.
    EXPECT_EQ(LinearAxis(0.0f, 0, kWrap, 4, &first, &second, &b0, &b1), 0.5f);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 0);
    uint32_t border = 0;
    EXPECT_EQ(PointAxis(-0.25f, 0, kWrap, 8, &border), 6);

    struct SModeCase {
        uint32_t Mode;
        int32_t Texel, Size, Expected;
        uint32_t Border;
    };
    // Mirroring repeats after twice the size: with size 4, texel 9 is the same as 1. Mirror-once
    // folds a single time, -3 to 2, and then clamps. A border texel keeps its index and only
    // raises the flag. The INT32_MIN rows need a remainder found without negating the texel, since
    // that negation overflows.
    const SModeCase modes[] = {{kMirror, -1, 4, 0, 0},       {kMirror, 4, 4, 3, 0},     {kMirror, 9, 4, 1, 0},
                               {kMirrorOnce, -3, 4, 2, 0},   {kMirrorOnce, 9, 4, 3, 0}, {kClamp, 40, 4, 3, 0},
                               {kBorder, 6, 4, 6, 1},        {kWrap, -5, 4, 3, 0},      {kWrap, INT32_MIN, 3, 1, 0},
                               {kMirror, INT32_MIN, 4, 0, 0}};
    for (const SModeCase& c : modes) {
        EXPECT_EQ(ApplyAddressMode(c.Texel, c.Mode, c.Size, &border), c.Expected) << c.Mode << " " << c.Texel;
        // The flag variable is shared by the rows, and the wrap row after the border row expects
        // 0, so ApplyAddressMode must clear the flag as well as set it.
        EXPECT_EQ(border, c.Border) << c.Mode << " " << c.Texel;
    }
    // Cutting 25 down to 10 does not change the texel: 10 times the size is still past the end,
    // where clamping takes the last one.
    EXPECT_EQ(PrepareAddressCoordinate(25.0f, kClamp), 10.0f);

    const uint32_t six = 6, four = 4, twelve = 12, three = 3;
    EXPECT_EQ(ArraySlice(&six, 2.4f), 2u);
    // Slice indices round half to even, so 2.5 gives 2 and 3.5 gives 4. The value 0.49999997 must
    // stay 0, though adding 0.5 and truncating would give 1 in float. Out-of-range indices take
    // the nearest slice, and NaN takes slice 0.
    EXPECT_EQ(ArraySlice(&six, 2.5f), 2u);
    EXPECT_EQ(ArraySlice(&six, 3.5f), 4u);
    EXPECT_EQ(ArraySlice(&six, 0.49999997f), 0u);
    EXPECT_EQ(ArraySlice(&six, 7.0f), 5u);
    EXPECT_EQ(ArraySlice(&six, -3.0f), 0u);
    EXPECT_EQ(ArraySlice(&six, NAN), 0u);
    EXPECT_EQ(ArraySlice(&four, 2.49f), 2u);
    // Twelve slices hold two cubes, so index 5 is limited to cube 1. Three slices hold no whole
    // cube, and the index must still be 0 and not wrap below it.
    EXPECT_EQ(CubeIndex(&twelve, 0.6f), 1u);
    EXPECT_EQ(CubeIndex(&twelve, 5.0f), 1u);
    EXPECT_EQ(CubeIndex(&three, 5.0f), 0u);
}

TEST(SoftwareSampler, CubeFacesAndEdges)
{
    // SelectCubeFace rewrites the direction in place as u, v and face. When magnitudes tie, z wins
    // over the others and y wins over x: (1, 1, 1) lands on face 4 and (1, 1, 0.5) on face 2.
    float a[4] = {1, 1, 1, 0};
    SelectCubeFace(a);
    EXPECT_EQ(AsFloats(a), (Floats{1.0f, 0.0f, 4.0f, 0.0f}));
    float b[4] = {1, 1, 0.5f, 0};
    SelectCubeFace(b);
    EXPECT_EQ(b[2], 2.0f);
    int32_t x = -1, y = 3, face = 2;
    // Stepping off the left side of face 2 at its last row arrives in the top row of face 1, at
    // its last column. The call returns 1 when it finds a texel and 0 when both coordinates are
    // off the face, since no face has a texel there.
    EXPECT_EQ(CubeWalkEdge(&x, &y, &face, 4, 4), 1u);
    EXPECT_EQ((std::array<int32_t, 3>{x, y, face}), (std::array<int32_t, 3>{3, 0, 1}));
    x = -1, y = -1, face = 0;
    EXPECT_EQ(CubeWalkEdge(&x, &y, &face, 4, 4), 0u);

    // A point sample on a corner stays on its face: direction (1, -1, 1) is texel (w, h) of face 4.
    CSampledSurface surface(SurfaceType::Cube, 4, 4, 1, 1);
    const SampleTarget target = surface.Target();
    const SSamplerDesc point = Sampler(kPointFilter);
    const float corner[4] = {1, -1, 1, 0};
    float got[4];
    SampleLevelZeroCube(got, corner, nullptr, &point, &target);
    EXPECT_EQ(AsFloats(got), (Floats{3 + 64 * 3, 4, static_cast<float>((3 * 7 + 3 * 13 + 4 * 5) % 17), 1}));

    // Linear at the corner: the missing texel's weight goes in equal thirds to the other three.
    SampleState state{};
    state.LevelCount = 1;
    state.StageFilter = 1;
    // 1/16 x 4 - 0.5 = -0.25 on both axes, so the first texel is -1 with fraction 0.75. The
    // missing texel would weigh 0.25 x 0.25 = 0.0625. A third of that, about 0.0208, raises its
    // two neighbours from 0.1875 to about 0.2083 and the last texel from 0.5625 to about 0.5833.
    float faceCoordinates[4] = {1.0f / 16, 1.0f / 16, 4, 0};
    AddressTexelsCube(faceCoordinates, surface.Texture(), &state);
    EXPECT_EQ(state.Weights[0][0], 0.0f);
    EXPECT_FLOAT_EQ(state.Weights[0][1] + state.Weights[0][2] + state.Weights[0][3], 1.0f);
    EXPECT_FLOAT_EQ(state.Weights[0][1], state.Weights[0][2]);
}

// The fields up to Levels are inputs and the rest are expected results. Level1 and Weight count
// only when LevelCount is 2; in the other rows their zeros are filler.
struct SLevelCase {
    const char* Name;
    uint32_t Filter;
    float Lod, Bias, MinLod, MaxLod, TargetMinLod;
    uint32_t Levels;
    uint32_t LevelCount, Level0, Level1, StageFilter;
    float Weight;
};

TEST(SoftwareSampler, LevelSelection)
{
    // After the filter, a row gives lod, bias, MinLOD, MaxLOD, the target's minimum and the number
    // of levels, then the expected count, two levels, filter within a level and weight. For
    // example, lod 1.25 with a linear mip gives levels 1 and 2 with weight 0.25. A weight of 0
    // still keeps two levels, but the last level stands alone because nothing follows it.
    const SLevelCase cases[] = {
        {"one level, equal filters", kLinearFilter, 5, 3, 2, 9, 0, 1, 1, 0, 0, 1, 0},
        {"target minimum past the last level", kLinearFilter, 0, 0, 0, 14, 2.5f, 3, 1, 14, 0, 1, 0},
        // The clamp loses a NaN to MaxLOD 14, which minifies at the last level.
        {"NaN takes MaxLOD", 0x10, NAN, 0, 0, 14, 0, 4, 1, 3, 0, 1, 0},
        {"point mip rounds 1.4 down", kPointFilter, 1.4f, 0, 0, 14, 0, 4, 1, 1, 0, 0, 0},
        {"point mip rounds 1.6 up", kPointFilter, 1.6f, 0, 0, 14, 0, 4, 1, 2, 0, 0, 0},
        {"linear mip between 1 and 2", kLinearFilter, 1.25f, 0, 0, 14, 0, 4, 2, 1, 2, 1, 0.25f},
        {"linear mip on the last level", kLinearFilter, 3.5f, 0, 0, 14, 0, 4, 1, 3, 0, 1, 0},
        {"minus infinity takes MinLOD", kLinearFilter, -INFINITY, 0, 1, 3, 0, 4, 2, 1, 2, 1, 0},
        {"minus infinity with a point mip", kPointFilter, -INFINITY, 0, 1, 3, 0, 4, 1, 1, 0, 0, 0},
        {"levels past 8192 take the last level", kLinearFilter, 8192.0f, 0, 0, FLT_MAX, 0, 5, 1, 4, 0, 1, 0},
        {"positive infinity takes MaxLOD", kPointFilter, INFINITY, 0, 0, 2, 0, 5, 1, 2, 0, 0, 0},
    };
    for (const SLevelCase& c : cases) {
        CSampledSurface surface(SurfaceType::Texture2D, 16, 16, 1, c.Levels);
        const SampleTarget target = surface.Target(c.TargetMinLod);
        SSamplerDesc sampler = Sampler(c.Filter);
        sampler.MipLODBias = c.Bias;
        sampler.MinLOD = c.MinLod;
        sampler.MaxLOD = c.MaxLod;
        SampleState state{};
        SelectLevels(&target, &sampler, c.Lod, &state);
        EXPECT_EQ(state.LevelCount, c.LevelCount) << c.Name;
        EXPECT_EQ(state.Level[0], c.Level0) << c.Name;
        if (c.LevelCount == 2) {
            EXPECT_EQ(state.Level[1], c.Level1) << c.Name;
            EXPECT_EQ(state.LevelWeight, c.Weight) << c.Name;
        }
        EXPECT_EQ(state.StageFilter, c.StageFilter) << c.Name;
    }
}

TEST(SoftwareSampler, BorderColoursFitTheFormat)
{
    struct SCase {
        uint32_t Format;
        Floats Expected;
    };
    // The input is (2, -3, 0.5, NaN). Format 28 limits values to 0..1 and lets NaN through. Format
    // 61 keeps red and fills the others with 0, 0 and 1. Format 51 limits red and green to -1..1
    // and fills blue and alpha the same way.
    const SCase cases[] = {
        {28, {1.0f, 0.0f, 0.5f, NAN}}, {61, {1.0f, 0.0f, 0.0f, 1.0f}}, {51, {1.0f, -1.0f, 0.0f, 1.0f}}};
    for (const SCase& c : cases) {
        float colour[4] = {2.0f, -3.0f, 0.5f, NAN};
        ApplyBorderFormat(colour, c.Format);
        for (uint32_t i = 0; i < 4; ++i) {
            // NaN is unequal to itself, so an expected NaN needs its own check.
            if (std::isnan(c.Expected[i])) {
                EXPECT_TRUE(std::isnan(colour[i])) << c.Format;
            } else {
                EXPECT_EQ(colour[i], c.Expected[i]) << c.Format << " " << i;
            }
        }
    }
}

TEST(SoftwareSampler, ComparisonsQuantizeTheReferenceFirst)
{
    SSamplerDesc sampler = Sampler(kLinearFilter);
    float texel[4] = {0.4f, 0, 0, 0};
    // The reference stands on the left: Less passes when 0.5 < texel, so 0.4 fails and 0.6 passes.
    // The outcome is written over the four components of the texel.
    CompareTexel(&sampler, 0.5f, texel);
    EXPECT_EQ(texel[3], 0.0f);
    float above[4] = {0.6f, 0, 0, 0};
    CompareTexel(&sampler, 0.5f, above);
    EXPECT_EQ(AsFloats(above), (Floats{1, 1, 1, 1}));
    float nan[4] = {NAN, 0, 0, 0};
    CompareTexel(&sampler, 0.5f, nan);
    EXPECT_EQ(nan[0], 0.0f);
    // Comparison 6 is NotEqual, which holds for a NaN texel, whereas Less fails for it.
    sampler.ComparisonFunc = 6;
    float nan2[4] = {NAN, 0, 0, 0};
    CompareTexel(&sampler, 0.5f, nan2);
    EXPECT_EQ(nan2[0], 1.0f);

    // 0.5 x 65535 = 32767.5 goes up to 32768. The signed case below also takes the upper neighbour
    // on a tie: -0.5 x 127 = -63.5 becomes -63.
    EXPECT_EQ(QuantizeReference(0.5f, 56), 32768.0f / 65535.0f);
    EXPECT_EQ(QuantizeReference(1.5f, 56), 1.0f);
    EXPECT_EQ(QuantizeReference(-0.2f, 56), 0.0f);
    EXPECT_EQ(QuantizeReference(-0.5f, 51), -63.0f / 127.0f);
    EXPECT_EQ(QuantizeReference(-2.0f, 51), -1.0f);
    EXPECT_EQ(QuantizeReference(0.3f, 41), 0.3f);
    EXPECT_EQ(QuantizeReference(0.5f, 46),
              static_cast<float>(static_cast<int32_t>(0.5f * 16777215.0f + 0.5f)) / 16777215.0f);
    // Normalised formats without a component width (BC4 and BC5, both signs; the pixel pairs) keep the reference
    // within its range as it is, neither NaN nor a signed-width wrap.
    for (const uint32_t format : {80u, 81u, 83u, 84u, 68u}) {
        EXPECT_EQ(QuantizeReference(0.7f, format), 0.7f) << format;
        EXPECT_EQ(QuantizeReference(1.5f, format), 1.0f) << format;
    }
    EXPECT_EQ(QuantizeReference(-0.3f, 81), -0.3f);

    // Bilinear comparison of (0, 1, 1, 1) at the centre of four texels: 0.75. Texels x + 64 y: 0, 1, 64, 65 < 0.5?
    CSampledSurface surface(SurfaceType::Texture2D, 4, 4, 1, 1);
    const SampleTarget target = surface.Target();
    SSamplerDesc less = Sampler(kLinearFilter);
    // 0.25 x 4 - 0.5 = 0.5 on both axes, so the four texels weigh a quarter each.
    const float centre[4] = {0.25f, 0.25f, 0, 0};
    const float reference = 0.5f;
    const int8_t offsets[4] = {};
    float got[4];
    SampleCmpLevelZero2D(got, centre, offsets, &reference, &less, &target);
    EXPECT_EQ(got[0], 0.75f);
}

TEST(SoftwareSampler, GathersReadLevelZeroInTheirOrder)
{
    CSampledSurface surface(SurfaceType::Texture2D, 4, 4, 1, 3);
    const SampleTarget target = surface.Target();
    SSamplerDesc sampler = Sampler(kPointFilter);
    // A MinLOD and a bias that would move an ordinary sample to the last level. The gathers below
    // must ignore both and still read level 0.
    sampler.MinLOD = 2;
    sampler.MipLODBias = 5;
    const float coordinates[4] = {0.25f, 0.25f, 0, 0}; // between texels (0, 0) and (1, 1)
    // The offset of 1 in u moves the footprint to columns 1 and 2, which is why the expected
    // values are 65, 66, 2 and 1.
    const int8_t offsets[4] = {1, 0, 0, 0};
    float got[4];
    Gather4Texture2D(got, coordinates, offsets, 0, &sampler, &target);
    EXPECT_EQ(AsFloats(got), (Floats{65, 66, 2, 1})) << "(x0, y1), (x1, y1), (x1, y0), (x0, y0) of level 0";
    const int32_t wide[2] = {0x3F, 0}; // six bits: -1
    Gather4OffsetTexture2D(got, coordinates, wide, 0, &sampler, &target);
    EXPECT_EQ(got[3], 0.0f) << "offset -1 clamps texel -1 to 0";
    const SampleTarget above = surface.Target(0.0f, 1);
    Gather4Texture2D(got, coordinates, offsets, 0, &sampler, &above);
    EXPECT_EQ(AsFloats(got), (Floats{0, 0, 0, 0}));

    // A cube gather over a corner gives the missing texel the mean of the other three.
    CSampledSurface cube(SurfaceType::Cube, 4, 4, 1, 1);
    const SampleTarget cubeTarget = cube.Target();
    const float corner[4] = {-0.99f, 0.99f, 1.0f, 0};
    // Channel 1 is green, which names the face here. The existing texels come from faces 1, 4 and
    // 2, so the missing one is 7/3.
    Gather4TextureCube(got, corner, nullptr, 1, &sampler, &cubeTarget);
    EXPECT_FLOAT_EQ(got[3], (got[0] + got[1] + got[2]) / 3.0f);
    EXPECT_NE(got[3], got[0]);

    const SViewKernels* oneDimensional = ViewKernelsFor(2);
    alignas(16) float lanes[16];
    // Filling the buffer with 7 first makes the zero in the last float proof that the kernel wrote
    // to the end of its sixteen results.
    std::fill(std::begin(lanes), std::end(lanes), 7.0f);
    // The pointer is cast to a function that takes nothing but the result buffer, so the kernel in
    // this slot may not use further arguments. The calling convention in the cast has to match the
    // kernel's.
    reinterpret_cast<void(ZOQ_MS_ABI*)(void*)>(oneDimensional->Gather[0].FourLanes)(lanes);
    EXPECT_EQ(lanes[15], 0.0f);
}

TEST(SoftwareSampler, LevelZeroShortcutKeepsTheSamplersMinimum)
{
    CSampledSurface surface(SurfaceType::Texture2D, 16, 16, 1, 4);
    const SampleTarget target = surface.Target();
    SSamplerDesc sampler = Sampler(kPointFilter);
    const float coordinates[4] = {0.5f, 0.5f, 0, 0};
    const int8_t offsets[4] = {};
    float got[4];
    SampleLevelZero2D(got, coordinates, offsets, &sampler, &target);
    EXPECT_EQ(got[1], 0.0f) << "bias 0 reads level 0";
    sampler.MinLOD = 2;
    SampleLevelZero2D(got, coordinates, offsets, &sampler, &target);
    EXPECT_EQ(got[1], 32.0f) << "a MinLOD of 2 reads level 2 (16 x level in green)";
    sampler.MinLOD = 0;
    sampler.MipLODBias = 0.25f;
    sampler.Filter = 0x10; // min linear, mag point: the bias makes 0.25 + 0.5 minify
    SampleLevelZero2D(got, coordinates, offsets, &sampler, &target);
    EXPECT_EQ(got[1], 0.0f);
    sampler.MipLODBias = 1.0f;
    SampleLevelZero2D(got, coordinates, offsets, &sampler, &target);
    EXPECT_EQ(got[1], 16.0f);

    // The four-lane kernel: lane 3 differs and gets its own result.
    sampler = Sampler(kPointFilter);
    sampler.MinLOD = 2;
    // Four u values, then four v values. Level 2 is 4 x 4 texels, so 0.1 falls in texel 0 and 0.9
    // x 4 = 3.6 in texel 3.
    alignas(16) float lanes[16] = {0.1f, 0.1f, 0.1f, 0.9f, 0.1f, 0.1f, 0.1f, 0.9f};
    alignas(16) float results[16];
    SampleLevelZero<4, kTexture2DSampling>(results, lanes, offsets, &sampler, &target);
    EXPECT_EQ(results[4], 32.0f) << "green of lane 0";
    EXPECT_EQ(results[0], 0.0f);
    EXPECT_EQ(results[3], 3.0f + 64 * 3) << "lane 3 at texel (3, 3) of level 2";
}

TEST(SoftwareSampler, SamplingSitesPrecomputeOnlyTheLevelZeroShortcut)
{
    CSampledSurface surface(SurfaceType::Texture2D, 64, 64, 1, 3);
    SamplingSite site{};
    SSamplerDesc sampler = Sampler(kLinearFilter);
    // The site keeps a pointer to the sampler, so the changes made to the sampler further down
    // reach it without a new assignment, and the sampler has to outlive the site.
    site.Sampler = &sampler;
    site.Target = surface.Target();
    const int8_t offsets[4] = {};
    std::memcpy(site.Offsets, offsets, 4);
    // 0.5 x 64 - 0.5 = 31.5 gives texels 31 and 32 with weight 0.5. Only u is computed ahead, so
    // the lookup below works out v itself and must pass the same u of 0.5.
    PrecomputeSiteAxis(0.5f, offsets, 0, &site);
    EXPECT_EQ(site.AxisBlock[0].Coord[0], 31);
    EXPECT_EQ(site.AxisBlock[0].Coord[1], 32);
    EXPECT_EQ(site.AxisBlock[0].Weight, 0.5f);
    EXPECT_EQ(site.AxisBlock[0].Done, 1);
    const float coordinates[4] = {0.5f, 0.25f, 0, 0};
    float got[4], expected[4];
    SampleLevelZeroIndirect2D(got, coordinates, &site);
    SampleLevelZero2D(expected, coordinates, offsets, &sampler, &site.Target);
    EXPECT_EQ(AsFloats(got), AsFloats(expected));

    // With a bias the site samples another level, whose size the level-0 axes do not have.
    sampler.Filter = kPointFilter;
    sampler.MipLODBias = 1.0f;
    // Precomputing again has to clear Done, which the first call set. Otherwise the lookup would
    // use texels 31 and 32 of level 0 on a level that is 32 texels wide.
    PrecomputeSiteAxis(0.5f, offsets, 0, &site);
    EXPECT_EQ(site.AxisBlock[0].Done, 0);
    SampleLevelZeroIndirect2D(got, coordinates, &site);
    // Level 1 is 32 x 32, so (0.5, 0.25) is texel (16, 8).
    EXPECT_EQ(AsFloats(got), (Floats{16 + 64 * 8, 16, static_cast<float>((16 * 7 + 8 * 13 + 3) % 17), 1}));
}

TEST(SoftwareSampler, LevelsOfDetailFromGradients)
{
    CSampledSurface line(SurfaceType::Texture1D, 64, 1, 1, 7);
    const SampleTarget lineTarget = line.Target();
    const SSamplerDesc point = Sampler(kPointFilter);
    const float coordinates[4] = {0.5f, 0, 0, 0};
    const int8_t offsets[4] = {};
    // The steps are 4 and 8 texels on a line of 64. The longer one decides, and its sign does not
    // matter.
    const float dx[3] = {1.0f / 16, 0, 0}, dy[3] = {-1.0f / 8, 0, 0};
    float got[4];
    SampleGrad1D(got, coordinates, offsets, dx, dy, &point, &lineTarget);
    EXPECT_EQ(got[1], 48.0f) << "lod log2(8) = 3";

    CSampledSurface square(SurfaceType::Texture2D, 256, 256, 1, 9);
    SSamplerDesc anisotropic = Sampler(0x55);
    const float gx[2] = {1.0f / 256, 0}, gy[2] = {0, 4.0f / 256};
    // The function gets writable arrays, so each call is given its own copies and the constants
    // keep the original gradients.
    float axisX[2] = {gx[0], gx[1]}, axisY[2] = {gy[0], gy[1]};
    float lod = -1, ratio = 0, major[4] = {};
    LodFromGradients2D(square.Texture(), &anisotropic, axisX, axisY, &lod, &ratio, major);
    // The footprint is 1 texel by 4. Probes along the long side cover the ratio of 4, so the level
    // follows the short side: log2(1) = 0. With at most 2 probes the short side counts as 4 / 2 =
    // 2 texels, which gives level 1.
    EXPECT_EQ(lod, 0.0f);
    EXPECT_EQ(ratio, 4.0f);
    anisotropic.MaxAnisotropy = 2;
    float axisX2[2] = {gx[0], gx[1]}, axisY2[2] = {gy[0], gy[1]};
    LodFromGradients2D(square.Texture(), &anisotropic, axisX2, axisY2, &lod, &ratio, major);
    EXPECT_EQ(lod, 1.0f);
    EXPECT_EQ(ratio, 2.0f);
    // Zero gradients leave no footprint: minus infinity, as without anisotropy, which the clamps turn into MinLOD.
    float zeroX[2] = {}, zeroY[2] = {};
    LodFromGradients2D(square.Texture(), &anisotropic, zeroX, zeroY, &lod, &ratio, major);
    EXPECT_EQ(lod, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(ratio, 1.0f);

    // Zero gradients give minus infinity, which takes MinLOD.
    SSamplerDesc clamped = Sampler(kPointFilter);
    clamped.MinLOD = 1;
    clamped.MaxLOD = 3;
    const float centre[4] = {0.5f, 0.5f, 0, 0};
    const SampleTarget squareTarget = square.Target();
    SampleGrad2D(got, centre, offsets, zeroX, zeroY, &clamped, &squareTarget);
    EXPECT_EQ(got[1], 16.0f);

    // A volume's gradient along w alone still counts.
    CSampledSurface volume(SurfaceType::Texture3D, 16, 16, 16, 5);
    // 4/16 x 16 is 4 texels along w against 1 along u, so the level is log2(4) = 2.
    float alongU[3] = {1.0f / 16, 0, 0}, alongW[3] = {0, 0, 4.0f / 16};
    LodFromGradients3D(volume.Texture(), alongU, alongW, &lod);
    EXPECT_EQ(lod, 2.0f);
}

TEST(SoftwareSampler, CubeAndPlaneGradients)
{
    CSampledSurface cube(SurfaceType::Cube, 16, 16, 1, 5);
    const SampleTarget cubeTarget = cube.Target();
    const SSamplerDesc point = Sampler(kPointFilter);
    const float direction[4] = {0, 0, 1, 0};
    const float dx[3] = {0.5f, 0, 0}, dy[3] = {0, 0.25f, 0};
    const int8_t offsets[4] = {};
    float got[4];
    SampleGradCube(got, direction, offsets, dx, dy, &point, &cubeTarget);
    EXPECT_EQ(got[1], 4 + 16 * 2.0f) << "+Z face, lod log2(0.5 x 16 x 0.5) = 2";
    float face[4] = {0.25f, 0.5f, 2.0f, 0}, gx[3] = {0.5f, 0, 0}, gy[3] = {0, 0, 0};
    SelectCubeFaceGradients(face, gx, gy);
    EXPECT_EQ(face[2], 4.0f);
    EXPECT_EQ(face[0], 0.25f * 0.5f / 2.0f + 0.5f);
    // The gradient is divided by the major component, 2, but does not get the extra factor of one
    // half that the coordinate above it gets.
    EXPECT_EQ(gx[0], 0.5f / 2.0f);

    CSampledSurface square(SurfaceType::Texture2D, 256, 256, 1, 9);
    SSamplerDesc plain = Sampler(kLinearFilter);
    float alongU[2] = {4.0f / 256, 0}, alongV[2] = {0, 1.0f / 256};
    float lod = 0, ratio = 0, axis[4] = {};
    LodFromGradients2D(square.Texture(), &plain, alongU, alongV, &lod, &ratio, axis);
    // Without anisotropy the longest gradient alone sets the level: 4 texels give log2(4) = 2,
    // where the anisotropic sampler chose 0 for a footprint of the same shape.
    EXPECT_EQ(lod, 2.0f);
}

// A linear ramp survives bilinear probes placed symmetrically around the sample: the result is the ramp's value there.
TEST(SoftwareSampler, AnisotropicSamplesAverageTheirProbes)
{
    CSampledSurface square(SurfaceType::Texture2D, 256, 256, 1, 9);
    const SampleTarget target = square.Target();
    SSamplerDesc anisotropic = Sampler(0x55);
    const float centre[4] = {0.5f, 0.5f, 0, 0};
    const int8_t offsets[4] = {};
    const float dx[2] = {1.0f / 256, 0}, dy[2] = {0, 4.0f / 256};
    float got[4];
    SampleGrad2D(got, centre, offsets, dx, dy, &anisotropic, &target);
    // The centre is at 0.5 x 256 - 0.5 = 127.5 on both axes. At level 1 the size is 128 and the
    // position 63.5. The small tolerance absorbs float rounding in the weighted sum.
    EXPECT_NEAR(got[0], 127.5f + 64 * 127.5f, 1e-2f);
    EXPECT_EQ(got[1], 0.0f) << "level 0";
    anisotropic.MaxAnisotropy = 2;
    SampleGrad2D(got, centre, offsets, dx, dy, &anisotropic, &target);
    EXPECT_NEAR(got[0], 63.5f + 64 * 63.5f, 1e-2f);
    EXPECT_EQ(got[1], 16.0f) << "level 1";
}

TEST(SoftwareSampler, AnisotropicProbes)
{
    CSampledSurface square(SurfaceType::Texture2D, 256, 256, 1, 1);
    SampleState state{};
    state.LevelCount = 1;
    // Indexed by level slot, then by probe. The state has a single level, so the checks look at
    // slot 0.
    SFloat4 positions[kLevelSlots][kMaxProbes];
    float weights[kLevelSlots][kMaxProbes];
    uint32_t count = 0;
    const float coordinates[4] = {0.5f, 0.5f, 0, 0};
    const float axis[2] = {0, 1};
    PlaceAnisotropicProbes(coordinates, square.Texture(), 4.0f, axis, &state, positions, weights, &count);
    ASSERT_EQ(count, 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        // Positions are in texture units, so the distance from the centre is scaled by 256 to get
        // texels. Four probes stand one texel apart, from -1.5 to 1.5, along v.
        EXPECT_FLOAT_EQ((positions[0][k].V[1] - 0.5f) * 256, -1.5f + static_cast<float>(k));
        EXPECT_EQ(weights[0][k], 0.25f);
    }
    // A ratio of 3.5 still takes four probes, but the outer two count for less: the inner ones
    // weigh 1/3.5, about 0.286, and the outer ones share the rest at about 0.214, so the sum stays
    // 1. The outer pair is stored last, at 1.5 and then -1.5, unlike the ascending order of the
    // ratio of 4.
    PlaceAnisotropicProbes(coordinates, square.Texture(), 3.5f, axis, &state, positions, weights, &count);
    ASSERT_EQ(count, 4u);
    EXPECT_FLOAT_EQ(weights[0][0], 1 / 3.5f);
    EXPECT_FLOAT_EQ(weights[0][2], (1 - 2 / 3.5f) / 2);
    EXPECT_FLOAT_EQ((positions[0][2].V[1] - 0.5f) * 256, 1.5f);
    EXPECT_FLOAT_EQ((positions[0][3].V[1] - 0.5f) * 256, -1.5f);
    PlaceAnisotropicProbes(coordinates, square.Texture(), 40.0f, axis, &state, positions, weights, &count);
    EXPECT_LE(count, kMaxProbes) << "a ratio past 16 stays within the probe buffers";
}

} // namespace
} // namespace DUDI
