#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

class COrvSSAMappingTable;

// These remove the detour that a condition takes through a register. Each changes the instruction in place and
// returns whether it did; what the chain passed through stays for the unused-result sweep.

// A select whose flag tests a comparison's mask, masked with a nonzero constant, against zero reads that
// comparison's flag instead.
bool FoldFlagRoundTrip(COrvLIRInstruction& select, COrvSSAMappingTable& table);

// The same for a branch that tests a flag.
bool FoldBranchCondition(COrvLIRInstruction& branch, COrvSSAMappingTable& table);

// A Welk branch that tests a comparison's mask for being nonzero compares the comparison's operands itself, with its
// constant as the immediate where it has one. The first is for channel-serial branches, the second for those of
// channel-parallel code, which test one channel of the mask. Each hands back the branch that takes the place of the
// one offered, or null.
LIRPtr<> FoldCompareAndBranch(const COrvLIRInstruction& branch, const COrvSSAMappingTable& table);
LIRPtr<> FoldChannelBranchCondition(const COrvLIRInstruction& branch, const COrvSSAMappingTable& table);

// A comparison of a select between two constants, or of a comparison's mask, with a constant: the readers of its flag
// read the flag that decided the select or the mask.
bool FoldSerialComparison(COrvLIRInstruction& comparison, COrvSSAMappingTable& table);

// A discarding comparison of a comparison's mask with zero compares the inner comparison's operand with its constant.
bool FoldCompareOfCompare(COrvLIRInstruction& discard, COrvSSAMappingTable& table);

} // namespace Orrin3D
