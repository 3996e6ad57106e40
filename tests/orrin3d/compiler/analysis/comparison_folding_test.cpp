/*
 * Checks the folds that let a reader of a comparison's result go back to that comparison: a second
 * comparison of its mask, a select or branch by a flag that tests the mask again, and a Welk
 * branch on the mask. Most tests write a short chain in which an inner comparison defines
 * kInnerFlag and a later one kOuterFlag, call one fold, and look at what the last reader reads
 * now. Cases that must not fold are checked too. Instructions are fetched from the fixture by the
 * value they define, or by their place or kind in the code.
 */
#include "orrin3d/compiler/analysis/optimisation/comparison_folding.h"

#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/parallel/comparison.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

using enum LIRCondition;

constexpr uint32_t kWidth = 8;
constexpr ValueNumber kX = 5;
constexpr ValueNumber kPixelMask = 6;
constexpr ValueNumber kMoved = 10; // holds kConstant
constexpr ValueNumber kMask = 20;
// Written by the inner comparison together with kMask. Where a flag reader folds, it ends up
// reading this flag in place of kOuterFlag.
constexpr ValueNumber kInnerFlag = 150;
constexpr ValueNumber kOuterFlag = 151;
constexpr uint32_t kConstant = 7;

void MoveConstant(COrvLIRInstructionList& list, ValueNumber to, uint32_t constant)
{
    auto& move = list.Append(CreateCSALUInstruction(list.GetContext(), SerialOp::MOV_I, kWidth, 1));
    move.SetDestination(0, to);
    move.SetSourceLiteral(0, constant);
}

// The inner comparison writes its flag and its mask.
COrvCSComparisonInstruction& Compare(COrvLIRInstructionList& list, SerialOp opcode, LIRCondition condition,
                                     ValueNumber a, std::optional<ValueNumber> b)
{
    auto& compare = list.Append(CreateCSComparisonInstruction(list.GetContext(), opcode, kWidth, 1, true));
    compare.SetCondition(condition);
    compare.FlagDestination().Values = {kInnerFlag};
    compare.SetDestination(0, kMask);
    compare.SetSource(0, a);
    // Without a second value the comparison is with the literal kConstant, so one helper serves
    // both the constant and the two-value cases.
    if (b) {
        compare.SetSource(1, *b);
    } else {
        compare.SetSourceLiteral(1, kConstant);
    }
    return compare;
}

// Compares the inner comparison's mask with the literal 0, with kPixelMask as a third source. It
// is written last, since the test takes the discard from the back of the code.
COrvCSComparisonInstruction& DiscardUnless(COrvLIRInstructionList& list, SerialOp opcode, LIRCondition condition)
{
    auto& discard = list.Append(CreateCSComparisonInstruction(list.GetContext(), opcode, kWidth, 1));
    discard.SetCondition(condition);
    discard.FlagDestination().Values = {kOuterFlag};
    discard.SetDestination(0, 30);
    discard.SetSource(0, kMask);
    discard.SetSourceLiteral(1, 0);
    discard.SetSource(2, kPixelMask);
    return discard;
}

// A Welk branch to the end of its if, which follows at once, where `tested` is nonzero; of channel-parallel code when
// it reads `channel` of it alone.
void BranchIfNonzero(COrvLIRInstructionList& list, ValueNumber tested, uint32_t label,
                     std::optional<uint32_t> channel = std::nullopt)
{
    auto& branch =
        list.Append(channel ? CreateFlowControlInstructionWithFlag(list.GetContext(), FlowOp::IF_ICMP_I, kWidth)
                            : CreateFlowControlInstruction(list.GetContext(), FlowOp::IF_ICMP_I, kWidth, 1));
    branch.SetSource(0, tested);
    if (channel) {
        // Each channel of the source then reads the one that is tested, so channel 2 gives zzzz.
        branch.Source(0).Swizzle = SILSwizzle::Replicate(*channel);
    }
    branch.SetCondition(NotEqual);
    // Slot 0 holds the immediate that the source is compared with and slot 1 the branch target.
    // After a fusion the comparison's constant is therefore expected in slot 0, in place of this
    // zero.
    branch.RecordSourceLiteral(0, 0);
    branch.RecordSourceLiteral(1, label);
    list.Append(CreateLabelInstruction(list.GetContext(), label));
    list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::ENDIF, kWidth, 0))
        .RecordSourceLiteral(0, label + 1);
    // Two label numbers are used up, `label` and `label + 1`, so a caller that adds labels of its
    // own must avoid both.
    list.Append(CreateLabelInstruction(list.GetContext(), label + 1));
}

