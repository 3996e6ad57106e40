/*
 * Puts settings of the whole pipeline into the context record; sending them is left to the state
 * processor's later emission. Values that go straight into a hardware command are handed to Update
 * together with the command's image, while values from which something is still to be built go to
 * Store with a dirty flag that names what to rebuild. Where Ryss and Welk keep a field in
 * different places, VisitImages or a test of IsRyss leads to the right image. The statistics
 * switches depend on two recorded values, the mask asked for and the permission to count, and
 * either one changing runs the same code over the stage images.
 */
#include "orrin3d/state/setters/pipeline_setters.h"

#include <cmath>

namespace Orrin3D {
namespace {

// Gives the bits that a depth has in a buffer of the format. UNORM codes are clamped and rounded:
// 0.5 in 16 bits is 0.5 * 65535 = 32767.5, hence 32768. Other depth formats take the float's own
// bits without a clamp, so 1.0 becomes 0x3F800000, and a format without depth gives 0.
uint32_t EncodeDepth(float depth, DriverFormat format)
{
    const auto normalize = [depth](uint32_t bits) {
        // A NaN fails the comparison and so becomes 0. The result is a double because a float's 24
        // significant bits leave no room for the fraction of a large 24-bit code.
        const double clamped = depth > 0.0f ? std::min(depth, 1.0f) : 0.0f;
        return static_cast<uint32_t>(std::lround(clamped * ((1u << bits) - 1)));
    };
    if (format == DriverFormat::R16_UNORM) {
        return normalize(16);
    }
    // Relies on the enumerators of the 24-bit family standing next to each other in DriverFormat.
    if (format >= DriverFormat::R24_UNORM_X8 && format <= DriverFormat::X24_G8_UINT) {
        return normalize(24);
    }
    return IsDepthFormat(format) ? std::bit_cast<uint32_t>(depth) : 0;
}

} // namespace

void CPipelineSetters::SetSubmissionMode(SubmissionMode mode)
{
    m_Record.Store(m_Record.Submission, mode, BindDirty::PipelineSwitch);
}

void CPipelineSetters::SetStatisticsEnables(uint32_t enables)
{
    // The mask is kept as asked for, before the permission is applied, so that
    // BracketResourceUpload can bring it back after the driver's own draws.
    m_Record.StatisticsEnables = enables;
    const uint32_t active = m_Record.StatisticsAllowed ? enables : 0;
    const auto apply = [&](auto& image, uint32_t counters) {
        m_Record.Update(image, image.StatisticsEnable, (active & counters) != 0);
    };

    SCommandImages& images = m_Record.Images;
    apply(images.Statistics, Statistic::InputAssembler);
    apply(images.VertexStage, Statistic::VertexShader);
    apply(images.Clip, Statistic::Clipper);
    m_Record.VisitImages([&](auto& own) {
        apply(own.GeometryStage, Statistic::GeometryShader);
        apply(own.Setup, Statistic::Clipper);
        // One switch serves both counters here, so either bit turns it on.
        apply(own.PixelDispatch, Statistic::PixelShader | Statistic::Occlusion);
    });
    if (Environment().IsRyss()) {
        apply(images.Ryss.HullStage, Statistic::HullShader);
        apply(images.Ryss.DomainStage, Statistic::DomainShader);
        apply(images.Ryss.StreamOutputState, Statistic::StreamOutput);
    } else {
        // Welk has its stream-output counter in the geometry stage's image, beside that stage's
        // own switch, so it needs a field of its own and cannot go through apply.
        m_Record.Update(images.Welk.GeometryStage, WelkGeometryStageCommand::StreamOutputStatisticsEnable,
                        (active & Statistic::StreamOutput) != 0);
    }
}

// The stage images start with their statistics off although the record allows them, so the first call must reach
// the images even when it changes nothing in the record.
void CPipelineSetters::BracketResourceUpload(bool statisticsAllowed)
{
    // Must be set before the call below, which reads it. The mask passed is the recorded one, so
    // only the permission changes.
    m_Record.StatisticsAllowed = statisticsAllowed;
    SetStatisticsEnables(m_Record.StatisticsEnables);
}

void CPipelineSetters::SetSurfaceOverrideFormat(DriverFormat format)
{
    // None leaves the former override in place.
    if (format != DriverFormat::None) {
        m_Record.OverrideFormat = format;
    }
}

// On Welk these decide whether anything is rasterized, as the depth tests do.
void CPipelineSetters::SetDepthClearEnable(bool enable)
{
    const bool changed = m_Record.VisitImages([&](auto& images) {
        return m_Record.Update(images.PixelDispatch, images.PixelDispatch.DepthClear, enable,
                               BindDirty::DepthStencilValues);
    });
    // Only switching the clear on asks for the flush. A call that repeats the current setting gets
    // here with changed false and neither flushes nor marks anything.
    if (changed && enable && !Environment().IsRyss()) {
        m_Record.RequestFlush(Flush::DepthCache);
    }
    if (changed) {
        // A depth clear writes samples that a draw leaves out.
        m_Record.Dirty.Mark(KernelGroup::Multisample);
    }
}

// Unlike the depth clear, the two resolves request no flush and leave the multisample group
// unmarked.
void CPipelineSetters::SetDepthResolveEnable(bool enable)
{
    m_Record.VisitImages([&](auto& images) {
        m_Record.Update(images.PixelDispatch, images.PixelDispatch.DepthResolve, enable, BindDirty::DepthStencilValues);
    });
}

void CPipelineSetters::SetHierarchicalDepthResolveEnable(bool enable)
{
    m_Record.VisitImages([&](auto& images) {
        m_Record.Update(images.PixelDispatch, images.PixelDispatch.HierarchicalDepthResolve, enable,
                        BindDirty::DepthStencilValues);
    });
}

void CPipelineSetters::SetRenderTargetFastClearEnable(bool enable)
{
    m_Record.Update(m_Record.Images.Ryss.PixelStage, RyssPixelStageCommand::FastClear, enable);
}

void CPipelineSetters::SetRenderTargetResolveEnable(bool enable)
{
    m_Record.Update(m_Record.Images.Ryss.PixelStage, RyssPixelStageCommand::Resolve, enable);
}

void CPipelineSetters::SetDepthClearValue(float depth, DriverFormat format)
{
    m_Record.VisitImages([&](auto& images) {
        // The value is stored already encoded, so the format has to be that of the depth view
        // being cleared: the same 1.0 is 65535 for 16 bits and 16777215 for 24.
        m_Record.Update(images.ClearParameters, images.ClearParameters.DepthValue, EncodeDepth(depth, format));
        m_Record.Update(images.ClearParameters, images.ClearParameters.Valid, true);
    });
}

bool CPipelineSetters::SetVertexAlternateFloatMode(bool enable)
{
    // Update tells whether the field changed, and a changed boolean was the opposite before.
    // Enabling with a change gives true != true, so the previous setting was false; enabling
    // without one gives true.
    return m_Record.Update(m_Record.Images.VertexStage, VertexStageCommand::AlternateFloatMode, enable) != enable;
}

void CPipelineSetters::SetStageConstant(ShaderStage stage, uint32_t index, const SConstantRegister& value)
{
    if (index < kStageConstantCount && stage != ShaderStage::Compute) {
        // Each stage has its own dirty flag, counted from VertexConstants by PositionOf, so the
        // flags must stay in the order of those positions.
        m_Record.Store(m_Record.Stages[stage].Constants[index], value,
                       Nth(SetupDirty::VertexConstants, PositionOf(stage)));
    }
}

void CPipelineSetters::SetFogEnable(bool enable)
{
    m_Record.Store(m_Record.Fog.Enable, enable, SetupDirty::FogEnable);
}

void CPipelineSetters::SetFogColor(const SColor& color)
{
    m_Record.Store(m_Record.Fog.Color, color, SetupDirty::FogColor);
}

void CPipelineSetters::SetFogRange(float start, float end)
{
    // Both ends are stored as one value, so a change of either marks the range once.
    m_Record.Store(m_Record.Fog.Range, {start, end}, SetupDirty::FogRange);
}

void CPipelineSetters::SetFogDensity(float density)
{
    m_Record.Store(m_Record.Fog.Density, density, SetupDirty::FogDensity);
}

void CPipelineSetters::SetPalette(std::span<const uint32_t, 256> entries)
{
    for (uint32_t index = 0; index < entries.size(); ++index) {
        // The entries lie one after another from FirstEntry, and each is handed over on its own.
        m_Record.Update(m_Record.Images.Palette, PaletteCommand::FirstEntry + index, entries[index]);
    }
}

void CPipelineSetters::SetTextFilterSize(uint32_t width, uint32_t height)
{
    // Fits alone would let zero through. Both sizes are checked before either is written, so a bad
    // height cannot leave a new width behind.
    if (width == 0 || height == 0 || !TextFilterCommand::Width.Fits(width) || !TextFilterCommand::Height.Fits(height)) {
        return;
    }
    bool changed = m_Record.Update(m_Record.Images.TextFilter, TextFilterCommand::Width, width);
    // A short-circuiting || would skip the height whenever the width had changed.
    changed |= m_Record.Update(m_Record.Images.TextFilter, TextFilterCommand::Height, height);
    if (changed) {
        // Makes a new size go out even if the current batch has the command already; BatchDropped
        // clears the same flag.
        m_Record.Derived.TextFilterWritten = false;
    }
}

} // namespace Orrin3D
