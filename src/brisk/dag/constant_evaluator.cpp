/*
 * Folds a quad whose sources are known constants by computing at compile time the bits that the
 * generated code would produce. EvaluateConstantOperation turns stores away, clones the sources
 * into an SWorkingValues and flushes denormals where the opcode asks for it. A quad with two
 * results then computes both halves and replaces the selector quads among its users. Any other
 * quad goes to Compute, which handles a few opcodes itself, then tries the run-time routines and
 * the integer, float and double evaluators in turn, and returns the value kind for the result.
 */
#include "brisk/dag/constant_evaluator.h"

#include "brisk/dag/const_val.h"
#include "brisk/dag/constant_folder.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/operand_record.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/control_word.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <iterator>
#include <memory>

namespace WGFShaderCompiler {

// Dropping the sign lets one compare match both infinities; a NaN has mantissa bits left over and
// fails.
bool IsInfFloat(uint32_t bits)
{
    return (bits & 0x7FFFFFFF) == 0x7F800000;
}

bool IsZeroFloat(uint32_t bits)
{
    return (bits & 0x7FFFFFFF) == 0;
}

// 0x00800000 is the smallest normal float, so any magnitude below it has a zero exponent field.
// 0x80000001 passes, while infinities and NaNs lie far above the limit.
bool IsDenormalOrZeroFloat(uint32_t bits)
{
    return (bits & 0x7FFFFFFF) < 0x00800000;
}

namespace {

constexpr uint32_t kSign = 0x80000000;
constexpr uint32_t kMagnitude = 0x7FFFFFFF;
constexpr uint32_t kExponent = 0x7F800000;
constexpr uint32_t kQuietBit = 0x00400000;
// The quiet NaN, with its sign bit set, that x86 makes for an invalid operation such as infinity
// minus infinity.
constexpr uint32_t kDefaultNaN = 0xFFC00000;
constexpr uint64_t kSign64 = 0x8000000000000000;
constexpr uint64_t kMagnitude64 = 0x7FFFFFFFFFFFFFFF;
constexpr uint32_t kTrue = 0xFFFFFFFF;
constexpr uint64_t kTrue64 = 0xFFFFFFFFFFFFFFFF;
// The float just below 1.0, which Fraction returns when rounding would otherwise carry its result
// up to 1.0.
constexpr uint32_t kLargestBelowOne = 0x3F7FFFFF;
constexpr uint64_t kLargestDoubleBelowOne = 0x3FEFFFFFFFFFFFFF;
// From 2^23 upward a float has no fraction bits left.
constexpr float kTwo23 = 8388608.0f;
constexpr float kTwo24 = 16777216.0f;
constexpr float kTwo31 = 2147483648.0f;
constexpr float kTwo32 = 4294967296.0f;
constexpr double kTwo53 = 9007199254740992.0;
// The half-precision limits: the largest finite half and the smallest normal one, as floats.
constexpr float kLargestHalf = 65504.0f;
// This is 2^-14.
constexpr uint32_t kSmallestNormalHalfBits = 0x38800000;
// Added to a float's bits, this moves its exponent to the half's bias; the code generators' conversion adds no
// rounding term, so the mantissa is truncated.
constexpr uint32_t kHalfRebias = 0xC8000000;
constexpr uint32_t kHalfDenormalStep = 0x400;

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

float Float(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

uint64_t Bits(double value)
{
    return std::bit_cast<uint64_t>(value);
}

double Double(uint64_t bits)
{
    return std::bit_cast<double>(bits);
}

enum class EArithmetic { Multiply, Add, Divide };

// The arithmetic as the processor's scalar instructions do it, so that of two NaN operands the first one's payload
// comes through, whatever order the compiler would choose.
float Arithmetic(EArithmetic operation, float x, float y)
{
    __m128 a = _mm_set_ss(x), b = _mm_set_ss(y);
    return _mm_cvtss_f32(operation == EArithmetic::Multiply ? _mm_mul_ss(a, b)
                         : operation == EArithmetic::Add    ? _mm_add_ss(a, b)
                                                            : _mm_div_ss(a, b));
}

double Arithmetic(EArithmetic operation, double x, double y)
{
    __m128d a = _mm_set_sd(x), b = _mm_set_sd(y);
    return _mm_cvtsd_f64(operation == EArithmetic::Multiply ? _mm_mul_sd(a, b)
                         : operation == EArithmetic::Add    ? _mm_add_sd(a, b)
                                                            : _mm_div_sd(a, b));
}

// A denormal keeps only its sign, so 0x80000001 becomes 0x80000000; normal values, infinities and
// NaNs pass unchanged.
uint32_t Flushed(float value)
{
    uint32_t bits = Bits(value);
    return IsDenormalOrZeroFloat(bits) ? bits & kSign : bits;
}

uint32_t Mask(bool value)
{
    return value ? kTrue : 0;
}

// The working values of one evaluation; they are deleted with it.
struct SWorkingValues {
    // R holds the single result, or the low half or quotient of a pair; R2 is written only for the
    // high half or remainder.
    std::unique_ptr<ConstVal> R;
    std::unique_ptr<ConstVal> R2;
    // These are clones because FlushSources changes them in place, and the caller's constants must
    // keep their bits.
    std::unique_ptr<ConstVal> S0;
    std::unique_ptr<ConstVal> S1;
    std::unique_ptr<ConstVal> S2;
    // The number of 32-bit lanes in S0. The lane loops use it to index R, S1 and S2 as well, and
    // the lane accessors check no bounds, so those values need at least as many lanes.
    uint32_t n;
    // The number of 64-bit lanes in S0: one for a scalar value, two for a packed one.
    uint32_t m;
};

// min and max on floats or doubles, with the processor's choice between zeros and for an unordered compare: a NaN
// second source gives the first, a NaN first source the second; min takes -0 over +0, max +0 over -0.
template <typename T, typename Bits>
Bits MinMax(Bits a, Bits b, Bits sign, bool bIsNaN, bool maximum)
{
    T x = std::bit_cast<T>(a);
    T y = std::bit_cast<T>(b);
    // This test comes first, so two NaNs give the first source.
    if (bIsNaN) {
        return a;
    }
    // Zeros compare equal whatever their signs, so the sign bit has to decide. For a = +0 and b =
    // -0, min sees that a is positive and takes b, while max sees that b is negative and takes a.
    if ((a & ~sign) == 0 && (b & ~sign) == 0) {
        return ((maximum ? b : a) & sign) == 0 ? b : a;
    }
    // A NaN first source fails both compares, so x != x is what selects b for it. The return value
    // is one of the inputs bit for bit.
    return (maximum ? x < y : y <= x) || x != x ? b : a;
}

// The opcodes that flush both sources' denormals, and those that flush the first source's alone.
constexpr uint32_t kFlushesBothSources[] = {QOP_DOT, QOP_MUL, QOP_ADD, QOP_DIV, QOP_MIN, QOP_MAX,
                                            QOP_EQ,  QOP_NE,  QOP_GE,  QOP_LT,  QOP_POW};

bool FlushesBothSources(uint32_t opcode)
{
    return std::ranges::find(kFlushesBothSources, opcode) != std::end(kFlushesBothSources);
}

constexpr uint32_t kFlushesFirstSource[] = {
    QOP_SQRT, QOP_ROUND_PI, QOP_ROUND_Z, QOP_ROUND_NI, QOP_ROUND_NE, QOP_EXP, QOP_LOG,  QOP_LOG10, QOP_RSQ, QOP_SIN,
    QOP_COS,  QOP_FRC,      QOP_FABS,    QOP_FNEG,     QOP_FABSNEG,  QOP_TAN, QOP_ASIN, QOP_ACOS,  QOP_ATAN};

bool FlushesFirstSource(uint32_t opcode)
{
    return std::ranges::find(kFlushesFirstSource, opcode) != std::end(kFlushesFirstSource);
}

// Both tests are ranges, so the store opcodes must stay contiguous between the named ends of each
// group.
bool IsStore(uint32_t opcode)
{
    return (opcode >= QOP_STORE_FLOAT && opcode <= QOP_STORE_INT) ||
           (opcode >= QOP_STORE_FLOAT_AT && opcode <= QOP_STORE_INT_AT);
}

// Both return true, so that an opcode's case can end with them.
template <typename Op>
bool PerLane32(SWorkingValues& w, Op op)
{
    // The operation runs once per lane in ascending order, which the lane counter of
    // QOP_MERGE_MASK depends on. All three sources are read even when the operation ignores some
    // of them.
    for (uint32_t i = 0; i < w.n; ++i) {
        *w.R->UInt32At(i) = op(*w.S0->GetUInt32(i), *w.S1->GetUInt32(i), *w.S2->GetUInt32(i));
    }
    return true;
}

template <typename Op>
bool PerLane64(SWorkingValues& w, Op op)
{
    for (uint32_t k = 0; k < w.m; ++k) {
        *w.R->UInt64At(k) = op(*w.S0->GetUInt64(k), *w.S1->GetUInt64(k), *w.S2->GetUInt64(k));
    }
    return true;
}

// A float operation lane by lane, its result flushed.
template <typename Op>
void FlushedFloatLanes(SWorkingValues& w, Op op)
{
    // Only results are flushed here; the sources have already been through FlushSources.
    PerLane32(w, [&](uint32_t a, uint32_t b, uint32_t) { return Flushed(op(Float(a), Float(b))); });
}

// The lanes as the routines take them: 32-bit lanes for single precision, 64-bit lanes for doubles.
__m128 Vector(const ConstVal& value, bool doubles)
{
    // A scalar value fills the lanes above its own with zeros, so a routine sees zeros there
    // rather than leftover bits.
    __m128i lanes;
    if (doubles) {
        value.GetVector64(lanes);
    } else {
        value.GetVector32(lanes);
    }
    return _mm_castsi128_ps(lanes);
}

void SetVector(ConstVal& value, __m128 lanes, bool doubles)
{
    if (doubles) {
        value.SetVector64(_mm_castps_si128(lanes));
    } else {
        value.SetVector32(_mm_castps_si128(lanes));
    }
}

// The descriptor is dereferenced at once, so the opcode must have an entry in the folder's column.
WGFShaderCompilerEncoder::RuntimeRoutine Routine(const ConstantFolder& folder, uint32_t opcode)
{
    return WGFShaderCompilerEncoder::FindHelperCallDescriptor(folder.GetRoutineColumn(), opcode)->routine;
}

// Generated code calls the single-precision routines under the pipeline's control word, which flushes denormal results
// and reads denormal inputs as zero; a compile runs with IEEE denormals. So the fold of such a routine runs it under
// the flushing word too, or an exponential that falls below the smallest normal float would fold to a denormal where
// the code gives zero. The double routines run with denormals honoured in both.
class CSingleRoutineFloatMode {
public:
    explicit CSingleRoutineFloatMode(bool doubles) : m_Saved(_mm_getcsr())
    {
        // For doubles the control word stays as the compile set it.
        if (!doubles) {
            _mm_setcsr(m_Saved | kFlushToZeroBit | kDenormalsAreZeroBit);
        }
    }
    // The whole word is put back, so exception flags raised inside the scope disappear along with
    // the flushing bits.
    ~CSingleRoutineFloatMode() { _mm_setcsr(m_Saved); }
    // A copy would restore the saved word a second time, perhaps over a later change.
    CSingleRoutineFloatMode(const CSingleRoutineFloatMode&) = delete;
    CSingleRoutineFloatMode& operator=(const CSingleRoutineFloatMode&) = delete;

private:
    uint32_t m_Saved;
};

void CallRoutine(const ConstantFolder& folder, uint32_t opcode, SWorkingValues& w, bool doubles)
{
    // The mode object has to outlive the routine call, because its destructor ends the flushing.
    const CSingleRoutineFloatMode mode(doubles);
    __m128 a = Vector(*w.S0, doubles);
    SetVector(*w.R, WGFShaderCompilerEncoder::CallVectorRoutine(&a, Routine(folder, opcode)), doubles);
}

void CallRoutine2(const ConstantFolder& folder, uint32_t opcode, SWorkingValues& w, bool doubles)
{
    const CSingleRoutineFloatMode mode(doubles);
    __m128 a = Vector(*w.S0, doubles);
    __m128 b = Vector(*w.S1, doubles);
    SetVector(*w.R, WGFShaderCompilerEncoder::CallVectorRoutine2(&a, &b, Routine(folder, opcode)), doubles);
}

// The processor's estimate refined by one Newton step; the estimate's own infinities and zeros stand.
uint32_t ReciprocalSquareRoot(uint32_t a, uint32_t estimate)
{
    float r = Float(estimate);
    float x = Float(a);
    // One Newton step on an approximate estimate need not land exactly on 1, so this input is
    // answered directly.
    if (x == 1.0f) {
        return Bits(1.0f);
    }
    // An input of zero has the estimate infinity, and the step would multiply zero by infinity and
    // give a NaN. An input of infinity has the estimate zero and would fail the same way.
    if (r == 0.0f || std::isinf(r)) {
        return estimate;
    }
    // The step is r * (3 - x*r*r) / 2. With x = 4 and r = 0.5, ar is 2, arr is 1 and half is 0.25,
    // so the result stays 0.5, the exact root.
    float ar = x * r;
    float arr = ar * r;
    float half = 0.5f * r;
    return Bits(half * (3.0f - arr));
}

void EvaluateRsq(SWorkingValues& w)
{
    // All four estimates are taken at once, but only the first n lanes are used; for a scalar
    // source the others come from padding.
    __m128 estimates = _mm_rsqrt_ps(Vector(*w.S0, false));
    uint32_t lanes[4];
    std::memcpy(lanes, &estimates, sizeof(lanes));
    for (uint32_t i = 0; i < w.n; ++i) {
        *w.R->UInt32At(i) = ReciprocalSquareRoot(*w.S0->GetUInt32(i), lanes[i]);
    }
}

// The scalar form converts with the current rounding (to nearest), the packed one truncates.
uint32_t Fraction(uint32_t a, bool nearest)
{
    float x = Float(a);
    int32_t converted = nearest ? _mm_cvtss_si32(_mm_set_ss(x)) : _mm_cvttss_si32(_mm_set_ss(x));
    float t = static_cast<float>(converted);
    // If the conversion went above x, one is added back. For x = -1.25 truncated, t is -1 and x -
    // t is negative, so f is 1 + 1 = 2 and then 2 - 1.25 = 0.75. For x = 0.75 rounded to nearest,
    // t is 1, f is 0 and the sum is 0.75 again.
    float f = (x - t < 0.0f ? 1.0f : 0.0f) - t;
    f = f + x;
    uint32_t result = Bits(f);
    // So large a value is a whole number, and it may also lie outside the int32 range, where the
    // converted value means nothing.
    if (std::fabs(x) >= kTwo23) {
        result = 0;
    }
    // This follows the magnitude test because an infinity passes that test too and must end as all
    // ones, not zero.
    if ((a & kExponent) == kExponent) {
        result = kTrue;
    }
    // A tiny negative input such as -1e-9 gives 1 - 1e-9, which rounds to 1.0, but a fraction has
    // to stay below one.
    return result == Bits(1.0f) ? kLargestBelowOne : result;
}

// The value must fit in an int32; Rounded ensures this by letting only magnitudes below 2^24
// through.
float Truncated(float x)
{
    return static_cast<float>(static_cast<int32_t>(x));
}

enum class ERounding { Up, TowardZero, Down };

uint32_t Rounded(uint32_t a, ERounding rounding)
{
    float x = Float(a);
    // Written as a negated compare so that NaNs, like infinities and large whole numbers, return
    // with their bits unchanged.
    if (!(std::fabs(x) < kTwo24)) {
        return a;
    }
    float t = Truncated(x);
    if (rounding == ERounding::Up && x - t > 0.0f) {
        t += 1.0f;
    } else if (rounding == ERounding::Down && x - t < 0.0f) {
        t -= 1.0f;
    }
    // The integer round trip loses the sign of zero, so it is put back from the input: -0.5
    // rounded up gives -0, not +0.
    return Bits(t) | (a & kSign);
}

uint32_t RoundedToEven(uint32_t a)
{
    float x = Float(a);
    if (!(std::fabs(x) < kTwo23)) {
        return a;
    }
    // Rounds the magnitude by adding a half and truncating, which sends ties upward.
    float u = std::fabs(x) + 0.5f;
    int32_t j = static_cast<int32_t>(u);
    float t = static_cast<float>(j);
    // The sum is whole when x was halfway, and an odd result then steps back to the even
    // neighbour. For 2.5, u is 3 and the result 2; for 3.5, u is 4 and stays.
    if ((j & 1) != 0 && t == u) {
        t -= 1.0f;
    }
    return Bits(t) | (a & kSign);
}

uint32_t FloatToInt(uint32_t a)
{
    float x = Float(a);
    // A NaN fails both range compares below, so it needs its own exit before the cast.
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= kTwo31) {
        return 0x7FFFFFFF;
    }
    // The limit itself passes on to the cast, because -2^31 fits in an int32.
    if (x < -kTwo31) {
        return 0x80000000;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(x));
}

uint32_t FloatToUInt(uint32_t a)
{
    float x = Float(a);
    // The negated compare catches NaNs as well as zeros and negative values.
    if (!(x > 0.0f)) {
        return 0;
    }
    if (x >= kTwo32) {
        return 0xFFFFFFFF;
    }
    // The upper half of the range does not fit the signed conversion, so 2^31 is taken off first
    // and added back as an integer. For 3000000000 the cast sees 852516352, and adding 0x80000000
    // gives 3000000000 again.
    if (x > kTwo31) {
        return static_cast<uint32_t>(static_cast<int32_t>(x - kTwo31)) + 0x80000000;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(x));
}

uint32_t HalfToFloat(uint32_t a)
{
    uint32_t sign = (a & 0x8000) << 16;
    uint32_t exponent = (a >> 10) & 0x1F;
    uint32_t mantissa = a & 0x3FF;
    // Infinities keep a zero mantissa and NaNs keep their payload, moved up by 13 bits.
    if (exponent == 0x1F) {
        return sign | kExponent | (mantissa << 13);
    }
    // 112 is the difference between the exponent biases, 127 - 15. The half 0x3C00 has exponent
    // 15, which becomes 127, and so gives 1.0.
    if (exponent != 0) {
        return sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    // A half denormal is mantissa * 2^-24, exact in single precision.
    return sign | Bits(static_cast<float>(mantissa) * 0x1p-24f);
}

uint32_t FloatToHalf(uint32_t a)
{
    uint32_t sign = (a & kSign) >> 16;
    // An infinity stays infinite, while any NaN becomes 0x7FFF with the sign of the input.
    if ((a & kExponent) == kExponent) {
        return ((a & 0x007FFFFF) == 0 ? 0x7C00 : 0x7FFF) | sign;
    }
    float magnitude = Float(a & kMagnitude);
    bool denormal = (a & kMagnitude) < kSmallestNormalHalfBits;
    // Finite values beyond the half range clamp to 65504, which encodes as 0x7BFF, and do not
    // become infinite.
    float v = std::fmin(magnitude, kLargestHalf);
    // Adding 2^-14 lines the small value up with the half's denormal mantissa. 2^-24 becomes
    // 0x38802000, which rebiases and shifts to 0x401, and taking off the step of 0x400 leaves the
    // half 0x0001.
    if (denormal) {
        v = v + Float(kSmallestNormalHalfBits);
    }
    // The unsigned sum wraps on purpose: 1.0 is 0x3F800000, the sum is 0x07800000, and the shift
    // gives 0x3C00.
    uint32_t h = (Bits(v) + kHalfRebias) >> 13;
    if (denormal) {
        h -= kHalfDenormalStep;
    }
    return h | sign;
}

// The position is counted from the top bit, so 0x80000000 gives 0 and 1 gives 31; zero has no set
// bit and gives all ones.
uint32_t FirstBitHigh(uint32_t a)
{
    return a == 0 ? kTrue : static_cast<uint32_t>(std::countl_zero(a));
}

uint32_t BitReversed(uint32_t a)
{
    uint32_t result = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        result |= ((a >> bit) & 1) << (31 - bit);
    }
    return result;
}

double RoundedDouble(double x, uint32_t opcode)
{
    switch (opcode) {
    case QOP_DROUND_PI:
        return std::ceil(x);
    case QOP_DROUND_Z:
        return std::trunc(x);
    case QOP_DROUND_NI:
        return std::floor(x);
    default:
        // Follows the current rounding direction; with the default, to nearest even, 2.5 gives 2.
        return std::nearbyint(x);
    }
}

uint64_t DoubleFraction(uint64_t a)
{
    double x = Double(a);
    if (std::isnan(x) || std::isinf(x)) {
        return kTrue64;
    }
    // Values this large have no fraction; NaNs and infinities have already left above.
    if (!(std::fabs(x) < kTwo53)) {
        return 0;
    }
    // For a tiny negative x, the floor is -1 and the difference rounds to 1.0, so the result is
    // held just below one.
    uint64_t result = Bits(x - std::floor(x));
    return result == Bits(1.0) ? kLargestDoubleBelowOne : result;
}

struct SPairResult {
    uint32_t Low;
    uint32_t High;
};

SPairResult WideOrDivide(uint32_t opcode, uint32_t a, uint32_t b)
{
    switch (opcode) {
    case QOP_IMUL_WIDE: {
        // Both factors are sign-extended first. For 0xFFFFFFFF times 2 the product is -2, with the
        // high half 0xFFFFFFFF, where the unsigned case below gives the high half 1.
        uint64_t p = static_cast<uint64_t>(int64_t{static_cast<int32_t>(a)} * int64_t{static_cast<int32_t>(b)});
        return {static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32)};
    }
    case QOP_UMUL_WIDE: {
        uint64_t p = uint64_t{a} * uint64_t{b};
        return {static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32)};
    }
    case QOP_UDIV_PAIR:
        // Division by zero gives all ones for both quotient and remainder, as in the signed case.
        return b == 0 ? SPairResult{kTrue, kTrue} : SPairResult{a / b, a % b};
    default: {
        if (b == 0) {
            return {kTrue, kTrue};
        }
        // In 64 bits, so that -2^31 / -1 gives the quotient 0x80000000 and the remainder 0.
        int64_t x = static_cast<int32_t>(a);
        int64_t y = static_cast<int32_t>(b);
        // The quotient truncates toward zero and the remainder takes the sign of the dividend: -7
        // / 2 gives -3 and -1.
        return {static_cast<uint32_t>(x / y), static_cast<uint32_t>(x % y)};
    }
    }
}