// Inner and InnerCondition describe the comparison that makes the mask, Outer is how the discard
// tests that mask against zero, and Expected is the condition that the discard has after the fold.
struct SCompareCase {
    const char* Name;
    SerialOp Inner;
    LIRCondition InnerCondition;
    bool ConstantFirst; // the constant comes from a move, into source 0 of the inner comparison
    LIRCondition Outer;
    std::optional<LIRCondition> Expected; // none: left as it is
};

// The fourth row does both steps. The inner comparison is 7 >= x, which mirrored is x <= 7; the
// discard asks for a zero mask, which inverts it to x > 7, so Greater is expected. With a nonzero
// mask, as in the third row, 7 < x is mirrored only, to x > 7.
const SCompareCase kCompareCases[] = {
    {"ANonzeroMaskTakesTheInnerCondition", SerialOp::ICMP, Less, false, NotEqual, Less},
    {"AZeroMaskTakesItsInverse", SerialOp::ICMP, Less, false, Equal, GreaterEqual},
    {"AConstantFirstMirrorsTheCondition", SerialOp::UCMP, Less, true, NotEqual, Greater},
    {"AConstantFirstTestedForZeroMirrorsAndInverts", SerialOp::UCMP, GreaterEqual, true, Equal, Greater},
    {"EqualityIsItsOwnMirror", SerialOp::ICMP, Equal, true, Equal, NotEqual},
    {"FloatsTakeTheirConditionAsItIs", SerialOp::FCMP, LessEqual, false, NotEqual, LessEqual},
    // For a NaN both x < K and x >= K are false.
    {"AnOrderedFloatConditionIsNotInverted", SerialOp::FCMP, Less, false, Equal, std::nullopt},
};

class CompareOfCompare : public testing::TestWithParam<SCompareCase>, public CRewriteFixture {};

TEST_P(CompareOfCompare, ComparesTheInnerOperandWithTheConstant)
{
    const SCompareCase& row = GetParam();
    // The discard has the operand type of the inner comparison, because it takes over that
    // comparison's operands and the type decides their order: 0xFFFFFFFF is below 7 as a signed
    // integer, but not as an unsigned one.
    const SerialOp discardOpcode = row.Inner == SerialOp::FCMP   ? SerialOp::DISCARD_FCMP
                                   : row.Inner == SerialOp::ICMP ? SerialOp::DISCARD_ICMP
                                                                 : SerialOp::DISCARD_UCMP;
    Write([&](COrvLIRInstructionList& list) {
        if (row.ConstantFirst) {
            MoveConstant(list, kMoved, kConstant);
            // In either order the negation sits on kX, not on the constant, so the test can see
            // that the modifier moves to the discard along with its operand.
            Compare(list, row.Inner, row.InnerCondition, kMoved, kX).Source(1).Negate = true;
        } else {
            Compare(list, row.Inner, row.InnerCondition, kX, std::nullopt).Source(0).Negate = true;
        }
        DiscardUnless(list, discardOpcode, row.Outer);
    });
    auto& discard = *Code().back()->As<COrvCSComparisonInstruction>();
    EXPECT_EQ(FoldCompareOfCompare(discard, Kernel().ValueTable()), row.Expected.has_value());
    if (!row.Expected) {
        // A declined fold has to leave the discard whole, with its condition as well as its
        // source, or it would test the mask in the wrong sense.
        EXPECT_EQ(discard.Source(0).Value(), kMask);
        EXPECT_EQ(discard.GetCondition(), row.Outer);
        // Expected is read without a check from here on, so a row that has none must end at this
        // point.
        return;
    }
    EXPECT_EQ(discard.GetCondition(), *row.Expected);
    EXPECT_EQ(discard.Source(0).Value(), kX);
    EXPECT_TRUE(discard.Source(0).Negate);
    EXPECT_EQ(discard.GetLiteral(1), kConstant);
    // The value table has to follow the rewritten source: the discard is now listed under kX and
    // no longer under kMask.
    EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(kX, discard));
    EXPECT_FALSE(Kernel().ValueTable().ContainsInstruction(kMask, discard));
}

