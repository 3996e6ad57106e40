/*
 * Translates double arithmetic, conversions and comparisons into instructions that work on eight
 * channels at a time. FindDoubleTranslation picks a routine by opcode, and the routine goes
 * through the doubles that the write mask asks for. It loads and splits the source channels at
 * full width first, then has CDoubleBuilder emit the joined operations inside ForEachHalf. Results
 * are split back into dwords, or compared into one dword, within that loop and joined after it.
 * Destination channels are stored last, once all results exist.
 */
#include "orrin3d/compiler/decomposer/double_division.h"
#include "orrin3d/compiler/decomposer/math_rules.h"
#include "orrin3d/compiler/decomposer/serial/double_values.h"
#include "orrin3d/compiler/decomposer/serial/math_translation.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/comparison.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;

namespace {

// A joined double as an operand. The modifiers are only noted here and cost no instruction; they
// take effect when SetSource puts them on an operand, so code that passes on First alone loses
// them.
struct SJoinedDouble {
    ValueNumber First = 0;
    bool Negate = false;
    bool Absolute = false;

    // The sign is flipped after the absolute value is taken, so negating an Abs() gives minus the
    // magnitude.
    SJoinedDouble operator-() const { return {First, !Negate, Absolute}; }
    // Drops an earlier negation, since the magnitude of -x is that of x.
    SJoinedDouble Abs() const { return {First, false, true}; }
};

// Computes with the doubles of eight channels, so inside ForEachHalf. It is the builder of CDoubleDivision.
class CDoubleBuilder {
public:
    using Op = SerialOp;
    using Value = SJoinedDouble;
    using Word = SSerialValue;

    explicit CDoubleBuilder(CSerialTranslator& translator) : t(translator) {}

    // After LoadSourceDouble.
    Value Source(uint32_t source, uint32_t pair)
    {
        // The modifiers belong to the double as a whole, whose sign bit is in the high dword
        // alone, so they go with the joined value and not with the two channels.
        const SILSource& operand = t.Instruction.Sources[source];
        return {EmitCSJoinDP(t, t.SourceChannel(source, pair), t.SourceChannel(source, pair + 1)), operand.Negate,
                operand.Absolute};
    }

    Value Constant(double value) { return {EmitDoubleConstant(t, value)}; }
    static Word Literal(uint32_t bits) { return IntLiteral(bits); }
    Word Integer(Op opcode, const Word& a, const Word& b) { return t.Compute(opcode, {a, b}); }

    // Intermediate steps leave `saturate` off; clamping them to 0..1 would spoil what is computed
    // from them.
    Value Double(Op opcode, const std::vector<Value>& sources, bool saturate = false)
    {
        auto operation = Create(opcode, sources);
        operation->Destination().Saturate = saturate;
        return Finish(std::move(operation));
    }

    Value ToDouble(Op opcode, const Word& source)
    {
        auto conversion = Create(opcode, {});
        t.SetSource(*conversion, 0, source);
        return Finish(std::move(conversion));
    }

    void Compare(const Value& a, LIRCondition condition, const Value& b, const Word& result)
    {
        auto& comparison = t.Append(CreateCSComparisonDPInstruction(t.GetLIRContext()));
        comparison.SetCondition(condition);
        SetSource(comparison, 0, a);
        SetSource(comparison, 1, b);
        // Callers get the answer from destination 0. The flag that the instruction also writes
        // gets a new value, which nothing here reads.
        comparison.FlagDestination().SetConsecutive(t.Symbols.NewValue());
        t.SetResult(comparison, 0, result);
    }

    Word Compare(const Value& a, LIRCondition condition, const Value& b)
    {
        const Word result = t.NewValue();
        Compare(a, condition, b, result);
        return result;
    }

    Value Select(const Word& condition, const Value& ifTrue, const Value& ifFalse)
    {
        // Operand 0 is the condition, a single dword per channel, so the doubles start at operand
        // 1.
        auto select = Create(DMOVC, {ifTrue, ifFalse}, 1);
        t.SetSource(*select, 0, condition);
        select->FlagDestination().SetConsecutive(t.Symbols.NewValue());
        return Finish(std::move(select));
    }

    // Splits the register as it stands, without the modifiers of `value`. WithHigh does the same,
    // and its result has none.
    Word High(const Value& value) { return Dwords(value)[1]; }
    Value WithHigh(const Value& value, const Word& high) { return {EmitCSJoinDP(t, Dwords(value)[0], high)}; }

    Value EstimateReciprocal(const Value& value)
    {
        // Goes through single precision, so the estimate has at most the 24 significant bits of a
        // float, and a magnitude outside the range of floats gives no useful one.
        const Word single = t.NewValue();
        t.SetResult(t.Append(Create(DTOF, {value})), 0, single);
        return ToDouble(FTOD, t.Compute(FRCP, {single}));
    }

private:
    static void SetSource(COrvLIRInstruction& instruction, uint32_t i, const Value& source)
    {
        instruction.SetSource(i, source.First);
        instruction.Source(i).Negate = source.Negate;
        instruction.Source(i).Absolute = source.Absolute;
    }

    LIRPtr<COrvCSALUInstruction> Create(Op opcode, const std::vector<Value>& sources, uint32_t firstSource = 0)
    {
        auto operation = CreateCSALUDPInstruction(t.GetLIRContext(), opcode);
        for (const Value& source : sources) {
            SetSource(*operation, firstSource++, source);
        }
        return operation;
    }

    Value Finish(LIRPtr<COrvCSALUInstruction> operation)
    {
        // Two consecutive values hold the eight doubles, and the first stands for both. The result
        // starts without modifiers.
        operation->SetDestination(0, t.Symbols.NewValue(2));
        return {t.Append(std::move(operation)).Destination().Value()};
    }

