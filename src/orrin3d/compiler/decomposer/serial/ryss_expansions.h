// Opcodes of the generations after Welk that take several instructions, or eight channels at a time.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

CSerialTranslation FindRyssExpansion(const CSerialTranslator& t);

} // namespace Orrin3D
