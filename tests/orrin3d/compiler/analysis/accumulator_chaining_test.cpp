/*
 * Writes a product and its readers into one serial block, runs ChainThroughAccumulator over it,
 * and checks whether the product reaches its sum through the accumulator or stays in its register.
 * The rows vary what reads the product and what stands between it and its sum. The product is
 * looked up by opcode before the pass, because a chained product loses its destination and could
 * not be found by value afterwards. The sum keeps its value, so it is looked up after the pass.
 */
#include "orrin3d/compiler/analysis/optimisation/accumulator_chaining.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kA = 300; // temporaries from elsewhere
constexpr ValueNumber kB = 301;
constexpr ValueNumber kProduct = 310;
constexpr ValueNumber kSum = 320;

struct SChainCase {
    const char* Name;
    void (*Write)(CSerialBlock& code); // a product of kA and kB, and what reads it
    // Expected of the pair kProduct and kSum alone; a row's other products are not checked.
    bool IsChained;
    bool IsLiveOut = false;
};

const SChainCase kChainCases[] = {
    {"AnAddReadsTheProductInSourceZero",
     [](CSerialBlock& c) {
         c.Mul(kProduct, kA, kB);
         c.Add(kSum, kProduct, kA);
     },
     true},
    {"AnAddReadingItInSourceOneHasItsSourcesExchanged",
     [](CSerialBlock& c) {
         c.Mul(kProduct, kA, kB);
         c.Add(kSum, kA, kProduct);
     },
     true},
    {"AnAddReadingItTwiceIsNoConsumer",
     [](CSerialBlock& c) {
         c.Mul(kProduct, kA, kB);
         // Exchanging the sources cannot help here, as the product would still stand in both.
         c.Add(kSum, kProduct, kProduct);
     },
     false},
    {"AnyOtherReaderCancelsTheChain",
     [](CSerialBlock& c) {
         c.Mul(kProduct, kA, kB);
         c.Add(kSum, kProduct, kA);
         c.Copy(330, kProduct);
     },
     false},
    {"AWriterOfTheAccumulatorInBetweenCancelsIt",
     [](CSerialBlock& c) {
         c.Mul(kProduct, kA, kB);
         c.Alu(SerialOp::UMUL, 340, kA, kB);
         c.Add(kSum, kProduct, kA);
     },
     false},
    // The carry of a sum comes through the accumulator as well.
    {"ACarryingSumInBetweenCancelsIt",
     [](CSerialBlock& c) {
         c.Mul(kProduct, kA, kB);
         c.Alu(SerialOp::UADDC, 340, kA, kB);
         c.Add(kSum, kProduct, kA);
     },
     false},
    {"OneBehindTheLastConsumerDoesNot",
     [](CSerialBlock& c) {
         c.Mul(kProduct, kA, kB);
         c.Add(kSum, kProduct, kA);
         // By now kSum has read the accumulator, so overwriting it loses nothing.
         c.Alu(SerialOp::UMUL, 340, kA, kB);
     },
     true},
    {"AChainedLaterProducerInBetweenCancelsIt",
     [](CSerialBlock& c) {
         c.Mul(kProduct, kA, kB);
         // This second product has an add of its own ahead of kSum, and would take the accumulator
         // while kProduct still had to wait in it.
         c.Mul(350, kA, kA);
         c.Add(360, 350, kB);
         c.Add(kSum, kProduct, kA);
     },
     false},
    {"AProductLiveOutOfTheBlockStays",
     [](CSerialBlock& c) {
         c.Mul(kProduct, kA, kB);
         c.Add(kSum, kProduct, kA);
     },
     false, true},
};

class AccumulatorChaining : public testing::TestWithParam<SChainCase> {};

// Passes over instructions with no destination or an emptied one before it compares values, since
// the pass leaves a chained product with an empty destination.
const COrvLIRInstruction* FindDefiner(COrvLIRBasicBlock& block, ValueNumber value)
{
    for (const COrvLIRInstruction& instruction : block.Instructions) {
        if (instruction.GetDestinationCount() != 0 && !instruction.Destination().IsEmpty() &&
            instruction.Destination().Value() == value) {
            return &instruction;
        }
    }
    return nullptr;
}

TEST_P(AccumulatorChaining, HandsAProductToItsOnlyAddsThroughTheAccumulator)
{
    CSerialBlockKernel kernel;
    COrvKernelFunctionList& list = kernel.Build(GetParam().Write);
    COrvLIRBasicBlock& block = kernel.Block();
    if (GetParam().IsLiveOut) {
        block.LiveOut = {{kProduct, kMaskXYZW}};
    }
    // Rows write kProduct ahead of everything else, so the first FMUL is the right one even where
    // a second product follows.
    const COrvLIRInstruction* product =
        &*std::ranges::find_if(block.Instructions, [](const COrvLIRInstruction& i) { return i.Is(SerialOp::FMUL); });
    ChainThroughAccumulator(block, list.ValueTable(), CSerialBlock::kFixedValues);

    const COrvLIRInstruction* sum = FindDefiner(block, kSum);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(product->WritesAccumulator(), GetParam().IsChained);
    EXPECT_EQ(sum->Source(0).FromAccumulator, GetParam().IsChained);
    if (GetParam().IsChained) {
        EXPECT_TRUE(product->Destination().IsEmpty());
        EXPECT_TRUE(sum->Source(0).IsEmpty());
        // Holds for both source orders: an add written as kA, kProduct must have had its sources
        // exchanged to pass.
        EXPECT_EQ(sum->Source(1).Value(), kA);
        EXPECT_EQ(list.ValueTable().GetDefiningInstruction(kProduct), nullptr);
    } else {
        EXPECT_EQ(list.ValueTable().GetDefiningInstruction(kProduct), product);
    }
}

INSTANTIATE_TEST_SUITE_P(, AccumulatorChaining, testing::ValuesIn(kChainCases),
                         [](const auto& row) { return row.param.Name; });

} // namespace
} // namespace Orrin3D::Tests
