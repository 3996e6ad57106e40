#include "orrin3d/compiler/decomposer/serial/ryss_expansions.h"

#include "orrin3d/compiler/decomposer/serial/region_emitters.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;

namespace {

void DecomposeConditionalSwap(CSerialTranslator& t)
{
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue swaps = t.Compare(UCMP, t.ReadSource(0, c), LIRCondition::NotEqual, IntLiteral(0));
        const std::array values = {t.ReadSource(1, c), t.ReadSource(2, c)};
        for (uint32_t d = 0; d < values.size(); ++d) {
            if (t.Instruction.Destinations[d].Writes(c)) {
                t.ComputeUnpredicated(d, c, [&](const SSerialResult& result) {
                    t.Select(FSEL, result, swaps, values[1 - d], values[d]);
                });
            }
        }
    });
}

void DecomposeSignedBitfieldExtract(CSerialTranslator& t)
{
    constexpr uint32_t kBits = 32;
    t.Stage.OnNestingDepthChanged(t.Decomposer.GetNestingDepth() + 2);
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue width = t.NewValue(), offset = t.NewValue(), shift = t.NewValue();
        t.Alu(AND, width, {t.ReadSource(0, c).Plain(), IntLiteral(kBits - 1)});
        t.Alu(AND, offset, {t.ReadSource(1, c).Plain(), IntLiteral(kBits - 1)});
        const SSerialValue value = t.ReadSource(2, c), field = t.Result(0, c);

        t.EmitIf(t.Compare(UCMP, width, LIRCondition::Equal, IntLiteral(0)));
        t.Move(field, IntLiteral(0));
        t.EmitElse();
        t.Alu(IADD, shift, {width, offset});
        t.EmitIf(t.Compare(UCMP, shift, LIRCondition::Less, IntLiteral(kBits)));
        t.Alu(IADD, shift, {-shift, IntLiteral(kBits)});
        t.Alu(ISHL, field, {value, shift});
        t.Alu(IADD, shift, {shift, offset});
        t.Alu(ISHR, field, {field, shift});
        t.EmitElse();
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
        const SSerialValue a = t.LoadSource(0, c), b = t.LoadSource(1, c);
        const SSerialValue result = t.Result(0, c), carry = t.Result(1, c);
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

void DecomposeMaskedByteDifferenceSum(CSerialTranslator& t)
{
    const auto byteOf = [&](const SSerialValue& word, uint32_t byte) {
        const SSerialValue part = t.NewValue();
        if (byte > 0) {
            t.Alu(SHR, part, {word, IntLiteral(8 * byte)});
        }
        t.Alu(AND, part, {byte > 0 ? part : word, IntLiteral(UINT8_MAX)});
        return part;
    };
    t.ComputeChannels([&](uint32_t c) {
        const SSerialValue references = t.ReadSource(0, c), candidates = t.ReadSource(1, c), sum = t.NewValue();
        t.Move(sum, t.ReadSource(2, c), IMOV);
        for (uint32_t byte = 0; byte < sizeof(uint32_t); ++byte) {
            const SSerialValue reference = byteOf(references, byte), other = byteOf(candidates, byte);
            const SSerialValue counts = t.Compare(ICMP, reference, LIRCondition::NotEqual, IntLiteral(0));
            t.Select(USEL, other, counts, other, IntLiteral(0));
            t.Alu(IADD, other, {reference, -other});
            t.Alu(IADD, sum, {sum, other.Abs()});
        }
        t.MergeResult(0, c, sum);
    });
}

// The doubles of a source, joined in `joined` and with the source's modifiers.
SRegionSource JoinSource(CSerialTranslator& t, uint32_t source, ComponentMask channels, COrvOperandRegion& joined)
{
    auto halves = COrvOperandRegion::Vector(t);
    SRegionSource operand = BindSourceOperand(t, source, halves, channels);
    EmitCSJoinDP(t, {&joined, channels}, operand);
    operand.Region = &joined;
    return operand;
}

// The first written channel gets the double in x and y, the second that in z and w.
template <SerialOp kConversion>
void DecomposeDoubleToSingle(CSerialTranslator& t)
{
    const ComponentMask written = t.WrittenChannels();
    if (std::popcount(written) > 2) {
        return t.Fail();
    }
    auto joined = COrvOperandRegion::Vector(t);
    const SRegionSource doubles = JoinSource(t, 0, std::has_single_bit(written) ? kMaskXY : kMaskXYZW, joined);
    uint32_t pair = 0;
    t.ComputeChannels([&](uint32_t c) {
        t.ForEachHalf([&] {
            auto conversion = CreateCSALUDPInstruction(t.GetLIRContext(), kConversion);
            SetDoubleSource(*conversion, 0, doubles, pair);
            t.SetResult(*conversion, 0, t.FinalResult(0, c));
            t.Append(std::move(conversion));
        });
        t.Join(t.Result(0, c));
        pair += 2;
    });
}

// Channel x of the condition chooses the double in x and y, and channel y that in z and w.
void DecomposeDoubleConditionalMove(CSerialTranslator& t)
{
    CRegionResult result(t, 0);
    if (result.Predicate) {
        return t.Fail();
    }
    auto conditions = COrvOperandRegion::Vector(t), first = COrvOperandRegion::Vector(t),
         second = COrvOperandRegion::Vector(t);
    const SRegionSource condition = BindSourceOperand(t, 0, conditions, kMaskXY);
    const SRegionSource ifSet = JoinSource(t, 1, result.WriteMask, first);
    const SRegionSource ifZero = JoinSource(t, 2, result.WriteMask, second);
    ForEachDouble(t, result.WriteMask, [&](uint32_t pair) {
        auto select = CreateCSALUDPInstruction(t.GetLIRContext(), DMOVC);
        ResolveSourceOperand(t, *select, 0, condition, pair / 2);
        SetDoubleSource(*select, 1, ifSet, pair);
        SetDoubleSource(*select, 2, ifZero, pair);
        select->FlagDestination().SetConsecutive(t.Symbols.Flag(0, t.GetInstance()));
        SetDoubleDestination(*select, 0, result, pair);
        t.Append(std::move(select));
    });
    EmitCSSplitDP(t, {result.Region, result.WriteMask}, {result.Region});
    result.Store();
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
