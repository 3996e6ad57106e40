/*
 * Appends short runs of LIR instructions to `list` with registers and flags chosen by hand, emits
 * them for the generation under test, and compares the outcome with values worked out from the
 * starting contents. Move, Branch, Label and CopyOneOfTwo build the program. Run then takes the
 * dispatch mask and the registers to preset, and Dwords reads registers back. A register that no
 * test presets is expected to hold Initial(register, element), which grows by one per dword and by
 * eight per register, so a value tells where it came from. Tests about encodings or refusals call
 * Emit instead, or look at `code` and `messages`, and those with several programs call Restart
 * between them.
 */
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/kernel_trace.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/function.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/flow/synchronisation.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

namespace Orrin3D::Tests {
namespace {

using enum DataMovementOp;
using testing::Each;
using testing::ElementsAre;

class CommonEmission : public CEmissionFixture {
protected:
    // A message's header is r0. The result, if there is one, comes first among the operands.
    COrvCommonDataMovementInstruction& Move(DataMovementOp opcode, uint32_t width, uint32_t size,
                                            std::vector<ValueNumber> operands, uint32_t literal = 0,
                                            const SDataMovementShape& shape = {})
    {
        // The settings of `code` that matter here, HalfRegisters above all, must be in place
        // before this call, since the end of the register block is read from them below.
        auto& move = list.Append(CreateDataMovementInstruction(lir, opcode, width, size, shape));
        auto next = operands.begin();
        // An operand is used up for the result only if the opcode has one, as a flag or as a
        // register. The list must therefore hold exactly what the opcode consumes: a missing
        // number would read past its end.
        if (move.CountNonFixedDestinations() + move.GetFlagDestinationCount() > 0) {
            (move.GetFlagDestinationCount() > 0 ? move.FlagDestination() : move.Destination()).SetConsecutive(*next++);
        }
        // Flag sources stand in for the ordinary ones when there are any. The header is recognised
        // by its address as the first source and takes register 0 without using up an operand, so
        // callers list only the address and data registers.
        for (SLIRSource& source : move.GetFlagSourceCount() > 0 ? move.FlagSources() : move.Sources()) {
            source.SetConsecutive(move.UsesMessageRegisters() && &source == &move.Source() ? 0 : *next++);
        }
        move.RecordSourceLiteral(0, literal);
        move.Message().Registers[0] = 2;
        // The block ends with the last register, so that a message that outgrows it faults.
        ValueNumber payload = (code.HalfRegisters ? 256 : 128) - move.Message().Length;
        // A message of two registers starts at 126, or at 254 when values are half registers, and
        // so ends exactly at the last one.
        move.AssignDestinationValues(payload);
        return move;
    }

    // For plain branches the two literals are label numbers. The comparing branches replace them
    // afterwards: an immediate takes literal 0 and pushes the label to literal 1, otherwise the
    // label stays in literal 0.
    COrvLIRFlowControlInstruction& Branch(FlowOp opcode, uint32_t first = 0, uint32_t second = 0)
    {
        auto& branch = list.Append(CreateFlowControlInstruction(lir, opcode, 8, 1));
        branch.RecordSourceLiteral(0, first);
        branch.RecordSourceLiteral(1, second);
        return branch;
    }

    void Label(uint32_t label) { list.Append(CreateLabelInstruction(lir, label)); }

    // The body of an if that jumps to label 1: r10 gets r20 where the if holds, and r30 elsewhere.
    void CopyOneOfTwo()
    {
        // The caller has already appended the if, with label 1 as the place for channels that
        // fail. Both sides write the same r10, so each lane shows which side it ran, and a lane
        // that ran both would end with r30.
        Move(COPYREG, 8, 1, {10, 20});
        Branch(FlowOp::ELSE, 2);
        Label(1);
        Move(COPYREG, 8, 1, {10, 30});
        Label(2);
        Branch(FlowOp::ENDIF, 3);
        Label(3);
    }

