// The opcodes that fetch texels through the sampler: samples, gathers, loads and the query of the level.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

CSerialTranslation FindSamplingTranslation(const CSerialTranslator& t);

// SampleDC as the one message that the generations after Welk have for it. The dispatch computes the level instead.
void DecomposeSampleGradientCompare(CSerialTranslator& t);

} // namespace Orrin3D