// The selector quads that read each half of a two-result quad.
struct SPairSelectors {
    uint32_t Producer;
    uint32_t Low[2];
    uint32_t High[2];
};

// Both division producers list the signed and the unsigned selectors, so either kind of selector
// can read either producer.
constexpr SPairSelectors kPairSelectors[] = {
    {QOP_IMUL_WIDE, {QOP_IMUL_LO, QOP_IMUL_LO}, {QOP_IMUL_HI, QOP_IMUL_HI}},
    {QOP_UMUL_WIDE, {QOP_UMUL_LO, QOP_UMUL_LO}, {QOP_UMUL_HI, QOP_UMUL_HI}},
    {QOP_UDIV_PAIR, {QOP_UDIV_QUOT, QOP_IDIV_QUOT}, {QOP_UDIV_REM, QOP_IDIV_REM}},
    {QOP_IDIV_PAIR, {QOP_UDIV_QUOT, QOP_IDIV_QUOT}, {QOP_UDIV_REM, QOP_IDIV_REM}},
};

bool IsTwoResultProducer(uint32_t opcode)
{
    for (const SPairSelectors& entry : kPairSelectors) {
        if (entry.Producer == opcode) {
            return true;
        }
    }
    return false;
}

// The fallback to the first row is not reached from HandPairToUsers, whose caller has already
// checked the opcode with IsTwoResultProducer.
const SPairSelectors& PairSelectors(uint32_t producer)
{
    for (const SPairSelectors& entry : kPairSelectors) {
        if (entry.Producer == producer) {
            return entry;
        }
    }
    return kPairSelectors[0];
}

