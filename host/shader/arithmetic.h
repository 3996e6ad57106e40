#pragma once

#include "host/shader/opcodes.h"
#include "host/shader/shader.h"
#include "host/shader/tokens.h"

#include <bit>
#include <span>

// Direct3D's arithmetic as pure functions, for any interpreter. Float operations flush denormals, round to nearest even
// and never fuse; the approximate ones are computed in double precision.
namespace Host::Shader {

constexpr uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}
constexpr float AsFloat(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}
constexpr Vector Floats(float x, float y, float z, float w)
{
    return {Bits(x), Bits(y), Bits(z), Bits(w)};
}
Vector Doubles(double xy, double zw);
double DoubleAt(const Vector& value, size_t index);
float FlushDenormal(float value);

// What an instruction gives its first and its second destination.
using AluResult = std::array<Vector, 2>;

// Computes an opcode of kind Arithmetic from sources that are already swizzled and modified. Where a double and a
// 32-bit value meet (deq, dtof, ftod, dmovc's condition), the doubles xy and zw go with the components x and y.
AluResult Evaluate(Opcode opcode, std::span<const Vector> sources);

// The 32-bit results of a double instruction go to the first and the second component that the mask names. Moves them
// there; the results of other opcodes are returned as they are.
Vector AlignToMask(Opcode opcode, const Vector& result, uint32_t mask);

Vector ApplyModifier(Vector value, Modifier modifier, ValueType type);
Vector Saturate(Vector value, ValueType type);

// What an atomic_ or imm_atomic_ opcode leaves in memory. Only the comparing ones use the second operand.
uint32_t EvaluateAtomic(Opcode opcode, uint32_t memory, uint32_t first, uint32_t second);

// A deriv_ opcode's result for one pixel of a quad: upper left, upper right, lower left, lower right.
Vector EvaluateDerivative(Opcode opcode, const std::array<Vector, 4>& quad, size_t pixel);

} // namespace Host::Shader