    // Gives the immediate field of each send in the order of emission, which lets a test check the
    // number, order and encoding of messages without running them.
    std::vector<uint32_t> Descriptors() const
    {
        std::vector<uint32_t> descriptors;
        for (const SEUInstruction& instruction : code.GetInstructions()) {
            if (IsSend(instruction.GetOpcode())) {
                descriptors.push_back(instruction.Get(EUField::Immediate));
            }
        }
        return descriptors;
    }
};

INSTANTIATE_TEST_SUITE_P(, CommonEmission, kAllGenerations);

TEST_P(CommonEmission, CopiesSurviveOverlapAndBroadcastInPlace)
{
    // r10 to r12 go to r11 to r13, so copying upwards would overwrite r11 before it is read. The
    // next copy, from r21 to r20, overlaps the other way and would fail if copied downwards. One
    // fixed order cannot satisfy both.
    Move(COPYREG, 8, 3, {11, 10});
    Move(COPYREG, 8, 3, {20, 21});
    Move(COPYREG, 16, 4, {30, 40});
    // The source is the single element r50.3, which lies within the sixteen dwords that the copy
    // itself writes.
    Move(COPYREG, 16, 2, {50, 50}).SetSourceFixedRegister(0, 50, 3);
    // A copy of width 1 moves one dword, so r60.1 must keep its starting value.
    Move(COPYREG, 1, 1, {60, 61});
    Run({.DispatchMask = 0xFFFF});
    EXPECT_EQ(Dwords(11, 24), Sequence(Initial(10), 24));
    EXPECT_EQ(Dwords(20, 24), Sequence(Initial(21), 24));
    EXPECT_EQ(Dwords(30, 32), Sequence(Initial(40), 32));
    EXPECT_THAT(Dwords(50, 16), Each(Initial(50, 3)));
    EXPECT_THAT(Dwords(60, 2), ElementsAre(Initial(61), Initial(60, 1)));
}

TEST_P(CommonEmission, FlagsRoundTripThroughRegisters)
{
    Move(REGTOFLAG, 8, 1, {0, 10});
    Move(COPYFLAG, 8, 1, {1, 0});
    Move(FLAGTOREG, 8, 1, {11, 1});
    // Flag 0 is reused here after its first value has gone on to flag 1 and r11. Mask 0x7E enables
    // channels 1 to 6, so the flag should read 0, 1, 1, 1, 1, 1, 1, 0.
    Move(ACTIVE_CHANNEL_MASK, 8, 1, {0});
    // Without NoMask the disabled channels 0 and 7 would not be written, and r12 would keep its
    // starting values there instead of the expected zeros.
    Move(FLAGTOREG, 8, 1, {12, 0}).Flags().NoMask = true;
    Run({.DispatchMask = 0x7E}, {{10, {0, 5, 0, 0, 9, 9, 0, 0}}});
    // Only channels 1 to 6 are compared, as the others never ran. Any nonzero dword counts as set:
    // 5 and 9 both come back as 1.
    EXPECT_THAT(Dwords(11, 6, 1), ElementsAre(1, 0, 0, 1, 1, 0));
    EXPECT_THAT(Dwords(12), ElementsAre(0, 1, 1, 1, 1, 1, 1, 0));
}

// A flag joined into place travels through a register; the compares that write a flag switch threads exactly where
// the platform asks for it.
TEST_P(CommonEmission, AJoinedFlagArrivesAndFlagWritesSwitchThreadsWhereAsked)
{
    for (const bool asks : {false, true}) {
        Restart();
        // The workaround is forced both ways, whatever the generation's own setting, so each
        // generation covers both encodings.
        adapter.Set(Platform::Workaround::ThreadSwitchOnFlagWrite, asks);
        Move(REGTOFLAG, 16, 2, {0, 10});
        // The first flag goes from f0.0 to f0.1; the second is already where it belongs.
        auto& join = list.Append(CreateJoinInstruction(lir, JoinOp::JOINFLAG, 16, 1, 2));
        join.FlagSource(0).SetConsecutive(0);
        join.FlagSource(1).SetConsecutive(1);
        join.FlagDestination().Values = {1, 1};
        // This is the register offered for the journey between flags; r30 lies clear of the inputs
        // in r10 and r11 and of the result in r20.
        ValueNumber work = 30;
        join.AssignDestinationValues(work);
        Move(FLAGTOREG, 16, 2, {20, 1}).Flags().NoMask = true;
        Move(ACTIVE_CHANNEL_MASK, 8, 1, {0});
        Run({.DispatchMask = 0xFFFF}, {{10, {0, 7, 0, 0, 1, 0, 0, 0}}, {11, {0, 0, 0, 0, 0, 0, 0, 2}}});
        EXPECT_THAT(Dwords(20, 16), ElementsAre(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));

        // Three instructions in the list write a flag: the conversion, the join and the channel
        // mask. The check wants exactly three compares, all with the same thread control, so an
        // extra or missing compare fails as well.
        std::vector<uint32_t> switches;
        for (const SEUInstruction& instruction : code.GetInstructions()) {
            if (instruction.GetOpcode() == EUOpcode::Cmp) {
                switches.push_back(instruction.Get(EUField::ThreadControl));
            }
        }
        const uint32_t expected = asks ? 2 : 0;
        EXPECT_THAT(switches, ElementsAre(expected, expected, expected)) << "asked: " << asks;
    }
    Restart();
    list.Append(CreateJoinInstruction(lir, JoinOp::JOINFLAG, 8, 1, 2));
    EXPECT_EQ(Emit(), Status::Failed) << "a joined flag is sixteen channels wide";
}

TEST_P(CommonEmission, TheRampsHalvesFollowTheirOwnChannels)
{
    // Each channel receives its own number. Channels 8 to 15 lie in r11 and must get 8 to 15, not
    // a second 0 to 7. The mask turns off channels 0 to 3, so only the twelve dwords from element
    // 4 on are compared.
    Move(IRAMP_I, 16, 2, {10});
    Run({.DispatchMask = 0xFFF0});
    EXPECT_EQ(Dwords(10, 12, 4), Sequence(4, 12));
}

TEST_P(CommonEmission, PackingMovesEachChannelsOwnBytes)
{
    // The first source gives the lowest byte. r10, r12, r14 and r16 start at 0x50, 0x60, 0x70 and
    // 0x80, so channel 0 becomes 0x80706050 and channel 15 becomes 0x8F7F6F5F.
    Move(BYTEPACK, 16, 2, {20, 10, 12, 14, 16});
    // Takes the third byte of what was just packed into r20, so it has to follow the pack.
    // Channels 0 to 3 give 0x70 to 0x73.
    Move(BYTEUNPACK2, 4, 1, {30, 20});
    Move(INTERLEAVEWORDS, 16, 2, {40, 10, 12});
    Run({.DispatchMask = 0xFFFF}, {{30, {0, 0, 0, 0}}});
    for (uint32_t channel = 0; channel < 16; ++channel) {
        EXPECT_EQ(Dwords(20, 16)[channel], 0x80706050 + 0x01010101 * channel);
        // The low words are laid side by side, the first source below: channel 0 gives 0x00600050.
        EXPECT_EQ(Dwords(40, 16)[channel], Initial(10, channel) | Initial(12, channel) << 16);
    }
    EXPECT_EQ(Dwords(30, 4), Sequence(0x70, 4));
}

TEST_P(CommonEmission, PackingUnpackingAndReplicationKeepEachChannelsBytes)
{
    const auto lanes = [](uint32_t count, auto value) {
        std::vector<uint32_t> words(count);
        for (uint32_t lane = 0; lane < count; ++lane) {
            words[lane] = value(lane);
        }
        return words;
    };
    // All four bytes differ within a lane and between lanes, so a wrong byte or a wrong lane
    // shows. Lane 7 holds 0x4B3A2918.
    const std::vector<uint32_t> bytes = lanes(8, [](uint32_t lane) { return 0x44332211 + 0x01010101 * lane; });
    // The upper half 0xBBBB must disappear when SHORTPACK takes the low word; it is there to
    // betray a pack that takes the wrong half.
    const std::vector<uint32_t> words = lanes(8, [](uint32_t lane) { return 0xBBBB0000 + 0x10 * lane; });
    const struct {
        DataMovementOp Opcode;
        uint32_t Byte; // the first byte of each dword that is taken
        uint32_t Width;
    } unpacks[] = {
        {BYTEUNPACK0, 0, 1}, {BYTEUNPACK1, 1, 1}, {BYTEUNPACK3, 3, 1}, {SHORTUNPACK0, 0, 2}, {SHORTUNPACK1, 2, 2}};
    for (uint32_t i = 0; i < std::size(unpacks); ++i) {
        Move(unpacks[i].Opcode, 8, 1, {20 + i, 10});
    }
    Move(SHORTPACK, 8, 1, {30, 10, 11});
    Move(REPLICATECOMPONENT, 16, 2, {40, 12});
    Move(REPLICATEVECTOR, 8, 1, {42, 13});
    std::map<uint32_t, std::vector<uint32_t>> presets = {{10, bytes}, {11, words}};
    for (uint32_t i = 0; i < std::size(unpacks); ++i) {
        presets[20 + i] = std::vector<uint32_t>(8, 0xFFFFFFFF); // the unpacked part clears the bytes above it
    }
    Run({.DispatchMask = 0xFFFF}, presets);
    for (uint32_t i = 0; i < std::size(unpacks); ++i) {
        const auto& unpack = unpacks[i];
        const uint32_t mask = unpack.Width == 1 ? 0xFF : 0xFFFF;
        // For example, SHORTUNPACK1 starts at byte 2, so lane 0 is 0x44332211 >> 16 & 0xFFFF, or
        // 0x4433.
        EXPECT_EQ(Dwords(20 + i), lanes(8, [&](uint32_t lane) { return bytes[lane] >> 8 * unpack.Byte & mask; })) << i;
    }
    // Lane 1 joins 0x2312 from r10 with 0x0010 from r11 into 0x00102312.
    EXPECT_EQ(Dwords(30), lanes(8, [&](uint32_t lane) { return (bytes[lane] & 0xFFFF) | words[lane] << 16; }));
    EXPECT_THAT(Dwords(40, 16), Each(Initial(12)));
    // The first four elements repeat across the register, so lane 5 gets r13.1.
    EXPECT_EQ(Dwords(42), lanes(8, [](uint32_t lane) { return Initial(13, lane % 4); }));
}

TEST_P(CommonEmission, MasksAndBitsBecomeFlags)
{
    // The mask is read from the last dword of r10, its low word only, and inverted: 0xF0F0 becomes
    // 0x0F0F. REGBITSTOFLAG below differs on both points, as it takes the first dword of its
    // register and keeps the bits as they are.
    Move(MASKTOFLAG, 1, 1, {0, 10});
    Move(FLAGTOREG, 16, 2, {20, 0}).Flags().NoMask = true;
    Move(REGBITSTOFLAG, 1, 1, {1, 11});
    Move(FLAGTOREG, 16, 2, {22, 1}).Flags().NoMask = true;
    Run({.DispatchMask = 0xFFFF}, {{10, {0, 0, 0, 0, 0, 0, 0, 0xABCDF0F0}}, {11, {0x1234}}});
    const auto bitsOf = [](uint32_t word) {
        std::vector<uint32_t> bits(16);
        for (uint32_t lane = 0; lane < 16; ++lane) {
            bits[lane] = word >> lane & 1;
        }
        return bits;
    };
    EXPECT_EQ(Dwords(20, 16), bitsOf(0x0F0F)) << "the pixels that the mask leaves out";
    EXPECT_EQ(Dwords(22, 16), bitsOf(0x1234));
}

TEST_P(CommonEmission, SplitsAndJoinsMoveWhatIsOutOfPlace)
{
    // The lower half of r10 and r11 stays in r10 and the upper half moves to r20. The join then
    // leaves r30 alone and moves r20 to r31, so r31 ends with the contents of r11.
    auto& split = list.Append(CreateSplitInstruction(lir, SplitOp::SIMDSPLITREG, 16, 2, 1));
    split.SetSource(0, 10);
    split.SetDestination(0, 10);
    split.SetDestination(1, 20);
    auto& join = list.Append(CreateJoinInstruction(lir, JoinOp::JOINREG, 16, 1, 2));
    join.SetSource(0, 30);
    join.SetSource(1, 20);
    join.SetDestination(0, 30);
    // Only channels 8 to 15 run. The halves that move belong to them, so a move that followed the
    // mask of the lower eight would leave r31 unchanged.
    Run({.DispatchMask = 0xFF00});
    EXPECT_EQ(Dwords(31), Sequence(Initial(11)));
    // One move for the split and one for the join; the halves already in place cost nothing.
    EXPECT_EQ(code.GetInstructionCount(), 2u);
}

TEST_P(CommonEmission, ConstantLoadsFetchTheirRows)
{
    // The literal counts rows of four dwords, so row 5 of surface 1 begins at dword 20. Size 3
    // fills three registers, or 24 dwords.
    Move(LOADBLOCKCONSTANT_I, 8, 3, {10}, 5).Attributes().SurfaceIndex = 1;
    Move(LOADDUALCONSTANT_I, 8, 1, {13}, 7);
    // Three parts add up to the address: the channel's own dword index, 20 in channel 0, the
    // constant offset of 3 dwords, and the literal 2 in rows of four dwords. Together that is 20 +
    // 3 + 8 = 31.
    Move(LOADSCATTEREDCONSTANT, 16, 2, {14, 6}, 2).Attributes().ConstantOffset = 3;
    // Sizes 3 and 4 are both loaded, through each path that the generation has. Results lie four
    // registers apart, so the larger size still fits.
    std::vector<std::pair<DataMovementOp, uint32_t>> indexed = {{LOADDUALCONSTANT, 3}, {LOADDUALCONSTANT, 4}};
    if (!IsWelk()) {
        indexed.insert(indexed.end(), {{LOADDUALCONSTANT_SAMPLER, 3}, {LOADDUALCONSTANT_SAMPLER, 4}});
    }
    for (uint32_t load = 0; load < indexed.size(); ++load) {
        auto& move = Move(indexed[load].first, 8, indexed[load].second, {20 + 4 * load, 5}, 1);
        // Each half of the register takes its index from its own y component: element 1 holds 2
        // and element 5 holds 9. With the literal 1 added, the lower half reads from row 3 and the
        // upper half from row 10.
        move.Source(move.GetAddressSource()).Swizzle = "y";
    }
    Run({.DispatchMask = 0xFFFF}, {{5, {0, 2, 0, 0, 0, 9, 0, 0}}, {6, Sequence(20, 16)}});

    EXPECT_EQ(Dwords(10, 24), Sequence(Constant(1, 20), 24));
    EXPECT_EQ(Dwords(13, 4, 4), Sequence(Constant(0, 28), 4));
    EXPECT_EQ(Dwords(14, 16), Sequence(Constant(0, 31), 16));
    for (uint32_t load = 0; load < indexed.size(); ++load) {
        for (uint32_t row = 0; row < indexed[load].second; ++row) {
            EXPECT_EQ(Dwords(20 + 4 * load + row, 4), Sequence(Constant(0, 4 * (3 + row)), 4)) << load;
            EXPECT_EQ(Dwords(20 + 4 * load + row, 4, 4), Sequence(Constant(0, 4 * (10 + row)), 4)) << load;
        }
    }
}

// The element comes from the first channel of the index and goes into the header; at width 4 the result is a half
// register, and the payload block of a single row is the header's register alone.
TEST_P(CommonEmission, ABlockConstantLoadReadsTheRowOfItsIndex)
{
    for (const bool halves : {false, true}) {
        Restart();
        code.HalfRegisters = halves;
        // In halves, value 61 is the upper half of r30 and value 11 the upper half of r5.
        const ValueNumber result = halves ? 61 : 30, index = halves ? 11 : 5;
        Move(LOADBLOCKCONSTANT, halves ? 4 : 8, 1, {result, index}, 2);
        // The index 3 is preset in elements 0 and 4, the first channel of r5 and that of its upper
        // half. Either way the row is 3 + 2 = 5, which starts at dword 20.
        Run({.DispatchMask = halves ? 0x0Fu : 0xFFu, .ChannelParallel = true}, {{5, {3, 0, 0, 0, 3}}});
        EXPECT_EQ(Dwords(30, 4, halves ? 4 : 0), Sequence(Constant(0, 20), 4)) << "width " << (halves ? 4 : 8);
        if (!IsWelk()) {
            EXPECT_EQ(list.GetFirst()->Destinations().back().Size(), 2u) << "header and element, in values";
        }
    }
}

// Thirty-two channels read through the same sixteen-channel message, whose answer fills two registers.
TEST_P(CommonEmission, AScatteredConstantLoadOfThirtyTwoChannelsIsOneOfSixteen)
{
    std::vector<std::vector<uint32_t>> words;
    // Nothing is run. All words of the emitted instructions are compared, so even a difference in
    // execution size or message length between the two widths would show.
    for (const uint32_t width : {16u, 32u}) {
        Restart();
        Move(LOADSCATTEREDCONSTANT, width, 2, {14, 6}, 2).Attributes().ConstantOffset = 3;
        ASSERT_EQ(Emit(), Status::Success) << width;
        std::vector<uint32_t>& emitted = words.emplace_back();
        for (const SEUInstruction& instruction : code.GetInstructions()) {
            emitted.insert(emitted.end(), std::begin(instruction.Words), std::end(instruction.Words));
        }
    }
    EXPECT_EQ(words[1], words[0]);
}

TEST_P(CommonEmission, SpillsOfOddSizesTouchNeitherNeighbouringSlotsNorRegisters)
{
    // Slot 5 directly follows the three slots 2 to 4 of the next spill. Were that spill rounded up
    // to four registers, r13 would land here, and the last fill would bring it to r43 in place of
    // r20.
    Move(WRITEBLOCKSCRATCHREG_SPILL_I, 8, 1, {20}, 5);
    Move(WRITEBLOCKSCRATCHREG_SPILL_I, 16, 3, {10}, 2);
    // Filling three registers must leave r33 alone, which a fill rounded up to four would
    // overwrite.
    Move(READBLOCKSCRATCHREG_FILL_I, 16, 3, {30}, 2);
    Move(READSCATTEREDSCRATCHREG_FILL_I, 16, 4, {40}, 2);
    Run({.DispatchMask = 0xFFFF});
    EXPECT_EQ(Dwords(30, 24), Sequence(Initial(10), 24));
    EXPECT_EQ(Dwords(33), Sequence(Initial(33)));
    EXPECT_EQ(Dwords(40, 24), Sequence(Initial(10), 24));
    EXPECT_EQ(Dwords(43), Sequence(Initial(20)));
}

// Seven registers go out in messages of four, two and one, each behind its header, at the blocks where they belong.
// The moves of two registers take sixteen channels, so all must run.
TEST_P(CommonEmission, ABlockWriteGoesInChunksOfFourTwoAndOne)
{
    // The seven registers occupy slots 2 to 8. The reads fetch four of them from slot 2 and the
    // other three from slot 6, so they cross the boundaries of the chunks.
    Move(WRITEBLOCKSCRATCHREG_I, 8, 7, {10}, 2).Flags().NoMask = true;
    Move(READBLOCKSCRATCHREG_FILL_I, 8, 4, {30}, 2);
    Move(READBLOCKSCRATCHREG_FILL_I, 8, 3, {34}, 6);
    Run({.DispatchMask = 0xFF});
    ASSERT_GE(messages.size(), 3u);
    std::vector<uint32_t> lengths, offsets;
    for (uint32_t i = 0; i < 3; ++i) {
        lengths.push_back(messages[i].Length());
        // Offsets are taken relative to the first message, which removes the slot and any base
        // from the comparison.
        offsets.push_back(messages[i].In(0, 2).Dword() - messages[0].In(0, 2).Dword());
    }
    EXPECT_THAT(lengths, ElementsAre(5, 3, 2));
    // The starts 4 and 6 satisfy 6 x 2 = 4 x 3 in whatever unit the header counts. Offsets that
    // were all zero would pass too, hence the check below.
    EXPECT_EQ(offsets[2] * 2, offsets[1] * 3) << "the chunks start at registers 0, 4 and 6";
    EXPECT_NE(offsets[1], 0u);
    EXPECT_EQ(Dwords(30, 56), Sequence(Initial(10), 56));
}

// Slot 1 of a thread whose part of the shared surface begins four blocks in: the block write and both reads meet at
// dword 24, and the offset register is left as it was.
TEST_P(CommonEmission, TheSharedScratchSurfaceTakesEachThreadsOffset)
{
    constexpr uint32_t kOffset = 5, kSlot = 1;
    Move(WRITEBLOCKSCRATCHREG_SPILL_SSS_I, 8, 1, {10, kOffset}, kSlot);
    Move(READBLOCKSCRATCHREG_FILL_SSS_I, 8, 1, {30, kOffset}, kSlot);
    Move(READSCATTEREDSCRATCHREG_FILL_SSS_I, 8, 1, {40, kOffset}, kSlot);
    Run({.DispatchMask = 0xFF}, {{kOffset, {4}}});
    const std::vector<uint32_t>& shared = memory[code.GetScratchBindingTableIndex()];
    // The thread's offset is 4 blocks of four dwords and a slot is eight dwords: 4 x 4 + 1 x 8 =
    // 24.
    EXPECT_EQ(std::vector(shared.begin() + 24, shared.begin() + 32), Sequence(Initial(10)));
    EXPECT_EQ(Dwords(30), Sequence(Initial(10)));
    EXPECT_EQ(Dwords(40), Sequence(Initial(10)));
    EXPECT_EQ(Dwords(kOffset, 1)[0], 4u);
}

TEST_P(CommonEmission, HalfRegistersGoToScratchAndBack)
{
    code.HalfRegisters = true;
    // Value 21 is the upper half of r10 and value 40 the lower half of r20. The upper half of r20
    // is checked later to be untouched.
    Move(WRITEBLOCKSCRATCHREG_SPILL_I, 4, 1, {21}, 3);
    Move(READBLOCKSCRATCHREG_FILL_I, 4, 1, {40}, 3);
    // The address comes first and the data second. Value 10 is the lower half of r5, which holds
    // 2, so with the literal 4 the upper half of r11 goes to slot 6, where the next two reads
    // look.
    Move(WRITEDUALSCRATCHREG, 4, 1, {10, 23}, 4);
    Move(READDUALSCRATCHREG_I, 4, 2, {60}, 6);
    // A header and an address are two registers, however few the values read.
    Move(READDUALSCRATCHREG_I, 4, 1, {70}, 6);
    Run({.DispatchMask = 0x0F, .ChannelParallel = true}, {{5, {2, 2, 2, 2}}});
    EXPECT_EQ(Dwords(20, 4), Sequence(Initial(10, 4), 4));
    EXPECT_EQ(Dwords(20, 4, 4), Sequence(Initial(20, 4), 4));
    EXPECT_EQ(Dwords(30, 4), Sequence(Initial(11, 4), 4));
    EXPECT_EQ(Dwords(35, 4), Sequence(Initial(11, 4), 4));
}

TEST_P(CommonEmission, IndexedScratchAccessesAgreeWithBlockOnes)
{
    // Stores r10 to r16 in slots 1 to 7, which the dual and block reads below address through
    // registers.
    Move(WRITEBLOCKSCRATCHREG_I, 8, 7, {10}, 1);
    // The index counts rows of four dwords and the literal whole registers. The lower half reads
    // at 4 x 4 + 8 = 24, the start of r12. The upper half's 12 x 4 + 8 = 56 is the start of r16,
    // and it takes the second row there, r16.4 on.
    Move(READDUALSCRATCHREG, 8, 1, {20, 5}, 1);
    // The index in r6 runs backwards and that of the read in r7 forwards, so the register comes
    // back reversed: element 0 holds r30.7.
    Move(WRITESCATTEREDSCRATCHREG, 8, 1, {6, 30}, 9);
    Move(READSCATTEREDSCRATCHREG, 8, 1, {21, 7}, 9);
    // Ten rows of four dwords lead to dword 40, which is slot 5 and holds r14.
    Move(READBLOCKSCRATCHREG, 8, 2, {22, 8});
    Run({.DispatchMask = 0xFFFF}, {{5, {4, 0, 0, 0, 12}}, {6, {7, 6, 5, 4, 3, 2, 1, 0}}, {7, Sequence(0)}, {8, {10}}});
    EXPECT_EQ(Dwords(20, 4), Sequence(Initial(12), 4));
    EXPECT_EQ(Dwords(20, 4, 4), Sequence(Initial(16, 4), 4));
    EXPECT_THAT(Dwords(21, 2), ElementsAre(Initial(30, 7), Initial(30, 6)));
    EXPECT_EQ(Dwords(22, 16), Sequence(Initial(14), 16));
}

TEST_P(CommonEmission, BranchesSendEachChannelItsOwnWay)
{
    Move(REGTOFLAG, 8, 1, {0, 5});
    Branch(FlowOp::IF_F, 1, 2);
    CopyOneOfTwo();

    // A channel leaves the loop after as many rounds as it takes a one to shift down to r6.
    Branch(FlowOp::LOOP);
    Label(4);
    Move(REGTOFLAG, 8, 1, {1, 6});
    Branch(FlowOp::BREAK_F, 5, 5).FlagSource().SetConsecutive(1);
    Move(COPYREG, 8, 2, {6, 7});
    Move(COPYREG, 8, 2, {40, 41});
    Branch(FlowOp::ENDLOOP, 4);
    Label(5);
    Run({.DispatchMask = 0x07}, {{5, {1, 0, 1}}, {6, {1, 0, 0}}, {7, {1, 1, 0}}, {8, {1, 1, 1}}});
    EXPECT_THAT(Dwords(10, 3), ElementsAre(Initial(20, 0), Initial(30, 1), Initial(20, 2)));
    EXPECT_THAT(Dwords(40, 3), ElementsAre(Initial(40, 0), Initial(41, 1), Initial(42, 2)));
}

// Tests declared under this name run for Welk alone. Those declared under CommonEmission are not
// repeated for it.
class WelkEmission : public CommonEmission {};
INSTANTIATE_TEST_SUITE_P(, WelkEmission, testing::Values(Platform::Generation::Welk));

// Welk's branches compare for themselves.
TEST_P(WelkEmission, BranchesThatCompareTakeEachChannelsOwnWay)
{
    using enum LIRCondition;
    // The pairs separate signed from unsigned order: in lane 3, 0xFFFFFFFE is below 2 when signed
    // and above it when unsigned, and lane 7 turns the other way. Lanes 1 and 6 hold equal values,
    // for the conditions that include or exclude equality.
    const std::vector<uint32_t> a = {0, 1, 2, 0xFFFFFFFE, 5, 0x80000000, 3, 2};
    const std::vector<uint32_t> b = {1, 1, 1, 2, 9, 0, 3, 0xFFFFFFFF};
    // The word is read as a signed integer, so 0xFFFFFFFE becomes -2.0. All values used here
    // convert exactly, which lets the float rows be judged by integer comparison.
    const auto asFloat = [](uint32_t x) {
        return std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(x)));
    };
    std::vector<uint32_t> fa(8), fb(8);
    std::ranges::transform(a, fa.begin(), asFloat);
    std::ranges::transform(b, fb.begin(), asFloat);
    const auto signedly = [](uint32_t x) { return static_cast<int32_t>(x); };
    // Each row pairs an opcode and condition with a plain C++ predicate that serves as the
    // reference. The while and for opcodes run over the same two-sided body as the ifs.
    const struct {
        FlowOp Opcode;
        LIRCondition Condition;
        std::optional<uint32_t> Immediate; // in place of the second source
        std::function<bool(uint32_t, uint32_t)> Holds;
    } cases[] = {
        {FlowOp::IF_ICMP, Less, {}, [&](uint32_t x, uint32_t y) { return signedly(x) < signedly(y); }},
        {FlowOp::IF_UCMP, Less, {}, [](uint32_t x, uint32_t y) { return x < y; }},
        {FlowOp::IF_FCMP, GreaterEqual, {}, [&](uint32_t x, uint32_t y) { return signedly(x) >= signedly(y); }},
        {FlowOp::IF_ICMP_I, NotEqual, 2, [](uint32_t x, uint32_t y) { return x != y; }},
        {FlowOp::IF_UCMP_I, Greater, 2, [](uint32_t x, uint32_t y) { return x > y; }},
        {FlowOp::IF_FCMP_I, LessEqual, asFloat(2), [&](uint32_t x, uint32_t y) { return signedly(x) <= signedly(y); }},
        {FlowOp::WHILE_ICMP_I, Equal, 2, [](uint32_t x, uint32_t y) { return x == y; }},
        {FlowOp::FOR_ICMP, Greater, {}, [&](uint32_t x, uint32_t y) { return signedly(x) > signedly(y); }},
    };
    for (const auto& row : cases) {
        auto& branch = Branch(row.Opcode);
        branch.SetCondition(row.Condition);
        branch.SetSource(0, 5);
        if (row.Immediate) {
            branch.RecordSourceLiteral(0, *row.Immediate);
            branch.RecordSourceLiteral(1, 1);
        } else {
            branch.SetSource(1, 6);
            branch.RecordSourceLiteral(0, 1);
        }
        CopyOneOfTwo();
        const bool isFloat = row.Opcode == FlowOp::IF_FCMP || row.Opcode == FlowOp::IF_FCMP_I;
        Run({.DispatchMask = 0xFF}, {{5, isFloat ? fa : a}, {6, isFloat ? fb : b}});
        const std::vector<uint32_t> taken = Dwords(10);
        for (uint32_t lane = 0; lane < 8; ++lane) {
            // The immediate of a float row holds the bits of 2.0, while the predicates compare
            // integers, so the plain 2 takes its place.
            const uint32_t other = row.Immediate ? (isFloat ? 2 : *row.Immediate) : b[lane];
            EXPECT_EQ(taken[lane], row.Holds(a[lane], other) ? Initial(20, lane) : Initial(30, lane))
                << list.GetFirst()->GetName() << " lane " << lane;
        }
        Restart();
    }
}

