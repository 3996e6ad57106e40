// Math functions, divisions and extrema.

#include "orrin3d/compiler/decomposer/math_rules.h"
#include "orrin3d/compiler/decomposer/parallel/translations.h"

#include <numbers>

namespace Orrin3D {
namespace {

using enum ParallelOp;
using Platform::Workaround;
using SValue = SParallelValue;

// The math unit takes no modifiers, and on Welk no swizzle.
SValue Argument(CParallelTranslator& t, uint32_t source, ParallelOp move = FMOV)
{
    const SValue value = t.Source(source);
    return t.IsWelk() || value.HasModifier() ? t.Resolve(value, move) : value;
}

SValue Apply(CParallelTranslator& t, ParallelOp function, const SValue& argument)
{
    const SValue result = t.NewValue();
    t.MathFunction(function, result, {argument});
    return result;
}

void DecomposeFunction(CParallelTranslator& t)
{
    if (t.WritesNumberToCondition()) {
        return;
    }
    const ParallelOp function = *FindMathFunction<ParallelOp>(t.Instruction.Opcode);
    t.LoadOperands();
    if (t.Instruction.Sources.size() == 1) {
        t.MathFunction(function, t.FinalResult(), {Argument(t, 0)});
    } else {
        t.MathFunction(function, t.FinalResult(), {Argument(t, 0), Argument(t, 1)});
    }
    t.StoreDestinationOperand();
}

void DecomposeNaturalExponential(CParallelTranslator& t)
{
    t.LoadOperands();
    const SValue exponent = t.NewValue();
    t.Alu(FMUL_I, exponent, {t.Source(0), SValue::Float(std::numbers::log2e_v<float>)});
    t.MathFunction(FEXP2, t.FinalResult(), {exponent});
    t.StoreDestinationOperand();
}

void DecomposeNaturalLogarithm(CParallelTranslator& t)
{
    t.LoadOperands();
    t.Alu(FMUL_I, t.FinalResult(), {Apply(t, FLOG2, Argument(t, 0)), SValue::Float(std::numbers::ln2_v<float>)});
    t.StoreDestinationOperand();
}

void DecomposeExpandedPower(CParallelTranslator& t)
{
    t.LoadOperands();
    const SValue exponent = t.NewValue();
    t.Alu(FMUL, exponent, {Apply(t, FLOG2, Argument(t, 0)), t.Source(1)});
    t.MathFunction(FEXP2, t.FinalResult(), {exponent});
    t.StoreDestinationOperand();
}

template <ParallelOp kQuotient, ParallelOp kRemainder>
void DecomposeIntegerDivide(CParallelTranslator& t)
{
    t.LoadOperands();
    const SValue dividend = Argument(t, 0, IMOV), divisor = Argument(t, 1, IMOV);
    for (const uint32_t destination : {0u, 1u}) {
        if (const SParallelResult result = t.FinalResult(destination); result.Mask != 0) {
            t.MathFunction(destination == 0 ? kQuotient : kRemainder, result, {dividend, divisor});
        }
    }
    t.StoreDestinationOperands();
}

void DecomposeSinCos(CParallelTranslator& t)
{
    t.LoadOperands();
    const SValue angle = Argument(t, 0);
    const SParallelResult sine = t.FinalResult(0), cosine = t.FinalResult(1);
    if (sine.Mask != 0) {
        t.MathFunction(FSIN, sine, {angle});
    }
    if (cosine.Mask != 0 && t.IsWelk() && t.Has(Workaround::CosineSmallArgument)) {
        const SValue value = Apply(t, FCOS, angle);
        const SValue isTiny =
            t.Compare(ParallelCompareOp::FCMP, angle.Abs(), LIRCondition::Less, SValue::Float(kTinyAngle), 1);
        t.Select(FSEL_I, value, -isTiny, value, SValue::Float(1));
        t.Move(cosine, value);
    } else if (cosine.Mask != 0) {
        t.MathFunction(FCOS, cosine, {angle});
    }
    t.StoreDestinationOperands();
}

void DecomposeSinCosVector(CParallelTranslator& t)
{
    t.LoadOperands();
    const SValue angle = Argument(t, 0);
    const SParallelResult result = t.FinalResult();
    if (result.IsWhole()) {
        t.Init(t.Result());
    }
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        if (HasComponent(result.Mask, c)) {
            const SValue value = c < 2 ? Apply(t, c == 0 ? FCOS : FSIN, angle) : SValue::Float(c == 2 ? 0 : 1);
            t.Move(result.Masked(1u << c), value);
        }
    }
    t.StoreDestinationOperand();
}

void DecomposeTangent(CParallelTranslator& t)
{
    t.LoadOperands();
    const SValue angle = Argument(t, 0), sine = Apply(t, FSIN, angle), cosine = Apply(t, FCOS, angle);
    if (t.IsWelk()) {
        t.Alu(FMUL, t.FinalResult(), {sine, Apply(t, FRCP, cosine)});
    } else {
        t.MathFunction(FDIV, t.FinalResult(), {sine, cosine});
    }
    t.StoreDestinationOperand();
}

// The two instructions work on whole vectors, and have a flag of their own.
void DecomposeInverseTrigonometric(CParallelTranslator& t)
{
    const SValue x = t.Resolve(t.LoadSourceOperand(0)), angle = t.NewValue();
    if (t.GetPartCount() > 1) {
        t.Init(x.Part(1));
    }
    t.Join(x);
    t.Alu(t.Instruction.Opcode == ILOpcode::ATan ? FATAN : FACOS, angle, {x});
    t.Split(x);
    t.PrepareDestinations();
    if (t.Instruction.Opcode == ILOpcode::ASin) {
        t.Alu(FADD_I, t.FinalResult(), {-angle, SValue::Float(std::numbers::pi_v<float> / 2)});
    } else {
        t.Move(t.FinalResult(), angle);
    }
    t.StoreDestinationOperand();
}

template <ParallelOp kExtremum>
void DecomposeMinMax(CParallelTranslator& t)
{
    if (t.WritesNumberToCondition()) {
        return;
    }
    t.LoadOperands();
    t.ComputeUnpredicated(
        [&](const SParallelResult& result) {
            t.Alu(kExtremum, result, {t.Source(0), t.Source(1)});
        },
        IMOV);
    t.StoreDestinationOperand();
}

} // namespace

