#include "orrin3d/state/emission/pixel_stage_builder.h"

#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/stream/state_pointers.h"

namespace Orrin3D {
namespace {

struct SWidths {
    bool Simd8 = false;
    bool Simd16 = false;
    bool Simd32 = false;
};

bool HasPackedChannels(DriverFormat format)
{
    using enum DriverFormat;
    const auto within = [&](DriverFormat first, DriverFormat last) {
        return static_cast<uint32_t>(format) >= static_cast<uint32_t>(first) &&
               static_cast<uint32_t>(format) <= static_cast<uint32_t>(last);
    };
    return within(R11G11B10_FLOAT, R9G9B9E5_SHAREDEXP) || within(B5G6R5_UNORM, R5G5_SNORM_B6_UNORM);
}

// A thread of 32 pixels holds the colour of each written target for all its pixels while the render cache takes them,
// and cannot blend, apply a logic operation or mask part of a packed pixel at that width.
bool AllowsWidestDispatch(const SWelkStateProcessorContext& record)
{
    constexpr uint32_t kPixelsPerThread = 32;
    constexpr uint32_t kRenderCacheLimit = 8192;
    constexpr uint32_t kRenderCacheFactor = 12 * 5;
    const CPixelShader* shader = record.PixelShader;
    const BlendImage& blend =
        record.BlendState && record.BlendState->Image ? *record.BlendState->Image : record.Images.Blend;
    uint32_t bytes = 0;
    for (uint32_t output = 0; shader && output < shader->Description().RenderTargetOutputs.size(); ++output) {
        if (!WritesRenderTarget(record, output, shader)) {
            continue;
        }
        const uint32_t target = shader->Description().RenderTargetOutputs[output].Target;
        const DriverFormat format = record.RenderTargets[target]->GetFormat();
        const BlendEntry& entry = blend[target];
        constexpr uint32_t kColourDisables = 0x7; // Red, green and blue, below alpha.
        const bool masksColour = (entry.Get(BlendEntry::WriteDisables) & kColourDisables) != 0;
        if (entry.Get(BlendEntry::BlendEnable) || entry.Get(BlendEntry::LogicOpEnable) ||
            (HasPackedChannels(format) && masksColour)) {
            return false;
        }
        bytes += GetBitsPerElement(format) / 8 * kPixelsPerThread;
    }
    return bytes * kRenderCacheFactor < kRenderCacheLimit;
}

// With several samples Welk runs a per-sample kernel at 16 pixels where it can, and Ryss at 8 pixels alone; a kernel
// that cannot run wider than 8 pixels per pixel loses its wider widths, and on Ryss runs at 8.
SWidths ChooseWidths(const SWelkStateProcessorContext& record, const SPixelKernelDescription& pixel,
                     uint32_t sampleCount, bool perPixel)
{
    SWidths widths = {pixel.Simd8.IsPresent, pixel.Simd16.IsPresent,
                      pixel.Simd32.IsPresent && AllowsWidestDispatch(record)};
    if (sampleCount <= 1) {
        return widths;
    }
    const bool isRyss = record.Environment->IsRyss();
    if (!perPixel && isRyss && widths.Simd8) {
        return {.Simd8 = true};
    }
    if (!perPixel && widths.Simd8 && widths.Simd16) {
        widths.Simd8 = false;
    }
    if (perPixel && pixel.OnlySimd8WhenMultisampled && (widths.Simd16 || widths.Simd32)) {
        widths.Simd16 = widths.Simd32 = false;
        widths.Simd8 = widths.Simd8 || isRyss;
    }
    return widths;
}

// The hardware takes the only kernel, or the 8-pixel one, from the first pointer; then 32 pixels from the second and
// 16 from the third.
void PlaceKernels(SWelkStateProcessorContext& record, auto& image, const SPixelKernelDescription& pixel, SWidths widths,
                  uint32_t address)
{
    const auto place = [&](uint32_t index, const SPixelKernelVariant& variant) {
        record.Update(image, image.KernelStarts[index], (address + variant.StartOffset) >> image.KernelStarts[0].Shift);
        record.Update(image, image.DispatchStarts[index], variant.DispatchStart);
    };
    const bool single = widths.Simd8 + widths.Simd16 + widths.Simd32 == 1;
    if (widths.Simd8) {
        place(0, pixel.Simd8);
    }
    if (widths.Simd32) {
        place(single ? 0 : 1, pixel.Simd32);
    }
    if (widths.Simd16) {
        place(single ? 0 : 2, pixel.Simd16);
    }
    record.Update(image, image.Enable8, widths.Simd8);
    record.Update(image, image.Enable16, widths.Simd16);
    record.Update(image, image.Enable32, widths.Simd32);
}

// The first target's alpha test, or alpha to coverage, takes pixels away as a discard does. Judged on what the
// application asked for, before the blend image stands an alpha test in for coverage.
bool KillsByAlpha(const SWelkStateProcessorContext& record)
{
    bool alphaToCoverage = record.BlendValues.AlphaToCoverageEnable;
    bool alphaTest = record.BlendValues.Targets[0].AlphaTestEnable;
    if (record.BlendState && record.BlendState->Image) {
        const BlendEntry& entry = (*record.BlendState->Image)[0];
        alphaToCoverage = entry.Get(BlendEntry::AlphaToCoverage);
        alphaTest = entry.Get(BlendEntry::AlphaTestEnable);
    }
    return IsAlphaTested(record, alphaToCoverage, alphaTest) || GetAlphaCoverage(record, alphaToCoverage).Coverage;
}

// A kernel that writes unordered-access views runs whatever else it writes. An alpha test, or alpha to coverage, needs
// the kernel's alpha to take samples away even when no colour is written: without threads the windower would count
// and write every covered sample.
bool IsDispatchNeeded(const SWelkStateProcessorContext& record, const SPixelKernelDescription& pixel)
{
    const bool mustExecute =
        record.PixelShader && record.PixelShader->Description().ExecutionMode == PixelExecutionMode::AlwaysExecute;
    return mustExecute || pixel.Discards || KillsByAlpha(record) || pixel.WritesDepth || pixel.WritesCoverage ||
           WritesAnyRenderTarget(record, record.PixelShader) || IsDepthWriteEffective(record, false) ||
           IsStencilWriteEffective(record);
}

// Whether a discard or the alpha takes pixels away before the depth and stencil test sees them. Welk has no control of
// its own for where the test stands and tests before the kernel only when it kills nothing, so a shader that forces
// the test early is told to it as one that kills nothing: the test then counts and writes every sample that passes it,
// and the discard still takes the colour away. Direct3D 11.3, 16.12.1: with the test forced early, nothing downstream
// changes the occlusion count, and a discard does not take back the depth and stencil written.
bool KillsBeforeTheTest(const SWelkStateProcessorContext& record, const auto& images,
                        const SPixelKernelDescription& pixel)
{
    if constexpr (!requires { images.PixelDispatch.EarlyDepthControl; }) {
        if (record.PixelShader->Description().ExecutionMode == PixelExecutionMode::EarlyDepthStencil) {
            return false;
        }
    }
    return pixel.Discards || KillsByAlpha(record);
}

// Ryss tests depth and stencil before the kernel only where it cannot tell, unless told: a kernel that writes views
// must run for pixels that then fail, and one that forces the early test must run for none of those, and a discard
// must not take back the depth and stencil that the early test wrote. Nothing is dispatched, nothing to order.
void OrderDepthTest(SWelkStateProcessorContext& record, auto& images, bool dispatch)
{
    if constexpr (requires { images.PixelDispatch.EarlyDepthControl; }) {
        auto& image = images.PixelDispatch;
        EarlyDepthControl control = EarlyDepthControl::WhereUnobservable;
        if (dispatch) {
            switch (record.PixelShader->Description().ExecutionMode) {
            case PixelExecutionMode::AlwaysExecute:
                control = EarlyDepthControl::AfterKernel;
                break;
            case PixelExecutionMode::EarlyDepthStencil:
                control = EarlyDepthControl::BeforeKernel;
                break;
            case PixelExecutionMode::Normal:
                break;
            }
        }
        record.Update(image, image.EarlyDepthControl, static_cast<uint32_t>(control));
    }
}

// Ryss fetches ahead no samplers and no binding-table entries for a pixel stage that dispatches no thread; once it
// dispatches again it fetches the samplers of the shader's table, and the stage's programming has given it the entries.
void DispatchPixels(SWelkStateProcessorContext& record, auto& images, bool dispatch)
{
    auto& image = images.PixelDispatch;
    record.Update(image, image.DispatchEnable, dispatch);
    if constexpr (requires { images.PixelStage; }) {
        auto& stage = images.PixelStage;
        if (!dispatch) {
            record.Update(stage, stage.SamplerCount, 0);
            record.Update(stage, stage.BindingTableCount, 0);
            return;
        }
        const uint32_t samplers = record.PixelShader->Bindings().Samplers.GetTableSize();
        if (samplers <= kShaderSamplerCount) {
            record.Update(stage, stage.SamplerCount, CountSamplerGroups(samplers));
        }
    }
}

Status BuildPixelImages(SWelkStateProcessorContext& record, auto& images, const SKernelDescription* kernel,
                        uint32_t kernelAddress)
{
    auto& image = images.PixelDispatch;
    record.Update(image, image.MultisampleMode, GetRasterizationMode(record));
    if (!record.PixelShader) {
        DispatchPixels(record, images, false);
        OrderDepthTest(record, images, false);
        record.Update(image, image.KillsPixels, false);
        return Status::Success;
    }
    if (!kernel) {
        return Status::Failed;
    }
    const SPixelKernelDescription& pixel = kernel->Pixel;
    const uint32_t samples = record.Derived.SampleCount;
    const bool perPixel = samples != 1 && !pixel.RunsPerSample &&
                          !record.Environment->Has(Platform::Workaround::SampleDispatchOnlyWhenMultisampled);
    record.Update(image, image.PerPixelDispatch, perPixel);
    auto& stage = images.PixelStageImage();
    PlaceKernels(record, stage, pixel, ChooseWidths(record, pixel, samples, perPixel), kernelAddress);
    if constexpr (requires { stage.AttributeEnable; }) {
        // Ryss hands a kernel its attributes, and its pushed constants, only when the pixel stage asks for them.
        record.Update(stage, stage.AttributeEnable, pixel.AttributeCount != 0);
        record.Update(stage, stage.PushConstantEnable, kernel->PushRegisterCount() != 0);
    }
    const bool needed = IsDispatchNeeded(record, pixel);
    record.Update(image, image.KillsPixels, needed && KillsBeforeTheTest(record, images, pixel));
    DispatchPixels(record, images, needed);
    OrderDepthTest(record, images, needed);
    return Status::Success;
}

} // namespace

Status BuildPixelStage(SWelkStateProcessorContext& record, const SKernelDescription* kernel, uint32_t kernelAddress)
{
    return record.VisitImages([&](auto& images) { return BuildPixelImages(record, images, kernel, kernelAddress); });
}

} // namespace Orrin3D
