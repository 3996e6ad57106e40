// Constant propagation through the channel-parallel ALU instruction.

#include "orrin3d/compiler/lir/folding/float_folding.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/channel_constants.h"
#include "orrin3d/compiler/lir/parallel/opcode_table.h"
#include "orrin3d/compiler/lir/records/constant_map.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"

namespace Orrin3D {

namespace {

using enum ParallelOp;
using CKnown = std::optional<SChannelConstants>;

// Replaces or simplifies an ALU instruction when some of its inputs are known constants. CFolder
// looks up each input's channel values in the constant map; if all are known it computes the
// result, and otherwise it tries identities and immediate forms suited to the opcode. An outcome
// is either a replacement instruction or null, and null also covers a change made in place.
// PropagateConstants then records the channels of a resulting literal move in the same map, where
// lookups for later instructions can find them.
bool IsUniformZero(const CKnown& known)
{
    return known && known->Uniform() && IsFloatZero(*known->Uniform());
}

// Accepts both 1 and -1; callers compare the value with kFloatMinusOne afterwards to decide
// whether the other operand must be negated.
bool IsUniformUnit(const CKnown& known)
{
    return known && known->Uniform() && IsFloatUnit(*known->Uniform());
}

void RecordConstants(const COrvLIRInstruction& move, COrvRegImmedMap& map)
{
    const SLIRDestination& result = move.Destination();
    // A predicated move may leave old channel contents standing, and a saturated one may write
    // something other than its literal, so neither proves a constant.
    if (move.IsPredicated() || result.Saturate || !move.IsSourceLiteral(0)) {
        return;
    }
    for (const ValueNumber value : result.Values) {
        for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
            if (HasComponent(result.EffectiveMask(), channel)) {
                const uint32_t literal = move.GetLiteral();
                // MOV_I gives the same word to all channels, while a packed literal holds a
                // separate small float for each and is expanded by channel.
                map.SetChannelConstant(value, channel,
                                       move.Is(MOV_I) ? literal : UnpackVectorFloatImmediate(literal, channel));
            }
        }
    }
}

// Each Fold function gives a replacement, or nothing when it has changed the instruction in place or left it alone.
class CFolder {
public:
    CFolder(COrvCPALUInstruction& instruction, COrvSSAMappingTable& table, const COrvRegImmedMap& map)
        : m_Instruction(instruction), m_Row(RowOf(instruction.GetOpcode())), m_Table(table),
          m_Result(m_Row.Form == ParallelForm::WideMultiply ? 1 : 0),
          m_Mask(instruction.Destination(m_Result).EffectiveMask())
    {
        // Constants are needed just for the channels that the folded destination writes. Entries
        // beyond the row's input count stay empty, which is why Fold limits its test to that
        // count.
        for (uint32_t input = 0; input < m_Row.GetInputCount(); ++input) {
            const uint32_t index = m_Row.IndexOf(input);
            m_Known[input] = m_Row.IsImmediate(input)
                                 ? SChannelConstants::Splat(instruction.GetLiteral(index), m_Mask)
                                 : LookupChannelConstants(instruction, index, m_Mask, m_Row.Type, map);
        }
    }

