/*
 * Checks eight-lane sine and cosine routines together with the two constant tables and the
 * single-lane fallbacks that go with them. A vector takes a short path while its lanes stay within
 * 10000 in magnitude, and a finite lane beyond that sends the whole vector down a long path. The
 * tests therefore choose the path through a neighbouring lane and judge each path by its own error
 * bound, and the short path also by a scalar model that must match to the bit. Vectors go through
 * CallWide, and the tests that use it skip on a machine without AVX.
 */
#include "encoder/runtime/sin_cos_vector8.h"

#include "routine_testing.h"
#include "sentinel_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <random>

using namespace WGFShaderCompilerEncoder;
using namespace ZoqTest;

namespace {

using Lanes8 = std::array<float, 8>;

Lanes8 CallWide(RuntimeRoutine routine, const Lanes8& operand)
{
    return CallEightLanes(routine, operand, 11);
}

TEST(SinCosVector8Tables, AgreeWithTheirSampleRows)
{
    struct SWindowRow {
        int Exponent;
        std::array<uint32_t, 3> Words;
    };
    constexpr SWindowRow kWindowRows[] = {
        {127, {0x00000051, 0x7CC1B727, 0x220A94FE}},
        {128, {0x000000A2, 0xF9836E4E, 0x441529FC}},
        {150, {0x28BE60DB, 0x9391054A, 0x7F09D5F4}},
        {255, {0x9A6EE06D, 0xB14ACC9E, 0x21C820FF}},
        {20, {0, 0, 0}},
    };
    for (const SWindowRow& row : kWindowRows) {
        // The three words are compared as one array, so a single differing word fails the row; the
        // streamed exponent names it.
        EXPECT_EQ(InvPiWindowTable[row.Exponent], row.Words) << row.Exponent;
    }
    struct STableRow {
        int Index;
        SSinCosEntry Entry;
    };
    // An index counts 256ths of a turn: sine is 1 at 64 and cosine is -1 at 128. The cosine is
    // split into a signed power of two, or zero, and a small rest: at 63, 0.03125 - 0.00670877146
    // = 0.02454122854, which agrees with the sine at index 1.
    constexpr STableRow kTableRows[] = {
        {0, {0.0f, 0.0f, 0.0f, 1.0f}},
        {1, {-0.00030118131f, 0.024541229f, -4.86716001e-10f, 1.0f}},
        {63, {-0.00670877146f, 0.999698818f, 9.66254299e-10f, 0.03125f}},
        {64, {0.0f, 1.0f, 0.0f, 0.0f}},
        {128, {0.0f, 0.0f, 0.0f, -1.0f}},
    };
    for (const STableRow& row : kTableRows) {
        const SSinCosEntry& entry = SinCosTable[row.Index];
        EXPECT_EQ(entry.CosLow, row.Entry.CosLow) << row.Index;
        EXPECT_EQ(entry.SinHigh, row.Entry.SinHigh) << row.Index;
        EXPECT_EQ(entry.SinLow, row.Entry.SinLow) << row.Index;
        EXPECT_EQ(entry.CosHigh, row.Entry.CosHigh) << row.Index;
    }
    // The cosine here is about 0.7071, whose base-2 logarithm is -0.5, so in exponent it lies
    // midway between 0.5 and 1.
    EXPECT_EQ(SinCosTable[32].CosHigh, 1.0f) << "a tie takes the larger power";
}

struct SCase {
    const char* Name;
    RuntimeRoutine Routine;
    float Input;
    // Puts 20000 in another lane, so that even an input as small as 1e-30 is computed by the long
    // path.
    bool LongPath;
    float Expected;
};

constexpr float kPi = 3.14159265f;

// 10000 itself still belongs to the short path; 10000.5 is past the boundary.
const SCase kCases[] = {
    {"sin 1", SinVector8, 1.0f, false, 0.84147096f},
    {"sin pi", SinVector8, kPi, false, -8.7422777e-8f},
    {"sin 10000", SinVector8, 10000.0f, false, -0.30561438f},
    {"cos 0", CosVector8, 0.0f, false, 1.0f},
    {"cos pi", CosVector8, kPi, false, -1.0f},
    {"cos 2", CosVector8, 2.0f, false, -0.41614681f},
    {"sin 10000.5", SinVector8, 10000.5f, true, -0.72468948f},
    {"sin 1e6", SinVector8, 1.0e6f, true, -0.34999350f},
    {"sin 2^100", SinVector8, 1.2676506e30f, true, -0.87218362f},
    {"sin 3.4e38", SinVector8, 3.4e38f, true, -0.24408488f},
    {"cos 1e5", CosVector8, 1.0e5f, true, -0.99936080f},
    {"cos 1e6", CosVector8, 1.0e6f, true, 0.93675214f},
    {"sin tiny", SinVector8, 1e-30f, true, 1e-30f},
    {"cos tiny", CosVector8, 1e-30f, true, 1.0f},
    {"sin 0 long", SinVector8, 0.0f, true, 0.0f},
};

TEST(SinCosVector8, SampleValuesOnBothPaths)
{
    if (!HasAvx()) {
        GTEST_SKIP() << "no AVX";
    }
    for (const SCase& test : kCases) {
        // A lane of 20000 sends the vector down the long path.
        Lanes8 operand = {0.5f, test.Input, 2.0f, test.LongPath ? 20000.0f : 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
        const Lanes8 result = CallWide(test.Routine, operand);
        EXPECT_NEAR(result[1], test.Expected, 1.5e-7) << test.Name;
        // For an expected value this small the absolute tolerance proves nothing: a result of 0 in
        // place of 1e-30 would pass it. EXPECT_FLOAT_EQ asks for agreement within 4 units of the
        // last place.
        if (test.Expected != 0.0f && std::fabs(test.Expected) < 1e-6f) {
            EXPECT_FLOAT_EQ(result[1], test.Expected) << test.Name;
        }
    }
    const Lanes8 signs = CallWide(SinVector8, {-0.0f, 0.0f, -0.0f, 3.0f, 0, 0, 0, 0});
    EXPECT_EQ(Bits(signs[0]), 0x80000000u) << "the short path keeps the sign of -0";
    const Lanes8 longSigns = CallWide(SinVector8, {-0.0f, 20000.0f, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Bits(longSigns[0]), 0u) << "the long path gives +0 for -0";
    EXPECT_EQ(CallWide(CosVector8, {-0.0f, 0, 0, 0, 0, 0, 0, 0})[0], 1.0f);
}

TEST(SinCosVector8, NonFiniteLanes)
{
    if (!HasAvx()) {
        GTEST_SKIP() << "no AVX";
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (RuntimeRoutine routine : {SinVector8, CosVector8}) {
        // The 20000 forces the long path, where the three non-finite lanes must give NaN without
        // spoiling the five finite ones.
        const Lanes8 mixed = CallWide(routine, {1, inf, 2, nan, 20000, -inf, 3, 4});
        for (int lane : {1, 3, 5}) {
            EXPECT_TRUE(std::isnan(mixed[lane])) << lane;
        }
        for (int lane : {0, 2, 4, 6, 7}) {
            EXPECT_FALSE(std::isnan(mixed[lane])) << lane;
        }
        // NaN alone keeps the short path.
        const Lanes8 shortPath = CallWide(routine, {1, nan, 2, 3, 4, 5, 6, 7});
        // The same vector with 0 for the NaN, which certainly stays on the short path; lane 0 must
        // come out identical.
        const Lanes8 reference = CallWide(routine, {1, 0, 2, 3, 4, 5, 6, 7});
        EXPECT_TRUE(std::isnan(shortPath[1]));
        EXPECT_EQ(shortPath[0], reference[0]);
    }
    float result = 0.0f;
    // The fallbacks read and write one float through pointers. For an infinity the sine's must
    // return 0 and replace the initial 0 with a NaN.
    EXPECT_EQ(SinLaneFallback(&inf, &result), 0);
    EXPECT_TRUE(std::isnan(result));
    EXPECT_EQ(CosLaneFallback(&nan, &result), 0);
    EXPECT_TRUE(std::isnan(result));
}

float FromPattern(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

uint32_t Pattern(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// The short path's steps one lane at a time, each operation rounded to single precision in the written order.
float ShortPathLane(float x, bool cosine)
{
    // The shifter is 1.5 * 2^23, where neighbouring floats are 1 apart, so adding it rounds a
    // quotient to an integer and leaves that integer's parity in the lowest bit.
    const float inversePi = FromPattern(0x3EA2F983), shifter = FromPattern(0x4B400000);
    // Pi in four parts, largest first. The first three end in enough zero bits that their products
    // with k, at most about 3184 here, are exact.
    const float p[] = {FromPattern(0x40490000), FromPattern(0x3A7DA000), FromPattern(0x34222000),
                       FromPattern(0x2CB4611A)};
    const float s3 = FromPattern(0xBE2AAAA6), s5 = FromPattern(0x3C08876A), s7 = FromPattern(0xB94FB7FF),
                s9 = FromPattern(0x362EDEF8);
    // Sine works on the magnitude and puts the sign back at the end, which is how -0 stays -0.
    const float a = cosine ? x : FromPattern(Pattern(x) & 0x7FFFFFFF);
    const float s = (cosine ? x + FromPattern(0x3FC90FDB) : a) * inversePi + shifter;
    // Cosine is the sine of x + pi/2, so it subtracts half a multiple less. For x = 2 the quotient
    // 1.137 rounds to 1, k is 0.5 and r is 2 - pi/2 = 0.4292.
    const float k = cosine ? (s - shifter) - 0.5f : s - shifter;
    const float r = (((a - k * p[0]) - k * p[1]) - k * p[2]) - k * p[3];
    const float z = r * r;
    // An odd multiple of pi negates the sine. For the cosine of 2 this gives -0.4292, whose sine
    // is the expected -0.41615.
    const float flipped = FromPattern(Pattern(r) ^ ((Pattern(s) & 1) << 31));
    const float q = (((s9 * z + s7) * z + s5) * z + s3) * z;
    // The leading term is added last, so the polynomial only supplies the small correction to it.
    const float result = q * flipped + flipped;
    return cosine ? result : FromPattern(Pattern(result) ^ (Pattern(x) & 0x80000000));
}

// All eight lanes of the short path are computed together; each must still be its lane's steps to the bit.
TEST(SinCosVector8, ShortPathLanesFollowTheirStepsToTheBit)
{
    if (!HasAvx()) {
        GTEST_SKIP() << "no AVX";
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> range(-10000.0f, 10000.0f);
    for (int round = 0; round < 4000; ++round) {
        Lanes8 operand;
        for (float& lane : operand) {
            // A quarter of the rounds shrink to within 1 of zero, which the full range would
            // seldom reach.
            lane = round % 4 == 0 ? range(random) * 1e-4f : range(random);
        }
        for (RuntimeRoutine routine : {SinVector8, CosVector8}) {
            const Lanes8 result = CallWide(routine, operand);
            for (int lane = 0; lane < 8; ++lane) {
                // Patterns are compared, so a zero of the wrong sign fails too.
                ASSERT_EQ(Pattern(result[lane]), Pattern(ShortPathLane(operand[lane], routine == CosVector8)))
                    << (routine == SinVector8 ? "sin " : "cos ") << operand[lane];
            }
        }
    }
}

TEST(SinCosVector8, StayWithinTheirAbsoluteErrorOverTheWholeRange)
{
    if (!HasAvx()) {
        GTEST_SKIP() << "no AVX";
    }
    constexpr uint32_t kSeed = 77;
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<float> small(-10000.0f, 10000.0f);
    // Drawing the exponent evenly covers magnitudes from 2^-40 to just below the largest float;
    // the second distribution then lends only its sign.
    std::uniform_real_distribution<float> exponent(-40.0f, 127.9f);
    // The short path loses up to 1.2e-7 to its reduction near 10000; the long path, which reduces exactly and carries
    // the rounding errors of its leading sum, stays within 3e-8 whatever the vector's other lanes.
    constexpr double kShortTolerance = 1.5e-7;
    constexpr double kLongTolerance = 3.2e-8;
    for (int round = 0; round < 40000; ++round) {
        const bool longPath = round % 2;
        Lanes8 operand;
        for (float& lane : operand) {
            lane = longPath ? std::copysign(std::exp2(exponent(random)), small(random)) : small(random);
        }
        // The path is read from the lanes and not from the round, because eight random exponents
        // can all fall below 10000 and leave the vector on the short path.
        const bool takesLongPath =
            std::any_of(operand.begin(), operand.end(), [](float lane) { return std::fabs(lane) > 10000.0f; });
        const double tolerance = takesLongPath ? kLongTolerance : kShortTolerance;
        for (RuntimeRoutine routine : {SinVector8, CosVector8}) {
            const Lanes8 result = CallWide(routine, operand);
            for (int lane = 0; lane < 8; ++lane) {
                const long double x = operand[lane];
                const long double reference = routine == SinVector8 ? std::sin(x) : std::cos(x);
                ASSERT_LE(std::fabs(result[lane] - reference), tolerance)
                    << (routine == SinVector8 ? "sin " : "cos ") << operand[lane] << " (seed " << kSeed << ")";
            }
        }
    }
}

} // namespace
