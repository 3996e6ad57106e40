/*
 * Picks the function that rewrites the current math instruction as serial instructions, and holds
 * those functions. FindMathTranslation reads just the opcode and the workarounds and emits
 * nothing; the function it returns emits through the translator it is given. Such a function
 * handles the channels that ComputeChannels passes to its lambda, builds intermediates with
 * Compute and sends the last step to the instruction's destination. Opcodes without a direct
 * equivalent are built from identities or rational approximations. Some functions serve several
 * opcodes and read the opcode again, so the table at the end and those tests must change together.
 */
#include "orrin3d/compiler/decomposer/serial/math_translation.h"

#include "orrin3d/compiler/decomposer/math_rules.h"

#include <numbers>

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The math unit takes no modifiers.
SSerialValue ReadArgument(CSerialTranslator& t, uint32_t source, uint32_t channel, SerialOp move = FMOV)
{
    const SSerialValue value = t.ReadSource(source, channel);
    // The copy applies the negation or absolute value, so its result can be used as it is. An
    // integer operand needs IMOV, because FMOV would take its bits for those of a float.
    return value.HasModifier() ? t.Compute(move, {value}) : value;
}

void DecomposeFunction(CSerialTranslator& t)
{
    // The lookup is dereferenced without a test, so the opcode must have an entry. The default
    // case of FindMathTranslation checks that first; Pow is sent here directly and relies on
    // having one.
    const SerialOp function = *FindMathFunction<SerialOp>(t.Instruction.Opcode);
    t.ComputeChannels([&](uint32_t c) {
        const SSerialResult result = t.FinalResult(0, c);
        if (t.Instruction.Sources.size() == 1) {
            t.Alu(function, result, {ReadArgument(t, 0, c)});
        } else {
            t.Alu(function, result, {ReadArgument(t, 0, c), ReadArgument(t, 1, c)});
        }
    });
}

void DecomposeNaturalExponential(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        // e^x is 2^(x log2 e): x = 1 gives the exponent 1.4427 and the result 2.7183. The
        // multiplication takes the source's modifiers, so ReadArgument is not needed.
        const SSerialValue exponent = t.Compute(FMUL, {t.ReadSource(0, c), FloatLiteral(std::numbers::log2e_v<float>)});
        t.Alu(FEXP2, t.FinalResult(0, c), {exponent});
    });
}

void DecomposeNaturalLogarithm(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        // ln x is log2 x times ln 2: x = 8 gives 3 * 0.6931 = 2.0794.
        const SSerialValue logarithm = t.Compute(FLOG2, {ReadArgument(t, 0, c)});
        t.Alu(FMUL, t.FinalResult(0, c), {logarithm, FloatLiteral(std::numbers::ln2_v<float>)});
    });
}

void DecomposeExpandedPower(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        // x^y is 2^(y log2 x), so 2^3 becomes FEXP2 of 1 * 3. The base alone enters the math unit
        // directly and has to go through ReadArgument.
        const SSerialValue exponent = t.Compute(FMUL, {t.Compute(FLOG2, {ReadArgument(t, 0, c)}), t.ReadSource(1, c)});
        t.Alu(FEXP2, t.FinalResult(0, c), {exponent});
    });
}

void DecomposeSinCos(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue angle = ReadArgument(t, 0, c);
        if (t.Instruction.Destinations[0].Writes(c)) {
            t.Alu(FSIN, t.FinalResult(0, c), {angle});
        }
        if (!t.Instruction.Destinations[1].Writes(c)) {
            return;
        }
        if (!t.Has(Platform::Workaround::CosineSmallArgument)) {
            return t.Alu(FCOS, t.FinalResult(1, c), {angle});
        }
        // Below kTinyAngle in magnitude the cosine is replaced by 1. The select takes the computed
        // cosine where isTiny does not hold, so a NaN angle, which fails the comparison, keeps
        // what FCOS gave.
        const SSerialValue cosine = t.Compute(FCOS, {angle});
        const SSerialValue isTiny = t.Compare(FCMP, angle.Abs(), LIRCondition::Less, FloatLiteral(kTinyAngle));
        t.ComputeUnpredicated(
            1, c, [&](const SSerialResult& result) { t.Select(FSEL, result, -isTiny, cosine, FloatLiteral(1)); });
    });
}

void DecomposeSinCosVector(CSerialTranslator& t)
{
    // Read once, outside the loop, because the whole vector comes from the first component. The
    // result is (cos, sin, 0, 1), so the angle 0 gives (1, 0, 0, 1).
    const SSerialValue angle = ReadArgument(t, 0, 0);
    t.ComputeChannels([&](uint32_t c) {
        if (c < 2) {
            t.Alu(c == 0 ? FCOS : FSIN, t.FinalResult(0, c), {angle});
        } else {
            t.Move(t.FinalResult(0, c), FloatLiteral(c == 2 ? 0 : 1));
        }
    });
}

void DecomposeTangent(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue angle = ReadArgument(t, 0, c), sine = t.Compute(FSIN, {angle});
        const SSerialValue secant = t.Compute(FRCP, {t.Compute(FCOS, {angle})});
        t.Alu(FMUL, t.FinalResult(0, c), {sine, secant});
    });
}

