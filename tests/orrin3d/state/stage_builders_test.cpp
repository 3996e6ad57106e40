/*
 * Runs the state builders of two platform generations, kWelk and kRyss, on hand-filled records and
 * reads back the bit fields they wrote into the command images. A test takes an SCleanRecord,
 * binds shaders, targets and derived values on its Record, describes the kernel in an
 * SKernelDescription, calls a builder and compares fields with expected values. Builders share the
 * record, so some read what another left there: the pixel stage needs the blend image, and the
 * thread limits need the kill flag. Shader and view references must outlive the builds, as the
 * record is given bare pointers.
 */
#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/emission/output_merger_builder.h"
#include "orrin3d/state/emission/pixel_stage_builder.h"
#include "orrin3d/state/emission/stage_builders.h"
#include "orrin3d/state/setters/input_assembler_setters.h"
#include "orrin3d/state/setters/output_merger_setters.h"
#include "orrin3d/state/setters/rasterizer_setters.h"
#include "orrin3d/state/stream/state_pointers.h"
#include "tests/orrin3d/state/state_fixture.h"

#include <optional>

namespace Orrin3D {
namespace {

struct SWidths {
    bool Simd8, Simd16, Simd32;
};

// Welk dispatches 32 pixels to a thread only while the written targets are narrow enough for the render cache and none
// of them blends, applies a logic operation or masks colour channels of a packed pixel.
TEST(WelkPixelStage, TheWidestDispatchNeedsNarrowUnblendedTargets)
{
    using enum DriverFormat;
    // The defaults describe a 32-bit target whose blend bit is written as 0, so {} in a row means
    // a plain target and a row names just what differs from it. Set and Value name one blend field
    // and what to put there.
    struct STarget {
        DriverFormat Format = R8G8B8A8_UNORM;
        SField Set = BlendEntry::BlendEnable;
        uint32_t Value = 0;
    };
    struct SCase {
        const char* Name;
        std::vector<STarget> Targets;
        bool Widest;
    };
    // The widths add up: two 32-bit targets rule out 32 pixels as one 64-bit target does. Masking
    // red counts for the 10-bit and not for the 8-bit format, and masking alpha of B5G5R5A1_UNORM
    // leaves the widest dispatch on.
    const SCase cases[] = {
        {"one 32-bit target", {{}}, true},
        {"two 32-bit targets", {{}, {}}, false},
        {"one 64-bit target", {{.Format = R16G16B16A16_FLOAT}}, false},
        {"blending", {{.Value = 1}}, false},
        {"logic operation", {{.Set = BlendEntry::LogicOpEnable, .Value = 1}}, false},
        {"packed pixel, red masked", {{.Format = R10G10B10A2_UNORM, .Set = BlendEntry::DisableRed, .Value = 1}}, false},
        {"packed pixel, alpha masked", {{.Format = B5G5R5A1_UNORM, .Set = BlendEntry::DisableAlpha, .Value = 1}}, true},
        {"byte pixel, red masked", {{.Set = BlendEntry::DisableRed, .Value = 1}}, true},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
        std::vector<Plinth::CRef<CSurfaceState>> views;
        for (uint32_t target = 0; target < row.Targets.size(); ++target) {
            shader->Description().RenderTargetOutputs.push_back({target, target});
            // views keeps the surfaces alive until the build, since the record holds bare
            // pointers. When the vector grows it moves the references and not the surfaces, so
            // pointers taken earlier stay good.
            views.push_back(MakeTextureView(row.Targets[target].Format));
            record.RenderTargets[target] = views.back().Get();
            record.Images.Blend[target].Set(row.Targets[target].Set, row.Targets[target].Value);
        }
        record.PixelShader = shader.Get();
        record.Derived.SampleCount = 1;

        SKernelDescription kernel;
        // All three kernels are present in every row, so a missing 32-pixel dispatch can come only
        // from the targets. The distinct offsets tell which kernel a pointer names: with the base
        // 0x4000 and pointers in units of 64 bytes they are 256, 266 and 276.
        kernel.Pixel.Simd8 = {.IsPresent = true, .StartOffset = 0, .DispatchStart = 2};
        kernel.Pixel.Simd16 = {.IsPresent = true, .StartOffset = 640, .DispatchStart = 3};
        kernel.Pixel.Simd32 = {.IsPresent = true, .StartOffset = 1280, .DispatchStart = 4};
        ASSERT_EQ(BuildPixelStage(record, &kernel, 0x4000), Status::Success) << row.Name;

        const WelkPixelDispatchCommand& image = record.Images.Welk.PixelDispatch;
        EXPECT_TRUE(image.Get(image.Enable8) && image.Get(image.Enable16)) << row.Name;
        EXPECT_EQ(image.Get(image.Enable32) != 0, row.Widest) << row.Name;
        // The 8-pixel kernel comes first; then 32 pixels, when they run, and 16.
        EXPECT_EQ(image.Get(image.KernelStarts[0]), 0x4000u / 64) << row.Name;
        EXPECT_EQ(image.Get(image.KernelStarts[2]), (0x4000u + 640) / 64) << row.Name;
        if (row.Widest) {
            EXPECT_EQ(image.Get(image.KernelStarts[1]), (0x4000u + 1280) / 64) << row.Name;
        }
    }
}

// Ryss runs a per-sample kernel with several samples at 8 pixels alone, and a kernel that cannot run wider than 8
// pixels per pixel at 8; its 32-pixel width needs a target as narrow and unblended as Welk's does. The only kernel, or
// the 8-pixel one, starts at the first pointer; 32 pixels at the second and 16 at the third.
TEST(RyssPixelStage, TheWidthsFollowTheSamplesTheKernelAndTheTarget)
{
    constexpr uint32_t kBase = 0x4000, k16 = 640, k32 = 1280;
    struct SCase {
        const char* Name;
        uint32_t Samples;
        bool PerSample, OnlySimd8, Blends;
        SWidths Present, Enabled;
        // Zero can mark an unset pointer because kBase is not zero, so no real start is.
        std::array<uint32_t, 3> Starts; // 0 where the pointer stays unset.
        bool PerPixel;
    };
    // In the row that is narrow per pixel the 8-pixel dispatch is enabled although Present has no
    // such kernel; its start is then the base itself, as Simd8.StartOffset is 0. The per-sample
    // row without 8 pixels keeps 16, the one width it has. PerPixel is expected with several
    // samples and a kernel that does not run per sample, so it is false at one sample.
    const SCase cases[] = {
        {"16 pixels only", 1, false, false, false, {0, 1, 0}, {0, 1, 0}, {kBase + k16, 0, 0}, false},
        {"8 and 16 pixels", 1, false, false, false, {1, 1, 0}, {1, 1, 0}, {kBase, 0, kBase + k16}, false},
        {"every width", 1, false, false, false, {1, 1, 1}, {1, 1, 1}, {kBase, kBase + k32, kBase + k16}, false},
        {"every width, blending", 1, false, false, true, {1, 1, 1}, {1, 1, 0}, {kBase, 0, kBase + k16}, false},
        {"per sample, four samples", 4, true, false, false, {1, 1, 1}, {1, 0, 0}, {kBase, 0, 0}, false},
        {"per sample, without 8 pixels", 4, true, false, false, {0, 1, 0}, {0, 1, 0}, {kBase + k16, 0, 0}, false},
        {"narrow per pixel, four samples", 4, false, true, false, {0, 1, 1}, {1, 0, 0}, {kBase, 0, 0}, true},
        {"per pixel, four samples", 4, false, false, false, {1, 1, 0}, {1, 1, 0}, {kBase, 0, kBase + k16}, true},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kRyss);
        SWelkStateProcessorContext& record = state.Record;
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
        shader->Description().RenderTargetOutputs.push_back({0, 0});
        const auto view = MakeTextureView(DriverFormat::R8G8B8A8_UNORM);
        record.RenderTargets[0] = view.Get();
        record.Images.Blend[0].Set(BlendEntry::BlendEnable, row.Blends);
        record.PixelShader = shader.Get();
        record.Derived.SampleCount = row.Samples;

        SKernelDescription kernel;
        kernel.Pixel.Simd8 = {.IsPresent = row.Present.Simd8, .StartOffset = 0, .DispatchStart = 2};
        kernel.Pixel.Simd16 = {.IsPresent = row.Present.Simd16, .StartOffset = k16, .DispatchStart = 3};
        kernel.Pixel.Simd32 = {.IsPresent = row.Present.Simd32, .StartOffset = k32, .DispatchStart = 4};
        kernel.Pixel.RunsPerSample = row.PerSample;
        kernel.Pixel.OnlySimd8WhenMultisampled = row.OnlySimd8;
        ASSERT_EQ(BuildPixelStage(record, &kernel, kBase), Status::Success) << row.Name;

        const RyssPixelStageCommand& stage = record.Images.Ryss.PixelStage;
        EXPECT_EQ(stage.Get(stage.Enable8) != 0, row.Enabled.Simd8) << row.Name;
        EXPECT_EQ(stage.Get(stage.Enable16) != 0, row.Enabled.Simd16) << row.Name;
        EXPECT_EQ(stage.Get(stage.Enable32) != 0, row.Enabled.Simd32) << row.Name;
        for (uint32_t index = 0; index < 3; ++index) {
            // The field counts in units of 64 bytes, so 266 read back stands for 0x4000 + 640.
            // Pointers of widths that do not run are skipped and not required to be zero.
            if (row.Starts[index] != 0) {
                EXPECT_EQ(stage.Get(stage.KernelStarts[index]) * 64, row.Starts[index]) << row.Name << " " << index;
            }
        }
        const auto& dispatch = record.Images.Ryss.PixelDispatch;
        EXPECT_EQ(dispatch.Get(dispatch.PerPixelDispatch) != 0, row.PerPixel) << row.Name;
    }
}

// Ryss fetches ahead no samplers and no binding-table entries for a pixel stage that dispatches no thread, and fetches
// the shader's samplers again once it dispatches; Welk keeps its counts, and the samplers stay present on both.
TEST(RyssPixelStage, AStageThatDispatchesNothingFetchesNothingAhead)
{
    for (const Platform::Generation generation : {kWelk, kRyss}) {
        SCOPED_TRACE(generation == kWelk ? "welk" : "ryss");
        SCleanRecord state(generation);
        SWelkStateProcessorContext& record = state.Record;
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
        shader->Description().RenderTargetOutputs.push_back({0, 0});
        // Gives the shader a sampler, so that UsesSamplers reads 1 throughout and a sampler count
        // of 0 can come only from the missing dispatch.
        shader->DeclareSampler(5);
        record.PixelShader = shader.Get();
        const auto view = MakeTextureView(DriverFormat::R8G8B8A8_UNORM);
        SKernelDescription kernel;
        kernel.Pixel.Simd16 = {.IsPresent = true};
        // Reads the sampler count, the binding-table count and the use flag, in that order.
        // VisitImages hands over the images of the record's generation, and PixelStageImage finds
        // the pixel stage there, so one lambda serves both.
        const auto counts = [&] {
            return record.VisitImages([](auto& images) {
                const auto& stage = images.PixelStageImage();
                return std::array<uint32_t, 3>{static_cast<uint32_t>(stage.Get(stage.SamplerCount)),
                                               static_cast<uint32_t>(stage.Get(stage.BindingTableCount)),
                                               static_cast<uint32_t>(stage.Get(stage.UsesSamplers))};
            });
        };
        // Writes the binding-table count before each build, because a Ryss build without dispatch
        // sets it to 0 and the next one has to find it supplied anew. The sampler count gets no
        // such help: the build must restore it by itself. The ASSERT_EQ leaves just this lambda
        // when it fails, not the test.
        const auto build = [&](CSurfaceState* target, uint32_t bindings) {
            record.RenderTargets[0] = target;
            record.VisitImages([&](auto& images) {
                auto& stage = images.PixelStageImage();
                record.Update(stage, stage.BindingTableCount, bindings);
            });
            ASSERT_EQ(BuildPixelStage(record, &kernel, 0x4000), Status::Success);
        };
        // Six samplers read back as a count of 2 below, while three bindings read back as 3: the
        // two fields use different units.
        CStatePointerSetters(record).SetSamplerTable(ShaderStage::Pixel, 0, 6);
        build(view.Get(), 3);
        EXPECT_EQ(counts(), (std::array<uint32_t, 3>{2, 3, 1})) << "dispatching";
        build(nullptr, 3);
        const bool ryss = generation == kRyss;
        EXPECT_EQ(counts(), (std::array<uint32_t, 3>{ryss ? 0u : 2u, ryss ? 0u : 3u, 1})) << "dispatching nothing";
        build(view.Get(), 3);
        EXPECT_EQ(counts(), (std::array<uint32_t, 3>{2, 3, 1})) << "dispatching again";
    }
}

// Where an adapter has no alpha to coverage at the sample count, the blend image tests alpha above one half in its
// place, and the pixel stage kills pixels by either; a shader that writes the coverage mask turns both off. Some
// adapters dispatch multisampled pixels only per sample.
TEST(WelkPixelStage, AlphaToCoverageBecomesAnAlphaTestWhereTheAdapterLacksIt)
{
    using enum Platform::Workaround;
    struct SExpected {
        bool Coverage, Dither, AlphaTest, Kills, PerPixel;
    };
    struct SCase {
        const char* Name;
        uint32_t Samples;
        std::optional<Platform::Workaround> Workaround;
        bool AlphaToCoverage, WritesCoverage;
        SExpected Expected;
    };
    // The multisampled workaround acts at four samples and not at two, where coverage and its
    // dither stay on. With emulation Coverage and Dither go off together and the alpha test comes
    // on, yet Kills stays true either way. PerPixel is true at two and four samples unless the
    // adapter dispatches per sample only.
    const SCase cases[] = {
        {"one sample", 1, {}, true, false, {true, true, false, true, false}},
        {"one sample, no dither", 1, NoAlphaToCoverageDither, true, false, {true, false, false, true, false}},
        {"one sample, emulated", 1, AlphaTestForCoverageAtOneSample, true, false, {false, false, true, true, false}},
        {"emulated, not asked", 1, AlphaTestForCoverageAtOneSample, false, false, {false, false, false, false, false}},
        {"emulated, coverage written", 1, AlphaTestForCoverageAtOneSample, true, true, {}},
        {"four, emulated", 4, AlphaTestForCoverageWhenMultisampled, true, false, {false, false, true, true, true}},
        {"two, not emulated", 2, AlphaTestForCoverageWhenMultisampled, true, false, {true, true, false, true, true}},
        {"four samples, per sample only", 4, SampleDispatchOnlyWhenMultisampled, false, false, {}},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        if (row.Workaround) {
            state.Adapter.Set(*row.Workaround);
        }
        SWelkStateProcessorContext& record = state.Record;
        Plinth::CRef<CPixelShader> shader;
        ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
        shader->Description().RenderTargetOutputs.push_back({0, 0});
        shader->Description().WritesCoverageMask = row.WritesCoverage;
        const auto view = MakeTextureView(DriverFormat::R8G8B8A8_UNORM);
        record.RenderTargets[0] = view.Get();
        record.PixelShader = shader.Get();
        record.Derived.SampleCount = row.Samples;
        // A reference other than one half, so that the check below shows the build replacing it:
        // 0.5 * 255 = 127.5 is stored as 127, where 0.25 would come to about 64.
        record.AlphaTestReference = 0.25f;
        COutputMergerSetters(record).SetAlphaToCoverageEnable(row.AlphaToCoverage);
        record.Dirty.Mark(CommandGroup::Blend);
        // Has to precede BuildPixelStage: KillsPixels follows the coverage and alpha test bits
        // that this build puts into the blend image.
        ASSERT_EQ(BuildOutputMergerStates(record), Status::Success) << row.Name;

        const BlendEntry& entry = record.Images.Blend[0];
        EXPECT_EQ(entry.Get(entry.AlphaToCoverage) != 0, row.Expected.Coverage) << row.Name;
        EXPECT_EQ(entry.Get(entry.AlphaToCoverageDither) != 0, row.Expected.Dither) << row.Name;
        EXPECT_EQ(entry.Get(entry.AlphaTestEnable) != 0, row.Expected.AlphaTest) << row.Name;
        if (row.Expected.AlphaTest) {
            EXPECT_EQ(entry.Get<CompareFunction>(entry.AlphaTestFunc), CompareFunction::Greater) << row.Name;
            // The reference of one half, as eight normalised bits.
            EXPECT_EQ(record.Images.ColorCalculator.Get(record.Images.ColorCalculator.AlphaReference), 127u)
                << row.Name;
        }

        SKernelDescription kernel;
        kernel.Pixel.Simd8 = {.IsPresent = true, .StartOffset = 0, .DispatchStart = 2};
        kernel.Pixel.Simd16 = {.IsPresent = true, .StartOffset = 640, .DispatchStart = 3};
        // The shader's description and the kernel both say that coverage is written: the first
        // build is given the shader alone, through the record, and the second also gets the
        // kernel.
        kernel.Pixel.WritesCoverage = row.WritesCoverage;
        ASSERT_EQ(BuildPixelStage(record, &kernel, 0x4000), Status::Success) << row.Name;
        const WelkPixelDispatchCommand& image = record.Images.Welk.PixelDispatch;
        EXPECT_EQ(image.Get(image.KillsPixels) != 0, row.Expected.Kills) << row.Name;
        EXPECT_EQ(image.Get(image.PerPixelDispatch) != 0, row.Expected.PerPixel) << row.Name;
    }
}

// The scratch space of a stage is bounded at 2 MB in total, so the limit is 2 MB over the size per
// thread, held within the range: 64 KB gives 32; 16 KB gives 128, cut to 60; 1 MB gives 2, raised
// to the minimum of 4. A size of 0 means no scratch space and must not be divided by; it gives the
// maximum.
TEST(StageThreads, ScratchSpaceLimitsTheThreadsButNotBelowTheMinimum)
{
    struct SCase {
        SCountRange Threads;
        uint32_t ScratchSize;
        uint32_t Expected;
    };
    const SCase cases[] = {
        {{1, 60}, 0, 60},
        {{1, 60}, 64 * 1024, 32},
        {{1, 60}, 16 * 1024, 60},
        {{4, 60}, 1024 * 1024, 4},
    };
    for (const SCase& row : cases) {
        EXPECT_EQ(GetStageThreadLimit(row.Threads, row.ScratchSize), row.Expected) << row.ScratchSize;
    }
}

// Both windowers start pixel threads in pairs, so an odd limit loses one; a Ryss pixel kernel with scratch space keeps
// at most 128 threads, where one without keeps 172.
TEST(StageThreads, PixelThreadsStartInPairsAndScratchNarrowsTheRyssRange)
{
    // The total that scratch space may take. Dividing it by 33 gives 63550 bytes a thread, and
    // dividing it by that gives 33 again, an odd limit.
    constexpr uint32_t kScratchLimit = 2 * 1024 * 1024;
    struct SCase {
        Platform::Generation Generation;
        uint32_t ScratchSize;
        uint32_t Threads;
        uint32_t Stored;
    };
    // From 33 threads one is lost to pairing, and 32 is stored as 31. On Ryss 4 KB would allow 512
    // threads, but the range with scratch space ends at 128, stored as 127; a kernel that takes
    // the whole 2 MB would allow one, raised to the minimum of 8 and stored as 7.
    const SCase cases[] = {
        {kWelk, kScratchLimit / 33, 33, 31}, {kRyss, kScratchLimit / 33, 33, 31}, {kRyss, 0, 172, 171},
        {kRyss, 4 * 1024, 128, 127},         {kRyss, kScratchLimit, 8, 7},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(row.Generation);
        SWelkStateProcessorContext& record = state.Record;
        const SKernelDescription kernel = {.ScratchSize = row.ScratchSize};
        BuildStageThreads(record, ShaderStage::Pixel, &kernel);
        const uint32_t stored = record.VisitImages(
            [](auto& images) { return images.PixelStageImage().Get(images.PixelStageImage().MaxThreadsMinusOne); });
        EXPECT_EQ(stored, row.Stored) << row.ScratchSize;
        // The derived count keeps the limit before pairing, 33 where the image says 31, so neither
        // number can be worked out from the other by adding or taking one.
        EXPECT_EQ(record.Derived.MaxThreads[ShaderStage::Pixel], row.Threads) << row.ScratchSize;
    }
}

// Where the adapter asks for it, a Ryss pixel kernel that kills pixels or writes depth keeps fewer threads, and fewer
// still on the small configuration; one that does neither keeps them all.
TEST(StageThreads, RyssKillingOrDepthPixelKernelsKeepFewerThreads)
{
    struct SCase {
        const char* Name;
        bool Kills;
        bool WritesDepth;
        bool Small;
        uint32_t Threads;
    };
    // Killing and writing depth have the same effect, 172 down to 84, and the small configuration
    // halves that to 42. No kernel here has scratch space, so nothing else lowers the count.
    const SCase cases[] = {
        {"neither", false, false, false, 172},
        {"kills", true, false, false, 84},
        {"writes depth", false, true, false, 84},
        {"kills on the small configuration", true, false, true, 42},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kRyss);
        state.Adapter.Set(Platform::Workaround::FewerThreadsForKillingOrDepthPixels);
        if (row.Small) {
            state.Adapter.Set(Platform::Capability::SmallConfiguration);
        }
        SWelkStateProcessorContext& record = state.Record;
        // The kill flag is read from the dispatch image and the depth flag from the kernel, so the
        // image must hold KillsPixels before the threads are built. Here it is set directly, in
        // place of a BuildPixelStage call.
        record.Images.Ryss.PixelDispatch.Set(RyssPixelDispatchCommand::KillsPixels, row.Kills);
        SKernelDescription kernel;
        kernel.Pixel.WritesDepth = row.WritesDepth;
        BuildStageThreads(record, ShaderStage::Pixel, &kernel);
        EXPECT_EQ(record.Derived.MaxThreads[ShaderStage::Pixel], row.Threads) << row.Name;
    }
}

