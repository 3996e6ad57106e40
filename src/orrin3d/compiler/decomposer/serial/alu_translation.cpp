/*
 * Translates IL moves, selects, comparisons, conversions and arithmetic into serial LIR, one
 * channel at a time. Opcodes that are a single operation are looked up in constant tables, and the
 * rest have functions that build the result from several instructions. FindAluTranslation only
 * picks the function, or null where there is none; the code is emitted when that function is run
 * on the translator. Functions driven by a table look the opcode up again at that point, so the
 * choice and the tables have to agree. Welk goes without the second operation table and without
 * several conversions.
 */
#include "orrin3d/compiler/decomposer/serial/alu_translation.h"

#include <algorithm>
#include <ranges>

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;

namespace {

// One row of a table that is searched from the front by opcode; if an opcode stood in a table
// twice, only its first row would count.
struct SRule {
    ILOpcode Opcode;
    SerialOp Operation;
};

// clang-format off
constexpr SRule kOperations[] = {
    {RoundNE, FRND_NE}, {RoundNI, FRND_NI}, {RoundPI, FRND_PI}, {RoundZ, FRND_Z}, {Lerp, FLERP},
    {Add, FADD}, {Mul, FMUL}, {Mad, FMAD}, {DerivRtx, GRADIENT_X}, {DerivRty, GRADIENT_Y},

    {IAdd, IADD}, {IMad, IMAD}, {UAdd, UADD}, {USub, USUB}, {UMad, UMAD}, {BAdd, BADD}, {BMul, BMUL}, {BMad, BMAD},
    {UBAdd, UBADD}, {UBSub, UBSUB}, {UBMul, UBMUL}, {UBMad, UBMAD}, {SAdd, SADD}, {SMul, SMUL}, {SMad, SMAD},
    {USAdd, USADD}, {USSub, USSUB}, {USMul, USMUL}, {USMad, USMAD},

    {And, AND}, {Or, OR}, {Xor, XOR}, {Not, NOT}, {Lzd, LZD}, {IShr, ASR}, {IShl, SHL}, {UShr, SHR},

    {FToI, FTOI}, {FToU, FTOU}, {FToS, FTOS}, {FToUS, FTOUS}, {FToB, FTOB}, {FToUB, FTOUB}, {IToF, ITOF},
    {IToFNI, ITOF_NI}, {IToFPI, ITOF_PI}, {IToFZ, ITOF_Z}, {IToU, ITOU}, {IToS, ITOS}, {IToUS, ITOUS}, {IToB, ITOB},
    {IToUB, ITOUB}, {UToF, UTOF}, {UToFNI, UTOF_NI}, {UToFPI, UTOF_PI}, {UToFZ, UTOF_Z}, {UToI, UTOI}, {UToS, UTOS},
    {UToUS, UTOUS}, {UToB, UTOB}, {UToUB, UTOUB}, {SToF, STOF}, {SToI, STOI}, {SToU, STOU}, {SToUS, STOUS},
    {SToB, STOB}, {SToUB, STOUB}, {USToF, USTOF}, {USToI, USTOI}, {USToU, USTOU}, {USToS, USTOS}, {USToB, USTOB},
    {USToUB, USTOUB}, {BToF, BTOF}, {BToI, BTOI}, {BToU, BTOU}, {BToS, BTOS}, {BToUS, BTOUS}, {BToUB, BTOUB},
    {UBToF, UBTOF}, {UBToI, UBTOI}, {UBToU, UBTOU}, {UBToS, UBTOS}, {UBToUS, UBTOUS}, {UBToB, UBTOB},
};

// Consulted only off Welk, and only for opcodes that kOperations lacks. The coarse derivatives
// share their operations with the plain ones, while the fine ones have their own.
constexpr SRule kRyssOperations[] = {
    {F32ToF16, F32TO16}, {F32ToF16NE, F32TO16_NE}, {F32ToF16PI, F32TO16_PI}, {F32ToF16NI, F32TO16_NI},

    {FirstBitHi, FIRSTBIT_HI}, {FirstBitLo, FIRSTBIT_LO}, {FirstBitSHi, FIRSTBIT_SHI}, {UBCountBits, UBCOUNTBITS},
    {USCountBits, USCOUNTBITS}, {CountBits, COUNTBITS}, {BfRev, BFREV}, {UBfe, UBFE}, {IBfe, IBFE}, {Bfi, BFI},
    {IShlSigned, ISHL}, {IShrSigned, ISHR},

    {DerivRtxCoarse, GRADIENT_X}, {DerivRtyCoarse, GRADIENT_Y}, {DerivRtxFine, DERIV_RTX_FINE},
    {DerivRtyFine, DERIV_RTY_FINE},
};

// A negation is a move of the matching integer type whose source is negated.
constexpr SRule kNegations[] = {{INeg, IMOV}, {SNeg, SMOV}, {BNeg, BMOV}};

constexpr SRule kComparisons[] = {
    {Cmp, FCMP}, {ICmp, ICMP}, {UCmp, UCMP}, {SCmp, SCMP}, {USCmp, USCMP}, {BCmp, BCMP}, {UBCmp, UBCMP},
};
// clang-format on

std::optional<SerialOp> Find(std::span<const SRule> rules, const CSerialTranslator& t)
{
    const auto rule = std::ranges::find(rules, t.Instruction.Opcode, &SRule::Opcode);
    return rule != rules.end() ? std::optional(rule->Operation) : std::nullopt;
}

std::optional<SerialOp> GetLIROperation(const CSerialTranslator& t)
{
    const std::optional<SerialOp> operation = Find(kOperations, t);
    // The condition is the whole of `operation || t.IsWelk()`: a hit in the first table ends the
    // search, and on Welk a miss does too and gives an empty optional.
    return operation || t.IsWelk() ? operation : Find(kRyssOperations, t);
}

void DecomposeMove(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        const bool gathers = t.Instruction.Opcode == GatherChannels;
        // A gather takes channel c from component 0 of source c, so z comes from source 2; a plain
        // move takes component c of its only source.
        const SSerialValue value = gathers ? t.ReadSource(c, 0) : t.ReadSource(0, c);
        t.Move(t.FinalResult(0, c), value);
    });
}