// The results go to the selector quads that read the producer, not to the producer itself, because
// one constant cannot stand for two results. A user that is neither a low nor a high selector is
// left as it is.
void HandPairToUsers(ExpressionQuad& quad, SWorkingValues& w)
{
    for (uint32_t i = 0; i < w.n; ++i) {
        SPairResult pair = WideOrDivide(quad.m_Opcode, *w.S0->GetUInt32(i), *w.S1->GetUInt32(i));
        *w.R->UInt32At(i) = pair.Low;
        *w.R2->UInt32At(i) = pair.High;
    }
    const SPairSelectors& selectors = PairSelectors(quad.m_Opcode);
    for (ExpressionQuad* user : quad.m_Users) {
        uint32_t opcode = user->m_Opcode;
        if (opcode == selectors.Low[0] || opcode == selectors.Low[1]) {
            user->ReplaceWithConstant(*w.R, ValueKind::Integer);
        } else if (opcode == selectors.High[0] || opcode == selectors.High[1]) {
            user->ReplaceWithConstant(*w.R2, ValueKind::Integer);
        }
    }
}

// The packed dot product: the products of the masked lanes, then the sums in the order the generated code adds.
void EvaluateDot(SWorkingValues& w, uint32_t k)
{
    ConstVal& r = *w.R;
    *r.UInt32At(0) = 0;
    // Bit i of k admits lane i to the sum; a lane left out gets no product.
    for (uint32_t i = 0; i < 4; ++i) {
        if ((k >> i & 1) != 0) {
            *r.FloatAt(i) = Arithmetic(EArithmetic::Multiply, *w.S0->GetFloat(i), *w.S1->GetFloat(i));
        }
        r.FlushDenormals();
    }
    // The from lane is the first operand, so its payload survives when both are NaNs. Each partial
    // sum is flushed before it is used again.
    auto add = [&](uint32_t into, uint32_t from) {
        *r.UInt32At(into) = Flushed(Arithmetic(EArithmetic::Add, *r.GetFloat(from), *r.GetFloat(into)));
    };
    // Float addition is not associative, so the grouping matters. Products 1, 2, 3 and 4 under
    // mask 15 add as (1 + 2) + (3 + 4) = 10, while mask 7 adds as (1 + 2) + 3 = 6.
    add(0, 1);
    if ((k & 15) == 7) {
        add(0, 2);
    }
    if ((k & 15) == 15) {
        add(2, 3);
        add(0, 2);
    }
    // The sum is copied to the other lanes, so any swizzle of the result reads the same value.
    for (uint32_t i = 1; i < 4; ++i) {
        *r.UInt32At(i) = *r.GetUInt32(0);
    }
}

