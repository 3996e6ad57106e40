#include "orrin3d/compiler/analysis/ssa/construction.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

// What the kernel is handed keeps its own number as its first name: a fixed register of the payload, and a temporary
// that the program reads before it writes it. Each write takes a fresh number that its readers then read.
TEST(SSARenaming, AValueReadBeforeAnyWriteKeepsItsOwnNumber)
{
    constexpr ValueNumber kInput = 5;
    constexpr ValueNumber kTemporary = CSerialBlock::kFixedValues + 1;
    constexpr ValueNumber kSum = CSerialBlock::kFixedValues + 2;
    CSerialBlockKernel program;
    program.m_Symbols.NewValue(3);
    COrvKernelFunctionList& kernel = program.Build([](CSerialBlock& c) {
        c.Add(kSum, kInput, kTemporary);
        c.Add(kTemporary, kSum, kSum);
        c.UseMark(kTemporary);
    });
    ConvertToSSA(kernel);

    std::vector<const COrvLIRInstruction*> instructions;
    for (const COrvLIRInstruction& instruction : program.Block().Instructions) {
        instructions.push_back(&instruction);
    }
    ASSERT_EQ(instructions.size(), 3u);
    const COrvLIRInstruction& first = *instructions[0];
    const COrvLIRInstruction& second = *instructions[1];
    EXPECT_EQ(first.Source(0).Value(), kInput);
    EXPECT_EQ(first.Source(1).Value(), kTemporary);
    EXPECT_NE(first.Destination().Value(), kSum);
    EXPECT_EQ(second.Source(0).Value(), first.Destination().Value());
    EXPECT_NE(second.Destination().Value(), kTemporary);
    EXPECT_EQ(instructions[2]->Source().Value(), second.Destination().Value());
}

} // namespace
} // namespace Orrin3D::Tests