void DecomposeExpandedMathFunction(CParallelTranslator& t)
{
    using enum ILOpcode;
    const ILOpcode opcode = t.Instruction.Opcode;
    if (!IsAnyOf(opcode, ACos, ASin, ATan)) {
        return t.Fail();
    }
    // A channel's result depends on that channel alone, so the swizzle can wait for the move: the expansion reads the
    // register as it is, and the move applies the swizzle, the write mask and the predicate together.
    const SILSource& operand = t.Instruction.Sources[0];
    const SParallelResult final = t.FinalResult();
    const SValue x = t.LoadSourceOperand(0, operand.Swizzle.Reads(final.Mask)).Unswizzled();
    const bool isSeparate = !final.IsWhole() || !operand.Swizzle.IsIdentity();
    if (isSeparate) {
        t.LoadDestinationOperand();
    }
    const SValue angle = isSeparate ? t.SourceSlot(1) : final.Value();
    if (t.GetPartCount() > 1) {
        t.Init(x.Part(1));
    }
    t.Join(x);
    // Saturation goes on the last computation: the arc sine's clamp applies to pi/2 - acos, not to acos.
    const SParallelResult computed(angle, kMaskXYZW, final.Saturate);
    if (opcode == ASin) {
        t.Alu(FACOS, angle, {x});
        t.Alu(FADD_I, computed, {-angle, SValue::Float(std::numbers::pi_v<float> / 2)});
    } else {
        t.Alu(opcode == ATan ? FATAN : FACOS, computed, {x});
    }
    t.Split(x.Plain());
    if (isSeparate) {
        t.LoadPredicate();
        t.Alu(FMOV, final.Unsaturated(), {angle.Swizzled(operand.Swizzle)});
    }
    t.StoreDestinationOperand();
}

void DecomposePairedResultOperation(CParallelTranslator& t)
{
    if (t.Instruction.Opcode != ILOpcode::SinCos) {
        return t.Fail();
    }
    t.LoadOperands();
    const uint32_t parts = t.GetPartCount();
    const SValue both = t.SourceSlot(1);
    t.Alu(FSINCOS, both, {Argument(t, 0)}, 2 * parts);
    t.SplitValues(SplitOp::SIMDSPLITREG, both.First, both.First, 2 * parts);
    for (const uint32_t destination : {0u, 1u}) {
        if (const SParallelResult result = t.FinalResult(destination); result.Mask != 0) {
            t.Move(result, both.Part(destination * parts));
        }
    }
    t.StoreDestinationOperands();
}

CParallelTranslation FindMathTranslation(const CParallelTranslator& t)
{
    using enum ILOpcode;
    // clang-format off
    switch (t.Instruction.Opcode) {
    case ExpE:         return DecomposeNaturalExponential;
    case LogE:         return DecomposeNaturalLogarithm;
    case Pow:          return t.Has(Workaround::PowerExpansion) ? DecomposeExpandedPower : DecomposeFunction;
    case SinCos:       return DecomposeSinCos;
    case SinCosVector: return DecomposeSinCosVector;
    case Tan:          return DecomposeTangent;
    case ACos:
    case ASin:
    case ATan:         return DecomposeInverseTrigonometric;
    case IDiv:         return DecomposeIntegerDivide<IDIV_Q, IDIV_R>;
    case UDiv:         return DecomposeIntegerDivide<UDIV_Q, UDIV_R>;
    case Max:          return DecomposeMinMax<FMAX>;
    case Min:          return DecomposeMinMax<FMIN>;
    case IMax:         return DecomposeMinMax<IMAX>;
    case IMin:         return DecomposeMinMax<IMIN>;
    case UMax:         return DecomposeMinMax<UMAX>;
    case UMin:         return DecomposeMinMax<UMIN>;
    default:           return FindMathFunction<ParallelOp>(t.Instruction.Opcode) ? DecomposeFunction : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
