#include "orrin3d/compiler/analysis/allocation/parked_values.h"
#include "orrin3d/compiler/analysis/graph/control_flow_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kKept = 7;

// The blocks, in the order of the code, in which a value live into the last block is parked.
std::vector<uint32_t> BlocksThatPark(uint32_t blockCount, std::initializer_list<std::pair<uint32_t, uint32_t>> edges)
{
    CLIRContext context(Platform::Generation::Welk);
    COrvLIRControlFlowGraph graph(context);
    for (uint32_t block = 0; block < blockCount; ++block) {
        graph.AppendNewBlock({});
    }
    for (const auto& [from, to] : edges) {
        graph.Blocks()[from].AddSuccessor(graph.Blocks()[to]);
    }
    graph.Blocks().back().LiveIn = {{kKept, 1}};
    const std::vector<std::vector<ValueNumber>> parked = FindParkedValues(graph);
    std::vector<uint32_t> blocks;
    for (uint32_t block = 0; block < blockCount; ++block) {
        if (std::ranges::find(parked[block], kKept) != parked[block].end()) {
            blocks.push_back(block);
        }
    }
    return blocks;
}

// A switch whose default comes last in the code and falls through into the case body before it. Channels that break
// out of the default wait behind the switch, with a value there, while the thread runs that earlier case body for the
// others: whatever the body writes to every channel must spare the value.
TEST(ParkedValues, AnEarlierCaseBodyThatTheDefaultFallsIntoKeepsWhatTheLeavingChannelsWaitWith)
{
    // 0 picks the case or the default; the case body 1 breaks; some channels break out of the default 3, the others
    // fall through into 1.
    EXPECT_EQ(BlocksThatPark(5, {{0, 1}, {0, 3}, {1, 4}, {2, 3}, {3, 4}, {3, 1}}), (std::vector<uint32_t>{1, 2, 3}));
}

// Without a jump back, a channel that leaves waits only through the code that it jumps over.
TEST(ParkedValues, AForwardJumpParksOnlyWhatItJumpsOver)
{
    EXPECT_EQ(BlocksThatPark(4, {{0, 1}, {1, 2}, {1, 3}, {2, 3}}), std::vector<uint32_t>{2});
}

} // namespace
} // namespace Orrin3D::Tests