// A channel goes round until a zero has shifted down to r6.
TEST_P(WelkEmission, LoopsThatCompareEndWhenTheirChannelsFail)
{
    for (const FlowOp end : {FlowOp::ENDLOOP_I, FlowOp::ENDLOOP_UCMP}) {
        Branch(FlowOp::LOOP);
        Label(4);
        // The shift comes before the test, so every channel goes round at least once. After one
        // round r6 is 0 in channel 0 and 1 in the others; after the second it is 0 in those as
        // well, which leaves r40 with what r42 held.
        Move(COPYREG, 8, 2, {6, 7});
        Move(COPYREG, 8, 2, {40, 41});
        auto& loop = Branch(end);
        loop.SetCondition(LIRCondition::NotEqual);
        loop.SetSource(0, 6);
        if (end == FlowOp::ENDLOOP_I) {
            // With an immediate, the zero to compare with is literal 0 and the loop's label is
            // literal 1. The other form compares with r9, preset to zero, and keeps its label in
            // literal 0.
            loop.RecordSourceLiteral(0, 0);
            loop.RecordSourceLiteral(1, 4);
        } else {
            loop.SetSource(1, 9);
            loop.RecordSourceLiteral(0, 4);
        }
        Run({.DispatchMask = 0x07}, {{6, {1, 1, 1}}, {7, {0, 1, 1}}, {8, {0, 0, 0}}, {9, {0, 0, 0}}});
        EXPECT_THAT(Dwords(40, 3), ElementsAre(Initial(41, 0), Initial(42, 1), Initial(42, 2)))
            << list.GetLast()->GetName();
        Restart();
    }
}