// a + a z N(z) / D(z) with z = a a. The coefficients go from the highest power down; D's first, which is 1, is left
// out.
SSerialValue EmitOddRational(CSerialTranslator& t, const SSerialValue& a, std::span<const float> numerator,
                             std::span<const float> denominator)
{
    const SSerialValue z = t.Compute(FMUL, {a, a});
    // n has a factor z from the start and ends as z N(z); d starts as z + denominator[0], which
    // supplies the leading 1. Both spans must be non-empty and equally long, since the loop counts
    // by the numerator.
    SSerialValue n = t.Compute(FMUL, {z, FloatLiteral(numerator[0])});
    SSerialValue d = t.Compute(FADD, {z, FloatLiteral(denominator[0])});
    for (size_t i = 1; i < numerator.size(); ++i) {
        n = t.Compute(FMUL, {z, t.Compute(FADD, {n, FloatLiteral(numerator[i])})});
        d = t.Compute(FADD, {t.Compute(FMUL, {z, d}), FloatLiteral(denominator[i])});
    }
    // With the arc sine's coefficients, a = 0.5 gives z = 0.25, n = 0.1975 and d = 4.1841, so the
    // sum is 0.5 + 0.5 * 0.0472 = 0.5236, which is pi / 6.
    return t.Compute(FADD, {a, t.Compute(FMUL, {t.Compute(FMUL, {a, n}), t.Compute(FRCP, {d})})});
}

// Turns the angle of the magnitude of x into that of x.
void FinishArcFunction(CSerialTranslator& t, uint32_t c, const SSerialValue& x, const SSerialValue& angle)
{
    // The angle is changed in place, so it must be a value of the caller's own, and its sign must
    // be settled before the final move.
    const SSerialResult ifNegative = Where(-t.Compare(FCMP, x, LIRCondition::GreaterEqual, FloatLiteral(0)), angle);
    if (t.Instruction.Opcode == ACos) {
        // acos(-x) is pi - acos(x): for x = -0.5 the angle arrives as 1.0472 and becomes 2.0944.
        t.Alu(FADD, ifNegative, {-angle, FloatLiteral(kPi)});
    } else {
        // Arc sine and arc tangent are odd. -0.0f has the sign bit alone set and the angle of a
        // magnitude is not negative, so the OR negates it.
        t.Alu(OR, ifNegative, {angle, FloatLiteral(-0.0f)});
    }
    t.Move(t.FinalResult(0, c), angle);
}

// Near 1 the arc cosine is twice the arc sine of sqrt((1 - x) / 2).
void DecomposeArcSinCos(CSerialTranslator& t)
{
    static constexpr float kNumerator[] = {-0.50116229f, 0.91520149f}, kDenominator[] = {-5.4786544f, 5.4912305f};
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue x = t.ReadSource(0, c);
        const SSerialValue reduced =
            t.Compute(FMUL, {t.Compute(FADD, {-x.Abs(), FloatLiteral(1)}), FloatLiteral(0.5f)});
        const SSerialValue isLarge = t.Compare(FCMP, x.Abs(), LIRCondition::Greater, FloatLiteral(0.575f));
        // The root is taken in all channels, and the next move puts |x| back where it is at most
        // 0.575. For |x| up to 1 this keeps a within 0 to 0.575, the range that the coefficients
        // must cover.
        const SSerialValue a = t.Compute(FSQRT, {reduced});
        t.Alu(FMOV, Where(-isLarge, a), {x.Abs()});

        const SSerialValue angle = EmitOddRational(t, a, kNumerator, kDenominator);
        t.Alu(FMUL, Where(isLarge, angle), {angle, FloatLiteral(2)});
        // Here angle is the arc cosine of |x| where it is large and the arc sine elsewhere; pi / 2
        // - angle turns one into the other. ASin needs that where |x| is large, ACos where it is
        // not: acos(0.5) is 1.5708 - 0.5236 = 1.0472.
        const SSerialValue isComplement = isLarge.NegatedIf(t.Instruction.Opcode == ACos);
        t.Alu(FADD, Where(isComplement, angle), {-angle, FloatLiteral(kPi / 2)});
        FinishArcFunction(t, c, x, angle);
    });
}

void DecomposeArcTan(CSerialTranslator& t)
{
    static constexpr float kNumerator[] = {-0.82336295f, -5.6748672f, -6.5655551f};
    static constexpr float kDenominator[] = {11.335388f, 28.842468f, 19.696671f};
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue x = t.ReadSource(0, c), magnitude = t.Compute(FMOV, {x.Abs()});
        const SSerialValue isLarge = t.Compare(FCMP, magnitude, LIRCondition::Greater, FloatLiteral(1));
        // For x = 0 the reciprocal is infinite, but the move below replaces it with 0, so a stays
        // within 0 to 1.
        const SSerialValue a = t.Compute(FRCP, {magnitude});
        t.Move(Where(-isLarge, a), magnitude);

        const SSerialValue angle = EmitOddRational(t, a, kNumerator, kDenominator);
        // atan(m) is pi / 2 - atan(1 / m): x = -2 gives a = 0.5, the angle 0.4636 and then 1.1071,
        // which FinishArcFunction makes -1.1071.
        t.Alu(FADD, Where(isLarge, angle), {-angle, FloatLiteral(kPi / 2)});
        FinishArcFunction(t, c, x, angle);
    });
}

