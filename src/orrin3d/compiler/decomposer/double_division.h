#pragma once

#include "orrin3d/compiler/lir/instruction.h"

#include <bit>
#include <cfloat>
#include <limits>

namespace Orrin3D {

// The execution units cannot divide doubles. This takes the operands apart, refines a single-precision reciprocal of
// the divisor's mantissa with fused multiply-adds, and scales the quotient back; all without a branch.
//
// A channel family provides the builder, each of whose calls gives a new value:
//
//     Op                                  its opcodes
//     Value                               a double, with `-` and Abs()
//     Word                                32 bits for each double, with `-`
//     Constant(double), Literal(uint32_t) a Value, and a Word that can be a second source
//     Double(op, {values}), Integer(op, a, b)
//     Compare(a, condition, b)            a Word for Select(word, ifTrue, ifFalse)
//     High(value), WithHigh(value, word)  read and replace the high dword
//     EstimateReciprocal(value)
template <typename TBuilder>
class CDoubleDivision {
public:
    using Value = typename TBuilder::Value;
    using Factors = std::pair<Value, Value>;

    explicit CDoubleDivision(TBuilder& builder) : m_Builder(builder) {}

    // Both give two factors, so that the caller's multiplication can saturate and write the destination.
    Factors Divide(const Value& dividend, const Value& divisor)
    {
        const SParts x = TakeApart(dividend), y = TakeApart(divisor);
        const Value quotient = DivideMantissas(x.Mantissa, y.Mantissa);
        auto [scaled, scale] = Scale(quotient, Integer(Op::IADD, x.Exponent, -y.Exponent), divisor);

        const Value magnitude = dividend.Abs();
        scale = Choose(magnitude, LIRCondition::Equal, m_Zero, m_Zero, scale);
        return {scaled, Choose(magnitude, LIRCondition::Less, m_Infinity, scale, magnitude)};
    }

    Factors Invert(const Value& divisor)
    {
        const SParts y = TakeApart(divisor);
        const Value reciprocal = Refine(y.Mantissa, m_Builder.EstimateReciprocal(y.Mantissa)).second;
        return Scale(reciprocal, -y.Exponent, divisor);
    }

private:
    using Op = typename TBuilder::Op;
    using Word = typename TBuilder::Word;

    // Of the high dword.
    static constexpr uint32_t kExponentShift = 20;
    static constexpr uint32_t kExponentField = 0x7FF00000;
    static constexpr uint32_t kBias = 1023;

    struct SParts {
        Value Mantissa; // with the sign, and of a magnitude from 1 to below 2
        Word Exponent;
    };

    Word Integer(Op opcode, const Word& a, const Word& b) { return m_Builder.Integer(opcode, a, b); }
    Word Integer(Op opcode, const Word& a, uint32_t b) { return Integer(opcode, a, m_Builder.Literal(b)); }
    Value Multiply(const Value& a, const Value& b) { return m_Builder.Double(Op::DMUL, {a, b}); }
    Value MultiplyAdd(const Value& a, const Value& b, const Value& c) { return m_Builder.Double(Op::DMAD, {a, b, c}); }

    Value Choose(const Value& a, LIRCondition condition, const Value& b, const Value& ifTrue, const Value& ifFalse)
    {
        return m_Builder.Select(m_Builder.Compare(a, condition, b), ifTrue, ifFalse);
    }

    SParts TakeApart(const Value& value)
    {
        const Value leastNormal = m_Builder.Constant(DBL_MIN), magnifier = m_Builder.Constant(0x1p52);
        const Value factor = Choose(value.Abs(), LIRCondition::Less, leastNormal, magnifier, m_One);
        const Value normal = Multiply(value, factor);
        const Word high = m_Builder.High(normal), excess = m_Builder.High(factor);

        const Word field = Integer(Op::IADD, Integer(Op::AND, high, kExponentField), -excess);
        const Word unit = Integer(Op::OR, Integer(Op::AND, high, ~kExponentField), kBias << kExponentShift);
        return {m_Builder.WithHigh(normal, unit), Integer(Op::ASR, field, kExponentShift)};
    }

    // The reciprocal after one step, and at full precision.
    std::pair<Value, Value> Refine(const Value& y, const Value& estimate)
    {
        const Value error = MultiplyAdd(-y, estimate, m_One);
        const Value first = MultiplyAdd(error, estimate, estimate);
        const Value remainingError = MultiplyAdd(-y, first, m_One);
        const Value second = MultiplyAdd(error, first, estimate);
        return {first, MultiplyAdd(remainingError, second, first)};
    }

    Value DivideMantissas(const Value& x, const Value& y)
    {
        const Value estimate = m_Builder.EstimateReciprocal(y);

        // The steps never round the reciprocal of the greatest mantissa correctly, so it is known beforehand.
        const Value greatest = m_Builder.Constant(2 - 0x1p-52), itsReciprocal = m_Builder.Constant(0.5 + 0x1p-53);
        Value start = Choose(y, LIRCondition::Equal, greatest, itsReciprocal, estimate);
        start = Choose(y, LIRCondition::Equal, -greatest, -itsReciprocal, start);

        Value quotient = Multiply(x, start);
        const auto [coarse, fine] = Refine(y, estimate);
        for (const Value& reciprocal : {coarse, fine}) {
            quotient = MultiplyAdd(MultiplyAdd(-y, quotient, x), reciprocal, quotient);
        }
        return quotient;
    }

    Value PowerOfTwo(const Word& exponent)
    {
        return m_Builder.WithHigh(m_Zero, Integer(Op::SHL, Integer(Op::IADD, exponent, kBias), kExponentShift));
    }

    // Half of the exponent always fits a double, so only the second multiplication overflows or gives a denormal.
    Factors Scale(const Value& quotient, const Word& exponent, const Value& divisor)
    {
        constexpr uint32_t kBeyondRange = 2000;
        const Word bounded = Integer(Op::IMAX, Integer(Op::IMIN, exponent, kBeyondRange), 0 - kBeyondRange);
        const Word half = Integer(Op::ASR, bounded, 1u);

        const Value magnitude = divisor.Abs();
        Value scale = Choose(magnitude, LIRCondition::Equal, m_Zero, m_Infinity, PowerOfTwo(half));
        scale = Choose(magnitude, LIRCondition::Less, m_Infinity, scale, magnitude); // passes on a NaN
        scale = Choose(magnitude, LIRCondition::Equal, m_Infinity, m_Zero, scale);
        return {Multiply(quotient, scale), PowerOfTwo(Integer(Op::IADD, bounded, -half))};
    }

    TBuilder& m_Builder;
    const Value m_Zero = m_Builder.Constant(0);
    const Value m_One = m_Builder.Constant(1);
    const Value m_Infinity = m_Builder.Constant(std::numeric_limits<double>::infinity());
};

} // namespace Orrin3D
