#pragma once

#include "orrin3d/compiler/lir/instruction.h"

#include <vector>

namespace Orrin3D {

enum class MoveKind : uint8_t { Copy, Split, Join, PreviousValue, Payload };

// A move within an instruction's expansion that is left out when both values have the same register.
struct SMove {
    ValueNumber From;
    ValueNumber To;
    MoveKind Kind;
};

void AppendMoves(const COrvLIRInstruction& instruction, std::vector<SMove>& moves);

} // namespace Orrin3D
