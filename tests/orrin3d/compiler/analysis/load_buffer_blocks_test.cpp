/*
 * Checks how loads from buffers in channel-parallel code are gathered into messages that serve
 * several of them. CAddressCode writes the address arithmetic and the loads. The trace tests then
 * ask TraceBufferLoadAddress for the base, channel and offset behind a single load, while the
 * LoadBufferBlocks tests run BuildLoadBufferBlocks over a whole kernel and count the grouped and
 * single loads that it leaves.
 */
#include "orrin3d/compiler/analysis/loads/load_buffer_blocks.h"

#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/sample.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "tests/orrin3d/compiler/analysis/block_program.h"

#include <gtest/gtest.h>

namespace Orrin3D::Tests {
namespace {

using Platform::Generation;

constexpr ValueNumber kAddress = 10; // computed in another block
constexpr ValueNumber kOtherAddress = 11;
constexpr ValueNumber kHeader = 1;
constexpr uint32_t kWidth = 8;

// Channel-parallel code for a load's address, as the decomposer would write it.
class CAddressCode {
public:
    explicit CAddressCode(COrvLIRInstructionList& list) : m_List(list) {}

    // Takes the literal before the swizzle, the other way round from Alu. The result is a
    // reference into the list, so a case can still change the instruction, as the one that negates
    // its source does.
    COrvCPALUInstruction& Add(ValueNumber to, ValueNumber from, uint32_t literal, SILSwizzle swizzle = {})
    {
        return Alu(ParallelOp::IADD_I, to, from, swizzle, literal);
    }

    COrvCPALUInstruction& Alu(ParallelOp opcode, ValueNumber to, ValueNumber from, SILSwizzle swizzle = {},
                              std::optional<uint32_t> literal = std::nullopt)
    {
        auto& alu = m_List.Append(CreateCPALUInstruction(m_List.GetContext(), opcode, kWidth));
        alu.SetDestination(0, to);
        alu.SetSource(0, from);
        alu.Source(0).Swizzle = swizzle;
        // The literal is optional so that an offset of 0 is still recorded as a literal, and is
        // not taken for a missing one.
        if (literal) {
            alu.RecordSourceLiteral(0, *literal);
        }
        return alu;
    }

    // Writes the channels of `mask` and keeps the others of `previous`.
    void PartialAdd(ValueNumber to, ValueNumber previous, ComponentMask mask, ValueNumber from, uint32_t literal)
    {
        COrvCPALUInstruction& add = Add(to, from, literal);
        // The mask has to be set before the implicit source is added, and the source has to exist
        // before its value is filled in, as the pointer found is used unchecked.
        add.Destination().WriteMask = mask;
        add.AddImplicitSourcesForPartialWrites();
        add.FindPreviousValue(0)->Values = {previous};
    }

    void Copy(ValueNumber to, ValueNumber from)
    {
        auto& copy =
            m_List.Append(CreateDataMovementInstruction(m_List.GetContext(), DataMovementOp::COPYREG, kWidth, 1));
        copy.SetDestination(0, to);
        copy.SetSource(0, from);
    }

