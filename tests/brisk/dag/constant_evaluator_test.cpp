/*
 * Folds single quads whose sources are constants and compares the words that come out with a plain
 * C++ model, with answers worked out by hand, or with the helper routine for the same opcode.
 * SEvaluation owns the folder, the quad and the values of one fold: a test sets the source lanes,
 * and also the extra operands or linked users where the operation needs them, and then calls Run,
 * which returns the outcome as an SFold. Values travel as raw bits, so signed zeros and NaN
 * payloads count in the comparisons. The single-precision arithmetic models flush denormals, while
 * the double models keep them.
 */
#include "brisk/dag/constant_evaluator.h"

#include "brisk/dag/const_val.h"
#include "brisk/dag/constant_folders.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/compile_options.h"
#include "encoder/runtime/helper_call_descriptors.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace WGFShaderCompiler {
namespace {

using WGFShaderCompilerEncoder::HelperCallColumn;
using Words = std::array<uint32_t, 4>;

// What one call of the evaluator left behind.
struct SFold {
    // The evaluator's return value. True does not mean that the quad became a constant: QOP_DP3,
    // for instance, is reported as handled and keeps its opcode.
    bool Handled;
    // The quad's opcode after the call: a load such as QOP_LOAD_INT if it was folded, otherwise
    // the opcode it was given.
    uint32_t Opcode;
    // The words of operand 1, where a folded quad keeps its immediate. The scalar form's tests
    // look at word 0, or at words 0 and 1 for a double.
    Words Result;
};

// One quad of the flavour with the sources' lanes, folded.
struct SEvaluation {
    // The flag picks folder and quad together, and the folder creates the values, so the three
    // agree on the number of lanes.
    explicit SEvaluation(bool packed, HelperCallColumn column = HelperCallColumn::ScalarL23)
    {
        if (packed) {
            Folder = std::make_unique<ConstantFolderPacked>();
            Quad = std::make_unique<ExpressionQuadPacked>();
        } else {
            Folder = std::make_unique<ConstantFolderScalar>();
            Quad = std::make_unique<ExpressionQuadScalar>();
        }
        // The default column is a scalar one, so a packed evaluation that names no column is moved
        // to PackedL23. SEvaluation(true) gets PackedL23, while SEvaluation(true, PackedL1) keeps
        // what it was given.
        Folder->SetRoutineColumn(column == HelperCallColumn::ScalarL23 && packed ? HelperCallColumn::PackedL23
                                                                                 : column);
        // Values[0] receives the result and Values[1] to Values[3] are the sources, in the order
        // in which Run passes them.
        for (auto& value : Values) {
            value.reset(Folder->CreateConstVal());
        }
    }

    // Sources are counted from 0 here, hence the + 1 past the result's value. The value's own
    // component count limits the loop, so a scalar evaluation takes words[0] and ignores the rest.
    // A short list such as {5} leaves the other words at zero.
    void SetLanes(uint32_t source, const Words& words)
    {
        ConstVal& value = *Values[source + 1];
        for (uint32_t i = 0; i < value.GetComponentCount(); ++i) {
            *value.UInt32At(i) = words[i];
        }
    }

    // Like SetLanes for 64-bit lanes. The scalar form's value has room for one double, so high is
    // dropped there.
    void SetDoubles(uint32_t source, uint64_t low, uint64_t high)
    {
        ConstVal& value = *Values[source + 1];
        *value.UInt64At(0) = low;
        if (value.GetDoubleCount() == 2) {
            *value.UInt64At(1) = high;
        }
    }

    // Sets up the quad and folds it in place. The object can be run again with another opcode
    // without setting the sources anew, as the test of QOP_IADD followed by QOP_ITOF does, but the
    // quad then still carries what the first run left in it.
    SFold Run(uint32_t opcode, uint32_t kind = ValueKind::Float)
    {
        Quad->m_Opcode = opcode;
        // Operand 0 describes the quad's result, and its kind has to be in place before the
        // evaluator looks at the quad.
        Quad->m_Operands[0].Record.Kind = kind;
        bool handled = EvaluateConstantOperation(*Folder, *Quad, *Values[0], *Values[1], *Values[2], *Values[3]);
        const OperandRecord& result = Quad->m_Operands[1].Record;
        return {handled, Quad->m_Opcode, {result.Value[0], result.Value[1], result.Value[2], result.Value[3]}};
    }

    // Members are destroyed in reverse order, so the folder outlives the quad and the values that
    // it created.
    std::unique_ptr<ConstantFolder> Folder;
    std::unique_ptr<ExpressionQuad> Quad;
    std::unique_ptr<ConstVal> Values[4];
};

// Reinterprets the bits without converting the number, so F(0x3F800000) is 1.0f. B is the way
// back, and D and B64 do the same for doubles.
float F(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

uint32_t B(float value)
{
    return std::bit_cast<uint32_t>(value);
}

double D(uint64_t bits)
{
    return std::bit_cast<double>(bits);
}

uint64_t B64(double value)
{
    return std::bit_cast<uint64_t>(value);
}

// The model's flush: a float below the smallest normal magnitude is a zero of its sign.
float Flush(float x)
{
    return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x;
}

// Flushes a value given as bits: 0x807FFFFF, the largest negative denormal, becomes 0x80000000,
// while 0x00800000, the smallest normal number, stays as it is.
uint32_t FlushBits(uint32_t bits)
{
    return B(Flush(F(bits)));
}

// Comparisons answer with a full mask and not with 1, so that the result can serve as a bitwise
// select.
uint32_t AllOnes(bool value)
{
    return value ? 0xFFFFFFFFu : 0u;
}

// Chosen around the places where the operations change behaviour: the border between denormal and
// normal, ties such as 2.5 and 3.5, 2^23 and 2^24 (0x4B000000, 0x4B800000), plus and minus 2^31
// (0x4F000000, 0xCF000000), the largest half 65504, 2^-15 (0x38000000), which is a denormal as a
// half, the infinities, and NaNs both quiet and signalling (0x7F800001).
const std::vector<uint32_t> kFloatEdges = {
    0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000,     B(1.0f),     B(-1.0f),    B(0.5f),    B(1.5f),
    B(2.5f),    B(-2.5f),   B(3.5f),    B(-0.3f),   B(0.49999997f), B(-0.25f),   B(-1e-9f),   0x4B000000, 0x4B800000,
    0x4F000000, 0xCF000000, B(3e9f),    B(-3e9f),   B(5e9f),        B(65504.0f), B(70000.0f), 0x38000000, 0x7F800000,
    0xFF800000, 0x7FC00000, 0x7F800001, 0xFFC00001, B(1e38f),       B(3.4e38f),  B(1e-38f),   B(100.0f),  B(-7.75f),
};

// Holds the shift counts 31, 32 and 33 around the width of a word, both ends of the signed range
// with their neighbours, and bit patterns whose halves differ.
const std::vector<uint32_t> kIntegerEdges = {
    0,          1,          2,          3,          8,          31,         32,         33,         0x7FFFFFFF,
    0x80000000, 0x80000001, 0xFFFFFFFF, 0xFFFFFFFE, 0x00800000, 0x01000000, 0x12345678, 0xF0F00F0F, 0x0000FFFF,
};

using Model = std::function<uint32_t(uint32_t, uint32_t, uint32_t)>;

// One operation with its model. The model works on one lane and always takes three sources, of
// which a unary operation ignores two.
struct SExactRow {
    const char* Name;
    uint32_t Opcode;
    // Only selects the table that the inputs are drawn from. The model receives raw bits in either
    // case.
    bool FloatInputs;
    Model Expected;
    bool LaneZeroCount = false; // the second source's lane 0 counts for every lane
};

// min and max: a NaN second source gives the first, a NaN first source the second; -0 is the lesser zero.
template <typename T>
T ModelMinMax(T a, T b, bool maximum)
{
    // The second source is tested first, so with two NaNs the result is the first source with its
    // bits unchanged.
    if (std::isnan(b)) {
        return a;
    }
    if (std::isnan(a)) {
        return b;
    }
    // Zeros of either sign compare equal, so the sign bit has to decide. For the minimum of +0 and
    // -0, a has no sign bit and b, the -0, is returned. For the maximum of -0 and +0, b has none
    // and b, the +0, is returned.
    if (a == 0 && b == 0) {
        return std::signbit(maximum ? b : a) ? a : b;
    }
    return (maximum ? a < b : b <= a) ? b : a;
}

// The processor's estimate, refined as the generated code refines it.
uint32_t ModelRsq(uint32_t bits)
{
    // The estimate comes from the processor that runs the test, so the expected bits are not fixed
    // numbers. They can be compared because the fold runs on the same machine.
    float a = Flush(F(bits));
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(a)));
    // The estimate for 1 is only approximate and the refined value could miss 1, so this input has
    // an exact answer of its own.
    if (a == 1.0f) {
        return B(1.0f);
    }
    // A zero input estimates to infinity and an infinite input to zero. Refining either would
    // multiply zero by infinity and turn a correct answer into a NaN.
    if (r == 0.0f || std::isinf(r)) {
        return B(r);
    }
    // One Newton-Raphson step, r/2 * (3 - a*r*r). The grouping has to stay as written, because
    // another order of the multiplications rounds differently and the comparison is made on bits.
    return B((0.5f * r) * (3.0f - (a * r) * r));
}

