/*
 * Writes short runs of register copies, has WidenTieCopies join them, and compares what is left
 * with the text that DescribeCopies makes of it. Copy, CopyRun and Read put the code into a
 * CRewriteFixture, and how many values a reader takes in one source decides whether the copies
 * before it may become one. The table-driven test calls the pass on one block with widths
 * collected beforehand; the later tests call the form that picks the blocks itself, for chained
 * copies, the entry function and phis.
 */
#include "orrin3d/compiler/analysis/allocation/tie_copy_widening.h"

#include "orrin3d/compiler/lir/common/definitions.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

using enum DataMovementOp;

constexpr uint32_t kWidth = 8;
constexpr ValueNumber kSource = 10; // and the values after it
constexpr ValueNumber kCopy = 20;   // the copies of the sources, and the values after it

struct SCopyShape {
    bool NoMask = false;
    uint32_t ChannelGroup = 0;
};

COrvLIRInstruction& Copy(COrvLIRInstructionList& list, ValueNumber to, ValueNumber from, SCopyShape shape = {},
                         uint32_t components = 1)
{
    auto& copy = list.Append(CreateDataMovementInstruction(list.GetContext(), COPYREG, kWidth, components));
    copy.SetDestination(0, to);
    copy.SetSource(0, from);
    copy.Flags().NoMask = shape.NoMask;
    copy.SetChannelGroup(shape.ChannelGroup);
    return copy;
}

// Copies kSource + k into kCopy + k for each component.
void CopyRun(COrvLIRInstructionList& list, uint32_t components, SCopyShape shape = {})
{
    for (uint32_t k = 0; k < components; ++k) {
        Copy(list, kCopy + k, kSource + k, shape);
    }
}

// One source of `components` values from `first` on.
void Read(COrvLIRInstructionList& list, ValueNumber first, uint32_t components)
{
    list.Append(CreateDataMovementInstruction(list.GetContext(), USEREG, kWidth, components)).SetSource(0, first);
}

// Each copy that is left, as "to.components <- from" and how it writes.
std::vector<std::string> DescribeCopies(CRewriteFixture& fixture)
{
    std::vector<std::string> copies;
    for (const COrvLIRInstruction* instruction : fixture.Code()) {
        if (instruction->Is(COPYREG) || instruction->Is(COPYFLAG)) {
            const bool isFlag = instruction->Is(COPYFLAG);
            const SLIROperand& to = isFlag ? instruction->FlagDestination() : instruction->Destination();
            const SLIROperand& from = isFlag ? instruction->FlagSource() : instruction->Source();
            // The source is given by its first value alone: a joined copy of 10 and 11 that
            // ignores the channel mask, in group 1, reads 20.2 <- 10 nomask g1.
            copies.push_back(std::to_string(to.Value()) + "." + std::to_string(to.Size()) + " <- " +
                             std::to_string(from.Value()) + (instruction->Flags().NoMask ? " nomask" : "") + " g" +
                             std::to_string(instruction->GetChannelGroup()));
        }
    }
    return copies;
}

