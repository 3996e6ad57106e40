// Where the sends of a kernel with a message register file find their payloads: the arithmetic whose results only a
// send reads computes them in the send's registers, and a payload of sixteen channels starts on an even register.
#include "host/gpu/executor/instruction.h"
#include "tests/orrin3d/kernels/kernel_rig.h"

namespace Tests {
namespace {

using namespace Orrin3D;
namespace Gpu = Host::Gpu;

struct SMessageWrites {
    uint32_t Moves = 0;              // into the message file
    uint32_t Computed = 0;           // other instructions that write it
    std::vector<uint32_t> SendBases; // the first message register of each send
};

bool IsMessageRegister(const Gpu::SOperand& operand)
{
    return operand.Mode == Gpu::Addressing::Direct && operand.Offset >= static_cast<int32_t>(Gpu::Storage::kMessage) &&
           operand.Offset < static_cast<int32_t>(Gpu::Storage::kAddress);
}

SMessageWrites ReadMessageWrites(std::span<const std::byte> kernel)
{
    SMessageWrites writes;
    for (size_t at = 0; at < kernel.size();) {
        const Gpu::SInstruction instruction = Gpu::DecodeInstruction(
            Gpu::Generation::Welk, std::span(reinterpret_cast<const uint8_t*>(kernel.data()) + at, kernel.size() - at));
        at += instruction.Length;
        if (instruction.ExecutedBy == Gpu::Unit::Send) {
            writes.SendBases.push_back((instruction.Sources[0].Offset - Gpu::Storage::kMessage) / Gpu::kRegisterBytes);
        } else if (IsMessageRegister(instruction.Destination)) {
            ++(instruction.Operation == Gpu::Opcode::Mov ? writes.Moves : writes.Computed);
        }
    }
    return writes;
}

std::array<SMessageWrites, 2> Compile(const char* text, bool assigns)
{
    SKernelRig rig("welk");
    rig.Tuning = {.Disabled = assigns ? CompileOption::None : CompileOption::MessageRegisters};
    const Plinth::CRef<CKernelProgram> program = rig.Compile(text);
    EXPECT_TRUE(program);
    if (!program) {
        return {};
    }
    return {ReadMessageWrites(program->GetKernel(0)), ReadMessageWrites(program->GetKernel(1))};
}

struct SPayloadCase {
    const char* Name;
    const char* Text;
    uint32_t ComputedInPlace; // of the SIMD8 kernel's payload registers
};

const SPayloadCase kPayloadCases[] = {
    {"a colour that only the write reads",
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; add o0, v0, l(1, 2, 3, 4); ret", 4},
    {"a colour whose last step only the write reads",
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_temps 1; add r0, v0, l(1, 2, 3, 4);"
     "mul o0, r0, r0; ret",
     4},
    {"one colour written to two targets",
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1;"
     "add r0, v0, l(1, 2, 3, 4); mov o0, r0; mov o1, r0; ret",
     0},
};

// Without the assignment every payload register is moved into place; with it, what only the send reads is computed
// there, and what another instruction reads too keeps its move.
TEST(MessageRegisters, ComputeInPlaceWhatOnlyTheSendReads)
{
    for (const SPayloadCase& row : kPayloadCases) {
        SCOPED_TRACE(row.Name);
        const SMessageWrites assigned = Compile(row.Text, true)[0];
        const SMessageWrites moved = Compile(row.Text, false)[0];
        EXPECT_EQ(assigned.Computed, moved.Computed + row.ComputedInPlace); // the headers are computed in both
        EXPECT_EQ(assigned.Moves + row.ComputedInPlace, moved.Moves);
    }
}

TEST(MessageRegisters, StartEveryPayloadOfSixteenChannelsOnAnEvenRegister)
{
    for (const SPayloadCase& row : kPayloadCases) {
        SCOPED_TRACE(row.Name);
        for (const bool assigns : {true, false}) {
            const SMessageWrites wide = Compile(row.Text, assigns)[1];
            ASSERT_FALSE(wide.SendBases.empty());
            for (const uint32_t base : wide.SendBases) {
                EXPECT_EQ(base % 2, 0u) << "assigned " << assigns;
            }
        }
    }
}

} // namespace
} // namespace Tests