TEST_P(CommonEmission, CallsReturnThroughARegisterAndThroughTheStack)
{
    constexpr uint32_t kStack = COrvLIRFunctionInstruction::kReturnStack;
    // The stack has to be set up before the nested call that uses it. A call and its return must
    // also name the same register and the same last operand: 6 and 2 for the outer pair, 5 and
    // kStack for the inner one.
    AppendFunction(FunctionOp::SETIPSTACK, 5, 10);
    AppendFunction(FunctionOp::CALL, 6, 1, 2);
    Move(COPYREG, 8, 1, {22, 21});
    // Jumps past the two subroutines, which would otherwise run again from here. It is never
    // returned from.
    AppendFunction(FunctionOp::CALL, 6, 3, 4); // to the end
    Label(1);
    AppendFunction(FunctionOp::CALL, 5, 2, kStack);
    Move(COPYREG, 8, 1, {21, 20});
    AppendFunction(FunctionOp::RET, 6, 2);
    Label(2);
    // The innermost copy must run first: r30 goes to r20 here, to r21 after the return, and to r22
    // after the outer return. A call or return that went astray would leave r22 without the
    // contents of r30.
    Move(COPYREG, 8, 1, {20, 30});
    AppendFunction(FunctionOp::RET, 5, kStack);
    Label(3);
    Run({});
    EXPECT_EQ(Dwords(22), Sequence(Initial(30)));
    EXPECT_EQ(Dwords(5, 1)[0] & 0xFFFF, 328u);
}

