// What the sampler wants done to the direction into a cube.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

// A place in a texture, and how it changes from one pixel to the next.
struct SSerialFootprint {
    using CAxes = std::array<SSerialValue, 3>;

    CAxes Position;
    std::array<CAxes, 2> Gradients; // along x and along y
};

// Scales x, y and z so that the largest magnitude is 1.
void NormalizeCubeCoordinates(CSerialTranslator& t, std::span<SSerialValue> direction);
// The same for a direction and its gradients. Returns the number of the face that it points at.
SSerialValue SelectCubeFace(CSerialTranslator& t, SSerialFootprint& footprint);
// The form in which a message with gradients addresses a cube: s, t and the face as a float, with the gradients of s,
// of t, and of t again.
SSerialFootprint ProjectCubeGradients(CSerialTranslator& t, const SSerialFootprint& scaled, const SSerialValue& face);

} // namespace Orrin3D
