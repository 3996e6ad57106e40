/*
 * Checks the bookkeeping of low-level instructions without emitting machine code. The fixture
 * appends small operations to a list and registers them in a value table; tests then edit operands
 * and compare readers and definitions, printed text, constants or value-numbering keys. Operand
 * edits do not take the table, so a test that looks at it afterwards registers or updates again.
 * The register ring and the symbol table are tested on their own at the end.
 */
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/instruction_list.h"
#include "orrin3d/compiler/lir/printer.h"
#include "orrin3d/compiler/lir/records/constant_map.h"
#include "orrin3d/compiler/lir/records/load_blocks.h"
#include "orrin3d/compiler/lir/records/register_ring.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

#include <gmock/gmock.h>

namespace Orrin3D {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// result, [work space] = a, b
class COperation final : public COrvLIRInstruction {
public:
    // The width is eight channels per component, so two components print as OP(16) with pairs of
    // registers. The work space is a fixed destination of one register whatever the width.
    COperation(CLIRContext& context, uint32_t components, bool predicated, LIRTrait traits,
               LIRKind kind = LIRKind::SerialALU)
        : COrvLIRInstruction(context, kind, 0, 8 * components, traits)
    {
        if (predicated) {
            AddPredicate();
        }
        AddSources(2, components);
        AddDestination(components);
        AddFixedDestination(1);
    }

    std::string_view GetName() const override { return "OP"; }
    // Nothing here emits; an emission by mistake would return a failure.
    Status EmitEU(COrvCodeGeneratorContext&) const override { return Status::Failed; }
};

// The test framework builds the fixture afresh for each test, so value numbers can repeat from one
// test to the next.
class LIRInstruction : public testing::Test {
protected:
    LIRInstruction() { table.SetActive(true); }

    // The result is set before AssignDestinationValues, which numbers the work space from
    // nextWorkSpace: v90 for the first operation, v91 for the second. Registration comes last,
    // once the sources are known.
    COrvLIRInstruction& Operation(ValueNumber result, ValueNumber a, ValueNumber b, uint32_t components = 1,
                                  bool predicated = false, LIRTrait traits = LIRTrait::Commutative)
    {
        auto& operation = list.Append(context.Create<COperation>(components, predicated, traits));
        operation.SetDestination(0, result);
        operation.AssignDestinationValues(nextWorkSpace);
        operation.SetSource(0, a);
        operation.SetSource(1, b);
        operation.RegisterInValueTables(table);
        return operation;
    }

    std::vector<COrvLIRInstruction*> Users(ValueNumber value) const
    {
        return {table.GetUsers(value).begin(), table.GetUsers(value).end()};
    }