    LIRPtr<> Fold() const
    {
        if (!IsFoldable()) {
            return nullptr;
        }
        // A select comes before the general case because knowing both inputs does not settle the
        // result: the predicate still chooses between them.
        if (m_Row.Form == ParallelForm::Select) {
            return FoldSelect();
        }
        if (std::all_of(m_Known.begin(), m_Known.begin() + m_Row.GetInputCount(), std::mem_fn(&CKnown::has_value))) {
            // If the evaluation or the literal move fails, the instruction stays as it is and the
            // identities below are not tried.
            return MoveOf(Evaluate(m_Row.Fold));
        }
        switch (m_Row.Fold) {
        case FoldOp::FloatMultiplyAdd:
            return FoldMultiplyAdd();
        case FoldOp::Lerp:
            return FoldLerp();
        case FoldOp::BitFieldInsert:
            return MakeLiteral(1);
        case FoldOp::ShiftLeft:
        case FoldOp::ShiftRight:
        case FoldOp::ShiftRightSigned:
            return FoldShift();
        default:
            // If neither input is known, source 1 is passed and FoldWithConstantSource returns at
            // once.
            return m_Instruction.IsCommutative() ? FoldWithConstantSource(m_Known[0] ? 0 : 1) : nullptr;
        }
    }

private:
    // x * 0, x * 1, x + 0 and the multiply-adds and blends of such are x's only in exact arithmetic: of an infinity or
    // a NaN, x * 0 is NaN, a float operation flushes a denormal, and -0 + 0 is +0 (Direct3D 11.3, 3.1.3.1, 3.1.3.2).
    // A program that does not allow refactoring keeps them as written (22.3.2).
    bool MayRefactor() const { return m_Instruction.GetContext().MayRefactor() && !m_Instruction.Flags().Precise; }

    bool IsFoldable() const
    {
        // A literal move can only saturate a float, and a modifier would not reach the sign of a half.
        const bool saturatesInteger = m_Instruction.Destination(m_Result).Saturate && m_Row.ResultType != EUType::F;
        const bool modifiesHalf =
            m_Instruction.Is(F16TO32) && (m_Instruction.Source().Negate || m_Instruction.Source().Absolute);
        // The high half of a wide product is lost when the low half becomes a move, so it must
        // have no users. Without an active table that cannot be established, and the product is
        // kept.
        const bool needsHighHalf =
            m_Result != 0 && !(m_Table.IsActive() && m_Table.GetUsers(m_Instruction.Destination().Value()).empty());
        return m_Mask != 0 && !saturatesInteger && !modifiesHalf && !needsHighHalf;
    }

    // Works channel by channel, and one channel that cannot be folded abandons the whole result.
    // An unknown input is passed as 0, so the chosen operation must not depend on it;
    // FoldMultiplyAdd relies on this when it multiplies two factors beside an unknown addend.
    CKnown Evaluate(FoldOp operation) const
    {
        SChannelConstants result = {.Mask = m_Mask};
        for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
            if (!HasComponent(m_Mask, channel)) {
                continue;
            }
            std::array<uint32_t, 4> operands;
            std::ranges::transform(m_Known, operands.begin(),
                                   [&](const CKnown& known) { return known ? known->Words[channel] : 0; });
            const auto word = FoldScalar(operation, operands, m_Instruction.GetContext().GetGeneration());
            if (!word) {
                return std::nullopt;
            }
            result.Words[channel] = *word;
        }
        return result;
    }

    // A value equal in all written channels becomes a MOV_I. Differing channels, such as 1, 2, 1,
    // 2, need the packed move, which is tried for float results and BFI; if that cannot hold them
    // either, the result is null.
    LIRPtr<> MoveOf(const CKnown& result) const
    {
        if (result && result->Uniform()) {
            return m_Instruction.CreateLiteralMove(MOV_I, *result->Uniform(), m_Result);
        }
        const bool packs = result && (m_Row.ResultType == EUType::F || m_Instruction.Is(BFI)) && result->Packed();
        return packs ? m_Instruction.CreateLiteralMove(VFMOV_I, *result->Packed(), m_Result) : nullptr;
    }

    LIRPtr<> MoveOfInput(uint32_t input, bool negate = false) const
    {
        return m_Instruction.CreateSourceMove(m_Row.IndexOf(input), negate);
    }

    // An operation of one input and a constant, in whichever of its two immediate forms can hold the constant.
    LIRPtr<> WithImmediate(ParallelOp uniform, ParallelOp packed, uint32_t input, const SChannelConstants& constants,
                           bool negate = false) const
    {
        // The uniform form is preferred, and the opcode below is chosen by the same test, so the
        // literal and its encoding always agree. Null means that neither form can hold the
        // constants.
        const std::optional<uint32_t> literal = constants.Uniform() ? constants.Uniform() : constants.Packed();
        if (!literal) {
            return nullptr;
        }
        return m_Instruction.CreateRewrite(constants.Uniform() ? uniform : packed, {m_Row.IndexOf(input)}, {*literal},
                                           negate);
    }

