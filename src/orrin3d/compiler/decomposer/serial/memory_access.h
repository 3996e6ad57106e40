// Loads, stores and atomics on buffers, unordered-access views and shared memory.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

CSerialTranslation FindMemoryTranslation(const CSerialTranslator& t);

} // namespace Orrin3D
