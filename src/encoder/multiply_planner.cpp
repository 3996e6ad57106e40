#include "encoder/multiply_planner.h"

namespace WGFShaderCompilerEncoder {

namespace {

constexpr uint32_t kStep1Shift = 0;
constexpr uint32_t kStep1IsShift = 1u << 5;
constexpr uint32_t kStep2Shift = 6;
constexpr uint32_t kStep2IsShift = 1u << 11;
constexpr uint32_t kCombinationShift = 12;
constexpr uint32_t kCombinationMask = 3u << kCombinationShift;
constexpr uint32_t kFactorShift = 14;
constexpr uint32_t kFactorMask = 15u << kFactorShift;
constexpr uint32_t kNegate = 1u << 18;
constexpr uint32_t kStepValueMask = 31;
constexpr uint32_t kCostUnit = 1u << 20;

// Costs in units.
constexpr uint32_t kLeaCost = 15;
constexpr uint32_t kShiftByOneCost = 10;
constexpr uint32_t kShiftCost = 11;
constexpr uint32_t kCombineCost = 25;
constexpr uint32_t kFactorCost = 15;
constexpr uint32_t kTwoShiftRunsCost = 32;
constexpr uint32_t kOneShiftRunCost = 11;

// The LEA multipliers, each with its code.
struct SLeaFactor {
    uint32_t Multiplier;
    MulLeaCode Code;
};
constexpr SLeaFactor kLeaFactorsLargestFirst[] = {
    {9, MulLeaCode::Times9}, {5, MulLeaCode::Times5}, {3, MulLeaCode::Times3}};

uint32_t Cost(uint32_t units)
{
    return units * kCostUnit;
}

// Plans are compared as signed words: cost first, then the step fields.
void KeepLess(MulByConstantPlan& best, MulByConstantPlan candidate)
{
    if (static_cast<int32_t>(candidate) < static_cast<int32_t>(best)) {
        best = candidate;
    }
}

uint32_t Combination(uint32_t plan)
{
    return (plan & kCombinationMask) >> kCombinationShift;
}

MulByConstantPlan WithCombination(uint32_t plan, MulCombination combination)
{
    return (plan & ~kCombinationMask) | (static_cast<uint32_t>(combination) << kCombinationShift);
}

// Fills the one step left open with x itself, a shift or an LEA of x.
MulByConstantPlan PlanLastStep(uint64_t value, uint32_t plan)
{
    const uint32_t combination = Combination(plan);
    const bool combines = combination == static_cast<uint32_t>(MulCombination::Add) ||
                          combination == static_cast<uint32_t>(MulCombination::Subtract);
    if (value == 0 && combines) {
        return WithCombination(plan, MulCombination::SecondAlone) - Cost(kCombineCost - kLeaCost);
    }
    const uint32_t valueShift = combines ? kStep1Shift : kStep2Shift;
    const uint32_t isShiftBit = combines ? kStep1IsShift : kStep2IsShift;
    for (const SLeaFactor& factor : kLeaFactorsLargestFirst) {
        if (value == factor.Multiplier) {
            return (plan | (static_cast<uint32_t>(factor.Code) << valueShift)) + Cost(kLeaCost);
        }
    }
    const uint8_t shift = Log2OfPowerOfTwo(value);
    if (shift == 255) {
        return kNoMulByConstantPlan;
    }
    const uint32_t cost = shift == 0 ? 0 : shift == 1 ? kShiftByOneCost : kShiftCost;
    return (plan | (uint32_t{shift} << valueShift) | isShiftBit) + Cost(cost);
}

// Tries the value alone, then with x * 9, 5 or 3 added or subtracted as step 2.
MulByConstantPlan PlanCombination(uint64_t value, uint32_t plan)
{
    MulByConstantPlan best = PlanLastStep(value, WithCombination(plan, MulCombination::SecondAlone));
    for (const SLeaFactor& factor : kLeaFactorsLargestFirst) {
        if (value >= factor.Multiplier) {
            const uint32_t added =
                WithCombination(plan, MulCombination::Add) | (static_cast<uint32_t>(factor.Code) << kStep2Shift);
            KeepLess(best, PlanLastStep(value - factor.Multiplier, added + Cost(kCombineCost)));
        }
    }
    for (const SLeaFactor& factor : kLeaFactorsLargestFirst) {
        const uint32_t subtracted =
            WithCombination(plan, MulCombination::Subtract) | (static_cast<uint32_t>(factor.Code) << kStep2Shift);
        KeepLess(best, PlanLastStep(value + factor.Multiplier, subtracted + Cost(kCombineCost)));
    }
    return best;
}

MulByConstantPlan PlanTopLevel(uint64_t value)
{
    const uint32_t low = static_cast<uint32_t>(value);
    if (low == 0) {
        return kNoMulByConstantPlan;
    }
    const bool negate = static_cast<int32_t>(low) < 0;
    const uint64_t magnitude =
        negate ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0u - low))) : value;

    MulByConstantPlan best = PlanCombination(magnitude, 0);
    for (const SLeaFactor& factor : kLeaFactorsLargestFirst) {
        if (magnitude % factor.Multiplier == 0) {
            const uint32_t plan = (static_cast<uint32_t>(factor.Code) << kFactorShift) + Cost(kFactorCost);
            KeepLess(best, PlanCombination(magnitude / factor.Multiplier, plan));
        }
    }
    KeepLess(best, PlanMulByBitRuns(magnitude));
    if (HasMulByConstantPlan(best) && negate) {
        best |= kNegate;
    }
    return best;
}

} // namespace

