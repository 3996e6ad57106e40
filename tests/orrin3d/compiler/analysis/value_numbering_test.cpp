/*
 * Runs value numbering over small hand-written programs and counts the instructions that survive
 * it. A test hands Run a callback that appends the code; Run builds a kernel from it, fills the
 * value table, numbers the values and checks that what is still read has a definition, after which
 * Count tells how many instructions of an opcode are left. Many of the programs hold a pair of
 * instructions that are equal or differ in one property, so a count of one means that the second
 * gave way to the first. The last test needs no kernel and compares the keys themselves.
 */
#include "orrin3d/compiler/analysis/optimisation/value_numbering.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/definitions.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/label.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/control_point_handle.h"
#include "orrin3d/compiler/lir/parallel/sample.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/comparison.h"
#include "orrin3d/compiler/lir/serial/memory.h"
#include "orrin3d/compiler/lir/serial/sample.h"
#include "tests/orrin3d/compiler/analysis/block_program.h"

#include <gtest/gtest.h>

namespace Orrin3D::Tests {
namespace {

using Platform::Generation;

constexpr ValueNumber kAddress = 10; // computed in another block
constexpr ValueNumber kHeader = 1;
constexpr uint32_t kWidth = 8;

// m_Kernel holds the outcome of the latest Run, so Count and the walks in the tests need a Run
// before them. A test may call Run again for its next row.
class ValueNumbering : public testing::Test {
protected:
    ValueNumbering() { m_Symbols.FixedValueCount = 400; }

    COrvKernelFunctionList& Run(ShaderStage stage, std::function<void(COrvLIRInstructionList&)> write)
    {
        m_Program.emplace(stage, kWidth);
        // The callbacks of the tests capture locals by reference, so they must not be called once
        // the row that made them is finished.
        m_Program->Write = std::move(write);
        m_Kernel.emplace(m_Adapter, SCompileOptions{}, *m_Program, m_Symbols);
        EXPECT_EQ(m_Kernel->Initialize(nullptr), Status::Success);
        m_Kernel->ValueTable().SetActive(true);
        m_Kernel->RebuildValueTable();
        NumberValues(*m_Kernel);
        ExpectEveryReadValueDefined();
        return *m_Kernel;
    }

    template <typename Opcode>
    uint32_t Count(Opcode opcode)
    {
        uint32_t count = 0;
        m_Kernel->ForEachInstruction([&](const COrvLIRInstruction& instruction) { count += instruction.Is(opcode); });
        return count;
    }

    // A removed instruction leaves no reader of its results behind.
    void ExpectEveryReadValueDefined()
    {
        // These numbers stand for values from outside the program, which the tests read without
        // writing them: 10 to 12 and 1.
        std::set<ValueNumber> defined = {kAddress, kAddress + 1, kAddress + 2, kHeader};
        m_Kernel->ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            // Sources are checked before the results are added, so an instruction that reads its
            // own result fails too. The walk expects a value to be written before it is read in
            // the order of the code, which suits programs without loops.
            instruction.ForEachSourceValue([&](ValueNumber value) { EXPECT_TRUE(defined.contains(value)) << value; });
            instruction.ForEachDestinationValue([&](ValueNumber value) { defined.insert(value); });
        });
    }

    Platform::SAdapterInfo m_Adapter = {.Platform = {.Generation = Generation::Ryss_0}};
    COrvShaderSymbolTable m_Symbols{1, {}};
    std::optional<CBlockProgram> m_Program;
    // Declared last and so destroyed first, before the program, the symbols and the adapter that
    // it was built from.
    std::optional<COrvKernelFunctionList> m_Kernel;
};

// Entry i of each array belongs to the i-th address computation or its load. Adds and Loads are
// the numbers of them left after the pass.
struct SLoadCase {
    const char* Name;
    uint32_t Literals[2];
    SILSwizzle Swizzles[2];
    uint32_t Resources[2];
    uint32_t Adds;
    uint32_t Loads;
};

// In OtherResource the addresses are equal and one goes, but the loads read different resources
// and both stay. In OtherLiteral and OtherSwizzle the addresses differ, and with them the loads.
const SLoadCase kLoadCases[] = {
    {"AllEqual", {4, 4}, {"x", "x"}, {0, 0}, 1, 1},
    {"OtherLiteral", {4, 8}, {"x", "x"}, {0, 0}, 2, 2},
    {"OtherSwizzle", {4, 4}, {"x", "y"}, {0, 0}, 2, 2},
    {"OtherResource", {4, 4}, {"x", "x"}, {0, 1}, 1, 2},
};

