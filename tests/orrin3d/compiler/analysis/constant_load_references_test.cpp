/*
 * Builds one-block programs that end in a scattered constant load, runs
 * CollectConstantLoadReferences over the block and compares what it listed with the row. A load is
 * expected in the list when it has no index, or when its index is a register shifted left by two,
 * since such a shift turns an element count into a byte offset of four-byte elements. The record
 * then names the value from before the shift rather than the shifted one.
 */
#include "orrin3d/compiler/analysis/loads/constant_load_references.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kHeader = 5;
constexpr ValueNumber kIndex = 300;
constexpr ValueNumber kScaled = 310;

// A scattered constant load of element 7, channel 2, of buffer 3; indexed by `index` unless it is kNoValue.
void Load(CSerialBlock& c, ValueNumber to, ValueNumber index)
{
    const DataMovementOp opcode =
        index == kNoValue ? DataMovementOp::LOADSCATTEREDCONSTANT_I : DataMovementOp::LOADSCATTEREDCONSTANT;
    auto& load = c.Append(CreateDataMovementInstruction(c.GetContext(), opcode, 8, 1));
    load.SetDestination(0, to);
    load.SetSource(0, kHeader);
    if (index != kNoValue) {
        load.SetSource(load.GetAddressSource(), index);
    }
    load.RecordSourceLiteral(0, 7);
    load.Attributes().SurfaceIndex = 3;
    load.Attributes().ConstantOffset = 2;
}

void Scale(CSerialBlock& c, SerialOp opcode, uint32_t by)
{
    // kIndex fills both source slots first; the literal then takes the place of the second, so the
    // result is kIndex combined with the constant.
    c.Alu(opcode, kScaled, kIndex, kIndex).SetSourceLiteral(1, by);
}

struct SReferenceCase {
    const char* Name;
    void (*Write)(CSerialBlock& code); // ends with a load of value 400
    // Two kinds of nothing are kept apart: std::nullopt means no record, while kNoValue means a
    // record of a load without an index.
    std::optional<ValueNumber> Index;  // none when the load is not listed
};

const SReferenceCase kReferenceCases[] = {
    {"ADirectLoadIsListed", [](CSerialBlock& c) { Load(c, 400, kNoValue); }, kNoValue},
    {"AnIndexShiftedByTwo",
     [](CSerialBlock& c) {
         Scale(c, SerialOp::SHL, 2);
         Load(c, 400, kScaled);
     },
     kIndex},
    {"TheShiftCountsModuloThirtyTwo",
     [](CSerialBlock& c) {
         // 34 modulo 32 is 2, so this row has to give the same index as the one before.
         Scale(c, SerialOp::SHL, 34);
         Load(c, 400, kScaled);
     },
     kIndex},
    {"AnIndexShiftedByThreeIsNot",
     [](CSerialBlock& c) {
         Scale(c, SerialOp::SHL, 3);
         Load(c, 400, kScaled);
     },
     std::nullopt},
    {"AnIndexAddedToIsNot",
     [](CSerialBlock& c) {
         Scale(c, SerialOp::IADD, 2);
         Load(c, 400, kScaled);
     },
     std::nullopt},
    {"CopiesOfTheIndexAreLookedThrough",
     [](CSerialBlock& c) {
         // The shift reads 300, a copy of 290, which copies 280, so the record has to name 280.
         c.Copy(kIndex, 290);
         c.Copy(290, 280);
         Scale(c, SerialOp::SHL, 2);
         Load(c, 400, kScaled);
     },
     280},
    {"AnIndexWithoutDefinerIsNot", [](CSerialBlock& c) { Load(c, 400, kScaled); }, std::nullopt},
};

class ConstantLoadReferences : public testing::TestWithParam<SReferenceCase> {};

TEST_P(ConstantLoadReferences, ListsTheLoadsWhoseIndexCountsElements)
{
    CSerialBlockKernel kernel;
    COrvKernelFunctionList& list = kernel.Build(GetParam().Write);
    // An entry put in beforehand shows whether the call appends or starts the list afresh.
    std::vector<SConstantLoadReference> references = {{.Offset = 99}};
    CollectConstantLoadReferences(kernel.Block(), list.ValueTable(), references);
    ASSERT_EQ(references.size(), GetParam().Index ? 2u : 1u);
    EXPECT_EQ(references[0].Offset, 99u); // what was there stays first
    if (!GetParam().Index) {
        return;
    }
    const SConstantLoadReference& listed = references[1];
    EXPECT_EQ(listed.Load->Destination().Value(), 400u);
    EXPECT_EQ(listed.IndexValue, *GetParam().Index);
    EXPECT_EQ(listed.LoadKind, *GetParam().Index == kNoValue ? 0u : 1u);
    EXPECT_EQ(listed.BufferIndex, 3u);
    EXPECT_EQ(listed.Offset, 7u);
    EXPECT_EQ(listed.Channel, 2u);
    EXPECT_EQ(listed.ExecWidth, 8u);
}

INSTANTIATE_TEST_SUITE_P(, ConstantLoadReferences, testing::ValuesIn(kReferenceCases),
                         [](const auto& row) { return row.param.Name; });

} // namespace
} // namespace Orrin3D::Tests
