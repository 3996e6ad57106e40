/*
 * Checks how operand regions hand out registers and flags, and where they put the splits and joins
 * between whole registers and their halves. A region is a grid of rows for instances, columns for
 * components and pairs for halves. The context's group and channel loops set the position that
 * operands are resolved at, and the instructions that result go to a list. Several tests compare
 * its printed text, so the order of instructions and the register numbers are part of what they
 * check.
 */
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/printer.h"
#include "orrin3d/compiler/lir/regions/region_operands.h"

#include <gmock/gmock.h>

#include <deque>

namespace Orrin3D {
namespace {

class OperandRegion : public testing::Test {
protected:
    // Emits one copy for each group of the loop and each channel in the write mask. Width,
    // register count and channel group come from the context's current position, so the same call
    // gives eight-wide copies per half and sixteen-wide ones otherwise.
    void Copy(SGroupLoop loop, const SDestinationOperand& to, const SSourceOperand& from)
    {
        context.ForEachGroup(loop, [&] {
            context.ForEachChannel(to.WriteMask, [&] {
                // The copy stays outside the list while its operands are set. Setting the source
                // may append a split or a join, and that has to come before the copy that reads
                // it.
                auto copy = CreateDataMovementInstruction(lir, DataMovementOp::COPYREG, context.GetExecWidth(),
                                                          context.GetRegisterCount());
                SetSourceChannelFromOperand(*copy, 0, from);
                SetDestinationChannelFromOperand(*copy, 0, to);
                list.Append(std::move(copy)).SetChannelGroup(context.GetChannelGroup());
            });
        });
    }

