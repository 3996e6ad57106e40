/*
 * Expands opcodes into sequences of serial instructions for the generations other than Welk.
 * FindRyssExpansion chooses by opcode, and the chosen function emits channel by channel or, for
 * double moves, pair by pair. Where an instruction cannot take the full width, its operands are
 * split or loaded as doubles first, one instruction is emitted for each half, and the results are
 * joined before anything reads them whole. The byte difference sum works through operand regions,
 * which do that splitting and joining themselves.
 */
#include "orrin3d/compiler/decomposer/serial/ryss_expansions.h"

#include "orrin3d/compiler/decomposer/serial/double_values.h"
#include "orrin3d/compiler/decomposer/serial/region_emitters.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;

namespace {

void DecomposeConditionalSwap(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        // Any value other than 0 swaps, not just an all-ones mask.
        const SSerialValue swaps = t.Compare(UCMP, t.ReadSource(0, c), LIRCondition::NotEqual, IntLiteral(0));
        const std::array values = {t.ReadSource(1, c), t.ReadSource(2, c)};
        for (uint32_t d = 0; d < values.size(); ++d) {
            if (t.Instruction.Destinations[d].Writes(c)) {
                t.ComputeUnpredicated(d, c, [&](const SSerialResult& result) {
                    // Destination d takes the other source when swapping: with the sources 5 and
                    // 9, a set condition gives 9 and 5, a clear one 5 and 9.
                    t.Select(FSEL, result, swaps, values[1 - d], values[d]);
                });
            }
        }
    });
}

// A logic instruction reads a negated source as its complement, so the width and the offset take their modifiers
// through a move before the AND that keeps their low bits.
void DecomposeSignedBitfieldExtract(CSerialTranslator& t)
{
    constexpr uint32_t kBits = 32;
    // Two conditional blocks are nested below.
    t.Stage.OnNestingDepthChanged(t.Decomposer.GetNestingDepth() + 2);
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue width = t.NewValue(), offset = t.NewValue(), shift = t.NewValue();
        // Only the low five bits count, so a width of 32 acts as 0 and an offset of 33 as 1.
        t.Alu(AND, width, {t.LoadModifiedSource(0, c, IMOV), IntLiteral(kBits - 1)});
        t.Alu(AND, offset, {t.LoadModifiedSource(1, c, IMOV), IntLiteral(kBits - 1)});
        const SSerialValue value = t.ReadSource(2, c), field = t.Result(0, c);

        // The last right shift below is by 32 less the width. A width of 0 would make that 32,
        // more than a 32-bit shift can take, so it has a branch of its own.
        t.EmitIf(t.Compare(UCMP, width, LIRCondition::Equal, IntLiteral(0)));
        t.Move(field, IntLiteral(0));
        t.EmitElse();
        t.Alu(IADD, shift, {width, offset});
        t.EmitIf(t.Compare(UCMP, shift, LIRCondition::Less, IntLiteral(kBits)));
        // Shifts the field up to the sign bit and back down. Width 8 and offset 4 sum to 12: shift
        // left by 20, so that bit 11 lands in bit 31, then add the offset and shift right by 24,
        // which leaves eight bits with their sign extended.
        t.Alu(IADD, shift, {-shift, IntLiteral(kBits)});
        t.Alu(ISHL, field, {value, shift});
        t.Alu(IADD, shift, {shift, offset});
        t.Alu(ISHR, field, {field, shift});
        t.EmitElse();
        // The field reaches or passes bit 31, so one arithmetic shift is enough: width 16 at
        // offset 20 gives bits 20 to 31, sign-extended.
        t.Alu(ISHR, field, {value, offset});
        t.EmitEndIf();
        t.EmitEndIf();
    });
}

// The carry comes from the accumulator, which holds eight channels.
void DecomposeAddCarrySubtractBorrow(CSerialTranslator& t)
{
    const bool subtracts = t.Instruction.Opcode == USubB;
    t.ComputeChannels([&](uint32_t c) {
        // Loaded and not merely read, since a read may yield a literal, and the halves need
        // registers to split.
        const SSerialValue a = t.LoadSource(0, c), b = t.LoadSource(1, c);
        const SSerialValue result = t.Result(0, c), carry = t.Result(1, c);
        // Without the carry, a plain add at full width gives the same low 32 bits, and no split is
        // needed.
        if (!t.Instruction.Destinations[1].Writes(c)) {
            return t.Alu(IADD, result, {a, b.NegatedIf(subtracts)});
        }
        t.Split(a);
        t.Split(b);
        t.ForEachHalf([&] { t.Alu(subtracts ? USUBB : UADDC, result, carry, {a, b}); });
        t.Join(result);
        t.Join(carry);
    });
}

