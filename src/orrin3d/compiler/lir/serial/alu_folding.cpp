// Constant propagation through the channel-serial ALU.

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/folding/float_folding.h"
#include "orrin3d/compiler/lir/folding/scalar_folding.h"
#include "orrin3d/compiler/lir/records/constant_map.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/known_sources.h"

namespace Orrin3D {

using enum SerialOp;
using enum EUType;
using Form = SerialALUForm;

namespace {

using CKnown = std::optional<uint32_t>;

// Consulted last, and for plain rows only. A native opcode without an entry gives FoldOp::None,
// and the instruction is then not evaluated.
constexpr std::pair<EUOpcode, FoldOp> kNativeFolds[] = {
    {EUOpcode::Lzd, FoldOp::LeadingZeros},  {EUOpcode::Not, FoldOp::Not},
    {EUOpcode::Frc, FoldOp::Fraction},      {EUOpcode::Rndd, FoldOp::Floor},
    {EUOpcode::Rndu, FoldOp::Ceiling},      {EUOpcode::Rndz, FoldOp::Truncate},
    {EUOpcode::And, FoldOp::And},           {EUOpcode::Or, FoldOp::Or},
    {EUOpcode::Xor, FoldOp::Xor},           {EUOpcode::Asr, FoldOp::ShiftRightSigned},
    {EUOpcode::Shl, FoldOp::ShiftLeft},     {EUOpcode::Shr, FoldOp::ShiftRight},
    {EUOpcode::Fbl, FoldOp::FirstBitLow},   {EUOpcode::Cbit, FoldOp::CountBits},
    {EUOpcode::Bfrev, FoldOp::ReverseBits},
};

// These entries take precedence over what the form or the native opcode would suggest. Conversions
// to narrow types are listed with the 32-bit operation, so FTOS is a FloatToInt here; Evaluate
// narrows or clamps the result to the row's type afterwards.
constexpr std::pair<SerialOp, FoldOp> kOpcodeFolds[] = {
    {FCOS, FoldOp::Cos},
    {FSIN, FoldOp::Sin},
    {FEXP2, FoldOp::Exp2},
    {FLOG2, FoldOp::Log2},
    {FRCP, FoldOp::Reciprocal},
    {FRSQ, FoldOp::ReciprocalSqrt},
    {FSQRT, FoldOp::Sqrt},
    {FPOW, FoldOp::Power},
    {FADD, FoldOp::FloatAdd},
    {FMUL, FoldOp::FloatMultiply},
    {FDIV, FoldOp::FloatDivide},
    {FMIN, FoldOp::FloatMin},
    {FMAX, FoldOp::FloatMax},
    {FMAD, FoldOp::FloatMultiplyAdd},
    {FMOV, FoldOp::Move},
    {FTOI, FoldOp::FloatToInt},
    {FTOU, FoldOp::FloatToUint},
    {FTOS, FoldOp::FloatToInt},
    {FTOB, FoldOp::FloatToInt},
    {FTOUS, FoldOp::FloatToUint},
    {FTOUB, FoldOp::FloatToUint},
    {ITOF, FoldOp::IntToFloat},
    {STOF, FoldOp::IntToFloat},
    {BTOF, FoldOp::IntToFloat},
    {UTOF, FoldOp::UintToFloat},
    {USTOF, FoldOp::UintToFloat},
    {UBTOF, FoldOp::UintToFloat},
    {F32TO16, FoldOp::FloatToHalf},
    {F16TO32, FoldOp::HalfToFloat},
    {IDIV_Q, FoldOp::SignedQuotient},
    {IDIV_R, FoldOp::SignedRemainder},
    {UDIV_Q, FoldOp::UnsignedQuotient},
    {UDIV_R, FoldOp::UnsignedRemainder},
    {IMUL, FoldOp::Multiply},
    {UMUL, FoldOp::Multiply},
    {IMAD, FoldOp::MultiplyAdd},
    {UMAD, FoldOp::MultiplyAdd},
    {FIRSTBIT_HI, FoldOp::FirstBitHigh},
    {FIRSTBIT_SHI, FoldOp::FirstBitSigned},
    {BFI, FoldOp::BitFieldInsert},
};

template <typename Key, size_t kSize>
FoldOp FindFold(const std::pair<Key, FoldOp> (&folds)[kSize], Key key)
{
    const auto* const found = std::ranges::find(folds, key, &std::pair<Key, FoldOp>::first);
    return found != std::end(folds) ? found->second : FoldOp::None;
}

// The opcode is looked up before the form. A float minimum must be found there, because IsSigned
// is false for F and the form alone would make it an unsigned integer minimum.
FoldOp FoldOpOf(const SSerialALURow& row)
{
    if (const FoldOp own = FindFold(kOpcodeFolds, row.Opcode); own != FoldOp::None) {
        return own;
    }
    if (row.Form == Form::Minimum) {
        return IsSigned(row.SourceType) ? FoldOp::SignedMin : FoldOp::UnsignedMin;
    }
    if (row.Form == Form::Maximum) {
        return IsSigned(row.SourceType) ? FoldOp::SignedMax : FoldOp::UnsignedMax;
    }
    if (row.Form != Form::Plain) {
        return FoldOp::None;
    }
    switch (row.Native) {
    case EUOpcode::Mov:
        // A plain move into a float would be a conversion, not a copy of bits, so it folds only if
        // the opcode has an entry of its own.
        return row.ResultType != F ? FoldOp::Move : FoldOp::None;
    case EUOpcode::Add:
        return FoldOp::Add;
    case EUOpcode::Mul:
        return FoldOp::Multiply;
    default:
        return FindFold(kNativeFolds, row.Native);
    }
}

// Limits a value to what the type can hold and returns it extended to 32 bits. For W the range is
// 65536 and the limits are -32768 and 32767, so 40000 becomes 32767 and -40000 becomes 0xFFFF8000.
// For UB the limits are 0 and 255. The 64-bit arithmetic leaves room for the limits of UD.
uint32_t ClampToType(int64_t value, EUType type)
{
    const int64_t range = int64_t{1} << 8 * ScaleByDataTypeSize(type, 1);
    const int64_t lowest = IsSigned(type) ? -range / 2 : 0;
    return static_cast<uint32_t>(std::clamp(value, lowest, lowest + range - 1));
}

// Simplifies one instruction, in place or by handing back another.
class CFolder {
public:
    CFolder(COrvCSALUInstruction& alu, COrvSSAMappingTable& table, const COrvRegImmedMap& map)
        : m_ALU(alu), m_Row(GetSerialALURow(alu.GetOpcode())), m_Table(table)
    {
        // Four sources are looked up at most. An operation with more can never reach a known count
        // equal to its source count, so it is never taken for fully known.
        for (uint32_t i = 0; i < std::min<size_t>(m_Row.SourceCount, m_Known.size()); ++i) {
            m_Known[i] = FindKnownSource(alu, i, m_Row.SourceType, map);
            m_KnownCount += m_Known[i].has_value();
        }
    }

