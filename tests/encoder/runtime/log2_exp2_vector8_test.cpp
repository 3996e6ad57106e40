/*
 * Checks the eight-lane log2 and exp2 routines in three ways: sampled rows of their constant
 * tables, a list of special and boundary inputs, and strided sweeps over float bit patterns. The
 * routine tests go through CallWide, which runs a routine between sentinels and hands back its
 * eight lanes, and they skip themselves without AVX. Table cases are judged by the distance
 * between bit patterns, sweeps by UlpError against a long double reference. The last test calls
 * the single-lane fallbacks directly while denormals are switched off.
 */
#include "encoder/runtime/log2_exp2_vector8.h"

#include "routine_testing.h"
#include "sentinel_call.h"

#include <gtest/gtest.h>

#include <limits>

using namespace WGFShaderCompilerEncoder;
using namespace ZoqTest;

namespace {

using Lanes8 = std::array<float, 8>;

Lanes8 CallWide(RuntimeRoutine routine, const Lanes8& operand)
{
    // The sentinel seed is fixed, so two calls differ only in routine and operand, and their lanes
    // can be compared bit for bit.
    return CallEightLanes(routine, operand, 7);
}

TEST(Vector8Tables, AgreeWithTheirSampleRows)
{
    // The sampled rows lie close to 1 / (1 + (i + 0.5) / 256). For i = 128 that is 256 / 384.5,
    // about 0.6658, and 0x3F2A8000 is 0.666016.
    EXPECT_EQ(Bits(Log2RcpTable[0]), 0x3F7F8000u);
    EXPECT_EQ(Bits(Log2RcpTable[1]), 0x3F7E8000u);
    EXPECT_EQ(Bits(Log2RcpTable[128]), 0x3F2A8000u);
    EXPECT_EQ(Bits(Log2RcpTable[255]), 0x3F002000u);
    // Neighbouring doubles of one sign have neighbouring bit patterns, so this accepts one step
    // either way. The larger pattern comes first because an unsigned difference would wrap.
    const auto nearBits = [](double value, uint64_t expected) {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        return (bits > expected ? bits - expected : expected - bits) <= 1;
    };
    EXPECT_TRUE(nearBits(Log2LnRcpTable[0], 0x3F60040155D5889E));
    EXPECT_TRUE(nearBits(Log2LnRcpTable[255], 0x3FE62643FECF9743));
    // This is -ln(0.666015625), taken from row 128 of Log2RcpTable, so the two tables must change
    // together.
    EXPECT_NEAR(Log2LnRcpTable[128], 0.406442147755991, 1e-15);
    EXPECT_EQ(Exp2PairTable[0].High, 1.0);
    EXPECT_EQ(Exp2PairTable[0].Low, 0.0);
    // High in row i is 2^(i/64): about 1.0109 for row 1 and 1.9785 for row 63.
    EXPECT_EQ(std::bit_cast<uint64_t>(Exp2PairTable[1].High), 0x3FF02C9A3E778061u);
    EXPECT_TRUE(nearBits(Exp2PairTable[1].Low, 0xBC7160139CD8DC5D));
    EXPECT_EQ(std::bit_cast<uint64_t>(Exp2PairTable[63].High), 0x3FFFA7C1819E90D8u);
    EXPECT_NEAR(Exp2PairTable[32].Low, -6.835808657661922e-17, 1e-31);
    EXPECT_NEAR(Exp2PairTable[63].Low, 2.0414278897578303e-17, 1e-31);
}

// Ulps is the largest accepted distance between the two bit patterns. It plays no part when
// Expected is kNaN, which accepts a NaN of any payload.
struct SCase {
    const char* Name;
    RuntimeRoutine Routine;
    float Input;
    uint32_t Expected;
    uint32_t Ulps;
};

constexpr uint32_t kInf = 0x7F800000;
constexpr uint32_t kNegInf = 0xFF800000;
constexpr uint32_t kNaN = 0x7FC00000;

// The boundary rows follow from the float format. The smallest denormal is 2^-149, so its log2 is
// -149 (0xC3150000), and the largest float rounds to a log2 of 128. 2^-150 is half the smallest
// denormal and ties to even, giving zero.
const SCase kCases[] = {
    {"log2 1", Log2Vector8, 1.0f, 0x00000000, 0},
    {"log2 2", Log2Vector8, 2.0f, 0x3F800000, 0},
    {"log2 0.6666666", Log2Vector8, 0.6666666f, Bits(-0.58496267f), 3},
    {"log2 0.6666667", Log2Vector8, 0.6666667f, Bits(-0.58496237f), 3},
    {"log2 max", Log2Vector8, FromBits(0x7F7FFFFF), 0x43000000, 0},
    {"log2 smallest denormal", Log2Vector8, FromBits(0x00000001), 0xC3150000, 0},
    {"log2 largest denormal", Log2Vector8, FromBits(0x007FFFFF), 0xC2FC0000, 0},
    {"log2 +0", Log2Vector8, 0.0f, kNegInf, 0},
    {"log2 -0", Log2Vector8, -0.0f, kNegInf, 0},
    {"log2 -1", Log2Vector8, -1.0f, kNaN, 0},
    {"log2 -inf", Log2Vector8, FromBits(kNegInf), kNaN, 0},
    {"log2 +inf", Log2Vector8, FromBits(kInf), kInf, 0},
    {"log2 nan", Log2Vector8, FromBits(0xFFC00010), kNaN, 0},
    {"exp2 0", Exp2Vector8, 0.0f, 0x3F800000, 0},
    {"exp2 126", Exp2Vector8, 126.0f, 0x7E800000, 0},
    {"exp2 -3", Exp2Vector8, -3.0f, 0x3E000000, 0},
    {"exp2 126.5", Exp2Vector8, 126.5f, Bits(1.2030798e+38f), 1},
    {"exp2 127.9", Exp2Vector8, 127.9f, Bits(3.1749502e+38f), 1},
    {"exp2 128", Exp2Vector8, 128.0f, kInf, 0},
    {"exp2 -126.5", Exp2Vector8, -126.5f, Bits(8.3120008e-39f), 1},
    {"exp2 -149", Exp2Vector8, -149.0f, 0x00000001, 0},
    {"exp2 -150", Exp2Vector8, -150.0f, 0x00000000, 0},
    {"exp2 -inf", Exp2Vector8, FromBits(kNegInf), 0x00000000, 0},
    {"exp2 +inf", Exp2Vector8, FromBits(kInf), kInf, 0},
    {"exp2 nan", Exp2Vector8, FromBits(kNaN), kNaN, 0},
};

TEST(Vector8Routines, SpecialAndBoundaryInputsBesideOrdinaryLanes)
{
    if (!HasAvx()) {
        GTEST_SKIP() << "no AVX";
    }
    for (const SCase& test : kCases) {
        // Lanes 0 and 3 are the ends of the lower 128-bit half, and lane 7 is the end of the upper
        // one.
        for (int lane : {0, 3, 7}) {
            Lanes8 operand = {0.75f, 1.25f, 3.0f, 5.0f, 0.1f, 10.0f, 20.0f, 2.5f};
            const Lanes8 ordinary = CallWide(test.Routine, operand);
            operand[lane] = test.Input;
            const Lanes8 result = CallWide(test.Routine, operand);
            const uint32_t bits = Bits(result[lane]);
            if (test.Expected == kNaN) {
                EXPECT_TRUE(std::isnan(result[lane])) << test.Name << std::hex << " gave 0x" << bits;
            } else {
                // With zero Ulps the sign of zero counts too: -0 lies 0x80000000 away from an
                // expected +0.
                const uint32_t distance = bits > test.Expected ? bits - test.Expected : test.Expected - bits;
                EXPECT_LE(distance, test.Ulps) << test.Name << " lane " << lane << std::hex << " gave 0x" << bits;
            }
            for (int other = 0; other < 8; ++other) {
                if (other != lane) {
                    EXPECT_EQ(Bits(result[other]), Bits(ordinary[other])) << test.Name << " lane " << other;
                }
            }
        }
    }
}

TEST(Vector8Routines, StayWithinFourUnitsOverADenseSweep)
{
    if (!HasAvx()) {
        GTEST_SKIP() << "no AVX";
    }
    struct SSweep {
        const char* Name;
        RuntimeRoutine Routine;
        bool Logarithm;
        uint32_t First;
        uint32_t Last;
    };
    // The logarithm over every positive finite float, denormals included; 2^x wherever its result is normal.
    constexpr SSweep kSweeps[] = {
        {"log2", Log2Vector8, true, 0x00000001, 0x7F7FFFFF},
        {"exp2 positive", Exp2Vector8, false, 0x00000001, 0x42FFFFFF},
        {"exp2 negative", Exp2Vector8, false, 0x80000001, 0xC2FC0000},
    };
    // The stride is 2033 patterns, so a block of eight lanes covers 16264 and the log2 sweep takes
    // about 131,500 calls.
    constexpr uint32_t kStride = 0x7F1;
    for (const SSweep& sweep : kSweeps) {
        double worst = 0.0;
        uint32_t worstInput = 0;
        for (uint64_t bits = sweep.First; bits <= sweep.Last; bits += 8 * kStride) {
            Lanes8 operand;
            for (uint32_t lane = 0; lane < 8; ++lane) {
                // Lanes past the end repeat Last. In these three sweeps the final block
                // overshoots, so Last itself is tested.
                operand[lane] = FromBits(static_cast<uint32_t>(std::min<uint64_t>(bits + lane * kStride, sweep.Last)));
            }
            const Lanes8 result = CallWide(sweep.Routine, operand);
            for (uint32_t lane = 0; lane < 8; ++lane) {
                const long double x = operand[lane];
                const double error = UlpError(result[lane], sweep.Logarithm ? std::log2(x) : std::exp2(x));
                if (error > worst) {
                    worst = error;
                    worstInput = Bits(operand[lane]);
                }
            }
        }
        EXPECT_LE(worst, 4.0) << sweep.Name << std::hex << " worst at 0x" << worstInput;
    }
}

TEST(Vector8Routines, LaneFallbacksUnderDenormalsAreZero)
{
    // The mode must stay set across both fallback calls. The input 0x00000100 is 2^-141, whose
    // log2 would be -141, but it reads as zero here and so gives minus infinity.
    CFlushDenormals mode(true);
    const float denormal = FromBits(0x00000100);
    float result = 0.0f;
    EXPECT_EQ(Log2LaneFallback(&denormal, &result), 0);
    EXPECT_EQ(Bits(result), kNegInf);
    const float large = 127.0f;
    EXPECT_EQ(Exp2LaneFallback(&large, &result), 0);
    EXPECT_EQ(result, std::ldexp(1.0f, 127));
}

} // namespace