TEST(TieCopyWidening, ARunOfCopiesOfAVectorReadWholeBecomesOneCopy)
{
    struct SCase {
        const char* Name;
        std::function<void(COrvLIRInstructionList&)> Write;
        std::vector<std::string> Copies;
        // Whether a source became wider than the collected widths said, not whether copies were
        // joined: the second case joins two copies and still expects false.
        bool Changed;
    };
    const SCase cases[] = {
        {"four copies of a vector read whole",
         [](auto& list) {
             CopyRun(list, 4);
             Read(list, kCopy, 4);
         },
         {"20.4 <- 10 g0"},
         true},
        {"the sources were read as wide already",
         [](auto& list) {
             CopyRun(list, 2);
             Read(list, kCopy, 2);
             // This read gives 10 and 11 a width of 2 before the pass runs, so joining the copies
             // leaves no width to raise.
             Read(list, kSource, 2);
         },
         {"20.2 <- 10 g0"},
         false},
        {"the run takes the lanes of its copies",
         [](auto& list) {
             CopyRun(list, 2, {.NoMask = true, .ChannelGroup = 1});
             Read(list, kCopy, 2);
         },
         {"20.2 <- 10 nomask g1"},
         true},
        {"values read one at a time",
         [](auto& list) {
             CopyRun(list, 2);
             Read(list, kCopy, 1);
             Read(list, kCopy + 1, 1);
         },
         {"20.1 <- 10 g0", "21.1 <- 11 g0"},
         false},
        {"a dead first copy",
         [](auto& list) {
             CopyRun(list, 2);
             // The copy into 20 is gone, and 21 is the second value of the vector that is read, so
             // no run can start at it.
             list.GetFirst()->PassState().Removed = true;
             Read(list, kCopy, 2);
         },
         {"21.1 <- 11 g0"},
         false},
        {"a copy of a flag",
         [](auto& list) {
             auto& flag = list.Append(CreateDataMovementInstruction(list.GetContext(), COPYFLAG, kWidth, 1));
             // The flag copy writes 20, where the read starts, but it moves a flag and cannot be
             // the first part of a register copy.
             flag.FlagDestination().Values = {kCopy};
             flag.FlagSource().Values = {kSource};
             Copy(list, kCopy + 1, kSource + 1);
             Read(list, kCopy, 2);
         },
         {"20.1 <- 10 g0", "21.1 <- 11 g0"},
         false},
        {"a copy of two components, and two of one behind it",
         [](auto& list) {
             // The values are consecutive, but this copy moves two of them already, and the pair
             // behind it starts in the middle of the vector, at 22.
             Copy(list, kCopy, kSource, {}, 2);
             Copy(list, kCopy + 2, kSource + 2);
             Copy(list, kCopy + 3, kSource + 3);
             Read(list, kCopy, 4);
         },
         {"20.2 <- 10 g0", "22.1 <- 12 g0", "23.1 <- 13 g0"},
         false},
        {"a second copy that writes other lanes",
         [](auto& list) {
             Copy(list, kCopy, kSource);
             // One copy has one way of writing: the first of these obeys the channel mask and the
             // second does not.
             Copy(list, kCopy + 1, kSource + 1, {.NoMask = true});
             Read(list, kCopy, 2);
         },
         {"20.1 <- 10 g0", "21.1 <- 11 nomask g0"},
         false},
        {"a second copy of another source",
         [](auto& list) {
             Copy(list, kCopy, kSource);
             // 21 is copied from 12 where a run that starts at 10 needs 11.
             Copy(list, kCopy + 1, kSource + 2);
             Read(list, kCopy, 2);
         },
         {"20.1 <- 10 g0", "21.1 <- 12 g0"},
         false},
        {"a run cut short by the block",
         [](auto& list) {
             // Three copies cover 20 to 22 while the reader takes 20 to 23, and a run over part of
             // the vector is left as it is.
             CopyRun(list, 3);
             Read(list, kCopy, 4);
         },
         {"20.1 <- 10 g0", "21.1 <- 11 g0", "22.1 <- 12 g0"},
         false},
    };
    for (const SCase& each : cases) {
        SCOPED_TRACE(each.Name);
        CRewriteFixture fixture;
        fixture.Write(each.Write);
        CValueWidths widths;
        // The pass compares against these widths and raises them, so they are collected from the
        // block before it is changed.
        CollectValueWidths(fixture.Block(), widths);
        bool changed = false;
        WidenTieCopies(fixture.Kernel(), fixture.Block(), widths, changed);
        EXPECT_EQ(DescribeCopies(fixture), each.Copies);
        EXPECT_EQ(changed, each.Changed);
        if (each.Changed) {
            // In the cases that expect a change the joined copy comes first in the code, and its
            // size is the width that its sources must now have: 4 for the values 10 to 13 in the
            // first case.
            const uint32_t width = fixture.Code().front()->Destination().Size();
            for (uint32_t k = 0; k < width; ++k) {
                EXPECT_EQ(widths.Get(kSource + k), width) << "source " << k;
            }
        }
        // The wide copy is what the def-use table names.
        for (const COrvLIRInstruction* copy : fixture.Code()) {
            if (copy->Is(COPYREG)) {
                EXPECT_EQ(&fixture.DefinerOf(copy->Destination().Value()), copy);
            }
        }
    }
}