    // A null result means that there is no instruction to put in place of this one, not that
    // nothing happened: a rule may have turned a source into a literal or swapped two sources.
    LIRPtr<> Fold()
    {
        if (m_KnownCount == 0) {
            return MayRefactor() && CancelsItself() ? LiteralMove(0) : nullptr;
        }
        if (m_KnownCount == m_Row.SourceCount) {
            return FoldAllKnown();
        }
        switch (m_Row.Opcode) {
        case FMAD:
            return FoldFloatMultiplyAdd();
        case IMAD:
        case UMAD:
            return FoldIntegerMultiplyAdd();
        case BFI:
            // Source 1 is the last operand of the two-source instruction that builds the mask,
            // where a literal fits. Sources 2 and 3 go to a three-source instruction and stay in
            // registers.
            return UseLiteral(1);
        default:
            return m_Row.SourceCount == 2 ? FoldOneOfTwo() : nullptr;
        }
    }

private:
    bool Saturates() const { return m_ALU.Destination().Saturate; }

    // x - x, x * 0, x * 1, x + 0 and the multiply-adds of such are x's only in exact arithmetic: of an infinity or a
    // NaN, x - x and x * 0 are NaN, a float operation flushes a denormal, and -0 + 0 is +0 (Direct3D 11.3, 3.1.3.1,
    // 3.1.3.2). A program that does not allow refactoring keeps them as written (22.3.2).
    bool MayRefactor() const { return m_ALU.GetContext().MayRefactor() && !m_ALU.Flags().Precise; }

    // --- Replacements

    LIRPtr<> Adopt(LIRPtr<> replacement, uint32_t destination = 0) const
    {
        // The replacement takes over the destination with its value numbers, so the users of the
        // result need no change. Saturation comes along with it, and a caller that has already
        // applied it must clear it.
        replacement->Destination() = m_ALU.Destination(destination);
        replacement->Flags() = m_ALU.Flags();
        replacement->SetChannelGroup(m_ALU.GetChannelGroup());
        replacement->PassState().Placement = m_ALU.PassState().Placement;
        replacement->PassState().PlacementBlock = m_ALU.PassState().PlacementBlock;
        return replacement;
    }