    // Only source 1 can be an immediate.
    LIRPtr<> MakeLiteral(uint32_t source) const
    {
        if (m_Known[source] && m_Known[source]->Uniform() && !m_Instruction.IsSourceLiteral(1)) {
            m_Instruction.MakeSourceLiteral(source, *m_Known[source]->Uniform(), m_Table);
            if (source == 0) {
                m_Instruction.SwapSources(0, 1);
            }
        }
        return nullptr;
    }

    // These identities are exact for integers and need no permission to refactor: 0 shifted by any
    // count is 0, and a shift by 0 is its input. A known non-zero value in source 0 gives no gain,
    // so otherwise just the count is made a literal.
    LIRPtr<> FoldShift() const
    {
        const SChannelConstants zero = SChannelConstants::Splat(0, m_Mask);
        if (m_Known[0] == zero) {
            return MoveOf(zero);
        }
        return m_Known[1] == zero ? MoveOfInput(0) : MakeLiteral(1);
    }

    LIRPtr<> FoldWithConstantSource(uint32_t source) const
    {
        const CKnown& known = m_Known[source];
        const uint32_t other = 1 - source;
        // With a literal already in source 1, a constant from source 0 has no immediate position
        // left to go to.
        if (!known || (source == 0 && m_Instruction.IsSourceLiteral(1))) {
            return nullptr;
        }
        if (m_Instruction.Is(FADD) && IsUniformZero(known) && MayRefactor()) {
            return MoveOfInput(other);
        }
        if (m_Instruction.Is(FMUL) && IsUniformZero(known) && MayRefactor()) {
            return m_Instruction.CreateLiteralMove(MOV_I, 0);
        }
        if (m_Instruction.Is(FMUL) && IsUniformUnit(known) && MayRefactor()) {
            // A factor of -1 becomes a negated move, so x * -1 turns into -x.
            return MoveOfInput(other, known->Uniform() == kFloatMinusOne);
        }
        // One word for all channels fits the existing opcode as a literal source. Constants that
        // differ by channel need the rewrites below, which have packed forms.
        if (known->Uniform()) {
            return MakeLiteral(source);
        }
        switch (m_Instruction.GetOpcode()) {
        case FADD:
            return WithImmediate(FADD_I, VFADD_I, other, *known);
        case FMUL:
            return WithImmediate(FMUL_I, VFMUL_I, other, *known);
        case FSEL: {
            LIRPtr<> select = WithImmediate(FSEL_I, VFSEL_I, other, *known);
            // The rewrite keeps source 1 as its register input and puts the constant second. The
            // operands have changed places, so the predicate is inverted: p ? k : b becomes !p ? b
            // : k.
            if (select && source == 0) {
                select->SetPredicateInverted(!select->IsPredicateInverted());
            }
            return select;
        }
        default:
            return nullptr;
        }
    }

    LIRPtr<> FoldSelect() const
    {
        // Equal constants on both sides make the predicate irrelevant, and the select becomes an
        // unconditional value.
        if (m_Known[0] && m_Known[0] == m_Known[1]) {
            return MoveOf(m_Known[0]);
        }
        LIRPtr<> replacement = FoldWithConstantSource(0);
        // A null from the first attempt may mean that source 0 was turned into a literal and
        // swapped into position 1. Testing for that literal prevents a second attempt on an
        // instruction that has just been changed.
        return replacement || m_Instruction.IsSourceLiteral(1) ? std::move(replacement) : FoldWithConstantSource(1);
    }