// Rounds with the given function below the limit and returns the flushed input from there on.
// Floats of magnitude 2^23 and more are whole numbers already, so the limits 2^23 and 2^24 lead to
// the same values.
uint32_t ModelRound(uint32_t bits, float (*round)(float), float limit)
{
    float a = Flush(F(bits));
    // Written as a negated comparison so that a NaN, for which the comparison is false, also takes
    // this way out and keeps its payload.
    if (!(std::fabs(a) < limit)) {
        return B(a);
    }
    // Keeps the source's sign on a result of zero: -0.3 rounds to -0, which is 0x80000000 and not
    // 0.
    return B(std::copysign(round(a), a));
}

uint32_t ModelFtoi(uint32_t bits)
{
    // A double holds every float and every 32-bit integer exactly, so the clamp is exact: 3e9
    // becomes 2147483647 and -3e9 becomes -2147483648.
    double a = F(bits);
    // A NaN would pass through the clamp, and casting it to an integer is undefined in C++, so it
    // is answered first.
    if (std::isnan(a)) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(std::trunc(a), -2147483648.0, 2147483647.0)));
}

uint32_t ModelFtou(uint32_t bits)
{
    double a = F(bits);
    // Negative inputs, minus infinity among them, give 0 and do not wrap. At the other end 5e9 is
    // held at 4294967295.
    if (std::isnan(a) || a <= 0) {
        return 0;
    }
    return static_cast<uint32_t>(std::min(std::trunc(a), 4294967295.0));
}

// A float to half conversion that truncates the mantissa, as the generated code does.
uint32_t ModelF32ToF16(uint32_t bits)
{
    uint32_t sign = bits >> 31 << 15;
    float a = std::fabs(F(bits));
    // Each NaN gives the same payload, 0x7FFF with the sign added, whatever bits it carried.
    if (std::isnan(a)) {
        return sign | 0x7FFF;
    }
    // Finite values too large for a half stop at 0x7BFF, which is 65504, and only a true infinity
    // gives 0x7C00. So 70000 becomes 0x7BFF.
    if (a >= 65504.0f) {
        return sign | (std::isinf(a) ? 0x7C00 : 0x7BFF);
    }
    // Below 2^-14 a half is denormal and counts units of 2^-24: 2^-15 * 2^24 = 512, which is
    // 0x0200. Float denormals come out as 0 here without being flushed first.
    if (a < 0x1p-14f) {
        return sign | static_cast<uint32_t>(std::trunc(a * 0x1p24f));
    }
    // Scaling by the exponent brings the value into [1, 2). Multiplied by 1024 and truncated, it
    // loses its leading one with the subtraction. For 1.5 that is 1536 - 1024 = 0x200 with the
    // exponent field 15, together 0x3E00. For 0x3F801FFF the fraction is less than 1/1024, so the
    // mantissa is 0 and the result 0x3C00.
    int exponent = std::ilogb(a);
    uint32_t mantissa = static_cast<uint32_t>(std::trunc(std::scalbn(a, -exponent) * 1024.0f)) - 1024;
    return sign | static_cast<uint32_t>(exponent + 15) << 10 | mantissa;
}

// Reads only the low 16 bits, so whatever the upper half of the word holds does not matter.
uint32_t ModelF16ToF32(uint32_t bits)
{
    uint32_t h = bits & 0xFFFF;
    float sign = (h & 0x8000) != 0 ? -1.0f : 1.0f;
    uint32_t exponent = h >> 10 & 31;
    uint32_t mantissa = h & 0x3FF;
    // Infinities and NaNs are put together as bits, which keeps the payload and does not quiet a
    // signalling NaN: 0x7C01 becomes 0x7F802000.
    if (exponent == 31) {
        return (h & 0x8000) << 16 | 0x7F800000 | mantissa << 13;
    }
    // With a zero exponent there is no implicit leading one, and the value is the mantissa times
    // 2^-24: 0x0001 becomes 2^-24, or 0x33800000. A zero mantissa times the sign gives the zero of
    // that sign.
    if (exponent == 0) {
        return B(sign * std::ldexp(static_cast<float>(mantissa), -24));
    }
    return B(sign * std::ldexp(1.0f + static_cast<float>(mantissa) / 1024.0f, static_cast<int>(exponent) - 15));
}

// From SSE4.1 on the code subtracts the floor, which keeps a NaN (quieted) and makes an infinity the default NaN;
// the SSE2 sequence gives all ones for both.
uint32_t ModelFrc(uint32_t bits, bool scalar, bool subtractsFloor)
{
    float a = Flush(F(bits));
    if (std::isnan(a) || std::isinf(a)) {
        return !subtractsFloor ? 0xFFFFFFFF : std::isnan(a) ? bits | 0x00400000 : 0xFFC00000;
    }
    // From 2^23 on a float has no fraction bits, so the answer is a positive zero for negative
    // inputs too.
    if (std::fabs(a) >= 0x1p23f) {
        return 0;
    }
    // Rounding to nearest can land above the input, and then 1 is added back. For 1.5 the scalar
    // form has t = 2, the difference is negative and 1 - 2 + 1.5 = 0.5. The packed form has t = 1
    // and gets 0 - 1 + 1.5 = 0.5. For -0.25 both have t = -0 and arrive at 0.75.
    float t = scalar ? std::nearbyint(a) : std::trunc(a);
    float f = ((a - t < 0.0f) ? 1.0f : 0.0f) - t + a;
    // A tiny negative input such as -1e-9 rounds to 1 in the sum. A fraction has to stay below 1,
    // so the largest float under 1 takes its place.
    return f == 1.0f ? 0x3F7FFFFF : B(f);
}

// Counts from the top bit down: 0x80000000 gives 0 and 1 gives 31. Without a set bit the answer is
// all ones. The signed variant passes the complement of a negative number, so it finds the first
// bit that differs from the sign, and -1 ends up without one.
uint32_t FirstHigh(uint32_t a)
{
    for (uint32_t j = 0; j < 32; ++j) {
        if ((a >> (31 - j) & 1) != 0) {
            return j;
        }
    }
    return 0xFFFFFFFF;
}

int32_t S(uint32_t a)
{
    return static_cast<int32_t>(a);
}

bool IsNaN(uint32_t bits)
{
    return std::isnan(F(bits));
}

