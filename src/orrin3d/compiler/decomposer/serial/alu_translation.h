// The opcodes that are one ALU operation for each channel, or nearly: moves, selects, arithmetic, conversions.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

CSerialTranslation FindAluTranslation(const CSerialTranslator& t);

// For an opcode that is exactly one operation; fails for any other.
void DecomposeChannelALU(CSerialTranslator& t);

} // namespace Orrin3D
