#pragma once

#include "orrin3d/shaders/pixel_shader.h"

namespace Orrin3D {

// What a pixel kernel does in its own code for a sampler.
struct SSamplerKey {
    bool ConvertsYUV = false;
    bool IsBT709 = false; // and not BT.601
    bool KillsPixels = false;
    bool InvertsKillMask = false;
    bool IgnoresLodAndBias = false;

    bool operator==(const SSamplerKey&) const = default;
};

enum class FogFunction : uint8_t { None, Exponential, ExponentialSquared, Linear };
enum class FogSource : uint8_t { Depth, W, Attribute };

// Without a function, the attribute is the fog factor itself.
struct SFogKey {
    bool IsEnabled = false;
    FogFunction Function = FogFunction::None;
    FogSource Source = FogSource::Depth;
    uint8_t Register = 0; // of the attribute
    uint8_t Component = 0;

    bool operator==(const SFogKey&) const = default;
};

// The pipeline state that a pixel kernel is compiled for.
struct SPixelStateKey {
    std::array<SSamplerKey, kShaderSamplerCount> Samplers = {};
    InterpolationMode ColorInterpolation = InterpolationMode::None;
    InterpolationMode FogInterpolation = InterpolationMode::None;
    InterpolationMode TextureCoordinateInterpolation = InterpolationMode::None;
    SFogKey Fog;
    SComparisonSamplingKey Comparison;

    // How a component of an input is interpolated.
    InterpolationMode GetInterpolation(const SShaderRegisterDeclType& input, uint32_t component) const;
    InterpolationMode GetFogAttributeInterpolation(const CShaderInputDecl& inputs) const;

    bool operator==(const SPixelStateKey&) const = default;
};

} // namespace Orrin3D