// The arithmetic instructions return their first operand's NaN, quieted, before the second's: source 1's, the
// generated code's first operand.
Model ArithmeticModel(std::function<float(float, float)> op)
{
    // The NaN is picked by hand because C++ does not say which operand's payload an arithmetic
    // expression returns. Setting bit 22 quiets it: 0x7F800001 becomes 0x7FC00001.
    return [op](uint32_t a, uint32_t b, uint32_t) {
        if (IsNaN(a) || IsNaN(b)) {
            return (IsNaN(a) ? a : b) | 0x00400000;
        }
        // Inputs and result are both flushed, so a product of two normal numbers may still end as
        // a zero of its sign.
        return B(Flush(op(Flush(F(a)), Flush(F(b)))));
    };
}

// For operations whose result needs no flush: a minimum or maximum is one of the flushed inputs,
// and the square root of a normal number is far from the denormals.
Model FloatModel(std::function<float(float, float)> op)
{
    return [op](uint32_t a, uint32_t b, uint32_t) { return B(op(Flush(F(a)), Flush(F(b)))); };
}

// The inputs are flushed first, so two different denormals compare as equal zeros. NaNs follow
// from the comparison passed in: \"ne\" is written as !(a == b) and is therefore true for them.
Model CompareModel(std::function<bool(float, float)> op)
{
    return [op](uint32_t a, uint32_t b, uint32_t) { return AllOnes(op(Flush(F(a)), Flush(F(b)))); };
}

const std::vector<SExactRow>& ExactRows()
{
    // Counts are reduced modulo 32 because C++ leaves larger shifts undefined: 33 shifts by 1. The
    // plain shifts use lane 0's count in every lane, and the packed ones each lane's own. Negation
    // goes through 64 bits, since the most negative integer has no 32-bit counterpart. The
    // half-float sign operations only touch bits: \"habs\" clears the upper half of the word,
    // while \"hneg\" keeps it.
    static const std::vector<SExactRow> rows = {
        {"mul", QOP_MUL, true, ArithmeticModel([](float a, float b) { return a * b; })},
        {"add", QOP_ADD, true, ArithmeticModel([](float a, float b) { return a + b; })},
        {"div", QOP_DIV, true, ArithmeticModel([](float a, float b) { return a / b; })},
        {"min", QOP_MIN, true, FloatModel([](float a, float b) { return ModelMinMax(a, b, false); })},
        {"max", QOP_MAX, true, FloatModel([](float a, float b) { return ModelMinMax(a, b, true); })},
        {"sqrt", QOP_SQRT, true, FloatModel([](float a, float) { return std::sqrt(a); })},
        {"rsq", QOP_RSQ, true, [](uint32_t a, uint32_t, uint32_t) { return ModelRsq(a); }},
        {"round_pi", QOP_ROUND_PI, true,
         [](uint32_t a, uint32_t, uint32_t) { return ModelRound(a, std::ceil, 0x1p24f); }},
        {"round_z", QOP_ROUND_Z, true,
         [](uint32_t a, uint32_t, uint32_t) { return ModelRound(a, std::trunc, 0x1p24f); }},
        {"round_ni", QOP_ROUND_NI, true,
         [](uint32_t a, uint32_t, uint32_t) { return ModelRound(a, std::floor, 0x1p24f); }},
        {"round_ne", QOP_ROUND_NE, true,
         [](uint32_t a, uint32_t, uint32_t) { return ModelRound(a, std::nearbyint, 0x1p23f); }},
        {"fabs", QOP_FABS, true, [](uint32_t a, uint32_t, uint32_t) { return B(std::fabs(Flush(F(a)))); }},
        {"fneg", QOP_FNEG, true, [](uint32_t a, uint32_t, uint32_t) { return FlushBits(a) ^ 0x80000000; }},
        {"fabsneg", QOP_FABSNEG, true, [](uint32_t a, uint32_t, uint32_t) { return B(-std::fabs(Flush(F(a)))); }},
        {"habs", QOP_HABS, true, [](uint32_t a, uint32_t, uint32_t) { return a & 0x7FFF; }},
        {"hneg", QOP_HNEG, true, [](uint32_t a, uint32_t, uint32_t) { return a ^ 0x8000; }},
        {"eq", QOP_EQ, true, CompareModel([](float a, float b) { return a == b; })},
        {"ne", QOP_NE, true, CompareModel([](float a, float b) { return !(a == b); })},
        {"ge", QOP_GE, true, CompareModel([](float a, float b) { return a >= b; })},
        {"lt", QOP_LT, true, CompareModel([](float a, float b) { return a < b; })},
        {"ftoi", QOP_FTOI, true, [](uint32_t a, uint32_t, uint32_t) { return ModelFtoi(a); }},
        {"ftou", QOP_FTOU, true, [](uint32_t a, uint32_t, uint32_t) { return ModelFtou(a); }},
        {"f32tof16", QOP_F32TOF16, true, [](uint32_t a, uint32_t, uint32_t) { return ModelF32ToF16(a); }},
        {"f16tof32", QOP_F16TOF32, false, [](uint32_t a, uint32_t, uint32_t) { return ModelF16ToF32(a); }},
        {"itof", QOP_ITOF, false, [](uint32_t a, uint32_t, uint32_t) { return B(static_cast<float>(S(a))); }},
        {"utof", QOP_UTOF, false, [](uint32_t a, uint32_t, uint32_t) { return B(static_cast<float>(a)); }},
        {"and", QOP_AND, false, [](uint32_t a, uint32_t b, uint32_t) { return a & b; }},
        {"or", QOP_OR, false, [](uint32_t a, uint32_t b, uint32_t) { return a | b; }},
        {"xor", QOP_XOR, false, [](uint32_t a, uint32_t b, uint32_t) { return a ^ b; }},
        {"not", QOP_NOT, false, [](uint32_t a, uint32_t, uint32_t) { return ~a; }},
        {"iadd", QOP_IADD, false, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
        {"imad", QOP_IMAD, false, [](uint32_t a, uint32_t b, uint32_t c) { return a * b + c; }},
        {"ineg", QOP_INEG, false, [](uint32_t a, uint32_t, uint32_t) { return static_cast<uint32_t>(-int64_t{S(a)}); }},
        {"ishl", QOP_ISHL, false, [](uint32_t a, uint32_t b, uint32_t) { return a << (b % 32); }, true},
        {"ishr", QOP_ISHR, false,
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(S(a) >> (b % 32)); }, true},
        {"ushr", QOP_USHR, false, [](uint32_t a, uint32_t b, uint32_t) { return a >> (b % 32); }, true},
        {"packed ishl", QOP_PACKED_ISHL, false, [](uint32_t a, uint32_t b, uint32_t) { return a << (b % 32); }},
        {"packed ishr", QOP_PACKED_ISHR, false,
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(S(a) >> (b % 32)); }},
        {"packed ushr", QOP_PACKED_USHR, false, [](uint32_t a, uint32_t b, uint32_t) { return a >> (b % 32); }},
        {"imin", QOP_IMIN, false,
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(std::min(S(a), S(b))); }},
        {"imax", QOP_IMAX, false,
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(std::max(S(a), S(b))); }},
        {"umin", QOP_UMIN, false, [](uint32_t a, uint32_t b, uint32_t) { return std::min(a, b); }},
        {"umax", QOP_UMAX, false, [](uint32_t a, uint32_t b, uint32_t) { return std::max(a, b); }},
        {"movc", QOP_MOVC, false, [](uint32_t a, uint32_t b, uint32_t c) { return a != 0 ? b : c; }},
        {"countbits", QOP_COUNTBITS, false,
         [](uint32_t a, uint32_t, uint32_t) { return static_cast<uint32_t>(std::popcount(a)); }},
        {"firstbit_lo", QOP_FIRSTBIT_LO, false,
         [](uint32_t a, uint32_t, uint32_t) {
             // Counting the trailing zeros of 0 would give 32, but the operation answers all ones.
             return a == 0 ? 0xFFFFFFFF : static_cast<uint32_t>(std::countr_zero(a));
         }},
        {"firstbit_hi", QOP_FIRSTBIT_HI, false, [](uint32_t a, uint32_t, uint32_t) { return FirstHigh(a); }},
        {"firstbit_shi", QOP_FIRSTBIT_SHI, false,
         [](uint32_t a, uint32_t, uint32_t) { return FirstHigh(S(a) < 0 ? ~a : a); }},
        {"bfrev", QOP_BFREV, false,
         [](uint32_t a, uint32_t, uint32_t) {
             // Bit 0 is shifted in first and so travels furthest: an input of 1 ends as
             // 0x80000000.
             uint32_t r = 0;
             for (uint32_t i = 0; i < 32; ++i) {
                 r = r << 1 | (a >> i & 1);
             }
             return r;
         }},
        {"ieq", QOP_IEQ, false, [](uint32_t a, uint32_t b, uint32_t) { return AllOnes(a == b); }},
        {"ige", QOP_IGE, false, [](uint32_t a, uint32_t b, uint32_t) { return AllOnes(S(a) >= S(b)); }},
        {"ilt", QOP_ILT, false, [](uint32_t a, uint32_t b, uint32_t) { return AllOnes(S(a) < S(b)); }},
        {"uge", QOP_UGE, false, [](uint32_t a, uint32_t b, uint32_t) { return AllOnes(a >= b); }},
        {"ult", QOP_ULT, false, [](uint32_t a, uint32_t b, uint32_t) { return AllOnes(a < b); }},
    };
    return rows;
}

