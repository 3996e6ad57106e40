// Comparisons, and the opcodes that choose their result by one.

#include "orrin3d/compiler/decomposer/parallel/translations.h"

namespace Orrin3D {
namespace {

using enum ParallelOp;
using enum ParallelCompareOp;
using SValue = SParallelValue;

template <ParallelCompareOp kCompare>
void DecomposeComparison(CParallelTranslator& t)
{
    const LIRCondition condition = ConditionOf(t.Instruction.Comparison);
    t.LoadOperands();
    // A condition register takes the flag itself rather than a value in a general register.
    if (t.Instruction.Destinations[0].Is(ILRegisterType::Condition)) {
        t.Compare(kCompare, t.Source(0), condition, t.Source(1));
        // The mask goes on the last instruction of the list, so nothing may be emitted between the
        // compare and this line.
        t.List.GetLast()->FlagDestination().WriteMask = t.WrittenChannels();
    } else {
        // The compare writes flag 0, which also holds the predicate, so the value is computed
        // without the predicate.
        t.ComputeUnpredicated(
            [&](const SParallelResult& result) { t.Compare(kCompare, t.Source(0), condition, t.Source(1), 0, result); },
            IMOV);
    }
    t.StoreDestinationOperand();
}

// `select(result)` may use flag 0.
template <typename Select>
void DecomposeSelection(CParallelTranslator& t, Select&& select)
{
    t.LoadOperands();
    t.ComputeUnpredicated(select);
    t.StoreDestinationOperand();
}

template <ParallelCompareOp kCompare, ParallelOp kSelect>
void DecomposeCompareSelect(CParallelTranslator& t)
{
    DecomposeSelection(t, [&](const SParallelResult& result) {
        // Source 2 is taken where the comparison holds, source 3 elsewhere.
        const SValue holds = t.Compare(kCompare, t.Source(0), ConditionOf(t.Instruction.Comparison), t.Source(1));
        t.Select(kSelect, result, holds, t.Source(2), t.Source(3));
    });
}

void DecomposeConditionalSelect(CParallelTranslator& t)
{
    DecomposeSelection(t, [&](const SParallelResult& result) {
        // The test is on integer bits, so a float -0 (0x80000000) counts as set. For ILTest::Zero
        // the flag is inverted and the sources stay in place: a 0 makes isSet false, its inverse
        // true, and source 1 is taken.
        const SValue isSet = t.Compare(ICMP, t.Source(0), LIRCondition::NotEqual, SValue::Int(0));
        t.Select(FSEL, result, isSet.NegatedIf(t.Instruction.Test == ILTest::Zero), t.Source(1), t.Source(2));
    });
}

void DecomposeClamp(CParallelTranslator& t)
{
    DecomposeSelection(t, [&](const SParallelResult& result) {
        const SValue raised = t.NewValue();
        const SValue isAbove = t.Compare(FCMP, t.Source(0), LIRCondition::GreaterEqual, t.Source(1));
        // A NaN fails the comparison and so becomes the lower bound.
        t.Select(FSEL, {raised, kMaskXYZW, result.Saturate}, isAbove, t.Source(0), t.Source(1));
        // The compare is an argument, so it is emitted before this select but after the first one
        // has used its flag. With source 5 and bounds 0 and 3, raised is 5, 5 < 3 fails and the
        // result is 3. If the bounds are reversed, the upper one wins.
        t.Select(FSEL, result, t.Compare(FCMP, raised, LIRCondition::Less, t.Source(2)), raised, t.Source(2));
    });
}

// A saturated sign is clamped as any saturated result is, so a negative source gives 0 rather than -1.
void DecomposeSign(CParallelTranslator& t)
{
    DecomposeSelection(t, [&](const SParallelResult& result) {
        const SValue zero = SValue::Float(0);
        // Zero stays where neither comparison holds, as for a NaN. The source is read again after
        // this move, so the result must not share its register.
        t.Move(result, zero);
        t.Move(result.Where(t.Compare(FCMP, t.Source(0), LIRCondition::Greater, zero)), SValue::Float(1));
        t.Move(result.Where(t.Compare(FCMP, t.Source(0), LIRCondition::Less, zero)), SValue::Float(-1));
    });
}

void DecomposeConditionalSwap(CParallelTranslator& t)
{
    t.LoadOperands();
    const SValue swaps = t.Compare(ICMP, t.Source(0).Unmodified(), LIRCondition::NotEqual, SValue::Int(0));
    for (const uint32_t destination : {0u, 1u}) {
        if (const SParallelResult result = t.FinalResult(destination).Unsaturated(); result.Mask != 0) {
            // Destination 0 takes source 2 on a swap and source 1 otherwise; for destination 1 the
            // indices come out as 1 and 2, the reverse. Both selects read the one flag, so it must
            // survive the first.
            t.Select(FSEL, result, swaps, t.Source(2 - destination).Unmodified(),
                     t.Source(1 + destination).Unmodified());
        }
    }
    t.StoreDestinationOperands();
}

} // namespace

CParallelTranslation FindSelectionTranslation(const CParallelTranslator& t)
{
    // clang-format off
    switch (t.Instruction.Opcode) {
    case ILOpcode::Cmp:        return DecomposeComparison<FCMP>;
    case ILOpcode::ICmp:       return DecomposeComparison<ICMP>;
    case ILOpcode::UCmp:       return DecomposeComparison<UCMP>;
    case ILOpcode::CmpSelect:  return DecomposeCompareSelect<FCMP, FSEL>;
    case ILOpcode::ICmpSelect: return DecomposeCompareSelect<ICMP, ISEL>;
    case ILOpcode::UCmpSelect: return DecomposeCompareSelect<UCMP, USEL>;
    case ILOpcode::MovC:       return DecomposeConditionalSelect;
    case ILOpcode::Clamp:      return DecomposeClamp;
    case ILOpcode::Sign:       return DecomposeSign;
    case ILOpcode::SwapC:      return DecomposeConditionalSwap;
    default:                   return nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
