/*
 * Computes what one instruction yields in one lane, and tracks beside each value a mask of the
 * bits that were never written. Evaluate sends moves, selects, compares and half-float conversions
 * to their own code, and everything else to an integer or a real path, chosen by whether a source
 * is a float. Integer and Real decode a source and apply its modifiers; the work is then done in
 * int64_t or double, and FromInteger or FromReal saturates, converts and sets the flag for the
 * destination's type. Tainted comes last, since it overwrites marks on a finished result.
 * SumOfProducts is a separate entry that takes many lanes at once. Nothing changes after
 * construction, so lanes can be evaluated in any order.
 */
#include "host/gpu/executor/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Host::Gpu {
namespace {

constexpr uint64_t kAll = ~uint64_t{0};
// Kept as a positive 64-bit number whose low dword is all ones; a signed dword destination reads
// it back as -1.
constexpr int64_t kNoBitFound = 0xFFFFFFFF;
constexpr uint32_t kShiftMask = 31;

struct SRange {
    int64_t Lowest;
    int64_t Highest;
};

SRange RangeOf(Type type)
{
    // A signed type gives up one bit to the sign: a signed byte has LowMask(7) = 127, hence -128
    // to 127, and an unsigned byte 0 to 255. Both ends are inclusive.
    const auto highest = static_cast<int64_t>(LowMask(8 * SizeOf(type) - (IsSigned(type) ? 1 : 0)));
    return {IsSigned(type) ? -highest - 1 : 0, highest};
}

// Doubles hold every 32-bit integer exactly, so one comparison serves all types.
bool Holds(Condition condition, double left, double right)
{
    // With a NaN on either side only NotEqual and Unordered hold. None and Overflow are no
    // comparisons and end in Fail, so callers must sort them out first.
    switch (condition) {
    case Condition::Equal:
        return left == right;
    case Condition::NotEqual:
        return left != right;
    case Condition::Greater:
        return left > right;
    case Condition::GreaterEqual:
        return left >= right;
    case Condition::Less:
        return left < right;
    case Condition::LessEqual:
        return left <= right;
    case Condition::Unordered:
        return std::isunordered(left, right);
    default:
        Fail("conditional modifier %u cannot be executed here", static_cast<uint32_t>(condition));
    }
}

// Puts marks on a finished result. The value takes the exact mask, but the accumulator, flag and
// cosine are marked whole, as they may hang on any bit of the value. A zero mask leaves the marks
// that the result already carries, which Select relies on.
SLaneResult Tainted(SLaneResult result, uint64_t unwritten)
{
    if (unwritten != 0) {
        result.Value.Unwritten = unwritten;
        result.Accumulator.Unwritten = kAll;
        result.Flag.Unwritten = 1;
        result.Cosine.Unwritten = kAll;
    }
    return result;
}

uint64_t AllIfAny(uint64_t unwritten)
{
    return unwritten != 0 ? kAll : 0;
}

bool HasModifier(const SOperand& operand)
{
    return operand.Absolute || operand.Negate;
}

uint32_t ReverseBits(uint32_t value)
{
    uint32_t reversed = 0;
    for (uint32_t i = 0; i < 32; ++i) {
        reversed |= Bits(value, i, i) << (31 - i);
    }
    return reversed;
}

// Expects the value already extended to 64 bits according to its signedness. When the field
// reaches bit 31 or beyond, the shift alone has therefore filled in the right upper bits.
// Otherwise the field is cut out and extended: width 4 at offset 8 of 0xF00 gives 15 unsigned and
// -1 signed.
int64_t ExtractField(uint32_t width, uint32_t offset, int64_t value, bool isSigned)
{
    const int64_t shifted = value >> offset;
    if (width == 0 || width + offset >= 32) {
        return width == 0 ? 0 : shifted;
    }
    const uint64_t field = static_cast<uint64_t>(shifted) & LowMask(width);
    return isSigned ? SignExtend(field, width) : static_cast<int64_t>(field);
}

uint32_t InsertField(uint32_t mask, uint32_t insert, uint32_t base)
{
    // The insert is moved up to the lowest set bit of the mask: mask 0xF0, insert 5 and base 0x123
    // give 0x153. An empty mask must be caught first, because its 32 trailing zeros would make the
    // shift undefined.
    return mask == 0 ? base : ((insert << std::countr_zero(mask)) & mask) | (base & ~mask);
}

int64_t Divide(MathFunction function, int64_t dividend, int64_t divisor)
{
    if (function != MathFunction::Quotient && function != MathFunction::Remainder) {
        Fail("math function %u does not take integers", static_cast<uint32_t>(function));
    }
    // Quotient and remainder both answer a zero divisor with all ones in a dword. Division runs in
    // 64 bits, so the lowest int32_t divided by -1 gives 2^31 instead of overflowing. It truncates
    // towards zero: -7 by 2 gives -3, remainder -1.
    if (divisor == 0) {
        return 0xFFFFFFFF;
    }
    return function == MathFunction::Quotient ? dividend / divisor : dividend % divisor;
}

double RealMath(MathFunction function, double a, double b)
{
    switch (function) {
    case MathFunction::Inverse:
        return 1 / a;
    case MathFunction::Log:
        return std::log2(a);
    case MathFunction::Exp:
        return std::exp2(a);
    case MathFunction::Sqrt:
        return std::sqrt(a);
    case MathFunction::Rsq:
        return 1 / std::sqrt(a);
    case MathFunction::Sin:
        return std::sin(a);
    case MathFunction::Cos:
        return std::cos(a);
    case MathFunction::SinCos: // the cosine is the second result
        return std::sin(a);
    case MathFunction::Divide:
        return a / b;
    case MathFunction::Pow:
        // Going through the logarithm makes a negative base NaN whatever the exponent, and 0 to
        // the power 0 as well, where std::pow would give 1.
        return std::exp2(b * std::log2(a));
    default:
        Fail("math function %u does not take floats", static_cast<uint32_t>(function));
    }
}

} // namespace