INSTANTIATE_TEST_SUITE_P(, CompareOfCompare, testing::ValuesIn(kCompareCases),
                         [](const auto& row) { return row.param.Name; });

// A select by kInnerFlag between kMoved, which holds `moved`, and the literal 0 into 40; a comparison of 40 with
// `tested` into kOuterFlag; and a select by kOuterFlag into 41. Of floats, or of integers.
void SelectThenTest(COrvLIRInstructionList& list, bool isFloat, uint32_t moved, LIRCondition condition, uint32_t tested,
                    std::optional<SerialOp> testOpcode = std::nullopt)
{
    const SerialOp compare = isFloat ? SerialOp::FCMP : SerialOp::ICMP;
    const SerialOp select = isFloat ? SerialOp::FSEL : SerialOp::ISEL;
    Compare(list, compare, Less, kX, std::nullopt);
    MoveConstant(list, kMoved, moved);
    auto& first = list.Append(CreateCSALUInstruction(list.GetContext(), select, kWidth, 1));
    first.FlagSource().Values = {kInnerFlag};
    first.SetSource(0, kMoved);
    first.SetSourceLiteral(1, 0);
    first.SetDestination(0, 40);
    // testOpcode changes this comparison alone; the select before it and the reader behind it stay
    // of the type that isFloat chose.
    auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), testOpcode.value_or(compare), kWidth, 1));
    test.SetCondition(condition);
    test.FlagDestination().Values = {kOuterFlag};
    test.SetSource(0, 40);
    test.SetSourceLiteral(1, tested);
    // This reader is what shows the result, because its flag source is kInnerFlag after a fold and
    // kOuterFlag without one.
    auto& reader = list.Append(CreateCSALUInstruction(list.GetContext(), select, kWidth, 1));
    reader.FlagSource().Values = {kOuterFlag};
    reader.SetSource(0, kX);
    reader.SetSource(1, kPixelMask);
    reader.SetDestination(0, 41);
}