    LIRPtr<> Create(SerialOp opcode, uint32_t destination = 0) const
    {
        const uint32_t components = m_ALU.Destination(destination).Size();
        return Adopt(CreateCSALUInstruction(m_ALU.GetContext(), opcode, m_ALU.GetExecWidth(), components), destination);
    }

    // A literal move saturates as a float, so an integer must come saturated.
    LIRPtr<> LiteralMove(uint32_t value, uint32_t destination = 0) const
    {
        LIRPtr<> move = Create(MOV_I, destination);
        move->RecordSourceLiteral(0, value);
        move->Destination().Saturate &= m_Row.ResultType == F;
        return move;
    }

    SLIRSource Operand(uint32_t i, bool negate = false) const
    {
        SLIRSource source = m_ALU.Source(i);
        source.Negate ^= negate;
        return source;
    }

    bool IsCopied(const SLIRSource& source) const
    {
        // A plain register copy moves bits and can apply neither negation, absolute value nor
        // saturation. With any of these SourceCopy falls back to a typed move.
        return source.IsPlain() && !source.Negate && !source.Absolute && !Saturates();
    }

    LIRPtr<> SourceCopy(const SLIRSource& source) const
    {
        LIRPtr<> copy = IsCopied(source)
                            ? Adopt(CreateDataMovementInstruction(m_ALU.GetContext(), DataMovementOp::COPYREG,
                                                                  m_ALU.GetExecWidth(), m_ALU.Destination().Size()))
                            : Create(m_Row.ResultType == F ? FMOV : IMOV);
        copy->Source() = source;
        return copy;
    }

    LIRPtr<> Binary(SerialOp opcode, const SLIRSource& a, const SLIRSource& b) const
    {
        LIRPtr<> operation = Create(opcode);
        operation->Source(0) = a;
        operation->Source(1) = b;
        return operation;
    }

    LIRPtr<> Binary(SerialOp opcode, const SLIRSource& a, uint32_t literal) const
    {
        LIRPtr<> operation = Binary(opcode, a, SLIRSource());
        operation->SetSourceLiteral(1, literal);
        return operation;
    }

    // --- Changes in place, which give no replacement

    std::nullptr_t UseLiteral(uint32_t i) const
    {
        // An unknown source is left alone, so callers need not test first. The null result lets a
        // rule end with this call.
        if (m_Known[i]) {
            m_ALU.MakeSourceLiteral(i, *m_Known[i], m_Table);
        }
        return nullptr;
    }

    // For whichever of the first two sources is known.
    std::nullptr_t UseLiteralSecond() const
    {
        if (m_Known[1] || !m_Known[0]) {
            return UseLiteral(1);
        }
        // A literal belongs in the second place, so 3 + r becomes r + 3. For a select the exchange
        // also swaps the outcomes: taking 3 where the flag is set and r elsewhere equals taking r
        // where the inverted flag is set and 3 elsewhere. That is why the predicate's sense flips
        // for this form and for no other.
        UseLiteral(0);
        m_ALU.SwapSources(0, 1);
        m_ALU.SetPredicateInverted(m_ALU.IsPredicateInverted() != (m_Row.Form == Form::Select));
        return nullptr;
    }

    // --- Rules

    bool CancelsItself() const
    {
        // Recognises x + (-x): the same registers read in the same way, with exactly one side
        // negated. |x| and -|x| cancel too, but |x| and -x do not.
        if (!m_ALU.Is(FADD)) {
            return false;
        }
        const SLIRSource& a = m_ALU.Source(0);
        const SLIRSource& b = m_ALU.Source(1);
        return !a.IsEmpty() && std::ranges::equal(a.Values, b.Values) && a.Scalar == b.Scalar &&
               a.SubRegister == b.SubRegister && a.Absolute == b.Absolute && a.Negate != b.Negate;
    }

    bool IsUnread(const SLIRDestination& destination) const
    {
        // Without an active table nothing is known about users, so a destination that has values
        // counts as read. One that has no values counts as unread in either case.
        return std::ranges::all_of(destination.Values, [&](ValueNumber value) {
            return m_Table.IsActive() && m_Table.GetUsers(value).empty();
        });
    }

