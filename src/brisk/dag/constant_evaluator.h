// Compile-time evaluation of a quad whose sources are all constant, lane by lane, with the semantics of the code
// that the generators emit for it: single-precision inputs flushed, results of the exact operations rounded and
// flushed as the processor does, the transcendental operations computed by the very run-time routines that the
// generated code calls.
#pragma once

#include <cstdint>

namespace WGFShaderCompiler {

class ConstantFolder;
class ConstVal;
class ExpressionQuad;

// c0 to c3 are the values of operands 0 to 3 (the caller keeps them). False leaves the quad to other treatment
// (stores, QOP_NONE, QOP_TEST, QOP_CASE); true marks it visited, and for a value-producing opcode it has become a
// constant load, or, for a two-result quad, its selector users have. Throws std::bad_alloc.
[[nodiscard]] bool EvaluateConstantOperation(ConstantFolder& folder, ExpressionQuad& quad, const ConstVal& c0,
                                             const ConstVal& c1, const ConstVal& c2, const ConstVal& c3);

[[nodiscard]] bool IsInfFloat(uint32_t bits);
[[nodiscard]] bool IsZeroFloat(uint32_t bits);
[[nodiscard]] bool IsDenormalOrZeroFloat(uint32_t bits);

} // namespace WGFShaderCompiler