// The factors are passed second source first and the products lane 1 first, which decides whose
// payload survives when both are NaNs. The sum then fills both 64-bit lanes.
void EvaluateDoubleDot(SWorkingValues& w)
{
    ConstVal& r = *w.R;
    for (uint32_t k = 0; k < 2; ++k) {
        *r.DoubleAt(k) = Arithmetic(EArithmetic::Multiply, *w.S1->GetDouble(k), *w.S0->GetDouble(k));
    }
    *r.DoubleAt(0) = Arithmetic(EArithmetic::Add, *r.GetDouble(1), *r.GetDouble(0));
    *r.UInt64At(1) = *r.GetUInt64(0);
}

// Meant for operands that carry an immediate, such as the swizzle code or a lane mask.
uint32_t QuadValue0(const ExpressionQuad& quad, uint32_t operand)
{
    return quad.m_Operands[operand].Record.Value[0];
}

// One count, from lane 0 of the second source, serves every lane. Only its low five bits matter,
// so a count of 33 shifts by 1.
uint32_t ShiftCount(const SWorkingValues& w)
{
    return *w.S1->GetUInt32(0) & 31;
}

// Integer, bit and comparison operations on 32-bit lanes; false for an opcode that is none of them.
bool EvaluateInteger(uint32_t opcode, SWorkingValues& w)
{
    uint32_t count = ShiftCount(w);
    using U = uint32_t;
    auto s = [](U x) { return static_cast<int32_t>(x); };
    switch (opcode) {
    case QOP_AND:
    case QOP_SOA_AND:
    case QOP_SOA_AND_V:
        return PerLane32(w, [](U a, U b, U) { return b & a; });
    case QOP_OR:
        return PerLane32(w, [](U a, U b, U) { return a | b; });
    case QOP_XOR:
        return PerLane32(w, [](U a, U b, U) { return b ^ a; });
    case QOP_NOT:
        return PerLane32(w, [](U a, U, U) { return ~a; });
    case QOP_IADD:
    case QOP_SOA_IADD:
    case QOP_SOA_IADD_V:
        return PerLane32(w, [](U a, U b, U) { return b + a; });
    case QOP_IMAD:
        // Unsigned arithmetic wraps modulo 2^32, which gives the same low bits for signed factors
        // and avoids signed overflow.
        return PerLane32(w, [](U a, U b, U c) { return b * a + c; });
    case QOP_INEG:
        return PerLane32(w, [](U a, U, U) { return 0u - a; });
    case QOP_ISHL:
    case QOP_SOA_ISHL:
        return PerLane32(w, [&](U a, U, U) { return a << count; });
    case QOP_ISHR:
        return PerLane32(w, [&](U a, U, U) { return static_cast<U>(s(a) >> count); });
    case QOP_USHR:
        return PerLane32(w, [&](U a, U, U) { return a >> count; });
    // Unlike the plain shifts above, the packed ones take a separate count from each lane of the
    // second source.
    case QOP_PACKED_ISHL:
        return PerLane32(w, [](U a, U b, U) { return a << (b & 31); });
    case QOP_PACKED_USHR:
        return PerLane32(w, [](U a, U b, U) { return a >> (b & 31); });
    case QOP_PACKED_ISHR:
        return PerLane32(w, [&](U a, U b, U) { return static_cast<U>(s(a) >> (b & 31)); });
    case QOP_IMIN:
        return PerLane32(w, [&](U a, U b, U) { return s(a) < s(b) ? a : b; });
    case QOP_IMAX:
        return PerLane32(w, [&](U a, U b, U) { return s(b) < s(a) ? a : b; });
    case QOP_UMIN:
        return PerLane32(w, [](U a, U b, U) { return a < b ? a : b; });
    case QOP_UMAX:
        return PerLane32(w, [](U a, U b, U) { return b < a ? a : b; });
    case QOP_MOVC:
    case QOP_SELECT:
        // Any nonzero bit pattern in the condition lane selects the second source, not just all
        // ones.
        return PerLane32(w, [](U a, U b, U c) { return a != 0 ? b : c; });
    case QOP_COUNTBITS:
        return PerLane32(w, [](U a, U, U) { return static_cast<U>(std::popcount(a)); });
    case QOP_FIRSTBIT_LO:
        return PerLane32(w, [](U a, U, U) { return a == 0 ? kTrue : static_cast<U>(std::countr_zero(a)); });
    case QOP_FIRSTBIT_HI:
        return PerLane32(w, [](U a, U, U) { return FirstBitHigh(a); });
    case QOP_FIRSTBIT_SHI:
        // For a negative value the search is for the highest zero bit, hence the inversion. Both 0
        // and -1 end up as zero and give all ones.
        return PerLane32(w, [&](U a, U, U) { return FirstBitHigh(s(a) < 0 ? ~a : a); });
    case QOP_BFREV:
        return PerLane32(w, [](U a, U, U) { return BitReversed(a); });
    case QOP_IEQ:
        return PerLane32(w, [](U a, U b, U) { return Mask(a == b); });
    case QOP_INE:
        return PerLane32(w, [](U a, U b, U) { return Mask(a != b); });
    case QOP_IGE:
        return PerLane32(w, [&](U a, U b, U) { return Mask(s(a) >= s(b)); });
    case QOP_ILT:
        return PerLane32(w, [&](U a, U b, U) { return Mask(s(a) < s(b)); });
    case QOP_UGE:
        return PerLane32(w, [](U a, U b, U) { return Mask(a >= b); });
    case QOP_ULT:
        return PerLane32(w, [](U a, U b, U) { return Mask(a < b); });
    case QOP_FTOI:
        return PerLane32(w, [](U a, U, U) { return FloatToInt(a); });
    case QOP_FTOU:
        return PerLane32(w, [](U a, U, U) { return FloatToUInt(a); });
    case QOP_IDIV_QUOT:
    case QOP_IDIV_REM:
        *w.R->UInt32At(0) = *w.S0->GetUInt32(0);
        return true;
    default:
        return false;
    }
}