// A kWiden other than IMOV marks narrow elements, which are widened, divided and brought back by
// kNarrow, so the two conversions must be given as a pair.
template <SerialOp kQuotient, SerialOp kRemainder, SerialOp kWiden = IMOV, SerialOp kNarrow = IMOV>
void DecomposeIntegerDivide(CSerialTranslator& t)
{
    constexpr bool kIsNarrow = kWiden != IMOV;
    t.ComputeChannels([&](uint32_t c) {
        const auto read = [&](uint32_t i) {
            return kIsNarrow ? t.Compute(kWiden, {t.ReadSource(i, c)}) : ReadArgument(t, i, c, IMOV);
        };
        const SSerialValue dividend = read(0), divisor = read(1);
        // Destination 0 takes the quotient and 1 the remainder, by separate instructions: 7 / 2
        // gives 3 and 1. The divisor is the first operand, the reverse of the source order.
        for (uint32_t d = 0; const SerialOp division : {kQuotient, kRemainder}) {
            if (t.Instruction.Destinations[d].Writes(c)) {
                const SSerialResult result = t.FinalResult(d, c);
                kIsNarrow ? t.Alu(kNarrow, result, {t.Compute(division, {divisor, dividend})})
                          : t.Alu(division, result, {divisor, dividend});
            }
            ++d;
        }
    });
}

template <SerialOp kExtremum>
void DecomposeExtremum(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue a = t.ReadSource(0, c), b = t.ReadSource(1, c);
        t.ComputeUnpredicated(0, c, [&](const SSerialResult& result) { t.Alu(kExtremum, result, {a, b}); });
    });
}

void DecomposeClamp(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        // The lower bound is applied first, so the upper one wins where they cross: 5 with the
        // bounds 3 and 1 gives 1.
        const SSerialValue raised = t.Compute(FMAX, {t.ReadSource(0, c), t.ReadSource(1, c)}), top = t.ReadSource(2, c);
        t.ComputeUnpredicated(0, c, [&](const SSerialResult& result) { t.Alu(FMIN, result, {raised, top}); });
    });
}

} // namespace

// Null means that there is no translation for the opcode here, so the result must be tested before
// it is called.
CSerialTranslation FindMathTranslation(const CSerialTranslator& t)
{
    // clang-format off
    switch (t.Instruction.Opcode) {
    case ExpE:         return DecomposeNaturalExponential;
    case LogE:         return DecomposeNaturalLogarithm;
    case Pow:          return t.Has(Platform::Workaround::PowerExpansion) ? DecomposeExpandedPower : DecomposeFunction;
    case SinCos:       return DecomposeSinCos;
    case SinCosVector: return DecomposeSinCosVector;
    case Tan:          return DecomposeTangent;
    case ACos:
    case ASin:         return DecomposeArcSinCos;
    case ATan:         return DecomposeArcTan;
    case Clamp:        return DecomposeClamp;

    case IDiv:  return DecomposeIntegerDivide<IDIV_Q, IDIV_R>;
    case UDiv:  return DecomposeIntegerDivide<UDIV_Q, UDIV_R>;
    // The signedness of the conversions must match that of the division, or a negative element
    // would be widened to a large positive one.
    case SDiv:  return DecomposeIntegerDivide<IDIV_Q, IDIV_R, STOI, ITOS>;
    case USDiv: return DecomposeIntegerDivide<UDIV_Q, UDIV_R, USTOU, UTOUS>;
    case BDiv:  return DecomposeIntegerDivide<IDIV_Q, IDIV_R, BTOI, ITOB>;
    case UBDiv: return DecomposeIntegerDivide<UDIV_Q, UDIV_R, UBTOU, UTOUB>;

    case Max:   return DecomposeExtremum<FMAX>;
    case Min:   return DecomposeExtremum<FMIN>;
    case IMax:  return DecomposeExtremum<IMAX>;
    case IMin:  return DecomposeExtremum<IMIN>;
    case UMax:  return DecomposeExtremum<UMAX>;
    case UMin:  return DecomposeExtremum<UMIN>;
    case SMax:  return DecomposeExtremum<SMAX>;
    case SMin:  return DecomposeExtremum<SMIN>;
    case USMax: return DecomposeExtremum<USMAX>;
    case USMin: return DecomposeExtremum<USMIN>;
    case BMax:  return DecomposeExtremum<BMAX>;
    case BMin:  return DecomposeExtremum<BMIN>;
    case UBMax: return DecomposeExtremum<UBMAX>;
    case UBMin: return DecomposeExtremum<UBMIN>;

    default:    return FindMathFunction<SerialOp>(t.Instruction.Opcode) ? DecomposeFunction : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
