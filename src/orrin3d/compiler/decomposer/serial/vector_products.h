// The opcodes whose result depends on several channels of a source: dot and cross products, and normalisation.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

CSerialTranslation FindVectorTranslation(const CSerialTranslator& t);

} // namespace Orrin3D
