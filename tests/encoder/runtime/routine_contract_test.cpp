/*
 * Holds the log2, exp2, sine and cosine routines to their calling contract rather than to
 * accuracy. Each one runs between sentinels at four stack alignments, and its output must match a
 * plain call through CallRoutine. A second test checks that the scalar forms ignore the three
 * upper lanes.
 */
#include "encoder/runtime/log2_exp2.h"
#include "encoder/runtime/log2_exp2_vector8.h"
#include "encoder/runtime/sin_cos.h"
#include "encoder/runtime/sin_cos_vector8.h"

#include "routine_testing.h"
#include "sentinel_call.h"

#include <gtest/gtest.h>

#include <limits>

using namespace WGFShaderCompilerEncoder;
using namespace ZoqTest;

namespace {

// The shape decides how many output bytes are compared, whether vector registers are checked and
// whether AVX is required.
enum class RoutineShape { Scalar, Vector4, Vector8 };

struct SRoutine {
    const char* Name;
    RuntimeRoutine Entry;
    RoutineShape Shape;
};

constexpr SRoutine kRoutines[] = {
    {"Log2Scalar", Log2Scalar, RoutineShape::Scalar},    {"Log2Vector4", Log2Vector4, RoutineShape::Vector4},
    {"Exp2Scalar", Exp2Scalar, RoutineShape::Scalar},    {"Exp2Vector4", Exp2Vector4, RoutineShape::Vector4},
    {"SinScalar", SinScalar, RoutineShape::Scalar},      {"SinVector4", SinVector4, RoutineShape::Vector4},
    {"CosScalar", CosScalar, RoutineShape::Scalar},      {"CosVector4", CosVector4, RoutineShape::Vector4},
    {"Log2Vector8", Log2Vector8, RoutineShape::Vector8}, {"Exp2Vector8", Exp2Vector8, RoutineShape::Vector8},
    {"SinVector8", SinVector8, RoutineShape::Vector8},   {"CosVector8", CosVector8, RoutineShape::Vector8},
};

// Ordinary lanes, and lanes that send each routine down its slow or special
// paths.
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
        const bool wide = routine.Shape == RoutineShape::Vector8;
        if (wide && !HasAvx()) {
            continue;
        }
        for (const Lanes& operand : kOperands) {
            // The 8-wide routines may change every vector register but their result.
            for (uint64_t misalign = 0; misalign < 16; misalign += 4) {
                SSentinelCall call;
                // The operand has four lanes, so an eight-lane routine sees zeros in lanes 4 to 7.
                PrepareSentinelCall(call, routine.Entry, operand.data(), sizeof(operand), ++seed);
                // This must come after PrepareSentinelCall, which sets 8. At 8 the stack pointer
                // is a multiple of 16 at the call; 0, 4 and 12 leave it 8, 4 and 12 bytes above
                // one.
                call.Misalign = misalign;
                RunWithSentinels(&call);
                EXPECT_EQ(FirstChangedRegister(call, !wide), "")
                    << routine.Name << " seed " << seed << " misalign " << misalign;
                const Lanes expected = CallRoutine(routine.Entry, operand);
                // A scalar routine answers only for lane 0, hence 4 bytes. The byte comparison
                // also lets NaN lanes match.
                EXPECT_EQ(std::memcmp(call.Output, expected.data(), routine.Shape == RoutineShape::Scalar ? 4 : 16), 0)
                    << routine.Name << " seed " << seed;
            }
        }
    }
}

TEST(RuntimeRoutines, ScalarRoutinesIgnoreTheUpperLanes)
{
    for (const SRoutine& routine : kRoutines) {
        if (routine.Shape != RoutineShape::Scalar) {
            continue;
        }
        for (float x : {0.3f, 7.0f, 1e-41f, 130.0f, -4500.0f}) {
            const float clean = CallRoutine(routine.Entry, {x, 0.0f, 0.0f, 0.0f})[0];
            // The upper lanes hold a NaN, a large negative number and a denormal, which would show
            // if they reached the result or chose the path taken.
            const float noisy = CallRoutine(routine.Entry, {x, FromBits(0xFFFFFFFF), -1e30f, 1e-42f})[0];
            EXPECT_EQ(Bits(clean), Bits(noisy)) << routine.Name << " " << x;
        }
    }
}

} // namespace
