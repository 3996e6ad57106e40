// Random control-flow graphs, assembled with every branch option and run: the code must follow the same path as a
// model of it, whichever jumps were shortened or dropped.
#include "emitter_testing.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <random>
#include <thread>
#include <vector>

using namespace EncoderTest;

namespace {

constexpr uint8_t RAX = 0, RCX = 1;

using JumpForm = InstructionNode* (IEncoder::*)(const COperand*);

struct SFlags {
    bool Zero;
    bool Sign;
    bool Parity;
};

// The conditional jumps, with when each is taken after TEST, which clears carry and overflow.
struct SCondition {
    JumpForm Form;
    bool (*Taken)(const SFlags&);
};

const SCondition kConditions[] = {
    {&IEncoder::JZ, [](const SFlags& f) { return f.Zero; }},
    {&IEncoder::JNZ, [](const SFlags& f) { return !f.Zero; }},
    {&IEncoder::JS, [](const SFlags& f) { return f.Sign; }},
    {&IEncoder::JNS, [](const SFlags& f) { return !f.Sign; }},
    {&IEncoder::JP, [](const SFlags& f) { return f.Parity; }},
    {&IEncoder::JNP, [](const SFlags& f) { return !f.Parity; }},
    {&IEncoder::JB, [](const SFlags&) { return false; }},
    {&IEncoder::JNB, [](const SFlags&) { return true; }},
    {&IEncoder::JBE, [](const SFlags& f) { return f.Zero; }},
    {&IEncoder::JNBE, [](const SFlags& f) { return !f.Zero; }},
    {&IEncoder::JL, [](const SFlags& f) { return f.Sign; }},
    {&IEncoder::JNL, [](const SFlags& f) { return !f.Sign; }},
    {&IEncoder::JLE, [](const SFlags& f) { return f.Zero || f.Sign; }},
    {&IEncoder::JNLE, [](const SFlags& f) { return !f.Zero && !f.Sign; }},
    {&IEncoder::JO, [](const SFlags&) { return false; }},
    {&IEncoder::JNO, [](const SFlags&) { return true; }},
};

// One block: mix the block's number into RAX, count a step down in RCX and leave when it reaches 0, optionally call
// the shared subroutine and pad, then test AL and branch.
struct SBlock {
    bool Calls = false;
    uint32_t Padding = 0;
    uint8_t Mask = 0;
    uint32_t Condition = 0;
    uint32_t Taken = 0; // target block of the conditional jump
    int32_t Jump = -1;  // target block of the jump after it; -1 falls through
};

struct SGraph {
    std::vector<SBlock> Blocks;
};

constexpr int32_t kSubroutineAdds = 7;
constexpr int32_t kMultiplier = 33;

SGraph RandomGraph(std::mt19937& random)
{
    SGraph graph;
    const uint32_t count = 4 + random() % 40;
    for (uint32_t index = 0; index < count; ++index) {
        SBlock block;
        block.Calls = random() % 4 == 0;
        // Pads around the reach of a short jump, so that shortening one jump can bring others within reach.
        block.Padding = random() % 3 == 0 ? 0 : 2 + random() % 70;
        block.Mask = static_cast<uint8_t>(random());
        block.Condition = random() % std::size(kConditions);
        block.Taken = random() % count;
        if (random() % 2 == 0) {
            // Often the next block, which makes a jump to the next instruction.
            block.Jump = random() % 3 == 0 ? static_cast<int32_t>(index + 1) : static_cast<int32_t>(random() % count);
            if (block.Jump == static_cast<int32_t>(count)) {
                block.Jump = -1;
            }
        }
        graph.Blocks.push_back(block);
    }
    return graph;
}

uint64_t Model(const SGraph& graph, uint64_t steps)
{
    uint64_t rax = 0;
    uint32_t index = 0;
    while (index < graph.Blocks.size()) {
        const SBlock& block = graph.Blocks[index];
        rax = rax * kMultiplier + index;
        if (--steps == 0) {
            return rax;
        }
        if (block.Calls) {
            rax += kSubroutineAdds;
        }
        const auto result = static_cast<uint8_t>(rax & block.Mask);
        const SFlags flags{result == 0, (result & 0x80) != 0, std::popcount(result) % 2 == 0};
        if (kConditions[block.Condition].Taken(flags)) {
            index = block.Taken;
        } else if (block.Jump >= 0) {
            index = static_cast<uint32_t>(block.Jump);
        } else {
            ++index;
        }
    }
    return rax;
}

void Pad(IEncoder& encoder, uint32_t bytes)
{
    while (bytes >= 9) {
        encoder.NOP9();
        bytes -= 9;
    }
    for (; bytes >= 3; bytes -= 3) {
        encoder.NOP3();
    }
    if (bytes == 2) {
        encoder.NOP2();
    } else if (bytes == 1) {
        // A short filler that is not a NOP form.
        encoder.CLC();
    }
}

void Queue(IEncoder& encoder, const SGraph& graph)
{
    std::vector<uint16_t> labels;
    for (size_t index = 0; index < graph.Blocks.size(); ++index) {
        labels.push_back(static_cast<uint16_t>(encoder.NewLabel()));
    }
    const auto exit = static_cast<uint16_t>(encoder.NewLabel());
    const auto subroutine = static_cast<uint16_t>(encoder.NewLabel());
    encoder.XOR(encoder.Gpr32(RAX), encoder.Gpr32(RAX));
    for (size_t index = 0; index < graph.Blocks.size(); ++index) {
        const SBlock& block = graph.Blocks[index];
        encoder.BindLabel(labels[index]);
        encoder.IMUL(encoder.Gpr64(RAX), encoder.Gpr64(RAX), encoder.Imm(kMultiplier));
        encoder.ADD(encoder.Gpr64(RAX), encoder.Imm(static_cast<int32_t>(index)));
        encoder.DEC(encoder.Gpr64(RCX));
        encoder.JZ(encoder.JumpLabel(exit));
        if (block.Calls) {
            encoder.CALL_NEAR(encoder.CallLabel(subroutine));
        }
        Pad(encoder, block.Padding);
        // Parenthesised, since the test framework defines TEST as a macro.
        (encoder.TEST)(encoder.Gpr8(RAX), encoder.Imm8(block.Mask));
        (encoder.*kConditions[block.Condition].Form)(encoder.JumpLabel(labels[block.Taken]));
        if (block.Jump >= 0) {
            encoder.JMP(encoder.JumpLabel(labels[static_cast<size_t>(block.Jump)]));
        }
    }
    encoder.BindLabel(exit);
    encoder.RET_NEAR();
    encoder.BindLabel(subroutine);
    encoder.ADD(encoder.Gpr64(RAX), encoder.Imm(kSubroutineAdds));
    encoder.RET_NEAR();
}

using Program = uint64_t(ZOQ_MS_ABI*)(uint64_t steps);

TEST(LabelGraphs, RandomGraphsRunAlikeWithEveryBranchOption)
{
    const uint32_t seed = std::random_device{}();
    std::mt19937 random(seed);
    CEncoder encoder(LegacyInstructionTable);
    for (int round = 0; round < 40; ++round) {
        const SGraph graph = RandomGraph(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        uint64_t longest = 0;
        uint64_t shortest = ~uint64_t{0};
        for (int options = 0; options < 4; ++options) {
            const bool shorten = (options & 1) != 0;
            const bool drop = (options & 2) != 0;
            encoder.Reset(0, 0);
            encoder.SetBranchOptions(shorten, drop);
            Queue(encoder, graph);
            JitCodeBlock block;
            ASSERT_EQ(encoder.Assemble(block), 0u);
            const auto program = reinterpret_cast<Program>(block.GetCode());
            for (uint64_t steps : {1u, 7u, 300u}) {
                ASSERT_EQ(program(steps), Model(graph, steps))
                    << "steps " << steps << (shorten ? ", shortened" : "") << (drop ? ", dropped" : "");
            }
            (shorten ? shortest : longest) = block.GetCodeSize();
        }
        EXPECT_LT(shortest, longest);
    }
}

using Constant = uint32_t(ZOQ_MS_ABI*)();

// Threads assemble, run and free code while a long-lived block keeps running.
TEST(LabelGraphs, ThreadsAllocateAndFreeCodeWhileOtherCodeRuns)
{
    CEncoder encoder(LegacyInstructionTable);
    JitCodeBlock lasting;
    encoder.MOV(encoder.Gpr32(RAX), encoder.Imm32(0x600D));
    encoder.RET_NEAR();
    ASSERT_EQ(encoder.Assemble(lasting), 0u);
    const auto lastingCode = reinterpret_cast<Constant>(lasting.GetCode());

    std::atomic<bool> done{false};
    std::atomic<uint32_t> wrong{0};
    std::thread runner([&] {
        while (!done.load()) {
            if (lastingCode() != 0x600D) {
                ++wrong;
            }
        }
    });
    std::vector<std::thread> builders;
    for (uint32_t thread = 0; thread < 4; ++thread) {
        builders.emplace_back([&, thread] {
            CEncoder own(VexInstructionTable);
            for (uint32_t iteration = 0; iteration < 150; ++iteration) {
                const uint32_t value = thread << 16 | iteration;
                own.Reset(0, 0);
                own.MOV(own.Gpr32(RAX), own.Imm32(value));
                Pad(own, iteration % 40);
                own.RET_NEAR();
                JitCodeBlock block;
                if (own.Assemble(block) != 0 || reinterpret_cast<Constant>(block.GetCode())() != value) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& builder : builders) {
        builder.join();
    }
    done = true;
    runner.join();
    EXPECT_EQ(wrong.load(), 0u);
}

} // namespace