// Two address computations, each with its load: a load is equal to the first only once its address is.
TEST_F(ValueNumbering, AnEqualInstructionReadsTheResultsOfTheFirst)
{
    for (const SLoadCase& row : kLoadCases) {
        SCOPED_TRACE(row.Name);
        Run(ShaderStage::Vertex, [&](COrvLIRInstructionList& list) {
            for (uint32_t i = 0; i < 2; ++i) {
                auto& add = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::IADD_I, kWidth));
                add.SetDestination(0, 150 + i);
                add.SetSource(0, kAddress);
                add.Source(0).Swizzle = row.Swizzles[i];
                add.RecordSourceLiteral(0, row.Literals[i]);
                auto& load =
                    list.Append(CreateCPSampleInstruction(list.GetContext(), ParallelSampleOp::LOAD_L, kWidth, 1));
                load.SetDestination(0, 100 + i);
                // The second load is written to read 151. It equals the first once 151 has been
                // replaced by 150, so the pass has to rewrite this source before it compares the
                // load.
                load.SetSource(0, 150 + i);
                load.SetSource(load.GetHeaderSource(), kHeader);
                load.SetResource(row.Resources[i]);
            }
        });
        EXPECT_EQ(Count(ParallelOp::IADD_I), row.Adds);
        EXPECT_EQ(Count(ParallelSampleOp::LOAD_L), row.Loads);
    }
}

// Two equal sums, one of a value and one of its copy, or of a copy of that copy: a copy that stands for its source in
// the enabled channels makes them one; one that runs on disabled channels too, or copies a register of the thread,
// leaves both.
TEST_F(ValueNumbering, ASumOfACopyIsTheSumOfWhatItCopied)
{
    struct SCase {
        const char* Name;
        uint32_t Copies;
        bool NoMask;
        ValueNumber Source;
        uint32_t Adds;
    };
    const SCase kCases[] = {
        {"Copy", 1, false, kAddress, 1},
        {"CopyOfACopy", 2, false, kAddress, 1},
        {"CopyOnEveryChannel", 1, true, kAddress, 2},
        {"CopyOfAThreadRegister", 1, false, kHeader, 2},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        // With 10 fixed values, kHeader (1) counts as a register of the thread and kAddress (10)
        // does not. Under the fixture's count of 400 both would be fixed, so the count is lowered
        // before Run builds the kernel.
        m_Symbols.FixedValueCount = kAddress;
        Run(ShaderStage::Vertex, [&](COrvLIRInstructionList& list) {
            ValueNumber copied = row.Source;
            for (uint32_t i = 0; i < row.Copies; ++i) {
                auto& copy =
                    list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, kWidth, 1));
                copy.SetDestination(0, 140 + i);
                copy.SetSource(0, copied);
                copy.Flags().NoMask = row.NoMask;
                copied = 140 + i;
            }
            for (uint32_t i = 0; i < 2; ++i) {
                auto& add = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::IADD, kWidth));
                add.SetDestination(0, 150 + i);
                // The first sum reads the source itself and the second the end of the chain. For
                // CopyOfACopy that is 141, which copies 140, which copies 10, so the pass has to
                // look through both copies to find the sums equal.
                add.SetSource(0, i == 0 ? row.Source : copied);
                add.SetSource(1, kAddress + 1);
            }
            // If the second sum is removed, this one has to read 150 twice, or the check in Run
            // reports 151 as undefined. It is an addition too, hence the one added to the expected
            // count below.
            auto& sum = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::IADD, kWidth));
            sum.SetDestination(0, 160);
            sum.SetSource(0, 150);
            sum.SetSource(1, 151);
        });
        EXPECT_EQ(Count(ParallelOp::IADD), row.Adds + 1);
    }
}