// Keeps a reference to the instruction, which must outlive this object. One float source is enough
// to put the whole instruction on the real path; integer sources beside it are converted by Real.
CArithmetic::CArithmetic(const SInstruction& instruction, SFloatMode mode) : m_Instruction(instruction), m_Mode(mode)
{
    for (uint32_t i = 0; i < instruction.SourceCount; ++i) {
        m_OnReals |= IsFloat(instruction.Sources[i].DataType);
    }
}

// Decodes a source into 64 bits, where negating or taking the absolute value of a 32-bit number
// cannot overflow: the lowest int32_t becomes 2^31. Callers that need the 32-bit pattern must cut
// the number back themselves. With both modifiers the result is -|x|.
int64_t CArithmetic::Integer(uint32_t source, SValue value) const
{
    const SOperand& operand = m_Instruction.Sources[source];
    int64_t number = IsSigned(operand.DataType) ? int64_t{SignExtend(value.Bits, 8 * SizeOf(operand.DataType))}
                                                : int64_t{value.Dword()};
    if (operand.Absolute) {
        number = std::abs(number);
    }
    return operand.Negate ? -number : number;
}

double CArithmetic::Real(uint32_t source, SValue value) const
{
    const SOperand& operand = m_Instruction.Sources[source];
    if (!IsFloat(operand.DataType)) {
        // A negated or absolute integer wraps within its type before it is converted or compared.
        const auto bits = static_cast<uint64_t>(Integer(source, value));
        // An unsigned dword 1 under negation becomes 4294967295.0, not -1.0, and a signed byte
        // -128 stays -128.0.
        const uint32_t width = 8 * SizeOf(operand.DataType);
        return IsSigned(operand.DataType) ? SignExtend(bits, width) : static_cast<double>(bits & LowMask(width));
    }
    double number = operand.DataType == Type::DF ? std::bit_cast<double>(value.Bits) : AsFloat(value.Bits);
    // Denormals are flushed on the way in as well as on the way out. The flush keeps the sign of
    // the zero, so the negation after it still has a sign to turn.
    number = Flush(operand.Absolute ? std::fabs(number) : number, operand.DataType);
    return operand.Negate ? -number : number;
}

double CArithmetic::Flush(double value, Type type) const
{
    // Conversions are not preceded by the switch to kept denormals, and keep them regardless.
    const bool keeps = m_Mode.KeepsDoubleDenormals || m_Instruction.Operation == Opcode::Mov;
    // The threshold is the smallest normal number, which itself survives. A threshold of 0 flushes
    // nothing, as no magnitude is below it, and a NaN fails the comparison and passes through.
    // Single precision is flushed even in a mov.
    const double smallest =
        type != Type::DF ? std::numeric_limits<float>::min() : (keeps ? 0 : std::numeric_limits<double>::min());
    return std::fabs(value) < smallest ? std::copysign(0.0, value) : value;
}

