/*
 * Computes the results of shader arithmetic on the CPU, from raw 32-bit register components.
 * Evaluate sends dot products and double instructions to functions that see whole vectors, and
 * runs the rest one component at a time through EvaluateComponent, which passes on to
 * EvaluateFloat what it does not handle. Modifiers, saturation and the alignment to a write mask
 * are separate steps for the caller. Floats are computed in double precision, with denormals
 * flushed on the way in and out. Evaluate and AlignToMask test ranges of Opcode, so they depend on
 * the order of its enumerators.
 */
#include "host/shader/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Host::Shader {
namespace {

using enum Opcode;
using Pair = std::array<uint32_t, 2>;

constexpr uint32_t kSign = 0x80000000;
constexpr uint32_t kTrue = 0xFFFFFFFF;
constexpr uint32_t kNotFound = 0xFFFFFFFF;

uint32_t Truth(bool value)
{
    return value ? kTrue : 0;
}
double Widen(uint32_t bits)
{
    return FlushDenormal(AsFloat(bits));
}

// A sum, product, quotient or root of floats that is made in double precision rounds to the correct float.
uint32_t Narrow(double value)
{
    // The flush has to follow the cast: 0x1p-130 is an ordinary number as a double and becomes a
    // denormal only as a float.
    return Bits(FlushDenormal(static_cast<float>(value)));
}
uint32_t Product(uint32_t a, uint32_t b)
{
    return Narrow(Widen(a) * Widen(b));
}
uint32_t Sum(uint32_t a, uint32_t b)
{
    return Narrow(Widen(a) + Widen(b));
}

// The other operand wins over a NaN, and -0 is the lesser zero.
double Least(double a, double b)
{
    // With a NaN in b both comparisons are false and a is returned, so only two NaNs give a NaN.
    return std::isnan(a) || b < a || (a == b && std::signbit(b)) ? b : a;
}
double Greatest(double a, double b)
{
    // Negating both ways carries the rule for zeros over: of -0 and +0 this returns +0.
    return -Least(-a, -b);
}
double Clamp01(double value)
{
    // A NaN fails the comparison and becomes 0.
    return value > 0 ? std::min(value, 1.0) : 0.0;
}

uint32_t ToInteger(double value, double least, double greatest)
{
    // The clamp comes before the cast because converting a double that is out of range is
    // undefined. The step through int64_t holds both ranges: -1.5 becomes -1 and so 0xFFFFFFFF,
    // and 5e9 with the unsigned bounds gives 0xFFFFFFFF too.
    return std::isnan(value) ? 0 : static_cast<uint32_t>(static_cast<int64_t>(std::clamp(value, least, greatest)));
}

// Rounds toward zero, so no finite value becomes infinite.
uint32_t ToHalf(uint32_t bits)
{
    constexpr uint32_t kInfinity = 0x7C00, kNaN = 0x7FFF;
    const uint32_t sign = (bits & kSign) >> 16;
    const double magnitude = std::fabs(Widen(bits));
    if (!std::isfinite(magnitude)) {
        return sign | (std::isnan(magnitude) ? kNaN : kInfinity);
    }
    // Below the least normal half the bits count steps of 0x1p-24, so 0x1p-15 gives 0x200.
    if (magnitude < 0x1p-14) {
        return sign | static_cast<uint32_t>(magnitude * 0x1p24);
    }
    // The shift drops 13 fraction bits and the subtraction moves the exponent's bias from 127 to
    // 15: 1.0 is 0x3F800000, then 0x1FC00, less 0x1C000 is 0x3C00. Larger values stop at 0x7BFF,
    // the greatest finite half.
    return sign | std::min(((bits & ~kSign) >> 13) - ((127 - 15) << 10), kInfinity - 1);
}

uint32_t FromHalf(uint32_t half)
{
    const int exponent = half >> 10 & 31;
    const uint32_t fraction = half & 1023;
    // 1024 + fraction includes the implied leading bit, scaled by 2 to the 10th, hence 25 as 15 +
    // 10: 0x3C00 has exponent 15 and gives 1024 * 2^-10 = 1. A denormal half is a normal float, so
    // Narrow keeps it.
    const double magnitude = exponent == 31  ? (fraction ? NAN : INFINITY)
                             : exponent == 0 ? fraction * 0x1p-24
                                             : std::ldexp(1024 + fraction, exponent - 25);
    return Narrow(half & 0x8000 ? -magnitude : magnitude);
}

uint32_t FirstBitFromTop(uint32_t value)
{
    // The position counts from the top bit, so the value 1 gives 31.
    return value ? static_cast<uint32_t>(std::countl_zero(value)) : kNotFound;
}

uint32_t Reverse(uint32_t value)
{
    uint32_t reversed = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        reversed |= (value >> bit & 1) << (31 - bit);
    }
    return reversed;
}

