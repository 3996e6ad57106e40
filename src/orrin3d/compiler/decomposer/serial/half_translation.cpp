// Conversions between floats and half floats in integer arithmetic.

#include "orrin3d/compiler/decomposer/serial/math_translation.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;

namespace {

constexpr uint32_t kMantissaBits = 23;
constexpr uint32_t kFloatMagnitude = 0x7FFFFFFF;
constexpr uint32_t kFloatInfinity = 0x7F800000;

constexpr uint32_t kHalfSign = 0x8000;
constexpr uint32_t kHalfMagnitude = 0x7FFF;
constexpr uint32_t kHalfInfinity = 0x7C00;
constexpr uint32_t kHalfLeastNormal = 0x0400;
// The top mantissa bit, which marks a NaN as quiet.
constexpr uint32_t kHalfQuietBit = 0x0200;

// What a float has more than a half.
constexpr uint32_t kExtraBits = 16;
// 23 mantissa bits against 10.
constexpr uint32_t kExtraMantissaBits = 13;
constexpr uint32_t kExtraBias = 127 - 15;

SSerialValue Apply(CSerialTranslator& t, SerialOp opcode, const SSerialValue& value, uint32_t literal)
{
    return t.Compute(opcode, {value, IntLiteral(literal)});
}

// A destination that is written only in the channels that pass. The others keep what `result`
// holds, so it must have been computed before. Magnitudes without their sign bit compare as
// unsigned integers in the same order as the floats.
SSerialResult WhereUnsigned(CSerialTranslator& t, const SSerialValue& tested, LIRCondition condition, uint32_t literal,
                            const SSerialValue& result)
{
    return Where(t.Compare(UCMP, tested, condition, IntLiteral(literal)), result);
}

// Shifts a magnitude right and keeps it in range. A carry out of the mantissa raises the exponent, as it should.
SSerialValue EmitRounding(CSerialTranslator& t, const SSerialValue& bits, const SSerialValue& dropped,
                          const SSerialValue& sign)
{
    // Plain F32ToF16 truncates, so a value that is too large ends at 0x7BFF, which is 65504. This
    // is a register and not a literal because the other modes overwrite it, one of them in some
    // channels only.
    const SSerialValue greatest = t.Compute(MOV_I, {IntLiteral(kHalfInfinity - 1)});
    SSerialValue raised = bits;
    if (const ILOpcode opcode = t.Instruction.Opcode; opcode != F32ToF16) {
        const SSerialValue allDropped = Apply(t, IADD, t.Compute(SHL, {IntLiteral(1), dropped}), UINT32_MAX);
        if (opcode == F32ToF16NE) {
            const SSerialValue isOdd = Apply(t, AND, t.Compute(SHR, {bits, dropped}), 1);
            // Adds just under half a unit, and one more if the last kept bit is odd, so that a tie
            // goes to the even neighbour. With 13 bits dropped, a tie of 0x1000 plus 0xFFF does
            // not carry, but with the odd bit it reaches 0x2000 and does.
            raised = t.Compute(IADD, {t.Compute(IADD, {bits, isOdd}), Apply(t, SHR, allDropped, 1)});
            t.Move(greatest, IntLiteral(kHalfInfinity));
        } else {
            const LIRCondition away = opcode == F32ToF16PI ? LIRCondition::Equal : LIRCondition::NotEqual;
            const SSerialValue roundsAway = t.Compare(UCMP, sign, away, IntLiteral(0));
            // Adding all ones carries if any dropped bit is set. `raised` still names the same
            // value as `bits` here, so this overwrites the caller's `bits`, which must not be read
            // afterwards.
            t.Alu(IADD, Where(roundsAway, raised), {bits, allDropped});
            t.Move(Where(roundsAway, greatest), IntLiteral(kHalfInfinity));
        }
    }
    return t.Compute(UMIN, {t.Compute(SHR, {raised, dropped}), greatest});
}

void DecomposeFloatToHalf(CSerialTranslator& t)
{
    // Where this limit applies, `bits` is below 2^24, so a shift by 25 leaves nothing of it, and
    // the count stays within the 32 bits of a dword.
    constexpr uint32_t kBeyondAllBits = kMantissaBits + 2;
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue value = t.LoadModifiedSource(0, c);
        const SSerialValue sign = Apply(t, AND, Apply(t, SHR, value, kExtraBits), kHalfSign);
        const SSerialValue magnitude = Apply(t, AND, value, kFloatMagnitude);

        // Lowering the exponent to no less than 1 leaves the leading one of a denormal half in place; what remains of
        // the bias is then made up for by dropping more bits.
        const SSerialValue exponent = Apply(t, SHR, magnitude, kMantissaBits);
        const SSerialValue lowering =
            Apply(t, IMAX, Apply(t, IMIN, Apply(t, IADD, exponent, UINT32_MAX), kExtraBias), 0);
        const SSerialValue bits = t.Compute(IADD, {magnitude, -Apply(t, SHL, lowering, kMantissaBits)});
        // A normal half has `lowering` 112 and drops 13 bits. For 2^-15 the exponent is 112 and
        // `lowering` 111, so `bits` is 0x00800000, 14 bits are dropped and the half is 0x0200, a
        // denormal.
        const SSerialValue dropped =
            Apply(t, IMIN, Apply(t, IADD, -lowering, kExtraBias + kExtraMantissaBits), kBeyondAllBits);
        const SSerialValue half = EmitRounding(t, bits, dropped, sign);

        const SSerialValue truncated = Apply(t, SHR, magnitude, kExtraMantissaBits);
        // Infinity and NaN replace the clamped result: 0x7F800000 shifted by 13 and masked gives
        // 0x7C00.
        t.Alu(AND, WhereUnsigned(t, magnitude, LIRCondition::GreaterEqual, kFloatInfinity, half),
              {truncated, IntLiteral(kHalfMagnitude)});
        // Keeps a NaN from turning into infinity when its payload was all in the dropped bits:
        // 0x7F800001 becomes 0x7E00.
        t.Alu(OR, WhereUnsigned(t, magnitude, LIRCondition::Greater, kFloatInfinity, half),
              {half, IntLiteral(kHalfQuietBit)});
        t.Alu(OR, t.Result(0, c), {half, sign});
    });
}