// A select of constants that a later comparison tests: the readers of that comparison's flag read the flag that
// chose between the constants. The comparison that treats a second operand of no number apart compares these
// constants as the other float comparison does, and -0.0 is no other value than 0.0.
TEST(SerialComparisonFolding, SendsFlagReadersToTheFlagThatDecidedTheSelect)
{
    constexpr uint32_t kOne = 0x3F800000, kMinusZero = 0x80000000;
    struct SCase {
        LIRCondition Condition;
        uint32_t Tested;
        bool Folds;
        SerialOp Test = SerialOp::FCMP;
    };
    // The select yields 1.0 where kInnerFlag is set and 0.0 elsewhere. Not equal to 0 and equal to
    // 1.0 both hold just where the flag is set, so the reader can take that flag as it is. Equal
    // to 0 and not equal to 1.0 hold on the other side, where the flag would have to be read
    // inverted, and those rows expect no fold.
    constexpr SCase kCases[] = {{NotEqual, 0, true},
                                {Equal, kOne, true},
                                {Equal, 0, false},
                                {NotEqual, kOne, false},
                                {NotEqual, kMinusZero, true, SerialOp::FCMPN},
                                {Equal, kOne, true, SerialOp::FCMPN},
                                {NotEqual, kOne, false, SerialOp::FCMPN}};
    for (const SCase& row : kCases) {
        CRewriteFixture fixture;
        fixture.Write([&](COrvLIRInstructionList& list) {
            SelectThenTest(list, true, 0x40000000, row.Condition, row.Tested, row.Test);
        });
        // The clamp has to be counted in. Against a plain 2.0 a test for equality with 1.0 would
        // hold for neither constant, and the rows that expect it to fold would fail.
        fixture.DefinerOf(kMoved).Destination().Saturate = true; // 2.0, which the clamp makes 1.0
        COrvSSAMappingTable& table = fixture.Kernel().ValueTable();
        auto& test = fixture.DefinerOf(kOuterFlag);
        EXPECT_EQ(FoldSerialComparison(test, table), row.Folds)
            << static_cast<int>(row.Condition) << " " << row.Tested << " " << static_cast<int>(row.Test);
        EXPECT_EQ(fixture.DefinerOf(41).FlagSource().Value(), row.Folds ? kInnerFlag : kOuterFlag);
    }
}

// A comparison that reads the select through a swizzle holds in each channel what the deciding flag holds in the
// channel it read, so a reader of its flag reads the deciding flag through that swizzle, after its own.
TEST(SerialComparisonFolding, AFlagReaderTakesTheSwizzleThroughWhichTheComparisonReadTheSelect)
{
    struct SCase {
        SILSwizzle Tested; // of the comparison's source
        SILSwizzle Reader; // of the reader's flag
        SILSwizzle Expected;
    };
    // In the second row channel x of the reader takes channel w of the outer flag, and that
    // channel was tested on channel z of the select, so x becomes z. In the same way y goes
    // through z to w, z through y to x, and w through x to y, which gives zwxy.
    const SCase kCases[] = {{"yyyy", {}, "yyyy"}, {"yxwz", "wzyx", "zwxy"}, {{}, "zzzz", "zzzz"}};
    for (const SCase& row : kCases) {
        CRewriteFixture fixture;
        // The select yields 1 or 0 and the test is for nonzero, so each row can fold and just the
        // swizzles differ.
        fixture.Write([&](COrvLIRInstructionList& list) { SelectThenTest(list, false, 1, NotEqual, 0); });
        fixture.DefinerOf(kOuterFlag).Source(0).Swizzle = row.Tested;
        fixture.DefinerOf(41).FlagSource().Swizzle = row.Reader;
        ASSERT_TRUE(FoldSerialComparison(fixture.DefinerOf(kOuterFlag), fixture.Kernel().ValueTable()));
        const SLIRSource& flag = fixture.DefinerOf(41).FlagSource();
        EXPECT_EQ(flag.Value(), kInnerFlag);
        EXPECT_EQ(int{flag.Swizzle.Bits}, int{row.Expected.Bits})
            << int{row.Tested.Bits} << " " << int{row.Reader.Bits};
        // The reader's register sources are as they were.
        EXPECT_TRUE(fixture.DefinerOf(41).Source(0).Swizzle.IsIdentity());
    }
}

// The comparison's mask, taken with 1.0 and tested against zero into kOuterFlag.
void RetestMask(COrvLIRInstructionList& list, LIRCondition condition)
{
    Compare(list, SerialOp::FCMP, Less, kX, std::nullopt);
    // A channel of the mask is all ones or zero, so the AND leaves the bits of 1.0 or zero, and
    // the result is nonzero exactly where the comparison held.
    auto& masked = list.Append(CreateCSALUInstruction(list.GetContext(), SerialOp::AND, kWidth, 1));
    masked.SetSource(0, kMask);
    masked.SetSourceLiteral(1, 0x3F800000);
    masked.SetDestination(0, 40);
    // Compares the bits as an integer. NotEqual repeats the flag of the first comparison, and
    // Equal gives its inverse.
    auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), SerialOp::ICMP, kWidth, 1));
    test.SetCondition(condition);
    test.FlagDestination().Values = {kOuterFlag};
    test.SetSource(0, 40);
    test.SetSourceLiteral(1, 0);
}

