/*
 * Computes sine and cosine of eight floats through one of two paths, chosen for the whole vector
 * in SinCosEight. The short path works on all lanes at once with AVX; the long path handles them
 * one by one, first reducing x to a table angle plus a small remainder, then combining both in
 * LongKernel. Two tables serve the long path and are computed by the initialisers in this unit,
 * using big-integer arithmetic for 1/pi and long double for the sines. Infinite and NaN lanes of
 * the long path are overwritten afterwards by a fallback.
 */
#include "encoder/runtime/sin_cos_vector8.h"

#include "encoder/runtime/routine_entry.h"

#include <immintrin.h>

#include <bit>
#include <cmath>

namespace WGFShaderCompilerEncoder {

namespace {

// Unsigned fixed-width integers, only as wide as the table of 1/pi needs.
class CWideInteger {
public:
    // Gives 768 bits, stored least significant word first. The methods do not check bit positions,
    // so callers must stay below 768; the table reads reach bit 414.
    static constexpr int kWords = 24;

    void SetBit(int bit) { m_Words[bit / 32] |= 1u << (bit % 32); }
    [[nodiscard]] bool Bit(int bit) const { return (m_Words[bit / 32] >> (bit % 32)) & 1; }
    [[nodiscard]] bool IsZero() const
    {
        for (uint32_t word : m_Words) {
            if (word) {
                return false;
            }
        }
        return true;
    }

    // Long division from the top word down. The remainder stays below the divisor, so each partial
    // quotient fits in 32 bits. The final remainder is dropped, which rounds down; the divisor
    // must not be zero.
    void DivideBy(uint32_t divisor)
    {
        uint64_t remainder = 0;
        for (int index = kWords - 1; index >= 0; --index) {
            const uint64_t value = (remainder << 32) | m_Words[index];
            m_Words[index] = static_cast<uint32_t>(value / divisor);
            remainder = value % divisor;
        }
    }

    // The 64-bit product plus carry cannot overflow, but a carry out of the top word is lost.
    void MultiplyBy(uint32_t factor)
    {
        uint64_t carry = 0;
        for (uint32_t& word : m_Words) {
            const uint64_t value = uint64_t{word} * factor + carry;
            word = static_cast<uint32_t>(value);
            carry = value >> 32;
        }
    }

    void Add(const CWideInteger& other)
    {
        uint64_t carry = 0;
        for (int index = 0; index < kWords; ++index) {
            const uint64_t value = uint64_t{m_Words[index]} + other.m_Words[index] + carry;
            m_Words[index] = static_cast<uint32_t>(value);
            carry = value >> 32;
        }
    }

    // Expects `other` to be no larger than this number; otherwise the result wraps modulo 2^768. A
    // word pair such as 0 - 1 stores 0xFFFFFFFF and borrows 1 from the next word.
    void Subtract(const CWideInteger& other)
    {
        int64_t borrow = 0;
        for (int index = 0; index < kWords; ++index) {
            const int64_t value = int64_t{m_Words[index]} - other.m_Words[index] - borrow;
            m_Words[index] = static_cast<uint32_t>(value);
            borrow = value < 0;
        }
    }

    void ShiftLeftOne()
    {
        uint32_t carry = 0;
        for (uint32_t& word : m_Words) {
            const uint32_t next = word >> 31;
            word = (word << 1) | carry;
            carry = next;
        }
    }

    // The most significant differing word decides. Equality counts as true, which the long
    // division needs to keep its remainder strictly below the divisor.
    [[nodiscard]] bool AtLeast(const CWideInteger& other) const
    {
        for (int index = kWords - 1; index >= 0; --index) {
            if (m_Words[index] != other.m_Words[index]) {
                return m_Words[index] > other.m_Words[index];
            }
        }
        return true;
    }