// An intermediate result, in the precision that the instruction works in.
double CArithmetic::Round(double value) const
{
    return m_Instruction.UsesDoubles ? value : Flush(RoundToFloat(value, m_Mode.Round), Type::F);
}

// Stores the low bits of an exact 64-bit result. The caller must pass the number before it wraps,
// or saturation and the overflow test have nothing to detect. This and FromReal call each other,
// but only when the destination is of the other kind, so the calls end after one or two steps.
SLaneResult CArithmetic::FromInteger(int64_t value) const
{
    const Type type = m_Instruction.Destination.DataType;
    if (IsFloat(type)) {
        return FromReal(static_cast<double>(value));
    }
    SLaneResult result;
    result.Value.Bits = static_cast<uint64_t>(value);
    if (!m_Instruction.Saturate && m_Instruction.Test == Condition::None) {
        return result;
    }
    const SRange range = RangeOf(type);
    const int64_t clamped = std::clamp(value, range.Lowest, range.Highest);
    if (m_Instruction.Saturate) {
        result.Value.Bits = static_cast<uint64_t>(clamped);
    }
    // Overflow looks at the exact number, even if saturation has already replaced the stored one.
    // The other conditions look at what is stored: for an unsigned dword, 0xFFFFFFFF + 1 stores 0,
    // so Equal holds, and Overflow would hold too.
    if (m_Instruction.Test == Condition::Overflow) {
        result.Flag.Bits = clamped != value;
    } else if (m_Instruction.Test != Condition::None) {
        const uint32_t width = 8 * SizeOf(type);
        const uint64_t stored = result.Value.Bits & LowMask(width);
        result.Flag.Bits =
            Holds(m_Instruction.Test, IsSigned(type) ? SignExtend(stored, width) : static_cast<double>(stored), 0);
    }
    return result;
}

SLaneResult CArithmetic::FromReal(double value) const
{
    const Type type = m_Instruction.Destination.DataType;
    if (!IsFloat(type)) {
        const SRange range = RangeOf(type);
        // Clamping comes before the cast, which is undefined for numbers out of range, and a NaN
        // is replaced by 0 for the same reason. The cast truncates: for an unsigned byte, 300.7
        // gives 255 and 2.9 gives 2.
        const double clamped = std::clamp(value, static_cast<double>(range.Lowest), static_cast<double>(range.Highest));
        return FromInteger(std::isnan(value) ? 0 : static_cast<int64_t>(clamped));
    }
    if (m_Instruction.Saturate) {
        value = Saturate(value);
    }
    // Saturation comes before rounding and flushing, and the condition below is tested on the
    // final number. A result flushed to zero thus counts as equal to zero.
    value = Flush(type == Type::DF ? value : RoundToFloat(value, m_Mode.Round), type);
    SLaneResult result;
    result.Value.Bits = type == Type::DF ? std::bit_cast<uint64_t>(value) : FloatBits(static_cast<float>(value));
    if (m_Instruction.Test != Condition::None) {
        result.Flag.Bits = Holds(m_Instruction.Test, value, 0);
    }
    return result;
}

// Whatever NaN an operation meets or makes, single-precision arithmetic answers with one NaN of its own.
SLaneResult CArithmetic::FromArithmetic(double value) const
{
    constexpr uint32_t kCanonicalNaN = 0x7FFFFFFF;
    SLaneResult result = FromReal(value);
    // Tests the stored float, after conversion. An integer destination has already turned the NaN
    // into 0, and a double keeps the NaN it has. Moves call FromReal directly and so bypass this
    // replacement.
    if (m_Instruction.Destination.DataType == Type::F && std::isnan(AsFloat(result.Value.Bits))) {
        result.Value.Bits = kCanonicalNaN;
    }
    return result;
}

// Bit 0 of the answer is the outcome, and its mark is set if either operand has an unwritten bit.
// Select, Evaluate and the branches in flow control all decide through this.
SValue CArithmetic::Compare(SValue left, SValue right) const
{
    const double a = Real(0, left);
    const double b = Real(1, right);
    bool holds = Holds(m_Instruction.Test, a, b);
    // A NaN as the second operand makes cmpn hold for every condition but NotEqual: 1.0 less than
    // NaN is false for cmp and true for cmpn.
    if (m_Instruction.Operation == Opcode::Cmpn && std::isnan(b)) {
        holds = m_Instruction.Test != Condition::NotEqual;
    }
    // An integer is equal to itself whatever its bits, so comparing an operand with itself depends on no value.
    const SOperand& operand = m_Instruction.Sources[0];
    // Floats are left out because unwritten bits could form a NaN, which is not equal to itself.
    // The operands must match in full, modifiers included.
    if (!IsFloat(operand.DataType) && operand == m_Instruction.Sources[1]) {
        return {holds, 0};
    }
    return {holds, !left.IsWritten() || !right.IsWritten()};
}