void DecomposeNegation(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue value = t.ReadSource(0, c);
        // The lookup is dereferenced unchecked, which holds because FindAluTranslation gives this
        // function only to opcodes found in kNegations.
        t.Alu(*Find(kNegations, t), t.FinalResult(0, c), {-value});
    });
}

// A conversion rounds as the thread's mode says, whatever its operation is called; Welk cannot set the mode.
void DecomposeDirectedConversion(CSerialTranslator& t)
{
    // The mode is set once ahead of all channels and reset after the last, so that later
    // instructions do not round by it.
    t.Record(t.Decomposer.EmitSetRoundingMode(t.Instruction.Opcode, t.GetList()));
    DecomposeChannelALU(t);
    t.Decomposer.EmitResetRoundingMode(t.GetList());
}

// The fraction of a tiny negative number rounds up to 1, and that of -0 keeps its sign.
void DecomposeFraction(CSerialTranslator& t)
{
    // The bits of 1 - 2^-24. For a source of -2^-30 the exact fraction is 1 - 2^-30, which lies
    // closer to 1 than to this value and so rounds to 1.
    constexpr uint32_t kLargestBelowOne = 0x3F7FFFFF;
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue value = t.ReadSource(0, c), fraction = t.Result(0, c);
        t.Alu(FFRC, t.FinalResult(0, c), {value});
        if (t.Has(Platform::Workaround::FractionBelowOne)) {
            // The bits are compared as integers, and only the exact pattern of 1.0 is replaced.
            const SSerialValue isBelow = t.Compare(UCMP, fraction, LIRCondition::NotEqual, FloatLiteral(1));
            t.Select(USEL, fraction, isBelow, fraction, IntLiteral(kLargestBelowOne));
        }
        if (t.Has(Platform::Workaround::FractionWithoutSign)) {
            // A fraction is never below zero, so dropping the sign changes nothing but -0.
            t.Move(fraction, fraction.Abs());
        }
    });
}

// The processor's conversion negates the half it converts but takes no absolute value of it, so an absolute
// source has the sign of its half cleared first.
void DecomposeHalfToFloat(CSerialTranslator& t)
{
    constexpr uint32_t kHalfMagnitude = 0x7FFF;
    t.ComputeChannels([&](uint32_t c) {
        SSerialValue half = t.ReadSource(0, c);
        if (half.Absolute) {
            const SSerialValue magnitude = t.NewValue();
            // Plain() drops both modifiers so that AND sees the raw bits, and the negation is put
            // back afterwards, since it applies after the absolute value. For -|h| with h = 0xC000
            // (-2), the AND gives 0x4000 (2) and the conversion then yields -2.
            t.Alu(AND, magnitude, {half.Plain(), IntLiteral(kHalfMagnitude)});
            half = magnitude.NegatedIf(half.Negate);
        }
        t.Alu(F16TO32, t.FinalResult(0, c), {half});
    });
}