std::string Hex(uint32_t bits)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", bits);
    return text;
}

// Every exact operation against the model on every pair of edge inputs; the packed quad spreads four neighbouring
// inputs over its lanes, so each lane also shows that it reads its own sources.
TEST(ConstantEvaluator, ExactOperationsMatchThePlainModelBitForBit)
{
    for (const SExactRow& row : ExactRows()) {
        const std::vector<uint32_t>& edges = row.FloatInputs ? kFloatEdges : kIntegerEdges;
        size_t count = edges.size();
        for (bool packed : {false, true}) {
            for (size_t x = 0; x < count; ++x) {
                for (size_t y = 0; y < count; ++y) {
                    Words a, b, c;
                    // The three sources step through the table at different rates, so the lanes
                    // get different pairings. The third source follows from x and y and is not
                    // varied on its own. The modulo wraps the last entries round to the first.
                    for (size_t i = 0; i < 4; ++i) {
                        a[i] = edges[(x + i) % count];
                        b[i] = edges[(y + 3 * i) % count];
                        c[i] = edges[(x + y + i) % count];
                    }
                    SEvaluation evaluation(packed);
                    // All three sources are set for every row, whether or not the operation reads
                    // them.
                    evaluation.SetLanes(0, a);
                    evaluation.SetLanes(1, b);
                    evaluation.SetLanes(2, c);
                    SFold fold = evaluation.Run(row.Opcode);
                    ASSERT_TRUE(fold.Handled);
                    // The scalar form fills one lane only, so the remaining words say nothing
                    // about the fold.
                    for (uint32_t i = 0; i < (packed ? 4u : 1u); ++i) {
                        // With LaneZeroCount, lane 2 of a packed shift is expected to move a[2] by
                        // b[0], although b[2] holds another count.
                        uint32_t expected = row.Expected(a[i], row.LaneZeroCount ? b[0] : b[i], c[i]);
                        ASSERT_EQ(fold.Result[i], expected)
                            << row.Name << (packed ? " packed lane " : " scalar lane ") << i << " of " << Hex(a[i])
                            << ", " << Hex(b[i]) << ", " << Hex(c[i]);
                    }
                }
            }
        }
    }
}

TEST(ConstantEvaluator, FractionConvertsToNearestInTheScalarFormAndTruncatesInThePackedForm)
{
    // QOP_FRC is absent from the table of exact operations because its bits depend on the form and
    // the column and not just on the input. Here each of the four columns is named outright.
    for (bool packed : {false, true}) {
        for (bool subtractsFloor : {false, true}) {
            const HelperCallColumn column = subtractsFloor
                                                ? (packed ? HelperCallColumn::PackedL23 : HelperCallColumn::ScalarL23)
                                                : (packed ? HelperCallColumn::PackedL1 : HelperCallColumn::ScalarL1);
            for (uint32_t a : kFloatEdges) {
                SEvaluation evaluation(packed, column);
                // The same value fills every lane, so looking at lane 0 is enough.
                evaluation.SetLanes(0, {a, a, a, a});
                SFold fold = evaluation.Run(QOP_FRC);
                EXPECT_EQ(fold.Result[0], ModelFrc(a, !packed, subtractsFloor))
                    << Hex(a) << (packed ? " packed" : " scalar") << (subtractsFloor ? ", SSE4.1" : ", SSE2");
            }
        }
    }
}

// One scalar fold with sources and answer given as bits. Unary operations leave B at 0.
struct SKnownAnswer {
    const char* Name;
    uint32_t Opcode;
    uint32_t A;
    uint32_t B;
    uint32_t Expected;
};