SLaneResult CArithmetic::Move(uint32_t source, SValue value) const
{
    const SOperand& operand = m_Instruction.Sources[source];
    const Type type = m_Instruction.Destination.DataType;
    // A sel uses its condition to choose an operand, so there it must not push a float copy
    // through FromReal, which would flush denormals.
    const bool setsFlag = m_Instruction.Test != Condition::None && m_Instruction.Operation == Opcode::Mov;
    if (IsFloat(operand.DataType)) {
        if (operand.DataType != type || m_Instruction.Saturate || setsFlag) {
            return Tainted(FromReal(Real(source, value)), AllIfAny(value.Unwritten));
        }
        // A move between equal float types carries any bit pattern.
        const uint64_t sign = uint64_t{1} << (8 * SizeOf(type) - 1);
        // Modifiers touch the sign bit alone, so denormals and NaN payloads survive, and the
        // unwritten mask still fits bit for bit. Clearing before flipping yields -|x|: -1.0,
        // 0xBF800000, becomes 0x3F800000 with absolute and 0xBF800000 again with both.
        value.Bits = (operand.Absolute ? value.Bits & ~sign : value.Bits) ^ (operand.Negate ? sign : 0);
        return {value, {}, {}};
    }
    if (IsFloat(type)) {
        return Tainted(FromReal(Real(source, value)), AllIfAny(value.Unwritten));
    }
    // The source's mask can be reused only if each result bit is a copy of the same source bit or
    // a zero from unsigned widening. Widening a signed source copies its sign bit upwards, and a
    // modifier or saturation mixes bits, so there one unwritten bit marks the whole value.
    const bool bitForBit = !HasModifier(operand) && !m_Instruction.Saturate &&
                           (!IsSigned(operand.DataType) || SizeOf(type) <= SizeOf(operand.DataType));
    return Tainted(FromInteger(Integer(source, value)), bitForBit ? value.Unwritten : AllIfAny(value.Unwritten));
}

SLaneResult CArithmetic::Select(const SLaneInputs& inputs) const
{
    SValue takesFirst = inputs.Selector;
    if (m_Instruction.Test != Condition::None) {
        // A minimum or maximum prefers a number to a NaN.
        takesFirst = Compare(inputs.Sources[0], inputs.Sources[1]);
        // If the first source is the NaN, an ordered comparison fails and the second is taken
        // anyway, so only a NaN in the second needs this. With two NaNs the first is taken.
        takesFirst.Bits |= std::isnan(Real(1, inputs.Sources[1]));
        // The comparison sees both zeros as equal: Less would take the second, +0, and
        // GreaterEqual the first, -0. Both are turned round here. With +0 first, these two
        // conditions already choose as wanted.
        if (m_Mode.OrdersSignedZeros && IsNegativeZeroFirst(inputs)) {
            takesFirst.Bits = m_Instruction.Test == Condition::Less || m_Instruction.Test == Condition::LessEqual;
        }
    }
    const uint32_t chosen = takesFirst.Bits != 0 ? 0 : 1;
    // An unwritten choice marks the whole result. With a written one, the chosen operand keeps its
    // own marks, and under a predicate the operand not chosen leaves no trace.
    return Tainted(Move(chosen, inputs.Sources[chosen]), AllIfAny(takesFirst.Unwritten));
}

// Whether source 0 is -0 and source 1 is +0, as their modifiers leave them; a denormal is no zero here.
bool CArithmetic::IsNegativeZeroFirst(const SLaneInputs& inputs) const
{
    const auto zeroSign = [&](uint32_t source) -> std::optional<bool> {
        const SOperand& operand = m_Instruction.Sources[source];
        // Reads the raw bits instead of calling Real, which would have flushed a denormal to zero.
        // A source that is not a float zero yields nullopt, which equals neither true nor false,
        // so the test below fails.
        const float number = AsFloat(inputs.Sources[source].Bits);
        if (operand.DataType != Type::F || number != 0) {
            return std::nullopt;
        }
        return !operand.Absolute && std::signbit(number) != operand.Negate;
    };
    return zeroSign(0) == true && zeroSign(1) == false;
}

