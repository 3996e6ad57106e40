#include "orrin3d/compiler/analysis/optimisation/peephole.h"

#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

using Platform::Generation;

constexpr uint32_t kWidth = 8;
constexpr ValueNumber kA = 5;
constexpr ValueNumber kB = 6;
constexpr ValueNumber kC = 7;
constexpr ValueNumber kProduct = 20;
constexpr ValueNumber kSum = 21;

struct SOperand {
    ValueNumber Value;
    bool Negate = false;
    bool Absolute = false;
};

struct SFusionCase {
    const char* Name;
    void (*Write)(COrvLIRInstructionList& list); // defines kSum last
    bool Fuses;
    SOperand Expected[3] = {}; // the sources of the multiply-add
    bool Saturates = false;
};

void MultiplyAndAdd(COrvLIRInstructionList& list)
{
    AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
    AppendALU(list, SerialOp::FADD, kSum, {kProduct, kC});
}

const SFusionCase kFusionCases[] = {
    {"AProductPlusAValue", MultiplyAndAdd, true, {{kA}, {kB}, {kC}}},
    {"AValuePlusAProductTakesTheFirstAsAddend",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         AppendALU(list, SerialOp::FADD, kSum, {kC, kProduct});
     },
     true,
     {{kA}, {kB}, {kC}}},
    {"ANegatedProductNegatesTheFirstFactor",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB}).Source(0).Negate = true;
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, kC}).Source(0).Negate = true;
     },
     true,
     {{kA}, {kB}, {kC}}},
    {"TheNegatedMagnitudeOfAProduct",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB}).Source(1).Negate = true;
         auto& add = AppendALU(list, SerialOp::FADD, kSum, {kProduct, kC});
         add.Source(0).Negate = add.Source(0).Absolute = true;
         add.Source(1).Absolute = true;
     },
     true,
     {{kA, true, true}, {kB, false, true}, {kC, false, true}}},
    {"ASaturatingAdditionSaturatesTheResult",
     [](COrvLIRInstructionList& list) {
         MultiplyAndAdd(list);
         list.GetLast()->Destination().Saturate = true;
     },
     true,
     {{kA}, {kB}, {kC}},
     true},
    {"AProductReadElsewhereStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         AppendALU(list, SerialOp::FMAX, 30, {kProduct, kC});
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, 30});
     },
     false},
    {"ASquareIsNoSum",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, kProduct});
     },
     false},
    {"APredicatedAdditionStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, kC}, true);
     },
     false},
    {"ASaturatingProductStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB}).Destination().Saturate = true;
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, kC});
     },
     false},
    {"APreciseProductStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB}).Flags().Precise = true;
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, kC});
     },
     false},
    {"AnIntegerSumStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         AppendALU(list, SerialOp::IADD, kSum, {kProduct, kC});
     },
     false},
};

class MultiplyAddFusion : public testing::TestWithParam<SFusionCase>, public CRewriteFixture {};

TEST_P(MultiplyAddFusion, FusesOnlyAnUnsharedUnclampedProduct)
{
    const SFusionCase& row = GetParam();
    Write([&](COrvLIRInstructionList& list) {
        row.Write(list);
        Use(list, kSum);
    });
    ApplyPeepholes(Kernel(), true);
    const COrvLIRInstruction& sum = DefinerOf(kSum);
    ASSERT_EQ(sum.Is(SerialOp::FMAD), row.Fuses) << sum.GetName();
    // Without other readers the multiplication is swept away.
    EXPECT_EQ(Kernel().ValueTable().GetDefiningInstruction(kProduct) == nullptr, row.Fuses);
    if (!row.Fuses) {
        return;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sum.Source(i).Value(), row.Expected[i].Value) << i;
        EXPECT_EQ(sum.Source(i).Negate, row.Expected[i].Negate) << i;
        EXPECT_EQ(sum.Source(i).Absolute, row.Expected[i].Absolute) << i;
    }
    EXPECT_EQ(sum.Destination().Saturate, row.Saturates);
    EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(kA, sum));
}

INSTANTIATE_TEST_SUITE_P(, MultiplyAddFusion, testing::ValuesIn(kFusionCases),
                         [](const auto& row) { return row.param.Name; });

