#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

#include <unordered_map>
#include <unordered_set>

namespace Orrin3D {

class COrvLIRBasicBlock;
class COrvLIRControlFlowGraph;

// For a value, the last of the saturating moves that are its only readers.
using CSaturatingMoves = std::unordered_map<ValueNumber, COrvLIRInstruction*>;
using CReadValues = std::unordered_set<ValueNumber>;

// Whether the instruction is a channel-serial ALU instruction whose native form clamps its float result to [0, 1]
// when asked. Integer forms clamp to their own range, if at all, and so cannot stand in for a clamp of the float.
bool CanSaturateFloatResult(const COrvLIRInstruction& instruction);

// A channel-serial float move that clamps its plain, unmodified source to [0, 1] and is always executed.
bool IsSaturatingMove(const COrvLIRInstruction& instruction);

// Walks the block from its end and notes, for every value, the last saturating move that reads it, if nothing but
// saturating moves does. `read` holds the values that the blocks walked before read, and gains those that this one
// reads; another reader walked later takes the value's candidate away again. With `killsDefinitions`, for a graph of
// one block, a definition forgets the reads of its value that the walk met, which can only have read that definition.
void FindSaturatingMoveCandidates(const COrvLIRBasicBlock& block, CSaturatingMoves& candidates, CReadValues& read,
                                  bool killsDefinitions);

// Lets each instruction whose results only a saturating move reads saturate them itself, where its result is a
// float and its native form has the saturate bit, and makes the readers of the move read those results. The moves
// are left to the unused-result sweep.
void FoldSaturatingMoves(COrvLIRBasicBlock& block, CSaturatingMoves& candidates, COrvSSAMappingTable& table);

// Both steps over the whole graph, so that a clamp may fold into an instruction of a block that dominates it: the
// candidates are found walking the post-dominator tree, with one read set for all blocks, and folded walking the
// dominator tree, where every producer comes before the readers of its clamp.
void RunDefinitionTablePass(COrvLIRControlFlowGraph& graph, COrvSSAMappingTable& table);

// The pass on every function of the kernel.
void FoldSaturatingMoves(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