    // The default swizzle reads x of the address in each channel, so the load has one address for
    // all of them. The header's slot is asked of the load itself, not assumed.
    COrvCPSampleInstruction& Load(ValueNumber to, ValueNumber address, SILSwizzle swizzle = "x", uint32_t resource = 0)
    {
        auto& load = m_List.Append(CreateCPSampleInstruction(m_List.GetContext(), ParallelSampleOp::LOAD_L, kWidth, 1));
        load.SetDestination(0, to);
        load.SetSource(0, address);
        load.Source(0).Swizzle = swizzle;
        load.SetSource(load.GetHeaderSource(), kHeader);
        load.SetResource(resource);
        return load;
    }

private:
    COrvLIRInstructionList& m_List;
};

// Expected means that the load reads channel Channel of Base, plus Offset, with x to w counted as
// 0 to 3. Write is a plain function pointer, so the cases cannot capture anything.
struct STraceCase {
    const char* Name;
    void (*Write)(CAddressCode& code); // the code before the load, which reads value 30
    SILSwizzle Swizzle;
    SBufferLoadAddress Expected;
};

const STraceCase kTraceCases[] = {
    {"FromAnotherBlock", [](CAddressCode&) {}, "xyzw", {30, 0, 0}},
    {"OneReplicatedChannel", [](CAddressCode&) {}, "y", {30, 1, 0}},
    {"ACopyIsLookedThrough", [](CAddressCode& c) { c.Copy(30, kAddress); }, "z", {kAddress, 2, 0}},
    {"AnAddGivesTheOffset", [](CAddressCode& c) { c.Add(30, kAddress, 16); }, "x", {kAddress, 0, 16}},
    {"TheAddsSwizzleGivesTheChannel", [](CAddressCode& c) { c.Add(30, kAddress, 16, "z"); }, "x", {kAddress, 2, 16}},
    {"ANegatedAddEndsAtItsResult",
     [](CAddressCode& c) { c.Add(30, kAddress, 16).Source(0).Negate = true; },
     "x",
     {30, 0, 0}},
    {"AMoveAfterTheAddTurnsTheChannel",
     [](CAddressCode& c) {
         // The load reads y of 30, the move fills that from w of 20, and the add leaves channels
         // in place: w of kAddress, which is channel 3, plus 16.
         c.Add(20, kAddress, 16);
         c.Alu(ParallelOp::IMOV, 30, 20, "w");
     },
     "y",
     {kAddress, 3, 16}},
    {"AFloatMoveIsNoCopyOfBits",
     [](CAddressCode& c) {
         // The trace ends at the move's own result, so the 16 behind it is not found.
         c.Add(20, kAddress, 16);
         c.Alu(ParallelOp::FMOV, 30, 20);
     },
     "x",
     {30, 0, 0}},
    {"AKeptChannelPassesThroughAPartialWrite",
     [](CAddressCode& c) {
         // The partial write covers y alone, so x of 30 is still x of 20, and the trace goes on
         // through the first add to kAddress + 16.
         c.Add(20, kAddress, 16);
         c.PartialAdd(30, 20, kMaskY, kOtherAddress, 4);
     },
     "x",
     {kAddress, 0, 16}},
    {"AWrittenChannelStopsAtThePartialWrite",
     [](CAddressCode& c) {
         // Same code, but y is the channel that the partial write computes: kOtherAddress + 4, and
         // the first add plays no part.
         c.Add(20, kAddress, 16);
         c.PartialAdd(30, 20, kMaskY, kOtherAddress, 4);
     },
     "y",
     {kOtherAddress, 1, 4}},
    {"BehindTheAddCopiesAreFollowed",
     [](CAddressCode& c) {
         c.Copy(20, kAddress);
         c.Add(30, 20, 8);
     },
     "x",
     {kAddress, 0, 8}},
    {"BehindTheAddMovesAreNot",
     [](CAddressCode& c) {
         // Unlike the move between load and add further up, this one lies behind the add, where
         // the trace stops at 20 and keeps the offset of 8.
         c.Alu(ParallelOp::IMOV, 20, kAddress);
         c.Add(30, 20, 8);
     },
     "x",
     {20, 0, 8}},
    {"OtherArithmeticEndsTheTrace",
     [](CAddressCode& c) { c.Alu(ParallelOp::SHL_I, 30, kAddress, {}, 2); },
     "x",
     {30, 0, 0}},
};

class CTraceTest : public testing::TestWithParam<STraceCase> {};

TEST_P(CTraceTest, FindsTheBaseChannelAndOffset)
{
    // A bare list is enough here, without a kernel or a pass: the trace is handed the load and
    // nothing else, and finds the earlier instructions from there.
    CLIRContext context(Generation::Ryss_0);
    COrvLIRInstructionList list(context);
    CAddressCode code(list);
    GetParam().Write(code);
    const COrvCPSampleInstruction& load = code.Load(40, 30, GetParam().Swizzle);
    const SBufferLoadAddress traced = TraceBufferLoadAddress(load);
    EXPECT_EQ(traced.Base, GetParam().Expected.Base);
    EXPECT_EQ(traced.Channel, GetParam().Expected.Channel);
    EXPECT_EQ(traced.Offset, GetParam().Expected.Offset);
}

INSTANTIATE_TEST_SUITE_P(, CTraceTest, testing::ValuesIn(kTraceCases), [](const auto& row) { return row.param.Name; });

// Resource r is at entry r + 1 of the binding table.
class CBindingTable final : public COrvCodeGeneratorContext {
public:
    using COrvCodeGeneratorContext::COrvCodeGeneratorContext;
    uint32_t GetResourceBindingTableIndex(uint32_t resource) const override { return resource + 1; }
};

// A test sets m_Program.Write, calls Run, and then looks at the result through DescribeLoads and
// ExpectResultsWrittenOnce. Both dereference m_Kernel, which is empty until Run has filled it.
class LoadBufferBlocks : public testing::Test {
protected:
    static constexpr ValueNumber kFirstResult = 100;

    // The numbers chosen by hand have to stay below 200. The longest case has six loads, with
    // results 100 to 105 and addresses 150 to 155.
    LoadBufferBlocks() : m_Table(m_Adapter) { m_Symbols.FixedValueCount = 200; }

    // Loads of kAddress + offset, one after another.
    void WriteLoads(CAddressCode& code, std::span<const uint32_t> offsets)
    {
        for (ValueNumber result = kFirstResult; const uint32_t offset : offsets) {
            // The third load, for example, writes 102 and reads its address from 152. The distance
            // of 50 leaves room for 50 loads before results would run into addresses.
            const ValueNumber address = result + 50;
            code.Add(address, kAddress, offset);
            code.Load(result++, address);
        }
    }

    COrvKernelFunctionList& Run()
    {
        // Builds a new kernel in place of the last one, so a test can call Run once for each of
        // its cases.
        m_Kernel.emplace(m_Adapter, SCompileOptions{}, m_Program, m_Symbols);
        // An ASSERT would not compile here, as it returns without a value.
        EXPECT_EQ(m_Kernel->Initialize(nullptr), Status::Success);
        BuildLoadBufferBlocks(*m_Kernel, m_Table);
        return *m_Kernel;
    }

