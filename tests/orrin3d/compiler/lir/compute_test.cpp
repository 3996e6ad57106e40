#include "orrin3d/compiler/lir/compute/alu.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

namespace Orrin3D::Tests {
namespace {

using enum ComputeOp;
using testing::ElementsAre;
using testing::ElementsAreArray;

class ComputeEmission : public CEmissionFixture {
protected:
    // The payload: group ids, group sizes and widths and heights in dwords, a register of each, the second half in the
    // register after; the ids in the group in words, x, y and z in a register each.
    static constexpr ValueNumber kGroupId = 10, kGroupSize = 12, kWidth = 14, kHeight = 16, kX = 20, kY = 21, kZ = 22;
    static constexpr ValueNumber kResult = 40;

    COrvCSComputeALUInstruction& Compute(ComputeOp opcode, uint32_t width, std::vector<ValueNumber> sources,
                                         ValueNumber result = kResult)
    {
        auto& alu = list.Append(CreateComputeShaderALUInstruction(lir, opcode, width, std::max(width / 8, 1u)));
        if (alu.GetDestinationCount() > 0) {
            alu.SetDestination(0, result);
        }
        for (uint32_t i = 0; i < sources.size(); ++i) {
            alu.SetSource(i, sources[i]);
        }
        return alu;
    }

    void Move(DataMovementOp opcode, uint32_t width, ValueNumber to, ValueNumber from)
    {
        auto& move = list.Append(CreateDataMovementInstruction(lir, opcode, width, width / 8));
        (move.GetFlagDestinationCount() > 0 ? move.FlagDestination() : move.Destination()).SetConsecutive(to);
        (move.GetFlagSourceCount() > 0 ? move.FlagSource() : move.Source()).SetConsecutive(from);
    }

    // Words of a lane in register pairs as the payload packs them.
    static std::vector<uint32_t> Words(const std::function<uint32_t(uint32_t)>& word)
    {
        std::vector<uint32_t> dwords(8);
        for (uint32_t dword = 0; dword < 8; ++dword) {
            dwords[dword] = word(2 * dword) | word(2 * dword + 1) << 16;
        }
        return dwords;
    }

