/*
 * Settles how a pixel kernel's inputs are interpolated, where a mode declared in the shader wins
 * and FromState defers to the modes held in the state key.
 */
#include "orrin3d/compiler/decomposer/stages/pixel_state_key.h"

namespace Orrin3D {

InterpolationMode SPixelStateKey::GetInterpolation(const SShaderRegisterDeclType& input, uint32_t component) const
{
    if (input.Interpolation != InterpolationMode::FromState) {
        return input.Interpolation;
    }
    switch (input.SystemValues[component]) {
    case SystemValue::Position:
        return InterpolationMode::NoPerspective;
    case SystemValue::TextureCoordinate:
        return TextureCoordinateInterpolation;
    case SystemValue::Color:
        return ColorInterpolation;
    case SystemValue::SecondaryColor:
        // One register can mix modes: x, y and z follow the colour mode, while w follows the fog
        // mode.
        return HasComponent(kMaskXYZ, component) ? ColorInterpolation : FogInterpolation;
    case SystemValue::FogFactor:
        return FogInterpolation;
    default:
        return InterpolationMode::Constant;
    }
}

InterpolationMode SPixelStateKey::GetFogAttributeInterpolation(const CShaderInputDecl& inputs) const
{
    const SShaderRegisterDeclType* input = inputs.Find(Fog.Register);
    const bool isDeclared = input && input->Interpolation != InterpolationMode::FromState;
    const InterpolationMode mode = isDeclared ? input->Interpolation : FogInterpolation;
    // None never leaves here, so an undeclared attribute whose fog mode is None comes out as
    // Linear.
    return mode != InterpolationMode::None ? mode : InterpolationMode::Linear;
}

} // namespace Orrin3D
