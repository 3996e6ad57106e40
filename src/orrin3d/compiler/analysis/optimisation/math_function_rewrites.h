#pragma once

#include "orrin3d/compiler/analysis/optimisation/peephole.h"

namespace Orrin3D {

class COrvShaderSymbolTable;
class COrvSSAMappingTable;

// The reciprocal of a square root becomes a reciprocal square root, and the reciprocal of that a square root. Empty
// when the reciprocal's operand comes from neither. Where Welk's channel-parallel math function cannot take the
// swizzle, a move in front applies it; without a symbol table for its value nothing is rewritten then.
SPeepholeRewrite RewriteReciprocalRoot(const COrvLIRInstruction& reciprocal, const COrvSSAMappingTable& table,
                                       COrvShaderSymbolTable* symbols);

// A base-2 exponential of a product with a base-2 logarithm becomes a power of the logarithm's operand, or empty.
// Moves in front give the power an operand that it cannot read as the product did: swizzled on Welk's channel-parallel
// unit, a literal, or with modifiers. Where the processor expands powers itself, nothing is formed.
SPeepholeRewrite FusePower(const COrvLIRInstruction& exponential, const COrvSSAMappingTable& table,
                           COrvShaderSymbolTable* symbols);

} // namespace Orrin3D
