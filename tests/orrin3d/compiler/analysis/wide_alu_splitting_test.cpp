/*
 * The tests build a block of sixteen-channel instructions, run the pass that turns such an ALU
 * instruction into two of eight channels, and inspect the result. `Run` lays down operands and a
 * sum, a test adds the readers that decide whether it is split, and `Sums` and `LastReaderOf` find
 * what is left by opcode or through the value table. A sixteen-channel value takes two consecutive
 * numbers, low half first, so operands are numbered two apart. The kernel must be built before the
 * pass runs, and `LastReaderOf` needs `m_List` to be set.
 */
#include "orrin3d/compiler/analysis/optimisation/wide_alu_splitting.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

constexpr uint32_t kWide = 16;
constexpr ValueNumber kSum = 300; // and 301, its high half

class WideALUSplitting : public testing::Test {
protected:
    // Sixteen channels of kSum = the join of 100 and 101 + `second`, then what `read` adds.
    void Run(ValueNumber second, const std::function<void(CSerialBlock&)>& read)
    {
        m_List = &m_Kernel.Build([&](CSerialBlock& c) {
            c.Join(200, 100, 101, JoinOp::JOINREG);
            c.Join(202, 102, 103, JoinOp::JOINREG);
            // 204 and 205 come from a copy, not a join, so there are no separate halves behind
            // them to read. A sum that takes 204 as `second` needs a split in front of its halves,
            // where one that takes 202 can read 102 and 103 directly.
            c.Copy(204, 110);
            c.Add(kSum, 200, second);
            read(c);
        });
        SplitWideALUInstructions(m_Kernel.Block(), m_List->ValueTable(), m_Kernel.m_Symbols);
    }

    std::vector<const COrvLIRInstruction*> Sums()
    {
        std::vector<const COrvLIRInstruction*> sums;
        for (const COrvLIRInstruction& instruction : m_Kernel.Block().Instructions) {
            if (instruction.Is(SerialOp::FADD)) {
                sums.push_back(&instruction);
            }
        }
        return sums;
    }

    // The instruction that reads `value` last.
    const COrvLIRInstruction& LastReaderOf(ValueNumber value)
    {
        const auto users = m_List->ValueTable().GetUsers(value);
        EXPECT_FALSE(users.empty());
        return *users.back();
    }

    CSerialBlockKernel m_Kernel{kWide};
    COrvKernelFunctionList* m_List = nullptr;
};

TEST_F(WideALUSplitting, ASumThatIsOnlyTakenApartBecomesTwoHalves)
{
    Run(202, [](CSerialBlock& c) {
        c.Split(210, 211, kSum, SplitOp::SIMDSPLITREG);
        c.UseMark(210);
    });
    const auto sums = Sums();
    ASSERT_EQ(sums.size(), 2u);
    // Half 0 adds 100 and 102 into 300 in channel group 0, and half 1 adds 101 and 103 into 301 in
    // group 1. The halves read what went into the joins and keep the numbers of the wide sum, so
    // the value table must name each half as the definition of its own number.
    for (uint32_t half = 0; half < 2; ++half) {
        SCOPED_TRACE(half);
        EXPECT_EQ(sums[half]->GetExecWidth(), 8u);
        EXPECT_EQ(sums[half]->GetChannelGroup(), half);
        EXPECT_EQ(sums[half]->Source(0).Values, CValueList{100 + half});
        EXPECT_EQ(sums[half]->Source(1).Values, CValueList{102 + half});
        EXPECT_EQ(sums[half]->Destination().Values, CValueList{kSum + half});
        EXPECT_EQ(m_List->ValueTable().GetDefiningInstruction(kSum + half), sums[half]);
    }
    // The split of the result is gone, and its reader reads the halves.
    EXPECT_EQ(LastReaderOf(kSum).Source(0).Values, (CValueList{kSum, kSum + 1}));
    EXPECT_TRUE(LastReaderOf(kSum).Is(DataMovementOp::USEREG));
}

