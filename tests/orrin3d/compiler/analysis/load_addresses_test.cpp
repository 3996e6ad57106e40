/*
 * Checks how the address of a load is taken apart into a base value, a scale and a constant
 * offset, and which loads can be described for serving from a block. Each test writes a short
 * serial program into a fresh fixture, keeps a pointer to the instruction of interest, and then
 * asks FindConstantOffset or AnalyseLoad about it through the kernel's value table.
 */
#include "orrin3d/compiler/analysis/loads/compute_load_coalescing.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/serial/memory.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kIndex = 10, kInner = 11, kAddress = 12, kFactor = 13;

// Puts `from` in source 0 and the literals in the slots after it, so {32, 4} on an IMAD gives to =
// from * 32 + 4, and {8} on an IADD gives to = from + 8.
COrvLIRInstruction& AppendWithLiterals(COrvLIRInstructionList& list, SerialOp opcode, ValueNumber to, ValueNumber from,
                                       std::initializer_list<uint32_t> literals)
{
    COrvLIRInstruction& alu = AppendALU(list, opcode, to, {from});
    uint32_t slot = 1;
    for (const uint32_t literal : literals) {
        alu.SetSourceLiteral(slot++, literal);
    }
    return alu;
}

// The expected result reads as address = Base * Scale + Offset.
struct SAddressCase {
    const char* Name;
    std::function<void(COrvLIRInstructionList&)> Write; // computes kAddress
    ValueNumber Base;
    uint32_t Offset;
    uint32_t Scale;
};

// Every constant that an address adds is counted in units of the value it starts from, however deep it lies.
TEST(LoadAddresses, ScaleWhatInnerStepsAddByTheMultiplicationsOutsideThem)
{
    const SAddressCase cases[] = {
        {"an addition after a multiply-add",
         [](COrvLIRInstructionList& list) {
             // (kIndex * 32 + 4) + 8 is kIndex * 32 + 12: the outer addition leaves the scale as
             // it is.
             AppendWithLiterals(list, SerialOp::IMAD, kInner, kIndex, {32, 4});
             AppendWithLiterals(list, SerialOp::IADD, kAddress, kInner, {8});
         },
         kIndex, 12, 32},
        {"two multiply-adds",
         [](COrvLIRInstructionList& list) {
             // (kIndex * 3 + 1) * 2 + 4 is kIndex * 6 + 6. The inner 1 passes through the outer
             // factor and counts as 2, and the scales multiply.
             AppendWithLiterals(list, SerialOp::IMAD_32, kInner, kIndex, {3, 1});
             AppendWithLiterals(list, SerialOp::UMAD, kAddress, kInner, {2, 4});
         },
         kIndex, 6, 6},
        {"an offset that no dword starts at",
         [](COrvLIRInstructionList& list) {
             AppendWithLiterals(list, SerialOp::IMAD, kInner, kIndex, {3, 5});
             AppendWithLiterals(list, SerialOp::IADD, kAddress, kInner, {8});
         },
         kIndex, 13, 3},
        {"a copy and nothing added", // its own base, so that a load at the base joins those past it
         [](COrvLIRInstructionList& list) {
             auto& copy = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, 8, 1));
             copy.SetDestination(0, kAddress);
             copy.SetSource(0, kIndex);
         },
         kIndex, 0, 1},
        {"a multiply-add by a value",
         [](COrvLIRInstructionList& list) {
             // The factor is a value and not a literal, so there is no constant scale to give. The
             // address becomes its own base, and even the literal 4 is not split off.
             AppendALU(list, SerialOp::IMAD, kAddress, {kIndex, kFactor}).SetSourceLiteral(2, 4);
         },
         kAddress, 0, 1},
    };
    for (const SAddressCase& test : cases) {
        SCOPED_TRACE(test.Name);
        CRewriteFixture fixture;
        COrvLIRInstruction* reader = nullptr;
        fixture.Write([&](COrvLIRInstructionList& list) {
            test.Write(list);
            reader = &list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::USEREG, 8, 1));
            reader->SetSource(0, kAddress);
        });
        // The search starts from the reader's source 0, which is why each case ends in a USEREG of
        // kAddress.
        const std::optional<SConstantOffsetAddress> address =
            FindConstantOffset(*reader, 0, fixture.Kernel().ValueTable());
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->Base, CValueList{test.Base});
        EXPECT_EQ(address->Offset, test.Offset);
        EXPECT_EQ(address->Scale, test.Scale);
    }
}

// A load is served from its block only where its readers take its dwords from the split of its channels.
TEST(LoadAddresses, ServeFromTheBlockOnlyALoadWhoseChannelsAreSplit)
{
    constexpr ValueNumber kAnswer = 20, kChannels = 30;
    for (const bool split : {true, false}) {
        SCOPED_TRACE(split ? "split into its channels" : "read whole");
        CRewriteFixture fixture(Platform::Generation::Ryss_0, ShaderStage::Compute);
        COrvLIRInstruction* load = nullptr;
        fixture.Write([&](COrvLIRInstructionList& list) {
            // The 4 bytes added here are one dword, hence the DwordIndex of 1 below.
            AppendWithLiterals(list, SerialOp::IADD, kAddress, kIndex, {4});
            load = &list.Append(CreateCSLdInstruction(list.GetContext(), SerialOp::LD_RAW_UAV, 8, 1, {}));
            load->SetSource(0, kAddress);
            load->SetDestination(0, kAnswer);
            if (!split) {
                Use(list, kAnswer);
                return;
            }
            auto& channels = list.Append(CreateSplitInstruction(list.GetContext(), SplitOp::CHANNELSPLITREG, 8, 4, 1));
            channels.SetSource(0, kAnswer);
            for (uint32_t d = 0; d < 4; ++d) {
                channels.SetDestination(d, kChannels + d);
            }
            // Channel 1 alone is read, yet the expected count is 2: it reaches up to the highest
            // channel in use, and so takes in channel 0.
            Use(list, kChannels + 1);
        });
        const std::optional<SLdInstructionDescriptor> descriptor = AnalyseLoad(*load, fixture.Kernel().ValueTable());
        // Ends the test on a mismatch. For the load that is read whole there is no descriptor, and
        // the checks below are passed over.
        ASSERT_EQ(descriptor.has_value(), split);
        if (descriptor) {
            EXPECT_EQ(descriptor->DwordIndex, 1u);
            EXPECT_EQ(descriptor->UsedDestinationCount, 2u);
        }
    }
}

} // namespace
} // namespace Orrin3D::Tests
