/*
 * Runs ApplyPeepholes on small kernels and checks which instruction computes the final value
 * afterwards, and with which operands. One group covers the fusion of a multiplication and an
 * addition into a multiply-add, which the second argument switches on; the other covers
 * reciprocals of roots and exponentials of scaled logarithms, which are rewritten with that switch
 * off. The serial cases come mostly from tables, and the parallel ones add swizzles, write masks
 * and links between producer and reader. A case writes its instructions, usually marks the result
 * as used, runs the pass and then looks the result up again by its value number, because the
 * instruction behind it may have been replaced.
 */
#include "orrin3d/compiler/analysis/optimisation/peephole.h"

#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

using Platform::Generation;

constexpr uint32_t kWidth = 8;
// Values 5 to 7 serve as inputs that no instruction here defines; kProduct is the intermediate
// value and kSum the result that the tests look up, even where it holds a root or a power.
constexpr ValueNumber kA = 5;
constexpr ValueNumber kB = 6;
constexpr ValueNumber kC = 7;
constexpr ValueNumber kProduct = 20;
constexpr ValueNumber kSum = 21;

// An operand as it should look after fusion. Both modifiers default to off, so {kA} also demands
// that no negation or magnitude is left on the source.
struct SOperand {
    ValueNumber Value;
    bool Negate = false;
    bool Absolute = false;
};

// One row of the fusion table. Expected and Saturates are looked at only if Fuses is set, so the
// rows that stay leave them out.
struct SFusionCase {
    const char* Name;
    void (*Write)(COrvLIRInstructionList& list); // defines kSum last
    bool Fuses;
    SOperand Expected[3] = {}; // the sources of the multiply-add
    bool Saturates = false;
};

constexpr ValueNumber kCopy = 24;

// Copies with a data movement instruction instead of an FMOV. The distinction matters below, where
// fusion looks through this copy but not through a move.
void CopyRegister(COrvLIRInstructionList& list, ValueNumber to, ValueNumber from)
{
    auto& copy = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, kWidth, 1));
    copy.SetDestination(0, to);
    copy.SetSource(0, from);
}

// The plain pattern that fuses. Its addition comes last, which lets the saturating row modify it
// through GetLast.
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
         // The product is the second operand here, yet the expected order is the same, with both
         // factors first and the addend third.
         AppendALU(list, SerialOp::FADD, kSum, {kC, kProduct});
     },
     true,
     {{kA}, {kB}, {kC}}},
    {"ANegatedProductNegatesTheFirstFactor",
     [](COrvLIRInstructionList& list) {
         // The two negations cancel: with 2 and 3 the product is -6, and the addition negates it
         // to 6, which is 2 times 3 without modifiers.
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB}).Source(0).Negate = true;
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, kC}).Source(0).Negate = true;
     },
     true,
     {{kA}, {kB}, {kC}}},
    {"TheNegatedMagnitudeOfAProduct",
     [](COrvLIRInstructionList& list) {
         // The magnitude swallows the inner negation and spreads to both factors, and the outer
         // negation lands on the first. With 2, 3 and -4, the product is -6, its negated magnitude
         // -6, and adding 4 gives -2, the same as -|2| * |3| + |-4|.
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
         // This clamp comes after the sum, so the multiply-add can take it over unchanged.
         list.GetLast()->Destination().Saturate = true;
     },
     true,
     {{kA}, {kB}, {kC}},
     true},
    {"AProductReadElsewhereStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         // A second reader keeps the multiplication alive, so fusing would repeat its work instead
         // of replacing it.
         AppendALU(list, SerialOp::FMAX, 30, {kProduct, kC});
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, 30});
     },
     false},
    {"AProductThroughACopyOfItsRegister",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         CopyRegister(list, kCopy, kProduct);
         AppendALU(list, SerialOp::FADD, kSum, {kCopy, kC});
     },
     true,
     {{kA}, {kB}, {kC}}},
    {"AProductThroughACopyReadElsewhereStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         CopyRegister(list, kCopy, kProduct);
         // Here the product itself has one reader, the copy, and it is the copy that is shared.
         // The check for other readers therefore has to cover each value on the way.
         Use(list, kCopy);
         AppendALU(list, SerialOp::FADD, kSum, {kCopy, kC});
     },
     false},
    {"ASquareIsNoSum",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         // Both operands are the product. Fusing one of them would leave the other as the addend,
         // still reading the multiplication.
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
         // A clamp between the two steps cannot be moved behind the sum. With 2, 3 and -1, the
         // clamped product 1 gives 0, while a multiply-add would give 5.
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB}).Destination().Saturate = true;
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, kC});
     },
     false},
    {"APreciseProductStays",
     [](COrvLIRInstructionList& list) {
         // The flag on the multiplication alone is enough to hold fusion back, since a fused
         // operation may round differently from two separate ones.
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB}).Flags().Precise = true;
         AppendALU(list, SerialOp::FADD, kSum, {kProduct, kC});
     },
     false},
    {"AnIntegerSumStays",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FMUL, kProduct, {kA, kB});
         // The integer addition works on the bits of the floating-point product, which a
         // floating-point multiply-add cannot reproduce.
         AppendALU(list, SerialOp::IADD, kSum, {kProduct, kC});
     },
     false},
};

