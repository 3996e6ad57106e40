// What both channel families know of the math opcodes. `TOp` is SerialOp or ParallelOp.
#pragma once

#include "orrin3d/shaders/il/opcode.h"

#include <optional>

namespace Orrin3D {

// Some adapters miss the cosine of 1 for angles below this.
constexpr float kTinyAngle = 0x1p-12f;

// The function of the math unit that an opcode is.
template <typename TOp>
constexpr std::optional<TOp> FindMathFunction(ILOpcode opcode)
{
    // clang-format off
    switch (opcode) {
    case ILOpcode::Cos:  return TOp::FCOS;
    case ILOpcode::Sin:  return TOp::FSIN;
    case ILOpcode::Exp:  return TOp::FEXP2;
    case ILOpcode::Log:  return TOp::FLOG2;
    case ILOpcode::Rcp:  return TOp::FRCP;
    case ILOpcode::Rsq:  return TOp::FRSQ;
    case ILOpcode::Sqrt: return TOp::FSQRT;
    case ILOpcode::Div:  return TOp::FDIV;
    case ILOpcode::Pow:  return TOp::FPOW;
    default:             return std::nullopt;
    }
    // clang-format on
}

// For the opcodes whose results are doubles, and which are one operation.
template <typename TOp>
constexpr std::optional<TOp> FindDoubleOperation(ILOpcode opcode)
{
    // clang-format off
    switch (opcode) {
    case ILOpcode::DMov: return TOp::DMOV;
    case ILOpcode::DAdd: return TOp::DADD;
    case ILOpcode::DMul: return TOp::DMUL;
    case ILOpcode::DMad: return TOp::DMAD;
    case ILOpcode::DMin: return TOp::DMIN;
    case ILOpcode::DMax: return TOp::DMAX;
    case ILOpcode::FToD: return TOp::FTOD;
    case ILOpcode::UToD: return TOp::UTOD;
    case ILOpcode::IToD: return TOp::ITOD;
    default:             return std::nullopt;
    }
    // clang-format on
}

constexpr bool IsDoubleComparison(ILComparison comparison)
{
    return comparison >= ILComparison::Equal && comparison <= ILComparison::NotEqual;
}

} // namespace Orrin3D