// Literal moves are numbered like any instruction that may go when unused, except one whose result the predicated move
// right behind it keeps where it does not write: that pair is one conditional assignment.
TEST_F(ValueNumbering, AnEqualLiteralMoveReadsTheFirstUnlessAPredicatedMoveKeepsIt)
{
    struct SCase {
        const char* Name;
        Generation Target;
        bool IsSerial;
        uint32_t Literals[2];
        bool KeptByPredicatedMove;
        uint32_t Moves;
    };
    const SCase kCases[] = {
        {"ParallelEqual", Generation::Welk, false, {7, 7}, false, 1},
        {"ParallelOtherLiteral", Generation::Welk, false, {7, 8}, false, 2},
        {"SerialEqual", Generation::Welk, true, {7, 7}, false, 1},
        {"SerialEqualOnRyss", Generation::Ryss_0, true, {7, 7}, false, 1},
        {"KeptByPredicatedMove", Generation::Welk, false, {7, 7}, true, 2},
    };
    // 11 is kAddress + 1, which the fixture takes as defined from the start, so the predicated
    // move can read it without a comparison in the program.
    constexpr ValueNumber kFlag = 11;
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        m_Adapter.Platform.Generation = row.Target;
        const auto literalMove = [&](CLIRContext& context, bool predicated = false) -> LIRPtr<> {
            if (row.IsSerial) {
                return CreateCSALUInstruction(context, SerialOp::MOV_I, kWidth, 1, predicated);
            }
            return CreateCPALUInstruction(context, ParallelOp::MOV_I, kWidth, 1, predicated);
        };
        Run(row.IsSerial ? ShaderStage::Pixel : ShaderStage::Vertex, [&](COrvLIRInstructionList& list) {
            for (uint32_t i = 0; i < 2; ++i) {
                auto& move = list.Append(literalMove(list.GetContext()));
                move.SetDestination(0, 150 + i);
                move.SetSourceLiteral(0, row.Literals[i]);
            }
            if (row.KeptByPredicatedMove) {
                auto& kept = list.Append(literalMove(list.GetContext(), true));
                kept.FlagSource().Values = {kFlag};
                kept.SetDestination(0, 152);
                kept.SetSourceLiteral(0, 9);
                kept.AddImplicitSourcesForPartialWrites();
                // The previous value is an implicit source, which has to be added by the line
                // above before it can be found and set. Where the flag is off, 152 then holds the
                // 7 of value 151.
                kept.FindPreviousValue(0)->Values = {151};
            }
            auto& add = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::IADD, kWidth));
            add.SetDestination(0, 160);
            add.SetSource(0, 150);
            add.SetSource(1, row.KeptByPredicatedMove ? 152 : 151);
        });
        const auto count = row.IsSerial ? Count(SerialOp::MOV_I) : Count(ParallelOp::MOV_I);
        // The predicated move has the same opcode as the literal moves and is taken off: three
        // moves in the kernel give the expected 2.
        EXPECT_EQ(count - (row.KeptByPredicatedMove ? 1 : 0), row.Moves);
    }
}

// Comparisons write flags, and a mask too when asked: an equal one in the block that writes only a flag reads the
// first's flag.
TEST_F(ValueNumbering, AnEqualComparisonReadsTheFlagOfTheFirst)
{
    struct SCase {
        // Asks for a mask in a register besides the flag, which is enough to keep the comparison
        // from being replaced.
        const char* Name;
        bool WritesMask;
        LIRCondition Second;
        uint32_t Comparisons;
    };
    const SCase kCases[] = {
        {"FlagOnly", false, LIRCondition::Less, 1},
        // An instruction that writes a flag and more is never removed when unused, so it is never replaced.
        {"FlagAndMask", true, LIRCondition::Less, 2},
        {"OtherCondition", true, LIRCondition::Greater, 2},
    };
    m_Adapter.Platform.Generation = Generation::Welk;
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        Run(ShaderStage::Pixel, [&](COrvLIRInstructionList& list) {
            for (uint32_t i = 0; i < 2; ++i) {
                auto& compare = list.Append(
                    CreateCSComparisonInstruction(list.GetContext(), SerialOp::FCMP, kWidth, 1, row.WritesMask));
                compare.SetCondition(i == 0 ? LIRCondition::Less : row.Second);
                compare.FlagDestination().Values = {static_cast<ValueNumber>(170 + i)};
                if (row.WritesMask) {
                    compare.SetDestination(0, 180 + i);
                }
                compare.SetSource(0, kAddress);
                compare.SetSource(1, kAddress + 1);
                // Each reads its own comparison's flag.
                auto& select = list.Append(CreateCSALUInstruction(list.GetContext(), SerialOp::MOV_I, kWidth, 1, true));
                select.FlagSource().Values = {static_cast<ValueNumber>(170 + i)};
                select.SetDestination(0, 190 + i);
                select.SetSourceLiteral(0, 9);
                select.AddImplicitSourcesForPartialWrites();
                // The select keeps its comparison's mask in the channels that it does not write,
                // so a mask that is written also has a reader. Without a mask it keeps a value
                // from outside the program.
                select.FindPreviousValue(0)->Values = {row.WritesMask ? static_cast<ValueNumber>(180 + i) : kAddress};
            }
            auto& add = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::IADD, kWidth));
            add.SetDestination(0, 200);
            add.SetSource(0, 190);
            add.SetSource(1, 191);
        });
        EXPECT_EQ(Count(SerialOp::FCMP), row.Comparisons);
        // Holds distinct flags: with one comparison left both selects must read 170, which gives
        // 1, and with two they read 170 and 171. Merging equal selects as well would not change
        // the result.
        std::set<ValueNumber> flagsRead;
        m_Kernel->ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            if (instruction.Is(SerialOp::MOV_I)) {
                flagsRead.insert(instruction.FlagSource().Value());
            }
        });
        EXPECT_EQ(flagsRead.size(), row.Comparisons);
    }
}