// T decides how the field is filled up: a signed T copies the field's top bit, an unsigned one
// brings in zeros. Width 4 and offset 4 of 0xF0 give 0xF unsigned and 0xFFFFFFFF signed. Width and
// offset must be below 32, which the callers ensure.
template <class T>
uint32_t Extract(uint32_t width, uint32_t offset, uint32_t value)
{
    // A width of 0 would make the last shift one of 32 bits, which is undefined.
    if (width == 0) {
        return 0;
    }
    // A field that would reach past bit 31 ends there, which also keeps the left shift from going
    // negative.
    width = std::min(width, 32 - offset);
    return static_cast<uint32_t>(static_cast<T>(value << (32 - width - offset)) >> (32 - width));
}

uint32_t Insert(uint32_t width, uint32_t offset, uint32_t field, uint32_t base)
{
    // Width 8 and offset 8 give the mask 0xFF00, so the field 0xAB in the base 0x11223344 makes
    // 0x1122AB44. A width of 0 leaves the base as it is.
    const uint32_t mask = ((1u << width) - 1) << offset;
    return (field << offset & mask) | (base & ~mask);
}

// Each byte of the reference that is not zero adds its distance from the same byte of the source; the sum wraps as
// integer additions do.
uint32_t MaskedByteDifferenceSum(uint32_t reference, uint32_t source, uint32_t accumulator)
{
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const auto referenceByte = static_cast<int32_t>(reference >> shift & 0xFF);
        const auto sourceByte = static_cast<int32_t>(source >> shift & 0xFF);
        // For the reference 0x0A05 and the source 0x01020304 the two low bytes add 1 and 7, and
        // the two zero bytes add nothing.
        if (referenceByte != 0) {
            accumulator += static_cast<uint32_t>(std::abs(referenceByte - sourceByte));
        }
    }
    return accumulator;
}

