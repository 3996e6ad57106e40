#include "orrin3d/compiler/analysis/loads/constant_buffer_blocks.h"

#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

using enum DataMovementOp;

constexpr ValueNumber kIndex = 10; // computed in another block
constexpr ValueNumber kFirstRow = 100;
constexpr ValueNumber kFixedDestinations = 180;
constexpr uint32_t kWidth = 8;

// Single loads of the rows at `offsets` of cb0 through one index, each read by a use.
struct SIndexedBlockCase {
    const char* Name;
    DataMovementOp Single;
    std::vector<uint32_t> Offsets;
    SConstantBlockTarget Target;
    DataMovementOp Block;
    uint32_t Rows;
};

constexpr SConstantBlockTarget kSampler = {.ExecWidth = kWidth, .SamplerLoads = true, .ProgramLength = 40};
constexpr SConstantBlockTarget kLongSampler = {.ExecWidth = kWidth, .SamplerLoads = true, .ProgramLength = 65536};
constexpr SConstantBlockTarget kConstantCache = {.ExecWidth = kWidth, .ProgramLength = 40};

const SIndexedBlockCase kIndexedBlockCases[] = {
    {"TwoRowsComeBySampler", LOADDUALCONSTANT_SAMPLER, {0, 1}, kSampler, LOADDUALCONSTANT_SAMPLER, 2},
    {"ThreeRowsComeAsFourBySampler", LOADDUALCONSTANT_SAMPLER, {2, 0, 1}, kSampler, LOADDUALCONSTANT_SAMPLER, 4},
    {"FourRowsOfTheLongestShortProgramComeBySampler",
     LOADDUALCONSTANT_SAMPLER,
     {0, 1, 2, 3},
     {.ExecWidth = kWidth, .SamplerLoads = true, .ProgramLength = 65535},
     LOADDUALCONSTANT_SAMPLER,
     4},
    {"FourRowsOfALongProgramComeByTheConstantCache",
     LOADDUALCONSTANT_SAMPLER,
     {0, 1, 2, 3},
     kLongSampler,
     LOADDUALCONSTANT,
     4},
    {"ThreeRowsOfALongProgramComeAsFourByTheConstantCache",
     LOADDUALCONSTANT_SAMPLER,
     {4, 5, 6},
     kLongSampler,
     LOADDUALCONSTANT,
     4},
    {"TwoRowsOfALongProgramComeBySampler", LOADDUALCONSTANT_SAMPLER, {5, 6}, kLongSampler, LOADDUALCONSTANT_SAMPLER, 2},
    {"ConstantCacheLoadsComeBySamplerWhereTheAdapterHasIt",
     LOADDUALCONSTANT,
     {0, 1},
     kSampler,
     LOADDUALCONSTANT_SAMPLER,
     2},
    {"WithoutTheSamplerRowsComeByTheConstantCache",
     LOADDUALCONSTANT,
     {0, 1, 2, 3},
     kConstantCache,
     LOADDUALCONSTANT,
     4},
    {"SamplerLoadsOfAnAdapterWithoutItComeByTheConstantCache",
     LOADDUALCONSTANT_SAMPLER,
     {1, 2},
     kConstantCache,
     LOADDUALCONSTANT,
     2},
};

class ConstantBufferBlocks : public CRewriteFixture, public testing::TestWithParam<SIndexedBlockCase> {};

TEST_P(ConstantBufferBlocks, LoadsTheRowsOfAnIndexedBlockInTheFormOfTheTarget)
{
    const SIndexedBlockCase& row = GetParam();
    m_Symbols.FixedDestinationValues = kFixedDestinations;
    Write([&](COrvLIRInstructionList& list) {
        for (ValueNumber result = kFirstRow; const uint32_t offset : row.Offsets) {
            auto& load = list.Append(CreateDataMovementInstruction(list.GetContext(), row.Single, kWidth, 1));
            load.SetDestination(0, result++);
            load.SetSource(load.GetAddressSource(), kIndex);
            load.Source(load.GetAddressSource()).Swizzle = "x";
            load.RecordSourceLiteral(0, offset);
            ValueNumber fixed = kFixedDestinations;
            load.AssignDestinationValues(fixed);
        }
        for (ValueNumber result = kFirstRow; result < kFirstRow + row.Offsets.size(); ++result) {
            Use(list, result);
        }
    });
    std::vector<SOrvConstantAccess> merged;
    ASSERT_TRUE(BuildConstantBufferBlocks(Block(), ConstantBlockForm::Indexed, row.Target, merged,
                                          Kernel().ValueTable(), m_Symbols));

    std::vector<const COrvCommonDataMovementInstruction*> blocks;
    std::vector<const COrvLIRInstruction*> uses;
    for (const COrvLIRInstruction* instruction : Code()) {
        const auto* move = instruction->As<COrvCommonDataMovementInstruction>();
        if (move && move->Is(USEREG)) {
            uses.push_back(move);
        } else if (move && move->Destination().Size() > 1) {
            blocks.push_back(move);
        }
    }
    ASSERT_EQ(blocks.size(), 1u);
    const COrvCommonDataMovementInstruction& block = *blocks.front();
    EXPECT_EQ(block.GetOpcode(), row.Block);
    EXPECT_EQ(block.Destination().Size(), row.Rows);
    const uint32_t first = *std::ranges::min_element(row.Offsets);
    EXPECT_EQ(block.GetLiteral(), first);
    const SLIRSource& index = block.Source(block.GetAddressSource());
    EXPECT_EQ(index.Value(), kIndex);
    EXPECT_EQ(index.Swizzle, SILSwizzle("x"));
    // Each use reads its row of the block.
    ASSERT_EQ(uses.size(), row.Offsets.size());
    for (uint32_t load = 0; load < uses.size(); ++load) {
        EXPECT_EQ(uses[load]->Source().Value(), block.Destination().Value() + row.Offsets[load] - first)
            << "load " << load;
    }
}