// Welk keeps fewer geometry threads in flight while the pixel stage runs, and fewer still for a geometry shader that
// emits more vertices than its input primitive has; the adapter's configuration picks the numbers, and on the small
// one two programs known by the low half of their hash keep more.
TEST(StageThreads, WelkGeometryThreadsFollowRasterizationAndAmplification)
{
    struct SCase {
        const char* Name;
        bool Small, Allowed, Rasterizes;
        std::optional<uint32_t> OutputVertices; // Of a geometry shader on triangles, where one is bound.
        uint32_t Expected;
        // Known programs are matched by the low 32 bits alone: on the small configuration
        // 0x12345678 above them still gives 14, while the same value in the high half leaves 4.
        // Off the small configuration the hash changes nothing and 20 stays. Zero matches neither
        // program.
        uint64_t ProgramHash = 0;
    };
    // A triangle brings three vertices, so an output limit of 3 does not amplify and 4 does.
    // Amplification decides before rasterization: 20 with or without a pixel shader. Either
    // adapter flag raises the rasterizing 14, to 22 or to 28, but both together give 14 again.
    const SCase cases[] = {
        {"nothing rasterized", false, false, false, std::nullopt, 60},
        {"rasterized", false, false, true, std::nullopt, 14},
        {"rasterized, small configuration", true, false, true, std::nullopt, 22},
        {"rasterized where allowed more", false, true, true, std::nullopt, 28},
        {"rasterized, small and allowed more", true, true, true, std::nullopt, 14},
        {"as many vertices out as in", false, false, true, 3, 14},
        {"amplifying", false, false, true, 4, 20},
        {"amplifying, nothing rasterized", false, false, false, 4, 20},
        {"amplifying, small configuration", true, false, true, 4, 4},
        {"a known program amplifying, small configuration", true, false, true, 4, 14, 0x12345678'E1609EABull},
        {"the other known program", true, false, true, 4, 14, 0xEEA62BEBull},
        {"a known program amplifying", false, false, true, 4, 20, 0xE1609EABull},
        {"a known program's hash in the high half", true, false, true, 4, 4, 0xE1609EAB'00000000ull},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        state.Adapter.Set(Platform::Capability::SmallConfiguration, row.Small);
        state.Adapter.Set(Platform::Workaround::MoreGeometryThreadsWhileRasterizing, row.Allowed);
        SWelkStateProcessorContext& record = state.Record;
        Plinth::CRef<CPixelShader> pixel;
        if (row.Rasterizes) {
            ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, pixel), Status::Success);
            record.PixelShader = pixel.Get();
        }
        Plinth::CRef<CGeometryShader> geometry;
        if (row.OutputVertices) {
            ASSERT_EQ(CGeometryShader::Create(ShaderLevel::Model4_0, geometry), Status::Success);
            geometry->SetInputPrimitive(GeometryInputPrimitive::Triangle);
            geometry->SetMaximumOutputVertexCount(*row.OutputVertices);
            geometry->SetProgramHash(row.ProgramHash);
            record.GeometryShader = geometry.Get();
        }
        // No kernel means no scratch space to limit the threads, which leaves the numbers to the
        // rasterization and amplification rules.
        BuildStageThreads(record, ShaderStage::Geometry, nullptr);
        const auto& image = record.Images.Welk.GeometryStage;
        EXPECT_EQ(image.Get(image.MaxThreadsMinusOne) + 1, row.Expected) << row.Name;
    }
}