// A select whose flag tests the comparison's mask, masked with 1.0, against zero.
TEST(FlagRoundTrips, ASelectReadsTheComparisonsFlag)
{
    for (const LIRCondition condition : {NotEqual, Equal}) {
        CRewriteFixture fixture;
        fixture.Write([&](COrvLIRInstructionList& list) {
            RetestMask(list, condition);
            auto& select = list.Append(CreateCSALUInstruction(list.GetContext(), SerialOp::FSEL, kWidth, 1));
            select.FlagSource().Values = {kOuterFlag};
            select.SetSource(0, kX);
            select.SetSource(1, kPixelMask);
            // The negation and the clamp have nothing to do with the flag. They are here to show
            // up a fold that changes more of the select than its flag source.
            select.Source(1).Negate = true;
            select.Destination().Saturate = true;
            select.SetDestination(0, 41);
        });
        COrvLIRInstruction& select = fixture.DefinerOf(41);
        EXPECT_TRUE(FoldFlagRoundTrip(select, fixture.Kernel().ValueTable()));
        EXPECT_EQ(select.FlagSource().Value(), kInnerFlag);
        // Testing the mask for zero is true where the comparison failed, so with Equal the select
        // reads the same flag through an inverted predicate instead of exchanging its sources.
        EXPECT_EQ(select.IsPredicateInverted(), condition == Equal);
        // What the select computes besides its flag is as it was.
        EXPECT_TRUE(select.Source(1).Negate);
        EXPECT_TRUE(select.Destination().Saturate);
        EXPECT_TRUE(fixture.Kernel().ValueTable().ContainsInstruction(kInnerFlag, select));
    }
}

// The same chain behind a branch on a flag, and behind a select that is predicated, which is left.
TEST(FlagRoundTrips, ABranchReadsTheComparisonsFlagAndAPredicatedSelectStays)
{
    CRewriteFixture fixture;
    fixture.Write([&](COrvLIRInstructionList& list) {
        RetestMask(list, Equal);
        auto& select = list.Append(CreateCSALUInstruction(list.GetContext(), SerialOp::FSEL, kWidth, 1));
        // A select over the same chain folds in the test above without this, so it is the
        // predicate that makes the fold decline.
        select.SetPredicated(true);
        select.FlagSource().Values = {kOuterFlag};
        select.SetSource(0, kX);
        select.SetSource(1, kPixelMask);
        select.SetDestination(0, 41);
        constexpr uint32_t kEndLabel = 1, kAfterLabel = 2;
        auto& branch = list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::IF_F, kWidth, 0));
        branch.FlagSource().Values = {kOuterFlag};
        branch.RecordSourceLiteral(0, kEndLabel);
        list.Append(CreateLabelInstruction(list.GetContext(), kEndLabel));
        list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::ENDIF, kWidth, 0))
            .RecordSourceLiteral(0, kAfterLabel);
        list.Append(CreateLabelInstruction(list.GetContext(), kAfterLabel));
    });
    COrvSSAMappingTable& table = fixture.Kernel().ValueTable();
    const std::vector<COrvLIRInstruction*> code = fixture.Code();
    // The IF_F is written ahead of the ENDIF, so the first flow control instruction is the branch.
    COrvLIRInstruction& branch = **std::ranges::find_if(code, &COrvLIRInstruction::IsFlowControl);
    EXPECT_TRUE(FoldBranchCondition(branch, table));
    EXPECT_EQ(branch.FlagSource().Value(), kInnerFlag);
    // The chain was written with Equal, so the branch is taken where the first comparison failed.
    EXPECT_TRUE(branch.IsPredicateInverted());
    COrvLIRInstruction& select = fixture.DefinerOf(41);
    // The two readers of kOuterFlag are folded one by one. Though the branch has left that flag,
    // the select still reads it, so its comparison is still needed.
    EXPECT_FALSE(FoldFlagRoundTrip(select, table));
    EXPECT_EQ(select.FlagSource().Value(), kOuterFlag);
}