    CKnown Evaluate() const
    {
        std::array<uint32_t, 4> operands;
        std::ranges::transform(m_Known, operands.begin(), [](CKnown known) { return known.value_or(0); });
        if (m_Row.Form == Form::Math && m_Row.SourceType != F) {
            std::swap(operands[0], operands[1]); // the divisor comes first
        }
        const FoldOp operation = FoldOpOf(m_Row);
        const CKnown result = FoldScalar(operation, operands, m_ALU.GetContext().GetGeneration());
        const EUType type = m_Row.ResultType;
        if (!result || type == F) {
            return result;
        }
        if (!Saturates()) {
            // The low bits are extended according to the type, so that the recorded constant is a
            // full dword: for W a result of 0x0000FFFF becomes 0xFFFFFFFF, for UW it stays as it
            // is.
            return static_cast<uint32_t>(ReadInteger(type, *result));
        }
        if (m_Row.Native == EUOpcode::Mov) {
            // The clamp depends on how the 32 bits are read. An unsigned 0xFFFFFFFF converted to D
            // with saturation is 4294967295 and clamps to 2147483647; read as signed it would be
            // -1 and stay -1.
            const bool isSigned = IsSigned(m_Row.SourceType) || operation == FoldOp::FloatToInt;
            return ClampToType(ReadInteger(isSigned ? D : UD, *result), type);
        }
        // The 32 bits of a sum or a product do not tell whether it overflowed.
        return m_Row.Native == EUOpcode::Add || m_Row.Native == EUOpcode::Mul ? std::nullopt : result;
    }

    LIRPtr<> FoldAllKnown() const
    {
        if (m_Row.Form == Form::Select) {
            // With two equal constants the flag no longer matters. Otherwise the choice remains,
            // and only the second source can become a literal.
            return m_Known[0] == m_Known[1] ? LiteralMove(*m_Known[0]) : UseLiteral(1);
        }
        if (m_ALU.Is(FRND_NE)) {
            return UseLiteral(0);
        }
        // A product has two destinations, the high half first, while a literal move replaces just
        // one. The fold gives the low 32 bits and writes them to destination 1, which is allowed
        // only if nobody reads the high half: for 0x10000 * 0x10000 the low half is 0 but the high
        // half is 1.
        const bool isProduct = m_Row.Form == Form::Product;
        const bool modifiesHalf = m_ALU.Is(F16TO32) && (m_ALU.Source().Negate || m_ALU.Source().Absolute);
        const CKnown result = modifiesHalf || (isProduct && !IsUnread(m_ALU.Destination(0))) ? CKnown() : Evaluate();
        return result ? LiteralMove(*result, isProduct ? 1 : 0) : nullptr;
    }

    LIRPtr<> FoldOneOfTwo() const
    {
        // Exactly one of the two sources is known here. The case of none and the case of both have
        // been dealt with in Fold.
        const uint32_t value = m_Known[0] ? *m_Known[0] : *m_Known[1];
        const uint32_t other = m_Known[0] ? 1 : 0;
        const EUOpcode native = m_Row.Native;
        if (native == EUOpcode::Asr || native == EUOpcode::Shl || native == EUOpcode::Shr) {
            // Zero shifted by any count is zero, and a value shifted by zero is the value itself.
            // With any other constant only a known count becomes a literal; a known value to be
            // shifted stays in its register, because the sources of a shift cannot be exchanged.
            return value != 0 ? UseLiteral(1) : m_Known[0] ? LiteralMove(0) : SourceCopy(Operand(0));
        }
        const bool isByte = m_Row.SourceType == B || m_Row.SourceType == UB;
        if (!m_ALU.IsCommutative() || isByte || (native == EUOpcode::Sel && IsNarrow(m_Row.SourceType))) {
            return nullptr;
        }
        if (m_ALU.Is(FMUL) && IsFloatZero(value) && MayRefactor()) {
            return LiteralMove(0);
        }
        if (m_ALU.Is(FMUL) && IsFloatUnit(value) && MayRefactor()) {
            // Multiplying by -1 toggles the operand's negation, so r * -1 becomes -r and -r * -1
            // becomes r.
            return SourceCopy(Operand(other, value == kFloatMinusOne));
        }
        // A float addition drops its zero only where refactoring is allowed. An integer addition
        // drops it only where a plain register copy will do; with a modifier or saturation it goes
        // on to take 0 as its literal.
        if (m_ALU.Is(FADD) ? IsFloatZero(value) && MayRefactor()
                           : native == EUOpcode::Add && value == 0 && IsCopied(Operand(other))) {
            return SourceCopy(Operand(other));
        }
        return UseLiteralSecond();
    }