// Answers worked out by hand, independent of the model above.
TEST(ConstantEvaluator, KnownAnswers)
{
    // The two denormal products fail in different places. 0x00400000 is flushed before the
    // multiplication, so the answer is 0 although four times its value would be a normal number.
    // For -1e-20 * 1e-20 the inputs are normal and the product -1e-40 is flushed to -0.
    const SKnownAnswer rows[] = {
        {"round_ne ties down to even", QOP_ROUND_NE, B(2.5f), 0, B(2.0f)},
        {"round_ne ties up to even", QOP_ROUND_NE, B(3.5f), 0, B(4.0f)},
        {"round_ne keeps the sign of zero", QOP_ROUND_NE, B(-0.3f), 0, 0x80000000},
        {"round_ne below a half", QOP_ROUND_NE, B(0.49999997f), 0, 0},
        {"round_pi of -0.5", QOP_ROUND_PI, B(-0.5f), 0, 0x80000000},
        {"round_z past 2^24 unchanged", QOP_ROUND_Z, 0x4B800001, 0, 0x4B800001},
        {"frc of -0.25", QOP_FRC, B(-0.25f), 0, B(0.75f)},
        {"frc just below zero", QOP_FRC, B(-1e-9f), 0, 0x3F7FFFFF},
        {"frc of infinity from SSE4.1 on", QOP_FRC, 0x7F800000, 0, 0xFFC00000},
        {"frc of 2^23", QOP_FRC, 0x4B000000, 0, 0},
        {"ftoi saturates up", QOP_FTOI, B(3e9f), 0, 0x7FFFFFFF},
        {"ftoi saturates down", QOP_FTOI, B(-3e9f), 0, 0x80000000},
        {"ftoi of NaN", QOP_FTOI, 0x7FC00000, 0, 0},
        {"ftou of -1", QOP_FTOU, B(-1.0f), 0, 0},
        {"ftou of 3e9", QOP_FTOU, B(3e9f), 0, 3000000000u},
        {"ftou of 5e9", QOP_FTOU, B(5e9f), 0, 0xFFFFFFFF},
        {"f32tof16 of 1", QOP_F32TOF16, B(1.0f), 0, 0x3C00},
        {"f32tof16 saturates", QOP_F32TOF16, B(70000.0f), 0, 0x7BFF},
        {"f32tof16 of -infinity", QOP_F32TOF16, 0xFF800000, 0, 0xFC00},
        {"f32tof16 of 2^-15", QOP_F32TOF16, 0x38000000, 0, 0x0200},
        {"f32tof16 truncates", QOP_F32TOF16, 0x3F801FFF, 0, 0x3C00},
        {"f16tof32 of the smallest denormal", QOP_F16TOF32, 0x0001, 0, 0x33800000},
        {"f16tof32 keeps the NaN payload", QOP_F16TOF32, 0x7C01, 0, 0x7F802000},
        {"min of +0, -0", QOP_MIN, 0, 0x80000000, 0x80000000},
        {"min of -0, +0", QOP_MIN, 0x80000000, 0, 0x80000000},
        {"max of -0, +0", QOP_MAX, 0x80000000, 0, 0},
        {"max of +0, -0", QOP_MAX, 0, 0x80000000, 0},
        {"min of NaN, 3", QOP_MIN, 0x7FC00000, B(3.0f), B(3.0f)},
        {"min of 3, NaN", QOP_MIN, B(3.0f), 0x7FC00000, B(3.0f)},
        {"mul of a denormal", QOP_MUL, 0x00400000, B(4.0f), 0},
        {"mul with a denormal product", QOP_MUL, B(-1e-20f), B(1e-20f), 0x80000000},
        {"firstbit_lo of 8", QOP_FIRSTBIT_LO, 8, 0, 3},
        {"firstbit_hi of 1", QOP_FIRSTBIT_HI, 1, 0, 31},
        {"firstbit_shi of -2", QOP_FIRSTBIT_SHI, 0xFFFFFFFE, 0, 31},
        {"firstbit_shi of -1", QOP_FIRSTBIT_SHI, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {"bfrev of 1", QOP_BFREV, 1, 0, 0x80000000},
        {"ishl by 33 shifts by 1", QOP_ISHL, 3, 33, 6},
        {"ushr by 32 shifts by 0", QOP_USHR, 0x80000000, 32, 0x80000000},
        {"ishr by 31", QOP_ISHR, 0x80000000, 31, 0xFFFFFFFF},
    };
    for (const SKnownAnswer& row : rows) {
        // The default column is ScalarL23, on which the answer for the fraction of infinity
        // depends: the SSE2 sequence would give all ones.
        SEvaluation evaluation(false);
        evaluation.SetLanes(0, {row.A});
        evaluation.SetLanes(1, {row.B});
        SFold fold = evaluation.Run(row.Opcode);
        EXPECT_EQ(fold.Result[0], row.Expected) << row.Name;
    }
}

TEST(ConstantEvaluator, AFoldedQuadBecomesALoadOfItsKind)
{
    SEvaluation evaluation(false);
    evaluation.SetLanes(0, {5});
    evaluation.SetLanes(1, {7});
    // The quad is marked as a float on purpose. The fold still yields an integer load, because the
    // operation decides what kind of constant it makes.
    SFold fold = evaluation.Run(QOP_IADD, ValueKind::Float);
    EXPECT_TRUE(fold.Handled);
    EXPECT_EQ(fold.Opcode, QOP_LOAD_INT);
    EXPECT_EQ(evaluation.Quad->m_Operands[1].Record.Class, OperandClass::Immediate);
    // The mark shows that the evaluator has dealt with this quad.
    EXPECT_EQ(evaluation.Quad->m_Visited, 1);
    // Running the same quad again with a conversion to float changes the load to the float kind.
    EXPECT_EQ(evaluation.Run(QOP_ITOF).Opcode, QOP_LOAD_FLOAT);
}

TEST(ConstantEvaluator, StoresTestsAndUnfoldableQuadsStayAsTheyAre)
{
    // These are turned down: the evaluator returns false, keeps the opcode and leaves the quad
    // unmarked.
    for (uint32_t opcode : {QOP_STORE_FLOAT, QOP_STORE_INT_AT, QOP_TEST, QOP_CASE, QOP_NONE}) {
        SEvaluation evaluation(false);
        evaluation.SetLanes(0, {1});
        SFold fold = evaluation.Run(opcode);
        EXPECT_FALSE(fold.Handled) << opcode;
        EXPECT_EQ(fold.Opcode, opcode);
        EXPECT_EQ(evaluation.Quad->m_Visited, 0);
    }
    // These are accepted and marked but keep their opcode, so a caller that wants to know whether
    // a constant came out has to look at the opcode and not at the return value.
    for (uint32_t opcode : {QOP_DP3, QOP_SAMPLE, QOP_IMUL_LO, QOP_UDIV_QUOT, QOP_LD_RAW}) {
        SEvaluation evaluation(true);
        evaluation.SetLanes(0, {1, 2, 3, 4});
        SFold fold = evaluation.Run(opcode);
        EXPECT_TRUE(fold.Handled) << opcode;
        EXPECT_EQ(fold.Opcode, opcode);
        EXPECT_EQ(evaluation.Quad->m_Visited, 1);
    }
}

TEST(ConstantEvaluator, PackedLaneMovesAndDotProducts)
{
    SEvaluation swizzle(true);
    swizzle.SetLanes(0, {10, 11, 12, 13});
    // The selector holds two bits for each lane, lowest lane first. 0x1B is 00 01 10 11 in binary,
    // so lanes 0 to 3 read sources 3, 2, 1 and 0 and the order is reversed.
    swizzle.Quad->m_Operands[2].Record.Value[0] = 0x1B;
    EXPECT_EQ(swizzle.Run(QOP_SWIZZLE, ValueKind::Integer).Result, (Words{13, 12, 11, 10}));

    SEvaluation merge(true);
    merge.SetLanes(0, {1, 2, 3, 4});
    merge.SetLanes(1, {5, 6, 7, 8});
    // A set bit takes the lane from the first source, a clear one from the second. 0x45 sets bits
    // 0 and 2, so lanes 0 and 2 give 1 and 3. Its bit 6 belongs to no lane and must have no
    // effect.
    merge.Quad->m_Operands[3].Record.Value[0] = 0x45;
    SFold merged = merge.Run(QOP_MERGE_MASK, ValueKind::Integer);
    EXPECT_EQ(merged.Opcode, QOP_LOAD_INT);
    EXPECT_EQ(merged.Result, (Words{1, 6, 3, 8}));

    // The sums go pairwise, (x + y) + (z + w): 1 + 2^24 rounds to 2^24 before -2^24 + 1 joins it.
    struct SDotRow {
        // One bit for each component that joins the sum. With mask 3 the result is 1.5 + 2 = 3.5,
        // and the values of 100 in the other lanes would show if they were added.
        uint32_t Mask;
        Words Products;
        // Fills the whole second source, so each product is the component times this number. In
        // the row with 2^24, adding strictly from left to right would give 0 where the pairwise
        // sum gives 1.
        float Scale;
        float Expected;
    } rows[] = {
        {3, {B(1.5f), B(2.0f), B(100.0f), B(100.0f)}, 1.0f, 3.5f},
        {7, {B(1.0f), B(2.0f), B(3.0f), B(100.0f)}, 1.0f, 6.0f},
        {15, {B(1.0f), B(0x1p24f), B(1.0f), B(-0x1p24f)}, 1.0f, 1.0f},
        {15, {B(1e-30f), B(1e-30f), 0, 0}, 1e-10f, 0.0f}, // each denormal product flushed
    };
    for (const SDotRow& row : rows) {
        SEvaluation dot(true);
        dot.SetLanes(0, row.Products);
        uint32_t scale = B(row.Scale);
        dot.SetLanes(1, {scale, scale, scale, scale});
        dot.Quad->m_Operands[3].Record.Value[0] = row.Mask;
        // The one sum is copied to all four lanes.
        uint32_t expected = B(row.Expected);
        EXPECT_EQ(dot.Run(QOP_DOT).Result, (Words{expected, expected, expected, expected})) << row.Mask;
    }

    SEvaluation ddp2(true);
    // 3 * 2 + 0.5 * 5 = 8.5, whose bits are 0x4021000000000000. The low word of each double comes
    // first in the result.
    ddp2.SetDoubles(0, B64(3.0), B64(0.5));
    ddp2.SetDoubles(1, B64(2.0), B64(5.0));
    SFold sum = ddp2.Run(QOP_DDP2, ValueKind::Double);
    EXPECT_EQ(sum.Result, (Words{0, 0x40210000, 0, 0x40210000})); // 8.5 in both lanes
}

// An operation with two results, the two selector quads that each take one of them, and a model
// that returns the pair in the order low user, high user. For the divisions that means quotient
// first and remainder second.
struct SPairRow {
    uint32_t Producer;
    uint32_t LowUser;
    uint32_t HighUser;
    std::function<std::pair<uint32_t, uint32_t>(uint32_t, uint32_t)> Expected;
};

std::pair<uint32_t, uint32_t> Halves(uint64_t value)
{
    return {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

// The two-result quads hand their halves to their selector users and stay as they are themselves.
TEST(ConstantEvaluator, TwoResultQuadsHandTheirHalvesToTheirUsers)
{
    const SPairRow rows[] = {
        {QOP_IMUL_WIDE, QOP_IMUL_LO, QOP_IMUL_HI,
         [](uint32_t a, uint32_t b) { return Halves(static_cast<uint64_t>(int64_t{S(a)} * int64_t{S(b)})); }},
        {QOP_UMUL_WIDE, QOP_UMUL_LO, QOP_UMUL_HI, [](uint32_t a, uint32_t b) { return Halves(uint64_t{a} * b); }},
        {QOP_UDIV_PAIR, QOP_UDIV_QUOT, QOP_UDIV_REM,
         [](uint32_t a, uint32_t b) {
             // Dividing by zero is defined here: quotient and remainder are both all ones.
             return b == 0 ? std::pair{0xFFFFFFFFu, 0xFFFFFFFFu} : std::pair{a / b, a % b};
         }},
        {QOP_IDIV_PAIR, QOP_IDIV_QUOT, QOP_IDIV_REM,
         [](uint32_t a, uint32_t b) {
             if (b == 0) {
                 return std::pair{0xFFFFFFFFu, 0xFFFFFFFFu};
             }
             // The division is done in 64 bits because -2^31 / -1 is 2^31, which overflows a
             // 32-bit integer and would be undefined. Cut to 32 bits it becomes 0x80000000, with
             // the remainder 0.
             int64_t q = int64_t{S(a)} / S(b);
             return std::pair{static_cast<uint32_t>(q), static_cast<uint32_t>(int64_t{S(a)} - q * S(b))};
         }},
    };
    for (const SPairRow& row : rows) {
        for (uint32_t a : kIntegerEdges) {
            for (uint32_t b : kIntegerEdges) {
                SEvaluation evaluation(false);
                evaluation.Quad->m_Opcode = row.Producer;
                ExpressionQuadScalar low, high, other;
                low.m_Opcode = row.LowUser;
                high.m_Opcode = row.HighUser;
                other.m_Opcode = QOP_IADD;
                // The users have to be linked before Run, since the producer hands its results to
                // the quads that use it. They are linked with the high one first and an unrelated
                // addition in between, so the evaluator has to go by opcode and not by position.
                for (ExpressionQuad* user : {&high, &other, &low}) {
                    user->LinkOperand(1, evaluation.Quad.get());
                }
                evaluation.SetLanes(0, {a});
                evaluation.SetLanes(1, {b});
                SFold fold = evaluation.Run(row.Producer, ValueKind::Integer);
                auto [expectedLow, expectedHigh] = row.Expected(a, b);
                ASSERT_TRUE(fold.Handled);
                // The producer has no single value that it could load, so it keeps its opcode even
                // though both its users became constants.
                EXPECT_EQ(fold.Opcode, row.Producer);
                EXPECT_EQ(low.m_Opcode, QOP_LOAD_INT);
                EXPECT_EQ(high.m_Opcode, QOP_LOAD_INT);
                // A user that selects neither half must be left alone.
                EXPECT_EQ(other.m_Opcode, QOP_IADD);
                ASSERT_EQ(low.m_Operands[1].Record.Value[0], expectedLow)
                    << row.Producer << " " << Hex(a) << " " << Hex(b);
                ASSERT_EQ(high.m_Operands[1].Record.Value[0], expectedHigh)
                    << row.Producer << " " << Hex(a) << " " << Hex(b);
            }
        }
    }
}

TEST(ConstantEvaluator, SignedDivisionOfTheMostNegativeByMinusOne)
{
    SEvaluation evaluation(true);
    ExpressionQuadPacked quotient, remainder;
    quotient.m_Opcode = QOP_IDIV_QUOT;
    remainder.m_Opcode = QOP_IDIV_REM;
    quotient.LinkOperand(1, evaluation.Quad.get());
    remainder.LinkOperand(1, evaluation.Quad.get());
    // By lanes: -2^31 / -1 wraps to 0x80000000 with remainder 0; 7 / -2 is -3 with remainder 1; -7
    // / 2 is -3 with remainder -1, as division truncates toward zero and the remainder takes the
    // dividend's sign; and division by zero gives all ones twice.
    evaluation.SetLanes(0, {0x80000000, 7, 0xFFFFFFF9, 0x80000000});
    evaluation.SetLanes(1, {0xFFFFFFFF, 0xFFFFFFFE, 2, 0});
    ASSERT_TRUE(evaluation.Run(QOP_IDIV_PAIR, ValueKind::Integer).Handled);
    const uint32_t* q = quotient.m_Operands[1].Record.Value;
    const uint32_t* r = remainder.m_Operands[1].Record.Value;
    EXPECT_EQ((Words{q[0], q[1], q[2], q[3]}), (Words{0x80000000, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFF}));
    EXPECT_EQ((Words{r[0], r[1], r[2], r[3]}), (Words{0, 1, 0xFFFFFFFF, 0xFFFFFFFF}));

    // A selector whose own source is already a constant passes that constant on unchanged.
    SEvaluation selector(false);
    selector.SetLanes(0, {1234});
    EXPECT_EQ(selector.Run(QOP_IDIV_REM, ValueKind::Integer).Result[0], 1234u);
}

// The counterpart of the float table: both zeros, the smallest denormal and the largest negative
// one, ties, 2^53 (0x4340000000000000), 2^52 + 1 (0x4330000000000001), a tiny negative number for
// the fraction, the infinities, a quiet and a signalling NaN, and 1e308, whose square overflows.
const std::vector<uint64_t> kDoubleEdges = {
    0,
    0x8000000000000000,
    1,
    0x800FFFFFFFFFFFFF,
    B64(1.0),
    B64(-1.0),
    B64(2.5),
    B64(3.5),
    B64(-2.5),
    B64(0.1),
    B64(-0.3),
    B64(3e9),
    0x4340000000000000,
    0x4330000000000001,
    B64(-1e-300),
    0x7FF0000000000000,
    0xFFF0000000000000,
    0x7FF8000000000000,
    0x7FF0000000000001,
    B64(1e308),
};

using DoubleModel = std::function<uint64_t(uint64_t, uint64_t)>;

struct SDoubleRow {
    const char* Name;
    uint32_t Opcode;
    DoubleModel Expected;
};

bool IsNaN64(uint64_t bits)
{
    return std::isnan(D(bits));
}

// bFirst tells which source supplies the NaN when both are NaNs: the second for dmul and dadd, the
// first for ddiv. The arithmetic itself always runs in source order. Setting bit 51 quiets the
// NaN.
DoubleModel DoubleArithmetic(std::function<double(double, double)> op, bool bFirst)
{
    return [op, bFirst](uint64_t a, uint64_t b) {
        uint64_t first = bFirst ? b : a;
        uint64_t second = bFirst ? a : b;
        if (IsNaN64(first) || IsNaN64(second)) {
            return (IsNaN64(first) ? first : second) | 0x0008000000000000;
        }
        return B64(op(D(a), D(b)));
    };
}

// From 2^53 on every double is whole, so the input's bits are returned. NaNs fail the comparison
// too and keep their payload. As in the float model, copysign gives a zero result the source's
// sign.
uint64_t DoubleRound(uint64_t a, double (*round)(double))
{
    double x = D(a);
    return std::fabs(x) < 0x1p53 ? B64(std::copysign(round(x), x)) : a;
}

uint64_t DoubleMask(bool value)
{
    return value ? ~uint64_t{0} : 0;
}

// Doubles keep their denormals.
TEST(ConstantEvaluator, DoubleOperationsMatchThePlainModel)
{
    const SDoubleRow rows[] = {
        {"dmul", QOP_DMUL, DoubleArithmetic([](double a, double b) { return a * b; }, true)},
        {"dadd", QOP_DADD, DoubleArithmetic([](double a, double b) { return a + b; }, true)},
        {"ddiv", QOP_DDIV, DoubleArithmetic([](double a, double b) { return a / b; }, false)},
        {"dmin", QOP_DMIN, [](uint64_t a, uint64_t b) { return B64(ModelMinMax(D(a), D(b), false)); }},
        {"dmax", QOP_DMAX, [](uint64_t a, uint64_t b) { return B64(ModelMinMax(D(a), D(b), true)); }},
        {"deq", QOP_DEQ, [](uint64_t a, uint64_t b) { return DoubleMask(D(a) == D(b)); }},
        {"dne", QOP_DNE, [](uint64_t a, uint64_t b) { return DoubleMask(!(D(a) == D(b))); }},
        {"dlt", QOP_DLT, [](uint64_t a, uint64_t b) { return DoubleMask(D(a) < D(b)); }},
        {"dge", QOP_DGE, [](uint64_t a, uint64_t b) { return DoubleMask(D(a) >= D(b)); }},
        {"dabs", QOP_DABS, [](uint64_t a, uint64_t) { return B64(std::fabs(D(a))); }},
        {"dneg", QOP_DNEG, [](uint64_t a, uint64_t) { return a ^ 0x8000000000000000; }},
        {"dsqrt", QOP_DSQRT, [](uint64_t a, uint64_t) { return B64(std::sqrt(D(a))); }},
        {"dround_pi", QOP_DROUND_PI, [](uint64_t a, uint64_t) { return DoubleRound(a, std::ceil); }},
        {"dround_z", QOP_DROUND_Z, [](uint64_t a, uint64_t) { return DoubleRound(a, std::trunc); }},
        {"dround_ni", QOP_DROUND_NI, [](uint64_t a, uint64_t) { return DoubleRound(a, std::floor); }},
        {"dround_ne", QOP_DROUND_NE, [](uint64_t a, uint64_t) { return DoubleRound(a, std::nearbyint); }},
        {"dfrc", QOP_DFRC,
         [](uint64_t a, uint64_t) {
             double x = D(a);
             // Infinities and NaNs answer all ones in both forms, unlike the float fraction, whose
             // answer depends on the column.
             if (!std::isfinite(x)) {
                 return ~uint64_t{0};
             }
             if (std::fabs(x) >= 0x1p53) {
                 return uint64_t{0};
             }
             double f = x - std::floor(x);
             // For -1e-300 the difference to the floor rounds to 1, so the largest double below 1
             // stands in for it.
             return f == 1.0 ? 0x3FEFFFFFFFFFFFFF : B64(f);
         }},
    };
    for (const SDoubleRow& row : rows) {
        for (bool packed : {false, true}) {
            for (size_t x = 0; x < kDoubleEdges.size(); ++x) {
                for (size_t y = 0; y < kDoubleEdges.size(); ++y) {
                    // Lane 1 takes the next entry for a and the fifth after it for b, so the two
                    // lanes of a packed quad work on different pairs.
                    uint64_t a[2] = {kDoubleEdges[x], kDoubleEdges[(x + 1) % kDoubleEdges.size()]};
                    uint64_t b[2] = {kDoubleEdges[y], kDoubleEdges[(y + 5) % kDoubleEdges.size()]};
                    SEvaluation evaluation(packed);
                    evaluation.SetDoubles(0, a[0], a[1]);
                    evaluation.SetDoubles(1, b[0], b[1]);
                    SFold fold = evaluation.Run(row.Opcode, ValueKind::Double);
                    for (uint32_t k = 0; k < (packed ? 2u : 1u); ++k) {
                        // Double k occupies words 2k and 2k + 1, low word first.
                        uint64_t result = uint64_t{fold.Result[2 * k + 1]} << 32 | fold.Result[2 * k];
                        uint64_t expected = row.Expected(a[k], b[k]);
                        // A scalar comparison is handed back as a float kind, of which the quad keeps one word.
                        if (!packed && fold.Opcode == QOP_LOAD_FLOAT) {
                            // The masks are all ones or all zeros, so the low word alone still
                            // tells true from false.
                            result &= 0xFFFFFFFF;
                            expected &= 0xFFFFFFFF;
                        }
                        ASSERT_EQ(result, expected)
                            << row.Name << " lane " << k << " of " << D(a[k]) << ", " << D(b[k]);
                    }
                }
            }
        }
    }
}

TEST(ConstantEvaluator, ConversionsBetweenTheWidthsAndDoubleSelection)
{
    SEvaluation narrow(true);
    // 1e300 is beyond the range of a float and becomes infinity, 0x7F800000.
    narrow.SetDoubles(0, B64(0.1), B64(1e300));
    SFold narrowed = narrow.Run(QOP_DTOF);
    EXPECT_EQ(narrowed.Opcode, QOP_LOAD_FLOAT);
    EXPECT_EQ(narrowed.Result[0], B(0.1f));
    EXPECT_EQ(narrowed.Result[1], 0x7F800000u);

    SEvaluation widen(true);
    // Widening reads lanes 0 and 1 and fills both doubles. The expected value is the float 0.1f
    // widened, which differs from the double 0.1.
    widen.SetLanes(0, {B(0.1f), 0x00000001, 0, 0});
    SFold widened = widen.Run(QOP_FTOD);
    EXPECT_EQ(widened.Opcode, QOP_LOAD_DOUBLE);
    uint64_t denormal = uint64_t{widened.Result[3]} << 32 | widened.Result[2];
    EXPECT_EQ(uint64_t{widened.Result[1]} << 32 | widened.Result[0], B64(double{0.1f}));
    // The code flushes a float denormal before it widens it.
    EXPECT_EQ(denormal, 0u);

    SEvaluation select(true);
    // The condition is one 32-bit word for each double, taken from lanes 0 and 1. Lane 0 is zero
    // and picks the third source's 3.0, and lane 1 is 5 and picks the second source's 2.0.
    select.SetLanes(0, {0, 5, 0, 0});
    select.SetDoubles(1, B64(1.0), B64(2.0));
    select.SetDoubles(2, B64(3.0), B64(4.0));
    SFold selected = select.Run(QOP_DMOVC, ValueKind::Double);
    EXPECT_EQ(uint64_t{selected.Result[1]} << 32 | selected.Result[0], B64(3.0));
    EXPECT_EQ(uint64_t{selected.Result[3]} << 32 | selected.Result[2], B64(2.0));
}

// Copies bytes, so words[0] lands in lane 0 and NaN bits are not altered on the way. Lanes is the
// reverse.
__m128 Vector(const Words& words)
{
    __m128 vector;
    std::memcpy(&vector, words.data(), sizeof(vector));
    return vector;
}

Words Lanes(__m128 vector)
{
    Words words;
    std::memcpy(words.data(), &vector, sizeof(vector));
    return words;
}

// A single-precision routine as generated code calls it: under the pipeline's control word, which flushes denormal
// results and reads denormal inputs as zero.
Words CallColumnRoutine(HelperCallColumn column, uint32_t opcode, const Words& a, const Words* b = nullptr)
{
    constexpr uint32_t kPipelineMxcsr = 0x9FC0;
    auto routine = WGFShaderCompilerEncoder::FindHelperCallDescriptor(column, opcode)->routine;
    __m128 x = Vector(a);
    // Without a second argument y is only given a defined value. The call with one argument does
    // not use it.
    __m128 y = b != nullptr ? Vector(*b) : x;
    // The control word belongs to the whole thread. It is restored right after the call, because
    // the tests' own arithmetic depends on denormals being kept.
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(kPipelineMxcsr);
    const __m128 result = b == nullptr ? WGFShaderCompilerEncoder::CallVectorRoutine(&x, routine)
                                       : WGFShaderCompilerEncoder::CallVectorRoutine2(&x, &y, routine);
    _mm_setcsr(saved);
    return Lanes(result);
}

// A form together with a column whose routines it uses.
struct SColumn {
    bool Packed;
    HelperCallColumn Column;
};

// The SoaL23 column is run through the scalar quad, so only lane 0 of its vector routines is
// compared.
constexpr SColumn kColumns[] = {
    {false, HelperCallColumn::ScalarL1}, {false, HelperCallColumn::ScalarL23}, {false, HelperCallColumn::SoaL23},
    {true, HelperCallColumn::PackedL1},  {true, HelperCallColumn::PackedL23},
};

// Reaches the edges of the tolerance rules: -126.5 and 127.9 near the ends of what exp can
// represent, 300 and -314 just inside 100 pi, 0.75 and 1.25 where log is judged absolutely, and
// 1e30, infinities and a NaN beyond them.
const std::vector<uint32_t> kRoutineInputs = {
    0,         0x80000000, B(1.0f),    B(-1.0f),   B(0.5f),    B(2.0f),  B(3.14159265f), B(-1.5707964f),
    B(10.0f),  B(-10.0f),  B(100.0f),  B(-126.5f), B(127.9f),  B(1e-5f), B(0.75f),       B(1.25f),
    B(300.0f), B(-314.0f), 0x7F800000, 0xFF800000, 0x7FC00000, B(1e30f),
};

// Direct3D's limits: exp and log to 21 bits (log absolutely within [0.5, 2]), sin and cos to 0.0008 within
// [-100 pi, 100 pi].
bool WithinTolerance(uint32_t opcode, float x, float result)
{
    double exact;
    switch (opcode) {
    case QOP_EXP:
        exact = std::exp2(double{x});
        // True for overflow and for a NaN input. Overflow must give infinity, while a NaN input is
        // accepted with whatever result it has.
        if (!(exact < 0x1p128)) {
            return std::isinf(result) || std::isnan(x);
        }
        // The exact value would be a denormal float, which may be flushed, so the result is not
        // judged.
        if (exact < 0x1p-126) {
            return true;
        }
        return std::fabs(result - exact) <= std::fabs(exact) * 0x1p-21;
    case QOP_LOG:
        // Zero, negative, denormal, infinite and NaN inputs are not judged here. The bitwise
        // comparison with the routine still covers them.
        if (!(x > 0x1p-126f) || std::isinf(x)) {
            return true;
        }
        exact = std::log2(double{x});
        // Near 1 the logarithm approaches 0, and a relative bound would shrink with it until, at x
        // = 1, only an exact 0 would pass.
        return x >= 0.5f && x <= 2.0f ? std::fabs(result - exact) <= 0x1p-21
                                      : std::fabs(result - exact) <= std::fabs(exact) * 0x1p-21;
    default:
        // The negated comparison also lets NaN through, along with infinities and angles past 100
        // pi.
        if (!(std::fabs(x) <= 314.159f)) {
            return true;
        }
        exact = opcode == QOP_SIN ? std::sin(double{x}) : std::cos(double{x});
        return std::fabs(result - exact) <= 0.0008;
    }
}

// The transcendental folds call the routine that the generated code of the compile's form calls.
TEST(ConstantEvaluator, TranscendentalFoldsEqualTheFormsRoutine)
{
    for (const SColumn& column : kColumns) {
        for (uint32_t opcode : {QOP_EXP, QOP_LOG, QOP_SIN, QOP_COS}) {
            for (size_t x = 0; x < kRoutineInputs.size(); ++x) {
                Words a = {kRoutineInputs[x], kRoutineInputs[(x + 1) % kRoutineInputs.size()],
                           kRoutineInputs[(x + 2) % kRoutineInputs.size()],
                           kRoutineInputs[(x + 3) % kRoutineInputs.size()]};
                // The scalar form sets one lane, so the routine is given zeros in the others and
                // not values that the fold has not seen.
                Words input = column.Packed ? a : Words{a[0], 0, 0, 0};
                SEvaluation evaluation(column.Packed, column.Column);
                evaluation.SetLanes(0, input);
                SFold fold = evaluation.Run(opcode);
                Words expected = CallColumnRoutine(column.Column, opcode, input);
                for (uint32_t i = 0; i < (column.Packed ? 4u : 1u); ++i) {
                    // Two separate checks: the fold must equal the routine bit for bit, and the
                    // routine's answer must itself be close enough to the exact value.
                    EXPECT_EQ(fold.Result[i], expected[i])
                        << opcode << " column " << static_cast<uint32_t>(column.Column) << " of " << F(input[i]);
                    EXPECT_TRUE(WithinTolerance(opcode, F(input[i]), F(fold.Result[i])))
                        << opcode << " column " << static_cast<uint32_t>(column.Column) << " of " << F(input[i])
                        << " gives " << F(fold.Result[i]);
                }
            }
        }
    }
}

// The routines that only hold a place return their first argument, and so does the fold, flushed like the
// other single-precision inputs.
TEST(ConstantEvaluator, PlaceholderRoutinesFoldToTheirFirstArgument)
{
    // The third word is a denormal and comes back as 0. The fourth is a quiet NaN with a payload,
    // which must come back unchanged.
    Words a = {B(100.0f), B(-0.5f), 0x00000003, 0x7FC00001};
    Words flushed = {B(100.0f), B(-0.5f), 0, 0x7FC00001};
    Words b = {B(2.0f), B(3.0f), B(4.0f), B(5.0f)};
    for (const SColumn& column : kColumns) {
        for (uint32_t opcode : {QOP_LOG10, QOP_TAN, QOP_ASIN, QOP_ACOS, QOP_ATAN, QOP_POW}) {
            SEvaluation evaluation(column.Packed, column.Column);
            evaluation.SetLanes(0, a);
            evaluation.SetLanes(1, b);
            SFold fold = evaluation.Run(opcode);
            // The routine gets the inputs already flushed, and the second argument is passed for
            // the power alone, as it is the one operation here that takes two.
            Words expected = CallColumnRoutine(column.Column, opcode, flushed, opcode == QOP_POW ? &b : nullptr);
            for (uint32_t i = 0; i < (column.Packed ? 4u : 1u); ++i) {
                EXPECT_EQ(fold.Result[i], flushed[i]) << opcode;
                EXPECT_EQ(fold.Result[i], expected[i]) << opcode;
            }
        }
        // Walks the opcodes by number, so every value from QOP_DEXP to QOP_DATAN has to be a
        // double operation of this sort.
        for (uint32_t opcode = QOP_DEXP; opcode <= QOP_DATAN; ++opcode) {
            SEvaluation evaluation(column.Packed, column.Column);
            // The smallest double denormal must survive: word 0 is still 1 afterwards, where a
            // single-precision input would have been flushed.
            evaluation.SetDoubles(0, 0x0000000000000001, B64(-2.5));
            evaluation.SetDoubles(1, B64(3.0), B64(4.0));
            SFold fold = evaluation.Run(opcode, ValueKind::Double);
            EXPECT_EQ(fold.Opcode, QOP_LOAD_DOUBLE);
            EXPECT_EQ(fold.Result[0], 1u) << opcode;
            EXPECT_EQ(fold.Result[1], 0u) << opcode;
            if (column.Packed) {
                EXPECT_EQ(uint64_t{fold.Result[3]} << 32 | fold.Result[2], B64(-2.5)) << opcode;
            }
        }
    }
}

} // namespace
} // namespace WGFShaderCompiler