// A whole copy of a comparison's mask is that mask: a re-test of it masked with a constant, a comparison of it with
// zero and a Welk branch on it each read the comparison as they would without the copy. A copy of part of it is no
// mask.
TEST(MaskCopies, AreSeenThroughByEachFoldOfAMask)
{
    constexpr ValueNumber kCopied = 50;
    constexpr uint32_t kLabel = 3;
    enum class Fold : uint8_t { Retest, Comparison, Branch };
    for (const Fold fold : {Fold::Retest, Fold::Comparison, Fold::Branch}) {
        for (const bool isWhole : {true, false}) {
            SCOPED_TRACE(testing::Message() << "fold " << static_cast<int>(fold) << (isWhole ? ", whole" : ", part"));
            // Fusing a branch with its comparison needs Welk, as branches of later generations
            // read a flag. The other two folds are tried on Ryss_0.
            CRewriteFixture fixture(fold == Fold::Branch ? Platform::Generation::Welk : Platform::Generation::Ryss_0);
            fixture.Write([&](COrvLIRInstructionList& list) {
                Compare(list, fold == Fold::Retest ? SerialOp::FCMP : SerialOp::ICMP, Less, kX, std::nullopt);
                auto& copy =
                    list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, kWidth, 1));
                copy.SetDestination(0, kCopied);
                copy.SetSource(0, kMask);
                // With kMaskX the copy fills one channel, and the others of kCopied say nothing
                // about the comparison.
                copy.Destination().WriteMask = isWhole ? kMaskXYZW : kMaskX;
                // What the last comparison reads: the copy itself, or for a re-test the copy after
                // its AND with 1.0.
                ValueNumber tested = kCopied;
                if (fold == Fold::Retest) {
                    AppendALU(list, SerialOp::AND, 40, {kCopied}).SetSourceLiteral(1, 0x3F800000);
                    tested = 40;
                }
                if (fold == Fold::Branch) {
                    BranchIfNonzero(list, kCopied, kLabel);
                    // The branch tests the copy directly, so this variant has neither a second
                    // flag nor a select, and values kOuterFlag and 41 do not exist in it.
                    return;
                }
                auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), SerialOp::ICMP, kWidth, 1));
                test.SetCondition(NotEqual);
                test.FlagDestination().Values = {kOuterFlag};
                test.SetSource(0, tested);
                test.SetSourceLiteral(1, 0);
                auto& select = list.Append(CreateCSALUInstruction(list.GetContext(), SerialOp::ISEL, kWidth, 1));
                select.FlagSource().Values = {kOuterFlag};
                select.SetSource(0, kX);
                select.SetSource(1, kPixelMask);
                select.SetDestination(0, 41);
            });
            COrvSSAMappingTable& table = fixture.Kernel().ValueTable();
            if (fold == Fold::Branch) {
                const std::vector<COrvLIRInstruction*> code = fixture.Code();
                // The fold hands back a new branch, or null when it declines, so the result is
                // checked on what it returns and not on the branch in the code.
                const LIRPtr<> fused =
                    FoldCompareAndBranch(**std::ranges::find_if(code, &COrvLIRInstruction::IsFlowControl), table);
                EXPECT_EQ(fused != nullptr, isWhole);
                if (fused) {
                    EXPECT_EQ(fused->Source(0).Value(), kX);
                    EXPECT_EQ(fused->GetLiteral(0), kConstant);
                }
                // The checks below look up value 41, which the branch variant never defines.
                continue;
            }
            COrvLIRInstruction& select = fixture.DefinerOf(41);
            // The folds start from different ends of the chain: FoldFlagRoundTrip takes the select
            // that reads the flag, FoldSerialComparison the comparison that defines it. Either way
            // the select's flag source tells whether the fold took place.
            const bool folded = fold == Fold::Retest ? FoldFlagRoundTrip(select, table)
                                                     : FoldSerialComparison(fixture.DefinerOf(kOuterFlag), table);
            EXPECT_EQ(folded, isWhole);
            EXPECT_EQ(select.FlagSource().Value(), isWhole ? kInnerFlag : kOuterFlag);
        }
    }
}