Pair HighAndLow(uint64_t value)
{
    return {static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
}

// Only SinCos fills the second value; for the others it stays 0.
Pair EvaluateFloat(Opcode opcode, uint32_t a, uint32_t b, uint32_t c)
{
    const double x = Widen(a), y = Widen(b);
    switch (opcode) {
    case Add:
        return {Sum(a, b)};
    case Mul:
        return {Product(a, b)};
    case Mad:
        // Rounds after the product and again after the sum, so it can differ from a fused
        // multiply-add in the last bit.
        return {Sum(Product(a, b), c)};
    case Div:
        return {Narrow(x / y)};
    case Min:
        return {Narrow(Least(x, y))};
    case Max:
        return {Narrow(Greatest(x, y))};
    case Eq:
        return {Truth(x == y)};
    case Ne:
        // With a NaN this one is true, while the other comparisons are false.
        return {Truth(x != y)};
    case Lt:
        return {Truth(x < y)};
    case Ge:
        return {Truth(x >= y)};
    case Exp:
        return {Narrow(std::exp2(x))};
    case Log:
        return {Narrow(std::log2(x))};
    case Rcp:
        return {Narrow(1 / x)};
    case Rsq:
        return {Narrow(1 / std::sqrt(x))};
    case Sqrt:
        return {Narrow(std::sqrt(x))};
    case SinCos:
        return {Narrow(std::sin(x)), Narrow(std::cos(x))};
    case Frc:
        // For a tiny negative x such as -1e-10 the difference would round to 1.0 as a float; the
        // limit is the greatest float below 1.
        return {Narrow(std::min(x - std::floor(x), 1 - 0x1p-24))};
    case RoundNe:
        // Under the default rounding mode halves go to the even neighbour, so 2.5 becomes 2.
        return {Narrow(std::nearbyint(x))};
    case RoundNi:
        return {Narrow(std::floor(x))};
    case RoundPi:
        return {Narrow(std::ceil(x))};
    case RoundZ:
        return {Narrow(std::trunc(x))};
    case FToI:
        return {ToInteger(x, INT32_MIN, INT32_MAX)};
    case FToU:
        return {ToInteger(x, 0, UINT32_MAX)};
    case F32ToF16:
        return {ToHalf(a)};
    default:
        throw CShaderError(std::string(InfoOf(opcode).Name) + " is not arithmetic");
    }
}

Pair EvaluateComponent(Opcode opcode, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // The signed views of the same bits, for the instructions whose result depends on the sign.
    const auto i = static_cast<int32_t>(a), j = static_cast<int32_t>(b);
    switch (opcode) {
    case Mov:
        return {a};
    case MovC:
        return {a ? b : c};
    case SwapC:
        // The first value goes to the first destination, so a condition that is not zero hands
        // over c and then b.
        return a ? Pair{c, b} : Pair{b, c};
    case And:
        return {a & b};
    case Or:
        return {a | b};
    case Xor:
        return {a ^ b};
    case Not:
        return {~a};
    case INeg:
        return {0 - a};
    case IAdd:
        return {a + b};
    case IMad:
    case UMad:
        return {a * b + c};
    case IMul:
        // Widened before the multiplication, so the high half is not lost.
        return HighAndLow(static_cast<uint64_t>(int64_t{i} * j));
    case UMul:
        return HighAndLow(uint64_t{a} * b);
    case UDiv:
        // Division by zero yields all ones for both quotient and remainder instead of undefined
        // behaviour.
        return b ? Pair{a / b, a % b} : Pair{kTrue, kTrue};
    case UAddC:
        // A wrapped sum is less than its operand: 0xFFFFFFFF + 1 is 0 with a carry of 1. The carry
        // is 1, not kTrue.
        return {a + b, a + b < a};
    case USubB:
        return {a - b, a < b};
    case IMin:
        return {i < j ? a : b};
    case IMax:
        return {i > j ? a : b};
    case UMin:
        return {std::min(a, b)};
    case UMax:
        return {std::max(a, b)};
    case IEq:
        return {Truth(a == b)};
    case INe:
        return {Truth(a != b)};
    case ILt:
        return {Truth(i < j)};
    case IGe:
        return {Truth(i >= j)};
    case ULt:
        return {Truth(a < b)};
    case UGe:
        return {Truth(a >= b)};
    case IShl:
        // Only the low five bits of the count matter, so 33 shifts by 1; C++ leaves shifts of 32
        // or more undefined.
        return {a << b % 32};
    case IShr:
        return {static_cast<uint32_t>(i >> b % 32)};
    case UShr:
        return {a >> b % 32};
    case IToF:
        // A double holds a 32-bit integer exactly, so the value is rounded only once.
        return {Narrow(i)};
    case UToF:
        return {Narrow(a)};
    case F16ToF32:
        return {FromHalf(a)};
    case CountBits:
        return {static_cast<uint32_t>(std::popcount(a))};
    case FirstBitHi:
        return {FirstBitFromTop(a)};
    case FirstBitShi:
        // For a negative number this finds the first 0 below the sign bits, so -1 has none and
        // gives kNotFound.
        return {FirstBitFromTop(i < 0 ? ~a : a)};
    case FirstBitLo:
        return {a ? static_cast<uint32_t>(std::countr_zero(a)) : kNotFound};
    case Bfrev:
        return {Reverse(a)};
    case UBfe:
        return {Extract<uint32_t>(a % 32, b % 32, c)};
    case IBfe:
        return {Extract<int32_t>(a % 32, b % 32, c)};
    case Bfi:
        return {Insert(a % 32, b % 32, c, d)};
    case Msad:
        return {MaskedByteDifferenceSum(a, b, c)};
    default:
        return EvaluateFloat(opcode, a, b, c);
    }
}

Vector DotProduct(const Vector& a, const Vector& b, size_t length)
{
    // Rounds after every product and sum, from x onwards; another order could change the last
    // bits.
    uint32_t sum = Product(a[0], b[0]);
    for (size_t i = 1; i < length; ++i) {
        sum = Sum(sum, Product(a[i], b[i]));
    }
    return {sum, sum, sum, sum};
}

Vector EvaluateDouble(Opcode opcode, const std::array<Vector, 4>& sources)
{
    const auto& [a, b, c, unused] = sources;
    const auto doubles = [&](auto operation) {
        return Doubles(operation(DoubleAt(sources[0], 0), DoubleAt(sources[1], 0)),
                       operation(DoubleAt(sources[0], 1), DoubleAt(sources[1], 1)));
    };
    const auto compare = [&](auto relation) {
        // The two truths land in x and y; AlignToMask moves them to the components that are
        // written.
        return Vector{Truth(relation(DoubleAt(sources[0], 0), DoubleAt(sources[1], 0))),
                      Truth(relation(DoubleAt(sources[0], 1), DoubleAt(sources[1], 1)))};
    };
    switch (opcode) {
    case DAdd:
        return doubles(std::plus());
    case DMul:
        return doubles(std::multiplies());
    case DMin:
        return doubles(Least);
    case DMax:
        return doubles(Greatest);
    case DEq:
        return compare(std::equal_to());
    case DNe:
        return compare(std::not_equal_to());
    case DLt:
        return compare(std::less());
    case DGe:
        return compare(std::greater_equal());
    case DMovC:
        // One 32-bit condition chooses a whole double: x for the pair xy, y for the pair zw.
        return {(a[0] ? b : c)[0], (a[0] ? b : c)[1], (a[1] ? b : c)[2], (a[1] ? b : c)[3]};
    case DToF:
        return {Narrow(DoubleAt(a, 0)), Narrow(DoubleAt(a, 1))};
    case FToD:
        return Doubles(Widen(a[0]), Widen(a[1]));
    default:
        // What else lies between DAdd and FToD passes its first source on unchanged.
        return a;
    }
}

} // namespace

