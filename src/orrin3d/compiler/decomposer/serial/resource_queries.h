// The opcodes that ask for the size of a resource, for its number of samples, or for their positions.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

CSerialTranslation FindResourceQuery(const CSerialTranslator& t);

} // namespace Orrin3D