    // The 32 bits from `bit` upwards.
    [[nodiscard]] uint32_t WordAt(int bit) const
    {
        uint32_t word = 0;
        for (int offset = 0; offset < 32; ++offset) {
            word |= static_cast<uint32_t>(Bit(bit + offset)) << offset;
        }
        return word;
    }

private:
    uint32_t m_Words[kWords] = {};
};

// Fraction bits of the fixed-point pi, and the integer bits of 2^kQuotientBits
// / pi that the table reads.
constexpr int kPiFractionBits = 384;
constexpr int kQuotientBits = 264;
// Table entry E holds bits E - 55 - 95 to E - 55 of the binary expansion of
// 1/pi, counted from the units place.
constexpr int kWindowOffset = 55;

// arctan(1/x) * 2^kPiFractionBits, by its series.
CWideInteger ArcTangentOfReciprocal(uint32_t x)
{
    CWideInteger sum;
    CWideInteger power;
    power.SetBit(kPiFractionBits);
    power.DivideBy(x);
    for (uint32_t n = 0; !power.IsZero(); ++n) {
        CWideInteger term = power;
        term.DivideBy(2 * n + 1);
        if (n % 2 == 0) {
            sum.Add(term);
        } else {
            sum.Subtract(term);
        }
        power.DivideBy(x * x);
    }
    return sum;
}

// floor(2^kQuotientBits / pi), with pi = 16 arctan(1/5) - 4 arctan(1/239).
CWideInteger InversePiBits()
{
    CWideInteger pi = ArcTangentOfReciprocal(5);
    pi.MultiplyBy(16);
    CWideInteger second = ArcTangentOfReciprocal(239);
    second.MultiplyBy(4);
    pi.Subtract(second);

    CWideInteger quotient;
    CWideInteger remainder;
    // Binary long division of 2^(384 + 264) by pi * 2^384. The dividend has a single set bit,
    // brought in on the first pass; later passes shift in zeros. The remainder is below pi before
    // the shift and so below twice pi after it, hence one subtraction per bit is enough.
    for (int bit = kPiFractionBits + kQuotientBits; bit >= 0; --bit) {
        remainder.ShiftLeftOne();
        if (bit == kPiFractionBits + kQuotientBits) {
            remainder.SetBit(0);
        }
        if (remainder.AtLeast(pi)) {
            remainder.Subtract(pi);
            quotient.SetBit(bit);
        }
    }
    return quotient;
}

// A float with exponent field E is m * 2^(E - 150), so m times entry E, divided by 2^96, is x / (2
// pi). The bits cut off above the 96-bit window would add only whole turns, because m is an
// integer. That is why three words suffice even for the largest floats.
std::array<std::array<uint32_t, 3>, 256> BuildInvPiWindowTable()
{
    const CWideInteger bits = InversePiBits();
    std::array<std::array<uint32_t, 3>, 256> table{};
    for (int exponent = 0; exponent < 256; ++exponent) {
        // floor(2^(E - 55) / pi) is the quotient shifted right by kQuotientBits -
        // (E - 55).
        const int lowest = kQuotientBits - (exponent - kWindowOffset);
        for (int word = 0; word < 3; ++word) {
            // Word 0 is the least significant and goes to index 2, the order in which
            // ReduceByTurns reads the window.
            table[exponent][2 - word] = bits.WordAt(lowest + 32 * word);
        }
        if (exponent - kWindowOffset < 0) {
            table[exponent] = {};
        }
    }
    return table;
}

// sin(2 pi k / 256) for k from 0 to 64, with the ends exact.
long double QuarterSine(int k)
{
    if (k == 0) {
        return 0.0L;
    }
    if (k == 64) {
        return 1.0L;
    }
    const long double pi = 3.141592653589793238462643383279502884L;
    return std::sin(2.0L * pi * k / 256.0L);
}

// The power of two nearest |c| on a logarithmic scale, taking the larger at a
// tie, with c's sign.
float NearestPowerOfTwo(long double c, bool tie)
{
    if (c == 0.0L) {
        return 0.0f;
    }
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(c),
                                            &exponent); // |c| = fraction 2^exponent, fraction in [1/2, 1)
    const long double halfSqrt2 = 0.707106781186547524400844362104849039L;
    // For 0.6 the fraction is 0.6 and the exponent 0; as 0.6 is below sqrt(1/2), the result is
    // 2^-1. A value at sqrt(1/2) itself could fall on either side after rounding, so the caller
    // flags that case.
    const int power = (tie || fraction > halfSqrt2) ? exponent : exponent - 1;
    return static_cast<float>(std::copysign(std::ldexp(1.0L, power), c));
}

std::array<SSinCosEntry, 256> BuildSinCosTable()
{
    std::array<SSinCosEntry, 256> table{};
    for (int index = 0; index < 256; ++index) {
        // Symmetry reduces all angles to the first quarter. Index 100 has quadrant 1 and k = 36,
        // so its sine is QuarterSine(28), about 0.634, and its cosine is -QuarterSine(36), about
        // -0.773.
        const int quadrant = index / 64;
        const int k = index % 64;
        const long double along = QuarterSine(k);
        const long double across = QuarterSine(64 - k);
        const long double sine = quadrant == 0 ? along : quadrant == 1 ? across : quadrant == 2 ? -along : -across;
        const long double cosine = quadrant == 0 ? across : quadrant == 1 ? -along : quadrant == 2 ? -across : along;
        SSinCosEntry& entry = table[index];
        entry.SinHigh = static_cast<float>(sine);
        // Keeps what rounding to float removed, so that the two parts together are more precise
        // than one float.
        entry.SinLow = static_cast<float>(sine - entry.SinHigh);
        // The cosine -0.773 of index 100 splits into -1 and about 0.227. At index 64 and 192 the
        // cosine is zero and both parts are zero.
        entry.CosHigh = NearestPowerOfTwo(cosine, k == 32);
        entry.CosLow = static_cast<float>(cosine - entry.CosHigh);
    }
    return table;
}

} // namespace

