// What the constant propagation of channel-serial arithmetic and comparisons shares.
#pragma once

#include "orrin3d/compiler/lir/serial/alu_table.h"

namespace Orrin3D {

// The constant that a source gives an operation of the type: with its modifiers applied, and extended to 32 bits.
std::optional<uint32_t> FindKnownSource(const COrvLIRInstruction& instruction, uint32_t i, EUType type,
                                        const COrvRegImmedMap& map);

} // namespace Orrin3D
