#include "orrin3d/compiler/analysis/optimisation/comparison_folding.h"

#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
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
    if (b) {
        compare.SetSource(1, *b);
    } else {
        compare.SetSourceLiteral(1, kConstant);
    }
    return compare;
}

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

struct SCompareCase {
    const char* Name;
    SerialOp Inner;
    LIRCondition InnerCondition;
    bool ConstantFirst; // the constant comes from a move, into source 0 of the inner comparison
    LIRCondition Outer;
    std::optional<LIRCondition> Expected; // none: left as it is
};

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
    const SerialOp discardOpcode = row.Inner == SerialOp::FCMP   ? SerialOp::DISCARD_FCMP
                                   : row.Inner == SerialOp::ICMP ? SerialOp::DISCARD_ICMP
                                                                 : SerialOp::DISCARD_UCMP;
    Write([&](COrvLIRInstructionList& list) {
        if (row.ConstantFirst) {
            MoveConstant(list, kMoved, kConstant);
            Compare(list, row.Inner, row.InnerCondition, kMoved, kX).Source(1).Negate = true;
        } else {
            Compare(list, row.Inner, row.InnerCondition, kX, std::nullopt).Source(0).Negate = true;
        }
        DiscardUnless(list, discardOpcode, row.Outer);
    });
    auto& discard = *Code().back()->As<COrvCSComparisonInstruction>();
    EXPECT_EQ(FoldCompareOfCompare(discard, Kernel().ValueTable()), row.Expected.has_value());
    if (!row.Expected) {
        EXPECT_EQ(discard.Source(0).Value(), kMask);
        EXPECT_EQ(discard.GetCondition(), row.Outer);
        return;
    }
    EXPECT_EQ(discard.GetCondition(), *row.Expected);
    EXPECT_EQ(discard.Source(0).Value(), kX);
    EXPECT_TRUE(discard.Source(0).Negate);
    EXPECT_EQ(discard.GetLiteral(1), kConstant);
    EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(kX, discard));
    EXPECT_FALSE(Kernel().ValueTable().ContainsInstruction(kMask, discard));
}

INSTANTIATE_TEST_SUITE_P(, CompareOfCompare, testing::ValuesIn(kCompareCases),
                         [](const auto& row) { return row.param.Name; });

// A select by kInnerFlag between kMoved, which holds `moved`, and the literal 0 into 40; a comparison of 40 with
// `tested` into kOuterFlag; and a select by kOuterFlag into 41. Of floats, or of integers.
void SelectThenTest(COrvLIRInstructionList& list, bool isFloat, uint32_t moved, LIRCondition condition, uint32_t tested)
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
    auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), compare, kWidth, 1));
    test.SetCondition(condition);
    test.FlagDestination().Values = {kOuterFlag};
    test.SetSource(0, 40);
    test.SetSourceLiteral(1, tested);
    auto& reader = list.Append(CreateCSALUInstruction(list.GetContext(), select, kWidth, 1));
    reader.FlagSource().Values = {kOuterFlag};
    reader.SetSource(0, kX);
    reader.SetSource(1, kPixelMask);
    reader.SetDestination(0, 41);
}

// A select of constants that a later comparison tests: the readers of that comparison's flag read the flag that
// chose between the constants.
TEST(SerialComparisonFolding, SendsFlagReadersToTheFlagThatDecidedTheSelect)
{
    constexpr uint32_t kOne = 0x3F800000;
    struct SCase {
        LIRCondition Condition;
        uint32_t Tested;
        bool Folds;
    };
    constexpr SCase kCases[] = {{NotEqual, 0, true}, {Equal, kOne, true}, {Equal, 0, false}, {NotEqual, kOne, false}};
    for (const SCase& row : kCases) {
        CRewriteFixture fixture;
        fixture.Write(
            [&](COrvLIRInstructionList& list) { SelectThenTest(list, true, 0x40000000, row.Condition, row.Tested); });
        fixture.DefinerOf(kMoved).Destination().Saturate = true; // 2.0, which the clamp makes 1.0
        COrvSSAMappingTable& table = fixture.Kernel().ValueTable();
        auto& test = fixture.DefinerOf(kOuterFlag);
        EXPECT_EQ(FoldSerialComparison(test, table), row.Folds) << static_cast<int>(row.Condition) << " " << row.Tested;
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
    const SCase kCases[] = {{"yyyy", {}, "yyyy"}, {"yxwz", "wzyx", "zwxy"}, {{}, "zzzz", "zzzz"}};
    for (const SCase& row : kCases) {
        CRewriteFixture fixture;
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
    auto& masked = list.Append(CreateCSALUInstruction(list.GetContext(), SerialOp::AND, kWidth, 1));
    masked.SetSource(0, kMask);
    masked.SetSourceLiteral(1, 0x3F800000);
    masked.SetDestination(0, 40);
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
            select.Source(1).Negate = true;
            select.Destination().Saturate = true;
            select.SetDestination(0, 41);
        });
        COrvLIRInstruction& select = fixture.DefinerOf(41);
        EXPECT_TRUE(FoldFlagRoundTrip(select, fixture.Kernel().ValueTable()));
        EXPECT_EQ(select.FlagSource().Value(), kInnerFlag);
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
    COrvLIRInstruction& branch = **std::ranges::find_if(code, &COrvLIRInstruction::IsFlowControl);
    EXPECT_TRUE(FoldBranchCondition(branch, table));
    EXPECT_EQ(branch.FlagSource().Value(), kInnerFlag);
    EXPECT_TRUE(branch.IsPredicateInverted());
    COrvLIRInstruction& select = fixture.DefinerOf(41);
    EXPECT_FALSE(FoldFlagRoundTrip(select, table));
    EXPECT_EQ(select.FlagSource().Value(), kOuterFlag);
}

// A Welk branch on the mask of a comparison compares by itself; the kernel tests run such branches.
struct SFusionCase {
    const char* Name;
    Platform::Generation Generation;
    SerialOp Comparison;
    bool WithConstant;
    bool Predicated;
    std::optional<FlowOp> Expected; // none: no fusion
};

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
        compare.Source(0).Negate = row.Comparison != SerialOp::UCMP;
        compare.SetPredicated(row.Predicated);
        auto& branch = list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::IF_ICMP_I, kWidth, 1));
        branch.SetSource(0, kMask);
        branch.SetCondition(NotEqual);
        branch.RecordSourceLiteral(0, 0);
        branch.RecordSourceLiteral(1, kLabel);
        list.Append(CreateLabelInstruction(list.GetContext(), kLabel));
        list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::ENDIF, kWidth, 0))
            .RecordSourceLiteral(0, kLabel + 1);
        list.Append(CreateLabelInstruction(list.GetContext(), kLabel + 1));
    });
    const std::vector<COrvLIRInstruction*> code = fixture.Code();
    const COrvLIRInstruction& branch = **std::ranges::find_if(code, &COrvLIRInstruction::IsFlowControl);
    const LIRPtr<> fused = FoldCompareAndBranch(branch, fixture.Kernel().ValueTable());
    ASSERT_EQ(fused != nullptr, row.Expected.has_value());
    if (!fused) {
        return;
    }
    const auto& result = *fused->As<COrvLIRFlowControlInstruction>();
    EXPECT_TRUE(result.Is(*row.Expected));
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

} // namespace
} // namespace Orrin3D::Tests
