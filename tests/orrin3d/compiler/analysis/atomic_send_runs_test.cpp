/*
 * Appends sampler sends to an empty serial block as a row describes them, runs MarkAtomicSendRuns
 * and compares the SequenceFlag of each send with the row. A mark says that a further send of the
 * same run follows. The rows cover where a run starts and ends, and the shared response or message
 * registers that keep a whole run unmarked.
 */
#include "orrin3d/compiler/analysis/messages/atomic_send_runs.h"

#include "orrin3d/compiler/lir/serial/sample.h"
#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

// A sampler message of one run, by its sequence index, and the first register that its response takes. A nonzero
// message length gives the send the message registers from Message on, with its payload computed into them.
struct SSend {
    uint32_t Run;
    ValueNumber Response;
    uint32_t Message = 0;
    uint32_t Length = 0;
};

// Marked holds one flag for each entry of Sends, in the same order.
struct SRunCase {
    const char* Name;
    std::vector<SSend> Sends;
    std::vector<bool> Marked;
};

// In the first row the send into 330 ends run 5 and is expected to start nothing, so run 6 counts
// from 340 on: 340 is marked because 350 follows, and 350 is last.
const SRunCase kRunCases[] = {
    {"ARunOfThreeIsMarkedButItsLastAndWhatEndsItStartsNone",
     {{5, 300}, {5, 310}, {5, 320}, {6, 330}, {6, 340}, {6, 350}},
     {true, true, false, false, true, false}},
    {"TwoSendsOfARunThatWriteOneRegisterMarkNone", {{5, 300}, {5, 300}}, {false, false}},
    {"NoRunHasIndexZero", {{0, 300}, {0, 310}}, {false, false}},
    {"ARunOfOneHasNothingToWaitFor", {{7, 300}}, {false}},
    {"PayloadsComputedIntoSharedMessageRegistersMarkNone",
     {{5, 300, 20, 3}, {5, 310, 22, 2}, {5, 320}},
     {false, false, false}},
    {"PayloadsComputedIntoMessagesApartAreMarked", {{5, 300, 20, 2}, {5, 310, 22, 2}, {5, 320}}, {true, true, false}},
};

class AtomicSendRuns : public testing::TestWithParam<SRunCase> {};

TEST_P(AtomicSendRuns, MarksTheSendsThatAFurtherOneOfTheirRunFollows)
{
    CSerialBlockKernel kernel;
    kernel.Build([](CSerialBlock&) {});
    COrvLIRBasicBlock& block = kernel.Block();
    // The block owns the sends; these pointers keep the row's order for reading the flags back
    // after the pass.
    std::vector<COrvLIRInstruction*> sends;
    for (const SSend& send : GetParam().Sends) {
        auto sample = CreateCSSampleInstruction(block.Instructions.GetContext(), SerialOp::SAMPLE, 8, {});
        sample->SetDestination(0, send.Response);
        sample->PassState().SequenceIndex = send.Run;
        if (send.Length != 0) {
            // A message at 20 of length 3 covers registers 20 to 22 and meets the one that starts
            // at 22; with length 2 it ends at 21 and the two stay apart.
            sample->Message() = {.Length = send.Length, .Registers = {send.Message}, .InPlaceSources = 1};
        }
        sends.push_back(&block.Instructions.Append(std::move(sample)));
    }
    MarkAtomicSendRuns(block);
    std::vector<bool> marked;
    for (const COrvLIRInstruction* send : sends) {
        marked.push_back(send->PassState().SequenceFlag);
    }
    EXPECT_EQ(marked, GetParam().Marked);
}

INSTANTIATE_TEST_SUITE_P(, AtomicSendRuns, testing::ValuesIn(kRunCases),
                         [](const auto& row) { return row.param.Name; });

} // namespace
} // namespace Orrin3D::Tests