// Single-precision operations; false for an opcode that is none of them.
bool EvaluateFloat(uint32_t opcode, SWorkingValues& w, const ConstantFolder& folder)
{
    using U = uint32_t;
    auto f = [](U x) { return Float(x); };
    switch (opcode) {
    case QOP_MUL:
        // The sources keep their order, so of two NaNs the first source's payload comes through.
        FlushedFloatLanes(w, [](float a, float b) { return Arithmetic(EArithmetic::Multiply, a, b); });
        return true;
    case QOP_ADD:
        FlushedFloatLanes(w, [](float a, float b) { return Arithmetic(EArithmetic::Add, a, b); });
        return true;
    case QOP_DIV:
        FlushedFloatLanes(w, [](float a, float b) { return Arithmetic(EArithmetic::Divide, a, b); });
        return true;
    case QOP_MIN:
        return PerLane32(w, [](U a, U b, U) { return MinMax<float>(a, b, kSign, IsNaNFloat(b), false); });
    case QOP_MAX:
        return PerLane32(w, [](U a, U b, U) { return MinMax<float>(a, b, kSign, IsNaNFloat(b), true); });
    case QOP_SQRT:
        // The result needs no flush: the source has been flushed, and the root of a normal float
        // is itself normal.
        return PerLane32(w, [&](U a, U, U) { return Bits(std::sqrt(f(a))); });
    case QOP_RSQ:
        EvaluateRsq(w);
        return true;
    case QOP_FRC: {
        // A single lane marks the scalar form, whose conversion rounds to nearest.
        bool nearest = w.n == 1;
        // From SSE4.1 on the code takes x - floor(x), which leaves a NaN quiet and makes the default NaN of an
        // infinity; the SSE2 sequence gives all ones for both.
        using WGFShaderCompilerEncoder::HelperCallColumn;
        const HelperCallColumn column = folder.GetRoutineColumn();
        const bool subtractsFloor = column != HelperCallColumn::ScalarL1 && column != HelperCallColumn::PackedL1 &&
                                    column != HelperCallColumn::SoaL1;
        return PerLane32(w, [&](U a, U, U) {
            if (subtractsFloor && (a & kExponent) == kExponent) {
                // Setting the quiet bit keeps the payload, so 0x7F800001 becomes 0x7FC00001; an
                // infinity has no mantissa bits and takes the default NaN.
                return (a & ~kExponent & ~kSign) != 0 ? a | kQuietBit : kDefaultNaN;
            }
            return Fraction(a, nearest);
        });
    }
    case QOP_ROUND_PI:
        return PerLane32(w, [](U a, U, U) { return Rounded(a, ERounding::Up); });
    case QOP_ROUND_Z:
        return PerLane32(w, [](U a, U, U) { return Rounded(a, ERounding::TowardZero); });
    case QOP_ROUND_NI:
        return PerLane32(w, [](U a, U, U) { return Rounded(a, ERounding::Down); });
    case QOP_ROUND_NE:
        return PerLane32(w, [](U a, U, U) { return RoundedToEven(a); });
    case QOP_FABS:
        return PerLane32(w, [](U a, U, U) { return a & kMagnitude; });
    case QOP_FNEG:
        return PerLane32(w, [](U a, U, U) { return a ^ kSign; });
    case QOP_FABSNEG:
        return PerLane32(w, [](U a, U, U) { return a | kSign; });
    case QOP_HABS:
        // The half sits in the low 16 bits, so its sign is bit 15; this mask also clears the upper
        // 16 bits, while the two cases below keep them.
        return PerLane32(w, [](U a, U, U) { return a & 0x7FFF; });
    case QOP_HNEG:
        return PerLane32(w, [](U a, U, U) { return a ^ 0x8000; });
    case QOP_HABSNEG:
        return PerLane32(w, [](U a, U, U) { return a | 0x8000; });
    case QOP_ITOF:
        return PerLane32(w, [&](U a, U, U) { return Bits(static_cast<float>(static_cast<int32_t>(a))); });
    case QOP_UTOF:
        return PerLane32(w, [](U a, U, U) { return Bits(static_cast<float>(a)); });
    case QOP_F16TOF32:
        return PerLane32(w, [](U a, U, U) { return HalfToFloat(a & 0xFFFF); });
    case QOP_F32TOF16:
        return PerLane32(w, [](U a, U, U) { return FloatToHalf(a); });
    case QOP_EQ:
        return PerLane32(w, [&](U a, U b, U) { return Mask(f(a) == f(b)); });
    case QOP_NE:
        // Negating the equality makes an unordered pair count as different, so a NaN against
        // itself gives all ones.
        return PerLane32(w, [&](U a, U b, U) { return Mask(!(f(a) == f(b))); });
    case QOP_GE:
        return PerLane32(w, [&](U a, U b, U) { return Mask(f(a) >= f(b)); });
    case QOP_LT:
        return PerLane32(w, [&](U a, U b, U) { return Mask(f(a) < f(b)); });
    default:
        return false;
    }
}