// A scattered load with a header sends the header and one register of offsets.
TEST_P(WelkEmission, AScatteredConstantLoadWithAHeaderIsTwoRegistersLong)
{
    Move(LOADSCATTEREDCONSTANT_I, 8, 1, {10}, 3);
    Run({.DispatchMask = 0xFF});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].HasHeader());
    EXPECT_EQ(messages[0].Length(), 2u);
    EXPECT_EQ(messages[0].ResponseLength(), 1u);
}

TEST_P(CommonEmission, WhatTheGenerationLacksIsRefused)
{
    Move(IsWelk() ? SET_RTZ : LOADSCATTEREDCONSTANT_I, 8, 1, {10});
    EXPECT_EQ(Emit(), Status::Failed);
    // A refused instruction must leave nothing behind in the code, not even a part of its
    // expansion.
    EXPECT_EQ(code.GetInstructionCount(), 0u);
}

class RyssEmission : public CommonEmission {};
INSTANTIATE_TEST_SUITE_P(, RyssEmission, testing::Values(Platform::Generation::Ryss_0, Platform::Generation::Ryss_5));

TEST_P(RyssEmission, TheFirstActiveChannelSelectsABufferWithinTheLimit)
{
    Move(REGTOFLAG, 16, 2, {0, 40});
    // Mask 0x0E00 makes channel 9 the first active one. This instruction borrows the flag set just
    // before, so the flag is read back after it: r41 holds 1, 0, 1 for channels 9 to 11, and r43
    // must show the same.
    Move(GET_ACTIVE_CHANNEL, 16, 1, {5});
    Move(FLAGTOREG, 16, 2, {42, 0});
    // Element 9 counted from r8 is r9.1, preset to 1, so the first load below reads surface 1. Its
    // literal 1 selects the row at dword 4.
    Move(GET_VALUE_FROM_ACTIVE_CHANNEL, 16, 2, {6, 8, 5});
    // r31.1 still holds its large starting value, so the second load exercises the limit and is
    // expected to read surface 2.
    Move(GET_VALUE_FROM_ACTIVE_CHANNEL, 16, 2, {7, 30, 5});
    Move(LOADBLOCKCONSTANT_I, 8, 3, {10, 6}, 1, {.DynamicSurfaceIndex = true});
    Move(LOADBLOCKCONSTANT_I, 8, 1, {13, 7}, 0, {.DynamicSurfaceIndex = true});
    Run({.DispatchMask = 0x0E00}, {{9, {0, 1}}, {41, {1, 1, 0, 1}}});
    EXPECT_EQ(Dwords(7, 1)[0], Initial(30, 9));
    EXPECT_EQ(Dwords(10, 24), Sequence(Constant(1, 4), 24));
    EXPECT_EQ(Dwords(13), Sequence(Constant(2, 0)));
    EXPECT_THAT(Dwords(43, 3, 1), ElementsAre(1, 0, 1)) << "the borrowed flag is restored";
}

