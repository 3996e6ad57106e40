/*
 * Tests how the sample count of the bound depth view turns into a multisample command and a sample
 * mask. Each case starts from a clean record, binds a view, runs BuildMultisampleState and reads
 * the command images back. The mask depends on both the builder and the sample mask setter, so the
 * tests run them in either order. A depth clear flag in the pixel dispatch image is a further
 * input, and the state has to be built again when it changes.
 */
#include "orrin3d/state/emission/multisample_builder.h"
#include "orrin3d/state/setters/output_merger_setters.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

TEST(Multisample, SamplesTakeTheStandardPatternOfTheirCount)
{
    struct SCase {
        Platform::Generation Generation;
        uint32_t Samples;
        bool CenterPattern;
        uint32_t Code, FirstFour, LastFour;
    };
    // The code is the base-two logarithm of the count that is drawn, not always of the target's: 4
    // gives 2 and 8 gives 3, but two samples on Ryss also give 2, as they are drawn as four. Their
    // positions accordingly repeat, 0x44CC twice. The centre pattern gives four samples the same
    // value that the single sample has.
    const SCase cases[] = {
        {kWelk, 1, false, 0, 0x88888888, 0},          {kWelk, 4, false, 2, 0xAE2AE662, 0},
        {kRyss, 2, false, 2, 0x44CC44CC, 0},          {kRyss, 4, true, 2, 0x88888888, 0x88888888},
        {kRyss, 8, false, 3, 0x53D97B95, 0xF1BF173D},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(row.Generation);
        SWelkStateProcessorContext& record = state.Record;
        const auto depth = MakeImageView(ResourceKind::Surface2D,
                                         {.Pitch = 64, .SampleCount = row.Samples, .CenterPattern = row.CenterPattern},
                                         {.Format = DriverFormat::R32_FLOAT});
        record.DepthStencil = depth.Get();
        BuildMultisampleState(record);

        // The derived count stays that of the target, so it is 2 even where the command's code
        // says four.
        EXPECT_EQ(record.Derived.SampleCount, row.Samples) << row.Samples;
        record.VisitImages([&](const auto& images) {
            const auto& command = images.Multisample;
            EXPECT_EQ(command.Get(command.SampleCountLog2), row.Code) << row.Samples;
            EXPECT_EQ(command.Get(command.FirstFourPositions), row.FirstFour) << row.Samples;
            // Only an image type that has this field is checked; for the other, the row's last
            // column is not read.
            if constexpr (requires { command.LastFourPositions; }) {
                EXPECT_EQ(command.Get(command.LastFourPositions), row.LastFour) << row.Samples;
            }
        });
        EXPECT_EQ(record.Dirty.Any(ImageDirty::Multisample), true) << row.Samples;
    }
}

// The mask keeps the samples that the target has, whether the count or the mask changes last: of two samples drawn
// in the four-sample mode, the first two.
TEST(Multisample, RyssMasksOffTheSamplesThatTheTargetLacks)
{
    struct SCase {
        uint32_t Samples;
        uint32_t Mask;
    };
    // The application's mask is 0xFF in each row. Two samples keep bits 0 and 1, which is 0x03,
    // and four keep 0x0F. A single sample is not narrowed to one bit but keeps the full 0xFF.
    for (const SCase& row : {SCase{1, 0xFF}, SCase{2, 0x03}, SCase{4, 0x0F}, SCase{8, 0xFF}}) {
        for (const bool maskFirst : {true, false}) {
            SCleanRecord state(kRyss);
            SWelkStateProcessorContext& record = state.Record;
            const auto depth = MakeImageView(ResourceKind::Surface2D, {.Pitch = 64, .SampleCount = row.Samples},
                                             {.Format = DriverFormat::R32_FLOAT});
            record.DepthStencil = depth.Get();
            if (maskFirst) {
                COutputMergerSetters(record).SetSampleMask(0xFF);
            }
            BuildMultisampleState(record);
            if (!maskFirst) {
                // No build follows in this order, so the setter itself has to cut the mask to the
                // samples that the last build found. In the other order the builder narrows a mask
                // that is already stored.
                COutputMergerSetters(record).SetSampleMask(0xFF);
            }
            EXPECT_EQ(record.Images.SampleMask.Get(SampleMaskCommand::RyssMask), row.Mask)
                << row.Samples << (maskFirst ? ", mask first" : ", count first");
        }
    }
}

// Two samples are drawn as four: the repeated samples 2 and 3 leave the mask of every draw, but for a depth clear,
// which writes all four; they leave it again once the clear ends.
TEST(Multisample, TwoSampleTargetsDrawTheirTwoSamplesAlone)
{
    struct SCase {
        const char* Name;
        Platform::Generation Generation;
        uint32_t Samples;
        bool DepthClear;
        uint32_t Mask;
    };
    const SCase cases[] = {
        {"welk, two samples", kWelk, 2, false, 0x3},  {"welk, a depth clear", kWelk, 2, true, 0xF},
        {"welk, four samples", kWelk, 4, false, 0xF}, {"ryss, two samples", kRyss, 2, false, 0x3},
        {"ryss, a depth clear", kRyss, 2, true, 0xF}, {"ryss, four samples", kRyss, 4, false, 0xF},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(row.Generation);
        SWelkStateProcessorContext& record = state.Record;
        const auto depth = MakeImageView(ResourceKind::Surface2D, {.Pitch = 64, .SampleCount = row.Samples},
                                         {.Format = DriverFormat::R32_FLOAT});
        record.DepthStencil = depth.Get();
        COutputMergerSetters(record).SetSampleMask(0xFF);
        // The flag is written straight into the image, before the build that reads it.
        record.VisitImages(
            [&](auto& images) { images.PixelDispatch.Set(images.PixelDispatch.DepthClear, row.DepthClear); });
        BuildMultisampleState(record);
        // The two generations keep the mask in different fields of the same command.
        const SField field = row.Generation == kWelk ? SampleMaskCommand::WelkMask : SampleMaskCommand::RyssMask;
        EXPECT_EQ(record.Images.SampleMask.Get(field), row.Mask) << row.Name;
        record.VisitImages([&](auto& images) { images.PixelDispatch.Set(images.PixelDispatch.DepthClear, false); });
        // Nothing sets the mask again here, so this build has to work it out from the changed
        // flag: two samples go from 0xF back to 0x3, while four stay at 0xF.
        BuildMultisampleState(record);
        EXPECT_EQ(record.Images.SampleMask.Get(field), row.Samples == 2 ? 0x3u : 0xFu) << row.Name << ", then a draw";
    }
}

} // namespace
} // namespace Orrin3D
