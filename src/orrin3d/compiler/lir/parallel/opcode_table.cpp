/*
 * Describes every channel-parallel opcode by one constant row: its inputs, the form of its native
 * code, its types, how it folds and which traits it has. RowOf takes the numeric value of an
 * opcode as the index into the table, so the rows must stand in the order of ParallelOp. Small
 * constexpr builders fill the rows of conversions, math functions, minima and maxima, in which
 * several columns follow from one another; the other rows are written out. Nothing here changes at
 * run time.
 */
#include "orrin3d/compiler/lir/parallel/opcode_table.h"

#include "orrin3d/compiler/eu/operand.h"

namespace Orrin3D {

namespace {

using namespace EU;
using enum ParallelForm;
using Fold = FoldOp;
using Function = EUMathFunction;

// Marks rows whose two sources may trade places. The shifts and USUBB go without it, since their
// result depends on the order, and so do the two-input forms with an immediate, which have a
// single register source.
constexpr LIRTrait kCommutes = LIRTrait::Commutative;
constexpr LIRTrait kOverlaps = LIRTrait::AlwaysOverlaps;
// Carried by each math function and by the three-source rows other than FMAD, as well as by BFI. A
// new row of those kinds needs the same decision.
constexpr LIRTrait kWholeSources = LIRTrait::NoSourceSubstitution;
// Shared by MOV_I and VFMOV_I, the rows without an r among their inputs, for which GetSourceCount
// is 0.
constexpr LIRTrait kLiteralMove = LIRTrait::Move | LIRTrait::NoValueNumbering | LIRTrait::SupportsSaturate;

// The target type comes before the source type in the parameters, but the row stores them the
// other way round: from lands in Type and to in ResultType. The native opcode is a plain Mov, so
// the two types alone say what is converted. FTOI has Type F and ResultType D.
constexpr SParallelOpRow Conversion(std::string_view name, ParallelForm form, EUType to, EUType from,
                                    Fold fold = Fold::None)
{
    return {name, "r", form, Mov, from, fold, LIRTrait::None, to};
}

// All these rows share the native opcode Math and differ in Function. The type matters as well:
// IDIV_Q and UDIV_Q both use Quotient, and D or UD tells them apart. The fold has no default, so a
// function without one, such as FSINCOS, must say None.
constexpr SParallelOpRow MathRow(std::string_view name, std::string_view inputs, Function function, EUType type,
                                 Fold fold)
{
    return {name, inputs, MathFunction, Math, type, fold, LIRTrait::MathFunction | kWholeSources, type, function};
}

// Sel with a condition compares its sources and keeps source 0 where the condition holds. For 3
// and 5, 3 >= 5 fails and 5 is taken. The empty braces only fill the Function column to reach
// Condition.
constexpr SParallelOpRow Maximum(std::string_view name, EUType type, Fold fold)
{
    return {name, "rr", Extremum, Sel, type, fold, kCommutes, type, {}, EUCondition::GreaterEqual};
}

// The counterpart with Less: for 3 and 5, 3 < 5 holds and source 0, the 3, is kept.
constexpr SParallelOpRow Minimum(std::string_view name, EUType type, Fold fold)
{
    return {name, "rr", Extremum, Sel, type, fold, kCommutes, type, {}, EUCondition::Less};
}

// Columns left out take the defaults of SParallelOpRow, so ResultType equals Type unless a builder
// sets it. The letters in Inputs number sources and literals separately: in "rir" of FMAD_IR,
// input 1 is literal 0 and input 2 is source 1, while in "rii" of FMAD_II input 2 is literal 1.
// Native is Nop for the forms AccumulatedMultiplyAdd, BitFieldInsert, ArcCosine and ArcTangent, so
// for these no native opcode can be read from the row and the form has to decide.
constexpr SParallelOpRow kRows[] = {
    {"MOV_I", "i", LiteralMove, Mov, UD, Fold::None, kLiteralMove},
    {"VFMOV_I", "v", LiteralMove, Mov, F, Fold::None, kLiteralMove},

    Conversion("FTOI", Plain, D, F, Fold::FloatToInt),
    Conversion("ITOF", Plain, F, D, Fold::IntToFloat),
    Conversion("FTOU", Plain, UD, F, Fold::FloatToUint),
    Conversion("UTOF", Plain, F, UD, Fold::UintToFloat),
    {"IMOV", "r", Plain, Mov, D, Fold::Move},
    {"FMOV", "r", Plain, Mov, F, Fold::Move},
    MathRow("FCOS", "r", Function::Cos, F, Fold::Cos),
    MathRow("FEXP2", "r", Function::Exp2, F, Fold::Exp2),
    {"FFRC", "r", Plain, Frc, F, Fold::Fraction},
    MathRow("FLOG2", "r", Function::Log2, F, Fold::Log2),
    MathRow("FRCP", "r", Function::Reciprocal, F, Fold::Reciprocal),
    {"FACOS", "r", ArcCosine, Nop, F, Fold::ArcCos, kOverlaps},
    {"FATAN", "r", ArcTangent, Nop, F, Fold::ArcTan, kOverlaps},
    {"FRND_NI", "r", Plain, Rndd, F},
    {"FRND_NE", "r", Plain, Rnde, F},
    {"FRND_Z", "r", Plain, Rndz, F},
    {"FRND_PI", "r", Plain, Rndu, F},
    MathRow("FRSQ", "r", Function::ReciprocalSqrt, F, Fold::ReciprocalSqrt),
    MathRow("FSIN", "r", Function::Sin, F, Fold::Sin),
    MathRow("FSQRT", "r", Function::Sqrt, F, Fold::Sqrt),
    MathRow("FSINCOS", "r", Function::SinCos, F, Fold::None),
    {"NOT", "r", Plain, Not, UD, Fold::Not},
    {"READSUBREGISTER", "r", SubRegister, Mov, UD},

    {"FADD_I", "ri", Plain, Add, F},
    {"VFADD_I", "rv", Plain, Add, F},
    {"FMUL_I", "ri", Plain, Mul, F},
    {"VFMUL_I", "rv", Plain, Mul, F},
    {"IADD_I", "ri", Plain, Add, D},
    {"UADD_I", "ri", Plain, Add, UD},
    {"IMUL_I", "ri", WideMultiply, Mach, D},
    {"UMUL_I", "ri", WideMultiply, Mach, UD},
    {"IMUL_I_16BITRESULT", "ri", Plain, Mul, D},
    {"UMUL_I_16BITRESULT", "ri", Plain, Mul, UD},
    {"UOR_I", "ri", Plain, Or, UD},
    {"UAND_I", "ri", Plain, And, UD},
    {"UXOR_I", "ri", Plain, Xor, UD},
    {"SHL_I", "ri", Plain, Shl, UD},
    {"SHR_I", "ri", Plain, Shr, UD},

    {"AND", "rr", Plain, And, UD, Fold::And, kCommutes},
    {"OR", "rr", Plain, Or, UD, Fold::Or, kCommutes},
    {"ASR", "rr", Plain, Asr, D, Fold::ShiftRightSigned},
    {"SHL", "rr", Plain, Shl, UD, Fold::ShiftLeft},
    {"SHR", "rr", Plain, Shr, UD, Fold::ShiftRight},
    {"XOR", "rr", Plain, Xor, UD, Fold::Xor, kCommutes},
    {"FADD", "rr", Plain, Add, F, Fold::FloatAdd, kCommutes},
    {"FMUL", "rr", Plain, Mul, F, Fold::FloatMultiply, kCommutes},
    MathRow("FPOW", "rr", Function::Power, F, Fold::Power),
    MathRow("FDIV", "rr", Function::Divide, F, Fold::FloatDivide),
    {"IADD", "rr", Plain, Add, D, Fold::Add, kCommutes},
    {"FDP2", "rr", Plain, Dp2, F, Fold::None, LIRTrait::DotProduct},
    {"FDP3", "rr", Plain, Dp3, F, Fold::None, LIRTrait::DotProduct},
    {"FDP4", "rr", Plain, Dp4, F, Fold::None, LIRTrait::DotProduct},
    {"IMUL", "rr", WideMultiply, Mach, D, Fold::Multiply, kCommutes},
    {"UMUL", "rr", WideMultiply, Mach, UD, Fold::Multiply, kCommutes},
    MathRow("IDIV_Q", "rr", Function::Quotient, D, Fold::SignedQuotient),
    MathRow("IDIV_R", "rr", Function::Remainder, D, Fold::SignedRemainder),
    MathRow("UDIV_Q", "rr", Function::Quotient, UD, Fold::UnsignedQuotient),
    MathRow("UDIV_R", "rr", Function::Remainder, UD, Fold::UnsignedRemainder),
    Maximum("FMAX", F, Fold::FloatMax),
    Maximum("IMAX", D, Fold::SignedMax),
    Maximum("UMAX", UD, Fold::UnsignedMax),
    Minimum("FMIN", F, Fold::FloatMin),
    Minimum("IMIN", D, Fold::SignedMin),
    Minimum("UMIN", UD, Fold::UnsignedMin),

    {"FMAD_II", "rii", AccumulatedMultiplyAdd, Nop, F, Fold::FloatMultiplyAdd},
    {"UMAD_II", "rii", AccumulatedMultiplyAdd, Nop, UD},
    {"FMAD_IR", "rir", AccumulatedMultiplyAdd, Nop, F, Fold::FloatMultiplyAdd},
    {"IMAD_IR", "rir", AccumulatedMultiplyAdd, Nop, D},
    {"FMAD_RI", "rri", AccumulatedMultiplyAdd, Nop, F, Fold::FloatMultiplyAdd},
    {"FMAD", "rrr", ThreeSource, Mad, F, Fold::FloatMultiplyAdd},
    {"IMAD", "rrr", AccumulatedMultiplyAdd, Nop, D},
    {"UMAD", "rrr", AccumulatedMultiplyAdd, Nop, UD},
    {"FLERP", "rrr", ThreeSource, Lrp, F, Fold::Lerp, kWholeSources},

    {"FSEL_I", "ri", Select, Sel, F},
    {"VFSEL_I", "rv", Select, Sel, F},
    {"ISEL_I", "ri", Select, Sel, D},
    {"USEL_I", "ri", Select, Sel, UD},
    {"FSEL", "rr", Select, Sel, F, Fold::Move, kCommutes},
    {"ISEL", "rr", Select, Sel, D, Fold::Move, kCommutes},
    {"USEL", "rr", Select, Sel, UD, Fold::Move, kCommutes},

    {"F32TO16", "r", Plain, F32To16, F, Fold::FloatToHalf},
    {"F16TO32", "r", Plain, F16To32, F, Fold::HalfToFloat},
    {"FIRSTBIT_HI", "r", Plain, Fbh, UD, Fold::FirstBitHigh},
    {"FIRSTBIT_LO", "r", Plain, Fbl, UD, Fold::FirstBitLow},
    {"FIRSTBIT_SHI", "r", Plain, Fbh, D, Fold::FirstBitSigned},
    {"COUNTBITS", "r", Plain, Cbit, UD, Fold::CountBits},
    {"BFREV", "r", Plain, Bfrev, UD, Fold::ReverseBits},
    {"ISHL", "rr", Plain, Shl, D, Fold::ShiftLeft},
    {"ISHR", "rr", Plain, Asr, D, Fold::ShiftRightSigned},
    {"UBFE", "rrr", ThreeSource, Bfe, UD, Fold::None, kWholeSources},
    {"IBFE", "rrr", ThreeSource, Bfe, D, Fold::None, kWholeSources},
    {"BFI", "rrrr", BitFieldInsert, Nop, UD, Fold::BitFieldInsert, kWholeSources | kOverlaps},
    {"UADDC", "rr", WithCarry, Addc, UD, Fold::None, kCommutes},
    {"USUBB", "rr", WithCarry, Subb, UD},

    {"DMOV", "r", Plain, Mov, DF},
    {"DMOVC", "rrr", DoubleSelect, Sel, DF},
    {"DADD", "rr", Plain, Add, DF, Fold::None, kCommutes},
    {"DMUL", "rr", Plain, Mul, DF, Fold::None, kCommutes},
    {"DMAD", "rrr", ThreeSource, Mad, DF, Fold::None, kWholeSources},
    Minimum("DMIN", DF, Fold::None),
    Maximum("DMAX", DF, Fold::None),
    Conversion("DTOF", FromDouble, F, DF),
    Conversion("DTOU", FromDouble, UD, DF),
    Conversion("DTOI", FromDouble, D, DF),
    Conversion("FTOD", ToDouble, DF, F),
    Conversion("UTOD", ToDouble, DF, UD),
    Conversion("ITOD", ToDouble, DF, D),
};
// Relies on ITOD being the last enumerator; an opcode added after it must be named here instead.
// This compares the number of rows, not their order, so a new row has to go in at the position of
// its enumerator.
static_assert(std::size(kRows) == static_cast<size_t>(ParallelOp::ITOD) + 1);

} // namespace

const SParallelOpRow& RowOf(ParallelOp opcode)
{
    // The index is not checked, so the opcode must be a declared enumerator. MOV_I is 0 and FTOI
    // is 2, the third row.
    return kRows[static_cast<size_t>(opcode)];
}

} // namespace Orrin3D