// Double-precision operations (no flushing) and the conversions between the widths; false for another opcode.
bool EvaluateDouble(uint32_t opcode, SWorkingValues& w)
{
    using U = uint64_t;
    auto d = [](U x) { return Double(x); };
    // A true double compare sets the full 64 bits, so both 32-bit halves of the lane read as true.
    auto mask = [](bool value) { return value ? kTrue64 : U{0}; };
    switch (opcode) {
    case QOP_DMUL:
        // The second source goes first, so its payload wins when both are NaNs; addition does the
        // same. Division cannot swap its operands and keeps the first source's payload.
        return PerLane64(w, [&](U a, U b, U) { return Bits(Arithmetic(EArithmetic::Multiply, d(b), d(a))); });
    case QOP_DDIV:
        return PerLane64(w, [&](U a, U b, U) { return Bits(Arithmetic(EArithmetic::Divide, d(a), d(b))); });
    case QOP_DADD:
        return PerLane64(w, [&](U a, U b, U) { return Bits(Arithmetic(EArithmetic::Add, d(b), d(a))); });
    case QOP_DMIN:
        return PerLane64(w, [](U a, U b, U) { return MinMax<double>(a, b, kSign64, IsNaNDouble(b), false); });
    case QOP_DMAX:
        return PerLane64(w, [](U a, U b, U) { return MinMax<double>(a, b, kSign64, IsNaNDouble(b), true); });
    case QOP_DABS:
        return PerLane64(w, [](U a, U, U) { return a & kMagnitude64; });
    case QOP_DNEG:
        return PerLane64(w, [](U a, U, U) { return a ^ kSign64; });
    case QOP_DABSNEG:
        return PerLane64(w, [](U a, U, U) { return a | kSign64; });
    case QOP_DSQRT:
        return PerLane64(w, [&](U a, U, U) { return Bits(std::sqrt(d(a))); });
    case QOP_DROUND_PI:
    case QOP_DROUND_Z:
    case QOP_DROUND_NI:
    case QOP_DROUND_NE:
        return PerLane64(w, [&](U a, U, U) {
            // NaNs and magnitudes from 2^53 up fail the compare and return unchanged. The sign is
            // put back so that a negative value rounding to zero gives -0.
            return std::fabs(d(a)) < kTwo53 ? Bits(RoundedDouble(d(a), opcode)) | (a & kSign64) : a;
        });
    case QOP_DFRC:
        return PerLane64(w, [](U a, U, U) { return DoubleFraction(a); });
    case QOP_DEQ:
        return PerLane64(w, [&](U a, U b, U) { return mask(d(a) == d(b)); });
    case QOP_DNE:
        return PerLane64(w, [&](U a, U b, U) { return mask(!(d(a) == d(b))); });
    case QOP_DLT:
        return PerLane64(w, [&](U a, U b, U) { return mask(d(a) < d(b)); });
    case QOP_DGE:
        return PerLane64(w, [&](U a, U b, U) { return mask(d(a) >= d(b)); });
    case QOP_DMOVC:
        // The condition comes from 32-bit lane k, while the values chosen are whole 64-bit lanes.
        for (uint32_t k = 0; k < w.m; ++k) {
            *w.R->UInt64At(k) = *w.S0->GetUInt32(k) != 0 ? *w.S1->GetUInt64(k) : *w.S2->GetUInt64(k);
        }
        return true;
    // The conversions flush the float side's denormals, as the code does whatever the control word: a double too
    // small for a normal float narrows to a signed zero, and a denormal float widens to one.
    case QOP_DTOF:
        // Narrowing writes only the first m 32-bit lanes of R.
        for (uint32_t k = 0; k < w.m; ++k) {
            *w.R->UInt32At(k) = Flushed(static_cast<float>(*w.S0->GetDouble(k)));
        }
        return true;
    case QOP_FTOD:
        for (uint32_t k = 0; k < w.m; ++k) {
            *w.R->DoubleAt(k) = static_cast<double>(Float(Flushed(*w.S0->GetFloat(k))));
        }
        return true;
    default:
        return false;
    }
}

