/*
 * Pins float folding to exact bit patterns, since comparing floats would equate the two zeros and
 * never match a NaN. Hand-written rows go through FoldScalar, an exhaustive loop checks the half
 * conversions against the processor model, and the last test packs four floats into a dword. The
 * tests share constants but no state.
 */
#include "orrin3d/compiler/lir/folding/float_folding.h"

#include "host/gpu/floats.h"
#include "orrin3d/compiler/lir/folding/scalar_folding.h"

#include <gtest/gtest.h>

namespace Orrin3D {
namespace {

constexpr uint32_t Of(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Rows combine these bits: kMinusZero | kDenormal is the negative denormal 0x80000001, and
// kInfinity + 1 is a NaN with only its lowest payload bit set.
constexpr uint32_t kInfinity = 0x7F800000, kNaN = 0xFFC00001, kMinusZero = 0x80000000, kDenormal = 1;

// Arithmetic counts a denormal as zero, so infinity times one is NaN, yet the maximum of a
// negative denormal and 0 returns the denormal's bits. A finite value too large for a half becomes
// the greatest finite one: 65520 gives 0x7BFF.
TEST(FloatFolding, SpecialCases)
{
    using enum FoldOp;
    using enum Platform::Generation;
    const struct {
        FoldOp Operation;
        std::array<uint32_t, 4> Operands;
        // nullopt expects no folded result, as for the least integer divided by -1, whose quotient
        // overflows.
        std::optional<uint32_t> Expected;
        Platform::Generation Generation = Ryss_0;
    } cases[] = {
        {FloatMultiply, {kInfinity, kDenormal}, kCanonicalNaN},
        {FloatMultiply, {Of(-2), kMinusZero}, 0},
        {FloatMultiply, {Of(1e-30f), Of(-1e-10f)}, kMinusZero},
        {FloatAdd, {kNaN, Of(1)}, kCanonicalNaN},
        {FloatAdd, {kMinusZero | kDenormal, kMinusZero}, kMinusZero},
        {FloatAdd, {kMinusZero | kDenormal, kDenormal}, 0},
        {FloatDivide, {Of(1), kDenormal}, kInfinity},
        {FloatDivide, {0, 0}, kCanonicalNaN},
        {FloatDivide, {Of(-1e-30f), Of(1e10f)}, kMinusZero},
        {FloatMin, {kMinusZero, 0}, 0, Welk},
        {FloatMin, {kMinusZero, 0}, kMinusZero},
        {FloatMax, {kMinusZero, 0}, kMinusZero, Welk},
        {FloatMax, {kMinusZero, 0}, 0},
        {FloatMin, {Of(3), kNaN}, Of(3)},
        {FloatMax, {kNaN, Of(3)}, Of(3)},
        {FloatMax, {kMinusZero | kDenormal, 0}, kMinusZero | kDenormal},
        {FloatToInt, {kNaN}, 0},
        {FloatToInt, {Of(3e9f)}, 0x7FFFFFFF},
        {FloatToUint, {Of(-1)}, 0},
        {FloatToUint, {Of(5e9f)}, 0xFFFFFFFF},
        {FloatToHalf, {Of(65520)}, 0x7BFF},
        {FloatToHalf, {Of(-65536)}, 0xFBFF},
        {FloatToHalf, {Of(3e38f)}, 0x7BFF},
        {FloatToHalf, {kInfinity | kMinusZero}, 0xFC00},
        {FloatToHalf, {kInfinity + 1}, 0x7C01},
        {Log2, {kDenormal}, std::nullopt},
        {SignedQuotient, {0x80000000, 0xFFFFFFFF}, std::nullopt},
        {SignedQuotient, {0xFFFFFFF9, 0}, 0x80000000},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(FoldScalar(row.Operation, row.Operands, row.Generation), row.Expected) << "row " << &row - cases;
    }
}

TEST(FloatFolding, EveryHalfConvertsExactlyAndBack)
{
    for (uint32_t half = 0; half <= 0xFFFF; ++half) {
        const uint32_t single = ConvertHalfToFloat(half);
        ASSERT_EQ(ConvertFloatToHalf(single), half);
        // A NaN has only to survive the round trip.
        if (ClassifyFloat(single) != FloatClass::NaN) {
            ASSERT_EQ(single, Of(Host::Gpu::HalfToFloat(half)));
        }
    }
}

TEST(FloatFolding, PacksOnlyWhatEightBitsHold)
{
    // The first component takes the lowest byte: a sign, three exponent bits biased by 3 and four
    // mantissa bits, so 1.5 is 3 << 4 | 8 = 0x38.
    EXPECT_EQ(EncodePackedVectorFloatImmediate({Of(1.5f), Of(2), Of(3), Of(4)}), 0x50484038u);
    EXPECT_EQ(EncodePackedVectorFloatImmediate({Of(1), Of(-0.5f), kMinusZero, Of(8)}), 0x6080A030u);
    EXPECT_EQ(EncodePackedVectorFloatImmediate({Of(1), 0, kMinusZero, Of(0.5f)}), 0x20800030u);
    // The least and the greatest magnitude that eight bits hold, with every bit of the mantissa at the top.
    EXPECT_EQ(EncodePackedVectorFloatImmediate({Of(0.1328125f), Of(-15.5f), 0, 0}), 0x0000EF01u);
    // 0.125 would encode as 0x00, which is zero's byte, and 1.03125 needs a fifth mantissa bit.
    for (const uint32_t x : {Of(0.125f), Of(16), Of(1.03125f), Of(256), Of(0x1p-9f), kDenormal, kNaN}) {
        EXPECT_FALSE(EncodePackedVectorFloatImmediate({0, 0, x, 0})) << x;
    }
}

} // namespace
} // namespace Orrin3D
