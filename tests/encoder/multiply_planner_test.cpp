#include "encoder/multiply_planner.h"

#include <gtest/gtest.h>

#include <random>

using namespace WGFShaderCompilerEncoder;

namespace {

// Runs a plan on x with 32-bit wrap-around, reading the fields as the code generators do.
int32_t RunPlan(MulByConstantPlan plan, int32_t x)
{
    const auto step = [x](uint32_t value, bool isLea) -> uint32_t {
        constexpr uint32_t kLeaMultipliers[] = {0, 3, 5, 9};
        return isLea ? static_cast<uint32_t>(x) * kLeaMultipliers[value] : static_cast<uint32_t>(x) << value;
    };
    bool isLea = false;
    const int32_t first = GetMulByConstantStep(1, plan, &isLea);
    const uint32_t firstValue = step(first, isLea);
    const int32_t second = GetMulByConstantStep(2, plan, &isLea);
    const uint32_t secondValue = step(second, isLea);
    uint32_t result = 0;
    switch (static_cast<MulCombination>(GetMulByConstantStep(3, plan, nullptr))) {
    case MulCombination::Add:
        result = firstValue + secondValue;
        break;
    case MulCombination::Subtract:
        result = firstValue - secondValue;
        break;
    case MulCombination::SecondAlone:
        result = secondValue;
        break;
    default:
        ADD_FAILURE() << std::hex << "plan 0x" << plan << " has no combination";
    }
    bool hasFactor = false;
    const int32_t factor = GetMulByConstantStep(4, plan, &hasFactor);
    if (hasFactor) {
        constexpr uint32_t kFactors[] = {1, 3, 5, 9};
        result *= kFactors[factor];
    }
    if (GetMulByConstantStep(5, plan, nullptr)) {
        result = 0u - result;
    }
    return static_cast<int32_t>(result);
}

TEST(MultiplyPlanner, KnownConstantsGetTheCheapestPlan)
{
    struct SCase {
        int32_t Constant;
        MulByConstantPlan Plan;
    };
    constexpr SCase kCases[] = {
        {0, 0x7000000},   {1, 0x3800},    {2, 0xA03840},           {3, 0xF03040},         {4, 0xB03880},
        {6, 0x19010A0},   {7, 0x2002823}, {11, 0x23010E1},         {12, 0x1A07880},       {17, 0x2001824},
        {100, 0x7000000}, {-3, 0xF43040}, {2147483647, 0x200283F}, {INT32_MIN, 0xB43FC0},
    };
    for (const SCase& test : kCases) {
        EXPECT_EQ(PlanMulByConstant(static_cast<uint32_t>(test.Constant)), test.Plan) << test.Constant;
    }
}

TEST(MultiplyPlanner, EveryPlanGivesBackItsConstant)
{
    std::mt19937 random(1234);
    std::vector<int32_t> constants;
    for (int32_t value = -5000; value <= 5000; ++value) {
        constants.push_back(value);
    }
    for (int shift = 0; shift < 31; ++shift) {
        for (int32_t near = -10; near <= 10; ++near) {
            constants.push_back(static_cast<int32_t>((1u << shift) + static_cast<uint32_t>(near)));
        }
    }
    for (int index = 0; index < 20000; ++index) {
        constants.push_back(static_cast<int32_t>(random()));
    }
    int planned = 0;
    for (int32_t constant : constants) {
        const MulByConstantPlan plan = PlanMulByConstant(static_cast<uint32_t>(constant));
        if (!HasMulByConstantPlan(plan)) {
            continue;
        }
        ++planned;
        EXPECT_EQ((plan >> 19) & 1, 0u);
        for (int32_t x : {1, -1, 7, 123456789, INT32_MIN}) {
            ASSERT_EQ(RunPlan(plan, x),
                      static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(constant)))
                << "constant " << constant << std::hex << " plan 0x" << plan << " (seed 1234)";
        }
    }
    EXPECT_GT(planned, 1000);
}

TEST(MultiplyPlanner, PowersOfTwoAndStepQueries)
{
    struct SCase {
        uint64_t Value;
        uint8_t Index;
    };
    constexpr SCase kCases[] = {{0, 255}, {6, 255}, {12, 255}, {1, 0}, {2, 1}, {1ull << 40, 40}, {1ull << 63, 63}};
    for (const SCase& test : kCases) {
        EXPECT_EQ(Log2OfPowerOfTwo(test.Value), test.Index) << test.Value;
    }

    bool flag = true;
    EXPECT_EQ(GetMulByConstantStep(6, 0x19010A0, &flag), -1);
    EXPECT_TRUE(flag);
    // 6 = (x << 0) + x * 5: step 1 a shift by 0, step 2 the LEA code of 5.
    EXPECT_EQ(GetMulByConstantStep(1, 0x19010A0, &flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(GetMulByConstantStep(2, 0x19010A0, &flag), 2);
    EXPECT_TRUE(flag);
    EXPECT_EQ(GetMulByConstantStep(4, 0x19010A0, &flag), 0);
    EXPECT_FALSE(flag);
}

TEST(MultiplyPlanner, BitRunsPlanOnlyTwoSingleBitsOrOneRun)
{
    struct SCase {
        uint64_t Value;
        bool Planned;
    };
    constexpr SCase kCases[] = {
        {0, false}, {0b1, true}, {0b101, true}, {0b111000, true}, {0b10101, false}, {0b1101, false}, {0b1011, false},
    };
    for (const SCase& test : kCases) {
        const MulByConstantPlan plan = PlanMulByBitRuns(test.Value);
        ASSERT_EQ(HasMulByConstantPlan(plan), test.Planned) << test.Value;
        if (test.Planned) {
            EXPECT_EQ(RunPlan(plan, 3), static_cast<int32_t>(3 * test.Value)) << test.Value;
        }
    }
}

} // namespace