void DecomposeNarrowLeadingZeros(CSerialTranslator& t)
{
    const uint32_t bits = t.Instruction.Opcode == USLzd ? 16 : 8;
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue work = t.NewValue();
        // Bits above the narrow value would shorten the count, so they are cleared first.
        t.Alu(AND, work, {t.ReadSource(0, c).Plain(), IntLiteral((1u << bits) - 1)});
        t.Alu(LZD, work, {work});
        // LZD counts over 32 bits, so the extra leading zeros are taken off again. A 16-bit 0x00FF
        // counts 24, and 24 - 16 = 8. The unsigned `bits - 32` wraps to the two's complement of
        // -16 or -24, which the integer add needs.
        t.Alu(IADD, t.FinalResult(0, c), {work, IntLiteral(bits - 32)});
    });
}

void DecomposeComparison(CSerialTranslator& t)
{
    const auto compare = [&](uint32_t c, const std::optional<SSerialValue>& mask) {
        // Both sources are read in statements of their own, because C++ leaves the evaluation
        // order of function arguments open and any code the reads emit should come in a fixed
        // order.
        const SSerialValue a = t.ReadSource(0, c), b = t.ReadSource(1, c);
        return t.Compare(*Find(kComparisons, t), a, ConditionOf(t.Instruction.Comparison), b, mask);
    };
    if (!t.Instruction.Destinations[0].Is(ILRegisterType::Condition)) {
        t.ComputeChannels([&](uint32_t c) {
            // With a mask value the comparison leaves its outcome in a register, and the flag it
            // returns is not used.
            t.ComputeUnpredicated(0, c, [&](const SSerialResult& mask) { compare(c, mask.Value); });
        });
    } else if (t.Instruction.Predicate) {
        // A condition register can be written only without a predicate; a predicated comparison
        // into one fails the translation.
        t.Fail();
    } else {
        // No mask is passed here: the flag of each comparison is stored as the channel of the
        // condition register.
        t.ForEachComponent(t.WrittenChannels(), [&](uint32_t c) { t.StoreDestinationChannel(0, c, compare(c, {})); });
    }
}

// Selects between a source and the one after it.
void SelectSources(CSerialTranslator& t, SerialOp select, uint32_t c, const SSerialValue& flag, uint32_t source)
{
    // The first of the pair is taken where the flag holds. A conditional move passes 1 and so
    // chooses between sources 1 and 2; a compare-select passes 2 and chooses between 2 and 3.
    const SSerialValue a = t.ReadSource(source, c), b = t.ReadSource(source + 1, c);
    t.ComputeUnpredicated(0, c, [&](const SSerialResult& result) { t.Select(select, result, flag, a, b); });
}

void DecomposeConditionalMove(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        // ConditionOf turns the zero or nonzero test into the condition, so the flag needs no
        // inversion. The comparison is on raw bits, and a float -0 is therefore not zero.
        SelectSources(t, FSEL, c, t.Compare(UCMP, t.ReadSource(0, c), ConditionOf(t.Instruction.Test), IntLiteral(0)),
                      1);
    });
}

template <SerialOp kCompare, SerialOp kSelect>
void DecomposeCompareSelect(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue a = t.ReadSource(0, c), b = t.ReadSource(1, c);
        // The operation of the select follows the type of the comparison through the template
        // arguments.
        SelectSources(t, kSelect, c, t.Compare(kCompare, a, ConditionOf(t.Instruction.Comparison), b), 2);
    });
}

// Saturated like any other result: a saturated sign is 0 or 1.
void DecomposeSign(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        // The sign is built in a new register, so the source is still intact for the second
        // comparison. A NaN passes neither comparison and gives 0.
        const SSerialValue value = t.ReadSource(0, c), sign = t.NewValue(), zero = FloatLiteral(0);
        t.Move(sign, zero);
        t.Move(Where(t.Compare(FCMP, value, LIRCondition::Less, zero), sign), FloatLiteral(-1));
        t.Move(Where(t.Compare(FCMP, value, LIRCondition::Greater, zero), sign), FloatLiteral(1));
        t.Move(t.FinalResult(0, c), sign);
    });
}