MulByConstantPlan PlanMulByConstant(uint64_t value, uint32_t level, uint32_t plan)
{
    switch (level) {
    case 0:
        return PlanTopLevel(value);
    case 1:
        return PlanCombination(value, plan);
    default:
        return PlanLastStep(value, plan);
    }
}

int32_t GetMulByConstantStep(uint32_t step, MulByConstantPlan plan, bool* isLea)
{
    switch (step) {
    case 1:
        *isLea = (plan & kStep1IsShift) == 0;
        return static_cast<int32_t>((plan >> kStep1Shift) & kStepValueMask);
    case 2:
        *isLea = (plan & kStep2IsShift) == 0;
        return static_cast<int32_t>((plan >> kStep2Shift) & kStepValueMask);
    case 3:
        return static_cast<int32_t>(Combination(plan));
    case 4:
        *isLea = (plan & kFactorMask) != 0;
        return static_cast<int32_t>((plan & kFactorMask) >> kFactorShift);
    case 5:
        return (plan & kNegate) ? 1 : 0;
    default:
        return -1;
    }
}

uint8_t Log2OfPowerOfTwo(uint64_t value)
{
    if (value == 0 || (value & (value - 1)) != 0) {
        return 255;
    }
    uint8_t index = 0;
    while ((value >>= 1) != 0) {
        ++index;
    }
    return index;
}

MulByConstantPlan PlanMulByBitRuns(uint64_t value)
{
    if (value == 0) {
        return kNoMulByConstantPlan;
    }
    constexpr uint32_t kBitCount = 32;
    // Any set bit from 31 upwards counts as bit 31.
    constexpr uint64_t kTopBitMask = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x80000000u)));
    struct SRun {
        uint32_t Start;
        uint32_t End;
    };
    SRun runs[2] = {};
    uint32_t runCount = 0;
    bool inRun = false;
    for (uint32_t bit = 0; bit < kBitCount; ++bit) {
        const uint64_t mask = bit == kBitCount - 1 ? kTopBitMask : uint64_t{1} << bit;
        const bool set = (value & mask) != 0;
        if (set && !inRun) {
            if (runCount == 2) {
                return kNoMulByConstantPlan;
            }
            runs[runCount++] = {bit, bit + 1};
            inRun = true;
        } else if (set) {
            runs[runCount - 1].End = bit + 1;
        } else {
            inRun = false;
        }
    }
    const uint32_t firstLength = runs[0].End - runs[0].Start;
    if (runCount == 2) {
        if (firstLength > 1 || runs[1].End - runs[1].Start > 1) {
            return kNoMulByConstantPlan;
        }
        return (runs[1].Start << kStep1Shift) | kStep1IsShift | (runs[0].Start << kStep2Shift) | kStep2IsShift |
               (static_cast<uint32_t>(MulCombination::Add) << kCombinationShift) | Cost(kTwoShiftRunsCost);
    }
    // A run that reaches bit 31 without ending is taken as a single bit at its start.
    if (firstLength == 1 || runs[0].End == kBitCount) {
        return (runs[0].Start << kStep2Shift) | kStep2IsShift |
               (static_cast<uint32_t>(MulCombination::SecondAlone) << kCombinationShift) | Cost(kOneShiftRunCost);
    }
    return (runs[0].End << kStep1Shift) | kStep1IsShift | (runs[0].Start << kStep2Shift) | kStep2IsShift |
           (static_cast<uint32_t>(MulCombination::Subtract) << kCombinationShift) | Cost(kTwoShiftRunsCost);
}

} // namespace WGFShaderCompilerEncoder
