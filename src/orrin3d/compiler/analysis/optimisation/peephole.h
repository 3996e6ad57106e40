#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

class COrvLIRBasicBlock;
class COrvShaderSymbolTable;

// What a local rewrite hands back: the instruction that takes the place of the one it was offered, and the moves
// that must run before it. Empty when nothing matched.
struct SPeepholeRewrite {
    LIRPtr<> Replacement;
    LIRPtr<> Before[2];
};

struct SPeepholeOptions {
    const Platform::SAdapterInfo& Adapter;
    bool FusesMultiplyAdd = false;
    COrvShaderSymbolTable* Symbols = nullptr; // numbers the values of the moves in front; none without it
};

// Offers each instruction of the block once to the rewrite for its kind and opcode, and puts what comes back in its
// place. The instructions that a rewrite looked through stay for the unused-result sweep. Returns whether anything
// changed. In SSA form, with the def-use table current.
bool ApplyPeepholes(COrvLIRBasicBlock& block, const SPeepholeOptions& options, COrvSSAMappingTable& table);

// Every block of every function, and the sweep afterwards when something changed.
void ApplyPeepholes(COrvKernelFunctionList& kernel, bool fusesMultiplyAdd);

} // namespace Orrin3D
