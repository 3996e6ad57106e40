/*
 * Has the command processor of a bare context write pipe controls into a local buffer, then parses
 * the words back and compares flags and written allocations. One request may become up to three
 * controls in the table below, depending on profile and workarounds.
 */
#include "tests/orrin3d/transport/transport_rig.h"

namespace {

using namespace Orrin3D;
using namespace Test;
using enum Platform::Workaround;

// Of each pipe control: its second word, and the allocation that it writes.
using Controls = std::vector<std::pair<uint32_t, uint32_t>>;

Controls WriteBlock(CCommandProcessor& commands, FlushFlags flags, PostSyncOperation operation)
{
    // The filler has its top bit set, so a word left unwritten would be parsed as a tag of 207
    // words and rejected. Unused space must therefore be overwritten, and the parser skips zeros.
    std::vector<uint32_t> words(commands.GetPipeControlSize() / 4, 0xCDCDCDCD);
    CCommandWriter writer(words.data(), commands.GetPipeControlSize());
    commands.WritePipeControlToAllocation(writer, flags,
                                          {operation, {operation == PostSyncOperation::None ? 0u : 7u, 0}, 0});
    EXPECT_EQ(writer.BytesLeft(), 0u);

    Controls controls;
    for (const SStreamedCommand& command : ParseCommands(words)) {
        EXPECT_EQ(command.Words[0], 0x7A000003u);
        // The request names allocation 7 or none, so a write to allocation 1 is one that the
        // processor added; it goes to offset 16.
        EXPECT_EQ(command.Offset, command.Allocation == 1 ? 16u : 0u);
        controls.emplace_back(command.Words[1], command.Allocation);
    }
    return controls;
}

TEST(PipeControl, SplitsAndGuardsARequestAsTheProcessorNeeds)
{
    using enum PostSyncOperation;
    // Bits 14 and 15 of the second word hold the operation: 0x4000 writes a value, 0x8000 the
    // depth count, 0xC000 the timestamp. Where a request is split, the write it asked for sits in
    // the last control, as 0x0100CC1C for allocation 7 shows.
    const struct {
        const char* Profile;
        std::vector<Platform::Workaround> Workarounds;
        FlushFlags Flags;
        PostSyncOperation Operation;
        Controls Expected;
    } cases[] = {
        {"welk", {}, 0x0021007F, None, {{0x00101001, 0}, {0x00104C1C, 1}}},
        {"welk", {}, 0x00200000, None, {{0x00104000, 1}}},
        {"welk", {}, 0, None, {{0x00004000, 1}}},
        {"welk", {}, 0, WriteValue, {{0x00104000, 7}}},
        {"welk", {}, 0x2, None, {{0x00000400, 0}}},
        {"welk", {WriteWithCacheInvalidation}, 0x2, None, {{0x00004400, 1}}},
        {"welk", {StallOnEveryPipeControl}, 0x4, None, {{0x00101000, 0}}},
        {"welk", {WriteBeforeDepthStall}, 0x00100000, WriteDepthCount, {{0x00004000, 1}, {0x0000A000, 7}}},
        {"welk", {WriteBeforeCacheFlush}, 0x00100007, None, {{0x00104000, 1}, {0x00101000, 0}, {0x00002C04, 0}}},
        {"ryss0", {}, 0x0021007F, WriteTimestamp, {{0x01105021, 1}, {0x0100CC1C, 7}}},
        {"ryss0", {}, 0x00200000, None, {{0x01104000, 1}}},
        {"ryss0", {}, 0x00900004, None, {{0x01001002, 0}}},
        {"ryss0", {WriteBeforeCacheInvalidation}, 0x1, None, {{0x01104000, 1}, {0x01000804, 0}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        SDeviceRig rig(test.Profile);
        for (Platform::Workaround workaround : test.Workarounds) {
            rig.Adapter.Set(workaround);
        }
        const CBareContext context(rig);
        EXPECT_EQ(WriteBlock(context.GetCommandProcessor(), test.Flags, test.Operation), test.Expected);
    }
}

TEST(PipeControl, EveryFourthStallsNotCountingPlainInvalidations)
{
    SDeviceRig rig("ryss0");
    rig.Adapter.Set(StallEveryFourthPipeControl);
    const CBareContext context(rig);
    const auto stalls = [&](FlushFlags flags) {
        return (WriteBlock(context.GetCommandProcessor(), flags, PostSyncOperation::None)[0].first >> 20 & 1) != 0;
    };

    // This control is counted before the flush and must not carry over, or the first stall would
    // come before count 4.
    stalls(Flush::RenderCache);
    FlushBatch(context);
    for (int count = 1; count <= 8; ++count) {
        // If these invalidations counted, the fourth control would be the render cache flush of
        // count 2, and the stall would come there.
        EXPECT_FALSE(stalls(Flush::TextureCache));
        EXPECT_EQ(stalls(Flush::RenderCache), count % 4 == 0);
    }
}

} // namespace
