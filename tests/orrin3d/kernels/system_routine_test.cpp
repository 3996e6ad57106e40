/*
 * Compiles the system routine and checks its machine code without running it. One test walks the
 * raw instruction words and gathers the registers' worth of memory that the sends save, flush and
 * load, to compare them with the expected sizes; the other decodes the code for Welk and follows
 * which general registers are copied out and which are overwritten. Both take the wait instruction
 * as the border behind which the routine restores what it saved, so moving it changes what either
 * test sees.
 */
#include "orrin3d/compiler/eu/decoder.h"
#include "orrin3d/compiler/eu/message_descriptors.h"
#include "orrin3d/kernels/system/system_kernel_program.h"
#include "tests/orrin3d/kernels/kernel_rig.h"

#include <cstring>
#include <set>

namespace Tests {
namespace {

using namespace Orrin3D;

// Each send follows the add that gives it its offset, in OWords. The model has no exceptions to run the routine on.
TEST(SystemRoutine, SavesItsWholeAreaAndLoadsNothingElse)
{
    const struct {
        const char* Profile;
        uint32_t SaveSize, FlushSize;
    } kCases[] = {{"welk", 5152, 16384}, {"ryss0", 4416, 262144}, {"ryss5", 4416, 262144}};

    for (const auto& [profile, saveSize, flushSize] : kCases) {
        SCOPED_TRACE(profile);
        const SKernelRig rig(profile);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(CreateSystemInstructionKernelProgram({rig.Adapter, rig.Hardware}, program), Status::Success);
        EXPECT_EQ(program->Description().ScratchSize, saveSize + flushSize);

        std::vector<std::array<uint32_t, 4>> code(program->GetKernel(0).size() / 16);
        std::memcpy(code.data(), program->GetCode().data(), code.size() * 16);
        std::set<uint32_t> saved, flushed, loaded; // in registers
        std::set<uint32_t>* touched = &saved;
        // The flush area begins behind the save areas of all threads, and its start is given in
        // units of 16 bytes. The add that carries this number marks where saving ends and flushing
        // begins.
        const uint32_t flushBase = rig.Hardware.Platform.Compiler.ExecutionUnitIdCount *
                                   rig.Hardware.Platform.Compiler.ThreadsPerExecutionUnit * saveSize / 16;
        for (size_t i = 1; i < code.size(); ++i) {
            const auto opcode = static_cast<EUOpcode>(code[i][0] & 0x7F);
            const uint32_t word = code[i][3];
            if (opcode == EUOpcode::Add && word == flushBase && touched == &saved) {
                touched = &flushed;
            } else if (opcode == EUOpcode::Wait) {
                touched = &loaded;
            } else if (opcode == EUOpcode::Send) {
                // A write counts its message without the header, a read its response: a message of
                // 5 with no response gives 4, and so does a message of 1 with a response of 4.
                const uint32_t registers = std::max((word >> 25 & 15) - 1, word >> 20 & 31);
                for (uint32_t r = 0; r < registers; ++r) {
                    // Two OWords make a register of 32 bytes, so offset 8 is register 4.
                    touched->insert(code[i - 1][3] / 2 + r);
                }
            }
        }
        EXPECT_EQ(saved.size(), saveSize / 32);
        // Together with the count this rules out gaps: 161 different numbers of which the highest
        // is 160 can only be 0 to 160.
        EXPECT_EQ(*saved.rbegin(), saveSize / 32 - 1);
        EXPECT_EQ(flushed.size(), flushSize / 32);
        EXPECT_GT(loaded.size(), 128u);
        EXPECT_TRUE(std::ranges::includes(saved, loaded));
    }
}

// The routine may use a register as scratch only once it has copied it into the message registers that it saves, but
// for the one that holds the save offset.
TEST(SystemRoutine, CopiesEveryRegisterOutBeforeItUsesIt)
{
    const SKernelRig rig("welk");
    const SKernelTarget target{rig.Adapter, rig.Hardware};
    Plinth::CRef<CKernelProgram> program;
    ASSERT_EQ(CreateSystemInstructionKernelProgram(target, program), Status::Success);

    const std::span<const std::byte> code = program->GetCode().first(program->GetKernel(0).size());
    std::set<uint32_t> written, copied;
    for (size_t offset = 0; offset < code.size(); offset += kEUInstructionSize) {
        SEUInstruction native;
        std::memcpy(native.Words, &code[offset], kEUInstructionSize);
        const CEUInstructionDecoder instruction(Platform::Generation::Welk, native);
        if (instruction.GetOpcode() == EUOpcode::Wait) {
            break;
        }
        const SEUOperand destination = instruction.GetDestination();
        const SEUOperand source = instruction.GetSource(0);
        if (instruction.GetOpcode() == EUOpcode::Mov && destination.File == EURegisterFile::Message &&
            source.File == EURegisterFile::General) {
            for (uint32_t r = source.Number; r < source.Number + instruction.CountSourceRegisters(0); ++r) {
                // A register may be copied again after it was overwritten, as long as its first
                // copy came before.
                EXPECT_TRUE(copied.contains(r) || !written.contains(r)) << "r" << r << " at " << offset;
                copied.insert(r);
            }
        }
        // Recorded after the check above, so that an instruction's own write does not count
        // against the copy that it makes.
        if (destination.File == EURegisterFile::General && destination.Number != target.Limits().SaveOffsetRegister) {
            for (uint32_t r = 0; r < instruction.CountDestinationRegisters(); ++r) {
                written.insert(destination.Number + r);
            }
        }
    }
    EXPECT_EQ(copied.size(), target.Limits().GeneralRegisterCount);
}

} // namespace
} // namespace Tests
