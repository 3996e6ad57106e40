#pragma once

#include <span>

#include "host/gpu/commands/held_state.h"

namespace Host::Gpu {

// In pixels; a pixel's centre lies at half past its coordinates.
struct SPoint {
    double X = 0;
    double Y = 0;
};

// What changes linearly across the screen. The weights are those of the primitive's second and third vertex.
struct SVarying {
    double Depth = 0;
    double InverseW = 0;
    std::array<double, 2> WeightsOverW{};
    std::array<double, 2> ScreenWeights{};

    // This plus `factor` times the difference of two others.
    SVarying Plus(double factor, const SVarying& to, const SVarying& from = {0, 0, {}, {}}) const;
};

struct SScreenVertex {
    SPoint Position;
    SVarying Values;
};

struct SPlane {
    SScreenVertex Origin;
    SVarying AlongX = {};
    SVarying AlongY = {};

    static SPlane Through(const SScreenVertex& a, const SScreenVertex& b, const SScreenVertex& c);

    // From `a` to `b`, changing in `direction` only.
    static SPlane Along(const SScreenVertex& a, const SScreenVertex& b, SPoint direction);

    SVarying At(SPoint point) const;
};

// Twice the area; positive if the corners run clockwise on the screen.
double SignedArea(SPoint a, SPoint b, SPoint c);

// A line whose coverage of each pixel goes to the alpha of what the pixel stage writes: the rectangle of `Width` from
// end to end, its coverage of a pixel's centre falling linearly from 1 to 0 across a band of `EdgeRegion` pixels about
// each long side and of `EndRegion` about each end.
struct SAntialiasedLine {
    SPoint From, To;
    double Width = 1;
    double EdgeRegion = 1;
    double EndRegion = 1;

    double CoverageAt(SPoint point) const;
    // The corners of the rectangle outside which the coverage is 0, in order.
    std::array<SPoint, 4> Reach() const;
};

// Four pixels, left to right and then top to bottom, with a bit for each covered sample.
struct SQuad {
    uint32_t X = 0;
    uint32_t Y = 0;
    std::array<uint32_t, 4> Coverage{};
};

// Finds the samples that a figure covers within the scissor and drawing rectangles.
class CRasteriser {
public:
    explicit CRasteriser(const CHeldState& state);

    uint32_t SampleCount() const { return m_SampleCount; }

    // From the pixel's top left corner. Unless the pattern is switched on, all samples lie in the centre.
    SPoint SamplePosition(uint32_t sample) const { return m_Pattern[sample]; }

    // The polygon is convex and of either winding.
    std::vector<SQuad> CoverPolygon(std::vector<SPoint> corners, uint32_t viewport) const;

    // A pixel is lit if the line leaves the diamond inscribed in it.
    std::vector<SQuad> CoverLine(SPoint from, SPoint to, uint32_t viewport) const;

    // Every sample of a pixel whose centre the line covers at all.
    std::vector<SQuad> CoverAntialiasedLine(const SAntialiasedLine& line, uint32_t viewport) const;

private:
    template <typename TCoverage>
    std::vector<SQuad> Scan(std::span<const SPoint> corners, uint32_t viewport, TCoverage coverageOf) const;

    const CHeldState& m_State;
    uint32_t m_SampleCount;
    std::array<SPoint, 8> m_Pattern;
};

// Dword 1 to 6 of the setup command as Ryss counts them; Welk has the attribute setup's dword in front.
inline uint32_t SetupWord(const CHeldState& state, uint32_t dword)
{
    return state.Get(Command::Setup)[dword + (state.IsWelk() ? 1 : 0)];
}

} // namespace Host::Gpu
