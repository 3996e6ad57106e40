// The hand-coded parts of a hull kernel: where each thread of a patch goes through the phases' code, and the bits of
// the sequences that the hardware reads.
#include "orrin3d/compiler/eu/decoder.h"
#include "orrin3d/kernels/hull_kernel_assembly.h"

#include "host/kernel/profiles.h"

#include <gtest/gtest.h>

#include <string>

namespace Tests {
namespace {

using namespace Orrin3D;
using namespace Orrin3D::EU;

// Handed to every assembler as the size of the thread payload. Registers count from 0, so 9 is
// also the first free register, and the barrier test expects its message there.
constexpr uint32_t kPayloadRegisters = 9;
// Jumps through the instruction pointer are in bytes, so Walk divides by this to get an index into
// the code. The jumps of if and call count half instructions instead.
constexpr uint32_t kOneInstruction = kEUInstructionSize;

// A phase of `instructions` instructions, each a move of the phase's tag into the null register.
HullCode Phase(uint32_t tag, uint32_t instructions)
{
    // The count constructor repeats one instruction, so a phase can have any length and still
    // carry a single tag. A move into the null register is what Walk takes for a phase's code, so
    // the hand-coded parts are told apart from it.
    return HullCode(instructions, CEUInstructionEncoder(Platform::Generation::Ryss_0, EUAccessMode::Align1, Mov)
                                      .ExecSize(1)
                                      .Destination(Null().As(UD))
                                      .Source(0, Imm(tag)));
}

// Goes through `code` as thread `thread` of a patch would, following only what the hand-coded parts do with the
// instruction pointer, and notes the tag of each phase that it enters and each barrier.
std::string Walk(const Platform::SAdapterInfo& adapter, const HullCode& code, uint32_t thread)
{
    // Tags and bars are each followed by a space, so the paths in the tables end in a space too. A
    // thread that enters no phase gives an empty string.
    std::string path;
    // Stands for the flag register as this one thread sees it: the latest comparison sets it and
    // predicated jumps read it.
    bool flag = false;
    // UINT32_MAX means that the last instruction belonged to no phase. The tags in use are small
    // numbers, so none of them is mistaken for it.
    uint32_t lastTag = UINT32_MAX;
    // Only comparisons, jumps, phase moves and waits have an effect here. Any other instruction,
    // an if among them, just falls through to the next, as if its condition held.
    for (uint32_t index = 0; index < code.size();) {
        const CEUInstructionDecoder instruction(adapter.Platform.Generation, code[index]);
        const EUOpcode opcode = instruction.GetOpcode();
        const SEUOperand destination = instruction.GetDestination();
        uint32_t next = index + 1;
        if (opcode == Cmp) {
            // Only the immediate is read. The first source is taken to be the thread's number,
            // whatever register it names, and a condition other than Less counts as greater or
            // equal.
            const uint32_t bound = instruction.GetSource(1).Number;
            const auto condition = instruction.Get<EUCondition>(EUField::FunctionControl);
            flag = condition == EUCondition::Less ? thread < bound : thread >= bound;
        } else if (opcode == Add && destination.Is(EUArchitectureRegister::InstructionPointer)) {
            const bool predicated = instruction.Get<EUPredicate>(EUField::Predicate) != EUPredicate::None;
            if (!predicated || flag) {
                // The distance counts from the jump itself, not from the instruction after it: 48
                // bytes at index 3 lead to index 6.
                next = index + instruction.GetSource(1).Number / kOneInstruction;
            }
        } else if (opcode == Mov && destination.Is(EUArchitectureRegister::Null)) {
            const uint32_t tag = instruction.GetSource(0).Number;
            // A run of moves with the same tag is one visit, so a phase of five instructions adds
            // its tag once.
            if (tag != lastTag) {
                path += std::to_string(tag) + " ";
            }
            lastTag = tag;
        } else if (opcode == Wait) {
            path += "| ";
        }
        // Anything but a phase's move ends the visit. A thread that came to the same phase again
        // after a jump or a wait would therefore show its tag twice, rather than hide the second
        // run.
        if (opcode != Mov || !destination.Is(EUArchitectureRegister::Null)) {
            lastTag = UINT32_MAX;
        }
        // These are EXPECT and not ASSERT because a fatal assertion needs a function that returns
        // void, and this one returns the path.
        EXPECT_GT(next, index) << "a jump back at " << index;
        // A target equal to the size is allowed: it is the end of the block, where the walk stops.
        EXPECT_LE(next, code.size()) << "a jump past the kernel at " << index;
        index = next;
    }
    return path;
}

class HullKernelAssembly : public testing::Test {
protected:
    // A copy of the profile's data, made anew for each test since GoogleTest builds a fixture per
    // test. A test may change it without affecting the others.
    Platform::SAdapterInfo m_Adapter = Host::GetAdapterProfile("ryss0").Info;
};

// Two phases of 64 and 32 bytes on two threads: the jump table, then each phase in order.
TEST_F(HullKernelAssembly, LinksTwoPhasesBehindATableOfJumps)
{
    const CHullKernelAssembler assembler(m_Adapter, {.ThreadCount = 2, .PayloadRegisters = kPayloadRegisters});
    const HullCode block = assembler.LinkPhases(std::vector<HullCode>{Phase(10, 4), Phase(11, 2)});
    // Two instructions come before the table, which has a comparison and a jump for each phase.
    // Then come the four of the first phase, a jump over the second, and the two of the second,
    // which needs no jump because it ends the block.
    ASSERT_EQ(block.size(), 2u + 4u + 4u + 1u + 2u);
    const auto at = [&](size_t index) { return CEUInstructionDecoder(m_Adapter.Platform.Generation, block[index]); };
    EXPECT_EQ(at(0).GetOpcode(), And);
    EXPECT_EQ(at(1).GetOpcode(), Shr);
    // Pairs of instruction index and immediate. With 16 bytes to an instruction, 48 at index 3
    // leads to 6, the start of the first phase; 96 at index 5 leads to 11, the start of the
    // second; and 48 at index 10 leads to 13, the end of the block.
    const uint32_t expected[][2] = {{2, 1}, {3, 48}, {4, 2}, {5, 96}, {10, 48}};
    for (const auto& [index, immediate] : expected) {
        EXPECT_EQ(at(index).GetSource(1).Number, immediate) << "instruction " << index;
    }
    // The jump that leaves the first phase is taken by whoever ran it, while a jump in the table
    // depends on the comparison before it.
    EXPECT_EQ(at(10).Get<EUPredicate>(EUField::Predicate), EUPredicate::None);
    EXPECT_EQ(at(3).Get<EUPredicate>(EUField::Predicate), EUPredicate::Normal);
}

struct SLinkCase {
    const char* Name;
    std::vector<uint32_t> Lengths; // of the phases, in instructions
    uint32_t Threads;
    std::vector<std::string> Paths; // of each thread
};

// A phase's tag is its index. A single phase is run by every thread, and so are all phases when
// they outnumber the threads; only in between does each thread get one of its own. Where there are
// fewer phases than threads, paths are listed just for the threads that have a phase.
const SLinkCase kLinkCases[] = {
    {"one phase", {3}, 4, {"0 ", "0 ", "0 ", "0 "}},
    {"one thread", {3, 1, 2}, 1, {"0 1 2 "}},
    {"a thread for each phase", {2, 5, 1}, 3, {"0 ", "1 ", "2 "}},
    {"fewer phases than threads", {1, 4}, 4, {"0 ", "1 "}},
    {"more phases than threads", {3, 3, 3}, 2, {"0 1 2 ", "0 1 2 "}},
};

TEST_F(HullKernelAssembly, SendsEachThreadThroughItsOwnPhase)
{
    for (const SLinkCase& test : kLinkCases) {
        SCOPED_TRACE(test.Name);
        std::vector<HullCode> phases;
        for (uint32_t i = 0; i < test.Lengths.size(); ++i) {
            phases.push_back(Phase(i, test.Lengths[i]));
        }
        const CHullKernelAssembler assembler(m_Adapter,
                                             {.ThreadCount = test.Threads, .PayloadRegisters = kPayloadRegisters});
        const HullCode block = assembler.LinkPhases(phases);
        // Goes by the listed paths and not by the thread count, so threads without an entry are
        // not walked.
        for (uint32_t thread = 0; thread < test.Paths.size(); ++thread) {
            EXPECT_EQ(Walk(m_Adapter, block, thread), test.Paths[thread]) << "thread " << thread;
        }
    }
}

struct SKernelCase {
    const char* Name;
    // The payload size is left out of the table and filled in by the test.
    SHullAssemblyFacts Facts;
    uint32_t Forks;
    uint32_t Joins;
    std::vector<std::string> Paths; // 1 is the control-point phase, 2x a fork phase, 3x a join phase
};

// A bar in a path is a barrier. It comes before the first phases that read what other threads
// write, and every thread of the patch stops at it, even one with no phase left to run, as thread
// 1 shows in "21 | ", because the barrier waits for all of them. In the first case threads 2 and 3
// have no work and pass by everything.
const SKernelCase kKernelCases[] = {
    {"three control points on four threads",
     {.ThreadCount = 4, .OutputControlPointCount = 3, .HasControlPointPhase = true},
     2,
     1,
     {"1 20 30 ", "1 21 ", "", ""}},
    {"forks that read the control points",
     {.ThreadCount = 2,
      .OutputControlPointCount = 4,
      .HasControlPointPhase = true,
      .ForkReadsOutputControlPoints = true},
     2,
     2,
     {"1 | 20 30 ", "1 | 21 31 "}},
    {"forks and joins that read the control points, which wait once",
     {.ThreadCount = 2,
      .OutputControlPointCount = 4,
      .HasControlPointPhase = true,
      .ForkReadsOutputControlPoints = true,
      .JoinReadsOutputControlPoints = true},
     2,
     2,
     {"1 | 20 30 ", "1 | 21 31 "}},
    {"joins that read the control points",
     {.ThreadCount = 3,
      .OutputControlPointCount = 6,
      .HasControlPointPhase = true,
      .JoinReadsOutputControlPoints = true},
     1,
     3,
     {"1 20 | 30 ", "1 | 31 ", "1 | 32 "}},
    {"joins that read the patch constants of forks on other threads",
     {.ThreadCount = 2, .JoinReadsPatchConstants = true, .PatchConstantInstanceCount = 2},
     2,
     1,
     {"20 | 30 ", "21 | "}},
    {"one thread",
     {.ThreadCount = 1, .OutputControlPointCount = 5, .HasControlPointPhase = true},
     2,
     2,
     {"1 20 21 30 31 "}},
};

TEST_F(HullKernelAssembly, LetsEachThreadRunItsPhasesAndWaitForTheOthers)
{
    for (const SKernelCase& test : kKernelCases) {
        SCOPED_TRACE(test.Name);
        SHullAssemblyFacts facts = test.Facts;
        facts.PayloadRegisters = kPayloadRegisters;
        const CHullKernelAssembler assembler(m_Adapter, facts);
        std::vector<HullCode> forks;
        std::vector<HullCode> joins;
        for (uint32_t i = 0; i < test.Forks; ++i) {
            // The forks differ in length, so a jump computed from the wrong phase's length would
            // miss its target and show in the path.
            forks.push_back(Phase(20 + i, 2 + i));
        }
        for (uint32_t i = 0; i < test.Joins; ++i) {
            joins.push_back(Phase(30 + i, 3));
        }
        // The counts go along with the code because a linked block of one phase has no table and
        // would run on every thread. AssembleKernel has to keep the others out: in the first case
        // only thread 0 reaches join 30.
        SHullKernelParts parts = {.ForkCount = test.Forks, .JoinCount = test.Joins};
        if (facts.HasControlPointPhase) {
            parts.ControlPoints = Phase(1, 5);
        }
        parts.Forks = assembler.LinkPhases(forks);
        parts.Joins = assembler.LinkPhases(joins);
        const HullCode kernel = assembler.AssembleKernel(parts);
        for (uint32_t thread = 0; thread < test.Paths.size(); ++thread) {
            EXPECT_EQ(Walk(m_Adapter, kernel, thread), test.Paths[thread]) << "thread " << thread;
        }
    }
}

// The patch-constant blocks lie under one if, whose jumps reach its endif; the kernel then ends the thread.
TEST_F(HullKernelAssembly, PutsThePatchConstantBlocksUnderOneCondition)
{
    // Length 0 leaves the kernel without any phase, and the if and endif are expected even then.
    for (const uint32_t forkLength : {0u, 3u}) {
        SCOPED_TRACE(forkLength);
        const CHullKernelAssembler assembler(m_Adapter, {.ThreadCount = 1, .PayloadRegisters = kPayloadRegisters});
        SHullKernelParts parts;
        if (forkLength != 0) {
            parts.Forks = assembler.LinkPhases(std::vector<HullCode>{Phase(20, forkLength)});
            parts.ForkCount = 1;
        }
        const HullCode kernel = assembler.AssembleKernel(parts);
        // A move to the flag and the if come first, then the fork, then the endif, a move and the
        // send. With one thread and one phase there is no table, comparison or barrier to add to
        // the count.
        ASSERT_EQ(kernel.size(), 2u + forkLength + 3u);
        const auto at = [&](size_t index) {
            return CEUInstructionDecoder(m_Adapter.Platform.Generation, kernel[index]);
        };
        EXPECT_EQ(at(0).GetOpcode(), Mov);
        EXPECT_TRUE(at(0).GetDestination().Is(EUArchitectureRegister::Flag));
        EXPECT_EQ(at(0).GetSource(0).Number, 0xFu) << "four channels";
        EXPECT_EQ(at(1).GetOpcode(), If);
        // The jump counts half instructions. With a fork of 3 the if is at 1 and the endif at 5,
        // four instructions on, which gives 8; with no fork it gives 2. Both fields hold the same
        // distance as there is no else.
        EXPECT_EQ(at(1).Get(EUField::JumpIP), 2 * forkLength + 2);
        EXPECT_EQ(at(1).Get(EUField::UpdateIP), 2 * forkLength + 2);
        EXPECT_EQ(at(2 + forkLength).GetOpcode(), Endif);
        // The move fills the register that the send below names as its message, so the two numbers
        // must agree.
        EXPECT_EQ(at(3 + forkLength).GetDestination().Number, 120u);
        EXPECT_EQ(at(4 + forkLength).GetOpcode(), Send);
        EXPECT_EQ(at(4 + forkLength).GetSource(0).Number, 120u);
        EXPECT_TRUE(at(4 + forkLength).GetSource(1).Number >> 31 & 1) << "the end of the thread";
    }
}

// The request names the register after the first free one and asks for all threads of the patch.
TEST_F(HullKernelAssembly, AsksTheGatewayToWaitForAllThreadsOfThePatch)
{
    for (const auto& [profile, shift] : {std::pair{"ryss0", 12u}, std::pair{"ryss5", 11u}}) {
        SCOPED_TRACE(profile);
        const Platform::SAdapterInfo adapter = Host::GetAdapterProfile(profile).Info;
        const CHullKernelAssembler assembler(adapter, {.ThreadCount = 5, .PayloadRegisters = kPayloadRegisters});
        HullCode code;
        assembler.EmitBarrier(5, code);
        ASSERT_EQ(code.size(), 5u);
        const auto at = [&](size_t index) { return CEUInstructionDecoder(adapter.Platform.Generation, code[index]); };
        // The mask below keeps bits 24 to 27. Shifting left by 12 brings bits 12 to 15 there and
        // by 11 bits 13 to 16, so the field lies one bit higher on the second profile.
        EXPECT_EQ(at(0).GetSource(1).Number, shift);
        EXPECT_EQ(at(1).GetSource(1).Number, 0x0F000000u);
        // The register number starts at bit 16 and the thread count, with 64 added, at bit 9: 10
        // << 16 | 69 << 9 is 0xA8A00.
        EXPECT_EQ(at(2).GetSource(1).Number, (kPayloadRegisters + 1) << 16 | (5u | 64u) << 9);
        EXPECT_EQ(at(3).GetSource(0).Number, kPayloadRegisters);
        EXPECT_EQ(at(3).Get<SharedFunction>(EUField::FunctionControl), SharedFunction::Gateway);
        // The send only makes the request; the thread stops here, so the wait has to come after
        // it.
        EXPECT_EQ(at(4).GetOpcode(), Wait);
    }
}

// Two input control points go to a message, whose read completes both entries; an odd one goes alone. With several
// threads only the last to arrive sends them, under an if that reaches past the counter's reset.
TEST_F(HullKernelAssembly, GivesTheInputEntriesBackTwoToAMessage)
{
    // The descriptor bit that tells a message for two entries from a message for one.
    constexpr uint32_t kInterleaveBit = 14;
    for (const uint32_t points : {7u, 8u}) {
        for (const uint32_t threads : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(points) + " control points, " + std::to_string(threads) + " threads");
            const CHullKernelAssembler assembler(m_Adapter, {.ThreadCount = threads,
                                                             .PayloadRegisters = kPayloadRegisters,
                                                             .InputControlPointCount = points,
                                                             .PullsInputs = true});
            HullCode code;
            assembler.EmitInputHandleEpilogue(code);
            std::vector<bool> pairs;
            // Index of the latest if. It stays empty when the epilogue has none, which is what a
            // single thread should give.
            std::optional<uint32_t> condition;
            for (uint32_t index = 0; index < code.size(); ++index) {
                const CEUInstructionDecoder instruction(m_Adapter.Platform.Generation, code[index]);
                if (instruction.GetOpcode() == If) {
                    condition = index;
                } else if (instruction.GetOpcode() == Endif) {
                    ASSERT_TRUE(condition);
                    EXPECT_EQ(code[*condition].Get(EUField::JumpIP) / 2, index - *condition)
                        << "the if's jump, in units of half an instruction, reaches the endif";
                } else if (instruction.GetOpcode() == Send &&
                           !instruction.GetSource(1).Is(EUArchitectureRegister::Address)) {
                    // Sends that take their descriptor from the address register are passed over,
                    // as they have no immediate in which to look for the bit.
                    pairs.push_back(instruction.GetSource(1).Number >> kInterleaveBit & 1);
                }
            }
            EXPECT_EQ(condition.has_value(), threads > 1);
            // Seven points give three pairs and then a single one, eight give four pairs. The
            // order counts too: the single entry goes last.
            std::vector<bool> expected(points / 2, true);
            if (points % 2 != 0) {
                expected.push_back(false);
            }
            EXPECT_EQ(pairs, expected);
        }
    }
}

// The call that some processors need before a thread that has called functions ends.
TEST_F(HullKernelAssembly, CallsTheNextInstructionBeforeTheEndOnlyWhereItIsNeeded)
{
    for (const bool isNeeded : {false, true}) {
        for (const bool callsFunctions : {false, true}) {
            // Set on every pass, to false as well, because the adapter outlives the pass and would
            // keep the earlier value.
            m_Adapter.Set(Platform::Workaround::CallBeforeEndOfThread, isNeeded);
            const CHullKernelAssembler assembler(
                m_Adapter, {.PayloadRegisters = kPayloadRegisters, .CallsFunctions = callsFunctions});
            HullCode code;
            assembler.EmitEndOfThread(code);
            // The size is tested first, so that the second instruction is read only if there is
            // one. A jump of 2 half instructions is one whole instruction, which makes the call's
            // target the instruction right after it.
            const bool calls = code.size() == 3 &&
                               CEUInstructionDecoder(m_Adapter.Platform.Generation, code[1]).GetOpcode() == Call &&
                               code[1].Get(EUField::JumpIP) == 2;
            EXPECT_EQ(calls, isNeeded && callsFunctions) << isNeeded << callsFunctions;
        }
    }
}

} // namespace
} // namespace Tests
