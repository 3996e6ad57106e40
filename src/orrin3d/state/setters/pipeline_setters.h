#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// State of the pipeline as a whole, and the values that shaders get from the driver rather than from a buffer.
class CPipelineSetters : public CRecordEditor {
public:
    using CRecordEditor::CRecordEditor;

    void SetSubmissionMode(SubmissionMode mode);

    // A mask of Statistic bits.
    void SetStatisticsEnables(uint32_t enables);

    // Call with false before the driver's own draws and with true after them, so that they are not counted.
    void BracketResourceUpload(bool statisticsAllowed);

    // These apply to the render targets that are bound after them.
    void SetSurfaceStateMode(SurfaceStateMode mode) { m_Record.SurfaceMode = mode; }
    void SetSurfaceOverrideFormat(DriverFormat format);

    // For the clear processors. The first three make the rectangles that are drawn operations on the depth buffer,
    // the last two (Ryss) on the colour target's auxiliary surface.
    void SetDepthClearEnable(bool enable);
    void SetDepthResolveEnable(bool enable);
    void SetHierarchicalDepthResolveEnable(bool enable);
    void SetRenderTargetFastClearEnable(bool enable);
    void SetRenderTargetResolveEnable(bool enable);

    // What the hierarchical depth buffer means by "cleared", for a view of this format.
    void SetDepthClearValue(float depth, DriverFormat format);

    // Lets vertex kernels compute without infinities and NaNs. Returns the previous setting.
    bool SetVertexAlternateFloatMode(bool enable);

    void SetStageConstant(ShaderStage stage, uint32_t index, const SConstantRegister& value);
    void SetFogEnable(bool enable);
    void SetFogColor(const SColor& color);
    void SetFogRange(float start, float end);
    void SetFogDensity(float density);
    void SetPalette(std::span<const uint32_t, 256> entries);

    // Both from 1 to 7 texels; anything else is ignored.
    void SetTextFilterSize(uint32_t width, uint32_t height);
};

} // namespace Orrin3D