    LIRPtr<> FoldLerp() const
    {
        // The full mask is required because the zero test below reads all four words, and a word
        // outside the mask is not a known constant.
        if (m_Mask != kMaskXYZW || !m_Known[0] || m_Known[1] || m_Known[2] || !MayRefactor()) {
            return nullptr;
        }
        if (std::ranges::all_of(m_Known[0]->Words, IsFloatZero)) {
            return MoveOfInput(2);
        }
        // Input 0 is the weight of input 1: a weight of 1 leaves input 1, just as a weight of 0
        // leaves input 2.
        return m_Known[0]->Uniform() == kFloatOne ? MoveOfInput(1) : nullptr;
    }

    // At least one input is unknown. A product of known factors and a product by 1 or -1 with an addend left are
    // exact; dropping a zero addend or a zero product is not.
    LIRPtr<> FoldMultiplyAdd() const
    {
        const CKnown& addend = m_Known[2];
        const bool multipliesByZero = IsUniformZero(m_Known[0]) || IsUniformZero(m_Known[1]);
        // Zero times an unknown leaves the addend, as a literal if it is known and as a move of
        // input 2 otherwise. Two known factors are left to the next case, which computes their
        // product exactly.
        if (multipliesByZero && !(m_Known[0] && m_Known[1])) {
            return MayRefactor() ? (addend ? MoveOf(addend) : MoveOfInput(2)) : nullptr;
        }
        if (m_Known[0] && m_Known[1]) {
            // The addend must be unknown here, as Fold has already dealt with three known inputs.
            // For example, 2 * 3 + c becomes an add of c and the immediate 6.
            return WithImmediate(FADD_I, VFADD_I, 2, *Evaluate(FoldOp::FloatMultiply));
        }
        // When neither factor is known this picks input 0, and factor is then empty; the tests
        // below and the final choice between the two multiplies allow for that.
        const uint32_t unknown = m_Known[0] ? 1 : 0;
        const CKnown& factor = m_Known[1 - unknown];
        if (IsUniformUnit(factor)) {
            const bool negate = factor->Uniform() == kFloatMinusOne;
            if (!addend) {
                return m_Instruction.CreateRewrite(FADD, {m_Row.IndexOf(unknown), m_Row.IndexOf(2)}, {}, negate);
            }
            // -1 * x + 3 becomes an add of -x and the immediate 3. A zero addend is dropped if
            // refactoring is allowed, and otherwise stays as an add of 0.
            return IsUniformZero(addend) && MayRefactor() ? MoveOfInput(unknown, negate)
                                                          : WithImmediate(FADD_I, VFADD_I, unknown, *addend, negate);
        }
        if (!IsUniformZero(addend) || !MayRefactor()) {
            return nullptr;
        }
        // With the zero addend gone a multiply remains, by an immediate if one factor is known and
        // the constants fit, or of both registers if neither is known.
        return factor ? WithImmediate(FMUL_I, VFMUL_I, unknown, *factor) : m_Instruction.CreateRewrite(FMUL, {0, 1});
    }

    COrvCPALUInstruction& m_Instruction;
    // The order of these members matters: m_Result is initialized from m_Row, and m_Mask from
    // m_Result.
    const SParallelOpRow& m_Row;
    COrvSSAMappingTable& m_Table;
    uint32_t m_Result; // the destination that is folded: of a wide product, the low half
    ComponentMask m_Mask;
    std::array<CKnown, 4> m_Known; // by input
};

} // namespace

// The caller receives a replacement to put in this instruction's place, or null to keep this one,
// which may have been altered. Recording looks at whichever remains, so an instruction that
// already was a literal move enters the map too.
LIRPtr<> COrvCPALUInstruction::PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map)
{
    LIRPtr<> replacement = RowOf(GetOpcode()).Fold != FoldOp::None ? CFolder(*this, table, map).Fold() : nullptr;
    const COrvLIRInstruction& remaining = replacement ? *replacement : *this;
    if (remaining.IsMove()) {
        RecordConstants(remaining, map);
    }
    return replacement;
}

} // namespace Orrin3D