TEST_F(WideALUSplitting, EveryGenerationSplitsASumThatIsOnlyTakenApart)
{
    for (const Platform::Generation generation :
         {Platform::Generation::Welk, Platform::Generation::Ryss_0, Platform::Generation::Ryss_5}) {
        SCOPED_TRACE(static_cast<int>(generation));
        m_Kernel.m_Adapter.Platform.Generation = generation;
        COrvKernelFunctionList& kernel = m_Kernel.Build([](CSerialBlock& c) {
            c.Join(200, 100, 101, JoinOp::JOINREG);
            // The sum reads 200 twice, so both of its sources lead back to one join. This test
            // uses the overload for a whole kernel and leaves `m_List` null, which is enough
            // because `Sums` walks the block and not the value table.
            c.Add(kSum, 200, 200);
            c.Split(210, 211, kSum, SplitOp::SIMDSPLITREG);
            c.UseMark(210);
        });
        SplitWideALUInstructions(kernel);
        const auto sums = Sums();
        ASSERT_EQ(sums.size(), 2u);
        for (uint32_t half = 0; half < 2; ++half) {
            EXPECT_EQ(sums[half]->GetExecWidth(), 8u);
            EXPECT_EQ(sums[half]->GetChannelGroup(), half);
        }
    }
}

TEST_F(WideALUSplitting, TheHalvesOfALiteralMoveKeepItsLiteral)
{
    Run(202, [](CSerialBlock& c) {
        c.MoveLiteral(220, 0x3F800000);
        c.Split(222, 223, 220, SplitOp::SIMDSPLITREG);
        c.UseMark(222);
    });
    uint32_t halves = 0;
    for (const COrvLIRInstruction& instruction : m_Kernel.Block().Instructions) {
        if (instruction.Is(SerialOp::MOV_I)) {
            EXPECT_EQ(instruction.GetExecWidth(), 8u);
            EXPECT_TRUE(instruction.IsSourceLiteral(0));
            EXPECT_EQ(instruction.GetLiteral(0), 0x3F800000u);
            ++halves;
        }
    }
    EXPECT_EQ(halves, 2u);
}

TEST_F(WideALUSplitting, AsManyWholeReadersAsSplitsLeaveItWide)
{
    Run(202, [](CSerialBlock& c) {
        // One split against one whole reader is a tie, and a tie keeps the sum wide. The next test
        // has two splits against one whole reader and does get halves, so the splits must
        // outnumber the readers that want the result in one piece.
        c.Split(210, 211, kSum, SplitOp::SIMDSPLITREG);
        c.UseMark(kSum);
    });
    ASSERT_EQ(Sums().size(), 1u);
    EXPECT_EQ(Sums()[0]->GetExecWidth(), kWide);
}

TEST_F(WideALUSplitting, AWholeReaderReadsAJoinOfTheHalvesAndASourceFromElsewhereIsSplit)
{
    Run(204, [](CSerialBlock& c) {
        c.Split(210, 211, kSum, SplitOp::SIMDSPLITREG);
        c.Split(212, 213, kSum, SplitOp::SIMDSPLITREG);
        c.UseMark(kSum);
    });
    // The pieces must be neighbours in the order split, low half, high half, join: the split has
    // to define its results before either half reads them, and the join can read 300 and 301 only
    // once both halves have written them.
    const auto sums = Sums();
    ASSERT_EQ(sums.size(), 2u);
    // The copy's value is taken apart right before the halves.
    const COrvLIRInstruction* split = sums[0]->GetPrevious();
    ASSERT_TRUE(split && split->Is(SplitOp::SIMDSPLITREG));
    EXPECT_EQ(split->Source(0).Values, (CValueList{204, 205}));
    EXPECT_EQ(sums[0]->Source(1).Value(), split->Destination(0).Value());
    EXPECT_EQ(sums[1]->Source(1).Value(), split->Destination(1).Value());
    // The use mark reads a join of the halves.
    const COrvLIRInstruction* join = sums[1]->GetNext();
    ASSERT_TRUE(join && join->Is(JoinOp::JOINREG));
    EXPECT_EQ(join->Source(0).Value(), kSum);
    EXPECT_EQ(join->Source(1).Value(), kSum + 1);
    const COrvLIRInstruction& use = LastReaderOf(join->Destination().Value());
    EXPECT_TRUE(use.Is(DataMovementOp::USEREG));
    EXPECT_EQ(use.Source(0).Values, join->Destination().Values);
}