    CLIRContext context{Platform::Generation::Ryss_0};
    COrvLIRInstructionList list{context};
    COrvSSAMappingTable table;
    // Starts above the values that the tests name, so a work space in the printed text cannot be
    // mistaken for an operand.
    ValueNumber nextWorkSpace = 90;
};

TEST_F(LIRInstruction, UnregisteringLeavesOtherReadersAndALaterDefinition)
{
    // `first` reads v2:v3 twice and writes v10:v11; `second` then redefines v11. The double reader
    // is listed once, and unregistering `first` clears the definition of v10 but not that of v11,
    // which belongs to `second` by then.
    auto& first = Operation(10, 2, 2, 2);
    auto& second = Operation(11, 2, 4);
    EXPECT_THAT(Users(2), ElementsAre(&first, &second));

    first.UnregisterFromValueTables(table);
    EXPECT_THAT(Users(2), ElementsAre(&second));
    EXPECT_THAT(Users(3), IsEmpty());
    EXPECT_EQ(table.GetDefiningInstruction(10), nullptr);
    EXPECT_EQ(table.GetDefiningInstruction(11), &second);
}

TEST_F(LIRInstruction, PartialWritesReadThePreviousValueUntilNoChannelOfItIsNeeded)
{
    auto& whole = Operation(8, 2, 3);
    whole.AddImplicitSourcesForPartialWrites();
    EXPECT_EQ(whole.FindPreviousValue(0), nullptr);

    // Writing x and y leaves z and w of the old v10 in place, so the old value becomes an implicit
    // source. The repeated call must not add it twice, and the operation is registered again
    // because that source did not exist the first time.
    auto& partial = Operation(10, 2, 3);
    partial.Destination().WriteMask = kMaskXY;
    partial.AddImplicitSourcesForPartialWrites();
    partial.AddImplicitSourcesForPartialWrites();
    partial.RegisterInValueTables(table);
    EXPECT_EQ(ToString(partial), "OP(8) v10.xy, [v91] = v2, v3, was v10.zw");
    EXPECT_EQ(partial.FindPreviousValue(1), nullptr);
    EXPECT_FALSE(partial.IsRemovableWhenUnused());
    EXPECT_THAT(Users(10), ElementsAre(&partial));

    // Once no old channel is needed, the update drops the operation as a reader of v10 but keeps
    // it as the definition.
    partial.FindPreviousValue(0)->PreservedChannels = 0;
    partial.UpdateValueTables({}, {}, table);
    EXPECT_THAT(Users(10), IsEmpty());
    EXPECT_EQ(table.GetDefiningInstruction(10), &partial);

    // A predicate can leave channels unwritten, so the whole previous v20:v21 is read although no
    // write mask was narrowed.
    auto& predicated = Operation(20, 2, 4, 2, true);
    predicated.AddImplicitSourcesForPartialWrites();
    EXPECT_EQ(ToString(predicated), "(f0) OP(16) v20:v21, [v92] = v2:v3, v4:v5, was v20:v21");
}

TEST_F(LIRInstruction, OperandEditsKeepTheOtherOperandsIntact)
{
    auto& operation = Operation(10, 2, 6, 2, true);
    operation.FlagSource().SetConsecutive(1);
    operation.Source(0).Negate = true;
    operation.SetSourceLiteral(1, 0x7);
    operation.SetSourceLiteral(1, 0x8);
    // The exchange carries modifiers and literals along: the negation moves to source 1, and the
    // literal's index goes from 1 to 0.
    operation.SwapSources(0, 1);
    EXPECT_EQ(ToString(operation), "(f1) OP(16) v10:v11, [v90] = _, -v2:v3, #0=0x7");

    operation.ClearSourceLiteral(0, 2);
    operation.SetSource(0, 40);
    // Positions count single values across all sources, the flag first: 0 is f1, 1 and 2 are
    // v40:v41, 3 and 4 are v2:v3. Marking 2 and 3 therefore leaves v40 and v3. Removal is a
    // separate step, so the positions do not shift between the marks.
    operation.SetRemovableSourceValue(2, true);
    operation.SetRemovableSourceValue(3, true);
    operation.RemoveMarkedSourceValues();
    EXPECT_EQ(ToString(operation), "(f1) OP(16) v10:v11, [v90] = v40, -v3");
}

TEST_F(LIRInstruction, OnlyCommutativeSourcesAreExchangedToPutAValueFirst)
{
    // The result says whether an exchange took place, so a value that is already first gives
    // false.
    EXPECT_FALSE(Operation(10, 2, 2).PlaceValueAsFirstSource(2));
    EXPECT_FALSE(Operation(11, 2, 3, 1, false, LIRTrait::None).PlaceValueAsFirstSource(3));
    EXPECT_EQ(list.GetLast()->Source(0).Value(), 2u);
    EXPECT_TRUE(Operation(12, 2, 3).PlaceValueAsFirstSource(3));
    EXPECT_EQ(list.GetLast()->Source(1).Value(), 2u);
}

TEST_F(LIRInstruction, ConstantsPassThroughCopiesAndTakeTheSourcesModifiers)
{
    COrvRegImmedMap map;
    // v2 and v3 hold the same bits, and the copy makes v6 and v7 constants as well. A source of
    // several values is constant only if they agree, which v3:v4 do not.
    map.SetConstant(2, 0x80000005);
    map.SetConstant(3, 0x80000005);
    map.SetConstant(4, 1);
    auto copy = CreateDataMovementInstruction(context, DataMovementOp::COPYREG, 16, 2);
    copy->SetSource(0, 2);
    copy->SetDestination(0, 6);
    copy->PropagateConstants(table, map);

    auto& operation = Operation(10, 6, 3, 2);
    operation.Source(0).Absolute = true;
    // The modifier depends on the type: float clears the sign bit and leaves 5, signed turns
    // -2147483643 into 0x7FFFFFFB, and unsigned leaves the bits alone.
    EXPECT_EQ(operation.LookupSourceConstant(0, ConstantType::Float, map), 5u);
    EXPECT_EQ(operation.LookupSourceConstant(0, ConstantType::Signed, map), 0x7FFFFFFBu);
    EXPECT_EQ(operation.LookupSourceConstant(0, ConstantType::Unsigned, map), 0x80000005u);
    EXPECT_EQ(operation.LookupSourceConstant(1, ConstantType::Unsigned, map), std::nullopt) << "its halves differ";
}

// Ryss messages at eight channels: the sizes of the sources in order, of the result and of the payload block that
// ends the destinations.
TEST_F(LIRInstruction, RyssMessagesLayOutTheirSourcesResultAndPayload)
{
    using enum DataMovementOp;
    struct SCase {
        DataMovementOp Opcode;
        uint32_t Size;
        SDataMovementShape Shape;
        std::vector<uint32_t> Sources, Destinations;
    };
    // A dynamic surface index adds a source of one register to the same load, so {} becomes {1}.
    // Padding a block write of three registers lengthens its payload from 4 to 5, while the
    // sources stay {1, 3}.
    const SCase cases[] = {
        {LOADDUALCONSTANT_I, 4, {}, {}, {4, 4}},
        {LOADDUALCONSTANT_I, 4, {.DynamicSurfaceIndex = true}, {1}, {4, 4}},
        {LOADBLOCKCONSTANT_I, 4, {}, {1}, {4, 1}},
        {READSCATTEREDSCRATCHREG_FILL_I, 2, {}, {1}, {2, 3}},
        {READDUALSCRATCHREG_I, 2, {.DynamicSurfaceIndex = true}, {1, 1}, {2, 3}},
        {READDUALSCRATCHREG, 2, {}, {1, 1}, {2, 2}},
        {READBLOCKSCRATCHREG_FILL_I, 4, {}, {1}, {4, 1}},
        {READBLOCKSCRATCHREG, 4, {}, {1, 1}, {4, 1}},
        {WRITEDUALSCRATCHREG_I, 2, {}, {1, 2}, {4}},
        {WRITEBLOCKSCRATCHREG_I, 3, {}, {1, 3}, {4}},
        {WRITEBLOCKSCRATCHREG_I, 3, {.PaddedBlock = true}, {1, 3}, {5}},
    };
    for (const SCase& test : cases) {
        const auto message = CreateDataMovementInstruction(context, test.Opcode, 8, test.Size, test.Shape);
        std::vector<uint32_t> sources, destinations;
        for (uint32_t i = 0; i < message->GetSourceCount(); ++i) {
            sources.push_back(message->Source(i).Size());
        }
        for (const SLIRDestination& destination : message->Destinations()) {
            destinations.push_back(destination.Size());
        }
        EXPECT_EQ(sources, test.Sources) << message->GetName();
        EXPECT_EQ(destinations, test.Destinations) << message->GetName();
        EXPECT_TRUE(message->IsFixedDestination(static_cast<uint32_t>(destinations.size()) - 1)) << message->GetName();
    }
}

TEST_F(LIRInstruction, NoMaskSpreadsToDefinitionsButNotPastPlacedOnes)
{
    // v14 reads v11 and v13, and v13 reads v12, so the walk marks the definitions of v13 and v12.
    // It stops at `placed`, which defines v11 and has a placement block. `beyond` has none, but it
    // is reached only through v11 and so stays unmarked.
    auto& beyond = Operation(10, 1, 1);
    auto& placed = Operation(11, 10, 1);
    auto& input = Operation(12, 1, 1);
    auto& middle = Operation(13, 12, 12);
    placed.PassState().PlacementBlock = 3;
    Operation(14, 11, 13).PropagateNoMask(table);
    EXPECT_TRUE(input.Flags().NoMask && middle.Flags().NoMask);
    EXPECT_FALSE(placed.Flags().NoMask || beyond.Flags().NoMask);
}

TEST_F(LIRInstruction, KeysIgnoreResultsAndNothingElse)
{
    // These two operations differ in their result and in their work space, v90 against v91, and
    // still share a key.
    const auto key = Operation(10, 2, 3).BuildValueNumberingKey();
    EXPECT_EQ(Operation(11, 2, 3).BuildValueNumberingKey(), key);

    void (*const changes[])(COrvLIRInstruction&) = {
        [](auto& other) { other.SetSource(1, 4); },
        [](auto& other) { other.Source(1).Swizzle = "yxzw"; },
        [](auto& other) { other.Source(1).Negate = true; },
        [](auto& other) { other.Source(1).SubRegister = 1; },
        [](auto& other) { other.RecordSourceLiteral(0, 0); },
        [](auto& other) { other.Destination().Saturate = true; },
        [](auto& other) { other.Destination().LiveMask = kMaskX; },
        [](auto& other) { other.SetChannelGroup(2); },
        [](auto& other) { other.Flags().NoMask = true; },
    };
    // Each change is made to a fresh operation, so a different key is due to that change alone.
    // Recording a literal of 0 counts too, because it is not the same as having no literal.
    for (const auto change : changes) {
        auto& other = Operation(12, 2, 3);
        change(other);
        EXPECT_NE(other.BuildValueNumberingKey(), key) << ToString(other);
    }

    // The same opcode number, shape and values in an instruction of another kind is another computation.
    auto ofAnotherKind = context.Create<COperation>(1, false, LIRTrait::Commutative, LIRKind::HullALU);
    ofAnotherKind->SetSource(0, 2);
    ofAnotherKind->SetSource(1, 3);
    EXPECT_NE(ofAnotherKind->BuildValueNumberingKey(), key);

    // The surface is an attribute and not an operand. Were it left out of the key, loads from two
    // buffers would pass for one computation.
    auto load = CreateDataMovementInstruction(context, DataMovementOp::LOADDUALCONSTANT_I, 8, 1);
    const auto ofFirstBuffer = load->BuildValueNumberingKey();
    load->Attributes().SurfaceIndex = 1;
    EXPECT_NE(load->BuildValueNumberingKey(), ofFirstBuffer);
}

TEST_F(LIRInstruction, QuarterControlNamesTheEightChannelsThatAnInstructionCovers)
{
    struct SRow {
        uint32_t Width, Instance, Half, Group;
    };
    // The group counts in eights. At width 8 it is 2 * instance + half, so instance 1, half 1 is
    // group 3, channels 24 to 31. At width 16 the half is ignored, and at width 32 the group is 0.
    // Instance 2 lies past 32 channels and also gives 0.
    constexpr SRow kRows[] = {
        {8, 0, 0, 0},  {8, 0, 1, 1},  {8, 1, 0, 2},  {8, 1, 1, 3},  {16, 0, 0, 0}, {16, 0, 1, 0}, {16, 1, 0, 2},
        {16, 1, 1, 2}, {32, 0, 1, 0}, {32, 1, 0, 0}, {32, 1, 1, 0}, {8, 2, 1, 0},  {16, 2, 0, 0},
    };
    for (const SRow& row : kRows) {
        // One component for every eight channels gives the operation the row's width.
        auto instruction = context.Create<COperation>(row.Width / 8, false, LIRTrait::None);
        instruction->SetQuarterControl(row.Instance, row.Half);
        EXPECT_EQ(instruction->GetChannelGroup(), row.Group)
            << "width " << row.Width << ", instance " << row.Instance << ", half " << row.Half;
    }
}

TEST_F(LIRInstruction, ValueNumbersLastAsLongAsTheirScope)
{
    const auto outer = *Operation(10, 2, 3).BuildValueNumberingKey();
    const auto inner = *Operation(11, 4, 5).BuildValueNumberingKey();
    COrvLIRValueNumberingHashTable numbers;
    numbers.PushScope();
    numbers.Insert(outer, 10);
    numbers.PushScope();
    numbers.Insert(inner, 11);
    // Entering the key again in the inner scope hides value 10 without erasing it, so removing 12
    // uncovers 10. Leaving the scope then drops what is still entered there, which is 11.
    numbers.Insert(outer, 12);
    EXPECT_EQ(numbers.Find(outer), 12u);
    numbers.RemoveValue(12);
    EXPECT_EQ(numbers.Find(outer), 10u);
    numbers.PopScope();
    EXPECT_EQ(numbers.Find(inner), std::nullopt);
    EXPECT_EQ(numbers.Find(outer), 10u);
    numbers.RemoveValue(10);
    EXPECT_EQ(numbers.Find(outer), std::nullopt);
}

// An equal key entered again stands beside the first, and forgetting the key takes the newest entry first.
TEST_F(LIRInstruction, AKeyEnteredTwiceIsForgottenNewestFirst)
{
    const auto key = *Operation(10, 2, 3).BuildValueNumberingKey();
    COrvLIRValueNumberingHashTable numbers;
    numbers.PushScope();
    numbers.Insert(key, 10);
    numbers.Insert(key, 11);
    EXPECT_EQ(numbers.Find(key), 11u);
    // Remove takes out one entry per call and reports whether there was one.
    EXPECT_TRUE(numbers.Remove(key));
    EXPECT_EQ(numbers.Find(key), 10u);
    EXPECT_TRUE(numbers.Remove(key));
    EXPECT_EQ(numbers.Find(key), std::nullopt);
    EXPECT_FALSE(numbers.Remove(key));
}

TEST_F(LIRInstruction, ATrackedSplitDropsItsDeadParts)
{
    auto& split = list.Append(CreateSplitInstruction(context, SplitOp::CHANNELSPLITREG, 16, 8, 2));
    split.SetTrackLiveness(true);
    split.SetSource(0, 10);
    // The source spans v10 to v17, and the four parts are v20:v21 up to v26:v27.
    for (uint32_t part = 0; part < 4; ++part) {
        split.SetDestination(part, 20 + 2 * part);
    }
    EXPECT_FALSE(split.IsSelfCopy());
    // The callback maps values before they are compared. Modulo 10, v10 and v20 both give 0, and
    // so on up to v17 and v27 with 7, so the split would move nothing.
    EXPECT_TRUE(split.IsSelfCopy([](ValueNumber value) { return value % 10; }));
    split.RegisterInValueTables(table);

    CValueSet live;
    // v23 and v26 are each half of a part, and one live value keeps its whole part. The parts
    // v22:v23 and v26:v27 stay with their sources; the other two go, and with them the read of
    // v10.
    live.Insert(23);
    live.Insert(26);
    split.UpdateSourceLiveness(live, {});
    split.UpdateValueTables(live, {}, table);
    EXPECT_EQ(ToString(split), "CHANNELSPLITREG(16) _, v22:v23, _, v26:v27 = v12:v13:v16:v17");
    EXPECT_THAT(Users(10), IsEmpty());
}

TEST_F(LIRInstruction, ListsReorderAndSurviveRemovalDuringAWalk)
{
    const auto labels = [](const auto& range) {
        std::vector<uint32_t> numbers;
        for (const COrvLIRInstruction& label : range) {
            numbers.push_back(label.As<COrvLabelInstruction>()->GetLabel());
        }
        return numbers;
    };
    for (uint32_t label = 0; label < 5; ++label) {
        list.Append(CreateLabelInstruction(context, label));
    }
    // The arguments are positions and the range includes the last one, so labels 0 and 1 both
    // move.
    list.MoveInstructionRangeToEnd(0, 1);
    EXPECT_THAT(labels(list), ElementsAre(2, 3, 4, 0, 1));

    // The walk over 2, 3, 4, 0, 1 removes the even labels and puts 13 and 11 in place of 3 and 1.
    // It has to step on from an element just taken out, and it must not visit a replacement, or 13
    // would become 23.
    for (COrvLIRInstruction& label : list) {
        if (label.GetLiteral() % 2 == 0) {
            list.Remove(label);
        } else {
            list.Replace(label, CreateLabelInstruction(context, label.GetLiteral() + 10));
        }
    }
    EXPECT_THAT(labels(list.Reversed()), ElementsAre(11, 13));
    EXPECT_EQ(list.GetCount(), 2u);
}

TEST_F(LIRInstruction, ConstantAccessesFallIntoBlocks)
{
    const struct {
        int32_t Offset, Block;
        uint32_t Mask;
    } cases[] = {{5, 1, 0b0110}, {7, 1, 0b1000}, {-1, -1, 0b1100}, {-4, -2, 0b1000}};
    // The load reads two elements from its offset on. Offset 5 covers elements 5 and 6, bits 1 and
    // 2 of block 1. Offset 7 covers 7 and 8, but 8 lies in the next block, so the mask has bit 3
    // alone.
    auto load = CreateDataMovementInstruction(context, DataMovementOp::LOADDUALCONSTANT, 8, 2);
    for (const auto& [offset, block, mask] : cases) {
        load->RecordSourceLiteral(0, static_cast<uint32_t>(offset));
        const SOrvConstantAccess access = load->DescribeConstantAccess(4, 9, {});
        EXPECT_EQ(std::pair(access.RegisterIndex, access.ElementMask), std::pair(block, mask)) << offset;
        EXPECT_FALSE(access.MatchesAccess(load->DescribeDirectConstantAccess(4)));
    }
}

TEST(RegisterRing, WrapsWhenARunDoesNotFit)
{
    // Register 0 is not handed out, which leaves 1 to 9. Two runs of four take 1 to 8; the third
    // does not fit into register 9 and starts over at 1. The braces guarantee that the calls run
    // from left to right.
    COrvEURegisterAllocator ring(10);
    EXPECT_THAT((std::array{ring.Allocate(4), ring.Allocate(4), ring.Allocate(4)}), ElementsAre(1, 5, 1));
    // A next register equal to the ring's size wraps at once, before anything is allocated.
    ring.SetNextRegister(10);
    EXPECT_EQ(ring.GetNextRegister(), 1u);
}

// Arrays follow the three scratch blocks and each other; an array number past those declared lies behind them all, as
// a number of 4096 or more does too, rather than over array 0.
TEST(ShaderSymbolTable, IndexableArraysLieBehindTheScratchBlocksAndEachOther)
{
    COrvShaderSymbolTable symbols(5, {.IndexableArrays = 3});
    EXPECT_EQ(symbols.RegistersPerValue, 2u);
    symbols.InputScratchSize = 4;
    symbols.OutputScratchSize = 2;
    symbols.VertexScratchSize = 6;
    // The scratch blocks take 4 + 2 + 6 = 12 registers, so array 0 starts at 12, array 1 at 12 + 3
    // = 15, and whatever follows at 15 + 5 = 20. Number 2 is within the three declared arrays but
    // is never added, so it gets 20 too, where the spill area also begins.
    symbols.AddIndexableArray(0, 3);
    symbols.AddIndexableArray(1, 5);
    EXPECT_THAT((std::array{symbols.GetRegisterOffset(0), symbols.GetRegisterOffset(1), symbols.GetRegisterOffset(2),
                            symbols.GetRegisterOffset(3), symbols.GetRegisterOffset(4096)}),
                ElementsAre(12, 15, 20, 20, 20));
    EXPECT_EQ(symbols.GetSpillScratchBase(), 20u);
}

} // namespace
} // namespace Orrin3D
