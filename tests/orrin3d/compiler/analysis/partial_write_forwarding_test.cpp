/*
 * Checks two rewrites around instructions that write some channels of a register and carry the
 * others over from a previous value. Each test builds a block with Write, calls one pass on it
 * directly, then inspects operands through DefinerOf and, in places, use lists through the
 * kernel's ValueTable. ForwardAroundPartialWritesInBlock is to point a reader at the older value
 * when the channels it takes were merely carried over. MergePartialWrites is handed the earlier of
 * two writes and is to fold it into the later one, which survives under its own value number.
 */
#include "orrin3d/compiler/analysis/optimisation/partial_write_forwarding.h"

#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

// Values 5 to 7 are read without an instruction here that defines them, so they stand for values
// from outside the block, while 20 to 22 are written by the block under test.
constexpr ValueNumber kP = 5;
constexpr ValueNumber kQ = 6;
constexpr ValueNumber kPrevious = 7;
constexpr ValueNumber kFirst = 20;
constexpr ValueNumber kSecond = 21;
constexpr ValueNumber kResult = 22;
// Channels that a write of y carries over: kKeepsXZW is the full remainder, while kKeepsZW also
// gives up x, so an x written just before does not reach the result.
constexpr ComponentMask kKeepsXZW = kMaskX | kMaskZ | kMaskW;
constexpr ComponentMask kKeepsZW = kMaskZ | kMaskW;

// A move of `from` into the channels of `mask`, which keeps the others of `previous`.
COrvLIRInstruction& PartialMove(COrvLIRInstructionList& list, ValueNumber to, ValueNumber from, ComponentMask mask,
                                ValueNumber previous, SILSwizzle swizzle = {})
{
    auto& move = AppendALU(list, ParallelOp::FMOV, to, {from});
    move.Source().Swizzle = swizzle;
    move.Destination().WriteMask = mask;
    // The mask has to be set before this call, since the implicit source stands for the channels
    // that the mask leaves out. A move has one explicit source, which puts the implicit one at
    // Source(1); the operations with two operands below have it at Source(2).
    move.AddImplicitSourcesForPartialWrites();
    move.Source(1).Values = {previous};
    return move;
}

// Each TEST_F gets a fresh fixture, but loops within a test call Write on the same one again,
// which is why they fetch their instructions anew through DefinerOf each time.
class PartialWrites : public testing::Test, public CRewriteFixture {
protected:
    PartialWrites() : CRewriteFixture(Platform::Generation::Ryss_0, ShaderStage::Vertex) {}
};

TEST_F(PartialWrites, AReaderOfCarriedChannelsReadsThePreviousVersion)
{
    // kFirst writes x and carries y, z and w. Reading zwzw touches carried channels alone, so the
    // reader can move to kPrevious; zxzx also takes the new x, and that one channel holds the
    // whole operand back.
    for (const auto& [swizzle, forwards] :
         {std::pair{SILSwizzle("zwzw"), true}, std::pair{SILSwizzle("zxzx"), false}}) {
        Write([&](COrvLIRInstructionList& list) {
            PartialMove(list, kFirst, kP, kMaskX, kPrevious);
            AppendALU(list, ParallelOp::FADD, kResult, {kFirst, kQ}).Source(0).Swizzle = swizzle;
            Use(list, kResult);
        });
        COrvLIRInstruction& reader = DefinerOf(kResult);
        EXPECT_EQ(ForwardAroundPartialWritesInBlock(Block(), Kernel().ValueTable()), forwards);
        EXPECT_EQ(reader.Source(0).Value(), forwards ? kPrevious : kFirst);
        // The use list has to follow the operand, or a later search for the readers of kPrevious
        // would miss this one.
        EXPECT_EQ(Kernel().ValueTable().ContainsInstruction(kPrevious, reader), forwards);
    }
}