// Ryss has no such limits: its geometry threads are those of the processor.
TEST(StageThreads, RyssGeometryThreadsAreTheProcessors)
{
    SCleanRecord state(kRyss);
    SWelkStateProcessorContext& record = state.Record;
    Plinth::CRef<CPixelShader> pixel;
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, pixel), Status::Success);
    // With a pixel shader bound Welk would come down to 14 threads; here the maximum of the
    // platform must stay.
    record.PixelShader = pixel.Get();
    BuildStageThreads(record, ShaderStage::Geometry, nullptr);
    EXPECT_EQ(record.Derived.MaxThreads[ShaderStage::Geometry],
              state.Environment.Hardware.Platform.GeometryThreads.Max);
}

// 512 rows of 128 bytes, shared in entries of whole rows; a kernel reports its entry size in 32-byte units.
TEST(WelkUrb, SharesTheRowsBetweenTheStagesInGroupsOfFour)
{
    struct SCase {
        const char* Name;
        std::optional<uint32_t> VertexUnits; // Without one, no vertex shader and three elements.
        std::optional<uint32_t> GeometryUnits;
        uint32_t VertexEntries, VertexRows, GeometryEntries, GeometryRows;
    };
    // Entries are the 512 rows divided by the rows of one entry, rounded down to a multiple of
    // four and held to 256 for vertices. Ten units are 320 bytes or 3 rows: 512 / 3 = 170, so 168.
    // With both stages 2 and 3 rows make 5: 512 / 5 = 102, so 100 each. 24 units would take 6
    // rows; the vertex stage then gets no entries, and its size field stays at 0, read back as 1
    // row.
    const SCase cases[] = {
        {"elements alone", std::nullopt, std::nullopt, 256, 1, 0, 1},
        {"a vertex kernel", 10, std::nullopt, 168, 3, 0, 1},
        {"both stages", 8, 12, 100, 2, 100, 3},
        {"an entry too large is not taken", 24, std::nullopt, 0, 1, 0, 1},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        // Without a vertex shader the entry is sized by the vertex elements, three of which fit
        // into one row; the kernel's UrbEntrySize is then left unset.
        record.Derived.VertexElementCount = 3;
        Plinth::CRef<CVertexShader> shader;
        SKernelDescription vertex;
        SKernelDescription geometry;
        if (row.VertexUnits) {
            ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
            record.VertexShader = shader.Get();
            vertex.UrbEntrySize = *row.VertexUnits;
        }
        if (row.GeometryUnits) {
            // Geometry is switched on by the derived presence flag and not by a shader on the
            // record, while the vertex stage goes by VertexShader.
            record.Derived.Presence.Bound[ShaderStage::Geometry] = true;
            geometry.UrbEntrySize = *row.GeometryUnits;
        }
        ASSERT_EQ(BuildWelkUrbAllocation(record, &vertex, &geometry), Status::Success) << row.Name;
        const WelkUrbCommand& urb = record.Images.Welk.Urb;
        EXPECT_EQ(urb.Get(urb.VertexEntries), row.VertexEntries) << row.Name;
        EXPECT_EQ(urb.Get(urb.VertexSizeMinusOne) + 1, row.VertexRows) << row.Name;
        EXPECT_EQ(urb.Get(urb.GeometryEntries), row.GeometryEntries) << row.Name;
        EXPECT_EQ(urb.Get(urb.GeometrySizeMinusOne) + 1, row.GeometryRows) << row.Name;
    }
}