Vector Doubles(double xy, double zw)
{
    // On a little-endian host the low word comes first, so 1.0 is 0 in x and 0x3FF00000 in y.
    // ApplyModifier relies on this for the sign.
    return std::bit_cast<Vector>(std::array{xy, zw});
}
double DoubleAt(const Vector& value, size_t index)
{
    return std::bit_cast<std::array<double, 2>>(value)[index];
}
float FlushDenormal(float value)
{
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
}

AluResult Evaluate(Opcode opcode, std::span<const Vector> sources)
{
    // Sources that an instruction lacks read as zero, so the functions below can take four in any
    // case.
    std::array<Vector, 4> in = {};
    std::ranges::copy(sources.first(std::min(sources.size(), in.size())), in.begin());
    if (opcode >= Dp2 && opcode <= Dp4) {
        return {DotProduct(in[0], in[1], opcode == Dp2 ? 2 : opcode == Dp3 ? 3 : 4)};
    }
    if (opcode >= DAdd && opcode <= FToD) {
        return {EvaluateDouble(opcode, in)};
    }
    AluResult result;
    for (size_t i = 0; i < 4; ++i) {
        const Pair pair = EvaluateComponent(opcode, in[0][i], in[1][i], in[2][i], in[3][i]);
        result[0][i] = pair[0];
        result[1][i] = pair[1];
    }
    return result;
}