class MultiplyAddFusion : public testing::TestWithParam<SFusionCase>, public CRewriteFixture {};

// Runs each row of the table. The use of kSum appended after the row gives the result a reader,
// and a row that must not fuse is also checked for keeping its multiplication.
TEST_P(MultiplyAddFusion, FusesOnlyAnUnsharedUnclampedProduct)
{
    const SFusionCase& row = GetParam();
    Write([&](COrvLIRInstructionList& list) {
        row.Write(list);
        Use(list, kSum);
    });
    ApplyPeepholes(Kernel(), true);
    const COrvLIRInstruction& sum = DefinerOf(kSum);
    // Asserts instead of expecting, because the loop below reads three sources and an unfused
    // addition has only two operands.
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
    // Checks the use list as well as the operand: the multiply-add has become a reader of kA,
    // which only the multiplication read before.
    EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(kA, sum));
}

// The row names become part of the test names, so they have to be unique and free of spaces,
// unlike the SCOPED_TRACE texts of the loops further down.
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
        // The implicit source follows the explicit ones, so its index is asked for: it is 2 on the
        // addition and becomes 3 on the multiply-add, where 40 has to turn up again.
        sum.Source(sum.GetExplicitSourceCount()).Values = {40};
        Use(list, kSum);
    });
    ApplyPeepholes(fixture.Kernel(), true);
    const COrvLIRInstruction& sum = fixture.DefinerOf(kSum);
    ASSERT_TRUE(sum.Is(ParallelOp::FMAD));
    EXPECT_EQ(sum.Source(0).Swizzle, SILSwizzle("yxzw"));
    // For x the sum reads y of the product, which is z of kB through wzyx; for y it reads x, which
    // is w. The unwritten channels pass through the identity first, as in yxzw above, and so end
    // as y and x.
    EXPECT_EQ(sum.Source(1).Swizzle, SILSwizzle("zwyx"));
    EXPECT_EQ(sum.Source(2).Swizzle, SILSwizzle("zzzz"));
    EXPECT_EQ(sum.Destination().WriteMask, kMaskXY);
    ASSERT_EQ(sum.GetImplicitSourceCount(), 1u);
    EXPECT_EQ(sum.Source(3).Values, CValueList{40});
}

// A link between the producer of a value and its reader, of one register: a copy, a move, or a partial write whose
// kept channels the reader takes.
enum class Link { None, Copy, Move, ClampingMove, SharedMove, PartialWrite };

constexpr ValueNumber kLink = 22;
constexpr ValueNumber kOther = 23;

// Writes kLink from `from` as the link says, and returns the swizzle through which the reader is to read kLink.
SILSwizzle AppendLink(COrvLIRInstructionList& list, Link link, ValueNumber from, SILSwizzle read)
{
    // Adds at most one definition of kLink. For None there is none, so callers that allow it must
    // pick their operand with LinkedValue.
    switch (link) {
    case Link::None:
        break;
    case Link::Copy:
        CopyRegister(list, kLink, from);
        break;
    case Link::Move:
    case Link::ClampingMove:
    case Link::SharedMove: {
        auto& move = AppendALU(list, ParallelOp::FMOV, kLink, {from});
        move.Source().Swizzle = "yxwz";
        // The three kinds of move share the swizzle yxwz and differ only in the clamp or in an
        // additional reader.
        move.Destination().Saturate = link == Link::ClampingMove;
        if (link == Link::SharedMove) {
            // Reads w of the move, which the reader leaves alone.
            AppendALU(list, ParallelOp::FADD, kOther, {kLink, kLink}).Source(0).Swizzle = "wwww";
            Use(list, kOther);
        }
        break;
    }
    case Link::PartialWrite: {
        // Keeps x and y of `from`, which the reader reads swapped and repeated.
        auto& other = AppendALU(list, ParallelOp::FMUL, kLink, {kC, kC});
        other.Destination().WriteMask = kMaskZ | kMaskW;
        other.AddImplicitSourcesForPartialWrites();
        other.Source(other.GetExplicitSourceCount()).Values = {from};
        // Ignores the requested swizzle, because z and w of kLink hold the other product; only x
        // and y lead back to the value in `from`.
        return "yxxy";
    }
    }
    return read;
}

