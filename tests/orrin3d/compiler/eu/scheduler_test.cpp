/*
 * Checks that instruction scheduling keeps a kernel's results, respects its dependences and saves
 * cycles. The random test runs each kernel on an emulated thread as emitted, as scheduled and as
 * compacted, and compares the final registers and memory. The other tests use small fixed kernels
 * and look at one stage each: the decoded record of an instruction, the dependence graph with its
 * bundles and edges, the chosen order with its issue times, or the written dumps. Blocks must be
 * recorded before scheduling, because the scheduler works on recorded block ends and uses them up.
 */
#include "host/gpu/executor/thread.h"
#include "orrin3d/compiler/eu/scheduler/dumps.h"
#include "tests/orrin3d/compiler/eu/kernel_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace Tests {
namespace {

namespace Gpu = Host::Gpu;
using namespace ISAScheduler;
using testing::ElementsAre;
using testing::HasSubstr;

// A small range makes random instructions share registers often, which gives the scheduler many
// dependences to respect.
constexpr uint32_t kRegisters = 24;

// Memory of four cells, which the binding-table index chooses from. The sampler does not depend on it.
struct SMemory final : Gpu::ISharedFunctions {
    std::array<uint32_t, 4> Cells{};

    void Receive(Gpu::SMessage& message) override
    {
        uint32_t digest = 0;
        for (const Gpu::SValue& dword : message.Payload) {
            // Multiplying by 31 makes the position of each dword count: a payload of 1, 2 digests
            // to 33 and one of 2, 1 to 63.
            digest = digest * 31 + dword.Dword();
        }
        uint32_t& cell = Cells[message.Descriptor & 3];
        // A message without a response acts as a write and replaces the cell. A data port read
        // adds the cell to its answer, so a read moved past a write, or two swapped writes, shows
        // up in the final state.
        if (message.ResponseLength() == 0) {
            cell = digest;
        }
        message.FillResponse({message.Target == Gpu::SharedFunction::Sampler ? digest : digest + cell});
    }
};

// The registers and the memory that the kernel leaves.
std::vector<uint32_t> Execute(const STestKernel& code, size_t size)
{
    // Only the first size bytes are run, which lets the same function execute a kernel that
    // compaction has made shorter than its code buffer.
    Gpu::CKernel kernel(code.GetGeneration(), {reinterpret_cast<const uint8_t*>(code.GetCode().data()), size});
    SMemory memory;
    Gpu::CThread thread(kernel, memory, {.DispatchMask = 0xFFFFFFFF});
    Gpu::CTrackedMemory& storage = thread.Registers().Contents();
    // The fixed seed starts each run from the same register contents. Otherwise the states of the
    // emitted, scheduled and compacted kernels could not be compared.
    CRandom random(7);
    for (uint32_t offset = 0; offset < Gpu::Storage::kState; offset += 4) {
        storage.Store(offset, {random.Bits()});
    }
    thread.RunUntil(static_cast<uint32_t>(size));

    std::vector<uint32_t> state(memory.Cells.begin(), memory.Cells.end());
    for (uint32_t offset = 0; offset < Gpu::Storage::kState; offset += 4) {
        state.push_back(storage.Load(offset).Dword());
    }
    return state;
}

void EmitRandomMessage(STestKernel& k, CRandom& random)
{
    const SEUOperand payload = Payload(1 + random.Below(8));
    const SEUOperand response = Grf(random.Below(kRegisters));
    const SMessageFrame frame = {1 + random.Below(3), 1 + random.Below(3), true};
    const CMessageDescriptorKernelLibrary& descriptors = k.GetDescriptors();
    const uint32_t cell = random.Below(4);
    // This write to the first or second payload register gives the send a dependence on a recent
    // instruction. With a message length of 1, a write to the second register lies outside the
    // payload and leaves the send free to move.
    k.Emit(k.Align1(Mov, 8, payload.Next(random.Below(2)), Grf(random.Below(kRegisters))));
    switch (random.Below(3)) {
    case 0:
        return k.Emit(k.Align1(Send, 8, response, payload,
                               Imm(descriptors.BuildSamplerDescriptor(frame, {}, SamplerMessage::Load, 0, cell)))
                          .To(SharedFunction::Sampler));
    case 1:
        return k.Emit(k.Align1(Send, 8, response, payload,
                               Imm(descriptors.BuildDataPortReadDescriptor(frame, {}, 0, DataPort::Data, cell)))
                          .To(DataPort::Data));
    // The frame passed here has a message length only, so the response length is zero and the
    // emulated memory treats the message as a write. The target has to differ because Welk writes
    // through the render port.
    default:
        return k.Emit(k.Align1(Send, 8, Null(), payload,
                               Imm(descriptors.BuildDataPortWriteDescriptor({frame.MessageLength}, {}, 0, cell)))
                          .To(k.GetGeneration() == Generation::Welk ? DataPort::Render : DataPort::Data));
    }
}

void EmitRandomInstruction(STestKernel& k, CRandom& random)
{
    const bool isWelk = k.GetGeneration() == Generation::Welk;
    const auto reg = [&] { return Grf(random.Below(kRegisters)); };
    const SEUOperand d = reg(), a = reg(), b = reg(), c = reg();
    const uint32_t size = random.OneOf({8u, 16u});
    // An instruction of 16 channels can start only at an even quarter, so the mask 2 clears the
    // low bit: a draw of 3 becomes 2, while with 8 channels it stays 3. On Welk the draw is 0 or
    // 1, which leaves only quarter 0 for 16 channels.
    const uint32_t quarter = random.Below(isWelk ? 2 : 4) & (size == 16 ? 2 : 3);
    const uint32_t flag = random.Below(isWelk ? 2 : 4);
    const uint32_t element = random.Below(8);
    switch (random.Below(16)) {
    case 0:
        return k.Emit(k.Align1(Cmp, size, Null(), a, b).Quarter(quarter).Condition(EUCondition::Less, flag));
    case 1:
        return k.Emit(k.Align1(Sel, size, d, a, b).Quarter(quarter).Predicate(flag));
    case 2:
        return k.Emit(k.Align1(Not, 8, d, a).Quarter(quarter).Predicate(flag, false, EUPredicate::Any16H));
    case 3:
        // An even flag may be read as a dword, which takes in the next flag too. An odd one is
        // read as a word, since a dword would start in the middle of a pair.
        return k.Emit(k.Align1(Mov, 1, d.At(element), FlagRegister(flag).As(random.Coin() || flag % 2 ? UW : UD)));
    case 4:
        return k.Emit(k.Align1(Mov, 1, FlagRegister(flag), a.As(UW)));
    case 5:
        return k.Emit(k.Align1(Add, size, Acc(), a, b));
    case 6:
        return k.Emit(k.Align1(Add, size, d, a, b).WriteAccumulator());
    case 7:
        return k.Emit(k.Align1(Xor, 8, d, Acc(random.Below(2)), a));
    case 8:
        // The region picks elements 3, 7, 11 and 15. With eight dwords to a register, the last two
        // come from the register after a, so the read spans two registers with only four channels.
        return k.Emit(k.Align1(Mov, 4, d, a.At(3).Region(8, 2, 4)));
    case 9:
        // A stride of 2 spreads eight results over two registers and leaves each second element as
        // it was, so older values there must survive any reordering.
        return k.Emit(k.Align1(Mov, 8, d.Stride(2), a.At(element).Scalar()));
    case 10:
        return k.Emit(k.Align16(Add, 8, d.Mask(1 + random.Below(15)), a.Swizzle(0x1B), b));
    case 11:
        return k.Emit(isWelk ? k.Align16(Mad, 8, d.As(F), a.As(F), b.As(F), c.As(F)) : k.Align16(Bfi2, 8, d, a, b, c));
    case 12:
        return k.Emit(k.Align1(isWelk ? Shl : Addc, 8, d, a, b).WriteAccumulator(!isWelk));
    case 13:
        return k.Emit(k.Align1(Add, size, d.As(D), a.As(D), ImmD(static_cast<int32_t>(random.Below(8000)))));
    default:
        // Two of the sixteen draws end here, so about one step in eight emits a message together
        // with the move before it.
        return EmitRandomMessage(k, random);
    }
}

TEST(Scheduler, RandomBlocksComputeTheSameInFewerCycles)
{
    uint32_t emittedCycles = 0;
    uint32_t scheduledCycles = 0;
    for (uint32_t seed = 0; seed < 900; ++seed) {
        CRandom random(seed);
        STestKernel k(kGenerations[seed % 3]);
        // Between 3 and 42 steps go into a single block. A message step emits two instructions, so
        // the block can be longer than the count.
        for (uint32_t count = 3 + random.Below(40); count > 0; --count) {
            EmitRandomInstruction(k, random);
        }
        k.RecordBlockEnd();
        k.ApplyDependencyControl();
        SCOPED_TRACE(testing::Message() << "seed " << seed << '\n' << k.Listing());
        // The reference run comes after dependency control, so the later comparisons judge the
        // scheduler and the compaction alone. The trace above has already printed the emitted
        // order, which scheduling is about to overwrite.
        const std::vector<uint32_t> expected = Execute(k, k.GetCode().size());

        CScheduler scheduler(k.GetGeneration(), KernelKind::Unknown);
        ASSERT_EQ(scheduler.ScheduleKernel(k.GetInstructions(), k.TakeBlockEnds()), Status::Success);
        ASSERT_TRUE(Execute(k, k.GetCode().size()) == expected) << "scheduled:\n" << k.Listing();

        // Both orders are measured alike, each as if it had been emitted so.
        CDependenceDAG& before = scheduler.GetBlocks()[0].Graph;
        // ScheduleKernel has rewritten the instructions in place, so a graph built from them now
        // sees the scheduled order as its emitted one. The scheduler's own graph still describes
        // the order before.
        CDependenceDAG after(k.GetGeneration(), k.GetInstructions());
        before.ComputeEmittedOrderTiming();
        after.ComputeEmittedOrderTiming();
        emittedCycles += before.GetEmittedOrderCycles();
        scheduledCycles += after.GetEmittedOrderCycles();

        // Compaction packs the code, so it has to wait until the second graph has read the
        // instructions at full length.
        const uint32_t packedSize = k.CompactKernel();
        ASSERT_TRUE(Execute(k, packedSize) == expected) << "compacted:\n" << k.Listing();
    }
    RecordProperty("percent_of_emitted_cycles", static_cast<int>(100.0 * scheduledCycles / emittedCycles));
    // The limit holds for the sum over all seeds, so a single block may gain nothing or even lose
    // without failing the test.
    EXPECT_LT(scheduledCycles, emittedCycles * 0.95);
}

// A sample, which the scheduler would like to start first, and its user.
void EmitSample(STestKernel& k)
{
    // The descriptor asks for one payload register and one response register, and the move behind
    // it must wait for r20, the longest wait in these small blocks.
    k.Emit(k.Align1(Send, 8, Grf(20), Payload(1), Imm(0x02100000)).To(SharedFunction::Sampler));
    k.Emit(k.Align1(Mov, 8, Grf(21), Grf(20)));
}

std::vector<EUOpcode> Opcodes(const STestKernel& k)
{
    std::vector<EUOpcode> opcodes;
    std::ranges::transform(k.GetInstructions(), std::back_inserter(opcodes), &SEUInstruction::GetOpcode);
    return opcodes;
}

TEST(Scheduler, MovesNothingAcrossABarrierOrAroundAnIndirectOperand)
{
    STestKernel k(Generation::Ryss_0);
    const SEUOperand n0 = Arf(EUArchitectureRegister::Notification);
    const auto schedule = [&](std::initializer_list<SEUInstruction> between) {
        // The instructions in the list are complete values built before this call, so resetting
        // the kernel does not affect them.
        k.BeginKernel({});
        k.EmitFiller();
        for (const SEUInstruction& instruction : between) {
            k.Emit(instruction);
        }
        EmitSample(k);
        k.RecordBlockEnd();
        EXPECT_EQ(RunInstructionScheduler(k, true), Status::Success);
        return Opcodes(k);
    };
    // This is the control case: an ordinary Not lets the sample rise to the front, so a send that
    // stays behind in the cases below is held by the fence.
    EXPECT_THAT(schedule({k.Align1(Not, 8, Grf(30), Grf(31))}), ElementsAre(Send, Add, Not, Mov));
    // Each entry pins the order for a reason of its own: control flow, waiting on a notification,
    // a write to the control register, a read of the timestamp, a source known only at run time, a
    // descriptor held in a register, and a message to the URB, which is a barrier on Ryss_0. The
    // filler must stay before each and the sample behind.
    for (const SEUInstruction& fence : std::initializer_list<SEUInstruction>{
             k.Align1(Endif, 8), k.Align1(Wait, 1, n0, n0), k.Align1(Or, 1, Cr0(), Cr0(), Imm(16)),
             k.Align1(Not, 1, Grf(30), Arf(EUArchitectureRegister::Timestamp)), k.Align1(Not, 8, Grf(30), Indirect(0)),
             k.Align1(Sendc, 8, Null(), Grf(30), A0()),
             k.Align1(Sendc, 8, Null(), Grf(30), Imm(0x02000000)).To(SharedFunction::Urb)}) {
        EXPECT_THAT(schedule({fence}), ElementsAre(Add, fence.GetOpcode(), Send, Mov));
    }
    // A barrier stays one when an atomic send takes the next instruction into its node.
    const SEUInstruction barrier =
        k.Align1(Send, 8, Null(), Grf(30), Imm(0x02000000)).To(SharedFunction::Gateway).Atomic();
    EXPECT_THAT(schedule({barrier, k.Align1(Not, 8, Grf(30), Grf(31))}), ElementsAre(Add, Send, Not, Send, Mov));
}

TEST(Scheduler, OnlyReordersRecordedBlocksWhenEnabled)
{
    STestKernel k(Generation::Welk);
    for (const bool enabled : {false, true}) {
        k.BeginKernel({});
        // Both halves are the same three instructions, but only the first has its end recorded. So
        // with the scheduler on the first send rises above its add, while the second half keeps
        // its emitted order.
        for (const bool recorded : {true, false}) {
            k.EmitFiller();
            EmitSample(k);
            if (recorded) {
                k.RecordBlockEnd();
            }
        }
        uint32_t ratio = 0;
        ASSERT_EQ(RunInstructionScheduler(k, enabled, &ratio), Status::Success);
        EXPECT_THAT(Opcodes(k), ElementsAre(enabled ? Send : Add, enabled ? Add : Send, Mov, Add, Send, Mov));
        EXPECT_EQ(ratio, enabled ? 300u / 12 : 0);
        // The block ends are used up even when the scheduler is off, so none are left over for a
        // later kernel.
        EXPECT_TRUE(k.TakeBlockEnds().empty());
    }
    // An execution size field of 6 must make the whole run fail. The earlier ends are gone, so the
    // block recorded here covers all seven instructions.
    k.Emit(k.Align1(Nop, 1).Set(EUField::ExecSize, 6));
    k.RecordBlockEnd();
    EXPECT_EQ(RunInstructionScheduler(k, true), Status::Failed);
}

TEST(Scheduler, BundlesWhatMustStayTogether)
{
    STestKernel k(Generation::Ryss_0);
    k.Emit(k.Align1(Mul, 8, Acc(), Grf(1), Grf(2)));
    k.EmitFiller();
    // Mac reads the accumulator that the Mul wrote, so both and the filler between them form one
    // node of three. Another accumulator write could otherwise slip in between.
    k.Emit(k.Align1(Mac, 8, Grf(4), Grf(1), Grf(2)));
    k.Emit(k.Align1(Mov, 8, Grf(5), Grf(1)).Set(EUField::NoDependencyClear, true));
    k.Emit(k.Align1(Mov, 8, Grf(5), Grf(2)).Set(EUField::NoDependencyCheck, true));
    k.Emit(k.Align1(Send, 8, Grf(6), Grf(1), Imm(0x02100000)).Atomic());
    k.EmitFiller();
    // The second add reads the address register that the first pair left behind. That ties the two
    // pairs of add and send together, so a single node of four is expected instead of two nodes of
    // two.
    for (const SEUOperand& base : {Grf(1).As(UB), A0()}) {
        k.Emit(k.Align1(Add, 1, A0(), base, Imm(1)));
        k.Emit(k.Align1(Send, 8, Grf(7), Grf(1), A0()));
    }
    const CDependenceDAG graph(k.GetGeneration(), k.GetInstructions());
    std::vector<std::pair<BundleKind, uint32_t>> nodes;
    for (const SDagNode& node : graph.GetNodes()) {
        nodes.emplace_back(node.Bundle, node.Count);
    }
    using enum BundleKind;
    using testing::Pair;
    EXPECT_THAT(nodes, ElementsAre(Pair(Accumulator, 3), Pair(DependencyControl, 2), Pair(AtomicSend, 2),
                                   Pair(IndirectSend, 4)));
}

// The nodes that each node of a block must come before.
std::vector<std::vector<uint32_t>> Successors(const CDependenceDAG& graph)
{
    std::vector<std::vector<uint32_t>> successors;
    for (const SDagNode& node : graph.GetNodes()) {
        std::vector<uint32_t>& later = successors.emplace_back();
        std::ranges::transform(node.Edges, std::back_inserter(later), &SEdge::To);
        // The expectations should not depend on the order in which the graph adds its edges, so
        // the targets are sorted.
        std::ranges::sort(later);
    }
    return successors;
}

// Reads of memory may pass each other; a write keeps its place among all accesses.
TEST(Scheduler, OrdersMemoryWritesAgainstEveryAccess)
{
    const STestKernel k(Generation::Ryss_0);
    const CMessageDescriptorKernelLibrary& descriptors = k.GetDescriptors();
    const auto read = [&](uint32_t response) {
        const uint32_t descriptor =
            descriptors.BuildDataPortReadDescriptor({1, 1}, DataPortRead::OWordBlock, 0, DataPort::Data, 0);
        return SEUInstruction(k.Align1(Send, 8, Grf(response), Grf(1), Imm(descriptor)).To(DataPort::Data));
    };
    const uint32_t written = descriptors.BuildDataPortWriteDescriptor({1}, DataPortWrite::OWordBlock, 0, 0);
    const SEUInstruction write = k.Align1(Send, 8, Null(), Grf(2), Imm(written)).To(DataPort::Data);
    using Block = std::vector<SEUInstruction>;
    // The reads share only their payload, which they do not write, and answer in different
    // registers, so any edge comes from memory order. A write between two reads gives 0 to 1 and 1
    // to 2. A write at each end gives 0 to 1, 0 to 2 and 1 to 2.
    const std::pair<Block, std::vector<std::vector<uint32_t>>> cases[] = {
        {{read(10), read(11), read(12)}, {{}, {}, {}}},
        {{read(10), write, read(12)}, {{1}, {2}, {}}},
        {{write, read(11), write}, {{1, 2}, {2}, {}}},
    };
    for (const auto& [block, successors] : cases) {
        EXPECT_EQ(Successors(CDependenceDAG(k.GetGeneration(), block)), successors)
            << "case " << &block - &cases[0].first;
    }
}

TEST(Scheduler, KeepsTheOrderOfNodesThatAreAlike)
{
    STestKernel k(Generation::Ryss_5);
    // The four adds have equal size, equal delay and no dependences, so nothing but the tie-break
    // decides, and it must keep the emitted order.
    for (uint32_t reg = 10; reg < 14; ++reg) {
        k.Emit(k.Align1(Add, 8, Grf(reg), Grf(1), Grf(2)));
    }
    k.RecordBlockEnd();
    ASSERT_EQ(RunInstructionScheduler(k, true), Status::Success);
    std::vector<uint32_t> order;
    for (const SEUInstruction& instruction : k.GetInstructions()) {
        order.push_back(instruction.Get(EUField::DstRegister));
    }
    EXPECT_THAT(order, ElementsAre(10, 11, 12, 13));

    CDependenceDAG single(k.GetGeneration(), k.GetInstructions().first(1));
    single.Schedule();
    EXPECT_THAT(single.GetScheduledOrder(), ElementsAre(0));
    // The cycle count is the issue time of the last node and leaves out that node's own duration,
    // so a block of one instruction takes 0.
    EXPECT_EQ(single.GetScheduledCycles(), 0u);
}

// A chain of three dependent adds, 16 cycles apart, and two adds of their own. The chain's head goes first, as its way
// to the end is longest; the two others, which tie with the chain's last add on that way but are ready at cycle 0, fill
// the first gap that the chain leaves, behind the head at 2 and 4, and the chain's last add waits for cycle 32.
TEST(Scheduler, FillsTheGapsOfALongChainWithNodesThatAreReadyEarlier)
{
    STestKernel k(Generation::Ryss_5);
    k.Emit(k.Align1(Add, 8, Grf(10), Grf(1), Grf(2)));
    k.Emit(k.Align1(Add, 8, Grf(11), Grf(10), Grf(2)));
    k.Emit(k.Align1(Add, 8, Grf(12), Grf(11), Grf(2)));
    k.Emit(k.Align1(Add, 8, Grf(20), Grf(1), Grf(3)));
    k.Emit(k.Align1(Add, 8, Grf(21), Grf(1), Grf(4)));
    k.RecordBlockEnd();

    CDependenceDAG graph(k.GetGeneration(), k.GetInstructions());
    graph.Schedule();
    EXPECT_THAT(std::vector<uint32_t>(graph.GetScheduledOrder().begin(), graph.GetScheduledOrder().end()),
                ElementsAre(0, 3, 4, 1, 2));
    std::vector<uint32_t> issueTimes;
    // The issue times are listed by node, in emitted order, whereas the scheduled order lists node
    // numbers. The adds to r20 and r21 are therefore nodes 3 and 4, issued at 2 and 4.
    for (const SDagNode& node : graph.GetNodes()) {
        issueTimes.push_back(node.IssueTime);
    }
    EXPECT_THAT(issueTimes, ElementsAre(0, 16, 32, 2, 4));
    EXPECT_EQ(graph.GetScheduledCycles(), 32u);

    // Scheduling the separate graph has not touched the kernel, so the full path starts from the
    // emitted code and must reach the same order.
    ASSERT_EQ(RunInstructionScheduler(k, true), Status::Success);
    std::vector<uint32_t> order;
    for (const SEUInstruction& instruction : k.GetInstructions()) {
        order.push_back(instruction.Get(EUField::DstRegister));
    }
    EXPECT_THAT(order, ElementsAre(10, 20, 21, 11, 12));
}

// Five adds of 16 channels end the block, equal in their way to the end; one of them waits 16 cycles for the head. The
// four that are ready at once go first though the waiting one comes before them, as together they fill more than the
// wait: taken first, the waiting add would be placed at 16 and leave too short a gap for the last of the four.
TEST(Scheduler, PrefersTheNodeReadyFirstAmongThoseOfEqualDelay)
{
    STestKernel k(Generation::Ryss_5);
    k.Emit(k.Align1(Add, 8, Grf(10), Grf(1), Grf(2)));
    k.Emit(k.Align1(Add, 16, Grf(12), Grf(10), Grf(2)));
    // An add of 16 channels writes two registers, hence the step of 2, which keeps the four
    // destinations apart.
    for (uint32_t reg = 20; reg < 28; reg += 2) {
        k.Emit(k.Align1(Add, 16, Grf(reg), Grf(4), Grf(6)));
    }

    CDependenceDAG graph(k.GetGeneration(), k.GetInstructions());
    graph.Schedule();
    EXPECT_THAT(std::vector<uint32_t>(graph.GetScheduledOrder().begin(), graph.GetScheduledOrder().end()),
                ElementsAre(0, 2, 3, 4, 5, 1));
    std::vector<uint32_t> issueTimes;
    for (const SDagNode& node : graph.GetNodes()) {
        issueTimes.push_back(node.IssueTime);
    }
    // The head takes 2 cycles and each wide add 4, so the four ready adds issue at 2, 6, 10 and
    // 14. The waiting add could start at 16, but the last of the four occupies the unit until 18.
    EXPECT_THAT(issueTimes, ElementsAre(0, 18, 2, 6, 10, 14));
    EXPECT_EQ(graph.GetScheduledCycles(), 18u);
}

struct SRegisterUse {
    std::vector<uint32_t> Read;
    std::vector<uint32_t> Written;
    bool operator==(const SRegisterUse&) const = default;
};

// The general registers that an instruction reads and writes.
SRegisterUse GeneralRegisters(const CInstInfo& info)
{
    SRegisterUse use;
    for (auto [accesses, slots] :
         {std::pair{&info.GetReads(), &use.Read}, std::pair{&info.GetWrites(), &use.Written}}) {
        for (const SAccess& access : *accesses) {
            // The kind is tested in the loop condition, so accesses to other register files add
            // nothing. A register accessed twice is listed twice, as duplicates are kept.
            for (uint32_t index = 0; access.Range.Kind == RegisterKind::General && index < access.Range.Count;
                 ++index) {
                slots->push_back(access.Range[index]);
            }
        }
        std::ranges::sort(*slots);
    }
    return use;
}

// Each generation reads its own opcodes, whichever generation's code was looked at first in the process.
TEST(InstructionRecord, FindsTheOperandsOfEveryGenerationsOpcodes)
{
    const STestKernel welk(Generation::Welk), ryss(Generation::Ryss_0), ryss5(Generation::Ryss_5);
    // The first list holds the registers read, the second those written. The two sends have a
    // descriptor with message and response length 2, so the response covers r4 and r5. On Ryss_0
    // the payload is r1 and r2, while on Welk it lies in message registers and the list of general
    // reads stays empty.
    const struct {
        const STestKernel& On;
        SEUInstruction Instruction;
        SRegisterUse Expected;
    } cases[] = {
        {welk, welk.Align16(Mad, 8, Grf(4).As(F), Grf(1).As(F), Grf(2).As(F), Grf(3).As(F)), {{1, 2, 3}, {4}}},
        {welk, welk.Align1(Max, 8, Grf(4), Grf(1), Grf(2)), {{1, 2}, {4}}},
        {ryss, ryss.Align16(Bfe, 8, Grf(4), Grf(1), Grf(2), Grf(3)), {{1, 2, 3}, {4}}},
        {ryss5, ryss5.Align16(Bfi2, 8, Grf(4), Grf(1), Grf(2), Grf(3)), {{1, 2, 3}, {4}}},
        {ryss, ryss.Align1(Bfi1, 8, Grf(4), Grf(1), Grf(2)), {{1, 2}, {4}}},
        {ryss, ryss.Align1(Addc, 8, Grf(4), Grf(1), Grf(2)), {{1, 2}, {4}}},
        {ryss, ryss.Align1(Subb, 8, Grf(4), Grf(1), Grf(2)), {{1, 2}, {4}}},
        {ryss5, ryss5.Align1(F32To16, 8, Grf(4), Grf(1)), {{1}, {4}}},
        {ryss, ryss.Align1(F16To32, 8, Grf(4), Grf(1)), {{1}, {4}}},
        {ryss, ryss.Align1(Bfrev, 8, Grf(4), Grf(1)), {{1}, {4}}},
        {ryss, ryss.Align1(Fbh, 8, Grf(4), Grf(1)), {{1}, {4}}},
        {ryss, ryss.Align1(Fbl, 8, Grf(4), Grf(1)), {{1}, {4}}},
        {ryss5, ryss5.Align1(Cbit, 8, Grf(4), Grf(1)), {{1}, {4}}},
        {ryss, ryss.Align1(Min, 8, Grf(4), Grf(1), Grf(2)), {{1, 2}, {4}}},
        {ryss, ryss.Align1(Dpa2, 8, Grf(4), Grf(1), Grf(2)), {{1, 2}, {4}}},
        {ryss, ryss.Align1(Send, 8, Grf(4), Grf(1), Imm(0x04200000)).To(DataPort::Data), {{1, 2}, {4, 5}}},
        {welk, welk.Align1(Send, 8, Grf(4), Mrf(1), Imm(0x04200000)).To(DataPort::Data), {{}, {4, 5}}},
    };
    // Twice over, so that every generation comes both before and after the others.
    for (uint32_t round = 0; round < 2; ++round) {
        for (const auto& [on, instruction, expected] : cases) {
            const SRegisterUse use = GeneralRegisters(CInstInfo({on.GetGeneration(), instruction}));
            EXPECT_EQ(use.Read, expected.Read) << "opcode " << static_cast<int>(instruction.GetOpcode());
            EXPECT_EQ(use.Written, expected.Written) << "opcode " << static_cast<int>(instruction.GetOpcode());
        }
    }
}

TEST(InstructionRecord, DecodesWhatAMessageDoes)
{
    constexpr uint32_t kEndOfThread = 0x80000000;
    // The shift binds more tightly than the OR, so type 8 gives 0x02120000, still with one payload
    // and one response register.
    const auto dataPortType = [](uint32_t type) { return 0x02100000 | type << 14; };
    const struct {
        Generation On;
        SharedFunction Target;
        uint32_t Descriptor;
        bool ReadsMemory, WritesMemory, IsBarrier;
    } cases[] = {
        {Generation::Welk, SharedFunction::RenderCache, 0x02100000, false, true, false},
        {Generation::Welk, SharedFunction::Urb, 0x02100000, false, false, false},
        {Generation::Welk, SharedFunction::Urb, 0x02100001, false, false, true},
        {Generation::Ryss_0, SharedFunction::Urb, 0x02100000, false, false, true},
        {Generation::Welk, SharedFunction::Gateway, 0x02100000, false, false, true},
        {Generation::Ryss_0, SharedFunction::DataCache, dataPortType(0), true, false, false},
        {Generation::Ryss_0, SharedFunction::DataCache, dataPortType(6), true, true, false},
        {Generation::Ryss_0, SharedFunction::DataCache, dataPortType(7), true, true, false},
        {Generation::Ryss_0, SharedFunction::DataCache, dataPortType(8), false, true, false},
        {Generation::Ryss_5, SharedFunction::SecondDataCache, dataPortType(8), false, false, false},
        {Generation::Ryss_5, SharedFunction::SecondDataCache, dataPortType(4), true, false, false},
        {Generation::Ryss_5, SharedFunction::SecondDataCache, dataPortType(12), true, true, false},
        {Generation::Ryss_5, SharedFunction::SecondDataCache, dataPortType(10), false, true, false},
        {Generation::Welk, SharedFunction::RenderCache, 0x02100000 | kEndOfThread, false, true, true},
        {Generation::Ryss_0, SharedFunction::RenderCache, 0x02100000 | kEndOfThread, false, true, true},
        {Generation::Ryss_5, SharedFunction::RenderCache, 0x02100000 | kEndOfThread, false, true, true},
    };
    // What a type means depends on the target: type 8 writes memory through the data cache but
    // touches none through the second one. On Welk the lowest descriptor bit alone turns a URB
    // message into a barrier, whereas on Ryss_0 it is one without that bit. The end-of-thread bit
    // makes a render cache write a barrier on each of the three generations.
    for (const auto& row : cases) {
        const STestKernel k(row.On);
        const CEUInstructionDecoder send(row.On,
                                         k.Align1(Send, 8, Grf(4), Payload(1), Imm(row.Descriptor)).To(row.Target));
        const std::optional<SendMsgDescriptor> message = SendMsgDescriptor::Decode(send);
        ASSERT_TRUE(message) << "row " << &row - cases;
        EXPECT_EQ(message->Target, row.Target) << "row " << &row - cases;
        EXPECT_EQ(message->MessageLength, 1u) << "row " << &row - cases;
        EXPECT_EQ(message->ResponseLength, 1u) << "row " << &row - cases;
        EXPECT_EQ(message->ReadsMemory, row.ReadsMemory) << "row " << &row - cases;
        EXPECT_EQ(message->WritesMemory, row.WritesMemory) << "row " << &row - cases;
        EXPECT_EQ(message->IsBarrier, row.IsBarrier) << "row " << &row - cases;
    }
    const STestKernel ryss(Generation::Ryss_0);
    // Neither message has a content that can be known: the first has a zero descriptor and no
    // target, the second takes its descriptor from a register at run time. Decoding then yields
    // nothing, and the caller has to allow for that.
    EXPECT_FALSE(SendMsgDescriptor::Decode({Generation::Ryss_0, ryss.Align1(Send, 8, Grf(4), Grf(1), Imm(0))}));
    EXPECT_FALSE(SendMsgDescriptor::Decode({Generation::Ryss_0, ryss.Align1(Send, 8, Grf(4), Grf(1), A0())}));
}

TEST(InstructionRecord, WaitsAsLongAsTheHardware)
{
    const auto send = [](Generation generation, SharedFunction target) {
        const STestKernel k(generation);
        return CInstInfo({generation, k.Align1(Send, 8, Grf(4), Payload(1), Imm(0x02100000)).To(target)});
    };
    const auto add = [](Generation generation) {
        const STestKernel k(generation);
        return CInstInfo({generation, k.Align1(Add, 8, Grf(4), Grf(1), Grf(2))});
    };
    using enum DependenceType;
    const struct {
        CInstInfo Earlier;
        DependenceType Type;
        RegisterKind Kind;
        uint32_t Cycles;
    } cases[] = {
        {send(Generation::Welk, SharedFunction::Sampler), ReadAfterWrite, RegisterKind::General, 300},
        {send(Generation::Welk, SharedFunction::RenderCache), ReadAfterWrite, RegisterKind::General, 18},
        {send(Generation::Ryss_0, SharedFunction::ConstantCache), WriteAfterWrite, RegisterKind::General, 60},
        {send(Generation::Ryss_5, SharedFunction::ConstantCache), ReadAfterWrite, RegisterKind::General, 200},
        {send(Generation::Ryss_0, SharedFunction::DataCache), ReadAfterWrite, RegisterKind::General, 400},
        {send(Generation::Welk, SharedFunction::Sampler), WriteAfterRead, RegisterKind::General, 36},
        {send(Generation::Ryss_5, SharedFunction::Sampler), WriteAfterRead, RegisterKind::General, 40},
        {send(Generation::Ryss_0, SharedFunction::Sampler), Barrier, RegisterKind::None, 0},
        {add(Generation::Welk), ReadAfterWrite, RegisterKind::General, 14},
        {add(Generation::Ryss_0), ReadAfterWrite, RegisterKind::General, 16},
        {add(Generation::Ryss_5), ReadAfterWrite, RegisterKind::Flag, 16},
        {add(Generation::Welk), WriteAfterWrite, RegisterKind::Accumulator, 4},
        {add(Generation::Welk), ReadAfterWrite, RegisterKind::Message, 2},
        {add(Generation::Ryss_0), WriteAfterRead, RegisterKind::General, 2},
    };
    // The earlier instruction alone sets the wait, given the type of dependence and the register
    // file. A send's result takes hundreds of cycles on most targets listed, and its payload must
    // not be overwritten for 36 or 40, because the message still has to read it; after an add the
    // same wait is 2. A barrier fixes the order but adds no cycles.
    for (const auto& row : cases) {
        EXPECT_EQ(row.Earlier.GetLatency(row.Type, row.Kind), row.Cycles) << "row " << &row - cases;
    }
}

TEST(SchedulerDump, DescribesEveryBlock)
{
    STestKernel k(Generation::Ryss_0);
    // The wide move writes r2 and r3, which the filler reads 16 cycles later. In emitted order the
    // filler issues at 16, the send at 18 and the last move at 318. With the send first, the last
    // move issues at 300, a gain of 18 in 318, or 5.66 percent.
    k.Emit(k.Align1(Mov, 16, Grf(2), Imm(0)));
    k.EmitFiller();
    EmitSample(k);
    CScheduler scheduler(k.GetGeneration(), KernelKind::Pixel16);
    ASSERT_EQ(scheduler.ScheduleKernel(k.GetInstructions(), std::array{3u}), Status::Success);

    const std::string serial = std::to_string(scheduler.GetSerialNumber());
    std::string folder = testing::TempDir() + "scheduler_dump_XXXXXX";
    // The call replaces the six X characters in place, so the string must be writable and holds
    // the real folder name afterwards.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const CSchedulerDump dump(scheduler, 12, 0x1'0000ABCD);
    // The folder ends in a backslash here but is read back with a slash, so the dump has to
    // convert the separator. Writing twice shows that the timing file is appended to: its line is
    // expected two times.
    dump.WriteFiles(folder + "\\");
    dump.WriteFiles(folder + "\\");
    const auto read = [&](const std::string& name) {
        return (std::ostringstream() << std::ifstream(folder + "/" + name).rdbuf()).str();
    };

    const std::string timing = serial + ",0,PS16,12,318,300\n";
    EXPECT_EQ(read("LIS_Timing.csv"), timing + timing);
    EXPECT_THAT(read("LIS_Summary.txt"),
                HasSubstr("PS16  [IL:  12 ISA:   4]\n     0:    318    300   5.66%  |  ISA:    4\n"));
    const std::string name = dump.FormatDagFileName(scheduler.GetBlocks()[0]).GetText();
    // The name carries the count 12 padded to four digits, the serial number, block 0, the kernel
    // kind and only the low 32 bits of the hash, so the leading 1 of 0x1'0000ABCD is dropped.
    EXPECT_THAT(name, testing::MatchesRegex("LIS_DAG_0012_[0-9]+_0000_PS16_0000abcd.txt"));
    EXPECT_THAT(read(name), HasSubstr("ID_0 -> ID_1\t(RAW, L:16, GRF[2,3])\nID_2 -> ID_3\t(RAW, L:300, GRF[20])\n"
                                      "\t// Scheduled kernel\nID_2    T:0     :\t     send"));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Tests