    LIRPtr<> FoldIntegerMultiplyAdd() const
    {
        if (m_Known[0] && m_Known[1]) {
            // The product wraps modulo 2^32, just as the low half that a multiply-add uses does. 3
            // * 4 + r becomes r + 12.
            return Binary(m_ALU.Is(IMAD) ? IADD : UADD, Operand(2), *m_Known[0] * *m_Known[1]);
        }
        UseLiteralSecond();
        // The exchange above touches sources 0 and 1 alone, so index 2 still names the addend.
        return UseLiteral(2);
    }

    // The native instruction takes no literal, so a constant helps only where it leaves a simpler operation. Of
    // those, a product of known factors and a product by 1 or -1 with an addend left are exact; dropping a zero
    // addend or a zero product is not.
    LIRPtr<> FoldFloatMultiplyAdd() const
    {
        const CKnown& addend = m_Known[2];
        const bool addsZero = addend && IsFloatZero(*addend) && MayRefactor();
        if (!m_Known[0] && !m_Known[1]) {
            return addsZero ? Binary(FMUL, Operand(0), Operand(1)) : nullptr;
        }
        // An unknown factor stands in as 1, which keeps it from being taken for zero.
        const bool multipliesByZero =
            IsFloatZero(m_Known[0].value_or(kFloatOne)) || IsFloatZero(m_Known[1].value_or(kFloatOne));
        // With one factor zero and the other unknown, only the addend is left. If both are known
        // there is nothing to assume, and their product is computed below.
        if (multipliesByZero && !(m_Known[0] && m_Known[1])) {
            return MayRefactor() ? (addend ? LiteralMove(*addend) : SourceCopy(Operand(2))) : nullptr;
        }
        if (m_Known[0] && m_Known[1]) {
            return Binary(FADD, Operand(2), FoldFloatMultiply(*m_Known[0], *m_Known[1]));
        }
        const uint32_t factor = m_Known[0] ? *m_Known[0] : *m_Known[1];
        // The sign of a factor of -1 moves to the other operand: r * -1 + s becomes -r + s. For a
        // factor other than 1 or -1 the operand keeps its sign, and a multiply-add such as r * 2 +
        // 0 becomes r * 2.
        const SLIRSource other = Operand(m_Known[0] ? 1 : 0, factor == kFloatMinusOne);
        if (!IsFloatUnit(factor)) {
            return addsZero ? Binary(FMUL, other, factor) : nullptr;
        }
        return addsZero ? SourceCopy(other) : addend ? Binary(FADD, other, *addend) : Binary(FADD, other, Operand(2));
    }

    // The rules are const, yet they change the instruction through this reference. A const method
    // here does not promise an untouched instruction.
    COrvCSALUInstruction& m_ALU;
    const SSerialALURow& m_Row;
    COrvSSAMappingTable& m_Table;
    // Indexed by the order of the sources at construction. Swapping the instruction's sources does
    // not reorder these entries, so a rule must not look up sources 0 and 1 here after a swap.
    std::array<CKnown, 4> m_Known;
    uint32_t m_KnownCount = 0;
};

void RecordLiteral(const COrvLIRInstruction& move, COrvRegImmedMap& map)
{
    const SLIRDestination& destination = move.Destination();
    for (const ValueNumber value : destination.Values) {
        // The map has to hold what the register will hold. A saturated literal move is made as a
        // float, so 2.0 is recorded as 1.0.
        map.SetConstant(value, destination.Saturate ? SaturateFloat(move.GetLiteral()) : move.GetLiteral());
    }
}

} // namespace

LIRPtr<> COrvCSALUInstruction::PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map)
{
    // A predicated instruction keeps the previous value in the channels that it leaves out, so its result is never
    // known in all of them. It is left as it is, and so the replacements never need to carry a predicate.
    if (IsPredicated() || GetImplicitSourceCount() > 0 || IsDoublePrecision()) {
        return nullptr;
    }
    LIRPtr<> replacement = CFolder(*this, table, map).Fold();
    // The move may be a new one or this instruction itself, so literal moves that were there from
    // the start are recorded too. If definitions are visited before their uses, a chain collapses
    // in one walk: with r1 = 2, r1 + 3 is recorded as 5, and doubling that folds to 10.
    const COrvLIRInstruction& result = replacement ? *replacement : *this;
    if (result.IsMove() && result.IsSourceLiteral(0)) {
        RecordLiteral(result, map);
    }
    return replacement;
}

} // namespace Orrin3D
