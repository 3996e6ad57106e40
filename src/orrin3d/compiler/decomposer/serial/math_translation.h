// Math functions, divisions and extrema; half floats on Welk, which has no instruction for them; and doubles after it.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

CSerialTranslation FindMathTranslation(const CSerialTranslator& t);
CSerialTranslation FindHalfTranslation(const CSerialTranslator& t);
CSerialTranslation FindDoubleTranslation(const CSerialTranslator& t);

} // namespace Orrin3D
