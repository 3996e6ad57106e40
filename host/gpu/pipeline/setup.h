#pragma once

#include "host/gpu/pipeline/clipper.h"
#include "host/gpu/pipeline/pixel_stage.h"

namespace Host::Gpu {

// Takes primitives through clipping, the viewport, culling and the fill modes to the pixel stage.
class CSetup {
public:
    explicit CSetup(SPipeline& pipeline) : m_Pipeline(pipeline), m_State(pipeline.State), m_Rasteriser(pipeline.State)
    {
    }

    void Draw(const SPrimitive& primitive);

private:
    SScreenVertex Project(const SClipVertex& vertex) const;
    void DrawPoint(const SScreenVertex& point);
    void DrawLine(const SScreenVertex& from, const SScreenVertex& to);
    void DrawRectangle(const std::vector<SScreenVertex>& corners);
    void DrawPolygon(std::vector<SScreenVertex> corners, const std::vector<bool>& originalEdges);
    static std::vector<bool> OriginalEdges(const std::vector<SClipVertex>& corners);
    double DepthBias(const std::vector<SScreenVertex>& corners) const;
    void Shade(const SPlane& plane, const std::vector<SQuad>& quads,
               const std::optional<SAntialiasedLine>& antialiasing = std::nullopt);
    uint32_t Word(uint32_t dword) const { return SetupWord(m_State, dword); }

    SPipeline& m_Pipeline;
    const CHeldState& m_State;
    CRasteriser m_Rasteriser;
    SPrimitiveSetup m_Current;
    std::optional<CPixelStage> m_Pixels; // its state matters only once a pixel is covered
};

} // namespace Host::Gpu