bool IsSameInEveryChannel(const SILSource& source)
{
    if (!source.IsLiteral()) {
        // Only the swizzle is looked at: .xxxx qualifies, while .xyzw does not, even if the
        // register happens to hold equal values.
        return source.Swizzle.IsReplicate();
    }
    return std::ranges::all_of(std::views::iota(1u, kComponentCount),
                               [&](uint32_t c) { return source.LiteralValue(c) == source.LiteralValue(0); });
}

// Where both sources are the same in every channel and no predicate keeps a channel, so is the product: it is computed
// once and copied into the other channels.
template <SerialOp kMultiply>
void DecomposeWideMultiply(CSerialTranslator& t)
{
    const auto& destinations = t.Instruction.Destinations;
    const bool isUniform = !t.IsWelk() && !t.Instruction.Predicate && IsSameInEveryChannel(t.Instruction.Sources[0]) &&
                           IsSameInEveryChannel(t.Instruction.Sources[1]);
    // Kept outside the lambda so that a uniform product from the first channel is still there for
    // the later ones; otherwise each channel replaces it with a new pair.
    std::optional<std::array<SSerialValue, 2>> computed;
    t.ComputeChannels([&](uint32_t c) {
        if (!isUniform || !computed) {
            computed = {t.NewValue(), t.NewValue()};
            // One instruction gives both results, so both get a register even if a destination
            // leaves this channel out. Each saturates as its own destination says.
            t.Alu(kMultiply, {(*computed)[0], destinations[0].Saturate}, {(*computed)[1], destinations[1].Saturate},
                  {t.ReadSource(0, c), t.ReadSource(1, c)});
        }
        for (uint32_t d = 0; d < computed->size(); ++d) {
            // The two write masks may differ: with .xy on destination 0 and .x on destination 1,
            // channel y merges only the first result.
            if (destinations[d].Writes(c)) {
                t.MergeResult(d, c, (*computed)[d]);
            }
        }
    });
}

} // namespace

void DecomposeChannelALU(CSerialTranslator& t)
{
    const std::optional<SerialOp> operation = GetLIROperation(t);
    if (!operation) {
        return t.Fail();
    }
    t.ComputeChannels([&](uint32_t c) {
        const SSerialResult result = t.FinalResult(0, c);
        const auto source = [&](uint32_t i) { return t.ReadSource(i, c); };
        // The operand list must be as long as the operation expects, as with three for Mad and
        // four for Bfi. The default case reads sources 0 to 3, so an opcode without sources must
        // not get here.
        switch (t.Instruction.Sources.size()) {
        case 1:
            return t.Alu(*operation, result, {source(0)});
        case 2:
            return t.Alu(*operation, result, {source(0), source(1)});
        case 3:
            return t.Alu(*operation, result, {source(0), source(1), source(2)});
        default:
            return t.Alu(*operation, result, {source(0), source(1), source(2), source(3)});
        }
    });
}

CSerialTranslation FindAluTranslation(const CSerialTranslator& t)
{
    // clang-format off
    switch (t.Instruction.Opcode) {
    case Mov:
    case GatherChannels: return DecomposeMove;
    case MovC:           return DecomposeConditionalMove;
    case CmpSelect:      return DecomposeCompareSelect<FCMP, FSEL>;
    case ICmpSelect:     return DecomposeCompareSelect<ICMP, ISEL>;
    case UCmpSelect:     return DecomposeCompareSelect<UCMP, USEL>;
    case Sign:           return DecomposeSign;
    case Frc:            return DecomposeFraction;
    case USLzd:
    case UBLzd:          return DecomposeNarrowLeadingZeros;
    case IMul:           return DecomposeWideMultiply<IMUL>;
    case UMul:           return DecomposeWideMultiply<UMUL>;
    case F16ToF32:       return t.IsWelk() ? nullptr : DecomposeHalfToFloat;
    case F32ToF16:
    case F32ToF16PI:
    case F32ToF16NI:     return t.IsWelk() ? nullptr : DecomposeDirectedConversion;
    // These opcodes are also in kOperations, and the default branch would translate them without
    // setting the rounding mode. Catching them here prevents that, and on Welk gives null instead.
    case IToFZ:
    case IToFPI:
    case IToFNI:
    case UToFZ:
    case UToFPI:
    case UToFNI:         return t.IsWelk() ? nullptr : DecomposeDirectedConversion;
    default:
        // GetLIROperation is the same lookup that DecomposeChannelALU makes, so an opcode sent
        // there from here does not fail for want of an operation.
        return GetLIROperation(t)      ? DecomposeChannelALU
               : Find(kComparisons, t) ? DecomposeComparison
               : Find(kNegations, t)   ? DecomposeNegation
                                       : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