SLaneResult CArithmetic::Evaluate(const SLaneInputs& inputs) const
{
    const SValue first = inputs.Sources[0];
    switch (m_Instruction.Operation) {
    case Opcode::Mov:
        return Move(0, first);
    case Opcode::Sel:
        return Select(inputs);
    case Opcode::Cmp:
    case Opcode::Cmpn: {
        const SValue holds = Compare(first, inputs.Sources[1]);
        // The value is a mask of all ones or zero, while the flag keeps the single bit. If the
        // outcome is unknown, the entire mask is marked.
        return {{AllIfAny(holds.Bits), AllIfAny(holds.Unwritten)}, {}, holds};
    }
    // Both conversions take the half float as a bit pattern, whatever type its operand is given.
    case Opcode::F32To16:
        return {{FloatToHalf(static_cast<float>(Real(0, first)), m_Mode.Round), AllIfAny(first.Unwritten)}, {}, {}};
    case Opcode::F16To32: {
        // Only the low word is taken, so unwritten bits in the upper word do not mark the result.
        // Real is bypassed, which is why the negation is applied by hand.
        const SValue half = first.Field(0, 15);
        const float value = HalfToFloat(half.Dword());
        return Tainted(FromReal(m_Instruction.Sources[0].Negate ? -value : value), AllIfAny(half.Unwritten));
    }
    default:
        return m_OnReals ? EvaluateReals(inputs) : EvaluateIntegers(inputs);
    }
}

// The numbers go to IntegerResult at full width, so that FromInteger can see an overflow. The
// accumulator is worked out separately from the 32-bit patterns.
SLaneResult CArithmetic::EvaluateIntegers(const SLaneInputs& inputs) const
{
    const int64_t a = Integer(0, inputs.Sources[0]);
    const int64_t b = Integer(1, inputs.Sources[1]);
    SLaneResult result = FromInteger(IntegerResult(a, b, Integer(2, inputs.Sources[2])));
    const auto left = static_cast<uint32_t>(a);
    const auto right = static_cast<uint32_t>(b);
    switch (m_Instruction.Operation) {
    case Opcode::Mach:
        // The low half of the product, which is the same for signed and unsigned factors;
        // IntegerResult supplies the high half.
        result.Accumulator.Bits = left * right;
        break;
    case Opcode::Addc:
        result.Accumulator.Bits = left + right < left;
        // A carry shows as a wrapped sum smaller than its addend: 0xFFFFFFFF + 1 wraps to 0 and
        // gives 1. The borrow of subb is likewise 1 when left is below right, as in 3 - 5.
        break;
    case Opcode::Subb:
        result.Accumulator.Bits = left < right;
        break;
    default:
        break;
    }
    return Tainted(result, UnwrittenIntegerBits(inputs));
}

