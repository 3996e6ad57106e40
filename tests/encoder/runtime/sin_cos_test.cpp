/*
 * Compares sine and cosine routines, scalar and four-lane, with fixed bit patterns, with one
 * another and with the standard library. The routines approximate over a bounded range: from a
 * magnitude of 4000 sine is exactly 1, from 10000 cosine is +0, and infinities and NaN give one
 * fixed NaN pattern. A table checks these edges by distance in bits, mixed vectors check that a
 * special lane leaves its neighbours alone, and sweeps below the limits check the absolute error
 * with denormals kept and flushed.
 */
#include "encoder/runtime/sin_cos.h"

#include "routine_testing.h"

#include <gtest/gtest.h>

#include <limits>

using namespace WGFShaderCompilerEncoder;
using namespace ZoqTest;

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Compared as bits, because a NaN is unequal to itself as a float.
constexpr uint32_t kNanResult = 0xFFFFFFFF;
// Rounded to a float this lies about 8.74e-8 above pi, which is why its expected sine is
// -8.7422777e-8 and not 0.
constexpr float kPi = 3.14159265f;

struct SCase {
    const char* Name;
    RuntimeRoutine Routine;
    float Input;
    // A bit pattern, so that +0 and -0 are told apart.
    uint32_t Expected;
    // Accepted distance in units of the last place.
    uint32_t Ulps;
};

// 3999 and 9999 are still computed, while 4000 and 10000 already take the fixed results. The
// approximation peaks at 0.99984831, not 1; the four-lane cosine gives that for 1e-40 but exactly
// 1 for a zero.
const SCase kCases[] = {
    {"sin +0", SinScalar, 0.0f, 0x00000000, 0},
    {"sin -0", SinScalar, -0.0f, 0x80000000, 0},
    {"sin 1", SinScalar, 1.0f, Bits(0.84146839f), 1},
    {"sin pi/2", SinScalar, 1.57079637f, Bits(0.99984831f), 1},
    {"sin pi", SinScalar, kPi, Bits(-8.7422777e-8f), 1},
    {"sin 3999", SinScalar, 3999.0f, Bits(0.24493052f), 2},
    {"sin 4000", SinScalar, 4000.0f, Bits(1.0f), 0},
    {"sin -4000", SinScalar, -4000.0f, Bits(1.0f), 0},
    {"sin inf", SinScalar, kInfinity, kNanResult, 0},
    {"sin nan", SinScalar, std::numeric_limits<float>::quiet_NaN(), kNanResult, 0},
    {"sin4 -0", SinVector4, -0.0f, 0x80000000, 0},
    {"sin4 pi", SinVector4, kPi, Bits(-8.7422777e-8f), 1},
    {"sin4 3999", SinVector4, 3999.0f, Bits(0.24493052f), 2},
    {"sin4 -4000", SinVector4, -4000.0f, Bits(1.0f), 0},
    {"sin4 nan", SinVector4, std::numeric_limits<float>::quiet_NaN(), kNanResult, 0},
    {"cos4 +0", CosVector4, 0.0f, Bits(1.0f), 0},
    {"cos4 -0", CosVector4, -0.0f, Bits(1.0f), 0},
    {"cos4 denormal", CosVector4, 1e-40f, Bits(0.99984831f), 1},
    {"cos4 1", CosVector4, 1.0f, Bits(0.54030228f), 1},
    {"cos4 pi", CosVector4, kPi, Bits(-0.99984831f), 1},
    {"cos4 9999", CosVector4, 9999.0f, Bits(-0.77161658f), 2},
    {"cos4 10000", CosVector4, 10000.0f, 0x00000000, 0},
    {"cos4 -inf", CosVector4, -kInfinity, kNanResult, 0},
    {"cos +0", CosScalar, 0.0f, Bits(1.0f), 0},
    {"cos -denormal", CosScalar, -1e-40f, Bits(1.0f), 0},
    {"cos 1", CosScalar, 1.0f, Bits(0.54030228f), 1},
    {"cos pi", CosScalar, kPi, Bits(-0.99984831f), 1},
    {"cos 9999", CosScalar, 9999.0f, Bits(-0.77161658f), 2},
    {"cos 10000", CosScalar, 10000.0f, 0x00000000, 0},
    {"cos -1e30", CosScalar, -1e30f, 0x00000000, 0},
    {"cos nan", CosScalar, std::numeric_limits<float>::quiet_NaN(), kNanResult, 0},
};

