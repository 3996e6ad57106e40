#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

class COrvLIRBasicBlock;

// Which of the forwarding steps run. A program whose channels run in parallel keeps its channel-serial moves.
struct SSourceForwarding {
    bool PartialWrites = true;
    bool Moves = true;
    bool SkipsSerialMoves = false;
};

// Lets an instruction read a value from before the moves that only pass it on. Returns whether anything changed.
bool ForwardMoves(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, bool skipsSerialMoves);

// Both steps on one block: partial writes first, as long as they change, then moves. Returns whether anything changed.
bool ForwardSources(COrvLIRBasicBlock& block, COrvSSAMappingTable& table);

// Each step that `steps` asks for on every block, the partial writes of all blocks before the moves of any, definitions
// before their readers; then sweeps what lost its readers.
void ForwardSources(COrvKernelFunctionList& kernel, const SSourceForwarding& steps = {});

// The other way round: a later reader of the value that a partial write continued, which takes only channels the
// write carried over, reads the write's result, so that the older value need not live on beside it. `passed` marks
// the results of the instructions walked so far, which no later reader may be.
void ForwardPreservedChannelReads(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, std::vector<bool>& passed);
void ForwardPreservedChannelReads(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