// A bound vertex shader needs its kernel for the entry size, so a null one is reported as a
// failure and does not fall back to the size of the vertex elements.
TEST(WelkUrb, ABoundStageWithoutAKernelFails)
{
    SCleanRecord state(kWelk);
    Plinth::CRef<CVertexShader> shader;
    ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
    state.Record.VertexShader = shader.Get();
    EXPECT_EQ(BuildWelkUrbAllocation(state.Record, nullptr, nullptr), Status::Failed);
}

// The area is 15 KB, handed out in the order vertex, geometry, pixel, hull, domain. Shares in KB, by the commands'
// stage order vertex, hull, domain, geometry, pixel; {0, 0} for a stage that is not bound.
TEST(RyssPushConstants, TheBoundStagesShareTheAreaInTheirOrder)
{
    using SShare = std::pair<uint32_t, uint32_t>; // Size, offset.
    struct SCase {
        const char* Name;
        bool Hull, Domain, Geometry, Pixel;
        std::array<SShare, 5> Shares;
    };
    // Two or more stages divide 16 KB evenly in whole KB, and the vertex stage takes the
    // remainder: three get 6, 5 and 5, five get 4, 3, 3, 3 and 3. The vertex stage alone gets 15.
    // Each offset is the sum of the shares handed out before it, so in the row with all five the
    // hull stage starts at 4 + 3 + 3 = 10.
    const SCase cases[] = {
        {"vertex alone", false, false, false, false, {{{15, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
        {"with pixel", false, false, false, true, {{{8, 0}, {0, 0}, {0, 0}, {0, 0}, {8, 8}}}},
        {"geometry before pixel", false, false, true, true, {{{6, 0}, {0, 0}, {0, 0}, {5, 6}, {5, 11}}}},
        {"pixel before hull", true, false, false, true, {{{6, 0}, {5, 11}, {0, 0}, {0, 0}, {5, 6}}}},
        {"tessellation", true, true, false, true, {{{4, 0}, {4, 8}, {4, 12}, {0, 0}, {4, 4}}}},
        {"all five", true, true, true, true, {{{4, 0}, {3, 10}, {3, 13}, {3, 4}, {3, 7}}}},
    };
    Plinth::CRef<CHullShader> hull;
    Plinth::CRef<CDomainShader> domain;
    Plinth::CRef<CGeometryShader> geometry;
    Plinth::CRef<CPixelShader> pixel;
    ASSERT_EQ(CHullShader::Create(hull), Status::Success);
    ASSERT_EQ(CDomainShader::Create(domain), Status::Success);
    ASSERT_EQ(CGeometryShader::Create(ShaderLevel::Model4_0, geometry), Status::Success);
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, pixel), Status::Success);

    // One record serves every row, because the dirty marks depend on what the row before left in
    // the images. Moving a row changes which marks are expected.
    SCleanRecord state(kRyss);
    SWelkStateProcessorContext& record = state.Record;
    std::array<SShare, 5> before = {}; // A new record gives no stage any room.
    for (const SCase& row : cases) {
        record.HullShader = row.Hull ? hull.Get() : nullptr;
        record.DomainShader = row.Domain ? domain.Get() : nullptr;
        record.GeometryShader = row.Geometry ? geometry.Get() : nullptr;
        record.PixelShader = row.Pixel ? pixel.Get() : nullptr;
        BuildRyssPushConstantPartition(record);
        for (uint32_t stage = 0; stage < 5; ++stage) {
            const PushConstantAllocationCommand& image = record.Images.Ryss.PushConstantAllocations[stage];
            EXPECT_EQ(SShare(image.Get(image.SizeKiB), image.Get(image.OffsetKiB)), row.Shares[stage])
                << row.Name << " stage " << stage;
            // A stage is marked when its size or its offset differs from the row before. The first
            // row marks the vertex stage alone; the second marks vertex, for its change from 15 to
            // 8, and pixel.
            EXPECT_EQ(record.Dirty.Any(Nth(BufferImageDirty::PushConstantAllocations, stage)),
                      row.Shares[stage] != before[stage])
                << row.Name << " stage " << stage;
        }
        before = row.Shares;
        // Only what changed is marked, so the same stages again leave the images alone.
        state.Clean();
        BuildRyssPushConstantPartition(record);
        EXPECT_TRUE(state.IsClean()) << row.Name;
    }
}

// Without a geometry shader, setup gives the pixel shader its primitive id, at the attribute that the shader counts
// for it; the sample index and, before the id, the facing take none. Ryss applies its entries only with the swizzle
// on, which makes every attribute name its source.
TEST(SetupAttributes, SetupSuppliesThePrimitiveIdWhereNoGeometryShaderDoes)
{
    Plinth::CRef<CPixelShader> pixel;
    Plinth::CRef<CGeometryShader> geometry;
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, pixel), Status::Success);
    ASSERT_EQ(CGeometryShader::Create(ShaderLevel::Model4_0, geometry), Status::Success);
    // Attributes are numbered over the inputs that take one, so they fall behind the registers:
    // the facing in register 0 takes none, register 1 becomes attribute 0, the primitive id in
    // register 2 becomes attribute 1 and register 3 attribute 2. AttributeCount below is therefore
    // 3 for four inputs.
    pixel->DeclareInput(0, SystemValue::IsFrontFace, 0x1);
    pixel->DeclareInput(1, SystemValue::None, 0xF);
    pixel->DeclareInput(2, SystemValue::PrimitiveId, 0x2);
    pixel->DeclareInput(3, SystemValue::None, 0xF);
    SKernelDescription kernel;
    kernel.Pixel.OverridesAttributes = true;
    kernel.Pixel.AttributeCount = 3;

    for (const Platform::Generation generation : {kWelk, kRyss}) {
        SCOPED_TRACE(static_cast<uint32_t>(generation));
        const bool isRyss = generation == kRyss;
        SCleanRecord state(generation);
        SWelkStateProcessorContext& record = state.Record;
        record.PixelShader = pixel.Get();
        BuildSetupAttributes(record, &kernel);
        record.VisitImages([&](auto& images) {
            const auto& setup = images.AttributeSetupImage();
            // The mask is the component the shader declared for the id, 0x2, so the constant
            // replaces y and leaves the other components as they come.
            EXPECT_EQ(setup.Get(setup.OverrideMask(1)), 0x2u);
            EXPECT_EQ(setup.Get(setup.ConstantSource(1)), 3u) << "the primitive id";
            EXPECT_EQ(setup.Get(setup.OverrideMask(0)) | setup.Get(setup.OverrideMask(2)), 0u);
            EXPECT_EQ(setup.Get(setup.SwizzleEnable), isRyss);
            for (uint32_t attribute = 0; attribute < 3; ++attribute) {
                // With the swizzle on, a source left at 0 would make each attribute read attribute
                // 0, so Ryss needs the identity 0, 1, 2. Welk leaves the fields at 0.
                EXPECT_EQ(setup.Get(setup.Source(attribute)), isRyss ? attribute : 0) << attribute;
            }
        });
        if (isRyss) {
            const RyssPixelStageCommand& stage = record.Images.Ryss.PixelStage;
            EXPECT_TRUE(stage.Get(stage.AttributeEnable)) << "Ryss passes attributes only when told";
        }

        // A geometry shader writes the id itself.
        record.GeometryShader = geometry.Get();
        // Builds on the same record, so the override and the swizzle from the build before have to
        // be taken back, not merely left unset.
        BuildSetupAttributes(record, &kernel);
        record.VisitImages([&](auto& images) {
            const auto& setup = images.AttributeSetupImage();
            EXPECT_EQ(setup.Get(setup.OverrideMask(1)), 0u);
            EXPECT_FALSE(setup.Get(setup.SwizzleEnable));
        });
    }
}

