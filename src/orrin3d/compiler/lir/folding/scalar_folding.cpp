#include "orrin3d/compiler/lir/folding/scalar_folding.h"

#include "orrin3d/compiler/lir/folding/float_folding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Orrin3D {

namespace {

using enum FoldOp;
using COperands = std::array<uint32_t, 4>;
using CFolded = std::optional<uint32_t>;

constexpr uint32_t kAllBits = 0xFFFFFFFF;
constexpr uint32_t kShiftMask = 31;
constexpr float kLargestFraction = 1 - 0x1p-24f;

float Value(uint32_t x)
{
    return std::bit_cast<float>(FlushDenormal(x));
}

uint32_t Result(double value)
{
    return FlushDenormal(std::bit_cast<uint32_t>(static_cast<float>(value)));
}

CFolded If(bool defined, uint32_t value)
{
    return defined ? CFolded(value) : std::nullopt;
}

// The processor's conversion saturates, and makes a NaN 0, so a folded one does too: truncated to 64 bits and wrapped,
// a negative value would turn into a large unsigned one.
template <typename Integer>
uint32_t ToInteger(double value)
{
    using Limits = std::numeric_limits<Integer>;
    const double clamped = std::isnan(value) ? 0 : std::clamp<double>(value, Limits::min(), Limits::max());
    return static_cast<uint32_t>(static_cast<Integer>(clamped));
}

CFolded FoldConversion(FoldOp operation, uint32_t a)
{
    switch (operation) {
    case Move:
        return a;
    case FloatToInt:
        return ToInteger<int32_t>(Value(a));
    case FloatToUint:
        return ToInteger<uint32_t>(Value(a));
    case IntToFloat:
        return Result(static_cast<int32_t>(a));
    case UintToFloat:
        return Result(a);
    case FloatToHalf:
        return ConvertFloatToHalf(a);
    case HalfToFloat:
        return ConvertHalfToFloat(a);
    default:
        return std::nullopt;
    }
}

CFolded FoldFloat(FoldOp operation, const COperands& operands, bool ordersZeros)
{
    const auto [a, b, c, d] = operands;
    const double x = Value(a);
    switch (operation) {
    case Cos:
        return Result(std::cos(x));
    case Sin:
        return Result(std::sin(x));
    case ArcCos:
        return If(std::fabs(x) <= 1, Result(std::acos(x)));
    case ArcTan:
        return Result(std::atan(x));
    case Exp2:
        return Result(std::exp2(x));
    case Log2:
        return If(x > 0, Result(std::log2(x)));
    case Fraction:
        return Result(std::min<double>(x - std::floor(x), kLargestFraction));
    case Reciprocal:
        return FoldFloatDivide(kFloatOne, a);
    case ReciprocalSqrt:
        return If(x > 0, Result(1 / std::sqrt(x)));
    case Sqrt:
        return If(x > 0, Result(std::sqrt(x)));
    case Floor:
        return Result(std::floor(x));
    case Ceiling:
        return Result(std::ceil(x));
    case Truncate:
        return Result(std::trunc(x));
    case FloatAdd:
        return FoldFloatAdd(a, b);
    case FloatMultiply:
        return FoldFloatMultiply(a, b);
    case FloatDivide:
        return FoldFloatDivide(a, b);
    // The processor goes through the logarithm, so it has no power of a negative number.
    case Power:
        return Result(std::exp2(Value(b) * std::log2(x)));
    case FloatMin:
        return FoldFloatMin(a, b, ordersZeros);
    case FloatMax:
        return FoldFloatMax(a, b, ordersZeros);
    case FloatMultiplyAdd:
        return FoldFloatAdd(FoldFloatMultiply(a, b), c);
    case Lerp:
        return FoldFloatAdd(FoldFloatMultiply(a, b), FoldFloatMultiply(c, FoldFloatAdd(kFloatOne, a ^ kFloatSignBit)));
    default:
        return std::nullopt;
    }
}

uint32_t BitOrNone(uint32_t x, int position)
{
    return x == 0 ? kAllBits : static_cast<uint32_t>(position);
}

uint32_t Reverse(uint32_t x)
{
    uint32_t reversed = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        reversed = reversed << 1 | (x >> bit & 1);
    }
    return reversed;
}

CFolded DivideSigned(int32_t a, int32_t b, bool remainder)
{
    if (b == 0) {
        return a < 0 ? INT32_MIN : INT32_MAX;
    }
    if (a == INT32_MIN && b == -1) {
        return std::nullopt;
    }
    return remainder ? a % b : a / b;
}

CFolded FoldInteger(FoldOp operation, const COperands& operands)
{
    const auto [a, b, c, d] = operands;
    const auto signedA = static_cast<int32_t>(a);
    const auto signedB = static_cast<int32_t>(b);
    const uint32_t shift = b & kShiftMask;
    switch (operation) {
    case Not:
        return ~a;
    case LeadingZeros:
        return std::countl_zero(a);
    case FirstBitHigh:
        return BitOrNone(a, std::countl_zero(a));
    case FirstBitLow:
        return BitOrNone(a, std::countr_zero(a));
    case FirstBitSigned:
        return FoldInteger(FirstBitHigh, {signedA < 0 ? ~a : a});
    case CountBits:
        return std::popcount(a);
    case ReverseBits:
        return Reverse(a);
    case And:
        return a & b;
    case Or:
        return a | b;
    case Xor:
        return a ^ b;
    case ShiftLeft:
        return a << shift;
    case ShiftRight:
        return a >> shift;
    case ShiftRightSigned:
        return signedA >> shift;
    case Add:
        return a + b;
    case Multiply:
        return a * b;
    case MultiplyAdd:
        return a * b + c;
    case SignedQuotient:
        return DivideSigned(signedA, signedB, false);
    case SignedRemainder:
        return DivideSigned(signedA, signedB, true);
    case UnsignedQuotient:
        return b == 0 ? kAllBits : a / b;
    case UnsignedRemainder:
        return b == 0 ? kAllBits : a % b;
    case SignedMin:
        return std::min(signedA, signedB);
    case SignedMax:
        return std::max(signedA, signedB);
    case UnsignedMin:
        return std::min(a, b);
    case UnsignedMax:
        return std::max(a, b);
    case BitFieldInsert: {
        const uint32_t mask = ((1u << (a & kShiftMask)) - 1) << shift;
        return (c << shift & mask) | (d & ~mask);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<uint32_t> FoldScalar(FoldOp operation, const std::array<uint32_t, 4>& operands,
                                   Platform::Generation generation)
{
    if (operation >= Not) {
        return FoldInteger(operation, operands);
    }
    return operation >= Cos ? FoldFloat(operation, operands, generation != Platform::Generation::Welk)
                            : FoldConversion(operation, operands[0]);
}

} // namespace Orrin3D