// The single-precision operations that the run-time routines compute.
constexpr uint32_t kSingleRoutines[] = {QOP_EXP, QOP_LOG,  QOP_LOG10, QOP_SIN, QOP_COS,
                                        QOP_TAN, QOP_ASIN, QOP_ACOS,  QOP_ATAN};

bool IsSingleRoutine(uint32_t opcode)
{
    return std::ranges::find(kSingleRoutines, opcode) != std::end(kSingleRoutines);
}

// The range test relies on the opcodes between the two ends being contiguous. QOP_DPOW is excluded
// because it has two sources and goes through CallRoutine2.
bool IsDoubleRoutine(uint32_t opcode)
{
    return opcode >= QOP_DEXP && opcode <= QOP_DATAN && opcode != QOP_DPOW;
}

// Computes R and gives the kind it is handed back with; 0 leaves the quad as it is.
uint32_t Compute(const ConstantFolder& folder, const ExpressionQuad& quad, SWorkingValues& w)
{
    uint32_t opcode = quad.m_Opcode;
    // Operations that only move or combine lanes hand back the destination's own kind, since the
    // bits alone do not tell what they mean.
    uint32_t resultKind = quad.m_Operands[0].Record.Kind;
    bool fourLanes = w.R->GetComponentCount() == 4;
    switch (opcode) {
    case QOP_SWIZZLE: {
        // Each destination lane takes two bits of the code, lowest lane first: 0xE4 keeps the
        // order and 0x1B reverses four lanes. Reading from S0 and writing to R keeps the lanes
        // from overwriting one another.
        uint32_t code = QuadValue0(quad, 2);
        for (uint32_t i = 0; i < w.n; ++i) {
            *w.R->UInt32At(i) = *w.S0->GetUInt32((code >> (2 * i)) & 3);
        }
        return resultKind;
    }
    case QOP_MERGE_MASK: {
        uint32_t k = QuadValue0(quad, 3);
        // The mutable counter steps once per lane. With k = 5, lanes 0 and 2 come from the first
        // source and lanes 1 and 3 from the second.
        PerLane32(w, [&, i = 0u](uint32_t a, uint32_t b, uint32_t) mutable { return (k >> i++ & 1) != 0 ? a : b; });
        return resultKind;
    }
    case QOP_DOT:
        // Only packed quads carry a dot product; it addresses all four lanes.
        if (!fourLanes) {
            return ValueKind::None;
        }
        EvaluateDot(w, QuadValue0(quad, 3));
        return resultKind;
    case QOP_DDP2:
        if (!fourLanes) {
            return ValueKind::None;
        }
        EvaluateDoubleDot(w);
        return resultKind;
    case QOP_POW:
        CallRoutine2(folder, opcode, w, false);
        return ValueKind::Float;
    case QOP_DPOW:
        CallRoutine2(folder, opcode, w, true);
        return ValueKind::Double;
    // These are caught before the general path, which would label them Double: the narrowing gives
    // floats and the compares give masks, so they are handed back as Float.
    case QOP_DTOF:
    case QOP_DEQ:
    case QOP_DNE:
    case QOP_DLT:
    case QOP_DGE:
        return EvaluateDouble(opcode, w) ? ValueKind::Float : ValueKind::None;
    default:
        break;
    }
    if (IsSingleRoutine(opcode)) {
        CallRoutine(folder, opcode, w, false);
        return ValueKind::Float;
    }
    if (IsDoubleRoutine(opcode)) {
        CallRoutine(folder, opcode, w, true);
        return ValueKind::Double;
    }
    // Each evaluator returns false without touching R when the opcode is not its own, so the chain
    // can simply go on to the next.
    if (EvaluateInteger(opcode, w)) {
        return ValueKind::Integer;
    }
    if (EvaluateFloat(opcode, w, folder)) {
        return ValueKind::Float;
    }
    if (EvaluateDouble(opcode, w)) {
        return ValueKind::Double;
    }
    return ValueKind::None;
}

