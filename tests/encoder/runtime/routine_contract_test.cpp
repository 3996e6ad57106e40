#include "encoder/runtime/log2_exp2.h"
#include "encoder/runtime/sin_cos.h"

#include "routine_testing.h"
#include "sentinel_call.h"

#include <gtest/gtest.h>

#include <limits>

using namespace WGFShaderCompilerEncoder;
using namespace ZoqTest;

namespace {

struct SRoutine {
    const char* Name;
    RuntimeRoutine Entry;
    bool Scalar;
};

constexpr SRoutine kRoutines[] = {
    {"Log2Scalar", Log2Scalar, true},    {"Log2Vector4", Log2Vector4, false}, {"Exp2Scalar", Exp2Scalar, true},
    {"Exp2Vector4", Exp2Vector4, false}, {"SinScalar", SinScalar, true},      {"SinVector4", SinVector4, false},
    {"CosScalar", CosScalar, true},      {"CosVector4", CosVector4, false},
};

// Ordinary lanes, and lanes that send each routine down its slow or special paths.
constexpr Lanes kOperands[] = {
    {1.5f, 3.0f, 0.25f, 100.0f},
    {124.0f, -0.0f, 1e-40f, -3.0f},
    {std::numeric_limits<float>::infinity(), 2e38f, -200.0f, std::numeric_limits<float>::quiet_NaN()},
    {5000.0f, -20000.0f, 1e-45f, 0.0f},
};

TEST(RuntimeRoutines, KeepEveryRegisterOfTheContractAtAnyStackAlignment)
{
    uint32_t seed = 0;
    for (const SRoutine& routine : kRoutines) {
        for (const Lanes& operand : kOperands) {
            for (uint64_t misalign = 0; misalign < 16; misalign += 4) {
                SSentinelCall call;
                PrepareSentinelCall(call, routine.Entry, operand.data(), sizeof(operand), ++seed);
                call.Misalign = misalign;
                RunWithSentinels(&call);
                EXPECT_EQ(FirstChangedRegister(call), "")
                    << routine.Name << " seed " << seed << " misalign " << misalign;
                const Lanes expected = CallRoutine(routine.Entry, operand);
                EXPECT_EQ(std::memcmp(call.Output, expected.data(), routine.Scalar ? 4 : 16), 0)
                    << routine.Name << " seed " << seed;
            }
        }
    }
}

TEST(RuntimeRoutines, ScalarRoutinesIgnoreTheUpperLanes)
{
    for (const SRoutine& routine : kRoutines) {
        if (!routine.Scalar) {
            continue;
        }
        for (float x : {0.3f, 7.0f, 1e-41f, 130.0f, -4500.0f}) {
            const float clean = CallRoutine(routine.Entry, {x, 0.0f, 0.0f, 0.0f})[0];
            const float noisy = CallRoutine(routine.Entry, {x, FromBits(0xFFFFFFFF), -1e30f, 1e-42f})[0];
            EXPECT_EQ(Bits(clean), Bits(noisy)) << routine.Name << " " << x;
        }
    }
}

} // namespace