TEST_F(PartialWrites, AnImplicitSourceSkipsAWriteOfChannelsItDoesNotKeep)
{
    Write([](COrvLIRInstructionList& list) {
        PartialMove(list, kFirst, kP, kMaskX, kPrevious);
        // The x that kFirst wrote is overwritten here, and the z and w that are still needed
        // passed through kFirst unchanged, so the kept channels can come straight from kPrevious.
        PartialMove(list, kSecond, kQ, kMaskX | 2, kFirst); // keeps z and w
        Use(list, kSecond);
    });
    EXPECT_TRUE(ForwardAroundPartialWritesInBlock(Block(), Kernel().ValueTable()));
    EXPECT_EQ(DefinerOf(kSecond).Source(1).Value(), kPrevious);
}

// A dot product writes the channels of its mask alone, so the channels that it keeps can be read from before it; but
// it reads all channels of its sources, whatever it writes, so only its own kept channels look past a partial write.
TEST_F(PartialWrites, ADotProductIsLookedPastAndLooksPastOnlyWithWhatItKeeps)
{
    constexpr ValueNumber kDot = 23;
    Write([](COrvLIRInstructionList& list) {
        auto& dot = AppendALU(list, ParallelOp::FDP4, kFirst, {kP, kQ});
        dot.Destination().WriteMask = kMaskX;
        dot.AddImplicitSourcesForPartialWrites();
        dot.Source(2).Values = {kPrevious};
        AppendALU(list, ParallelOp::FADD, kResult, {kFirst, kQ}).Source(0).Swizzle = SILSwizzle("zwzw");
        // Reads kFirst in two roles, as an operand and as the source of its kept channels, so the
        // pass has to decide for each source separately.
        auto& second = AppendALU(list, ParallelOp::FDP4, kDot, {kFirst, kQ});
        second.Destination().WriteMask = 2;
        second.AddImplicitSourcesForPartialWrites();
        second.Source(2).Values = {kFirst};
        // Narrows the kept channels to z and w. With x among them the instruction would still need
        // what the first dot product wrote, and Source(2) could not move to kPrevious.
        second.Source(2).PreservedChannels = kMaskXYZW & ~(kMaskX | 2);
        Use(list, kResult);
        Use(list, kDot);
    });
    EXPECT_TRUE(ForwardAroundPartialWritesInBlock(Block(), Kernel().ValueTable()));
    EXPECT_EQ(DefinerOf(kResult).Source(0).Value(), kPrevious);
    const COrvLIRInstruction& second = DefinerOf(kDot);
    EXPECT_EQ(second.Source(0).Value(), kFirst); // it reads x of the first dot product
    EXPECT_EQ(second.Source(2).Value(), kPrevious);
}

TEST_F(PartialWrites, TwoWritesOfOneOperationInOtherChannelsMerge)
{
    Write([](COrvLIRInstructionList& list) {
        PartialMove(list, kFirst, kP, kMaskX, kPrevious, "yyyy");
        PartialMove(list, kSecond, kP, 2, kFirst, "wwww");
        Use(list, kSecond);
    });
    COrvLIRInstruction& first = DefinerOf(kFirst);
    ASSERT_TRUE(MergePartialWrites(first, Kernel().ValueTable()));
    // The earlier write is only marked as removed, so the reference to it can still be read after
    // the merge.
    EXPECT_TRUE(first.PassState().Removed);
    const COrvLIRInstruction& second = DefinerOf(kSecond);
    EXPECT_EQ(second.Destination().EffectiveMask(), kMaskXY);
    // Channel x takes y of kP and channel y takes w, which gives the first two letters; z and w
    // are not written and stay at their own channels.
    EXPECT_EQ(second.Source(0).Swizzle, SILSwizzle("ywzw"));
    EXPECT_EQ(second.Source(1).Values, CValueList{kPrevious});
    // The survivor now writes x itself, so x must leave the kept channels along with the switch
    // from kFirst to kPrevious.
    EXPECT_EQ(second.Source(1).PreservedChannels, kMaskXYZW & ~kMaskXY);
}