INSTANTIATE_TEST_SUITE_P(, ConstantBufferBlocks, testing::ValuesIn(kIndexedBlockCases),
                         [](const auto& row) { return row.param.Name; });

// What a block loads serves the blocks that it dominates and no others. The entry loads element 0; one way of an if
// loads elements 0 and 1, which brings the block again, and the other way loads element 0, which must come from the
// entry's load and not from the other way's. Every reader reads a value that a dominating block defines.
TEST(ConstantBufferBlockScopes, ALoadOfOneWayOfAnIfServesNothingOnTheOther)
{
    constexpr ValueNumber kFlag = 160;
    constexpr ValueNumber kOther = 20;
    enum Label : uint32_t { kElse = 1, kBeforeElse, kEnd, kNext };
    for (const bool wideThen : {true, false}) {
        SCOPED_TRACE(wideThen ? "both elements in the then-part" : "both elements in the else-part");
        CRewriteFixture code;
        ValueNumber next = 100;
        const auto loadAndRead = [&](COrvLIRInstructionList& list, uint32_t element) {
            auto& load = list.Append(CreateDataMovementInstruction(list.GetContext(), LOADBLOCKCONSTANT_I, kWidth, 1));
            load.SetDestination(0, next);
            load.RecordSourceLiteral(0, element);
            auto& reader = AppendALU(list, SerialOp::FADD, next + 1, {next, next});
            reader.Source(0).Scalar = reader.Source(1).Scalar = true;
            next += 2;
        };
        const auto branch = [](COrvLIRInstructionList& list, FlowOp opcode, std::initializer_list<uint32_t> labels) {
            auto& added = list.Append(CreateFlowControlInstruction(list.GetContext(), opcode, kWidth, 0));
            if (opcode == FlowOp::IF_F) {
                added.FlagSource().Values = {kFlag};
            }
            for (uint32_t slot = 0; const uint32_t label : labels) {
                added.RecordSourceLiteral(slot++, label);
            }
        };
        const auto label = [](COrvLIRInstructionList& list, uint32_t number) {
            list.Append(CreateLabelInstruction(list.GetContext(), number));
        };
        code.Write([&](COrvLIRInstructionList& list) {
            loadAndRead(list, 0);
            auto& test = list.Append(CreateCSComparisonInstruction(list.GetContext(), SerialOp::ICMP, kWidth, 1));
            test.FlagDestination().Values = {kFlag};
            test.SetSource(0, kOther);
            test.SetSourceLiteral(1, 0);
            branch(list, FlowOp::IF_F, {kElse, kEnd});
            for (uint32_t way = 0; way < 2; ++way) {
                loadAndRead(list, 0);
                if (wideThen == (way == 0)) {
                    loadAndRead(list, 1);
                }
                if (way == 0) {
                    label(list, kBeforeElse);
                    branch(list, FlowOp::ELSE, {kEnd});
                    label(list, kElse);
                }
            }
            label(list, kEnd);
            branch(list, FlowOp::ENDIF, {kNext});
            label(list, kNext);
        });
        ASSERT_TRUE(BuildConstantBufferBlocks(code.Kernel(), ConstantBlockForm::Direct, 0));

        uint32_t readers = 0;
        for (const COrvLIRInstruction* instruction : code.Code()) {
            if (!instruction->Is(SerialOp::FADD)) {
                continue;
            }
            ++readers;
            const COrvLIRBasicBlock& block = *instruction->PassState().Block;
            for (const SLIRSource& source : instruction->Sources()) {
                const COrvLIRInstruction& definer = code.DefinerOf(source.Value());
                EXPECT_TRUE(definer.PassState().Block->Dominates(block))
                    << "value " << source.Value() << " read in block " << block.Index << "\n"
                    << code.Kernel().ToString();
            }
        }
        EXPECT_EQ(readers, 4u);
    }
}

// At width 4 a value is half a register, one instance's four dwords: a direct load brings one element, an indexed one
// a row in two values, one for each instance. Single loads of the elements at `offsets` of cb0, each value read by a
// use.
struct SHalfRegisterCase {
    const char* Name;
    ConstantBlockForm Form;
    std::vector<uint32_t> Offsets;
    uint32_t BlockValues; // of the block load, 0 where the single load serves
};