    static std::vector<uint32_t> Lanes(uint32_t count, const std::function<uint32_t(uint32_t)>& value)
    {
        std::vector<uint32_t> values(count);
        for (uint32_t lane = 0; lane < count; ++lane) {
            values[lane] = value(lane);
        }
        return values;
    }
};

INSTANTIATE_TEST_SUITE_P(, ComputeEmission, kAllGenerations);

// Every form of the identifiers, at both widths, with products that need all 32 bits.
TEST_P(ComputeEmission, ThreadIdentifiersCombineGroupAndLane)
{
    const auto groupId = [](uint32_t lane) { return 70000 + 13 * lane; };
    const auto groupSize = [](uint32_t lane) { return 100000 + lane; };
    const auto width = [](uint32_t lane) { return 7 + lane; };
    const auto height = [](uint32_t lane) { return 5 + 2 * lane; };
    const auto x = [](uint32_t lane) { return 3 * lane + 1; };
    const auto y = [](uint32_t lane) { return lane ^ 5; };
    const auto z = [](uint32_t lane) { return 1000 + lane; };

    const struct {
        ComputeOp Opcode;
        std::vector<ValueNumber> Sources;
        std::function<uint32_t(uint32_t)> Expected;
    } kCases[] = {
        {THREAD_ID_I, {kGroupId, kX}, [&](uint32_t l) { return groupId(l) * 100000u + x(l); }},
        {THREAD_ID, {kGroupId, kGroupSize, kX}, [&](uint32_t l) { return groupId(l) * groupSize(l) + x(l); }},
        {THREAD_ID_IN_GROUP, {kX}, x},
        {THREAD_ID_IN_GROUP_FLATTENED_I, {kX, kY, kZ}, [&](uint32_t l) { return (z(l) * 9 + y(l)) * 11 + x(l); }},
        {THREAD_ID_IN_GROUP_FLATTENED,
         {kX, kY, kZ, kWidth, kHeight},
         [&](uint32_t l) { return (z(l) * height(l) + y(l)) * width(l) + x(l); }},
    };
    for (const uint32_t channels : {8u, 16u}) {
        for (const auto& each : kCases) {
            SCOPED_TRACE(testing::Message() << channels << " channels of " << static_cast<int>(each.Opcode));
            Restart();
            auto& alu = Compute(each.Opcode, channels, each.Sources);
            if (each.Opcode == THREAD_ID_I) {
                alu.RecordSourceLiteral(0, 100000);
            } else if (each.Opcode == THREAD_ID_IN_GROUP_FLATTENED_I) {
                alu.RecordSourceLiteral(0, 11);
                alu.RecordSourceLiteral(1, 9);
            }
            Run({.DispatchMask = 0xFFFF}, {{kGroupId, Lanes(16, groupId)},
                                           {kGroupSize, Lanes(16, groupSize)},
                                           {kWidth, Lanes(16, width)},
                                           {kHeight, Lanes(16, height)},
                                           {kX, Words(x)},
                                           {kY, Words(y)},
                                           {kZ, Words(z)}});
            EXPECT_THAT(Dwords(kResult, channels), ElementsAreArray(Lanes(channels, each.Expected)));
        }
    }
}

// The second half of eight channels reads the upper words and writes the upper channels of its registers.
TEST_P(ComputeEmission, EightChannelsOfTheSecondHalf)
{
    auto& alu = Compute(THREAD_ID_I, 8, {kGroupId + 1, kX}, kResult + 1);
    alu.Source(1).SubRegister = 4;
    alu.RecordSourceLiteral(0, 4);
    alu.Flags().SecondHalf = true;
    alu.SetChannelGroup(1);
    Run({.DispatchMask = 0xFFFF}, {{kGroupId + 1, Lanes(8, [](uint32_t lane) { return 100 * lane; })},
                                   {kX, Words([](uint32_t word) { return word; })}});
    EXPECT_THAT(Dwords(kResult + 1), ElementsAreArray(Lanes(8, [](uint32_t lane) { return 400 * lane + 8 + lane; })));
}

// Each writes one dword of a header and takes the others from the value it replaces, or keeps them in place.
TEST_P(ComputeEmission, HeaderFormsWriteTheirDwordAlone)
{
    constexpr ValueNumber kHeader = 30, kOperand = 32, kNewHeader = 34;
    const std::vector<uint32_t> header = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 3 | 0x7 << 16};
    const struct {
        ComputeOp Opcode;
        uint32_t Dword;
        uint32_t Value;
    } kCases[] = {
        {COMPUTE_TGSM_START_OFFSET, 7, 3 * 5},
        {COMPUTE_SCRATCH_THREAD_ID, 6, 0x5C05 >> 10},
        {ZERO_GLOBAL_OFFSET, 2, 0},
    };
    for (const auto& each : kCases) {
        for (const ValueNumber result : {kNewHeader, kHeader}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(each.Opcode) << " into r" << result);
            Restart();
            auto& alu = Compute(each.Opcode, 1, {}, result);
            if (each.Opcode != ZERO_GLOBAL_OFFSET) {
                alu.SetSource(0, kOperand);
            }
            alu.SetSource(alu.GetExplicitSourceCount(), kHeader);
            Run({}, {{kHeader, header}, {kOperand, {each.Opcode == COMPUTE_TGSM_START_OFFSET ? 5u : 0x5C05u}}});
            std::vector<uint32_t> expected = header;
            expected[each.Dword] = each.Value;
            EXPECT_EQ(Dwords(result), expected);
        }
    }
}