void FlushSources(uint32_t opcode, SWorkingValues& w)
{
    if (FlushesBothSources(opcode)) {
        w.S1->FlushDenormals();
        w.S0->FlushDenormals();
    } else if (FlushesFirstSource(opcode)) {
        w.S0->FlushDenormals();
    } else {
        // Opcodes on neither list come here, integer and double ones among them; the override in
        // ConstValImpl has an empty body, so their bits stay as they were.
        w.S0->FlushDoubleDenormals();
        w.S1->FlushDoubleDenormals();
    }
}

} // namespace

// True means that the quad was dealt with and marked as visited, which includes the case where
// Compute found no operation and gave the kind None. False comes back for stores and for the
// opcodes that are not evaluated, with the quad left unmarked.
bool EvaluateConstantOperation(ConstantFolder& folder, ExpressionQuad& quad, const ConstVal&, const ConstVal& c1,
                               const ConstVal& c2, const ConstVal& c3)
{
    uint32_t opcode = quad.m_Opcode;
    // A store has no result to fold, so it is only reported to the folder, before any working
    // value is allocated.
    if (IsStore(opcode)) {
        folder.NoteQuad(quad);
        return false;
    }
    SWorkingValues w;
    w.R.reset(folder.CreateConstVal());
    w.R2.reset(folder.CreateConstVal());
    w.S0.reset(c1.Clone());
    w.S1.reset(c2.Clone());
    w.S2.reset(c3.Clone());
    // Returning here needs no cleanup, since the unique pointers in w delete the working values.
    if (opcode == QOP_NONE || opcode == QOP_TEST || opcode == QOP_CASE) {
        return false;
    }
    // The counts must be set before any evaluation, because SWorkingValues does not initialise
    // them.
    w.n = w.S0->GetComponentCount();
    w.m = w.S0->GetDoubleCount();
    // The flush has to come before the evaluation, as the lane operations read S0 and S1 just as
    // they find them.
    FlushSources(opcode, w);
    if (IsTwoResultProducer(opcode)) {
        HandPairToUsers(quad, w);
    } else {
        // R is passed by reference and Compute finishes before the call begins, so the replacement
        // sees the computed lanes.
        quad.ReplaceWithConstant(*w.R, Compute(folder, quad, w));
    }
    quad.m_Visited = 1;
    return true;
}

} // namespace WGFShaderCompiler
