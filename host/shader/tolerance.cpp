/*
 * Decides whether a result agrees with the reference interpreter's. ToleranceOf chooses a kind of
 * comparison and its bounds for an opcode, Matches applies them to the components in a mask, and
 * ToString prints a vector for the message.
 */
#include "host/shader/tolerance.h"

#include "host/shader/arithmetic.h"

#include <cmath>
#include <cstdio>

namespace Host::Shader {
namespace {

// Equality already takes -0 for +0; NaNs never compare equal, so they are paired whatever their
// bits.
bool IsSame(double expected, double actual)
{
    return expected == actual || (std::isnan(expected) && std::isnan(actual));
}

// Consecutive floats have consecutive ranks.
int64_t Rank(float value)
{
    // Negative floats get the negated rank of their magnitude, so both zeros rank 0 and distances
    // across zero count correctly. In 32 bits the distance between large values of opposite sign
    // would overflow.
    return (value < 0 ? -1 : 1) * int64_t{Bits(std::fabs(value))};
}

bool IsNear(float expected, float actual, const STolerance& tolerance)
{
    if (IsSame(expected, actual)) {
        return true;
    }
    // Without this, infinity would lie one rank from the largest finite float and pass a bound of
    // 1 ulp.
    if (!std::isfinite(expected) || !std::isfinite(actual)) {
        return false;
    }
    const double error = std::fabs(double{expected} - actual);
    // One bound is enough. Near zero a tiny error spans very many ulps, and there the absolute
    // bound decides.
    return std::abs(Rank(expected) - Rank(actual)) <= tolerance.Ulps || error <= tolerance.Absolute ||
           error <= tolerance.Relative * std::fabs(expected);
}

bool IsHalfNaN(uint32_t bits)
{
    // The first test ignores the sign and excludes infinity, 0x7C00. The second requires a clear
    // upper half: 0xFE00 is a NaN, 0x17E00 is not.
    return (bits & 0x7FFF) > 0x7C00 && bits <= 0xFFFF;
}

bool MatchesAt(const Vector& expected, const Vector& actual, const STolerance& tolerance, size_t i)
{
    switch (tolerance.Kind) {
    case Comparison::Untyped:
        if (!IsFloatOperationResult(expected[i]) || !IsFloatOperationResult(actual[i])) {
            return expected[i] == actual[i];
        }
        return IsNear(AsFloat(expected[i]), AsFloat(actual[i]), tolerance);
    case Comparison::Half:
        return expected[i] == actual[i] || (IsHalfNaN(expected[i]) && IsHalfNaN(actual[i]));
    case Comparison::Float:
        // Flushing both sides first lets a denormal match a zero.
        return IsNear(FlushDenormal(AsFloat(expected[i])), FlushDenormal(AsFloat(actual[i])), tolerance);
    case Comparison::Double:
        // x and y both lead to the first double, z and w to the second, so one component in the
        // mask checks its whole double.
        return IsSame(DoubleAt(expected, i / 2), DoubleAt(actual, i / 2));
    default:
        return expected[i] == actual[i];
    }
}

} // namespace

// Zeros, infinities and quiet NaNs pass. The integer 1 has the bits of a denormal and fails, as
// does 0x7F800001, a signalling NaN.
bool IsFloatOperationResult(uint32_t bits)
{
    constexpr uint32_t kExponent = 0x7F800000, kQuiet = 0x00400000, kFraction = 0x007FFFFF;
    const uint32_t exponent = bits & kExponent, fraction = bits & kFraction;
    const bool isDenormal = exponent == 0 && fraction != 0;
    const bool isSignallingNaN = exponent == kExponent && fraction != 0 && (fraction & kQuiet) == 0;
    return !isDenormal && !isSignallingNaN;
}

STolerance ToleranceOf(Opcode opcode)
{
    using enum Opcode;
    constexpr Comparison kFloat = Comparison::Float;
    switch (opcode) {
    case Add:
    case Mul:
    case Frc:
        return {kFloat, 1};
    case Mad:
    case Sqrt:
    case Rsq:
    case Dp2:
        return {kFloat, 2};
    case Div:
    case Dp3:
        return {kFloat, 3};
    case Dp4:
        return {kFloat, 4};
    case Exp:
    case Rcp:
        return {kFloat, 0, 0, 0x1p-21};
    case Log:
        // Near an input of 1 the logarithm approaches zero and the relative bound vanishes, so the
        // absolute one is needed.
        return {kFloat, 0, 0x1p-21, 0x1p-21};
    case SinCos:
        return {kFloat, 0, 0.0008};
    case F32ToF16:
        return {Comparison::Half};
    case DMov:
    case DMovC:
        // The default is bitwise: a move must carry every bit, even a NaN's.
        return {};
    default:
        break;
    }
    // The first destination's type decides for the whole instruction. Float results get zero
    // bounds here, so they must be equal apart from NaNs, zeros and denormals. Untyped is never
    // returned; a caller has to choose it.
    const std::string_view results = InfoOf(opcode).Destinations;
    return {results.starts_with(static_cast<char>(ValueType::Float))    ? kFloat
            : results.starts_with(static_cast<char>(ValueType::Double)) ? Comparison::Double
                                                                        : Comparison::Bitwise};
}

// Bit i of the mask selects component i, and an empty mask matches anything.
bool Matches(const Vector& expected, const Vector& actual, const STolerance& tolerance, uint32_t mask)
{
    for (size_t i = 0; i < 4; ++i) {
        if ((mask >> i & 1) && !MatchesAt(expected, actual, tolerance, i)) {
            return false;
        }
    }
    return true;
}

std::string ToString(const Vector& value)
{
    std::string text;
    for (const uint32_t bits : value) {
        char component[48];
        // Nine significant digits tell any two floats apart.
        std::snprintf(component, sizeof component, "0x%08X (%.9g)", bits, AsFloat(bits));
        text.append(text.empty() ? "" : ", ").append(component);
    }
    return text;
}

} // namespace Host::Shader
