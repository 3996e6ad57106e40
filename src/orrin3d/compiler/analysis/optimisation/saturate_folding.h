#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

#include <unordered_map>

namespace Orrin3D {

class COrvLIRBasicBlock;

// For a value, the last of the saturating moves that are its only readers.
using CSaturatingMoves = std::unordered_map<ValueNumber, COrvLIRInstruction*>;

// Whether the instruction is a channel-serial ALU instruction whose native form clamps its float result to [0, 1]
// when asked. Integer forms clamp to their own range, if at all, and so cannot stand in for a clamp of the float.
bool CanSaturateFloatResult(const COrvLIRInstruction& instruction);

// A channel-serial float move that clamps its plain, unmodified source to [0, 1] and is always executed.
bool IsSaturatingMove(const COrvLIRInstruction& instruction);

// Walks the block from its end and notes, for every value, the last saturating move that reads it, if nothing but
// saturating moves does: no other instruction of the block, and nothing outside the block.
void FindSaturatingMoveCandidates(const COrvLIRBasicBlock& block, const COrvSSAMappingTable& table,
                                  CSaturatingMoves& candidates);

// Lets each instruction whose results only a saturating move reads saturate them itself, where its result is a
// float and its native form has the saturate bit, and makes the readers of the move read those results. The moves
// are left to the unused-result sweep.
void FoldSaturatingMoves(COrvLIRBasicBlock& block, CSaturatingMoves& candidates, COrvSSAMappingTable& table);

// Both steps on every block.
void FoldSaturatingMoves(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