// Points give their own coordinates to the texture coordinates whose semantic index, remapped where the remap is on,
// has sprites enabled; the position and the facing take no attribute, and nothing is replaced unless points are drawn.
TEST(SetupAttributes, PointsReplaceTheCoordinatesWhoseIndexHasSprites)
{
    Plinth::CRef<CPixelShader> pixel;
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, pixel), Status::Success);
    CShaderInputDecl& inputs = pixel->Declarations().Inputs;
    inputs.DeclareComponents(0, SystemValue::Position, 0xF);
    inputs.DeclareComponents(1, SystemValue::IsFrontFace, 0x1);
    // The texture coordinate with index 3 becomes attribute 0 and the one with index 0 becomes
    // attribute 1, which are bits 0 and 1 of the sprite mask.
    inputs.DeclareComponents(2, SystemValue::TextureCoordinate, 0x3, 3);
    inputs.DeclareComponents(3, SystemValue::TextureCoordinate, 0x3, 0);
    SKernelDescription kernel;
    kernel.Pixel.AttributeCount = 2;
    struct SCase {
        const char* Name;
        PrimitiveTopology Topology;
        FillMode Fill;
        bool Remap;
        uint32_t Expected;
    };
    // Sprites are enabled for index 3, which gives bit 0. The remap turns index 0 into 3 as well,
    // so attribute 1 joins and the mask is 0x3. The fill mode counts as much as the topology:
    // triangles filled as points get the same mask as a point list.
    const SCase cases[] = {
        {"point list", PrimitiveTopology::PointList, FillMode::Solid, false, 0x1},
        {"triangles drawn as points", PrimitiveTopology::TriangleList, FillMode::Point, false, 0x1},
        {"triangles", PrimitiveTopology::TriangleList, FillMode::Solid, false, 0},
        {"a remap of index 0 to 3", PrimitiveTopology::PointList, FillMode::Solid, true, 0x3},
    };
    for (const Platform::Generation generation : {kWelk, kRyss}) {
        for (const SCase& row : cases) {
            SCleanRecord state(generation);
            SWelkStateProcessorContext& record = state.Record;
            record.PixelShader = pixel.Get();
            record.Input.Topology = row.Topology;
            CRasterizerSetters rasterizer(record);
            rasterizer.SetFrontFillMode(row.Fill);
            rasterizer.SetPointSpriteEnable(3, true);
            rasterizer.SetRemapFlag(row.Remap);
            rasterizer.SetRegisterRemap(0, 3);
            BuildSetupAttributes(record, &kernel);
            record.VisitImages([&](auto& images) {
                const auto& setup = images.AttributeSetupImage();
                EXPECT_EQ(setup.Get(setup.PointSpriteMask), row.Expected) << row.Name;
            });
        }
    }
}