    // Members are built in the order of declaration, and each later one here takes earlier ones:
    // the list needs lir, the context needs list and slots. Registers are numbered from 100.
    CLIRContext lir{Platform::Generation::Ryss_0};
    COrvLIRInstructionList list{lir};
    CRegisterSlotAllocator slots{100};
    CChannelSerialContext context{list, slots, {.Instances = 2, .Halves = 2}};
};

TEST_F(OperandRegion, HalvesAreSplitOnceAndJoinedBeforeAWholeRead)
{
    // The sizes are rows, pairs, columns: one cell of two registers, bound to v10 and v11, which
    // lie outside the allocator's numbers.
    COrvOperandRegion bound(context, 1, 2, 1);
    bound.SetForm(RegionForm::Registers);
    bound.SetComponentRegister(0, 0, 0, 10);
    bound.SetComponentRegister(0, 0, 1, 11);
    bound.Notes().Bound = true;
    // Has no registers yet. The first write to it takes v102 and v103, after the split has used
    // v100 and v101.
    COrvOperandRegion result(context, 1, 2, 1);

    // Both halves read the bound cell, but the second finds the split already made. The write
    // leaves the result in two halves, which the whole read in the next copy must join first.
    Copy({.FirstInstanceOnly = true, .PerHalf = true}, {&result, kMaskX}, {&bound});
    Copy({.FirstInstanceOnly = true}, {&bound, kMaskX}, {&result});
    EXPECT_EQ(ToString(list), "SIMDSPLITREG(16) v100, v101 = v10:v11\n"
                              "COPYREG(8) v102 = v100\n"
                              "COPYREG(8) v103 = v101 {Q1}\n"
                              "JOINREG(16) v102:v103 = v102, v103\n"
                              "COPYREG(16) v10:v11 = v102:v103\n");
}

TEST_F(OperandRegion, AFlushJoinsEachPendingCellInItsInstance)
{
    auto region = COrvOperandRegion::Vector(context);
    region.AllocateOperandComponentRegisters();
    // Both halves of an instance mark the same cell, which leaves one join pending for it. Column
    // 3 is v106:v107 in row 0; a row takes eight registers, so in row 1 it is v114:v115.
    context.ForEachGroup({.PerHalf = true}, [&] { region.SetOperandComponentAvailable(context.GetInstance(), 3); });
    region.FlushRegionJoins();
    // The first flush used up what was pending, so this one must add nothing.
    region.FlushRegionJoins();
    EXPECT_EQ(ToString(list), "JOINREG(16) v106:v107 = v106, v107\n"
                              "JOINREG(16) v114:v115 = v114, v115 {Q2}\n");
}

TEST_F(OperandRegion, IndexesPastTheShapeReadItsLastRowColumnAndPair)
{
    const struct {
        uint32_t Rows, Pairs, Columns;
        uint32_t Row, Column, Pair;
        uint32_t Entry, CellBit;
    } cases[] = {
        {2, 2, 4, 1, 3, 1, 15, 7}, {1, 1, 1, 0, 2, 0, 0, 0}, {1, 1, 1, 1, 2, 1, 0, 0},
        {2, 1, 1, 1, 3, 1, 8, 4},  {1, 2, 4, 1, 2, 1, 5, 2}, {2, 2, 2, 1, 3, 0, 10, 5},
    };
    for (const auto& c : cases) {
        COrvOperandRegion region(context, c.Rows, c.Pairs, c.Columns);
        for (uint32_t row = 0; row < c.Rows; ++row) {
            for (uint32_t column = 0; column < c.Columns; ++column) {
                for (uint32_t pair = 0; pair < c.Pairs; ++pair) {
                    // Numbers a cell by its place in a full grid of two rows, four columns and two
                    // pairs, so a value tells which entry was read whatever the shape.
                    region.SetComponentRegister(row, column, pair, 1000 + pair + 2 * (column + 4 * row));
                }
            }
        }
        SCOPED_TRACE(testing::Message() << c.Rows << "x" << c.Pairs << "x" << c.Columns << " at " << c.Row << ","
                                        << c.Column << "," << c.Pair);
        // An index that is too large falls back to the last one of its dimension. In the 2x1x1
        // shape, row 1, column 3, pair 1 becomes row 1, column 0, pair 0: entry 2 * 4 = 8 and cell
        // bit 4. A row counts four cell bits even if it has one column.
        EXPECT_EQ(region.GetOperandComponentValue(c.Row, c.Column, c.Pair), 1000 + c.Entry);
        EXPECT_EQ(region.GetCellIndex(c.Row, c.Column), c.CellBit);
    }
}

// A channel spans both registers of its cell in the current row until per-half code writes the cell, then one; the
// swizzle picks the cell, and a region of one register a cell always answers one.
TEST_F(OperandRegion, AChannelSpansOneRegisterOfACellThatHalvesWrote)
{
    auto vector = COrvOperandRegion::Vector(context);
    vector.AllocateOperandComponentRegisters();
    COrvOperandRegion single(context, 2, 1, 4);
    single.AllocateOperandComponentRegisters();
    context.ForEachGroup({.PerHalf = true}, [&] {
        // Only row 1 gets its z cell written by halves, so the same read must answer differently
        // in the two instances.
        if (context.GetInstance() == 1) {
            vector.SetOperandComponentAvailable(1, 2);
            single.SetOperandComponentAvailable(1, 2);
        }
    });
    const SSourceOperand read = {.Region = &vector, .Swizzle = "zzxw"};
    const SSourceOperand readSingle = {.Region = &single, .Swizzle = "zzxw"};
    std::vector<uint32_t> spans;
    context.ForEachGroup({}, [&] {
        for (uint32_t channel = 0; channel < 4; ++channel) {
            spans.push_back(GetOperandPairCount(read, channel));
            EXPECT_EQ(GetOperandPairCount(readSingle, channel), 1u);
        }
    });
    // The first four answers are instance 0, untouched. In instance 1 the swizzle sends channels 0
    // and 1 to z, which now spans one register, and channels 2 and 3 to x and w, which still span
    // two.
    EXPECT_THAT(spans, testing::ElementsAre(2, 2, 2, 2, 1, 1, 2, 2));
}

TEST_F(OperandRegion, RegistersAreTakenRowByRowFromTheBottomAndFlagsColumnByColumnFromTheTop)
{
    COrvOperandRegion registers(context, 2, 1, 2);
    COrvOperandRegion flags(context, 2, 1, 2);
    registers.AllocateOperandComponentRegisters();
    flags.AllocateOperandComponentValues();
    const auto read = [](const COrvOperandRegion& region) {
        return std::vector{region.GetOperandComponentValue(0, 0, 0), region.GetOperandComponentValue(0, 1, 0),
                           region.GetOperandComponentValue(1, 0, 0), region.GetOperandComponentValue(1, 1, 0)};
    };
    EXPECT_THAT(read(registers), testing::ElementsAre(100, 101, 102, 103));
    // The reads go row by row while flags are taken by column: 355 and 354 for column 0, then 353
    // and 352 for column 1.
    EXPECT_THAT(read(flags), testing::ElementsAre(355, 353, 354, 352));
    EXPECT_TRUE(flags.IsValueForm());
    EXPECT_FALSE(registers.IsValueForm());
}

TEST_F(OperandRegion, AResetJoinsThePendingCellsOfOutsideRegistersAndDropsThoseOfItsOwn)
{
    COrvOperandRegion outside(context, 1, 2, 1);
    outside.SetForm(RegionForm::Registers);
    outside.SetComponentRegister(0, 0, 0, 10);
    outside.SetComponentRegister(0, 0, 1, 11);
    COrvOperandRegion own(context, 1, 2, 1);
    own.AllocateOperandComponentRegisters();
    // Leaves a join pending in both regions. Code outside may still read v10:v11 as a whole, so
    // that join must be emitted, while nobody can read v100:v101 once the region has given them
    // up.
    context.ForEachGroup({.FirstInstanceOnly = true, .PerHalf = true}, [&] {
        outside.SetOperandComponentAvailable(0, 0);
        own.SetOperandComponentAvailable(0, 0);
    });
    outside.ResetOperandRegion();
    own.ResetOperandRegion();
    EXPECT_EQ(ToString(list), "JOINREG(16) v10:v11 = v10, v11\n");

    // Getting v100 again shows that the reset returned the registers.
    COrvOperandRegion next(context, 1, 2, 1);
    next.AllocateOperandComponentRegisters();
    EXPECT_EQ(next.GetOperandComponentValue(0, 0, 0), 100u);
}

TEST_F(OperandRegion, NestedLoopsTakeTheOuterPosition)
{
    std::vector<uint32_t> visited;
    context.ForEachGroup({}, [&] {
        context.ForEachChannel(kMaskY | kMaskW, [&] {
            context.ForEachGroup({.FirstInstanceOnly = true, .PerHalf = true}, [&] {
                context.ForEachChannel(
                    kMaskXY, [&] { visited.push_back(10 * context.GetChannelGroup() + context.GetChannel()); });
            });
        });
    });
    // An inner loop stays at the outer instance and channel, and adds just the halves. Outer Y
    // lies in the inner mask and is visited once a half, giving 1 and 11, then 21 and 31; outer W
    // does not and gives nothing.
    EXPECT_THAT(visited, testing::ElementsAre(1, 11, 21, 31));
}

TEST_F(OperandRegion, RegistersAndFlagsReturnWithTheirRegion)
{
    for (int round = 0; round < 40; ++round) {
        auto registers = COrvOperandRegion::Vector(context);
        auto flags = COrvOperandRegion::PerGroup(context);
        registers.AllocateOperandComponentRegisters();
        registers.ResetOperandRegion();
        registers.AllocateOperandComponentRegisters();
        flags.AllocateOperandComponentValues();
        // Row 1, column 3, pair 1 is 100 + 8 + 6 + 1. The same number after the reset and in the
        // next round shows that the reset and the destructor both give registers back.
        ASSERT_EQ(registers.GetOperandComponentValue(1, 3, 1), 115u);
        // Column 2 falls back to the single column, whose second row is the second flag from the
        // top.
        ASSERT_EQ(flags.GetOperandComponentValue(1, 2, 0), 354u);
    }
    EXPECT_TRUE(context.IsGood());
}

TEST_F(OperandRegion, RunningOutOfSlotsRegistersOrFlagsFailsTheContext)
{
    const struct {
        uint32_t Rows, Pairs, Columns;
        void (COrvOperandRegion::*Allocate)();
        size_t Fitting;
    } cases[] = {
        {1, 1, 1, &COrvOperandRegion::AllocateOperandComponentRegisters, 32},
        {2, 2, 4, &COrvOperandRegion::AllocateOperandComponentRegisters, 15},
        {2, 1, 1, &COrvOperandRegion::AllocateOperandComponentValues, 7},
    };
    // Thirty-two single registers run out of slots, not registers, since the second case gets 15 *
    // 16 = 240 of those. The third runs out of flags.
    for (const auto& [rows, pairs, columns, allocate, fitting] : cases) {
        CChannelSerialContext fresh(list, slots, {2, 2});
        // A deque leaves its elements in place as it grows. Declared after the context, the
        // regions are also destroyed before it, which returns their share of the slots to the next
        // case.
        std::deque<COrvOperandRegion> regions;
        while (fresh.IsGood()) {
            (regions.emplace_back(fresh, rows, pairs, columns).*allocate)();
        }
        // The region whose allocation failed was already in the deque, hence one more than fit.
        EXPECT_EQ(regions.size(), fitting + 1);
        fresh.ForEachGroup({}, [] { ADD_FAILURE() << "a failed context runs no loop"; });
    }
}

} // namespace
} // namespace Orrin3D