TEST(MultiplyAddFusionSwitch, LeavesTheSumWhenOff)
{
    CRewriteFixture fixture;
    fixture.Write(MultiplyAndAdd);
    ApplyPeepholes(fixture.Kernel(), false);
    EXPECT_TRUE(fixture.DefinerOf(kSum).Is(SerialOp::FADD));
}

// A swizzled read of the product reads each factor through the same selection, in the channels that are written.
TEST(ParallelMultiplyAddFusion, ComposesTheSwizzles)
{
    CRewriteFixture fixture(Generation::Ryss_0, ShaderStage::Vertex);
    fixture.Write([](COrvLIRInstructionList& list) {
        auto& product = AppendALU(list, ParallelOp::FMUL, kProduct, {kA, kB});
        product.Source(1).Swizzle = "wzyx";
        auto& sum = AppendALU(list, ParallelOp::FADD, kSum, {kProduct, kC});
        sum.Source(0).Swizzle = "yxxx";
        sum.Source(1).Swizzle = "zzzz";
        sum.Destination().WriteMask = kMaskXY;
        sum.AddImplicitSourcesForPartialWrites();
        sum.Source(sum.GetExplicitSourceCount()).Values = {40};
        Use(list, kSum);
    });
    ApplyPeepholes(fixture.Kernel(), true);
    const COrvLIRInstruction& sum = fixture.DefinerOf(kSum);
    ASSERT_TRUE(sum.Is(ParallelOp::FMAD));
    EXPECT_EQ(sum.Source(0).Swizzle, SILSwizzle("yxzw"));
    EXPECT_EQ(sum.Source(1).Swizzle, SILSwizzle("zwyx"));
    EXPECT_EQ(sum.Source(2).Swizzle, SILSwizzle("zzzz"));
    EXPECT_EQ(sum.Destination().WriteMask, kMaskXY);
    ASSERT_EQ(sum.GetImplicitSourceCount(), 1u);
    EXPECT_EQ(sum.Source(3).Values, CValueList{40});
}

struct SMathCase {
    const char* Name;
    void (*Write)(COrvLIRInstructionList& list); // defines kSum last
    SerialOp Expected;                           // the opcode that computes kSum afterwards
};

const SMathCase kMathCases[] = {
    {"TheReciprocalOfARootIsAReciprocalRoot",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FSQRT, kProduct, {kA});
         AppendALU(list, SerialOp::FRCP, kSum, {kProduct});
     },
     SerialOp::FRSQ},
    {"TheReciprocalOfAReciprocalRootIsARoot",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FRSQ, kProduct, {kA});
         AppendALU(list, SerialOp::FRCP, kSum, {kProduct});
     },
     SerialOp::FSQRT},
    {"ANegatedRootStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FSQRT, kProduct, {kA});
         AppendALU(list, SerialOp::FRCP, kSum, {kProduct}).Source().Negate = true;
     },
     SerialOp::FRCP},
    {"AClampedRootStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FSQRT, kProduct, {kA}).Destination().Saturate = true;
         AppendALU(list, SerialOp::FRCP, kSum, {kProduct});
     },
     SerialOp::FRCP},
    {"AnExponentialOfAScaledLogarithmIsAPower",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FLOG2, 30, {kA});
         AppendALU(list, SerialOp::FMUL, kProduct, {kB, 30});
         AppendALU(list, SerialOp::FEXP2, kSum, {kProduct});
     },
     SerialOp::FPOW},
    {"AnExponentialOfAProductWithALiteralIsAPowerOfTheMovedLiteral",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FLOG2, 30, {kA});
         AppendALU(list, SerialOp::FMUL, kProduct, {30, kB}).SetSourceLiteral(1, 0x40000000);
         AppendALU(list, SerialOp::FEXP2, kSum, {kProduct});
     },
     SerialOp::FPOW},
};

class MathFunctionRewrites : public testing::TestWithParam<SMathCase>, public CRewriteFixture {};

TEST_P(MathFunctionRewrites, ReplaceTheOuterFunction)
{
    Write([](COrvLIRInstructionList& list) {
        GetParam().Write(list);
        Use(list, kSum);
    });
    ApplyPeepholes(Kernel(), false);
    const COrvLIRInstruction& sum = DefinerOf(kSum);
    EXPECT_TRUE(sum.Is(GetParam().Expected)) << sum.GetName();
}

INSTANTIATE_TEST_SUITE_P(, MathFunctionRewrites, testing::ValuesIn(kMathCases),
                         [](const auto& row) { return row.param.Name; });

