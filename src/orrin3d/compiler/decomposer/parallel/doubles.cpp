// Doubles, of which a vector holds two: the low dwords in x and z, the high ones in y and w.

#include "orrin3d/compiler/decomposer/double_division.h"
#include "orrin3d/compiler/decomposer/math_rules.h"
#include "orrin3d/compiler/decomposer/parallel/translations.h"

namespace Orrin3D {
namespace {

using enum ParallelOp;
using SValue = SParallelValue;

constexpr ComponentMask kHighDwords = kMaskY | kMaskW;

// The builder of CDoubleDivision. It always computes both doubles; a word counts in channels y and w.
class CDoubleBuilder {
public:
    using Op = ParallelOp;
    using Value = SValue;
    using Word = SValue;

    explicit CDoubleBuilder(CParallelTranslator& translator) : t(translator) {}

    Value Constant(double value)
    {
        const auto [low, high] = std::bit_cast<std::array<uint32_t, 2>>(value);
        return WithHigh(Literal(low), Literal(high));
    }

    static Word Literal(uint32_t bits) { return SValue::Int(bits); }
    Word Integer(Op opcode, const Word& a, const Word& b) { return Double(opcode, {a, b}); }

    Value Double(Op opcode, CParallelTranslator::CSources sources)
    {
        const Value result = t.NewValue();
        t.Alu(opcode, result, sources);
        return result;
    }

    // The answers are in x and y, where Select wants them.
    Word Compare(const Value& a, LIRCondition condition, const Value& b)
    {
        const Word answers = t.NewValue();
        t.Compare(ParallelCompareOp::DCMP, a, condition, b, 0, answers);
        return answers;
    }

    Value Select(const Word& condition, const Value& ifTrue, const Value& ifFalse)
    {
        return Double(DMOVC, {condition, ifTrue, ifFalse});
    }

    static Word High(const Value& value) { return value; }

    Value WithHigh(const Value& value, const Word& high)
    {
        const Value result = t.NewValue();
        t.Move(result, value);
        t.Move({result, kHighDwords}, high, IMOV);
        return result;
    }

    Value EstimateReciprocal(const Value& value) { return Double(FTOD, {Double(FRCP, {Double(DTOF, {value})})}); }

private:
    CParallelTranslator& t;
};

// The channels of a source are not those of the result, so the write mask says nothing of what to load.
void LoadWholeOperands(CParallelTranslator& t)
{
    for (uint32_t source = 0; source < t.Instruction.Sources.size(); ++source) {
        t.LoadSourceOperand(source);
    }
    t.PrepareDestinations();
}

void DecomposeDoubleALU(CParallelTranslator& t)
{
    t.Compute(*FindDoubleOperation<ParallelOp>(t.Instruction.Opcode));
}

void DecomposeDoubleConditionalMove(CParallelTranslator& t)
{
    LoadWholeOperands(t);
    t.Alu(DMOVC, t.FinalResult(), {t.Source(0), t.Source(1), t.Source(2)});
    t.StoreDestinationOperand();
}

template <ParallelOp kConversion>
void DecomposeConversion(CParallelTranslator& t)
{
    LoadWholeOperands(t);
    t.Alu(kConversion, t.FinalResult(), {t.Source(0)});
    t.StoreDestinationOperand();
}

// The first written channel gets the answer for the first doubles, the next that for the second.
void DecomposeDoubleCompare(CParallelTranslator& t)
{
    if (!IsDoubleComparison(t.Instruction.Comparison)) {
        return t.Fail();
    }
    LoadWholeOperands(t);
    const SValue answers = CDoubleBuilder(t).Compare(t.Source(0), ConditionOf(t.Instruction.Comparison), t.Source(1));
    const auto select = [&](uint32_t channel) { return t.WrittenChannels() & ((1u << channel) - 1) ? 1u : 0u; };
    t.Move(t.FinalResult().Unsaturated(), answers.Swizzled({0, select(1), select(2), select(3)}), IMOV);
    t.StoreDestinationOperand();
}

void DecomposeDoubleDivide(CParallelTranslator& t)
{
    LoadWholeOperands(t);
    CDoubleBuilder builder(t);
    CDoubleDivision division(builder);
    const bool hasDividend = t.Instruction.Opcode == ILOpcode::DDiv;
    const auto [a, b] = hasDividend ? division.Divide(t.Source(0), t.Source(1)) : division.Invert(t.Source(0));
    t.Alu(DMUL, t.FinalResult(), {a, b});
    t.StoreDestinationOperand();
}

} // namespace

CParallelTranslation FindDoubleTranslation(const CParallelTranslator& t)
{
    using enum ILOpcode;
    // clang-format off
    switch (t.Instruction.Opcode) {
    case DMovC: return DecomposeDoubleConditionalMove;
    case DToF:  return DecomposeConversion<DTOF>;
    case DToU:  return DecomposeConversion<DTOU>;
    case DToI:  return DecomposeConversion<DTOI>;
    case FToD:  return DecomposeConversion<FTOD>;
    case UToD:  return DecomposeConversion<UTOD>;
    case IToD:  return DecomposeConversion<ITOD>;
    case DCmp:  return DecomposeDoubleCompare;
    case DDiv:
    case DRcp:  return DecomposeDoubleDivide;
    default:    return FindDoubleOperation<ParallelOp>(t.Instruction.Opcode) ? DecomposeDoubleALU : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