// The depth offset applies only with a value that is not zero; the rasterizer samples several times only with the
// flag and several samples, and bit 1 is the alternative rule for lines.
TEST(SetupAttributes, DepthOffsetAndRasterizationModeFollowTheirValues)
{
    struct SCase {
        float Bias;
        uint32_t Samples;
        bool Multisample, Alternative;
        bool Biased;
        uint32_t Mode;
    };
    // Bit 0 of the mode needs both the flag and more than one sample: one sample with the flag
    // gives 0, four with it give 1. Bit 1 follows the alternative rule even without the flag,
    // giving 2, and both bits give 3. A negative bias counts as an offset like a positive one.
    const SCase cases[] = {
        {0.0f, 1, false, false, false, 0}, {0.5f, 1, true, false, true, 0}, {-1.0f, 4, true, false, true, 1},
        {0.0f, 4, false, true, false, 2},  {0.0f, 4, true, true, false, 3},
    };
    for (const Platform::Generation generation : {kWelk, kRyss}) {
        for (const SCase& row : cases) {
            SCleanRecord state(generation);
            SWelkStateProcessorContext& record = state.Record;
            CRasterizerSetters(record).SetDepthBias(row.Bias);
            CRasterizerSetters(record).SetMultisampleEnable(row.Multisample, row.Alternative);
            record.Derived.SampleCount = row.Samples;
            BuildSetupAttributes(record, nullptr);
            record.VisitImages([&](const auto& images) {
                const auto& setup = images.Setup;
                EXPECT_EQ(setup.Get(setup.DepthBiasSolid) && setup.Get(setup.DepthBiasWireframe) &&
                              setup.Get(setup.DepthBiasPoint),
                          row.Biased)
                    << row.Bias;
                EXPECT_EQ(setup.Get(setup.MultisampleMode), row.Mode) << row.Samples;
            });
        }
    }
}