// No factory makes a barrier among a counted number of threads, so it runs here alone: its header names the header
// register, the barrier that r0 gives the thread, and the count in six bits.
TEST_P(RyssEmission, ACountedBarrierNamesItsRegisterBarrierAndCount)
{
    constexpr uint32_t kThreadWord = 0xA5A5A5A5, kHeader = 20;
    auto& barrier = list.Append(lir.Create<CRyssCommonSyncInstruction>(SyncOp::SYNC_BARRIER, 8u, false));
    // The source is r5 instead of r0, so the test can choose the thread word that the barrier
    // number is taken from.
    barrier.Source().SetConsecutive(5);
    // 70 does not fit in six bits; the count that should reach the header is 70 - 64 = 6.
    barrier.RecordSourceLiteral(0, 64 + 6);
    ValueNumber header = kHeader;
    barrier.AssignDestinationValues(header);
    list.Append(CreateEndOfThreadInstruction(lir, 8)).SetSource(0, 5);
    runsToItsEnd = true;
    Run({.DispatchMask = 0xFF}, {{5, {0, 0, kThreadWord}}});
    // The four bits of the barrier lie one place higher in the thread word on the later
    // generation. The expected header word is 0x0A148C00 with a shift of 12 and 0x0D148C00 with
    // 11.
    const uint32_t shift = GetParam() == Platform::Generation::Ryss_0 ? 12 : 11;
    EXPECT_EQ(Dwords(kHeader, 1, 2)[0], (kThreadWord << shift & 0x0F000000) | kHeader << 16 | 0x8000 | 6 << 9);
    EXPECT_THAT(Descriptors(), ElementsAre(0x02008004, 0x82000010));
}

