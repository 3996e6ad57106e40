#include "orrin3d/state/setters/pipeline_setters.h"

namespace Orrin3D {

void CPipelineSetters::SetSubmissionMode(SubmissionMode mode)
{
    m_Record.Store(m_Record.Submission, mode, BindDirty::PipelineSwitch);
}

void CPipelineSetters::SetStatisticsEnables(uint32_t enables)
{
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
        apply(own.PixelDispatch, Statistic::PixelShader | Statistic::Occlusion);
    });
    if (Environment().IsRyss()) {
        apply(images.Ryss.HullStage, Statistic::HullShader);
        apply(images.Ryss.DomainStage, Statistic::DomainShader);
        apply(images.Ryss.StreamOutputState, Statistic::StreamOutput);
    } else {
        m_Record.Update(images.Welk.GeometryStage, WelkGeometryStageCommand::StreamOutputStatisticsEnable,
                        (active & Statistic::StreamOutput) != 0);
    }
}

void CPipelineSetters::BracketResourceUpload(bool statisticsAllowed)
{
    if (m_Record.Store(m_Record.StatisticsAllowed, statisticsAllowed)) {
        SetStatisticsEnables(m_Record.StatisticsEnables);
    }
}

void CPipelineSetters::SetSurfaceOverrideFormat(DriverFormat format)
{
    if (format != DriverFormat::None) {
        m_Record.OverrideFormat = format;
    }
}

bool CPipelineSetters::SetVertexAlternateFloatMode(bool enable)
{
    return m_Record.Update(m_Record.Images.VertexStage, VertexStageCommand::AlternateFloatMode, enable) != enable;
}

void CPipelineSetters::SetStageConstant(ShaderStage stage, uint32_t index, const SConstantRegister& value)
{
    if (index < kStageConstantCount && stage != ShaderStage::Compute) {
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
    m_Record.Store(m_Record.Fog.Range, {start, end}, SetupDirty::FogRange);
}

void CPipelineSetters::SetFogDensity(float density)
{
    m_Record.Store(m_Record.Fog.Density, density, SetupDirty::FogDensity);
}

void CPipelineSetters::SetPalette(std::span<const uint32_t, 256> entries)
{
    for (uint32_t index = 0; index < entries.size(); ++index) {
        m_Record.Update(m_Record.Images.Palette, PaletteCommand::FirstEntry + index, entries[index]);
    }
}

void CPipelineSetters::SetTextFilterSize(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || !TextFilterCommand::Width.Fits(width) || !TextFilterCommand::Height.Fits(height)) {
        return;
    }
    bool changed = m_Record.Update(m_Record.Images.TextFilter, TextFilterCommand::Width, width);
    changed |= m_Record.Update(m_Record.Images.TextFilter, TextFilterCommand::Height, height);
    if (changed) {
        m_Record.Derived.TextFilterWritten = false;
    }
}

} // namespace Orrin3D