// Welk's streamer waits for the vertices in flight when the count of attributes crosses 16, in either direction,
// whether or not the adapter has a register that holds it; Ryss reads any count in one form.
TEST(SetupAttributes, WelkStallsWhereTheAttributeCountCrossesSixteen)
{
    struct SCase {
        Platform::Generation Generation;
        uint32_t Before, After;
        bool Stalls;
    };
    // Sixteen belongs to the lower side: 16 to 17 and 17 to 16 stall, 3 to 16 and 17 to 32 do not.
    // The size of the step does not matter: 17 to 32 is a far larger one than 16 to 17.
    const SCase cases[] = {
        {kWelk, 16, 17, true},  {kWelk, 17, 16, true},  {kWelk, 0, 32, true},   {kWelk, 3, 16, false},
        {kWelk, 17, 32, false}, {kWelk, 20, 20, false}, {kRyss, 16, 17, false}, {kRyss, 17, 16, false},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(row.Generation);
        SKernelDescription kernel;
        kernel.Pixel.AttributeCount = row.Before;
        BuildSetupAttributes(state.Record, &kernel);
        // The first build goes from the new record's count to Before and may ask for a stall of
        // its own, so the record is cleaned to leave only the flush of the second build to be
        // checked.
        state.Clean();
        kernel.Pixel.AttributeCount = row.After;
        BuildSetupAttributes(state.Record, &kernel);
        EXPECT_EQ((state.Record.PendingFlush.Flags & Flush::StreamerStall) != 0, row.Stalls)
            << row.Before << " to " << row.After << (row.Generation == kWelk ? " on Welk" : " on Ryss");
    }
}

// Clip and cull distances take the header's places in the order of the components that carry them.
TEST(ClipStage, DistancesAndPointWidthsComeFromTheLastVertexStage)
{
    Plinth::CRef<CVertexShader> vertex;
    ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, vertex), Status::Success);
    // The places are dealt out in register and component order: x, y and z of register 1 take bits
    // 0 to 2, x of register 2 takes bit 3 as a cull distance and its y takes bit 4 as a clip
    // distance. Hence the clip enables are 0b10111 and the cull enables 0b01000, with no bit in
    // both.
    vertex->DeclareOutput(0, SystemValue::Position, 0, 0xF);
    vertex->DeclareOutput(1, SystemValue::ClipDistance, 0, 0x7);
    vertex->DeclareOutput(2, SystemValue::CullDistance, 0, 0x1);
    vertex->DeclareOutput(2, SystemValue::ClipDistance, 1, 0x2);
    for (const Platform::Generation generation : {kWelk, kRyss}) {
        SCleanRecord state(generation);
        SWelkStateProcessorContext& record = state.Record;
        record.VertexShader = vertex.Get();
        // Point widths are stored with three fractional bits, so 1.0 becomes 8 and 255.875 becomes
        // 2047.
        record.Rasterizer.PointSizeMin = 1.0f;
        record.Rasterizer.PointSizeMax = 255.875f;
        BuildClipStage(record, nullptr);
        const ClipCommand& clip = record.Images.Clip;
        EXPECT_EQ(clip.Get(ClipCommand::ClipDistanceEnables), 0b10111u);
        EXPECT_EQ(clip.Get(ClipCommand::CullDistanceEnables), 0b01000u);
        EXPECT_EQ(clip.Get(ClipCommand::MinPointWidth), 8u);
        EXPECT_EQ(clip.Get(ClipCommand::MaxPointWidth), 2047u);
    }
}

// Without shaders the layout's clip and cull distance elements take the header's places in the order of the elements,
// and the attributes then start a row later.
TEST(ClipStage, WithoutShadersTheLayoutSuppliesTheDistances)
{
    const auto element = [](SystemValue kind, uint32_t offset, bool valid = true) {
        return SVertexElement{kind, DriverFormat::R32_FLOAT, 0, offset, 0, valid};
    };
    for (const Platform::Generation generation : {kWelk, kRyss}) {
        for (const bool distances : {false, true}) {
            SCleanRecord state(generation);
            SWelkStateProcessorContext& record = state.Record;
            CInputAssemblerSetters setters(record);
            setters.SetVertexElement(0, {SystemValue::Position, DriverFormat::R32G32B32A32_FLOAT, 0, 0, 0, true});
            // The position fills the first 16 bytes. Element 1 takes place 0 as a clip distance,
            // element 2 place 1 as a cull distance and element 4 place 2 as a clip distance; the
            // texture coordinate takes none, nor does element 5, which is not valid. That gives
            // 0b101 and 0b010.
            if (distances) {
                setters.SetVertexElement(1, element(SystemValue::ClipDistance, 16));
                setters.SetVertexElement(2, element(SystemValue::CullDistance, 20));
                setters.SetVertexElement(3, element(SystemValue::TextureCoordinate, 24));
                setters.SetVertexElement(4, element(SystemValue::ClipDistance, 28));
                setters.SetVertexElement(5, element(SystemValue::ClipDistance, 32, false));
            }
            BuildClipStage(record, nullptr);
            const ClipCommand& clip = record.Images.Clip;
            EXPECT_EQ(clip.Get(ClipCommand::ClipDistanceEnables), distances ? 0b101u : 0u);
            EXPECT_EQ(clip.Get(ClipCommand::CullDistanceEnables), distances ? 0b010u : 0u);
            BuildSetupAttributes(record, nullptr);
            record.VisitImages([&](auto& images) {
                const auto& setup = images.AttributeSetupImage();
                EXPECT_EQ(setup.Get(setup.UrbReadOffset), distances ? 2u : 1u);
            });
        }
    }
}