// A copy whose destination a widened copy reads is widened when the driver walks the blocks again.
TEST(TieCopyWidening, TheDriverWidensTheCopiesThatFeedAWidenedCopy)
{
    constexpr ValueNumber kLast = 30;
    CRewriteFixture fixture;
    fixture.Write([&](COrvLIRInstructionList& list) {
        CopyRun(list, 2);
        // At first 30 and 31 alone are read as a pair. Joining their copies makes one source read
        // 20 and 21 together, and that lets the copies from 10 and 11 join too.
        Copy(list, kLast, kCopy);
        Copy(list, kLast + 1, kCopy + 1);
        Read(list, kLast, 2);
    });
    WidenTieCopies(fixture.Kernel(), TieCopyBlocks::All);
    EXPECT_EQ(DescribeCopies(fixture), (std::vector<std::string>{"20.2 <- 10 g0", "30.2 <- 20 g0"}));
}

// Only a subroutine hands values back through its exit, so in SSA form the entry function's copies stay.
TEST(TieCopyWidening, TheSubroutineWalkLeavesTheEntryFunctionAlone)
{
    CRewriteFixture fixture;
    fixture.Write([&](COrvLIRInstructionList& list) {
        CopyRun(list, 2);
        Read(list, kCopy, 2);
    });
    // The pair is read whole, like the runs that are joined above, so it is the choice of blocks
    // that keeps these copies apart.
    WidenTieCopies(fixture.Kernel(), TieCopyBlocks::SubroutineExits);
    EXPECT_EQ(DescribeCopies(fixture), (std::vector<std::string>{"20.1 <- 10 g0", "21.1 <- 11 g0"}));
}

// Two phis whose results one source reads whole make their operands as wide, so the copies at the ends of both
// predecessors are joined.
TEST(TieCopyWidening, APairOfPhisReadWholeWidensTheCopiesOfEachWay)
{
    constexpr ValueNumber kOtherCopy = 22; // and 23, in the then-part
    constexpr ValueNumber kMerged = 30;    // and 31
    constexpr ValueNumber kFlag = 40;
    constexpr uint32_t kEndLabel = 1;
    constexpr uint32_t kAfterLabel = 2;
    CRewriteFixture fixture;
    fixture.Write([&](COrvLIRInstructionList& list) {
        CopyRun(list, 2);
        AppendIf(list, kFlag, kSource, kEndLabel);
        Copy(list, kOtherCopy, kSource);
        Copy(list, kOtherCopy + 1, kSource + 1);
        list.Append(CreateLabelInstruction(list.GetContext(), kEndLabel));
        for (uint32_t k = 0; k < 2; ++k) {
            auto& phi = list.Append(CreatePhiInstruction(list.GetContext(), ValueKind::Register, 2, kMerged + k));
            phi.SetDestination(0, kMerged + k);
            // Source 0 is the value from the way that skips the then-part and source 1 the one
            // from the then-part: 30 merges 20 and 22, and 31 merges 21 and 23.
            phi.SetSource(0, kCopy + k);
            phi.SetSource(1, kOtherCopy + k);
        }
        list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::ENDIF, kWidth, 0))
            .RecordSourceLiteral(0, kAfterLabel);
        list.Append(CreateLabelInstruction(list.GetContext(), kAfterLabel));
        // No instruction reads 20 and 21, or 22 and 23, as a pair. The width of 2 starts here and
        // has to pass through the phis to reach them.
        Read(list, kMerged, 2);
    });
    WidenTieCopies(fixture.Kernel(), TieCopyBlocks::All);
    EXPECT_EQ(DescribeCopies(fixture), (std::vector<std::string>{"20.2 <- 10 g0", "22.2 <- 10 g0"}));
}

} // namespace
} // namespace Orrin3D::Tests
