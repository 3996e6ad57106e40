#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/emission/output_merger_builder.h"
#include "orrin3d/state/setters/output_merger_setters.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

// Marks the groups of the images that the emission would rebuild.
void BuildAll(SWelkStateProcessorContext& record)
{
    record.Dirty.Mark(CommandGroup::Blend, CommandGroup::DepthStencil, CommandGroup::ColorCalculator);
    ASSERT_EQ(BuildOutputMergerStates(record), Status::Success);
}

TEST(OutputMergerStates, ABoundObjectGivesItsImageAndStencilNeedsADepthBufferWithIt)
{
    struct SCase {
        const char* Name;
        DriverFormat DepthFormat; // None: no depth view.
        bool Stencil;
    };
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
        object->Image.emplace();
        object->Image->Set(DepthStencilImage::DepthTestEnable, true);
        object->Image->Set(DepthStencilImage::StencilTestEnable, true);
        object->Image->Set(DepthStencilImage::StencilWriteEnable, true);
        COutputMergerSetters(record).SetDepthStencilState(object.Get());
        const auto depth = MakeTextureView(row.DepthFormat);
        record.DepthStencil = row.DepthFormat == DriverFormat::None ? nullptr : depth.Get();
        BuildAll(record);

        const DepthStencilImage& image = record.Images.DepthStencil;
        EXPECT_TRUE(image.Get(image.DepthTestEnable)) << row.Name;
        EXPECT_EQ(image.Get(image.StencilTestEnable) != 0, row.Stencil) << row.Name;
        EXPECT_EQ(image.Get(image.StencilWriteEnable) != 0, row.Stencil) << row.Name;
        EXPECT_TRUE(record.Dirty.Any(IndirectDirty::DepthStencil)) << row.Name;
    }
}

TEST(OutputMergerStates, AnObjectWithoutItsImageFails)
{
    SCleanRecord state(kWelk);
    Plinth::CRef<CBlendState> object;
    ASSERT_EQ(CBlendState::Create(object), Status::Success);
    COutputMergerSetters(state.Record).SetBlendState(object.Get());
    state.Record.Dirty.Mark(CommandGroup::Blend);
    EXPECT_EQ(BuildOutputMergerStates(state.Record), Status::Failed);
}

TEST(OutputMergerStates, ATargetWithoutAlphaBlendsAsOpaque)
{
    SCleanRecord state(kWelk);
    SWelkStateProcessorContext& record = state.Record;
    COutputMergerSetters setters(record);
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
    EXPECT_EQ(factors(0), (std::array{Zero, Zero, One, SourceColor}));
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
        record.Images.Blend[0].Set(BlendEntry::DisableRed, 1);
        BuildAll(record);
        const BlendEntry& entry = record.Images.Blend[0];
        EXPECT_TRUE(entry.Get(entry.DisableRed)) << lacking;
        EXPECT_FALSE(entry.Get(entry.DisableGreen)) << lacking;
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
    const SCase cases[] = {
        {DriverFormat::R8G8B8A8_UNORM, false, 127},
        {DriverFormat::R32G32B32A32_FLOAT, true, std::bit_cast<uint32_t>(0.5f)},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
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

} // namespace
} // namespace Orrin3D