    std::array<Word, 2> Dwords(const Value& value)
    {
        const std::array dwords = {t.NewValue(), t.NewValue()};
        EmitCSSplitDP(t, dwords[0], dwords[1], value.First);
        return dwords;
    }

    CSerialTranslator& t;
};

// The result of a pair of channels is what `compute()` gives for each eight lanes.
template <typename Compute>
void ComputePair(CSerialTranslator& t, uint32_t pair, Compute&& compute)
{
    // The results are named outside the loop because both halves write to the same two values,
    // each its own eight lanes; Join may follow only when both have done so. `compute` must return
    // a double without modifiers, as the split takes just its register.
    const SSerialValue low = t.Result(0, pair), high = t.Result(0, pair + 1);
    t.ForEachHalf([&] { EmitCSSplitDP(t, low, high, compute().First); });
    t.Join(low);
    t.Join(high);
}

// A double of which only one channel is written stays as it is.
void StorePairs(CSerialTranslator& t)
{
    ForEachPair(t, t.WrittenChannels(), [&](uint32_t pair) {
        t.StoreDestinationChannel(0, pair, t.Result(0, pair));
        t.StoreDestinationChannel(0, pair + 1, t.Result(0, pair + 1));
    });
}

void DecomposeDoubleArithmetic(CSerialTranslator& t)
{
    CDoubleBuilder builder(t);
    const ILOpcode opcode = t.Instruction.Opcode;
    const uint32_t sourceCount = GetILSourceCount(opcode);
    ForEachPair(t, t.WrittenChannels(), [&](uint32_t pair) {
        // Loading has to come before ComputePair, which opens ForEachHalf; inside it Source merely
        // joins channels that are already split.
        for (uint32_t source = 0; source < sourceCount; ++source) {
            LoadSourceDouble(t, source, pair);
        }
        ComputePair(t, pair, [&] {
            std::vector<SJoinedDouble> sources;
            for (uint32_t source = 0; source < sourceCount; ++source) {
                sources.push_back(builder.Source(source, pair));
            }
            // The division leaves its last step open: it returns two factors, and the DMUL below
            // multiplies them. That way the destination's saturation falls on the final product
            // alone, as it does for the other opcodes.
            if (IsAnyOf(opcode, DDiv, DRcp)) {
                CDoubleDivision division(builder);
                const auto [a, b] =
                    opcode == DDiv ? division.Divide(sources[0], sources[1]) : division.Invert(sources[0]);
                sources = {a, b};
            }
            const SerialOp operation = FindDoubleOperation<SerialOp>(opcode).value_or(DMUL);
            return builder.Double(operation, sources, t.Instruction.Destinations[0].Saturate);
        });
    });
    // Stored after both pairs are computed, so that a register that is source and destination at
    // once is not overwritten before the second pair has been loaded.
    StorePairs(t);
}

// The double in x and y comes from channel x of the source, the one in z and w from channel y, whichever is written.
void DecomposeConvertToDouble(CSerialTranslator& t)
{
    CDoubleBuilder builder(t);
    // Dereferenced unchecked: an opcode that FindDoubleTranslation sends here must have an entry
    // in FindDoubleOperation.
    const SerialOp conversion = *FindDoubleOperation<SerialOp>(t.Instruction.Opcode);
    ForEachPair(t, t.WrittenChannels(), [&](uint32_t pair) {
        // Pair 0 reads channel 0 and pair 2 reads channel 1. The source has one dword per channel,
        // so it is split but not joined into a double.
        const SSerialValue source = t.LoadSource(0, pair / 2);
        t.Split(source);
        ComputePair(t, pair, [&] { return builder.ToDouble(conversion, source); });
    });
    StorePairs(t);
}

// The first written channel gets the answer for the doubles in x and y, the second that for z and w.
void DecomposeDoubleCompare(CSerialTranslator& t)
{
    if (!IsDoubleComparison(t.Instruction.Comparison)) {
        return t.Fail();
    }
    CDoubleBuilder builder(t);
    ComponentMask answered = 0;
    t.ForEachComponent(t.WrittenChannels(), [&](uint32_t c) {
        // Counts the answers so far, not the channel number. With x and w written, x finds none
        // and takes pair 0, and w finds one and takes pair 2. A third written channel would get
        // pair 4, which does not exist, so it is skipped and keeps its old value.
        const auto pair = static_cast<uint32_t>(2 * std::popcount(answered));
        if (pair == kComponentCount) {
            return;
        }
        LoadSourceDouble(t, 0, pair);
        LoadSourceDouble(t, 1, pair);
        t.ForEachHalf([&] {
            const SJoinedDouble a = builder.Source(0, pair), b = builder.Source(1, pair);
            builder.Compare(a, ConditionOf(t.Instruction.Comparison), b, t.Result(0, c));
        });
        t.Join(t.Result(0, c));
        answered |= 1u << c;
    });
    // Goes by `answered` and not by the write mask, because a skipped channel has no result to
    // store.
    t.ForEachComponent(answered, [&](uint32_t c) { t.StoreDestinationChannel(0, c, t.Result(0, c)); });
}

} // namespace

CSerialTranslation FindDoubleTranslation(const CSerialTranslator& t)
{
    // Welk gets no translation from here, whatever the opcode.
    if (t.IsWelk()) {
        return nullptr;
    }
    // clang-format off
    switch (t.Instruction.Opcode) {
    case FToD:
    case UToD:
    case IToD: return DecomposeConvertToDouble;
    case DCmp: return DecomposeDoubleCompare;
    case DDiv:
    case DRcp: return DecomposeDoubleArithmetic;
    default:   return FindDoubleOperation<SerialOp>(t.Instruction.Opcode) ? DecomposeDoubleArithmetic : nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
