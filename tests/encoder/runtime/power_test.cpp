/*
 * Tests the power function at two levels. ApplyPowerSpecialCases is called on raw bit patterns to
 * see which lanes it marks and what it writes to the result and to the working base. PowVector4 is
 * then called through Pow with listed cases, denormal bases and random operands. The listed cases
 * sit in one lane beside ordinary lanes, so a rule that spills into its neighbours is caught.
 */
#include "encoder/runtime/power.h"
#include "encoder/runtime/power_special_cases.h"

#include "routine_testing.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace WGFShaderCompilerEncoder;
using namespace ZoqTest;

namespace {

constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kInf = 0x7F800000;
constexpr uint32_t kNegInf = 0xFF800000;
constexpr uint32_t kNaN = 0x7FC00000;
// Compared bit for bit, so a NaN with another payload, such as kNaN, does not pass.
constexpr uint32_t kPowerNan = 0x7FFFFFFF;
// Fills the outputs before the call, so a lane that still holds it was not written.
constexpr uint32_t kUntouched = 0x12345678;

// Marked, Value and Work are separate because a rule may set the mask without writing either of
// the others, as the -2^3 row expects.
struct SSpecialCase {
    const char* Name;
    uint32_t X;
    uint32_t Y;
    bool Marked;
    uint32_t Value;
    // The base for the general path, or kUntouched when the rule leaves it alone.
    uint32_t Work;
};

// The two odd pattern rows turn on the lowest bit of y as stored, not on whether y is an odd
// integer. With a base of -0, 0x3F800001 keeps the sign and gives 0x80000000, while 3.0 is
// 0x40400000, an even pattern, and gives +0.
const SSpecialCase kSpecialCases[] = {
    {"nan^0", kNaN, 0x00000000, true, kOne, kUntouched},
    {"2^-0", 0x40000000, 0x80000000, true, kOne, kUntouched},
    {"1^nan", kOne, kNaN, true, kOne, kUntouched},
    {"-1^nan", 0xBF800000, kNaN, true, kPowerNan, kUntouched},
    {"nan^2", kNaN, 0x40000000, true, kPowerNan, kUntouched},
    {"+0^-2", 0x00000000, 0xC0000000, true, kInf, kInf},
    {"-0^3", 0x80000000, 0x40400000, true, 0x00000000, kUntouched},
    {"-0^odd pattern", 0x80000000, 0x3F800001, true, 0x80000000, kUntouched},
    {"-0^-odd pattern", 0x80000000, 0xBF800001, true, 0xFF800000, 0xFF800000},
    {"-inf^3", kNegInf, 0x40400000, true, kInf, kUntouched},
    {"+inf^-0.5", kInf, 0xBF000000, true, 0x00000000, kUntouched},
    {"0.5^+inf", 0x3F000000, kInf, true, 0x00000000, kUntouched},
    {"0.5^-inf", 0x3F000000, kNegInf, true, kInf, kUntouched},
    {"2^+inf", 0x40000000, kInf, true, kInf, kUntouched},
    {"-1^+inf", 0xBF800000, kInf, true, kOne, kOne},
    {"-1^-inf", 0xBF800000, kNegInf, true, kOne, kOne},
    {"1^5", kOne, 0x40A00000, true, kOne, kOne},
    {"-2^3", 0xC0000000, 0x40400000, true, kUntouched, kUntouched},
    {"2^3", 0x40000000, 0x40400000, false, kUntouched, kUntouched},
};

TEST(PowerSpecialCases, MarkTheLanesThatIeeeArithmeticFixes)
{
    for (const SSpecialCase& test : kSpecialCases) {
        // The lane under test sits between ordinary lanes, which must stay untouched.
        const uint32_t x[4] = {0x40000000, test.X, 0x40400000, 0x3F000000};
        // The neighbours compute 2^2, 3^0.5 and 0.5^3, none of which a special rule may touch.
        const uint32_t y[4] = {0x40000000, test.Y, 0x3F000000, 0x40400000};
        uint32_t work[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        SPowerLaneResult out[4];
        for (SPowerLaneResult& lane : out) {
            lane = {kUntouched, 0};
        }
        // The function edits work and out in place, so both are filled afresh for each case.
        ApplyPowerSpecialCases(x, y, work, out);
        EXPECT_EQ(out[1].Mask, test.Marked ? kPowerLaneFixed : 0u) << test.Name;
        EXPECT_EQ(out[1].Value, test.Value) << test.Name;
        EXPECT_EQ(work[1], test.Work) << test.Name;
        for (int lane : {0, 2, 3}) {
            EXPECT_EQ(out[lane].Mask, 0u) << test.Name;
            EXPECT_EQ(out[lane].Value, kUntouched) << test.Name;
            EXPECT_EQ(work[lane], kUntouched) << test.Name;
        }
    }
}

Lanes Pow(const Lanes& x, const Lanes& y)
{
    // Lanes is only guaranteed the alignment of a float, so the loads and the store must be the
    // unaligned forms.
    const __m128 result = PowVector4(_mm_loadu_ps(x.data()), _mm_loadu_ps(y.data()));
    Lanes lanes;
    _mm_storeu_ps(lanes.data(), result);
    return lanes;
}

struct SPowerCase {
    const char* Name;
    float X;
    float Y;
    uint32_t Expected;
    uint32_t Ulps;
};

// 2^200 is beyond the largest float and gives infinity; 2^-200 is below half of 2^-149 and gives
// zero. The rows with a negative base expect kPowerNan even though their exponents are whole
// numbers.
const SPowerCase kPowerCases[] = {
    {"0.25^2.4", 0.25f, 2.4f, Bits(0.035896819f), 1},
    {"0.5^2.4", 0.5f, 2.4f, Bits(0.18946455f), 1},
    {"1^2.4", 1.0f, 2.4f, kOne, 0},
    {"2^2.4", 2.0f, 2.4f, Bits(5.2780318f), 1},
    {"4^0.5", 4.0f, 0.5f, Bits(2.0f), 0},
    {"2^10", 2.0f, 10.0f, Bits(1024.0f), 0},
    {"2^200", 2.0f, 200.0f, kInf, 0},
    {"2^-200", 2.0f, -200.0f, 0x00000000, 0},
    {"2^1000", 2.0f, 1000.0f, kInf, 0},
    {"2^-1000", 2.0f, -1000.0f, 0x00000000, 0},
    {"nan^0", FromBits(kNaN), 0.0f, kOne, 0},
    {"1^nan", 1.0f, FromBits(kNaN), kOne, 0},
    {"0^2.4", 0.0f, 2.4f, 0x00000000, 0},
    {"0^-1", 0.0f, -1.0f, kInf, 0},
    {"inf^2.4", FromBits(kInf), 2.4f, kInf, 0},
    {"-2^2", -2.0f, 2.0f, kPowerNan, 0},
    {"-0.5^3", -0.5f, 3.0f, kPowerNan, 0},
};

TEST(PowVector4, SampleAndSpecialValues)
{
    for (const SPowerCase& test : kPowerCases) {
        // Each case in every lane position, beside ordinary lanes.
        for (int lane = 0; lane < 4; ++lane) {
            Lanes x = {3.0f, 3.0f, 3.0f, 3.0f};
            Lanes y = {2.0f, 2.0f, 2.0f, 2.0f};
            x[lane] = test.X;
            y[lane] = test.Y;
            const Lanes result = Pow(x, y);
            const uint32_t bits = Bits(result[lane]);
            const uint32_t distance = bits > test.Expected ? bits - test.Expected : test.Expected - bits;
            EXPECT_LE(distance, test.Ulps) << test.Name << " lane " << lane << std::hex << " gave 0x" << bits;
            for (int other = 0; other < 4; ++other) {
                if (other != lane) {
                    // The neighbours are 3^2, which must come out as exactly 9.
                    EXPECT_EQ(result[other], 9.0f) << test.Name << " lane " << other;
                }
            }
        }
    }
}

TEST(PowVector4, PositiveDenormalBasesAreNormalisedFirst)
{
    // 2^-140 is below the smallest normal float, 2^-126, yet exactly representable as a denormal,
    // and its square root is exactly 2^-70.
    const float tiny = std::ldexp(1.0f, -140);
    const Lanes result = Pow({tiny, std::ldexp(3.0f, -130), 0.5f, 2.0f}, {0.5f, 0.25f, 2.0f, 3.0f});
    EXPECT_EQ(result[0], std::ldexp(1.0f, -70));
    // The fourth root of 3 * 2^-130 is irrational, so this lane is allowed one unit where the
    // others must be exact.
    EXPECT_LE(UlpError(result[1], std::pow(std::ldexp(3.0L, -130), 0.25L)), 1.0);
    EXPECT_EQ(result[2], 0.25f);
    EXPECT_EQ(result[3], 8.0f);
}

TEST(PowVector4, StaysWithinOneUnitOverRandomOperands)
{
    // Fixed so that a failure can be repeated; the message prints it.
    constexpr uint32_t kSeed = 2024;
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<float> exponentOfBase(-20.0f, 20.0f);
    // The result stays between 2^-120 and 2^120, since 20 * 6 = 120. Neither overflow nor
    // denormals arise, so one error bound serves both flush modes.
    std::uniform_real_distribution<float> exponent(-6.0f, 6.0f);
    // The generator is not reseeded between the two modes, so each gets its own 80,000 operand
    // pairs.
    for (bool flush : {false, true}) {
        CFlushDenormals mode(flush);
        for (int round = 0; round < 20000; ++round) {
            Lanes x;
            Lanes y;
            for (int lane = 0; lane < 4; ++lane) {
                // Drawing the exponent spreads the bases evenly over the powers of two and keeps
                // them positive.
                x[lane] = std::exp2(exponentOfBase(random));
                y[lane] = exponent(random);
            }
            const Lanes result = Pow(x, y);
            for (int lane = 0; lane < 4; ++lane) {
                // The reference uses the operands after rounding to float, so only the error of
                // PowVector4 is measured.
                const long double reference = std::pow(static_cast<long double>(x[lane]), y[lane]);
                ASSERT_LE(UlpError(result[lane], reference), 1.0)
                    << x[lane] << "^" << y[lane] << " gave " << result[lane] << " (seed " << kSeed << ")";
            }
        }
    }
}

} // namespace