// The long path reads both tables, so their initialisers must have run before a vector with a
// large lane is evaluated. The short path uses neither.
alignas(64) const std::array<std::array<uint32_t, 3>, 256> InvPiWindowTable = BuildInvPiWindowTable();
alignas(64) const std::array<SSinCosEntry, 256> SinCosTable = BuildSinCosTable();

namespace {

constexpr uint32_t kAbsMask = 0x7FFFFFFF;
constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kExponentMask = 0x7F800000;
constexpr uint32_t kMantissaMask = 0x007FFFFF;
constexpr uint32_t kImplicitBit = 0x00800000;
constexpr uint32_t kOnePattern = 0x3F800000;
constexpr int kExponentShift = 23;
constexpr float kShortPathLimit = 10000.0f;
constexpr float kInversePi = std::bit_cast<float>(0x3EA2F983u);
constexpr float kShifter = std::bit_cast<float>(0x4B400000u);
// The first three parts have at most 11 significant bits. Up to 10000 the multiple of pi stays
// near 3184, and with the cosine's half step it needs 13 bits, so those three products fit in a
// float's 24 bits and are exact.
constexpr float kP1 = std::bit_cast<float>(0x40490000u);
constexpr float kP2 = std::bit_cast<float>(0x3A7DA000u);
constexpr float kP3 = std::bit_cast<float>(0x34222000u);
constexpr float kP4 = std::bit_cast<float>(0x2CB4611Au);
constexpr float kS3 = std::bit_cast<float>(0xBE2AAAA6u);
constexpr float kS5 = std::bit_cast<float>(0x3C08876Au);
constexpr float kS7 = std::bit_cast<float>(0xB94FB7FFu);
constexpr float kS9 = std::bit_cast<float>(0x362EDEF8u);
constexpr float kHalfPi = std::bit_cast<float>(0x3FC90FDBu);
constexpr float kOneHalf = 0.5f;
// Equals 1.5 * 2^15, where adjacent floats are 1/256 apart. Adding it rounds a fraction of a turn
// to the nearest 256th and leaves the table index in the low 8 bits.
constexpr float kTurnShifter = std::bit_cast<float>(0x47400000u);
constexpr float kTwoPi = std::bit_cast<float>(0x40C90FDBu);
constexpr float kTwoPiHigh = std::bit_cast<float>(0x40C91000u);
constexpr float kTwoPiLow = std::bit_cast<float>(0xB795777Au);
constexpr float kTinyLimit = std::bit_cast<float>(0x35800000u);
constexpr float kT3 = std::bit_cast<float>(0xBE2AAAABu);
constexpr float kT5 = std::bit_cast<float>(0x3C08885Cu);
constexpr float kU2 = std::bit_cast<float>(0xBF000000u);
constexpr float kU4 = std::bit_cast<float>(0x3D2AAA7Cu);
// Float patterns whose exponent puts the next fraction bits of the reduction at
// their place value.
constexpr uint32_t kSecondPartBase = 0x34000000; // 2^-23
constexpr uint32_t kThirdPartBase = 0x28800000;  // 2^-46
constexpr uint32_t kTurnIndexMask = 0xFF;
constexpr uint32_t kSplitMask = 0xFFFFF000;
constexpr int kCosineRotation = 64;
constexpr int kLanes = 8;

ZOQ_ROUTINE_CODE float FromBits(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

ZOQ_ROUTINE_CODE uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// The short path runs on all eight lanes at once, without a branch. Each step is one rounded operation, in the
// order of the scalar formulas.
__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 Broadcast(float value)
{
    return _mm256_set1_ps(value);
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 BroadcastBits(uint32_t bits)
{
    return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int32_t>(bits)));
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 Add(__m256 a, __m256 b)
{
    return _mm256_add_ps(a, b);
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 Subtract(__m256 a, __m256 b)
{
    return _mm256_sub_ps(a, b);
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 Multiply(__m256 a, __m256 b)
{
    return _mm256_mul_ps(a, b);
}

// The parity of the rounded multiple of pi, bit 0 of the shifted sum, moved to the sign bit. AVX has no 256-bit
// integer shift, so the halves shift apart.
__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 ParitySign(__m256 shifted)
{
    const __m256 parity = _mm256_and_ps(shifted, BroadcastBits(1));
    const __m128i low = _mm_slli_epi32(_mm_castps_si128(_mm256_castps256_ps128(parity)), 31);
    const __m128i high = _mm_slli_epi32(_mm_castps_si128(_mm256_extractf128_ps(parity, 1)), 31);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_castsi128_ps(low)), _mm_castsi128_ps(high), 1);
}

// q r' + r' with r' = r, its sign flipped for an odd multiple of pi.
__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 ShortKernel(__m256 r, __m256 paritySign)
{
    const __m256 z = Multiply(r, r);
    const __m256 flipped = _mm256_xor_ps(r, paritySign);
    // Leaves out the leading 1 of the polynomial; the flipped remainder is added last, so the
    // largest term suffers just that final rounding.
    const __m256 q =
        Multiply(Add(Multiply(Add(Multiply(Add(Multiply(Broadcast(kS9), z), Broadcast(kS7)), z), Broadcast(kS5)), z),
                     Broadcast(kS3)),
                 z);
    return Add(Multiply(q, flipped), flipped);
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 ShortReduce(__m256 x, __m256 k)
{
    const __m256 first = Subtract(x, Multiply(k, Broadcast(kP1)));
    const __m256 second = Subtract(first, Multiply(k, Broadcast(kP2)));
    const __m256 third = Subtract(second, Multiply(k, Broadcast(kP3)));
    return Subtract(third, Multiply(k, Broadcast(kP4)));
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 ShortSine(__m256 x)
{
    const __m256 a = _mm256_and_ps(x, BroadcastBits(kAbsMask));
    const __m256 s = Add(Multiply(a, Broadcast(kInversePi)), Broadcast(kShifter));
    const __m256 result = ShortKernel(ShortReduce(a, Subtract(s, Broadcast(kShifter))), ParitySign(s));
    // Sine is odd, and the reduction used |x|, so the sign of x is put back here.
    return _mm256_xor_ps(result, _mm256_and_ps(x, BroadcastBits(kSignBit)));
}

__attribute__((target("avx"))) ZOQ_ROUTINE_CODE __m256 ShortCosine(__m256 x)
{
    // Works on x with its sign, as the shifter keeps the right parity for negative multiples too.
    // For x = -4 the quotient is about -0.77, so k = -1 and h = -1.5; the remainder 0.712 has sine
    // 0.654, flipped to -0.654.
    const __m256 s = Add(Multiply(Add(x, Broadcast(kHalfPi)), Broadcast(kInversePi)), Broadcast(kShifter));
    const __m256 h = Subtract(Subtract(s, Broadcast(kShifter)), Broadcast(kOneHalf));
    return ShortKernel(ShortReduce(x, h), ParitySign(s));
}

// The distance of x / (2 pi) from the nearest 256th of a turn, in radians as r
// + rl, and that turn's index.
struct SReducedTurn {
    float R;
    float RLow;
    uint32_t Index;
};

ZOQ_ROUTINE_CODE SReducedTurn ReduceByTurns(float x)
{
    const uint32_t bits = Bits(x);
    const uint32_t exponent = (bits & kExponentMask) >> kExponentShift;
    // The implicit bit is added even for zeros and subnormals, which lack it. They do no harm,
    // since the return for tiny arguments replaces their remainder with x.
    const uint64_t m = (bits & kMantissaMask) + kImplicitBit;
    const std::array<uint32_t, 3>& window = InvPiWindowTable[exponent];
    // The low 96 bits of m times the window.
    const uint64_t low = m * window[2];
    const uint64_t middle = m * window[1] + (low >> 32);
    // Truncation to 32 bits discards the whole turns. `fractionTop` and `fractionNext` are then
    // the first 64 bits of the fraction of x / (2 pi); the lowest word contributes just its carry.
    const uint32_t fractionTop = static_cast<uint32_t>(m * window[0] + (middle >> 32));
    const uint32_t fractionNext = static_cast<uint32_t>(middle);
    const uint32_t sign = bits & kSignBit;

    // Puts the first 23 fraction bits into a float between 1 and 2 in magnitude. The extra 1 is a
    // whole turn and vanishes from the index, and a negative x counts the index backwards from
    // 256.
    const float f1 = FromBits(sign | kOnePattern | (fractionTop >> 9));
    const float s = kTurnShifter + f1;
    const uint32_t index = Bits(s) & kTurnIndexMask;
    const float d1 = f1 - (s - kTurnShifter);
    const float secondBase = FromBits(sign | kSecondPartBase);
    // The next 23 bits, 9 from the top word and 14 from the next, are placed in the mantissa of a
    // float based at 2^-23. Subtracting the base removes its leading 1 and leaves their exact
    // value. The last 18 bits follow in the same way from 2^-46.
    const float d2 =
        FromBits(sign | kSecondPartBase | ((fractionTop & 0x1FF) << 14) | (fractionNext >> 18)) - secondBase;
    const float thirdBase = FromBits(sign | kThirdPartBase);
    const float d3 = FromBits(sign | kThirdPartBase | ((fractionNext & 0x3FFFF) << 5)) - thirdBase;
    const float h = d1 + d2;
    // Recovers the rounding error of d1 + d2. This order works because d1 is either zero or at
    // least 2^-23 in magnitude, while d2 is smaller than that.
    const float l = (d2 + (d1 - h)) + d3;

    // Clears 12 mantissa bits, so `hh` has at most 12 significant bits. kTwoPiHigh also has 12,
    // which makes their product `p0` exact.
    const float hh = FromBits(Bits(h) & kSplitMask);
    const float hl = h - hh;
    const float p0 = hh * kTwoPiHigh;
    const float t = (hl * kTwoPiHigh + hh * kTwoPiLow) + (l * kTwoPi + hl * kTwoPiLow);
    const float r = p0 + t;
    const float rLow = (p0 - r) + t;
    // A tiny x is its own distance from angle zero, so it is returned exactly. The 64 fraction
    // bits would hold ever fewer of its digits as it shrinks.
    if (FromBits(bits & kAbsMask) <= kTinyLimit) {
        return {x, 0.0f, index};
    }
    return {r, rLow, index};
}

// sin(a + r) for the table angle a, with the rounding errors of the leading sum
// carried.
ZOQ_ROUTINE_CODE float LongKernel(const SReducedTurn& reduced, const SSinCosEntry& entry)
{
    const float r = reduced.R;
    const float z = r * r;
    const float m1 = entry.CosLow * r;
    // Exact, apart from underflow, because CosHigh is zero or a power of two.
    const float m2 = r * entry.CosHigh;
    const float s1 = entry.SinHigh + m2;
    const float e1 = (entry.SinHigh - s1) + m2;
    const float main = m1 + s1;
    const float e2 = (s1 - main) + m1;
    // `ps` approximates sin r - r and `pc` approximates cos r - 1. With the linear terms already
    // in `main`, these small corrections can be summed with less care.
    const float ps = (z * kT5 + kT3) * z * r;
    const float pc = (z * kU4 + kU2) * z;
    const float cs = entry.CosLow + entry.CosHigh;
    // Gathers the small terms before they meet `main`: the cosine correction, the effect of RLow
    // through the derivative, the low sine part, the sine correction and the two saved rounding
    // errors.
    const float w =
        ((pc * entry.SinHigh + (reduced.RLow * (cs - r * entry.SinHigh) + entry.SinLow)) + ps * cs) + (e2 + e1);
    return main + w;
}

ZOQ_ROUTINE_CODE float NonFiniteLane(float x)
{
    if ((Bits(x) & kAbsMask) == kExponentMask) {
        // Infinity times zero yields a NaN. The volatile operand keeps the compiler from folding
        // the product, so the operation is performed at run time.
        volatile double zero = 0.0;
        return static_cast<float>(static_cast<double>(x) * zero);
    }
    // Callers pass lanes with an all-ones exponent, so this is a NaN, and squaring it yields a
    // quiet NaN.
    return x * x;
}

using LaneFallback = int (*)(const float*, float*);

// The whole vector takes one path: the long one as soon as a lane exceeds the
// short path's limit in an ordered comparison, so that NaN lanes stay short.
__attribute__((target("avx"))) ZOQ_ROUTINE_CODE void SinCosEight(const float* input, float* output, bool cosine,
                                                                 LaneFallback fallback)
{
    // `input` and `output` must not overlap: the last loop reads the input again after results
    // have been stored. The wide thunk gives them separate 32-byte slots.
    const __m256 x = _mm256_loadu_ps(input);
    const __m256 magnitude = _mm256_and_ps(x, BroadcastBits(kAbsMask));
    // One lane of 20000 sends seven lanes of 1.0 down the long path too, so the last bits of a
    // lane's result may depend on its neighbours.
    if (_mm256_movemask_ps(_mm256_cmp_ps(magnitude, Broadcast(kShortPathLimit), _CMP_GT_OQ)) == 0) {
        _mm256_storeu_ps(output, cosine ? ShortCosine(x) : ShortSine(x));
        _mm256_zeroupper();
        return;
    }
    // Clears the upper register halves before the scalar code, avoiding the cost of mixing AVX
    // state with legacy SSE instructions.
    _mm256_zeroupper();
    for (int lane = 0; lane < kLanes; ++lane) {
        const SReducedTurn reduced = ReduceByTurns(input[lane]);
        // Cosine is sine a quarter turn ahead, which is 64 entries. The mask wraps the sum: index
        // 200 becomes 264 and then 8.
        const uint32_t index = cosine ? (reduced.Index + kCosineRotation) & kTurnIndexMask : reduced.Index;
        output[lane] = LongKernel(reduced, SinCosTable[index]);
    }
    // Infinite and NaN lanes also went through the loop above. Their exponent 255 still indexes
    // the table validly, and the meaningless result is replaced here.
    for (int lane = 0; lane < kLanes; ++lane) {
        if ((Bits(input[lane]) & kExponentMask) == kExponentMask) {
            fallback(&input[lane], &output[lane]);
        }
    }
}

} // namespace

ZOQ_ROUTINE_CODE int SinLaneFallback(const float* input, float* output)
{
    *output = NonFiniteLane(*input);
    return 0;
}

ZOQ_ROUTINE_CODE int CosLaneFallback(const float* input, float* output)
{
    *output = NonFiniteLane(*input);
    return 0;
}

// The result travels through memory, so clearing the upper halves inside SinCosEight does not
// damage it; the thunk reloads all 32 bytes into YMM0 afterwards.
ZOQ_ROUTINE_BODY __attribute__((target("avx"))) void SinVector8Body(const float* operand, float* result)
{
    SinCosEight(operand, result, false, SinLaneFallback);
}

ZOQ_ROUTINE_BODY __attribute__((target("avx"))) void CosVector8Body(const float* operand, float* result)
{
    SinCosEight(operand, result, true, CosLaneFallback);
}

} // namespace WGFShaderCompilerEncoder

ZOQ_WIDE_ROUTINE_THUNK(SinVector8);
ZOQ_WIDE_ROUTINE_THUNK(CosVector8);