// One round of the loop that serves one value at a time: the last enabled channel is found, its value read, and
// every channel that has that value is cleared from the flag.
TEST_P(ComputeEmission, ActiveChannelRoundServesOneValue)
{
    constexpr ValueNumber kEnabled = 50, kOffset = 52, kValues = 54, kLeft = 56;
    const std::vector<uint32_t> enabled = {1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0};
    const std::vector<uint32_t> values = {7, 9, 4, 7, 7, 3, 3, 7, 7, 8, 8, 8, 7, 5, 6, 4};
    const struct {
        uint32_t Channels;
        bool SecondHalf;
        uint32_t Served; // the value of the last enabled channel of the half
        std::vector<uint32_t> Left;
    } kCases[] = {
        {8, false, 3, {1, 0, 1, 1, 0, 0, 0, 0}},
        {8, true, 7, {1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {16, false, 7, {0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(testing::Message() << each.Channels << (each.SecondHalf ? " upper" : " lower"));
        Restart();
        const uint32_t first = each.SecondHalf ? 8 : 0;
        const auto half = [&](COrvLIRInstruction& instruction) {
            instruction.Flags().SecondHalf = each.SecondHalf;
            instruction.SetChannelGroup(each.SecondHalf ? 1 : 0);
        };
        // The flag is set and shown for all sixteen channels when the round serves the upper half, and otherwise
        // only for the channels of the round, as an eight-channel program that clears its flags first does.
        const uint32_t flagChannels = each.SecondHalf ? 16 : each.Channels;
        list.Append(CreateComputeShaderControlInstruction(lir, CLEAR_FLAG_REGISTERS, 1));
        Move(DataMovementOp::REGTOFLAG, flagChannels, 0, kEnabled);
        auto& find = Compute(GET_ACTIVE_CHANNEL, 1, {kOffset});
        find.FlagSource().SetConsecutive(0);
        find.Flags().SecondHalf = each.SecondHalf;
        Compute(INDEX_WITH_ACTIVE_CHANNEL, each.Channels, {kValues + first / 8, kOffset});
        auto& update = Compute(UPDATE_ACTIVE_CHANNEL_MASK, each.Channels, {kValues + first / 8, kOffset});
        update.FlagSource().SetConsecutive(0);
        update.FlagDestination().SetConsecutive(0);
        half(update);
        Move(DataMovementOp::FLAGTOREG, flagChannels, kLeft, 0);
        Run({.DispatchMask = 0xFFFF}, {{kEnabled, enabled}, {kValues, values}});
        EXPECT_EQ(Dwords(kOffset, 1), std::vector<uint32_t>{each.Served});
        EXPECT_EQ(Dwords(kLeft, flagChannels), each.Left);
    }
}

// The bits of a flag for channels that are not enabled belong to no one: a copy of the flag through a register keeps
// whatever the flag register held there. The channel found is the last one that is both enabled and set, and the flag
// borrowed to find it keeps its bits.
TEST_P(ComputeEmission, ActiveChannelLooksOnlyAtEnabledChannels)
{
    constexpr ValueNumber kBits = 50, kOffset = 52, kKept = 54;
    constexpr uint32_t kSet = 0x8124, kBorrowedBits = 0xA5C3;
    const struct {
        const char* Name;
        uint32_t Flag;
        uint32_t ChannelGroup;
        bool SecondHalf;
        uint32_t DispatchMask;
        uint32_t Served; // the byte offset of the channel within its half
    } kCases[] = {
        {"sixteen channels, the last set one disabled", 0, 0, false, 0x7FFF, 4 * 8},
        {"the upper eight, the last set one disabled", 1, 0, true, 0x7FFF, 4 * 0},
        {"the upper eight, all enabled", 1, 0, true, 0xFFFF, 4 * 7},
        {"the second sixteen of thirty-two", 1, 2, false, 0x7FFFFFFF, 4 * 8},
    };
    for (const auto& each : kCases) {
        if (IsWelk() && each.ChannelGroup != 0) {
            continue; // Welk runs at most sixteen channels
        }
        SCOPED_TRACE(each.Name);
        Restart();
        const uint32_t borrowed = each.Flag ^ (IsWelk() ? 1 : 2);
        const auto setFlag = [&](uint32_t flag, uint32_t word) {
            auto& set = list.Append(CreateDataMovementInstruction(lir, DataMovementOp::REGBITSTOFLAG, 1, 1));
            set.FlagDestination().SetConsecutive(flag);
            set.Source().SetConsecutive(kBits);
            set.Source().SubRegister = word;
        };
        setFlag(each.Flag, 0);
        setFlag(borrowed, 1);
        auto& find = Compute(GET_ACTIVE_CHANNEL, 1, {kOffset});
        find.FlagSource().SetConsecutive(each.Flag);
        find.Flags().SecondHalf = each.SecondHalf;
        find.SetChannelGroup(each.ChannelGroup);
        auto& show = list.Append(CreateDataMovementInstruction(lir, DataMovementOp::FLAGTOREG, 16, 2));
        show.Destination().SetConsecutive(kKept);
        show.FlagSource().SetConsecutive(borrowed);
        show.Flags().NoMask = true;
        Run({.DispatchMask = each.DispatchMask}, {{kBits, {kSet | kBorrowedBits << 16}}});
        EXPECT_EQ(Dwords(kOffset, 1), std::vector<uint32_t>{each.Served});
        EXPECT_EQ(Dwords(kKept, 16), Lanes(16, [&](uint32_t lane) { return (kBorrowedBits >> lane) & 1; }));
    }
}

TEST_P(ComputeEmission, ScratchBaseIsTheSlotTimesTheSpace)
{
    constexpr ValueNumber kSlot = 60, kBase = 62;
    for (const uint32_t space : {0u, 2048u}) {
        SCOPED_TRACE(space);
        Restart();
        code.SetScratchSpace(space);
        auto& base = Compute(COMPUTE_SURFACE_SCRATCH_BASE, 1, {kSlot, kBase});
        base.Source(1).SubRegister = 5;
        Run({}, {{kSlot, {37}}});
        EXPECT_EQ(Dwords(kBase, 1, 5)[0], space == 0 ? Initial(kBase, 5) : 37 * space / 16);
        EXPECT_EQ(Dwords(kBase, 1, 4)[0], Initial(kBase, 4));
    }
}

TEST_P(ComputeEmission, ControlsClearTheFlagsAndEndTheThread)
{
    constexpr ValueNumber kHeader = 3, kShown = 70;
    Move(DataMovementOp::REGTOFLAG, 16, 0, 50);
    Move(DataMovementOp::REGTOFLAG, 16, 1, 50);
    list.Append(CreateComputeShaderControlInstruction(lir, EXECUTION_MASK_PUSH, 8));
    list.Append(CreateComputeShaderControlInstruction(lir, CLEAR_FLAG_REGISTERS, 1));
    Move(DataMovementOp::FLAGTOREG, 16, kShown, 0);
    Move(DataMovementOp::FLAGTOREG, 16, kShown + 2, 1);
    auto& end = list.Append(CreateComputeShaderControlInstruction(lir, END_OF_THREAD, 16));
    end.SetSource(0, kHeader);
    // Welk sends it from a message register, the later ones from a general register of its own.
    if (IsWelk()) {
        end.Message().Registers[0] = 2;
    } else {
        ValueNumber message = 120;
        end.AssignDestinationValues(message);
    }
    EXPECT_TRUE(end.IsEndOfThread());
    Run({.DispatchMask = 0xFFFF}, {{50, Lanes(16, [](uint32_t) { return 1; })}});
    EXPECT_EQ(Dwords(kShown, 32), std::vector<uint32_t>(32, 0));
    // The header goes to the thread spawner in a message of one register that ends the thread.
    const SEUInstruction& send = code.GetInstructions().back();
    ASSERT_TRUE(IsSend(send.GetOpcode()));
    EXPECT_EQ(send.Get(EUField::Immediate), 0x82000010u);
    if (!IsWelk()) { // where the message is built in general registers
        EXPECT_EQ(Dwords(end.Destination().Value()), Sequence(Initial(kHeader), 8));
    }
}

class RyssComputeEmission : public ComputeEmission {};

INSTANTIATE_TEST_SUITE_P(, RyssComputeEmission,
                         testing::Values(Platform::Generation::Ryss_0, Platform::Generation::Ryss_5));

// The group's number is one dword for all channels; the first group of the dispatch is added where it is given.
TEST_P(RyssComputeEmission, ThreadIdentifiersFromTheGroupsNumber)
{
    const auto index = [](uint32_t lane) { return 3 * lane + 2; };
    const auto x = [](uint32_t lane) { return 5 * lane + 1; };
    const struct {
        ComputeOp Opcode;
        std::vector<ValueNumber> Sources;
        std::function<uint32_t(uint32_t)> Expected;
    } kCases[] = {
        {RYSS_THREAD_ID_I, {kGroupId, kGroupSize}, [&](uint32_t l) { return 700 * 64 + index(l); }},
        {OFFSET_THREAD_ID_I, {kGroupId, kX, kWidth}, [&](uint32_t l) { return 700 * 64 + 9 + x(l); }},
        {OFFSET_THREAD_ID, {kGroupId, kHeight, kX, kWidth}, [&](uint32_t l) { return 700 * 48 + 9 + x(l); }},
    };
    for (const uint32_t channels : {8u, 16u}) {
        for (const auto& each : kCases) {
            SCOPED_TRACE(testing::Message() << channels << " channels of " << static_cast<int>(each.Opcode));
            Restart();
            Compute(each.Opcode, channels, each.Sources).RecordSourceLiteral(0, 64);
            Run({.DispatchMask = 0xFFFF},
                {{kGroupId, {700}}, {kGroupSize, Lanes(16, index)}, {kWidth, {9}}, {kHeight, {48}}, {kX, Words(x)}});
            EXPECT_THAT(Dwords(kResult, channels), ElementsAreArray(Lanes(channels, each.Expected)));
        }
    }
}

class WelkComputeEmission : public ComputeEmission {};

INSTANTIATE_TEST_SUITE_P(, WelkComputeEmission, testing::Values(Platform::Generation::Welk));

TEST_P(WelkComputeEmission, HasNoGroupNumberForms)
{
    Compute(OFFSET_THREAD_ID, 8, {kGroupId, kHeight, kX, kWidth});
    EXPECT_EQ(Emit(), Status::Failed);
}

} // namespace
} // namespace Orrin3D::Tests
