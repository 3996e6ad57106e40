// What the constant propagation of channel-serial arithmetic and comparisons shares.
#pragma once

#include "orrin3d/compiler/lir/serial/alu_table.h"

namespace Orrin3D {

// The constant that a source gives an operation of the type: with its modifiers applied, and extended to 32 bits.
std::optional<uint32_t> FindKnownSource(const COrvLIRInstruction& instruction, uint32_t i, EUType type,
                                        const COrvRegImmedMap& map);

// SetSourceLiteral for an instruction that the def-use table knows.
void MakeSourceLiteral(COrvLIRInstruction& instruction, uint32_t i, uint32_t value, COrvSSAMappingTable& table);

} // namespace Orrin3D