Vector AlignToMask(Opcode opcode, const Vector& result, uint32_t mask)
{
    // These results are packed into x and y and need moving; others already sit in their own
    // components.
    if (opcode != DToF && (opcode < DEq || opcode > DNe)) {
        return result;
    }
    Vector aligned = {};
    for (size_t i = 0, next = 0; i < 4; ++i) {
        if (mask >> i & 1) {
            // With the mask yw, the first result goes to y and the second to w, and x and z stay
            // 0.
            aligned[i] = result[next++];
        }
    }
    return aligned;
}

Vector ApplyModifier(Vector value, Modifier modifier, ValueType type)
{
    const bool absolute = modifier == Modifier::Absolute || modifier == Modifier::NegatedAbsolute;
    const bool negate = modifier == Modifier::Negate || modifier == Modifier::NegatedAbsolute;
    for (size_t i = 0; i < 4; ++i) {
        if (type == ValueType::Signed || type == ValueType::Unsigned) {
            // Negates when exactly one of the two holds: -5 turns to 5 for Absolute and stays -5
            // for NegatedAbsolute, which turns 5 to -5. 0x80000000 is its own negation.
            value[i] = (absolute && (value[i] & kSign)) != negate ? 0 - value[i] : value[i];
        } else if (type != ValueType::Double || i % 2 == 1) {
            // The sign is cleared before it is flipped, so NegatedAbsolute always sets it. For a
            // double only the odd components hold a sign, and the low words stay untouched.
            value[i] = (value[i] & ~(absolute ? kSign : 0)) ^ (negate ? kSign : 0);
        }
    }
    return value;
}

// Types other than Double are treated as floats.
Vector Saturate(Vector value, ValueType type)
{
    if (type == ValueType::Double) {
        return Doubles(Clamp01(DoubleAt(value, 0)), Clamp01(DoubleAt(value, 1)));
    }
    for (uint32_t& component : value) {
        component = Narrow(Clamp01(Widen(component)));
    }
    return value;
}

// Returns the value that memory is to hold afterwards, not the old one, for the Imm forms too.
// Only the compare forms use second.
uint32_t EvaluateAtomic(Opcode opcode, uint32_t memory, uint32_t first, uint32_t second)
{
    const auto combine = [&](Opcode operation) { return EvaluateComponent(operation, memory, first, 0, 0)[0]; };
    switch (opcode) {
    case AtomicAnd:
    case ImmAtomicAnd:
        return combine(And);
    case AtomicOr:
    case ImmAtomicOr:
        return combine(Or);
    case AtomicXor:
    case ImmAtomicXor:
        return combine(Xor);
    case AtomicIAdd:
    case ImmAtomicIAdd:
        return combine(IAdd);
    case AtomicIMax:
    case ImmAtomicIMax:
        return combine(IMax);
    case AtomicIMin:
    case ImmAtomicIMin:
        return combine(IMin);
    case AtomicUMax:
    case ImmAtomicUMax:
        return combine(UMax);
    case AtomicUMin:
    case ImmAtomicUMin:
        return combine(UMin);
    case AtomicCmpStore:
    case ImmAtomicCmpExch:
        // When the comparison fails, the old value is returned and so storing it changes nothing.
        return memory == first ? second : memory;
    case ImmAtomicExch:
        return first;
    default:
        throw CShaderError(std::string(InfoOf(opcode).Name) + " is not atomic");
    }
}

Vector EvaluateDerivative(Opcode opcode, const std::array<Vector, 4>& quad, size_t pixel)
{
    // Pixels of the quad are numbered along x first, so the neighbour in x is 1 away and the one
    // in y is 2.
    const size_t step = opcode == DerivRtx || opcode == DerivRtxCoarse || opcode == DerivRtxFine ? 1 : 2;
    // The fine forms start in the pixel's own row or column: for pixel 3 in x, 3 & ~1 is 2, so the
    // result is pixel 3 less pixel 2. The others take the difference from pixel 0 for the whole
    // quad.
    const size_t from = opcode == DerivRtxFine || opcode == DerivRtyFine ? pixel & ~step : 0;
    Vector difference;
    for (size_t i = 0; i < 4; ++i) {
        difference[i] = Sum(quad[from + step][i], quad[from][i] ^ kSign);
    }
    return difference;
}

} // namespace Host::Shader
