/*
 * Tests how blend, depth-stencil and colour calculator images are completed from the state that
 * surrounds them. Each test fills a clean record through the setters, through a bound state object
 * or by writing fields directly, then builds and reads the images back. What the builder changes
 * depends on the formats of the bound views, the outputs of the pixel shader, the sample count and
 * the adapter's workaround flags. Most inputs are therefore varied in tables, with rows that
 * differ in the condition under test. All inputs have to be in place before the build.
 */
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/emission/output_merger_builder.h"
#include "orrin3d/state/setters/output_merger_setters.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

// Marks the groups of the images that the emission would rebuild.
void BuildAll(SWelkStateProcessorContext& record)
{
    // The groups are marked by hand because some tests write to the record or its images directly,
    // without a setter that could mark them.
    record.Dirty.Mark(CommandGroup::Blend, CommandGroup::DepthStencil, CommandGroup::ColorCalculator);
    // A failed ASSERT returns from this helper alone; the calling test goes on to its own checks.
    ASSERT_EQ(BuildOutputMergerStates(record), Status::Success);
}

TEST(OutputMergerStates, ABoundObjectGivesItsImageAndStencilNeedsADepthBufferWithIt)
{
    struct SCase {
        const char* Name;
        DriverFormat DepthFormat; // None: no depth view.
        bool Stencil;
    };
    // Stencil is dropped only when a depth view is bound whose format has none. Without a view the
    // object's stencil bits stay as they are.
    const SCase cases[] = {
        {"without a depth view", DriverFormat::None, true},
        {"with stencil in the depth buffer", DriverFormat::D24_UNORM_S8_UINT, true},
        {"without stencil in the depth buffer", DriverFormat::R32_FLOAT, false},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        Plinth::CRef<CDepthStencilState> object;
        ASSERT_EQ(CDepthStencilState::Create(object), Status::Success);
        // The image is optional and starts out empty, so it has to be created before its fields
        // are set.
        object->Image.emplace();
        object->Image->Set(DepthStencilImage::DepthTestEnable, true);
        object->Image->Set(DepthStencilImage::StencilTestEnable, true);
        object->Image->Set(DepthStencilImage::StencilWriteEnable, true);
        COutputMergerSetters(record).SetDepthStencilState(object.Get());
        const auto depth = MakeTextureView(row.DepthFormat);
        // A view is made even for the row without a format, but the record then gets a null
        // pointer in its place.
        record.DepthStencil = row.DepthFormat == DriverFormat::None ? nullptr : depth.Get();
        BuildAll(record);

        const DepthStencilImage& image = record.Images.DepthStencil;
        // The depth test stays on in all three rows; only the two stencil bits depend on the
        // format.
        EXPECT_TRUE(image.Get(image.DepthTestEnable)) << row.Name;
        EXPECT_EQ(image.Get(image.StencilTestEnable) != 0, row.Stencil) << row.Name;
        EXPECT_EQ(image.Get(image.StencilWriteEnable) != 0, row.Stencil) << row.Name;
        // The image has to be marked for emission even when it comes unchanged from the object.
        EXPECT_TRUE(record.Dirty.Any(IndirectDirty::DepthStencil)) << row.Name;
    }
}

TEST(OutputMergerStates, AnObjectWithoutItsImageFails)
{
    SCleanRecord state(kWelk);
    Plinth::CRef<CBlendState> object;
    ASSERT_EQ(CBlendState::Create(object), Status::Success);
    COutputMergerSetters(state.Record).SetBlendState(object.Get());
    // Only the blend group is marked, so the failure comes from the blend object. The builder is
    // called directly because BuildAll expects success.
    state.Record.Dirty.Mark(CommandGroup::Blend);
    EXPECT_EQ(BuildOutputMergerStates(state.Record), Status::Failed);
}

TEST(OutputMergerStates, ATargetWithoutAlphaBlendsAsOpaque)
{
    SCleanRecord state(kWelk);
    SWelkStateProcessorContext& record = state.Record;
    COutputMergerSetters setters(record);
    // Both targets get the same factors, so a difference in the result can come only from their
    // formats.
    for (uint32_t target : {0u, 1u}) {
        setters.SetSrcBlend(target, BlendFactor::SourceAlphaSaturate);
        setters.SetDestBlend(target, BlendFactor::InverseDestinationAlpha);
        setters.SetSrcBlendAlpha(target, BlendFactor::DestinationAlpha);
        setters.SetDestBlendAlpha(target, BlendFactor::SourceColor);
    }
    const auto padded = MakeTextureView(DriverFormat::B8G8R8X8_UNORM);
    const auto opaque = MakeTextureView(DriverFormat::B8G8R8A8_UNORM);
    record.RenderTargets[0] = padded.Get();
    record.RenderTargets[1] = opaque.Get();
    BuildAll(record);

    using enum HardwareBlendFactor;
    const auto factors = [&](uint32_t target) {
        const BlendEntry& entry = record.Images.Blend[target];
        return std::array{entry.Get<HardwareBlendFactor>(entry.Src), entry.Get<HardwareBlendFactor>(entry.Dest),
                          entry.Get<HardwareBlendFactor>(entry.SrcAlpha),
                          entry.Get<HardwareBlendFactor>(entry.DestAlpha)};
    };
    // Without an alpha channel the destination alpha counts as 1. The saturated source alpha,
    // min(As, 1 - Ad), becomes 0, as does the inverse, 1 - Ad, and the destination alpha itself
    // becomes One. The source colour does not depend on it and stays.
    EXPECT_EQ(factors(0), (std::array{Zero, Zero, One, SourceColor}));
    // A target with alpha keeps the factors that were set.
    EXPECT_EQ(factors(1), (std::array{SourceAlphaSaturate, InverseDestinationAlpha, DestinationAlpha, SourceColor}));
}

