// Conditionals, loops, switches, calls and barriers.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

CSerialTranslation FindFlowTranslation(const CSerialTranslator& t);

} // namespace Orrin3D