// Goes together with AppendLink: without a link the reader takes the producer's value directly, as
// kLink would be undefined.
ValueNumber LinkedValue(Link link, ValueNumber from)
{
    return link == Link::None ? from : kLink;
}

// Multiply-add fusion finds the product through copies of the whole register alone, each read by the next on the way
// only; each factor is then read through the addition's swizzle.
TEST(ParallelMultiplyAddFusion, LooksThroughWholeRegisterCopiesOnly)
{
    struct SCase {
        const char* Name;
        Link Between;
        bool Fuses;
    };
    // The move and the kept channels are links that the reciprocal rewrite further down does
    // follow, so the two rewrites must not share one notion of what can be looked through.
    constexpr SCase kCases[] = {
        {"a copy", Link::Copy, true},
        {"a move", Link::Move, false},
        {"the channels a partial write keeps", Link::PartialWrite, false},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        CRewriteFixture fixture(Generation::Ryss_0, ShaderStage::Vertex);
        fixture.Write([&](COrvLIRInstructionList& list) {
            AppendALU(list, ParallelOp::FMUL, kProduct, {kA, kB}).Source(1).Swizzle = "wzyx";
            const SILSwizzle read = AppendLink(list, row.Between, kProduct, "zwxy");
            AppendALU(list, ParallelOp::FADD, kSum, {kLink, kC}).Source(0).Swizzle = read;
            Use(list, kSum);
        });
        ApplyPeepholes(fixture.Kernel(), true);
        const COrvLIRInstruction& sum = fixture.DefinerOf(kSum);
        EXPECT_EQ(sum.Is(ParallelOp::FMAD), row.Fuses) << sum.GetName();
        // The opcode is tested again because the expectation above does not stop the test, and the
        // operand checks make sense only for a multiply-add.
        if (row.Fuses && sum.Is(ParallelOp::FMAD)) {
            EXPECT_EQ(sum.Source(0).Value(), kA);
            EXPECT_EQ(sum.Source(1).Value(), kB);
            EXPECT_EQ(sum.Source(0).Swizzle, SILSwizzle("zwxy"));
            // kB is read through wzyx and then zwxy: x takes z of the product, which is y of kB,
            // and the other channels follow as x, w and z.
            EXPECT_EQ(sum.Source(1).Swizzle, SILSwizzle("yxwz"));
            // The copy was a reader of the product, so it has to be gone too before the
            // multiplication can be swept away.
            EXPECT_EQ(fixture.Kernel().ValueTable().GetDefiningInstruction(kProduct), nullptr);
        }
    }
}

// The root that a reciprocal reads may reach it through a copy, an unclamped move, or the channels that a partial
// write keeps of it, and is read through every swizzle on the way. Where a clamp stands on the way, or the root or a
// move on the way serves further channels of another reader, the reciprocal stays.
TEST(ParallelMathFunctionRewrites, FindTheRootThroughCopiesMovesAndKeptChannels)
{
    struct SCase {
        const char* Name;
        Link Between;
        bool SharesRoot;
        bool Rewrites;
        SILSwizzle Expected = {}; // through which the reciprocal root reads kA
    };
    // The root reads kA through wzyx, the move its root through yxwz and the reciprocal its source through zzxy.
    constexpr SCase kCases[] = {
        {"directly", Link::None, false, true, "yywz"},
        {"a copy", Link::Copy, false, true, "yywz"},
        {"a move", Link::Move, false, true, "xxzw"},
        {"kept channels", Link::PartialWrite, false, true, "zwwz"},
        {"a clamping move", Link::ClampingMove, false, false},
        {"a move read in another channel", Link::SharedMove, false, false},
        {"a root read in another channel", Link::None, true, false},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        CRewriteFixture fixture(Generation::Ryss_0, ShaderStage::Vertex);
        fixture.Write([&](COrvLIRInstructionList& list) {
            AppendALU(list, ParallelOp::FSQRT, kProduct, {kA}).Source().Swizzle = "wzyx";
            // Gives the root a second reader, which would keep it in place even if the reciprocal
            // no longer needed it.
            if (row.SharesRoot) {
                AppendALU(list, ParallelOp::FADD, kOther, {kProduct, kProduct}).Source(0).Swizzle = "wwww";
                Use(list, kOther);
            }
            const SILSwizzle read = AppendLink(list, row.Between, kProduct, "zzxy");
            AppendALU(list, ParallelOp::FRCP, kSum, {LinkedValue(row.Between, kProduct)}).Source().Swizzle = read;
            Use(list, kSum);
        });
        ApplyPeepholes(fixture.Kernel(), false);
        const COrvLIRInstruction& result = fixture.DefinerOf(kSum);
        EXPECT_EQ(result.Is(ParallelOp::FRSQ), row.Rewrites) << result.GetName();
        if (row.Rewrites && result.Is(ParallelOp::FRSQ)) {
            EXPECT_EQ(result.Source().Value(), kA);
            // Taking x of the result each time: directly, z of the root is y of kA; through the
            // move, z of kLink is w of the root and so x of kA; through the kept channels, y of
            // the root is z of kA.
            EXPECT_EQ(result.Source().Swizzle, row.Expected);
        }
    }
}