int64_t CArithmetic::IntegerResult(int64_t a, int64_t b, int64_t c) const
{
    const auto left = static_cast<uint32_t>(a);
    const auto right = static_cast<uint32_t>(b);
    const bool isSigned = IsSigned(m_Instruction.Sources[0].DataType);
    // Cuts a number back to 32 bits and reads it by the signedness of the first source, undoing
    // any growth from modifiers.
    const auto wrap = [isSigned](uint32_t bits) {
        return isSigned ? int64_t{static_cast<int32_t>(bits)} : int64_t{bits};
    };
    const auto product = [](int64_t x, int64_t y) {
        // Multiplies as unsigned because signed overflow is undefined; the low 64 bits are the
        // same either way.
        return static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y));
    };
    switch (m_Instruction.Operation) {
    case Opcode::Not:
        return ~a;
    case Opcode::And:
        return a & b;
    case Opcode::Or:
        return a | b;
    case Opcode::Xor:
        return a ^ b;
    case Opcode::Shl:
        return wrap(left << (right & kShiftMask));
    case Opcode::Shr:
        // Works on the 32-bit pattern and fills with zeros even for a signed source, while asr
        // fills with the sign even for an unsigned one. Only the low five bits of a count are
        // used, so 33 shifts by 1.
        return left >> (right & kShiftMask);
    case Opcode::Asr:
        return static_cast<int32_t>(left) >> (right & kShiftMask);
    case Opcode::Add:
    case Opcode::Addc:
        return a + b;
    case Opcode::Subb:
        return a - b;
    case Opcode::Mul:
        return product(a, b);
    case Opcode::Mac:
        return product(a, b) + c;
    case Opcode::Mach:
        // For two unsigned factors of 0xFFFFFFFF the product is 0xFFFFFFFE00000001; the low dword
        // of this result is 0xFFFFFFFE, and the accumulator gets 1.
        return product(wrap(left), wrap(right)) >> 32;
    case Opcode::Math:
        return Divide(static_cast<MathFunction>(m_Instruction.Function), wrap(left), wrap(right));
    case Opcode::Lzd:
        return std::countl_zero(left);
    case Opcode::Cbit:
        return std::popcount(left);
    case Opcode::Bfrev:
        return ReverseBits(left);
    case Opcode::Fbl:
        return left == 0 ? kNoBitFound : std::countr_zero(left);
    case Opcode::Fbh: {
        // Inverting a negative number turns the search for a set bit into one for the first bit
        // that differs from the sign: 0xFFFFFFF0 becomes 0xF and gives 28, counted from the top.
        // Signed 0 and -1 have no such bit.
        const uint32_t differing = wrap(left) < 0 ? ~left : left;
        return differing == 0 ? kNoBitFound : std::countl_zero(differing);
    }
    case Opcode::Bfe:
        return ExtractField(left & kShiftMask, right & kShiftMask, wrap(static_cast<uint32_t>(c)), isSigned);
    case Opcode::Bfi1:
        // The first source is the width and the second the offset: 4 and 8 give 0xF00. A width of
        // 32 is masked to 0 and gives an empty mask, for which InsertField returns its base.
        return static_cast<uint32_t>(LowMask(left & kShiftMask) << (right & kShiftMask));
    case Opcode::Bfi2:
        return InsertField(left, right, static_cast<uint32_t>(c));
    default:
        Fail("the instruction does not take integers");
    }
}

// Logic and shifts are followed bit by bit, because kernels edit fields of headers and flags that are partly written.
uint64_t CArithmetic::UnwrittenIntegerBits(const SLaneInputs& inputs) const
{
    const auto& [a, b, c] = inputs.Sources;
    const uint64_t any = a.Unwritten | b.Unwritten | c.Unwritten;
    const SOperand& left = m_Instruction.Sources[0];
    const SOperand& right = m_Instruction.Sources[1];
    // Modifiers, saturation and conversion to float let one bit influence all others, so the
    // result is marked whole or not at all.
    if (any == 0 || HasModifier(left) || HasModifier(right) || m_Instruction.Saturate ||
        IsFloat(m_Instruction.Destination.DataType)) {
        return AllIfAny(any);
    }
    // Masks are widened just like the values: if the sign bit of a signed word is unwritten,
    // 0x8000, the bits copied from it are too, 0xFFFF8000.
    const auto widen = [](const SOperand& operand, uint64_t bits) {
        return IsSigned(operand.DataType) ? static_cast<uint32_t>(SignExtend(bits, 8 * SizeOf(operand.DataType)))
                                          : static_cast<uint32_t>(bits);
    };
    const uint32_t leftBits = widen(left, a.Bits);
    const uint32_t rightBits = widen(right, b.Bits);
    const uint32_t leftUnwritten = widen(left, a.Unwritten);
    const uint32_t rightUnwritten = widen(right, b.Unwritten);
    const uint32_t either = leftUnwritten | rightUnwritten;
    const bool countIsWritten = (rightUnwritten & kShiftMask) == 0;
    switch (m_Instruction.Operation) {
    case Opcode::Not:
    case Opcode::Xor:
        return either;
    case Opcode::And:
        // A written 0 on one side settles the bit whatever the other side holds. With left a
        // written 0xFF and right wholly unwritten, only bits 0 to 7 stay marked. For or, a written
        // 1 settles it in the same way.
        return either & (leftBits | leftUnwritten) & (rightBits | rightUnwritten);
    case Opcode::Or:
        return either & (~leftBits | leftUnwritten) & (~rightBits | rightUnwritten);
    case Opcode::Fbl: // the bits above the lowest one that is known to be set do not matter
        // With bit 3 known to be set and 0xF0 unwritten, 4 < 3 is false and the answer 3 stands;
        // with bit 1 unwritten it would be marked.
        return AllIfAny(std::countr_zero(leftUnwritten) < std::countr_zero(leftBits & ~leftUnwritten));
    case Opcode::Shl:
        // The marks move with the bits, and the zeros shifted in count as written. If one of the
        // five count bits is unwritten, any bit could land anywhere.
        return countIsWritten ? leftUnwritten << (rightBits & kShiftMask) : kAll;
    case Opcode::Shr:
        return countIsWritten ? leftUnwritten >> (rightBits & kShiftMask) : kAll;
    // The bits of a sum or product below the lowest unwritten one are sound.
    case Opcode::Add:
    case Opcode::Mul:
        // Carries only travel upwards. If bit 4 is the lowest unwritten one, 0 - 0x10 marks it and
        // all above, and bits 0 to 3 stay sound.
        return either | (0 - either);
    default:
        return kAll;
    }
}