// Sums into x and then y whose first operands are different values that stand, each in the channel that it writes,
// for the same channel of one product, become one sum that reads the product itself; where the channels are not in
// place, or the products differ, they stay. The second may also read what the first one carried over of the product.
TEST_F(PartialWrites, WritesOfOneProducerThroughDifferentValuesMergeReadingIt)
{
    constexpr ValueNumber kProduct = 30;
    constexpr ValueNumber kLink = 31;
    struct SCase {
        const char* Name;
        // A plain function pointer, so the lambdas in the table cannot capture; they can still
        // name the value numbers because those are constants.
        void (*WriteLink)(COrvLIRInstructionList& list);
        SILSwizzle FirstRead;    // of kLink, into x
        ValueNumber SecondReads; // into y, through the identity
        ValueNumber FirstKeeps;  // the first sum's previous value
        ComponentMask SecondKeeps;
        bool Merges;
    };
    const auto copy = [](COrvLIRInstructionList& list) {
        auto& copy = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, 8, 1));
        copy.SetDestination(0, kLink);
        copy.SetSource(0, kProduct);
    };
    const SCase kCases[] = {
        {"a copy", copy, {}, kProduct, kPrevious, kKeepsXZW, true},
        {"a write that keeps x",
         [](COrvLIRInstructionList& list) {
             auto& write = AppendALU(list, ParallelOp::FMUL, kLink, {kP, kP});
             write.Destination().WriteMask = kMaskY;
             write.AddImplicitSourcesForPartialWrites();
             // Only y of kLink is new, so the x that the first sum reads is still x of kProduct.
             write.Source(2).Values = {kProduct};
         },
         {},
         kProduct,
         kPrevious,
         kKeepsXZW,
         true},
        {"a swizzling move",
         [](COrvLIRInstructionList& list) {
             // Through yxwz, y of kLink is x of kProduct. The first sum reads yyyy into x and so
             // arrives at x of the product, which is in place. The same yyyy behind a plain copy
             // brings y into x, and that row must not merge.
             AppendALU(list, ParallelOp::FMOV, kLink, {kProduct}).Source().Swizzle = "yxwz";
         },
         "yyyy", kProduct, kPrevious, kKeepsXZW, true},
        {"another channel", copy, "yyyy", kProduct, kPrevious, kKeepsXZW, false},
        {"another product",
         [](COrvLIRInstructionList& list) {
             AppendALU(list, ParallelOp::FMUL, kLink, {kP, kP});
         },
         {},
         kProduct,
         kPrevious,
         kKeepsXZW,
         false},
        {"the first sum's kept channel", copy, {}, kFirst, kProduct, kKeepsZW, true},
        {"without keeping the first sum", copy, {}, kProduct, kPrevious, kKeepsZW, false},
    };
    // The first and last rows differ only in SecondKeeps: once the second sum no longer keeps the
    // x of the first, the two are not parts of one result and stay apart.
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        Write([&](COrvLIRInstructionList& list) {
            AppendALU(list, ParallelOp::FMUL, kProduct, {kP, kQ});
            row.WriteLink(list);
            auto& first = AppendALU(list, ParallelOp::FADD, kFirst, {kLink, kQ});
            first.Source(0).Swizzle = row.FirstRead;
            first.Destination().WriteMask = kMaskX;
            first.AddImplicitSourcesForPartialWrites();
            first.Source(2).Values = {row.FirstKeeps};
            auto& second = AppendALU(list, ParallelOp::FADD, kSecond, {row.SecondReads, kQ});
            second.Destination().WriteMask = kMaskY;
            second.AddImplicitSourcesForPartialWrites();
            second.Source(2).Values = {kFirst};
            second.Source(2).PreservedChannels = row.SecondKeeps;
            Use(list, kSecond);
        });
        COrvLIRInstruction& first = DefinerOf(kFirst);
        const bool merges = MergePartialWrites(first, Kernel().ValueTable());
        EXPECT_EQ(merges, row.Merges);
        const COrvLIRInstruction& second = DefinerOf(kSecond);
        if (!merges) {
            EXPECT_EQ(second.Source(0).Value(), row.SecondReads);
            continue;
        }
        EXPECT_EQ(second.Destination().EffectiveMask(), kMaskXY);
        EXPECT_EQ(second.Source(0).Values, CValueList{kProduct});
        EXPECT_EQ(second.Source(0).Swizzle, SILSwizzle());
        EXPECT_EQ(second.Source(1).Values, CValueList{kQ});
        EXPECT_EQ(second.Source(2).Values, CValueList{row.FirstKeeps});
        EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(kProduct, second));
        // The second sum read kFirst for its kept channels, so a merge has to drop that use as
        // well as add the one of kProduct.
        EXPECT_FALSE(Kernel().ValueTable().ContainsInstruction(kFirst, second));
    }
}

