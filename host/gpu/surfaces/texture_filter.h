#pragma once

#include <optional>

#include "host/gpu/surfaces/sampler_state.h"
#include "host/gpu/surfaces/surface.h"

namespace Host::Gpu {

using Coordinates = std::array<float, 3>;

struct SLookup {
    Coordinates Position{}; // normalised; a direction for cubes
    float ArrayIndex = 0;
    std::array<int32_t, 3> Offsets{}; // in texels
    std::optional<float> Reference;   // compare with it before filtering
};

// The vector with these parts along the columns, the rows and the axis of a cube's face.
Coordinates FromCubeFace(float face, const Coordinates& parts);

// Direct3D's sampling rules over one texture and one sampler.
class CTextureFilter {
public:
    CTextureFilter(const SSurface& surface, const SSamplerState& sampler);

    // False when every level of detail gives the same result.
    bool DependsOnLod() const;

    // Before any bias or clamp.
    float LodFromGradients(const Coordinates& position, const Coordinates& alongX, const Coordinates& alongY) const;
    float BiasedLod(float lod) const { return lod + m_Sampler.LodBias; }
    float ClampedLod(float lod) const;

    Texel Sample(const SLookup& lookup, float lod) const;
    Texel Gather(const SLookup& lookup, uint32_t channel) const;

private:
    using Indices = std::array<int32_t, 3>;

    // A lookup within one level, in texels; the cube's face has been chosen.
    struct SFootprint {
        std::array<double, 3> Position{};
        Indices Size{1, 1, 1};
        uint32_t Level = 0;
        uint32_t Slice = 0;
        uint32_t Face = 0;
        std::optional<float> Reference;
        bool IsCutOff = false; // by the resource's clamp, so that every texel is outside
    };

    float LimitedLod(float lod) const;
    SFootprint FootprintOf(const SLookup& lookup, uint32_t level) const;
    Texel SampleLevel(const SLookup& lookup, uint32_t level, bool linear) const;
    Texel Tap(const SFootprint& footprint, Indices indices, uint32_t comparedChannel = 0) const;
    float QuantizedReference(float reference) const;
    bool IsCubeCorner(const SFootprint& footprint, const Indices& indices) const;
    Texel CubeCorner(const SFootprint& footprint, const Indices& indices, uint32_t comparedChannel) const;
    Texel Fetch(const SFootprint& footprint, Indices indices) const;
    Texel FetchFromCube(const SFootprint& footprint, Indices indices) const;
    Texel BorderColor() const;

    const SSurface& m_Surface;
    const SSamplerState& m_Sampler;
    const SFormat& m_Format;
    uint32_t m_Dimensions;
};

// How many coordinates give a position in a surface, not counting the array index.
uint32_t CoordinateCount(SurfaceType type);

} // namespace Host::Gpu