SLaneResult CArithmetic::EvaluateReals(const SLaneInputs& inputs) const
{
    const auto& [a, b, c] = inputs.Sources;
    const uint32_t count = m_Instruction.SourceCount;
    // With fewer than three sources the third value is the accumulator of a mac; no operand
    // describes it, so it is read as a plain float without modifiers.
    const double third = count == 3 ? Real(2, c) : AsFloat(c.Bits);
    const double value = RealResult(Real(0, a), count > 1 ? Real(1, b) : 0, third);
    SLaneResult result = FromArithmetic(value);
    if (WritesCosine(m_Instruction)) {
        // Only the value is taken over, so the flag remains that of the sine.
        result.Cosine = FromArithmetic(std::cos(Real(0, a))).Value;
    }
    // All three inputs count, used or not, so a caller must leave unused ones without marks.
    return Tainted(result, AllIfAny(a.Unwritten | b.Unwritten | c.Unwritten));
}

double CArithmetic::RealResult(double a, double b, double c) const
{
    constexpr double kLargestFraction = 1 - 0x1p-24;
    switch (m_Instruction.Operation) {
    case Opcode::Add:
        return a + b;
    case Opcode::Mul:
        return a * b;
    case Opcode::Mac:
        // The product is rounded before the addition, as it would be in two separate steps; a
        // fused operation could differ in the last bit. Mad and lrp round their inner results for
        // the same reason.
        return Round(a * b) + c;
    case Opcode::Mad:
        return a + Round(b * c);
    case Opcode::Lrp:
        // Source 0 is the weight of source 1: 0.25, 8 and 4 give 2 + 3 = 5.
        return Round(a * b) + Round(Round(1 - a) * c);
    case Opcode::Frc:
        // For a tiny negative number such as -1e-10 the difference lies so close to 1 that
        // rounding to a float would give 1. The cap is the largest float below 1, and a NaN passes
        // through std::min as its first argument.
        return std::min(a - std::floor(a), kLargestFraction);
    case Opcode::Rndu:
        return std::ceil(a);
    case Opcode::Rndd:
        return std::floor(a);
    case Opcode::Rnde:
        // Follows the host's rounding mode, by default to nearest with ties to even: 2.5 gives 2
        // and 3.5 gives 4.
        return std::nearbyint(a);
    case Opcode::Rndz:
        return std::trunc(a);
    case Opcode::Math:
        return RealMath(static_cast<MathFunction>(m_Instruction.Function), a, b);
    default:
        Fail("the instruction does not take floats");
    }
}

SLaneResult CArithmetic::SumOfProducts(std::span<const SValue> left, std::span<const SValue> right) const
{
    if (!m_OnReals) {
        Fail("the instruction does not take integers");
    }
    // Starting from -0 keeps the sign of a sum whose terms are all -0; starting from +0 would turn
    // it into +0.
    double sum = -0.0;
    uint64_t unwritten = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        // A term without a second factor is the constant of a plane equation.
        const bool hasFactor = i < right.size();
        // Each product and each partial sum is rounded, so the order of the terms can change the
        // result. The left values share the type and modifiers of source 0, the right ones those
        // of source 1. Left p, q, r with right x, y gives p * x + q * y + r.
        sum = Round(sum + Round(Real(0, left[i]) * (hasFactor ? Real(1, right[i]) : 1)));
        unwritten |= left[i].Unwritten | (hasFactor ? right[i].Unwritten : 0);
    }
    return Tainted(FromArithmetic(sum), AllIfAny(unwritten));
}

} // namespace Host::Gpu
