/*
 * Answers questions about a context record from its bound objects, derived values and command
 * images, without changing the record. The depth and stencil predicates go through
 * GetEffectiveDepthStencil, so a bound state object and separately set values are judged by the
 * same tests. GetSampleCount works from the bound views, while the coverage, rectangle and
 * rasterization answers read Derived.SampleCount. That value and the images consulted here must
 * therefore be up to date before the questions are asked.
 */
#include "orrin3d/state/record/state_predicates.h"

#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_phase.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/images/output_merger.h"
#include "orrin3d/transport/auxiliary_records.h"

#include <algorithm>

namespace Orrin3D {
namespace {

bool ChangesStencil(const DepthStencilImage& image, const SStencilFaceFields& face)
{
    return image.Get<StencilOp>(face.FailOp) != StencilOp::Keep ||
           image.Get<StencilOp>(face.DepthFailOp) != StencilOp::Keep ||
           image.Get<StencilOp>(face.PassOp) != StencilOp::Keep;
}

bool ReadsSecondColor(const BlendEntry& entry, SField factor)
{
    using enum HardwareBlendFactor;
    const auto code = entry.Get<HardwareBlendFactor>(factor);
    return code == SecondSourceColor || code == SecondSourceAlpha || code == InverseSecondSourceColor ||
           code == InverseSecondSourceAlpha;
}

PrimitiveTopology WithoutAdjacency(PrimitiveTopology topology)
{
    using enum PrimitiveTopology;
    switch (topology) {
    case LineListAdjacency:
        return LineList;
    case LineStripAdjacency:
        return LineStrip;
    case TriangleListAdjacency:
        return TriangleList;
    case TriangleStripAdjacency:
        return TriangleStrip;
    default:
        return topology;
    }
}

const CSurfaceResource* TwoDimensionalSurfaceOf(const CSurfaceState* view)
{
    return view && view->GetKind() == ResourceKind::Surface2D ? AsSurface(view->GetResource()) : nullptr;
}

} // namespace

bool IsDepthOperation(const SWelkStateProcessorContext& record)
{
    // The generations show a depth operation in different places: Ryss by a rectangle topology,
    // Welk by bits of the PixelDispatch image, which therefore has to be built before this is
    // asked.
    if (record.Environment->IsRyss()) {
        return record.Input.Topology == PrimitiveTopology::RectangleList ||
               record.Input.Topology == PrimitiveTopology::RectangleListInternal;
    }
    const auto& dispatch = record.Images.Welk.PixelDispatch;
    return dispatch.Get(dispatch.DepthClear) || dispatch.Get(dispatch.DepthResolve) ||
           dispatch.Get(dispatch.HierarchicalDepthResolve);
}

DepthStencilImage GetEffectiveDepthStencil(const SWelkStateProcessorContext& record)
{
    if (record.DepthStencilState) {
        // A bound object without an image gives a default image, not the separate values; those
        // count only while no object is bound.
        return record.DepthStencilState->Image.value_or(DepthStencilImage());
    }
    return BuildDepthStencilImage(record.DepthStencilValues);
}

bool IsStencilWriteEffective(const SWelkStateProcessorContext& record)
{
    const DepthStencilImage image = GetEffectiveDepthStencil(record);
    // The back face counts only with two-sided stencil on. If the front operations are all Keep
    // and the back PassOp is not, the answer stays false until TwoSidedStencil is set.
    return image.Get(image.StencilWriteEnable) &&
           (ChangesStencil(image, image.Front) ||
            (image.Get(image.TwoSidedStencil) && ChangesStencil(image, image.Back)));
}

bool IsDepthWriteEffective(const SWelkStateProcessorContext& record, bool allowNever)
{
    const DepthStencilImage image = GetEffectiveDepthStencil(record);
    return image.Get(image.DepthWriteEnable) &&
           (allowNever || image.Get<CompareFunction>(image.DepthFunc) != CompareFunction::Never);
}

bool IsRasterizationNeeded(const SWelkStateProcessorContext& record)
{
    // This test comes first because it overrides the pixel shader: with no stream rasterized the
    // answer is false even when a pixel shader is bound.
    if (record.GeometryStreamOutput &&
        record.GeometryStreamOutput->GetRasterizedStream() == CStreamOutput::kNoRasterizedStream) {
        return false;
    }
    if (record.PixelShader) {
        return true;
    }
    const DepthStencilImage image = GetEffectiveDepthStencil(record);
    return image.Get(image.DepthTestEnable) || image.Get(image.StencilTestEnable) || IsDepthOperation(record);
}

bool WritesRenderTarget(const SWelkStateProcessorContext& record, uint32_t output, const CPixelShader* shader)
{
    if (!record.ColorWritesEnabled || !shader || output >= shader->Description().RenderTargetOutputs.size()) {
        return false;
    }
    // An output's number is not its target's number. If entry 0 has Target 2, it is render target
    // 2 and blend entry 2 that are checked for output 0.
    const uint32_t target = shader->Description().RenderTargetOutputs[output].Target;
    if (!record.RenderTargets[target]) {
        return false;
    }
    if (record.BlendState) {
        return record.BlendState->Description.Targets[target].WriteEnables.Any();
    }
    // The image holds disables, not enables. Only a field at its maximum, with all its bits set,
    // means that nothing is written; a single clear bit makes the answer true.
    return record.Images.Blend[target].Get(BlendEntry::WriteDisables) != BlendEntry::WriteDisables.MaxValue();
}

bool WritesAnyRenderTarget(const SWelkStateProcessorContext& record, const CPixelShader* shader)
{
    for (uint32_t output = 0; shader && output < shader->Description().RenderTargetOutputs.size(); ++output) {
        if (WritesRenderTarget(record, output, shader)) {
            return true;
        }
    }
    return false;
}

bool UsesSecondColorFactors(const SWelkStateProcessorContext& record)
{
    const BlendEntry& entry = record.Images.Blend[0];
    if (record.Environment->Has(Platform::Workaround::NoDualSourceBlend) || !entry.Get(entry.BlendEnable)) {
        return false;
    }
    // The alpha factors count only with IndependentAlpha. Without it, a second-source factor left
    // in SrcAlpha or DestAlpha does not make the answer true.
    return ReadsSecondColor(entry, entry.Src) || ReadsSecondColor(entry, entry.Dest) ||
           (entry.Get(entry.IndependentAlpha) &&
            (ReadsSecondColor(entry, entry.SrcAlpha) || ReadsSecondColor(entry, entry.DestAlpha)));
}

std::optional<SRectangleEnd> GetMultisampleRectangleEnd(const SWelkStateProcessorContext& record)
{
    const CGeometryShader* geometry = record.GeometryShader;
    if (record.Derived.SampleCount <= 1 || !record.Environment->Has(Platform::Workaround::EvenMultisampleRectangles) ||
        (geometry && geometry->Declarations().WritesViewportIndex)) {
        return std::nullopt;
    }
    const ScissorImage& scissor = record.Images.Scissors[0];
    const DrawingRectangleCommand& drawing = record.Images.DrawingRectangle;
    return SRectangleEnd{.Right = std::min(scissor.Get(ScissorImage::MaxX), drawing.Get(DrawingRectangleCommand::MaxX)),
                         .Bottom =
                             std::min(scissor.Get(ScissorImage::MaxY), drawing.Get(DrawingRectangleCommand::MaxY))};
}

bool ShaderDeclaresObjects(const SWelkStateProcessorContext& record, ShaderStage stage)
{
    const CShader* shader = record.GetShader(stage);
    if (shader && shader->Bindings().InternalRegisters.GetDeclaredCount() != 0) {
        return true;
    }
    // Only the pixel stage goes on from here. Fog makes the answer true even with no pixel shader
    // bound, while the sample index and the NaN workaround count only with one. The null test on
    // shader therefore has to stay ahead of the read through PixelShader.
    if (stage != ShaderStage::Pixel) {
        return false;
    }
    // The system constants.
    return record.Fog.Enable || (shader && (record.PixelShader->Description().UsesSampleIndex ||
                                            record.Environment->Has(Platform::Workaround::ClampColorNaN)));
}

bool ReadsConstantBuffersThroughTable(const SWelkStateProcessorContext& record, ShaderStage stage)
{
    const auto reads = [](const CShader& shader) { return shader.Declarations().PassResults.ReadsConstantBuffers; };
    const CShader* shader = record.GetShader(stage);
    if (!shader) {
        return false;
    }
    if (stage == ShaderStage::Hull) {
        // The cast relies on GetShader returning a CHullShader for the hull stage. One phase that
        // reads is enough, and a hull shader without phases gives false.
        const std::vector<CHullMiniShader*> phases = static_cast<const CHullShader*>(shader)->GetPhases();
        return std::ranges::any_of(phases, [&](const CHullMiniShader* phase) { return reads(*phase); });
    }
    return reads(*shader);
}

SAlphaCoverage GetAlphaCoverage(const SWelkStateProcessorContext& record, bool alphaToCoverage)
{
    const SStateEnvironment& environment = *record.Environment;
    const uint32_t samples = record.Derived.SampleCount;
    const bool atOneSample = environment.Has(Platform::Workaround::AlphaTestForCoverageAtOneSample) && samples == 1;
    // The adapters that lack it when multisampled cover as asked at two samples; at four they test alpha.
    const bool atFourSamples =
        environment.Has(Platform::Workaround::AlphaTestForCoverageWhenMultisampled) && samples == 4;
    const bool writesCoverage = record.PixelShader && record.PixelShader->Description().WritesCoverageMask;
    // With AlphaTestForCoverageWhenMultisampled, a request at four samples gives Coverage false
    // and Emulated true; at two samples it gives Coverage true and Emulated false. Emulated does
    // not depend on the request, so a caller has to combine it with alphaToCoverage, as
    // IsAlphaTested does.
    return {.Coverage = alphaToCoverage && !atOneSample && !atFourSamples && !writesCoverage,
            .Emulated = (atOneSample || atFourSamples) && !writesCoverage};
}

bool IsAlphaTested(const SWelkStateProcessorContext& record, bool alphaToCoverage, bool alphaTest)
{
    const bool writesCoverage = record.PixelShader && record.PixelShader->Description().WritesCoverageMask;
    // A shader that writes coverage also overrides an alpha test that was asked for directly.
    // Otherwise, at one sample with AlphaTestForCoverageAtOneSample, alphaToCoverage true and
    // alphaTest false still give true.
    return !writesCoverage && (alphaTest || (alphaToCoverage && GetAlphaCoverage(record, true).Emulated));
}

PrimitiveTopology GetOutputTopology(const SWelkStateProcessorContext& record)
{
    if (record.GeometryShader) {
        return record.GeometryShader->Description().OutputTopology;
    }
    if (record.HullShader) {
        switch (record.HullShader->Description().OutputPrimitive) {
        case TessellatorOutputPrimitive::Point:
            return PrimitiveTopology::PointList;
        case TessellatorOutputPrimitive::Line:
            return PrimitiveTopology::LineStrip;
        default:
            return PrimitiveTopology::TriangleStrip;
        }
    }
    // Stream output can be set while GeometryShader is null, because SetGeometryShader stores null
    // for an empty program but keeps its stream output. Adjacency is then removed:
    // LineListAdjacency becomes LineList. Without stream output the input topology passes
    // unchanged.
    return record.GeometryStreamOutput ? WithoutAdjacency(record.Input.Topology) : record.Input.Topology;
}

const CSurfaceState* GetMultisampleSourceView(const SWelkStateProcessorContext& record)
{
    if (record.PixelShader) {
        // An output whose target is empty or not two-dimensional is passed over and does not end
        // the search. With target 0 unbound and a two-dimensional surface in target 1, the view of
        // target 1 is returned. The depth-stencil view is tried only when no output fits.
        for (const auto& output : record.PixelShader->Description().RenderTargetOutputs) {
            if (const CSurfaceState* view = record.RenderTargets[output.Target].Get(); TwoDimensionalSurfaceOf(view)) {
                return view;
            }
        }
    }
    return TwoDimensionalSurfaceOf(record.DepthStencil) ? record.DepthStencil : nullptr;
}

const CSurfaceResource* GetMultisampleSource(const SWelkStateProcessorContext& record)
{
    return TwoDimensionalSurfaceOf(GetMultisampleSourceView(record));
}

uint32_t GetSampleCount(const SWelkStateProcessorContext& record)
{
    const CSurfaceResource* surface = GetMultisampleSource(record);
    return surface ? surface->GetSampleCount() : 1;
}

uint32_t GetViewportCount(const SWelkStateProcessorContext& record)
{
    return record.GeometryShader || record.Derived.SuppliedElements.VertexHeader ? kViewportCount : 1;
}

SDepthAuxiliaryRecord* GetDepthAuxRecord(const CSurfaceState* view)
{
    const CImageState* image = AsImageState(view);
    SDepthAuxiliaryTable* table =
        image && image->GetResource() ? image->GetResource()->GetDepthAuxiliaryTable() : nullptr;
    // A view that starts past the last recorded mip gives null. Otherwise the pointer leads into
    // the resource's own table, so the caller does not own it and must not use it after the table
    // is gone.
    return table && image->GetRange().FirstMip < table->Mips.size() ? &table->Mips[image->GetRange().FirstMip]
                                                                    : nullptr;
}

SChannelMask GetFormatMissingChannels(DriverFormat format)
{
    using enum DriverFormat;
    // The ranges rely on the numeric order of DriverFormat: an enumerator inserted between two
    // ends would be taken as a member of that group. A format in no group is reported as lacking
    // nothing.
    const auto within = [format](DriverFormat first, DriverFormat last) { return format >= first && format <= last; };
    if (within(R32G32_FLOAT, R32G32_UINT) || within(R16G16_FLOAT, R16G16_SNORM) || within(R8G8_SINT, R8G8_SNORM)) {
        return {.Blue = true, .Alpha = true};
    }
    if (within(R32_FLOAT, R32_SINT) || within(R16_FLOAT, R16_SNORM) || within(R8_SINT, R8_SNORM)) {
        return {.Green = true, .Blue = true, .Alpha = true};
    }
    if (format == R11G11B10_FLOAT || within(B5G6R5_UNORM, B5G6R5_UNORM_SRGB) ||
        within(B5G5R5X1_UNORM, B5G5R5X1_UNORM_SRGB)) {
        return {.Alpha = true};
    }
    if (format == A8_UNORM) {
        return {.Red = true, .Green = true, .Blue = true};
    }
    return {};
}

// With MultisampleEnable set a line is a rectangle 1.4 wide on every target, one sample included (Direct3D 11.3,
// 15.14.1 and 3.4.5), whatever AntialiasedLineEnable asks; the width is chosen at the draw, not when the state was
// made, so that it does not hang on the targets bound then.
constexpr float kQuadrilateralLineWidth = 1.4f;

float GetLineWidth(const SWelkStateProcessorContext& record)
{
    return record.Rasterizer.MultisampleEnableAlt ? kQuadrilateralLineWidth : record.Rasterizer.LineWidth;
}

uint32_t GetRasterizationMode(const SWelkStateProcessorContext& record)
{
    const bool multisampled = record.Derived.SampleCount != 1 && record.Rasterizer.MultisampleEnable;
    // The two bits are independent. Four samples with both flags set give 3; one sample with both
    // flags set gives 2, since the first bit also needs a sample count other than one.
    return (multisampled ? 1u : 0u) | (record.Rasterizer.MultisampleEnableAlt ? 2u : 0u);
}

} // namespace Orrin3D