TEST(SinCos, FixedAndSampleValues)
{
    for (const SCase& test : kCases) {
        const uint32_t result = Bits(CallScalarRoutine(test.Routine, test.Input));
        // The values are unsigned, so the smaller is taken from the larger to avoid wrapping.
        // 0x3F7FFFFF against 0x3F800000 is a distance of 1; zeros of opposite sign are 0x80000000
        // apart and fail.
        const uint32_t distance = result > test.Expected ? result - test.Expected : test.Expected - result;
        EXPECT_LE(distance, test.Ulps) << test.Name << std::hex << " gave 0x" << result;
    }
}

TEST(SinCos, VectorLanesOutOfRangeArePatchedAlone)
{
    // Lane 1 is past sine's limit and lane 2 is infinite; lanes 0 and 3 must still match the
    // scalar routine to the bit.
    const Lanes sine = CallRoutine(SinVector4, {1.0f, 5000.0f, -kInfinity, -1.0f});
    EXPECT_EQ(Bits(sine[0]), Bits(CallScalarRoutine(SinScalar, 1.0f)));
    EXPECT_EQ(sine[1], 1.0f);
    EXPECT_EQ(Bits(sine[2]), kNanResult);
    EXPECT_EQ(Bits(sine[3]), Bits(CallScalarRoutine(SinScalar, -1.0f)));

    const Lanes cosine = CallRoutine(CosVector4, {1.0f, 20000.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f});
    EXPECT_EQ(Bits(cosine[0]), Bits(CallScalarRoutine(CosScalar, 1.0f)));
    // As floats, -0 would also compare equal to 0.
    EXPECT_EQ(Bits(cosine[1]), 0u);
    EXPECT_EQ(Bits(cosine[2]), kNanResult);
    EXPECT_EQ(cosine[3], 1.0f);
}

TEST(SinCos, StayWithinTheirAbsoluteErrorBelowTheLimits)
{
    struct SSweep {
        const char* Name;
        RuntimeRoutine Routine;
        bool Vector;
        bool Sine;
        float Limit;
    };
    constexpr SSweep kSweeps[] = {
        {"sin", SinScalar, false, true, 4000.0f},
        {"sin4", SinVector4, true, true, 4000.0f},
        {"cos", CosScalar, false, false, 10000.0f},
        {"cos4", CosVector4, true, false, 10000.0f},
    };
    // Must cover the peaks, where 0.99984831 in place of 1 is already off by about 1.52e-4.
    constexpr double kTolerance = 1.6e-4;
    constexpr int kSteps = 200000;
    for (bool flush : {false, true}) {
        CFlushDenormals mode(flush);
        for (const SSweep& sweep : kSweeps) {
            double worst = 0.0;
            float worstInput = 0.0f;
            for (int step = 0; step < kSteps; step += 4) {
                Lanes operand;
                for (int lane = 0; lane < 4; ++lane) {
                    // Both signs, denser near zero where the reduction does least.
                    const double fraction = static_cast<double>(step + lane) / kSteps;
                    // Step 100000 has a fraction of 0.5, so a limit of 4000 gives 999.99. The last
                    // factor helps to keep the largest sample below the limit, where the fixed
                    // results begin.
                    const double magnitude = fraction * fraction * sweep.Limit * 0.99999;
                    operand[lane] = static_cast<float>((step + lane) % 2 ? -magnitude : magnitude);
                }
                const Lanes result = sweep.Vector ? CallRoutine(sweep.Routine, operand) : Lanes{};
                for (int lane = 0; lane < 4; ++lane) {
                    const float value = sweep.Vector ? result[lane] : CallScalarRoutine(sweep.Routine, operand[lane]);
                    // The reference starts from the operand as rounded to a float, so that
                    // rounding does not count as the routine's error.
                    const long double x = operand[lane];
                    const long double reference = sweep.Sine ? std::sin(x) : std::cos(x);
                    const double error = static_cast<double>(std::fabs(value - reference));
                    if (error > worst) {
                        worst = error;
                        worstInput = operand[lane];
                    }
                }
            }
            EXPECT_LE(worst, kTolerance) << sweep.Name << (flush ? " flushing" : "") << " worst at " << worstInput;
        }
    }
}

} // namespace