// A value that a phi merges ends its life there: an equal instruction after the phi computes its own result, where
// one after a join that merges other values reads the result of the dominating block.
TEST_F(ValueNumbering, AValueThatAPhiMergesIsNotReadPastThePhi)
{
    constexpr ValueNumber kFlag = 170;
    constexpr ValueNumber kFirst = 171;
    constexpr ValueNumber kThen = 172;
    constexpr ValueNumber kMerged = 173;
    constexpr ValueNumber kAgain = 174;
    constexpr uint32_t kEndLabel = 1;
    constexpr uint32_t kAfterLabel = 2;
    // The pair under test is two FADDs of 10 and 11. The FMUL of the same operands in the
    // then-part differs from them in its opcode and is not counted.
    const auto add = [](COrvLIRInstructionList& list, SerialOp opcode, ValueNumber to) {
        auto& alu = list.Append(CreateCSALUInstruction(list.GetContext(), opcode, kWidth, 1));
        alu.SetDestination(0, to);
        alu.SetSource(0, kAddress);
        alu.SetSource(1, kAddress + 1);
    };
    struct SCase {
        const char* Name;
        bool MergesFirst;
        uint32_t Adds;
    };
    const SCase kCases[] = {
        {"MergedByThePhi", true, 2},
        {"NotMerged", false, 1},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        Run(ShaderStage::Pixel, [&](COrvLIRInstructionList& list) {
            auto& compare = list.Append(CreateCSComparisonInstruction(list.GetContext(), SerialOp::FCMP, kWidth, 1));
            compare.SetCondition(LIRCondition::Less);
            compare.FlagDestination().Values = {kFlag};
            compare.SetSource(0, kAddress);
            compare.SetSource(1, kAddress + 1);
            add(list, SerialOp::FADD, kFirst);
            auto& branch = list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::IF_F, kWidth, 0));
            branch.FlagSource().Values = {kFlag};
            branch.RecordSourceLiteral(0, kEndLabel);
            add(list, SerialOp::FMUL, kThen);
            list.Append(CreateLabelInstruction(list.GetContext(), kEndLabel));
            auto& phi = list.Append(CreatePhiInstruction(list.GetContext(), ValueKind::Register, 2, kMerged));
            phi.DestinationValue(0) = kMerged;
            // Source 0 comes along the way that skips the then-part. Reading 171 here ends that
            // value at the phi; reading 10 leaves the first sum usable in the join.
            phi.SourceValue(0) = row.MergesFirst ? kFirst : kAddress;
            phi.SourceValue(1) = kThen;
            // Has the operands of the sum in the entry block, which dominates this one, so it is
            // replaced and one FADD is left unless the phi merges that sum.
            add(list, SerialOp::FADD, kAgain);
            list.Append(CreateFlowControlInstruction(list.GetContext(), FlowOp::ENDIF, kWidth, 0))
                .RecordSourceLiteral(0, kAfterLabel);
            list.Append(CreateLabelInstruction(list.GetContext(), kAfterLabel));
        });
        const COrvLIRInstruction* phi = nullptr;
        m_Kernel->ForEachInstruction(
            [&](const COrvLIRInstruction& instruction) { phi = instruction.IsPhi() ? &instruction : phi; });
        ASSERT_NE(phi, nullptr);
        // With the phi in the entry block both sums would share a block, and the row would say
        // nothing about a value that reaches a join.
        ASSERT_NE(phi->PassState().Block, &m_Kernel->GetMainKernelFunction().Graph.GetEntry());
        EXPECT_EQ(Count(SerialOp::FADD), row.Adds);
    }
}

