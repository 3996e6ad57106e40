// Two finishing passes that let neighbouring instructions issue back to back.
#pragma once

#include "orrin3d/compiler/eu/instruction.h"

#include <span>

namespace Orrin3D {

// Where neighbours write the same register, tells the second not to wait for the first.
void SetDependencyHints(Platform::Generation generation, std::span<SEUInstruction> code);

// Moves every run of atomic sends directly before the ordinary send that follows it.
void GroupAtomicSends(std::span<SEUInstruction> code);

} // namespace Orrin3D