TEST_P(RyssEmission, DescriptorsOfSynchronisationAndTracing)
{
    // The three instructions ask for two, one and two messages. With one for each trace and one
    // for the end of the thread, eight descriptors are expected.
    list.Append(CreateSyncInstruction(lir, false)).Parts() = {.Barrier = true, .FenceRenderCache = true};
    list.Append(CreateSyncInstruction(lir, false)).Parts() = {.FenceDataCache = true, .FenceCommit = true};
    list.Append(CreateSyncInstruction(lir, false)).Parts() = {
        .FenceDataCache = true, .FenceRenderCache = true, .FenceCommit = true};
    list.Append(CreateKernelTraceInstruction(lir, TraceOp::PROLOGTRACE, true));
    list.Append(CreateKernelTraceInstruction(lir, TraceOp::EPILOGTRACE, false));
    list.Append(CreateEndOfThreadInstruction(lir, 8));
    ASSERT_EQ(Emit(), Status::Success);
    const bool first = GetParam() == Platform::Generation::Ryss_0;
    // Both fences of one instruction are answered. The trace's two messages end in the binding-table indices of the
    // counter and of the buffer.
    EXPECT_THAT(Descriptors(), ElementsAre(0x02008004, 0x0209C000, 0x0219E000, 0x0219E000, 0x0219E000,
                                           (first ? 0x0211B500 : 0x0210B500) + kTraceCounter,
                                           (first ? 0x06036E00 : 0x06026E00) + kTraceBuffer, 0x82000010));
}