TEST_F(WideALUSplitting, BothHalvesReadTheSameDwordOfARegister)
{
    // The second operand is one dword of a payload register, the same for every channel.
    m_List = &m_Kernel.Build([&](CSerialBlock& c) {
        c.Join(200, 100, 101, JoinOp::JOINREG);
        // The 0 given to `Add` is replaced at once by dword 3 of register 5. A wide source would
        // move on to another register for the high half, but a scalar must stay where it is in
        // both halves, and there is nothing in it to take apart.
        c.Add(kSum, 200, 0).SetSourceFixedRegister(1, 5, 3);
        c.Split(210, 211, kSum, SplitOp::SIMDSPLITREG);
        c.UseMark(210);
    });
    SplitWideALUInstructions(m_Kernel.Block(), m_List->ValueTable(), m_Kernel.m_Symbols);
    const auto sums = Sums();
    ASSERT_EQ(sums.size(), 2u);
    for (const COrvLIRInstruction* half : sums) {
        const SLIRSource& scalar = half->Source(1);
        EXPECT_EQ(scalar.Values, CValueList{5});
        EXPECT_EQ(scalar.SubRegister, 3u);
        EXPECT_TRUE(scalar.Scalar);
        EXPECT_FALSE(half->GetPrevious()->Is(SplitOp::SIMDSPLITREG));
    }
}

// Each would be split for its only reader, a split, but must run sixteen channels wide as it stands: a select reads
// a flag, a predicated operation may leave its result unwritten, and the others read across the halves or words.
struct SWholeCase {
    const char* Name;
    SerialOp Opcode;
    uint32_t Sources;
    bool Predicated;
};

constexpr SWholeCase kWholeCases[] = {
    {"select by a flag", SerialOp::FSEL, 2, false},
    {"predicated sum", SerialOp::FADD, 2, true},
    {"word unpacking", SerialOp::UNPACK_WORD_TO_DWORD, 1, false},
    {"gradient", SerialOp::GRADIENT_X, 1, false},
};

TEST_F(WideALUSplitting, AnOperationThatMustStayWholeIsNeverSplit)
{
    for (const SWholeCase& row : kWholeCases) {
        SCOPED_TRACE(row.Name);
        COrvLIRInstruction* wide = nullptr;
        m_List = &m_Kernel.Build([&](CSerialBlock& c) {
            c.Join(200, 100, 101, JoinOp::JOINREG);
            c.Join(202, 102, 103, JoinOp::JOINREG);
            auto& alu = c.Append(CreateCSALUInstruction(c.GetContext(), row.Opcode, kWide, 2));
            alu.SetDestination(0, kSum);
            for (uint32_t i = 0; i < row.Sources; ++i) {
                alu.SetSource(i, 200 + 2 * i);
            }
            // Only the select has a flag source, which the check after the build confirms for each
            // row. `wide` keeps the address of the instruction, so the later checks show that this
            // same object, and not a replacement, still defines 300 at its full width.
            if (alu.GetFlagSourceCount() != 0) {
                alu.FlagSource().Values = {150};
            }
            alu.SetPredicated(row.Predicated);
            wide = &alu;
            c.Split(210, 211, kSum, SplitOp::SIMDSPLITREG);
            c.UseMark(210);
        });
        EXPECT_EQ(row.Opcode == SerialOp::FSEL, wide->GetFlagSourceCount() != 0);
        SplitWideALUInstructions(m_Kernel.Block(), m_List->ValueTable(), m_Kernel.m_Symbols);
        EXPECT_EQ(m_List->ValueTable().GetDefiningInstruction(kSum), wide);
        EXPECT_EQ(wide->GetExecWidth(), kWide);
        EXPECT_FALSE(wide->PassState().Removed);
    }
}

} // namespace
} // namespace Orrin3D::Tests