void DecomposeHalfToFloat(CSerialTranslator& t)
{
    constexpr float kLeastHalf = 0x1p-24f;
    t.ComputeChannels([&](uint32_t c) {
        // The half is taken apart as an integer, so the modifiers are removed here and applied to
        // the sign at the end.
        const SSerialValue source = t.ReadSource(0, c), half = source.Plain();
        const SSerialValue magnitude = Apply(t, AND, half, kHalfMagnitude);
        // Right as it is for normal halves: 0x3C00 becomes 0x07800000 plus 0x38000000, which is
        // 0x3F800000 or 1.0. The conditional writes below correct the rest.
        const SSerialValue value =
            Apply(t, IADD, Apply(t, SHL, magnitude, kExtraMantissaBits), kExtraBias << kMantissaBits);
        const SSerialValue units = t.Compute(UTOF, {magnitude});
        // Zero and denormals have no leading one, so they are counted in units of 2^-24: 0x0001
        // gives 2^-24 and 0 gives 0.
        t.Alu(FMUL, WhereUnsigned(t, magnitude, LIRCondition::Less, kHalfLeastNormal, value),
              {units, FloatLiteral(kLeastHalf)});
        // The rebiased exponent of infinity or NaN is only 143; setting all its bits makes it 255
        // and keeps the payload.
        t.Alu(OR, WhereUnsigned(t, magnitude, LIRCondition::GreaterEqual, kHalfInfinity, value),
              {value, IntLiteral(kFloatInfinity)});
        t.Alu(OR, WhereUnsigned(t, magnitude, LIRCondition::Greater, kHalfInfinity, value),
              {value, IntLiteral(kHalfQuietBit << kExtraMantissaBits)});
        // The modifiers act on the half: an absolute one clears its sign, a negation flips what is left.
        if (!source.Absolute) {
            const SSerialValue sign = Apply(t, AND, half, kHalfSign);
            t.Alu(OR, value, {value, Apply(t, SHL, source.Negate ? Apply(t, XOR, sign, kHalfSign) : sign, kExtraBits)});
        } else if (source.Negate) {
            t.Alu(OR, value, {value, IntLiteral(kHalfSign << kExtraBits)});
        }
        t.Move(t.FinalResult(0, c), value);
    });
}

} // namespace

CSerialTranslation FindHalfTranslation(const CSerialTranslator& t)
{
    // The range test relies on the order of ILOpcode: the rounding variants that EmitRounding
    // tells apart must stay between these two.
    if (!t.IsWelk() || !IsBetween(t.Instruction.Opcode, F32ToF16, F16ToF32)) {
        return nullptr;
    }
    return t.Instruction.Opcode == F16ToF32 ? DecomposeHalfToFloat : DecomposeFloatToHalf;
}

} // namespace Orrin3D