// A surface that is chosen by a literal is clamped to the highest one, and the sum wraps within the descriptor's byte.
TEST_P(RyssEmission, ALiteralSurfaceNumberIsClampedAndWraps)
{
    code.HighestConstantBuffer = 16;
    auto& load = Move(LOADBLOCKCONSTANT_I, 8, 1, {10, 6}, 0, {.DynamicSurfaceIndex = true});
    load.Attributes().SurfaceIndex = 0xF8;
    // The literal replaces r6, given above, as the last explicit source. 300 is clamped to 16, and
    // 0xF8 + 16 = 0x108 keeps only its low byte, 0x08.
    load.SetSourceLiteral(load.GetExplicitSourceCount() - 1, 300);
    Run({.DispatchMask = 0xFF});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Descriptor & 0xFF, 0x08u);
    EXPECT_EQ(Dwords(10), Sequence(Constant(8, 0)));
}

// 1 + 2^-24 lies halfway between two floats, 1 + 3 x 2^-25 nearer the upper one. Each mode follows another, so that
// the change is seen.
TEST_P(RyssEmission, RoundingModesHoldForTheArithmeticThatFollows)
{
    constexpr float kStep = 0x1p-23f;
    const auto bitsOf = [](float x) { return std::bit_cast<uint32_t>(x); };
    const std::vector<uint32_t> a = {bitsOf(1), bitsOf(-1), bitsOf(1)};
    const std::vector<uint32_t> b = {bitsOf(0x1p-24f), bitsOf(-0x1p-24f), bitsOf(0x1.8p-24f)};
    // Every Before mode gives a different result from its Mode in at least one of the three sums,
    // so a mode change that did nothing would fail. The negative sum tells rounding towards zero
    // from rounding down: -1 against -1 - kStep.
    const struct {
        DataMovementOp Before, Mode;
        std::array<float, 3> Sums;
    } cases[] = {
        {SET_RTPI, SET_RTNE, {1, -1, 1 + kStep}},
        {SET_RTPI, SET_RTZ, {1, -1, 1}},
        {SET_RTNI, SET_RTPI, {1 + kStep, -1, 1 + kStep}},
        {SET_RTPI, SET_RTNI, {1, -1 - kStep, 1}},
    };
    for (const auto& row : cases) {
        Restart();
        Move(row.Before, 8, 1, {});
        Move(row.Mode, 8, 1, {});
        auto& add = list.Append(CreateCSALUInstruction(lir, SerialOp::FADD, 8, 1));
        add.SetSource(0, 10);
        add.SetSource(1, 11);
        add.SetDestination(0, 12);
        Run({.DispatchMask = 0xFF}, {{10, a}, {11, b}});
        EXPECT_THAT(Dwords(12, 3), ElementsAre(bitsOf(row.Sums[0]), bitsOf(row.Sums[1]), bitsOf(row.Sums[2])))
            << list.GetFirst()->GetNext()->GetName();
    }
}

// No shader asks for a trace, so it runs here alone: a slot from the counter, and the record in that slot's eight
// dwords of the trace buffer.
TEST_P(RyssEmission, ATraceClaimsASlotAndWritesItsRecord)
{
    constexpr uint32_t kSlot = 20, kWork = 21, kRecord = 22, kEarlier = 23, kPayload = 30;
    constexpr uint32_t kIdentifier = 0x1234, kClaimed = 3, kDispatchMask = 0xF0;
    auto& prolog = list.Append(CreateKernelTraceInstruction(lir, TraceOp::PROLOGTRACE, false));
    prolog.SetSource(0, kEarlier);
    prolog.RecordSourceLiteral(0, kIdentifier);
    // The operand index is the distance from kSlot, so kSlot, kWork and kRecord must stay
    // consecutive and in this order. The epilogue reads them back in the same way.
    for (const ValueNumber value : {kSlot, kWork, kRecord}) {
        prolog.SetDestination(value - kSlot, value);
    }
    list.Append(CreateKernelTraceInstruction(lir, TraceOp::IPTRACE, false)).SetDestination(0, kRecord);
    auto& epilog = list.Append(CreateKernelTraceInstruction(lir, TraceOp::EPILOGTRACE, false));
    for (const ValueNumber value : {kSlot, kWork, kRecord}) {
        epilog.SetSource(value - kSlot, value);
    }
    epilog.SetDestination(0, kPayload);

    // Three slots count as taken already, so the trace should claim slot 3, write dwords 24 to 31
    // of the buffer and leave the counter at 4.
    memory[kTraceCounter] = std::vector<uint32_t>(256);
    memory[kTraceCounter][0] = kClaimed;
    layouts[kTraceBuffer] = {.Type = Host::Gpu::SurfaceType::StructuredBuffer, .Pitch = 4, .Width = 256};
    Run({.DispatchMask = kDispatchMask});

    EXPECT_EQ(memory[kTraceCounter][0], kClaimed + 1);
    const std::vector<uint32_t>& trace = memory[kTraceBuffer];
    const auto record = trace.begin() + 8 * kClaimed;
    // The time counts the instructions so far. The prologue reads it in its second instruction, the epilogue in its
    // first, after the instruction pointer's record.
    constexpr uint32_t kStart = 2, kEnd = 6 + 2, kPointer = 16 * 6;
    EXPECT_THAT(std::vector(record, record + 8),
                ElementsAre(kStart, 0, kIdentifier, kPointer, kEnd, 0, kDispatchMask, 0));
    // Goes through the whole buffer, so a record written to a wrong slot or beyond its eight
    // dwords is found. ASSERT stops at the first wrong dword instead of reporting each one.
    for (uint32_t dword = 0; dword < trace.size(); ++dword) {
        if (dword / 8 != kClaimed) {
            ASSERT_EQ(trace[dword], Constant(kTraceBuffer, dword)) << "outside the slot";
        }
    }
}

} // namespace
} // namespace Orrin3D::Tests
