#include "orrin3d/state/emission/output_merger_builder.h"

#include "orrin3d/hardware/format_attributes.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/images/output_merger.h"
#include "orrin3d/state/record/state_predicates.h"

#include <algorithm>
#include <utility>

namespace Orrin3D {
namespace {

// A target without alpha reads as opaque: its destination alpha is one.
HardwareBlendFactor WithoutDestinationAlpha(HardwareBlendFactor factor)
{
    switch (factor) {
    case HardwareBlendFactor::DestinationAlpha:
        return HardwareBlendFactor::One;
    case HardwareBlendFactor::InverseDestinationAlpha:
    case HardwareBlendFactor::SourceAlphaSaturate:
        return HardwareBlendFactor::Zero;
    default:
        return factor;
    }
}

// The setters keep the factors, the alpha tests and alpha to coverage apart from the image.
void SetRecordedValues(const SBlendDescription& values, BlendImage& image)
{
    for (uint32_t target = 0; target < kRenderTargetCount; ++target) {
        const STargetBlendDescription& recorded = values.Targets[target];
        BlendEntry& entry = image[target];
        entry.Set(entry.Src, EncodeBlendFactor(recorded.SrcBlend));
        entry.Set(entry.Dest, EncodeBlendFactor(recorded.DestBlend));
        entry.Set(entry.SrcAlpha, EncodeBlendFactor(recorded.SrcBlendAlpha));
        entry.Set(entry.DestAlpha, EncodeBlendFactor(recorded.DestBlendAlpha));
        entry.Set(entry.AlphaTestEnable, recorded.AlphaTestEnable);
        entry.Set(entry.AlphaTestFunc, recorded.AlphaTestFunc);
        entry.Set(entry.AlphaToCoverage, values.AlphaToCoverageEnable);
        entry.Set(entry.AlphaToOne, values.AlphaToOneEnable);
    }
}

// Some adapters look at the function of an alpha test that is off.
void ZeroUnusedAlphaTestFunctions(const SWelkStateProcessorContext& record, BlendImage& image)
{
    if (!record.Environment->Has(Platform::Workaround::ZeroUnusedAlphaTestFunctions)) {
        return;
    }
    for (BlendEntry& entry : image) {
        if (!entry.Get(BlendEntry::AlphaTestEnable)) {
            entry.Set(BlendEntry::AlphaTestFunc, 0);
        }
    }
}

// Some adapters write channels that a target's format lacks unless told not to. What the application masked stays
// masked.
void DisableWritesToMissingChannels(const SWelkStateProcessorContext& record, BlendImage& image)
{
    if (!record.Environment->Has(Platform::Workaround::DisableWritesToMissingChannels)) {
        return;
    }
    for (uint32_t target = 0; target < kRenderTargetCount; ++target) {
        const CSurfaceState* view = record.RenderTargets[target].Get();
        if (!view) {
            continue;
        }
        const SChannelMask missing = GetFormatMissingChannels(view->GetFormat());
        BlendEntry& entry = image[target];
        const auto disable = [&](SField field, bool isMissing) { entry.Set(field, entry.Get(field) || isMissing); };
        disable(BlendEntry::DisableRed, missing.Red);
        disable(BlendEntry::DisableGreen, missing.Green);
        disable(BlendEntry::DisableBlue, missing.Blue);
        disable(BlendEntry::DisableAlpha, missing.Alpha);
    }
}

// Where the adapter has no alpha to coverage at the present sample count, a target's alpha test stands in for it, with
// pixels kept whose alpha is above one half.
void ApplyAlphaToCoverage(SWelkStateProcessorContext& record, BlendImage& image)
{
    constexpr float kCoverageAlpha = 0.5f;
    const bool dithers = !record.Environment->Has(Platform::Workaround::NoAlphaToCoverageDither);
    bool referenceSet = false;
    for (BlendEntry& entry : image) {
        const bool alphaToCoverage = entry.Get(BlendEntry::AlphaToCoverage);
        const bool alphaTest = entry.Get(BlendEntry::AlphaTestEnable);
        const bool coverage = GetAlphaCoverage(record, alphaToCoverage).Coverage;
        const bool tested = IsAlphaTested(record, alphaToCoverage, alphaTest);
        if (tested && !alphaTest) {
            entry.Set(BlendEntry::AlphaTestFunc, CompareFunction::Greater);
            if (!std::exchange(referenceSet, true)) {
                record.AlphaTestReference = kCoverageAlpha;
                record.Dirty.Mark(CommandGroup::ColorCalculator);
            }
        }
        entry.Set(BlendEntry::AlphaToCoverage, coverage);
        entry.Set(BlendEntry::AlphaToCoverageDither, coverage && dithers);
        entry.Set(BlendEntry::AlphaTestEnable, tested);
    }
}

Status BuildBlendStates(SWelkStateProcessorContext& record)
{
    BlendImage image = record.Images.Blend;
    if (const CBlendState* state = record.BlendState.Get()) {
        if (!state->Image) {
            return Status::Failed;
        }
        image = *state->Image;
    } else {
        SetRecordedValues(record.BlendValues, image);
    }
    ZeroUnusedAlphaTestFunctions(record, image);
    for (uint32_t target = 0; target < kRenderTargetCount; ++target) {
        const CSurfaceState* view = record.RenderTargets[target].Get();
        if (!view || !IsRenderedWithPaddingAsAlpha(view->GetFormat())) {
            continue;
        }
        for (SField factor : BlendEntry::Factors) {
            image[target].Set(factor, WithoutDestinationAlpha(image[target].Get<HardwareBlendFactor>(factor)));
        }
    }
    DisableWritesToMissingChannels(record, image);
    ApplyAlphaToCoverage(record, image);
    record.Store(record.Images.Blend, image, IndirectDirty::Blend);
    // The pixel kernels hand over a second colour only where the first target blends with it.
    record.VisitImages([&](auto& images) {
        auto& stage = images.PixelStageImage();
        record.Update(stage, stage.DualSourceBlend, UsesSecondColorFactors(record));
    });
    return Status::Success;
}

// With several samples, where multisampled rectangles start even and end odd, a draw that tests and writes only
// stencil reaches the depth unit only with a depth test, which then passes everything.
void TestDepthForStencilAtRectangleEnds(const SWelkStateProcessorContext& record, DepthStencilImage& image)
{
    const std::optional<SRectangleEnd> end = GetMultisampleRectangleEnd(record);
    if (!end || image.Get(image.DepthTestEnable) || image.Get(image.DepthWriteEnable) ||
        !(image.Get(image.StencilTestEnable) || image.Get(image.StencilWriteEnable)) ||
        (end->Right % 2 != 0 && end->Bottom % 2 != 0)) {
        return;
    }
    image.Set(image.DepthTestEnable, true);
    image.Set(image.DepthFunc, CompareFunction::Always);
}

// A view's read-only flags turn off the writes of its planes whatever the state asks, while the tests still run
// (Direct3D 11.3, 17.13). Ryss takes them in its depth buffer command; Welk has no such switch, so they are taken
// out of the state that it draws with. The depth unit's own clears and resolves keep their writes.
void KeepReadOnlyPlanes(const SWelkStateProcessorContext& record, DepthStencilImage& image)
{
    if (!record.DepthStencil || record.Environment->IsRyss() || IsDepthOperation(record)) {
        return;
    }
    const uint32_t flags = record.DepthStencil->GetFlags();
    if (flags & ViewFlag::ReadOnlyDepth) {
        image.Set(image.DepthWriteEnable, false);
    }
    if (flags & ViewFlag::ReadOnlyStencil) {
        image.Set(image.StencilWriteEnable, false);
    }
}

Status BuildDepthStencilState(SWelkStateProcessorContext& record)
{
    if (record.DepthStencilState && !record.DepthStencilState->Image) {
        return Status::Failed;
    }
    DepthStencilImage image = GetEffectiveDepthStencil(record);
    // Stencil needs a depth buffer that has it.
    if (record.DepthStencil && !HasStencil(record.DepthStencil->GetFormat())) {
        image.Set(image.StencilTestEnable, false);
        image.Set(image.StencilWriteEnable, false);
    }
    KeepReadOnlyPlanes(record, image);
    TestDepthForStencilAtRectangleEnds(record, image);
    record.Store(record.Images.DepthStencil, image, IndirectDirty::DepthStencil);
    return Status::Success;
}

// The reference is compared as a float in float formats and in eight normalized bits otherwise, by the format of the
// first target that the pixel shader writes.
void BuildColorCalculatorState(SWelkStateProcessorContext& record)
{
    bool floatTest = false;
    if (const CPixelShader* shader = record.PixelShader) {
        for (const SRenderTargetOutput& output : shader->Description().RenderTargetOutputs) {
            if (const CSurfaceState* view =
                    output.Target < kRenderTargetCount ? record.RenderTargets[output.Target].Get() : nullptr) {
                floatTest = GetFormatAttributes(record.Environment->Adapter.Platform.Generation,
                                                ToSurfaceFormat(view->GetFormat()))
                                .HasFloatAlphaTest;
                break;
            }
        }
    }
    auto& image = record.Images.ColorCalculator;
    const float reference = record.AlphaTestReference;
    record.Update(image, image.FloatAlphaTest, floatTest);
    if (floatTest) {
        record.Update(image, image.AlphaReference, reference);
    } else {
        const float unit = reference > 0.0f ? std::min(reference, 1.0f) : 0.0f;
        record.Update(image, image.AlphaReference, static_cast<uint32_t>(unit * 255.0f));
    }
}

} // namespace

Status BuildOutputMergerStates(SWelkStateProcessorContext& record)
{
    if (record.Dirty.Any(CommandGroup::Blend)) {
        RETURN_IF_FAILED(BuildBlendStates(record));
    }
    if (record.Dirty.Any(CommandGroup::DepthStencil, KernelGroup::DepthBuffer)) {
        RETURN_IF_FAILED(BuildDepthStencilState(record));
    }
    if (record.Dirty.Any(CommandGroup::ColorCalculator)) {
        BuildColorCalculatorState(record);
    }
    return Status::Success;
}

} // namespace Orrin3D
