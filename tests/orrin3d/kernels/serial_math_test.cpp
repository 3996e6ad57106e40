// The math opcodes that only the driver's own programs carry, under a predicate, in a compute kernel whose registers
// are allocated as for any shader: the expansions test flags of their own beside the predicate's. The IL is written by
// hand in place of a bfrev, and the kernel runs on the model of the processor.
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <bit>
#include <cmath>

namespace Tests {
namespace {

using namespace Orrin3D;

constexpr uint32_t kLanes = 16;

// r0 = (t, 2t + 2.25, 1 - t / 2, 2t + 1) with t = x / 16 - 1 for channel x, and r1.x = x. The instruction under test
// writes r1.x where x is not below 3, which each channel then stores at 16 x.
constexpr char kProgram[] =
    "cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 3; dcl_thread_group 16, 1, 1;"
    "utof r0.x, vThreadIDInGroupFlattened.x; mad r0, r0.xxxx, l(0.0625, 0.125, -0.03125, 0.125), l(-1.0, 0.25, 1.5, "
    "-1.0);"
    "mov r1, vThreadIDInGroupFlattened.xxxx; bfrev r2, r1;"
    "ishl r2.y, vThreadIDInGroupFlattened.x, l(4); store_raw u0.xyzw, r2.y, r1.xyzw; ret";

float T(uint32_t x)
{
    return float(x) / 16 - 1;
}

struct SPredicatedCase {
    const char* Name;
    ILOpcode Opcode;
    std::vector<SILSource> Sources;
    float (*Expected)(float t);
    float Tolerance;
};

const SILSource kBothSigns = IL::Temp(0).Swizzled("w"); // from -1 to 0.875

const SPredicatedCase kCases[] = {
    {"sign",
     ILOpcode::Sign,
     {kBothSigns},
     [](float t) { return 2 * t + 1 < 0   ? -1.0f
                          : 2 * t + 1 > 0 ? 1.0f
                                          : 0.0f; },
     0},
    {"arc cosine", ILOpcode::ACos, {kBothSigns}, [](float t) { return std::acos(2 * t + 1); }, 2e-4f},
    {"arc sine", ILOpcode::ASin, {kBothSigns}, [](float t) { return std::asin(2 * t + 1); }, 2e-4f},
    {"arc tangent",
     ILOpcode::ATan,
     {IL::Temp(0).Swizzled("y")},
     [](float t) { return std::atan(2 * t + 2.25f); },
     2e-4f},
};

std::vector<SDecodedILInstruction> Predicated(const SPredicatedCase& each)
{
    using namespace IL;
    SDecodedILInstruction below(ILOpcode::ICmp, {SILRegister{ILRegisterType::Condition}.Masked(kMaskX)},
                                {Temp(1).Swizzled("x"), Literal(3)});
    below.Comparison = ILComparison::Less;
    SDecodedILInstruction operation(each.Opcode, {Temp(1).Masked(kMaskX)});
    for (const SILSource& source : each.Sources) {
        operation.Sources.push_back(source);
    }
    operation.Predicate = SILPredicate{.Negate = true};
    return {below, operation};
}

class SerialMath : public testing::TestWithParam<const char*> {};

TEST_P(SerialMath, PredicatedExpansionsKeepTheLanesTheyLeaveOut)
{
    for (const SPredicatedCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        const auto [words, width] =
            SKernelRig(GetParam()).RunReplacingBitReversal(kProgram, Predicated(each), 4 * kLanes);
        ASSERT_NE(width, 0u);
        ASSERT_LE(width, kLanes);
        for (uint32_t lane = 0; lane < width; ++lane) {
            const uint32_t result = words.at(4 * lane);
            if (lane < 3) {
                EXPECT_EQ(result, lane) << "lane " << lane;
            } else {
                const float want = each.Expected(T(lane));
                EXPECT_NEAR(std::bit_cast<float>(result), want, each.Tolerance * std::max(1.0f, std::abs(want)))
                    << "lane " << lane;
            }
            EXPECT_EQ(words.at(4 * lane + 1), lane) << "lane " << lane; // r1.y, which nothing writes
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, SerialMath, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Tests