struct SMathCase {
    const char* Name;
    void (*Write)(COrvLIRInstructionList& list); // defines kSum last
    SerialOp Expected;                           // the opcode that computes kSum afterwards
};

const SMathCase kMathCases[] = {
    {"TheReciprocalOfARootIsAReciprocalRoot",
     [](COrvLIRInstructionList& list) {
         // With 4 the root is 2 and its reciprocal 0.5, which a reciprocal root yields in one
         // step. The next row is the inverse: the reciprocal of 0.5 is 2, the plain root of 4.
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
         // The negation applies to the root, not to its operand. Moved onto kA it would ask for
         // the root of a negative number: with 4 the right result is -0.5, while -4 has no real
         // root.
         AppendALU(list, SerialOp::FRCP, kSum, {kProduct}).Source().Negate = true;
     },
     SerialOp::FRCP},
    {"AClampedRootStays",
     [](COrvLIRInstructionList& list) {
         // With 4 the root 2 is clamped to 1, whose reciprocal is 1, whereas a reciprocal root of
         // 4 would give 0.5.
         AppendALU(list, SerialOp::FSQRT, kProduct, {kA}).Destination().Saturate = true;
         AppendALU(list, SerialOp::FRCP, kSum, {kProduct});
     },
     SerialOp::FRCP},
    {"AnExponentialOfAScaledLogarithmIsAPower",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FLOG2, 30, {kA});
         // The logarithm is the second factor here and the first in the next row, so both orders
         // have to match. With 4 for kA and 3 for kB, the steps give 2, 6 and 64, which is 4 to
         // the power of 3.
         AppendALU(list, SerialOp::FMUL, kProduct, {kB, 30});
         AppendALU(list, SerialOp::FEXP2, kSum, {kProduct});
     },
     SerialOp::FPOW},
    {"AnExponentialOfAProductWithALiteralIsAPowerOfTheMovedLiteral",
     [](COrvLIRInstructionList& list) {
         AppendALU(list, SerialOp::FLOG2, 30, {kA});
         // The literal takes the place of kB as second factor. This row checks the opcode alone,
         // not how the power reaches the literal.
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
    // The switch for multiply-add fusion is off, which shows that these rewrites do not depend on
    // it.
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
    // The base is source 0 and the exponent source 1. Without the magnitude on the base, a
    // negative kA would give a different result from the logarithm of |kA|.
    EXPECT_TRUE(power.Source(0).Absolute);
    EXPECT_EQ(power.Source(1).Value(), kB);
}

TEST(MathFunctionRewriteOperands, NoPowerWhereTheProcessorExpandsIt)
{
    CRewriteFixture fixture;
    // Has to be set before the pass runs. The instructions are otherwise a pattern that becomes a
    // power, so the workaround alone is what keeps the exponential.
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
    // The exponent is no longer kB but a value that the pass made up, so the move is found through
    // the operand and not through a known number.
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
        // Both chips must end with the reciprocal root; they differ only in where the swizzle
        // goes. The reciprocal reads y of the root in each channel, and that is z of kA through
        // wzyx, hence zzzz.
        ASSERT_TRUE(result.Is(ParallelOp::FRSQ));
        if (chip == Generation::Welk) {
            // The operand is read in plain order because the move has already put z of kA into
            // each channel; repeating the swizzle here would rely on something the math function
            // ignores.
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