// Where the adapter would write them, the channels that a target's format lacks are masked, and what the application
// masked stays masked.
TEST(OutputMergerStates, ChannelsThatTheFormatLacksAreNotWritten)
{
    for (const bool lacking : {false, true}) {
        SCleanRecord state(kWelk);
        state.Adapter.Set(Platform::Workaround::DisableWritesToMissingChannels, lacking);
        SWelkStateProcessorContext& record = state.Record;
        const auto view = MakeTextureView(DriverFormat::R8G8_UNORM);
        record.RenderTargets[0] = view.Get();
        // Red exists in the format, so this bit stands for the application's own mask, which the
        // build must add to and not overwrite.
        record.Images.Blend[0].Set(BlendEntry::DisableRed, 1);
        BuildAll(record);
        const BlendEntry& entry = record.Images.Blend[0];
        EXPECT_TRUE(entry.Get(entry.DisableRed)) << lacking;
        EXPECT_FALSE(entry.Get(entry.DisableGreen)) << lacking;
        // R8G8 has neither blue nor alpha, so these two are masked when the workaround is on and
        // left alone when it is off.
        EXPECT_EQ(entry.Get(entry.DisableBlue) != 0, lacking);
        EXPECT_EQ(entry.Get(entry.DisableAlpha) != 0, lacking);
    }
}

TEST(OutputMergerStates, TheAlphaReferenceTakesTheFormOfTheFirstWrittenTarget)
{
    struct SCase {
        DriverFormat Format;
        bool FloatTest;
        uint32_t Reference;
    };
    // A normalized target takes the reference as an 8-bit integer: 0.5 * 255 is 127.5, which is
    // cut to 127 and not rounded up. A float target takes the bits of 0.5f unchanged, together
    // with the flag for a float test.
    const SCase cases[] = {
        {DriverFormat::R8G8B8A8_UNORM, false, 127},
        {DriverFormat::R32G32B32A32_FLOAT, true, std::bit_cast<uint32_t>(0.5f)},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
        // The shader writes target 1 and not target 0, and only target 1 has a view. A builder
        // that looked at target 0 would find no format to go by.
        shader->Description().RenderTargetOutputs = {{1, 0}};
        record.PixelShader = shader.Get();
        const auto view = MakeTextureView(row.Format);
        record.RenderTargets[1] = view.Get();
        COutputMergerSetters(record).SetAlphaTestReference(0.5f);
        BuildAll(record);

        const ColorCalculatorImage& image = record.Images.ColorCalculator;
        EXPECT_EQ(image.Get(image.FloatAlphaTest) != 0, row.FloatTest) << static_cast<uint32_t>(row.Format);
        EXPECT_EQ(image.Get(image.AlphaReference), row.Reference) << static_cast<uint32_t>(row.Format);
    }
}

// Where the adapter asks for it, a target that does not test alpha names no function; one that tests keeps its own.
TEST(OutputMergerStates, AnUnusedAlphaTestNamesNoFunctionWhereTheAdapterLooksAtIt)
{
    for (const bool zeroes : {false, true}) {
        SCleanRecord state(kWelk);
        state.Adapter.Set(Platform::Workaround::ZeroUnusedAlphaTestFunctions, zeroes);
        SWelkStateProcessorContext& record = state.Record;
        COutputMergerSetters setters(record);
        setters.SetAlphaTestFunc(CompareFunction::LessEqual);
        // The function set above reaches both targets, but only this one turns its test on. Target
        // 0 is the unused case.
        record.BlendValues.Targets[1].AlphaTestEnable = true;
        BuildAll(record);
        const BlendImage& image = record.Images.Blend;
        // The unused function becomes Always only under the workaround; otherwise LessEqual stays
        // in the image though nothing tests with it.
        EXPECT_EQ(image[0].Get<CompareFunction>(BlendEntry::AlphaTestFunc),
                  zeroes ? CompareFunction::Always : CompareFunction::LessEqual)
            << zeroes;
        EXPECT_EQ(image[1].Get<CompareFunction>(BlendEntry::AlphaTestFunc), CompareFunction::LessEqual) << zeroes;
        EXPECT_TRUE(image[1].Get(BlendEntry::AlphaTestEnable)) << zeroes;
    }
}

