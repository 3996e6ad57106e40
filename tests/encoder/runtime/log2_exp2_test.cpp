#include "encoder/runtime/log2_exp2.h"

#include "routine_testing.h"

#include <gtest/gtest.h>

#include <limits>

using namespace WGFShaderCompilerEncoder;

namespace {

using namespace ZoqTest;

TEST(Log2Exp2Tables, AgreeWithTheirSampleRows)
{
    struct SRow {
        const char* Table;
        uint64_t Actual;
        uint64_t Expected;
        uint64_t Tolerance;
    };
    const auto doubleBits = [](double value) { return std::bit_cast<uint64_t>(value); };
    const SRow kRows[] = {
        {"log2 0", doubleBits(Log2Table[0]), 0x3FF0000000000000, 1},
        {"log2 1", doubleBits(Log2Table[1]), 0x3FEFD1EC77250AA7, 1},
        {"log2 128", doubleBits(Log2Table[128]), 0x3FDA8FF971810A5E, 1},
        {"log2 255", doubleBits(Log2Table[255]), 0x3F671B0EA42E5FDB, 1},
        {"log2 256", doubleBits(Log2Table[256]), 0x8000000000000000, 0},
        {"exp2 0", doubleBits(Exp2Table[0]), 0x3FF0000000000000, 0},
        {"exp2 1", doubleBits(Exp2Table[1]), 0x3FF00B1AFA5ABCBF, 0},
        {"exp2 128", doubleBits(Exp2Table[128]), 0x3FF6A09E667F3BCD, 0},
        {"exp2 255", doubleBits(Exp2Table[255]), 0x3FFFE9D96B2A23D9, 0},
        {"exp2f 0", Bits(Exp2FloatTable[0].Value), 0x3E75FDF0, 1},
        {"exp2f 1", Bits(Exp2FloatTable[1].Value), 0x3E78ABAE, 1},
        {"exp2f 32", Bits(Exp2FloatTable[32].Value), 0x3EADF14C, 1},
        {"exp2f 63", Bits(Exp2FloatTable[63].Value), 0x3EF35795, 1},
    };
    for (const SRow& row : kRows) {
        const uint64_t distance = row.Actual > row.Expected ? row.Actual - row.Expected : row.Expected - row.Actual;
        EXPECT_LE(distance, row.Tolerance) << row.Table;
    }
    EXPECT_EQ(Exp2FloatTable[5].Padding, 0u);
}

struct SSpecialCase {
    const char* Name;
    RuntimeRoutine Routine;
    uint32_t Input;
    uint32_t Expected;
    // Accepted distance in units of the last place; a NaN expectation accepts any NaN.
    uint32_t Ulps;
};

constexpr uint32_t kInf = 0x7F800000;
constexpr uint32_t kNegInf = 0xFF800000;
constexpr uint32_t kNaN = 0x7FC00000;

const SSpecialCase kSpecialCases[] = {
    {"log2 1", Log2Scalar, 0x3F800000, 0x00000000, 0},
    {"log2 2", Log2Scalar, 0x40000000, 0x3F800000, 0},
    {"log2 0.5", Log2Scalar, 0x3F000000, 0xBF800000, 0},
    {"log2 max", Log2Scalar, 0x7F7FFFFF, 0x43000000, 0},
    {"log2 smallest denormal", Log2Scalar, 0x00000001, 0xC3150000, 0},
    {"log2 +0", Log2Scalar, 0x00000000, kNegInf, 0},
    {"log2 -0", Log2Scalar, 0x80000000, kNegInf, 0},
    {"log2 negative denormal", Log2Scalar, 0x80000010, kNegInf, 0},
    {"log2 -1", Log2Scalar, 0xBF800000, kNaN, 0},
    {"log2 -inf", Log2Scalar, kNegInf, kNaN, 0},
    {"log2 +inf", Log2Scalar, kInf, kInf, 0},
    {"log2 nan", Log2Scalar, 0x7FC12345, kNaN, 0},
    {"log2x4 1", Log2Vector4, 0x3F800000, 0x00000000, 0},
    {"log2x4 below split", Log2Vector4, 0x3FB504EF, Bits(0.49999946f), 2},
    {"log2x4 at split", Log2Vector4, 0x3FB504F0, Bits(0.49999964f), 2},
    {"log2x4 -1", Log2Vector4, 0xBF800000, 0xFFFFFFFF, 0},
    {"log2x4 -inf", Log2Vector4, kNegInf, 0xFFFFFFFF, 0},
    {"log2x4 +0", Log2Vector4, 0x00000000, kNegInf, 0},
    {"log2x4 -0", Log2Vector4, 0x80000000, kNegInf, 0},
    {"log2x4 denormal", Log2Vector4, 0x00000100, kNegInf, 0},
    {"log2x4 +inf", Log2Vector4, kInf, kInf, 0},
    {"exp2 0", Exp2Scalar, 0x00000000, 0x3F800000, 0},
    {"exp2 1", Exp2Scalar, 0x3F800000, 0x40000000, 0},
    {"exp2 -1", Exp2Scalar, 0xBF800000, 0x3F000000, 0},
    {"exp2 127.5", Exp2Scalar, 0x42FF0000, Bits(2.4061596e38f), 1},
    {"exp2 128", Exp2Scalar, 0x43000000, kInf, 0},
    {"exp2 -149", Exp2Scalar, 0xC3150000, 0x00000001, 0},
    {"exp2 -150.5", Exp2Scalar, 0xC3168000, 0x00000000, 0},
    {"exp2 -inf", Exp2Scalar, kNegInf, 0x00000000, 0},
    {"exp2 +inf", Exp2Scalar, kInf, kInf, 0},
    {"exp2 -1000", Exp2Scalar, 0xC47A0000, 0x00000000, 0},
    {"exp2 1000", Exp2Scalar, 0x447A0000, kInf, 0},
    {"exp2 nan", Exp2Scalar, 0xFFC00001, kNaN, 0},
    {"exp2x4 0", Exp2Vector4, 0x00000000, 0x3F800000, 0},
    {"exp2x4 denormal", Exp2Vector4, 0x80000005, 0x3F800000, 0},
    {"exp2x4 123.5", Exp2Vector4, 0x42F70000, Bits(std::exp2(123.5f)), 4},
    {"exp2x4 123.50001", Exp2Vector4, 0x42F70001, Bits(std::exp2(FromBits(0x42F70001))), 4},
    {"exp2x4 -123.5", Exp2Vector4, 0xC2F70000, Bits(std::exp2(-123.5f)), 4},
    {"exp2x4 -140", Exp2Vector4, 0xC30C0000, 0x00000200, 0},
    {"exp2x4 128", Exp2Vector4, 0x43000000, kInf, 0},
    {"exp2x4 -150", Exp2Vector4, 0xC3160000, 0x00000000, 0},
    {"exp2x4 -inf", Exp2Vector4, kNegInf, 0x00000000, 0},
    {"exp2x4 nan", Exp2Vector4, 0x7FC00123, 0x7FC00123, 0},
};

TEST(Log2Exp2Routines, SpecialAndBoundaryInputs)
{
    for (const SSpecialCase& test : kSpecialCases) {
        const uint32_t result = Bits(CallScalarRoutine(test.Routine, FromBits(test.Input)));
        if (test.Expected == kNaN) {
            EXPECT_TRUE(std::isnan(FromBits(result))) << test.Name << std::hex << " gave 0x" << result;
            continue;
        }
        const uint32_t distance = result > test.Expected ? result - test.Expected : test.Expected - result;
        EXPECT_LE(distance, test.Ulps) << test.Name << std::hex << " gave 0x" << result;
    }
}

TEST(Log2Exp2Routines, OneSpecialLaneLeavesTheOthersAsTheyWere)
{
    const Lanes ordinary = {3.0f, -7.25f, 0.5f, 100.0f};
    const Lanes fastLog = CallRoutine(Log2Vector4, {3.0f, 7.25f, 0.5f, 100.0f});
    const Lanes mixedLog = CallRoutine(Log2Vector4, {3.0f, -7.25f, 0.5f, 100.0f});
    EXPECT_EQ(Bits(mixedLog[1]), 0xFFFFFFFFu);
    for (int lane : {0, 2, 3}) {
        EXPECT_EQ(Bits(mixedLog[lane]), Bits(fastLog[lane])) << lane;
    }
    const Lanes fastExp = CallRoutine(Exp2Vector4, ordinary);
    const Lanes slowExp = CallRoutine(Exp2Vector4, {3.0f, -7.25f, 124.0f, 100.0f});
    for (int lane : {0, 1, 3}) {
        EXPECT_EQ(Bits(slowExp[lane]), Bits(fastExp[lane])) << lane;
    }
    EXPECT_LE(UlpError(slowExp[2], std::exp2(124.0L)), 4.0);
}

struct SSweep {
    const char* Name;
    RuntimeRoutine Routine;
    bool Vector;
    long double (*Reference)(long double);
    uint32_t First;
    uint32_t Last;
    double Ulps;
};

long double ReferenceLog2(long double x)
{
    return std::log2(x);
}

long double ReferenceExp2(long double x)
{
    return std::exp2(x);
}

// Positive normal arguments, and for 2^x arguments whose results are normal, under both denormal modes.
constexpr SSweep kSweeps[] = {
    {"log2", Log2Scalar, false, ReferenceLog2, 0x00800000, 0x7F7FFFFF, 1.0},
    {"log2x4", Log2Vector4, true, ReferenceLog2, 0x00800000, 0x7F7FFFFF, 4.0},
    {"exp2 positive", Exp2Scalar, false, ReferenceExp2, 0x00000001, 0x42FFFFFF, 1.0},
    {"exp2 negative", Exp2Scalar, false, ReferenceExp2, 0x80000001, 0xC2FC0000, 1.0},
    {"exp2x4 positive", Exp2Vector4, true, ReferenceExp2, 0x00800000, 0x42FFFFFF, 4.0},
    {"exp2x4 negative", Exp2Vector4, true, ReferenceExp2, 0x80800000, 0xC2FC0000, 4.0},
};

TEST(Log2Exp2Routines, StayWithinTheirErrorOverADenseSweep)
{
    constexpr uint32_t kStride = 0x7F1;
    for (bool flush : {false, true}) {
        CFlushDenormals mode(flush);
        for (const SSweep& sweep : kSweeps) {
            double worst = 0.0;
            uint32_t worstInput = 0;
            for (uint64_t bits = sweep.First; bits <= sweep.Last; bits += sweep.Vector ? 4 * kStride : kStride) {
                Lanes operand;
                for (uint32_t lane = 0; lane < 4; ++lane) {
                    operand[lane] =
                        FromBits(static_cast<uint32_t>(std::min<uint64_t>(bits + lane * kStride, sweep.Last)));
                }
                const Lanes result = CallRoutine(sweep.Routine, operand);
                for (uint32_t lane = 0; lane < (sweep.Vector ? 4u : 1u); ++lane) {
                    const double error = UlpError(result[lane], sweep.Reference(operand[lane]));
                    if (error > worst) {
                        worst = error;
                        worstInput = Bits(operand[lane]);
                    }
                }
            }
            EXPECT_LE(worst, sweep.Ulps) << sweep.Name << (flush ? " flushing" : "") << std::hex << " worst at 0x"
                                         << worstInput;
        }
    }
}

TEST(Log2Exp2Routines, DenormalsUnderDenormalsAreZero)
{
    CFlushDenormals mode(true);
    EXPECT_EQ(Bits(CallScalarRoutine(Log2Scalar, FromBits(0x00000001))), kNegInf);
    EXPECT_EQ(Bits(Log2Float(FromBits(0x00400000))), kNegInf);
    EXPECT_EQ(Bits(CallScalarRoutine(Log2Vector4, FromBits(0x00400000))), kNegInf);
    EXPECT_EQ(Bits(CallScalarRoutine(Exp2Vector4, FromBits(0x00400000))), 0x3F800000u);
}

TEST(Log2Exp2Routines, Log2FloatAgreesWithTheScalarRoutine)
{
    for (float x : {1e-45f, 0.1f, 1.0f, 3.0f, 1e30f, 3e38f, -2.0f, 0.0f}) {
        const uint32_t native = Bits(Log2Float(x));
        const uint32_t routine = Bits(CallScalarRoutine(Log2Scalar, x));
        EXPECT_TRUE(native == routine || (std::isnan(FromBits(native)) && std::isnan(FromBits(routine)))) << x;
    }
}

} // namespace