// A Welk branch on the mask of a comparison compares by itself; the kernel tests run such branches.
struct SFusionCase {
    const char* Name;
    Platform::Generation Generation;
    SerialOp Comparison;
    // Chooses kConstant or the value kPixelMask as the second operand, and with it the immediate
    // or the register form of the fused branch.
    bool WithConstant;
    bool Predicated;
    std::optional<FlowOp> Expected; // none: no fusion
};

// The last three rows each differ in one thing that rules the fusion out. A predicated comparison
// leaves the channels that are switched off unwritten, so a nonzero mask there does not mean that
// the condition held.
const SFusionCase kFusionCases[] = {
    {"AConstantBecomesTheImmediate", Platform::Generation::Welk, SerialOp::FCMP, true, false, FlowOp::IF_FCMP_I},
    {"TwoValuesAreComparedByTheBranch", Platform::Generation::Welk, SerialOp::UCMP, false, false, FlowOp::IF_UCMP},
    {"APredicatedMaskIsNotAllOnesOrZero", Platform::Generation::Welk, SerialOp::ICMP, true, true, std::nullopt},
    {"AFlagComparisonHasNoBranchForm", Platform::Generation::Welk, SerialOp::BCMP, true, false, std::nullopt},
    {"LaterBranchesReadAFlag", Platform::Generation::Ryss_0, SerialOp::ICMP, true, false, std::nullopt},
};

class BranchFusion : public testing::TestWithParam<SFusionCase> {};

TEST_P(BranchFusion, ABranchOnAMaskComparesTheComparisonsOperands)
{
    const SFusionCase& row = GetParam();
    CRewriteFixture fixture(row.Generation);
    constexpr uint32_t kLabel = 3;
    fixture.Write([&](COrvLIRInstructionList& list) {
        auto& compare = Compare(list, row.Comparison, GreaterEqual, kX,
                                row.WithConstant ? std::nullopt : std::optional(kPixelMask));
        // The negation lets the test see that the source modifier reaches the branch; the unsigned
        // comparison goes without one.
        compare.Source(0).Negate = row.Comparison != SerialOp::UCMP;
        compare.SetPredicated(row.Predicated);
        BranchIfNonzero(list, kMask, kLabel);
    });
    const std::vector<COrvLIRInstruction*> code = fixture.Code();
    const COrvLIRInstruction& branch = **std::ranges::find_if(code, &COrvLIRInstruction::IsFlowControl);
    const LIRPtr<> fused = FoldCompareAndBranch(branch, fixture.Kernel().ValueTable());
    // This has to be an ASSERT: were a branch returned for a row that expects none, the code below
    // would read an empty Expected.
    ASSERT_EQ(fused != nullptr, row.Expected.has_value());
    if (!fused) {
        return;
    }
    const auto& result = *fused->As<COrvLIRFlowControlInstruction>();
    EXPECT_TRUE(result.Is(*row.Expected));
    // The branch asked for a nonzero mask, so the comparison's condition passes to it unchanged,
    // neither inverted nor mirrored.
    EXPECT_EQ(result.GetCondition(), GreaterEqual);
    EXPECT_EQ(result.GetBranchTargetLabel(), kLabel);
    EXPECT_EQ(result.Source(0).Value(), kX);
    EXPECT_EQ(result.Source(0).Negate, row.Comparison != SerialOp::UCMP);
    if (row.WithConstant) {
        EXPECT_EQ(result.GetLiteral(0), kConstant);
    } else {
        EXPECT_EQ(result.Source(1).Value(), kPixelMask);
    }
}