const SHalfRegisterCase kHalfRegisterCases[] = {
    {"TwoElementsComeInOneRegister", ConstantBlockForm::Direct, {1, 0}, 2},
    {"ThreeElementsComeInTwoRegisters", ConstantBlockForm::Direct, {2, 0, 1}, 4},
    {"AnElementAloneKeepsItsLoad", ConstantBlockForm::Direct, {5}, 0},
    {"TwoRowsComeInTwoRegisters", ConstantBlockForm::Indexed, {0, 1}, 4},
    {"ThreeRowsComeAsFour", ConstantBlockForm::Indexed, {2, 0, 1}, 8},
    {"ARowAloneKeepsItsLoad", ConstantBlockForm::Indexed, {3}, 0},
};

class ConstantBufferBlocksOfHalfRegisters : public CRewriteFixture, public testing::TestWithParam<SHalfRegisterCase> {};

TEST_P(ConstantBufferBlocksOfHalfRegisters, HandEachReaderItsHalfThroughASplit)
{
    constexpr uint32_t kHalfWidth = 4;
    const SHalfRegisterCase& row = GetParam();
    const bool isIndexed = row.Form == ConstantBlockForm::Indexed;
    const uint32_t perLoad = isIndexed ? 2 : 1;
    m_Symbols.FixedDestinationValues = kFixedDestinations;
    Write([&](COrvLIRInstructionList& list) {
        for (ValueNumber result = kFirstRow; const uint32_t offset : row.Offsets) {
            auto& load = list.Append(CreateDataMovementInstruction(
                list.GetContext(), isIndexed ? LOADDUALCONSTANT : LOADBLOCKCONSTANT_I, kHalfWidth, perLoad));
            load.SetDestination(0, result);
            result += perLoad;
            if (isIndexed) {
                load.SetSource(load.GetAddressSource(), kIndex);
                load.Source(load.GetAddressSource()).Swizzle = "x";
            }
            load.RecordSourceLiteral(0, offset);
            ValueNumber fixed = kFixedDestinations;
            load.AssignDestinationValues(fixed);
        }
        for (ValueNumber result = kFirstRow; result < kFirstRow + perLoad * row.Offsets.size(); ++result) {
            Use(list, result);
        }
    });
    std::vector<SOrvConstantAccess> merged;
    const SConstantBlockTarget target = {.ExecWidth = kHalfWidth, .SamplerLoads = true, .ProgramLength = 40};
    EXPECT_EQ(BuildConstantBufferBlocks(Block(), row.Form, target, merged, Kernel().ValueTable(), m_Symbols),
              row.BlockValues != 0);

    const COrvCommonDataMovementInstruction* block = nullptr;
    const COrvCommonSplitInstruction* split = nullptr;
    std::vector<const COrvLIRInstruction*> uses;
    for (const COrvLIRInstruction* instruction : Code()) {
        const auto* move = instruction->As<COrvCommonDataMovementInstruction>();
        if (move && move->Is(USEREG)) {
            uses.push_back(move);
        } else if (move && move->GetLiteral() == *std::ranges::min_element(row.Offsets) &&
                   move->Destination().Size() == row.BlockValues) {
            block = move;
        } else if (instruction->As<COrvCommonSplitInstruction>()) {
            split = instruction->As<COrvCommonSplitInstruction>();
        }
    }
    ASSERT_EQ(uses.size(), perLoad * row.Offsets.size());
    if (row.BlockValues == 0) {
        EXPECT_FALSE(split);
        for (uint32_t use = 0; use < uses.size(); ++use) {
            EXPECT_EQ(uses[use]->Source().Value(), kFirstRow + use);
        }
        return;
    }
    ASSERT_TRUE(block) << Kernel().ToString();
    EXPECT_EQ(block->GetOpcode(), isIndexed ? LOADDUALCONSTANT : LOADBLOCKCONSTANT_I);
    EXPECT_EQ(block->GetExecWidth(), kHalfWidth);
    if (isIndexed) {
        EXPECT_EQ(block->Source(block->GetAddressSource()).Value(), kIndex);
    }
    // The split takes the block load's values in order and hands out one each; every use reads the half of its
    // element, and for a row that of its instance.
    ASSERT_TRUE(split);
    ASSERT_EQ(split->GetDestinationCount(), row.BlockValues);
    EXPECT_EQ(split->Source().Values, block->Destination().Values);
    const uint32_t first = *std::ranges::min_element(row.Offsets);
    for (uint32_t use = 0; use < uses.size(); ++use) {
        const uint32_t half = (row.Offsets[use / perLoad] - first) * perLoad + use % perLoad;
        EXPECT_EQ(uses[use]->Source().Value(), split->Destination(half).Value()) << "use " << use;
        EXPECT_EQ(uses[use]->Source().SubRegister, 0u) << "use " << use;
    }
}

INSTANTIATE_TEST_SUITE_P(, ConstantBufferBlocksOfHalfRegisters, testing::ValuesIn(kHalfRegisterCases),
                         [](const auto& row) { return row.param.Name; });

} // namespace
} // namespace Orrin3D::Tests
