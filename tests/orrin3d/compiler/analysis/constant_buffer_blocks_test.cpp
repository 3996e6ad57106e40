#include "orrin3d/compiler/analysis/loads/constant_buffer_blocks.h"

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

} // namespace
} // namespace Orrin3D::Tests