TEST_F(PartialWrites, WritesThatOverlapDifferOrAreReadElsewhereStay)
{
    const auto tryMerge = [&](const std::function<void(COrvLIRInstructionList&)>& write) {
        Write(write);
        return MergePartialWrites(DefinerOf(kFirst), Kernel().ValueTable());
    };
    // Both moves write y, so the later one replaces part of the earlier instead of adding to it.
    EXPECT_FALSE(tryMerge([](COrvLIRInstructionList& list) {
        PartialMove(list, kFirst, kP, kMaskXY, kPrevious);
        PartialMove(list, kSecond, kP, kMaskY, kFirst);
        Use(list, kSecond);
    }));
    // The channels are disjoint, but one instruction cannot read kP for x and kQ for y through a
    // single operand.
    EXPECT_FALSE(tryMerge([](COrvLIRInstructionList& list) {
        PartialMove(list, kFirst, kP, kMaskX, kPrevious);
        PartialMove(list, kSecond, kQ, kMaskY, kFirst);
        Use(list, kSecond);
    }));
    // The extra reader needs kFirst as it was before y was written, so the first move cannot
    // disappear.
    EXPECT_FALSE(tryMerge([](COrvLIRInstructionList& list) {
        PartialMove(list, kFirst, kP, kMaskX, kPrevious);
        PartialMove(list, kSecond, kP, kMaskY, kFirst);
        Use(list, kFirst);
        Use(list, kSecond);
    }));
    // Selections of the same operands by other flags, or by other channels of one flag.
    constexpr ValueNumber kFlag = 30;
    // Of these rows, only the one where both selections have the same flag value and the same flag
    // swizzle merges.
    for (const auto& [secondFlag, secondSwizzle, merges] :
         {std::tuple{kFlag, SILSwizzle(), true}, std::tuple{kFlag + 1, SILSwizzle(), false},
          std::tuple{kFlag, SILSwizzle("yyyy"), false}}) {
        EXPECT_EQ(tryMerge([&](COrvLIRInstructionList& list) {
                      for (const auto& [to, mask, previous, flag, swizzle] :
                           {std::tuple{kFirst, kMaskX, kPrevious, kFlag, SILSwizzle()},
                            std::tuple{kSecond, kMaskY, kFirst, secondFlag, secondSwizzle}}) {
                          auto& select = AppendALU(list, ParallelOp::FSEL, to, {kP, kQ});
                          // The flag is held apart from the numbered sources, so the kept value of
                          // a selection is still Source(2).
                          select.FlagSource().Values = {flag};
                          select.FlagSource().Swizzle = swizzle;
                          select.Destination().WriteMask = mask;
                          select.AddImplicitSourcesForPartialWrites();
                          select.Source(2).Values = {previous};
                      }
                      Use(list, kSecond);
                  }),
                  merges);
    }
}

} // namespace
} // namespace Orrin3D::Tests
