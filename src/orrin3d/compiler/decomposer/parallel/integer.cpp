// The integer opcodes with two results, and those that work on bit fields and bytes.

#include "orrin3d/compiler/decomposer/parallel/translations.h"

namespace Orrin3D {
namespace {

using enum ParallelOp;
using SValue = SParallelValue;

// The size of a word. One less than this is the mask for widths and offsets, and the byte loop
// below stops here.
constexpr uint32_t kWordBits = 32;

// The low half comes out only in the channels in which the high half is written.
template <ParallelOp kMultiply>
void DecomposeWideMultiply(CParallelTranslator& t)
{
    t.LoadOperands();
    const SParallelResult high = t.FinalResult(0);
    const SParallelResult low = t.FinalResult(1);
    // With x and y written in the high half and x in the low one, a single instruction is enough.
    // With x in the high half and x and y in the low one, y would be missing, so the high half
    // goes to a temporary with all four channels.
    if ((low.Mask & ~high.Mask) == 0) {
        t.Alu(kMultiply, high, low, {t.Source(0), t.Source(1)});
    } else {
        const SValue whole = t.NewValue();
        // The multiplication carries the predicate of the high result and may skip channels, so
        // the temporary is initialised before it.
        t.Init(whole);
        t.Alu(kMultiply, {whole, kMaskXYZW, false, high.Predicate}, low, {t.Source(0), t.Source(1)});
        if (high.Mask != 0) {
            t.Move(high, whole, IMOV);
        }
    }
    t.StoreDestinationOperands();
}

template <ParallelOp kOperation>
void DecomposeWithCarry(CParallelTranslator& t)
{
    t.LoadOperands();
    // When nobody reads the carry or borrow, a plain addition gives the same low 32 bits: 3 - 5 is
    // 0xFFFFFFFE either way.
    if (t.FinalResult(1).Mask == 0) {
        t.Alu(IADD, t.FinalResult(), {t.Source(0), t.Source(1).NegatedIf(kOperation == USUBB)});
    } else {
        t.Alu(kOperation, t.FinalResult(0), t.FinalResult(1), {t.Source(0), t.Source(1)});
    }
    t.StoreDestinationOperands();
}

// A field that ends below the top bit is moved up there first, for its sign.
void ExpandSignedBitFieldExtract(CParallelTranslator& t)
{
    t.LoadOperands();
    const SValue width = t.Resolve(t.Source(0), IMOV);
    const SValue offset = t.Resolve(t.Source(1), IMOV);
    const SValue value = t.Resolve(t.Source(2), IMOV);
    const SValue below = t.NewValue(), above = t.NewValue(), field = t.NewValue();
    // Width and offset count modulo 32, so a width of 33 means 1 and a width of 32 means 0.
    t.Alu(UAND_I, width, {width, SValue::Int(kWordBits - 1)});
    t.Alu(UAND_I, offset, {offset, SValue::Int(kWordBits - 1)});
    t.Alu(IADD_I, above, {-width, SValue::Int(kWordBits)});
    t.Alu(IADD, above, {above, -offset});
    // A field that runs past the top has no bits above it: width 8 at offset 28 gives -4, which
    // becomes 0, and the four bits that exist are extracted.
    t.Alu(IMAX, above, {above, SValue::Int(0)});
    // Width 8 at offset 4 of 0xF80 has 20 bits above it. The shift gives 0xF8000000, and the
    // signed shift back by 20 + 4 gives 0xFFFFFFF8, which is -8.
    t.Alu(SHL, field, {value, above});
    t.Alu(IADD, below, {above, offset});
    t.Alu(ISHR, field, {field, below});
    // A width of 0 makes the shift back 32, which is no valid count for a word, so the empty field
    // is set to zero here.
    const SValue hasBits = t.Compare(ParallelCompareOp::UCMP, width, LIRCondition::NotEqual, SValue::Int(0));
    t.Select(ISEL_I, t.FinalResult(), hasBits, field, SValue::Int(0));
    t.StoreDestinationOperand();
}

void DecomposeSignedBitFieldExtract(CParallelTranslator& t)
{
    t.Has(Platform::Workaround::SignedBitFieldExtract) ? ExpandSignedBitFieldExtract(t) : t.Compute(IBFE);
}

void DecomposeBitFieldInsert(CParallelTranslator& t)
{
    t.LoadOperands();
    // The insertion works on plain bits, so the modifiers of the sources and the saturation of the
    // result are left out.
    const auto source = [&](uint32_t i) { return t.Source(i).Unmodified(); };
    t.Alu(BFI, t.FinalResult().Unsaturated(), {source(0), source(1), source(2), source(3)});
    t.StoreDestinationOperand();
}

// A zero byte of the reference masks its difference out.
void DecomposeMaskedByteDifferenceSum(CParallelTranslator& t)
{
    t.LoadOperands();
    const SValue reference = t.NewValue(), difference = t.NewValue();
    SValue sum = t.Source(2).Unmodified();
    // Four rounds, one for each byte from the lowest up. The first adds to source 2, the later
    // ones to the result so far.
    for (uint32_t shift = 0; shift < kWordBits; shift += 8) {
        const auto extractByte = [&](const SValue& byte, SValue word) {
            // The lowest byte is already in place and needs no shift.
            if (shift != 0) {
                t.Alu(SHR_I, byte, {word, SValue::Int(shift)});
                word = byte;
            }
            t.Alu(UAND_I, byte, {word, SValue::Int(0xFF)});
        };
        extractByte(reference, t.Source(0).Unmodified());
        extractByte(difference, t.Source(1).Unmodified());
        const SValue counts = t.Compare(ParallelCompareOp::ICMP, reference, LIRCondition::NotEqual, SValue::Int(0));
        // Where the reference byte is 0, the other byte becomes 0 too, and the round adds |0 - 0|.
        // Reference 0x10 against 0x13 adds 3.
        t.Select(USEL_I, difference, counts, difference, SValue::Int(0));
        t.Alu(IADD, difference, {reference, -difference});
        t.Alu(IADD, t.FinalResult().Unsaturated(), {sum, difference.Abs()});
        sum = t.Result();
    }
    t.StoreDestinationOperand();
}

} // namespace

// Null means that the opcode is not one of these.
CParallelTranslation FindIntegerTranslation(const CParallelTranslator& t)
{
    // clang-format off
    switch (t.Instruction.Opcode) {
    case ILOpcode::IMul:  return DecomposeWideMultiply<IMUL>;
    case ILOpcode::UMul:  return DecomposeWideMultiply<UMUL>;
    case ILOpcode::UAddC: return DecomposeWithCarry<UADDC>;
    case ILOpcode::USubB: return DecomposeWithCarry<USUBB>;
    case ILOpcode::IBfe:  return DecomposeSignedBitFieldExtract;
    case ILOpcode::Bfi:   return DecomposeBitFieldInsert;
    case ILOpcode::Msad:  return DecomposeMaskedByteDifferenceSum;
    default:              return nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