    // The offsets of each grouped load, and the loads left as they were.
    std::pair<std::vector<std::vector<uint32_t>>, uint32_t> DescribeLoads()
    {
        std::vector<std::vector<uint32_t>> groups;
        uint32_t single = 0;
        m_Kernel->ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            const auto* load = instruction.As<COrvCPSampleInstruction>();
            if (load && load->Is(ParallelSampleOp::LOAD_L_SIMD8)) {
                EXPECT_EQ(load->Source().Value(), kAddress);
                EXPECT_EQ(load->Source().Swizzle, SILSwizzle::Replicate(0));
                std::vector<uint32_t>& offsets = groups.emplace_back();
                // The offsets stand as literals in the leading slots, and the first slot without
                // one ends the list.
                for (uint32_t slot = 0; load->IsSourceLiteral(slot); ++slot) {
                    offsets.push_back(load->GetLiteral(slot));
                }
            }
            // Adds 1 for a load that was not grouped and 0 for anything else.
            single += load && load->Is(ParallelSampleOp::LOAD_L);
        });
        return {groups, single};
    }

    // Every result is still written, once, and so is every new value.
    void ExpectResultsWrittenOnce(uint32_t count)
    {
        std::map<ValueNumber, uint32_t> writes;
        m_Kernel->ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            // The comparison binds before the addition, so a value below kFirstResult gets an
            // entry with a count of 0. Those entries are erased next, or they would fail the last
            // check.
            instruction.ForEachDestinationValue([&](ValueNumber value) { writes[value] += value >= kFirstResult; });
        });
        std::erase_if(writes, [](const auto& entry) { return entry.first < kFirstResult; });
        for (ValueNumber result = kFirstResult; result < kFirstResult + count; ++result) {
            // Looking up a result that nothing writes creates an entry of 0, so a lost result
            // fails here by its number.
            EXPECT_EQ(writes[result], 1u) << "value " << result;
        }
        EXPECT_TRUE(std::ranges::all_of(writes, [](const auto& entry) { return entry.second == 1; }));
    }

    // The adapter is declared before the table, whose constructor takes it. The kernel comes last
    // and so is destroyed first, before the adapter, program and symbols that it was built with.
    Platform::SAdapterInfo m_Adapter = {.Platform = {.Generation = Generation::Ryss_0}};
    CBindingTable m_Table;
    COrvShaderSymbolTable m_Symbols{1, {}};
    CBlockProgram m_Program{ShaderStage::Vertex, kWidth};
    std::optional<COrvKernelFunctionList> m_Kernel;
};

struct SGroupCase {
    const char* Name;
    std::vector<uint32_t> Offsets;
    std::vector<std::vector<uint32_t>> Groups;
    uint32_t Single;
};

// Groups fill up in program order and keep it: {8, 0} is not sorted. Of six loads the first four
// make one message and the other two a second, while a fifth load with no partner stays single.
const SGroupCase kGroupCases[] = {
    {"OneIsLeftAlone", {0}, {}, 1},
    {"TwoShareAMessage", {8, 0}, {{8, 0}}, 0},
    {"FourShareAMessage", {0, 4, 8, 12}, {{0, 4, 8, 12}}, 0},
    {"AFifthIsLeftAlone", {0, 4, 8, 12, 16}, {{0, 4, 8, 12}}, 1},
    {"SixMakeTwoGroups", {0, 4, 8, 12, 16, 20}, {{0, 4, 8, 12}, {16, 20}}, 0},
};

TEST_F(LoadBufferBlocks, GroupsUpToFourLoadsOfOneBase)
{
    for (const SGroupCase& row : kGroupCases) {
        SCOPED_TRACE(row.Name);
        // The lambda refers to the current row, which is still there when Run, within the same
        // round, has the program written.
        m_Program.Write = [&](COrvLIRInstructionList& list) {
            CAddressCode code(list);
            WriteLoads(code, row.Offsets);
        };
        Run();
        const auto [groups, single] = DescribeLoads();
        EXPECT_EQ(groups, row.Groups);
        EXPECT_EQ(single, row.Single);
        ExpectResultsWrittenOnce(static_cast<uint32_t>(row.Offsets.size()));
    }
}

TEST_F(LoadBufferBlocks, LoadsOfOtherBasesOrSurfacesStayApart)
{
    m_Program.Write = [&](COrvLIRInstructionList& list) {
        CAddressCode code(list);
        // Compared with this load, the second differs in its channel alone, the third in its base
        // value alone and the fourth in its resource alone, so each shows one reason for not
        // sharing a message with it.
        code.Load(kFirstResult, kAddress, "x");
        code.Load(kFirstResult + 1, kAddress, "y");
        code.Load(kFirstResult + 2, kOtherAddress, "x");
        code.Load(kFirstResult + 3, kAddress, "x", 1);
        code.Load(kFirstResult + 4, kAddress, "x", 1);
    };
    Run();
    const auto [groups, single] = DescribeLoads();
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(single, 5u);
}

} // namespace
} // namespace Orrin3D::Tests