TEST(MathFunctionRewriteOperands, APowerReadsTheLogarithmsOperandWithItsModifiers)
{
    CRewriteFixture fixture;
    fixture.Write([](COrvLIRInstructionList& list) {
        AppendALU(list, SerialOp::FLOG2, 30, {kA}).Source().Absolute = true;
        AppendALU(list, SerialOp::FMUL, kProduct, {30, kB});
        AppendALU(list, SerialOp::FEXP2, kSum, {kProduct});
        Use(list, kSum);
    });
    ApplyPeepholes(fixture.Kernel(), false);
    const COrvLIRInstruction& power = fixture.DefinerOf(kSum);
    ASSERT_TRUE(power.Is(SerialOp::FPOW));
    EXPECT_EQ(power.Source(0).Value(), kA);
    EXPECT_TRUE(power.Source(0).Absolute);
    EXPECT_EQ(power.Source(1).Value(), kB);
}

TEST(MathFunctionRewriteOperands, NoPowerWhereTheProcessorExpandsIt)
{
    CRewriteFixture fixture;
    fixture.m_Adapter.Set(Platform::Workaround::PowerExpansion);
    fixture.Write([](COrvLIRInstructionList& list) {
        AppendALU(list, SerialOp::FLOG2, 30, {kA});
        AppendALU(list, SerialOp::FMUL, kProduct, {30, kB});
        AppendALU(list, SerialOp::FEXP2, kSum, {kProduct});
        Use(list, kSum);
    });
    ApplyPeepholes(fixture.Kernel(), false);
    EXPECT_TRUE(fixture.DefinerOf(kSum).Is(SerialOp::FEXP2));
}

// The power reads the product's other operand through a move that applies its negation.
TEST(MathFunctionRewriteOperands, APowerOfANegatedOperandReadsItThroughAMove)
{
    CRewriteFixture fixture;
    fixture.Write([](COrvLIRInstructionList& list) {
        AppendALU(list, SerialOp::FLOG2, 30, {kA});
        AppendALU(list, SerialOp::FMUL, kProduct, {30, kB}).Source(1).Negate = true;
        AppendALU(list, SerialOp::FEXP2, kSum, {kProduct});
        Use(list, kSum);
    });
    ApplyPeepholes(fixture.Kernel(), false);
    const COrvLIRInstruction& power = fixture.DefinerOf(kSum);
    ASSERT_TRUE(power.Is(SerialOp::FPOW));
    EXPECT_FALSE(power.Source(1).Negate);
    const COrvLIRInstruction& move = fixture.DefinerOf(power.Source(1).Value());
    ASSERT_TRUE(move.Is(SerialOp::FMOV));
    EXPECT_EQ(move.Source().Value(), kB);
    EXPECT_TRUE(move.Source().Negate);
}

// The root's operand is read through both swizzles; on Welk, whose math functions would ignore the swizzle, a move in
// front applies it.
TEST(MathFunctionRewriteOperands, ParallelRootsComposeTheirSwizzles)
{
    for (const Generation chip : {Generation::Ryss_0, Generation::Welk}) {
        CRewriteFixture fixture(chip, ShaderStage::Vertex);
        fixture.Write([](COrvLIRInstructionList& list) {
            AppendALU(list, ParallelOp::FSQRT, kProduct, {kA}).Source().Swizzle = "wzyx";
            AppendALU(list, ParallelOp::FRCP, kSum, {kProduct}).Source().Swizzle = "yyyy";
            Use(list, kSum);
        });
        ApplyPeepholes(fixture.Kernel(), false);
        const COrvLIRInstruction& result = fixture.DefinerOf(kSum);
        ASSERT_TRUE(result.Is(ParallelOp::FRSQ));
        if (chip == Generation::Welk) {
            EXPECT_EQ(result.Source().Swizzle, SILSwizzle());
            const COrvLIRInstruction& move = fixture.DefinerOf(result.Source().Value());
            ASSERT_TRUE(move.Is(ParallelOp::IMOV));
            EXPECT_EQ(move.Source().Value(), kA);
            EXPECT_EQ(move.Source().Swizzle, SILSwizzle("zzzz"));
        } else {
            EXPECT_EQ(result.Source().Swizzle, SILSwizzle("zzzz"));
        }
    }
}

} // namespace
} // namespace Orrin3D::Tests