// The pixel stage hands the kernels' second colour to the blender only where the first target blends with it, on
// both generations, and never where the adapter cannot blend with two colours.
TEST(OutputMergerStates, ThePixelStageTakesASecondColourWhereTheFirstTargetBlendsWithIt)
{
    struct SCase {
        const char* Name;
        Platform::Generation Generation;
        bool Blends;
        BlendFactor Source, DestinationAlpha;
        bool Independent, Unsupported, Expected;
    };
    using enum BlendFactor;
    // One condition changes at a time. The factor may stand in the colour or the alpha half of the
    // equation, but the alpha half counts only where independent alpha blending is on: the same
    // InverseSecondSourceAlpha gives true with it and false without. Blending that is off, or an
    // adapter without the feature, gives false whatever the factors are.
    const SCase cases[] = {
        {"a second colour", kWelk, true, SecondSourceColor, Zero, false, false, true},
        {"on Ryss", kRyss, true, SecondSourceColor, Zero, false, false, true},
        {"blending off", kWelk, false, SecondSourceColor, Zero, false, false, false},
        {"where the adapter lacks it", kRyss, true, SecondSourceColor, Zero, false, true, false},
        {"a separate alpha factor", kWelk, true, One, InverseSecondSourceAlpha, true, false, true},
        {"an alpha factor that is not separate", kRyss, true, One, InverseSecondSourceAlpha, false, false, false},
        {"no second colour", kWelk, true, SourceAlpha, Zero, true, false, false},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(row.Generation);
        state.Adapter.Set(Platform::Workaround::NoDualSourceBlend, row.Unsupported);
        SWelkStateProcessorContext& record = state.Record;
        COutputMergerSetters setters(record);
        setters.SetBlendEnable(0, row.Blends);
        setters.SetIndependentAlphaBlendEnable(0, row.Independent);
        setters.SetSrcBlend(0, row.Source);
        setters.SetDestBlendAlpha(0, row.DestinationAlpha);
        BuildAll(record);
        const bool dual = record.VisitImages([](auto& images) {
            // The accessor hides which command holds the bit, so one check serves both
            // generations.
            const auto& stage = images.PixelStageImage();
            return stage.Get(stage.DualSourceBlend) != 0;
        });
        EXPECT_EQ(dual, row.Expected) << row.Name;
    }
}

// With several samples and the adapter's rectangle rule, a draw that uses only stencil tests depth as well, passing
// everything, unless the first scissor and the drawing rectangle both end odd.
TEST(OutputMergerStates, StencilAloneTestsDepthAtEvenMultisampledRectangleEnds)
{
    struct SCase {
        const char* Name;
        uint32_t Samples;
        bool Rule, DepthTest, Stencil;
        uint32_t ScissorRight, ScissorBottom;
        bool Forced;
    };
    // The first two rows each have one even edge, which is enough to force the test. The last four
    // keep an even edge but take away one other condition each: several samples, the rule, the
    // stencil test or the absence of a depth test.
    const SCase cases[] = {
        {"an even right edge", 4, true, false, true, 40, 21, true},
        {"an even bottom edge", 4, true, false, true, 41, 20, true},
        {"odd edges", 4, true, false, true, 41, 21, false},
        {"one sample", 1, true, false, true, 40, 20, false},
        {"without the rule", 4, false, false, true, 40, 20, false},
        {"without stencil", 4, true, false, false, 40, 20, false},
        {"with a depth test", 4, true, true, true, 40, 20, false},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        state.Adapter.Set(Platform::Workaround::EvenMultisampleRectangles, row.Rule);
        SWelkStateProcessorContext& record = state.Record;
        COutputMergerSetters setters(record);
        setters.SetDepthTestEnable(row.DepthTest);
        // Less is set in all rows, so a forced test shows as a change to Always, and the function
        // has to stay Less where nothing is forced.
        setters.SetDepthFunc(CompareFunction::Less);
        // Depth writes are off, so a row without a depth test makes no use of depth at all.
        setters.SetDepthWriteEnable(false);
        setters.SetStencilTestEnable(row.Stencil);
        // The count is set directly, as BuildMultisampleState, which would derive it from a view,
        // does not run here.
        record.Derived.SampleCount = row.Samples;
        record.Images.Scissors[0].Set(ScissorImage::MaxX, row.ScissorRight);
        record.Images.Scissors[0].Set(ScissorImage::MaxY, row.ScissorBottom);
        // The drawing rectangle ends odd on both axes, at 63 and 31, so the scissor alone decides:
        // 41 by 21 leaves the test off, while 40 by 21 or 41 by 20 forces it.
        record.Images.DrawingRectangle.Set(DrawingRectangleCommand::MaxX, 63);
        record.Images.DrawingRectangle.Set(DrawingRectangleCommand::MaxY, 31);
        BuildAll(record);
        const DepthStencilImage& image = record.Images.DepthStencil;
        // The depth test is on if it was forced or if the application asked for it; the function
        // below tells the two apart.
        EXPECT_EQ(image.Get(image.DepthTestEnable) != 0, row.Forced || row.DepthTest) << row.Name;
        EXPECT_EQ(image.Get<CompareFunction>(image.DepthFunc),
                  row.Forced ? CompareFunction::Always : CompareFunction::Less)
            << row.Name;
    }
}

} // namespace
} // namespace Orrin3D
