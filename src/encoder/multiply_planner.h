// Plans a multiplication by a constant as a short chain of LEA, shift, add and subtract steps.
#pragma once

#include <cstdint>

namespace WGFShaderCompilerEncoder {

// A plan packed into one word: two steps that each start from x (an LEA by 3, 5 or 9, or a shift), how they combine,
// a final LEA factor, a negation, and the plan's cost in the top twelve bits. The product is
// ((step 1 op step 2) * factor) * (-1 when negated).
using MulByConstantPlan = uint32_t;

// Larger than every real plan, so that searches take minima without testing for it.
inline constexpr MulByConstantPlan kNoMulByConstantPlan = 0x7000000;

// Values of the combination field (step 3).
enum class MulCombination : uint32_t { Add = 1, Subtract = 2, SecondAlone = 3 };

// LEA codes of the step and final-factor fields: x * 3, x * 5 and x * 9.
enum class MulLeaCode : uint32_t { None = 0, Times3 = 1, Times5 = 2, Times9 = 3 };

// Callers pass level 0, plan 0 and a 32-bit constant; the other levels serve the search.
[[nodiscard]] MulByConstantPlan PlanMulByConstant(uint64_t value, uint32_t level = 0, uint32_t plan = 0);

[[nodiscard]] inline bool HasMulByConstantPlan(MulByConstantPlan plan)
{
    return plan != kNoMulByConstantPlan;
}

// The field of step 1 to 5, or -1 for another step. For steps 1 and 2 `isLea` tells whether the value is an LEA code
// rather than a shift count; for step 4 whether there is a final factor. Steps 3 and 5 leave it alone.
[[nodiscard]] int32_t GetMulByConstantStep(uint32_t step, MulByConstantPlan plan, bool* isLea);

// The index of the only set bit, or 255 when `value` is not a power of two.
[[nodiscard]] uint8_t Log2OfPowerOfTwo(uint64_t value);

// x << e - x << a, x << b + x << a or x << a, for values made of at most two runs of ones.
[[nodiscard]] MulByConstantPlan PlanMulByBitRuns(uint64_t value);

} // namespace WGFShaderCompilerEncoder