// The tessellator's codes are quad 0, triangle 1, isoline 2 and integer 0, odd 1, even 2; powers of two are integers.
TEST(Tessellator, FollowsTheHullShadersDeclaration)
{
    struct SCase {
        TessellatorDomain Domain;
        TessellatorPartitioning Partitioning;
        TessellatorOutputPrimitive Output;
        uint32_t DomainCode, PartitioningCode, OutputCode;
    };
    // The output codes, last in each row, are 1 for lines, 2 for clockwise and 3 for
    // counter-clockwise triangles.
    const SCase cases[] = {
        {TessellatorDomain::Triangle, TessellatorPartitioning::FractionalOdd,
         TessellatorOutputPrimitive::TriangleCounterClockwise, 1, 1, 3},
        {TessellatorDomain::Quad, TessellatorPartitioning::PowerOfTwo, TessellatorOutputPrimitive::TriangleClockwise, 0,
         0, 2},
        {TessellatorDomain::Isoline, TessellatorPartitioning::FractionalEven, TessellatorOutputPrimitive::Line, 2, 2,
         1},
    };
    Plinth::CRef<CHullShader> hull;
    ASSERT_EQ(CHullShader::Create(hull), Status::Success);
    for (const SCase& row : cases) {
        SCleanRecord state(kRyss);
        SWelkStateProcessorContext& record = state.Record;
        SHullShaderDescription& description = hull->Description();
        description.Domain = row.Domain;
        description.Partitioning = row.Partitioning;
        description.OutputPrimitive = row.Output;
        record.HullShader = hull.Get();
        BuildTessellator(record);
        const TessellatorCommand& image = record.Images.Ryss.Tessellator;
        EXPECT_TRUE(image.Get(TessellatorCommand::Enable));
        EXPECT_EQ(image.Get(TessellatorCommand::Domain), row.DomainCode);
        EXPECT_EQ(image.Get(TessellatorCommand::Partitioning), row.PartitioningCode);
        EXPECT_EQ(image.Get(TessellatorCommand::OutputTopology), row.OutputCode);
        EXPECT_EQ(image.GetFloat(TessellatorCommand::MaxOddFactor), 63.0f);
        EXPECT_EQ(image.GetFloat(TessellatorCommand::MaxEvenFactor), 64.0f);
        EXPECT_TRUE(record.Dirty.Any(ImageDirty::Tessellator));

        // image refers to the record's own command, so it shows the rebuild as well: with the hull
        // shader gone the enable bit must be cleared on the same record.
        record.HullShader = nullptr;
        BuildTessellator(record);
        EXPECT_FALSE(image.Get(TessellatorCommand::Enable));
    }
}

// The hull enable register follows the hull stage, and a hull kernel with scratch space runs fewer threads.
TEST(HullStage, TheEnableRegisterAndTheThreadLimitFollowTheKernel)
{
    SCleanRecord state(kRyss);
    SWelkStateProcessorContext& record = state.Record;
    const auto registerValue = [&] {
        return record.Images.Ryss.HullEnableRegister.Get(RegisterLoadImmediateCommand::Value);
    };
    // The register build reads the enable bit from the hull stage image, not from a bound hull
    // shader, so the hull stage has to be written first.
    record.Images.Ryss.HullStage.Set(HullStageCommand::Enable, true);
    BuildHullEnableRegister(record);
    // The low half follows the stage, 0x0008 when on and 0 when off; the high half is 0x0008 in
    // both.
    EXPECT_EQ(registerValue(), 0x00080008u);
    EXPECT_TRUE(record.Dirty.Any(ImageDirty::HullEnableRegister));
    record.Images.Ryss.HullStage.Set(HullStageCommand::Enable, false);
    BuildHullEnableRegister(record);
    EXPECT_EQ(registerValue(), 0x00080000u);

    // The same bound as for the other stages applies: 2 MB / 64 KB = 32 hull threads. The domain
    // stage gets no kernel and so keeps 128.
    const SKernelDescription kernel = {.ScratchSize = 64 * 1024};
    BuildStageThreads(record, ShaderStage::Hull, &kernel);
    EXPECT_EQ(record.Images.Ryss.HullStage.Get(HullStageCommand::MaxThreadsMinusOne) + 1, 32u);
    BuildStageThreads(record, ShaderStage::Domain, nullptr);
    EXPECT_EQ(record.Images.Ryss.DomainStage.Get(DomainStageCommand::MaxThreadsMinusOne) + 1, 128u);
}

// A hull shader of n input control points takes the patch list of n points; without one there is none, and a count the
// hardware has no list for changes nothing.
TEST(HullStage, ThePatchTopologyFollowsTheHullShadersControlPoints)
{
    SCleanRecord state(kRyss);
    SWelkStateProcessorContext& record = state.Record;
    Plinth::CRef<CHullShader> hull;
    ASSERT_EQ(CHullShader::Create(hull), Status::Success);
    record.HullShader = hull.Get();
    struct SCase {
        uint32_t Points;
        std::optional<PrimitiveTopology> Expected;
    };
    // The order matters, as the record is shared: 33 and 0 have no patch list and keep what the
    // row before left, which is the list of 32 points.
    const SCase cases[] = {
        {3, PatchListTopology(3)},
        {1, PrimitiveTopology::FirstPatchList},
        {32, PrimitiveTopology::LastPatchList},
        {33, PrimitiveTopology::LastPatchList},
        {0, PrimitiveTopology::LastPatchList},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Points);
        hull->Description().InputControlPointCount = row.Points;
        record.ClearHardwareDirty();
        // Has to be worked out before the build, which replaces the derived topology; afterwards
        // the two would be equal and no change could be expected.
        const bool changes = record.Derived.PatchTopology != row.Expected;
        BuildPatchTopology(record);
        EXPECT_EQ(record.Derived.PatchTopology, row.Expected);
        EXPECT_EQ(record.Dirty.Any(BufferImageDirty::PatchTopology), changes);
    }
    // The marks were last cleared before the row of 0 points, which changed nothing, so the mark
    // checked below comes from the unbinding.
    record.HullShader = nullptr;
    BuildPatchTopology(record);
    EXPECT_EQ(record.Derived.PatchTopology, std::nullopt);
    EXPECT_TRUE(record.Dirty.Any(BufferImageDirty::PatchTopology));
}

} // namespace
} // namespace Orrin3D
