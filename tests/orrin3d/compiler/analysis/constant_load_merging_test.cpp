#include "orrin3d/compiler/analysis/loads/constant_load_merging.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

using enum DataMovementOp;

constexpr ValueNumber kHeader = 5;
constexpr ValueNumber kIndex = 300;
constexpr ValueNumber kScaled = 310;

struct SLoad {
    uint32_t Offset;
    uint8_t Channel;
};

// Scattered loads of buffer 3 into 400, 401, ..., through kIndex shifted by 2 when indexed, each kept alive.
void WriteLoads(CSerialBlock& c, bool indexed, std::span<const SLoad> loads)
{
    if (indexed) {
        c.Alu(SerialOp::SHL, kScaled, kIndex, kIndex).SetSourceLiteral(1, 2);
    }
    ValueNumber to = 400;
    for (const SLoad& each : loads) {
        auto& load = c.Append(CreateDataMovementInstruction(
            c.GetContext(), indexed ? LOADSCATTEREDCONSTANT : LOADSCATTEREDCONSTANT_I, 8, 1));
        load.SetDestination(0, to++);
        load.SetSource(0, kHeader);
        if (indexed) {
            load.SetSource(load.GetAddressSource(), kScaled);
        }
        load.RecordSourceLiteral(0, each.Offset);
        load.Attributes().SurfaceIndex = 3;
        load.Attributes().ConstantOffset = each.Channel;
    }
    for (ValueNumber value = 400; value < to; ++value) {
        c.UseMark(value);
    }
}

// What an instruction of the rewritten block is: a wide load with its offsets, or a move of a dword of it.
struct SStep {
    DataMovementOp Opcode;
    uint32_t First = 0;  // the load's offset, or the dword that the move takes
    uint32_t Second = 0; // the dual load's second offset, or which wide load (0 or 1) the move reads
    bool operator==(const SStep&) const = default;
};

struct SMergeCase {
    const char* Name;
    bool Indexed;
    std::vector<SLoad> Loads;
    std::vector<SStep> Steps; // of the loads and moves, in order
};

const SMergeCase kMergeCases[] = {
    {"TwoChannelsOfOneRegister",
     false,
     {{7, 0}, {7, 2}},
     {{LOADBLOCKCONSTANT_I, 7}, {REPLICATECOMPONENT, 0}, {REPLICATECOMPONENT, 2}}},
    {"OneLoadStillBecomesAWideLoadAndAMove", false, {{7, 1}}, {{LOADBLOCKCONSTANT_I, 7}, {REPLICATECOMPONENT, 1}}},
    {"TwoRegistersAtEightChannelsComeInOneDualLoad",
     false,
     {{7, 0}, {9, 1}},
     {{LOADDUALCONSTANT_I, 7, 9}, {REPLICATECOMPONENT, 0}, {REPLICATECOMPONENT, 5}}},
    {"TwoChannelsThroughTheIndex",
     true,
     {{7, 0}, {7, 2}},
     {{LOADBLOCKCONSTANT, 7}, {REPLICATECOMPONENT, 0}, {REPLICATECOMPONENT, 2}}},
    {"TwoRegistersThroughTheIndexComeInALoadEach",
     true,
     {{7, 3}, {9, 1}},
     {{LOADBLOCKCONSTANT, 7}, {LOADBLOCKCONSTANT, 9}, {REPLICATECOMPONENT, 3, 0}, {REPLICATECOMPONENT, 1, 1}}},
};

class ConstantLoadMerging : public testing::TestWithParam<SMergeCase> {};

TEST_P(ConstantLoadMerging, ReplacesEachGroupByOneLoadAndAMoveForEachOfItsLoads)
{
    const SMergeCase& row = GetParam();
    CSerialBlockKernel kernel;
    kernel.m_Adapter.Platform.Generation = Platform::Generation::Welk; // whose loads read constants one at a time
    COrvKernelFunctionList& list = kernel.Build([&](CSerialBlock& c) { WriteLoads(c, row.Indexed, row.Loads); });
    SConstantLoadGroups groups = CollectConstantBufferLoadGroups(list.GetMainKernelFunction().Graph, list.ValueTable(),
                                                                 ConstantGroupingMode::Everywhere);
    ASSERT_EQ(groups.Groups.size(), 1u);
    MergeConstantBufferLoads(groups, list.ValueTable(), list.Symbols());

    std::vector<SStep> steps;
    std::vector<ValueNumber> wide;
    ValueNumber moved = 400;
    for (const COrvLIRInstruction& instruction : kernel.Block().Instructions) {
        const auto* move = instruction.As<COrvCommonDataMovementInstruction>();
        if (!move || instruction.Is(USEREG) || instruction.Is(COPYREG)) {
            continue;
        }
        if (instruction.Is(REPLICATECOMPONENT)) {
            EXPECT_EQ(instruction.Destination().Value(), moved++); // in the place of the load, into what it wrote
            const auto which = std::ranges::find(wide, instruction.Source().Value()) - wide.begin();
            steps.push_back({REPLICATECOMPONENT, instruction.Source().SubRegister, static_cast<uint32_t>(which)});
            continue;
        }
        ASSERT_FALSE(instruction.Is(LOADSCATTEREDCONSTANT) || instruction.Is(LOADSCATTEREDCONSTANT_I));
        EXPECT_EQ(move->Attributes().SurfaceIndex, 3u);
        wide.push_back(instruction.Destination().Value());
        const bool isDual = instruction.Is(LOADDUALCONSTANT_I);
        steps.push_back({move->GetOpcode(), instruction.GetLiteral(0), isDual ? instruction.GetLiteral(1) : 0});
        if (instruction.Is(LOADBLOCKCONSTANT)) {
            // The index in registers, which the shift made a dword offset of.
            EXPECT_EQ(instruction.Source(move->GetAddressSource()).Value(), kIndex);
        }
    }
    EXPECT_EQ(steps, row.Steps);
    EXPECT_EQ(moved, 400 + row.Loads.size());
}

INSTANTIATE_TEST_SUITE_P(, ConstantLoadMerging, testing::ValuesIn(kMergeCases),
                         [](const auto& row) { return row.param.Name; });

} // namespace
} // namespace Orrin3D::Tests
