// Two finishing passes that let neighbouring instructions issue back to back.
#pragma once

#include "orrin3d/compiler/eu/instruction.h"

#include <span>

namespace Orrin3D {

// Where neighbours write the same register, tells the second not to wait for the first.
void SetDependencyHints(Platform::Generation generation, std::span<SEUInstruction> code);

// Moves every run of atomic sends directly before the ordinary send that follows it, as far as that keeps what the
// instructions passed over read and write.
void GroupAtomicSends(Platform::Generation generation, std::span<SEUInstruction> code);

} // namespace Orrin3D