// Where a byte of the reference is 0, that of the other source is made so too.
void DecomposeMaskedByteDifferenceSum(CSerialTranslator& t)
{
    using CRegion = COrvOperandRegion;
    CRegionResult sum(t, 0);
    auto references = CRegion::Vector(t), candidates = CRegion::Vector(t), start = CRegion::Vector(t);
    const std::array words = {BindSourceOperand(t, 0, references, sum.WriteMask),
                              BindSourceOperand(t, 1, candidates, sum.WriteMask)};
    // The sum starts as the third source with its modifiers applied, and the loop below adds to it
    // in place.
    EmitModifiedIntegerMove(t, sum, BindSourceOperand(t, 2, start, sum.WriteMask));

    auto reference = CRegion::Scalar(t), other = CRegion::Scalar(t);
    // Byte 2 of 0x00AB0000 is shifted right by 16 and masked to 0xAB. Byte 0 needs no shift, so
    // its mask reads the word itself; for the others it reads the shifted part.
    const auto extract = [&](CRegion& part, const SSourceOperand& word, uint32_t byte) {
        if (byte > 0) {
            EmitCSALU(t, SHR, {&part}, {word, LiteralOperand(8 * byte)});
        }
        EmitCSALU(t, AND, {&part}, {byte > 0 ? SSourceOperand{&part} : word, LiteralOperand(UINT8_MAX)});
    };
    t.ForEachChannel(sum.WriteMask, [&] {
        for (uint32_t byte = 0; byte < sizeof(uint32_t); ++byte) {
            extract(reference, words[0], byte);
            extract(other, words[1], byte);
            const auto counts = EmitCSComparison(t, ICMP, {&reference}, LIRCondition::NotEqual, LiteralOperand(0));
            // Has to come before the subtraction: with both bytes 0 the difference is 0, and the
            // sum does not change.
            EmitCSSelect(t, USEL, {&other}, counts, {&other}, LiteralOperand(0));
            // Reference 10 and candidate 200 give -190 here, and the next add takes the absolute
            // value, 190.
            EmitCSALU(t, IADD, {&other}, {{&reference}, {.Region = &other, .Negate = true}});
            EmitCSALU(t, IADD, sum, {{sum.Region}, {.Region = &other, .Absolute = true}});
        }
    });
    sum.Store();
}

// The first written channel gets the double in x and y, the second that in z and w.
template <SerialOp kConversion>
void DecomposeDoubleToSingle(CSerialTranslator& t)
{
    // The four source channels hold two doubles, so no more than two results can be served.
    if (std::popcount(t.WrittenChannels()) > 2) {
        return t.Fail();
    }
    uint32_t pair = 0;
    t.ComputeChannels([&](uint32_t c) {
        LoadSourceDouble(t, 0, pair);
        t.ForEachHalf([&] {
            auto conversion = CreateCSALUDPInstruction(t.GetLIRContext(), kConversion);
            JoinSourceDouble(t, *conversion, 0, 0, pair);
            t.SetResult(*conversion, 0, t.FinalResult(0, c));
            t.Append(std::move(conversion));
        });
        t.Join(t.Result(0, c));
        // Advances with each written channel, not with the channel's number: a mask of y and w
        // gives y the pair at 0 and w the pair at 2.
        pair += 2;
    });
}

// Channel x of the condition chooses the double in x and y, and channel y that in z and w.
void DecomposeDoubleConditionalMove(CSerialTranslator& t)
{
    ForEachPair(t, t.WrittenChannels(), [&](uint32_t pair) {
        // The pair is 0 or 2. For 2, the condition is channel 1 and the results are channels 2 and
        // 3.
        const SSerialValue condition = t.LoadSource(0, pair / 2), low = t.Result(0, pair), high = t.Result(0, pair + 1);
        t.Split(condition);
        LoadSourceDouble(t, 1, pair);
        LoadSourceDouble(t, 2, pair);
        t.ForEachHalf([&] {
            auto select = CreateCSALUDPInstruction(t.GetLIRContext(), DMOVC);
            t.SetSource(*select, 0, condition);
            JoinSourceDouble(t, *select, 1, 1, pair);
            JoinSourceDouble(t, *select, 2, 2, pair);
            // DMOVC has a flag destination as well, which gets the flag of this instance; nothing
            // below reads it.
            select->FlagDestination().SetConsecutive(t.Symbols.Flag(0, t.GetInstance()));
            // The double is written to a new value of two registers, and EmitCSSplitDP then parts
            // it into the low and high results. Saturation is set by hand because the destination
            // does not come from FinalResult.
            select->SetDestination(0, t.Symbols.NewValue(2));
            select->Destination().Saturate = t.Instruction.Destinations[0].Saturate;
            EmitCSSplitDP(t, low, high, t.Append(std::move(select)).Destination().Value());
        });
        t.Join(low);
        t.Join(high);
    });
    // ForEachPair only walks the pairs, so the results are stored explicitly once all of them are
    // joined.
    t.StoreDestinations();
}

} // namespace

CSerialTranslation FindRyssExpansion(const CSerialTranslator& t)
{
    if (t.IsWelk()) {
        return nullptr;
    }
    // clang-format off
    switch (t.Instruction.Opcode) {
    case SwapC: return DecomposeConditionalSwap;
    // Without the workaround there is no expansion here for this opcode.
    case IBfe:  return t.Has(Platform::Workaround::SignedBitFieldExtract) ? DecomposeSignedBitfieldExtract : nullptr;
    case UAddC:
    case USubB: return DecomposeAddCarrySubtractBorrow;
    case Msad:  return DecomposeMaskedByteDifferenceSum;
    case DToF:  return DecomposeDoubleToSingle<DTOF>;
    case DToU:  return DecomposeDoubleToSingle<DTOU>;
    case DToI:  return DecomposeDoubleToSingle<DTOI>;
    case DMovC: return DecomposeDoubleConditionalMove;
    default:    return nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