// A load of writable memory and a store in between: the second load must read again.
TEST_F(ValueNumbering, AStoreBetweenTwoLoadsOfAViewKeepsBoth)
{
    struct SCase {
        SerialOp Load;
        ILRegisterType Type;
        uint32_t Loads;
    };
    // The stores go to an unordered access view in both rows. They can change what LD_RAW_UAV
    // returns, so that load is repeated; LD_RAW_SRV reads a resource, and its second load gives
    // way to the first.
    for (const auto& [load, type, loads] : {SCase{SerialOp::LD_RAW_UAV, ILRegisterType::UnorderedAccessView, 2},
                                            SCase{SerialOp::LD_RAW_SRV, ILRegisterType::Resource, 1}}) {
        SCOPED_TRACE(static_cast<int>(load));
        Run(ShaderStage::Compute, [&](COrvLIRInstructionList& list) {
            ValueNumber counter = 200;
            for (uint32_t i = 0; i < 2; ++i) {
                auto read = CreateCSLdInstruction(list.GetContext(), load, kWidth, 1, {});
                read->SetSource(0, kAddress);
                read->AssignDestinationValues(counter);
                read->SetResourceIndex(0);
                read->SetResourceRegisterType(type);
                // Taken before the move into the list, after which read no longer owns the
                // instruction.
                const ValueNumber result = read->Destination().Value();
                list.Append(std::move(read));
                auto write = CreateCSStoreInstruction(list.GetContext(), SerialOp::STORE_RAW_UAV, kWidth, 1,
                                                      {.DataChannels = 1});
                // The stores go to the addresses 11 and 12, so they still differ from one another
                // when both loads have become one result.
                write->SetSource(0, kAddress + 1 + i);
                write->SetSource(1, result);
                write->AssignDestinationValues(counter);
                write->SetResourceIndex(0);
                write->SetResourceRegisterType(ILRegisterType::UnorderedAccessView);
                list.Append(std::move(write));
            }
        });
        EXPECT_EQ(Count(load), loads);
        EXPECT_EQ(Count(SerialOp::STORE_RAW_UAV), 2u);
    }
}

// Keys of instructions that differ only in their results are equal; a size query of a view is not one of a resource,
// and handles picked by two channels of one index register are two handles.
TEST(ValueNumberingKey, HoldsTheSurfaceOfAQueryAndTheChannelOfAHandleIndex)
{
    CLIRContext lir(Generation::Ryss_0);
    // Shared by the calls of key, so that results get new numbers while the sources start at 20
    // again. Equal keys then show that the results are no part of a key.
    ValueNumber counter = 100;
    const auto key = [&](LIRPtr<> instruction) {
        for (uint32_t i = 0; i < instruction->GetSourceCount(); ++i) {
            instruction->SetSource(i, 20 + i);
        }
        instruction->AssignDestinationValues(counter);
        return instruction->BuildValueNumberingKey();
    };
    const auto query = [&](SampledSurface surface) {
        return key(CreateCSSampleInstruction(lir, SerialOp::RESINFO_UINT32, kWidth, {.Surface = surface}));
    };
    const auto handle = [&](SILSwizzle swizzle) {
        auto instruction =
            CreateCPICPHandleInstruction(lir, ICPHandleOp::SET_ICP_HANDLE_DYN, kWidth, URBDispatchMode::Single, 2, 0);
        // Source 2 is the index register. key gives it the value 22 for either swizzle, so the two
        // handles differ in the channel alone.
        instruction->Source(2).Swizzle = swizzle;
        return key(std::move(instruction));
    };
    // Two empty optionals compare equal, so without these checks the equalities below would hold
    // even if no key were built.
    ASSERT_TRUE(query(SampledSurface::Resource).has_value());
    ASSERT_TRUE(handle("x").has_value());
    EXPECT_EQ(query(SampledSurface::Resource), query(SampledSurface::Resource));
    EXPECT_NE(query(SampledSurface::Resource), query(SampledSurface::UnorderedAccessView));
    EXPECT_EQ(handle("x"), handle("x"));
    EXPECT_NE(handle("x"), handle("y"));
}

} // namespace
} // namespace Orrin3D::Tests