INSTANTIATE_TEST_SUITE_P(, BranchFusion, testing::ValuesIn(kFusionCases),
                         [](const auto& row) { return row.param.Name; });

// A Welk vertex branch on channel z of a comparison's mask compares by itself when the comparison computed z, in its
// result and in its flag where that has channels, also through a whole copy of the mask.
TEST(ChannelBranchFusion, TakesAChannelThatTheComparisonComputed)
{
    constexpr ValueNumber kCopied = 50;
    constexpr uint32_t kLabel = 3;
    struct SCase {
        const char* Name;
        // The write mask of the comparison's flag. Zero stands for a flag that has no channels,
        // which does not stand in the way of a fusion.
        ComponentMask FlagChannels;
        bool ThroughCopy;
        bool Fuses;
    };
    // The mask holds y and z in each row and the branch tests z, so the flag's channels decide. A
    // flag of y and z covers the tested channel, while a flag of y alone does not, and that row
    // stays unfused although the mask itself has z.
    constexpr SCase kCases[] = {{"AFlagOfTheTestedChannel", kMaskY | kMaskZ, false, true},
                                {"AFlagWithoutChannels", 0, false, true},
                                {"AFlagOfOtherChannels", kMaskY, false, false},
                                {"AWholeCopyOfTheMask", kMaskY | kMaskZ, true, true}};
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        CRewriteFixture fixture(Platform::Generation::Welk, ShaderStage::Vertex);
        fixture.Write([&](COrvLIRInstructionList& list) {
            auto& compare =
                list.Append(CreateCPComparisonInstruction(list.GetContext(), ParallelCompareOp::ICMP, kWidth, true));
            compare.SetCondition(Less);
            compare.FlagDestination().Values = {kInnerFlag};
            compare.FlagDestination().WriteMask = row.FlagChannels;
            compare.SetDestination(0, kMask);
            compare.Destination().WriteMask = kMaskY | kMaskZ;
            compare.SetSource(0, kX);
            compare.SetSourceLiteral(1, kConstant);
            // The copy's write mask is left as created, unlike the partial copy in the MaskCopies
            // test, so it counts as a whole one.
            if (row.ThroughCopy) {
                auto& copy =
                    list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, kWidth, 1));
                copy.SetDestination(0, kCopied);
                copy.SetSource(0, kMask);
            }
            BranchIfNonzero(list, row.ThroughCopy ? kCopied : kMask, kLabel, 2);
        });
        const std::vector<COrvLIRInstruction*> code = fixture.Code();
        const LIRPtr<> fused = FoldChannelBranchCondition(
            **std::ranges::find_if(code, &COrvLIRInstruction::IsFlowControl), fixture.Kernel().ValueTable());
        EXPECT_EQ(fused != nullptr, row.Fuses);
        if (fused) {
            EXPECT_TRUE(fused->Is(FlowOp::IF_ICMP_I));
            EXPECT_EQ(fused->Source(0).Value(), kX);
            // The branch read channel z of the mask alone, and that channel came from z of kX, so
            // the fused branch must read kX through zzzz and not through the comparison's own
            // swizzle.
            EXPECT_EQ(int{fused->Source(0).Swizzle.Bits}, int{SILSwizzle("zzzz").Bits});
            EXPECT_EQ(fused->GetLiteral(0), kConstant);
        }
    }
}

} // namespace
} // namespace Orrin3D::Tests
