// What an operation gives for one channel of constant operands. Both ALU families fold with it.
#pragma once

#include "platform/adapter_info.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Orrin3D {

// The operands are a, b, c and d, with their modifiers applied and narrow types extended to 32 bits.
enum class FoldOp : uint8_t {
    None, // never folds
    Move,

    FloatToInt, // truncates and clamps; a NaN gives 0
    FloatToUint,
    IntToFloat,
    UintToFloat,
    FloatToHalf,
    HalfToFloat,

    Cos,
    Sin,
    ArcCos,
    ArcTan,
    Exp2,
    Log2,
    Fraction,
    Reciprocal,
    ReciprocalSqrt,
    Sqrt,
    Floor,
    Ceiling,
    Truncate,
    FloatAdd,
    FloatMultiply,
    FloatDivide,
    Power,
    FloatMin,
    FloatMax,
    FloatMultiplyAdd, // a b + c
    Lerp,             // a b + (1 - a) c

    Not,
    LeadingZeros,
    FirstBitHigh,
    FirstBitLow,
    FirstBitSigned,
    CountBits,
    ReverseBits,
    And,
    Or,
    Xor,
    ShiftLeft,
    ShiftRight,
    ShiftRightSigned,
    Add,
    Multiply, // the low half
    MultiplyAdd,
    SignedQuotient, // a by b, as are the next three
    SignedRemainder,
    UnsignedQuotient,
    UnsignedRemainder,
    SignedMin,
    SignedMax,
    UnsignedMin,
    UnsignedMax,
    BitFieldInsert, // width, offset, insert, base
};

// Nothing where the result is left to the processor: outside a function's domain, and for a quotient that overflows.
std::optional<uint32_t> FoldScalar(FoldOp operation, const std::array<uint32_t, 4>& operands,
                                   Platform::Generation generation);

} // namespace Orrin3D
