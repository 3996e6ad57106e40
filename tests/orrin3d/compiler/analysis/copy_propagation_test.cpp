/*
 * Checks how readers change when the value they read is a dword or vector repeated from a fixed
 * register. A test writes a replicating move and then a reader of its result, runs PropagateCopies
 * on the kernel and inspects the last instruction. Where the reader can take a region, its source
 * names kSource directly, with a dword position and a Scalar or Replicated mark; elsewhere it
 * keeps the move's result. The cases vary the reader's shape, the chip generation and a workaround
 * for three-source instructions.
 */
#include "orrin3d/compiler/analysis/optimisation/copy_propagation.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

using Platform::Generation;

constexpr uint32_t kWidth = 8;
constexpr ValueNumber kSource = 5; // a register of the payload
constexpr uint32_t kDword = 3;
constexpr ValueNumber kReplicated = 20;
constexpr ValueNumber kOther = 30;
constexpr ValueNumber kResult = 90;

// Writes a move that spreads one place of kSource over `components` registers, kWidth channels to
// a register. REPLICATECOMPONENT takes a plain fixed-register source; another opcode takes the
// replicated form, which starts its vector at `dword`.
void Replicate(COrvLIRInstructionList& list, DataMovementOp opcode, ValueNumber to, uint32_t components = 1,
               uint32_t dword = kDword)
{
    auto& move = list.Append(CreateDataMovementInstruction(list.GetContext(), opcode, kWidth * components, components));
    move.SetDestination(0, to);
    if (opcode == DataMovementOp::REPLICATECOMPONENT) {
        move.SetSourceFixedRegister(0, kSource, dword);
    } else {
        move.SetSourceFixedRegisterReplicated(0, kSource, dword);
    }
}

class CopyPropagation : public testing::Test, public CRewriteFixture {
protected:
    // Returns the last instruction after the pass, so a writer has to append the reader under test
    // last.
    const COrvLIRInstruction& Run(const std::function<void(COrvLIRInstructionList&)>& write)
    {
        Write(write);
        PropagateCopies(Kernel());
        return *Code().back();
    }
};

// A source that reads the move's result whole gets its region; one that reads something else keeps its values.
void ExpectRepeats(const SLIRSource& source, bool isVector)
{
    EXPECT_EQ(source.Values, CValueList{kSource});
    EXPECT_EQ(source.SubRegister, kDword);
    // The two marks exclude each other: a repeated dword is Scalar, a repeated vector is
    // Replicated.
    EXPECT_EQ(source.Scalar, !isVector);
    EXPECT_EQ(source.Replicated, isVector);
}

TEST_F(CopyPropagation, ReadersOfAReplicatedValueReadItsSourceAndTheTableFollows)
{
    const auto& add = Run([](COrvLIRInstructionList& list) {
        Replicate(list, DataMovementOp::REPLICATECOMPONENT, kReplicated);
        AppendALU(list, SerialOp::FADD, kResult, {kOther, kReplicated});
    });
    ExpectRepeats(add.Source(1), false);
    EXPECT_EQ(add.Source(0).Values, CValueList{kOther});
    // The reader has to move in the def-use table from the move's result to kSource; a stale entry
    // would mislead a later query about who reads either value.
    EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(kSource, add));
    EXPECT_FALSE(Kernel().ValueTable().ContainsInstruction(kReplicated, add));
}

TEST_F(CopyPropagation, AVectorMoveGivesARepeatedVectorAndCopiesAreLookedThrough)
{
    // The multiplication reads 21, a copy of 20, which repeats kSource from dword 3, so the region
    // has to be found through two definitions.
    const auto& add = Run([](COrvLIRInstructionList& list) {
        Replicate(list, DataMovementOp::REPLICATEVECTOR, kReplicated);
        auto& copy = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, kWidth, 1));
        copy.SetDestination(0, 21);
        copy.SetSource(0, kReplicated);
        AppendALU(list, SerialOp::FMUL, kResult, {21, kOther});
    });
    ExpectRepeats(add.Source(0), true);
}

TEST_F(CopyPropagation, BothRegistersOfAWideValueBecomeOneRepeatedDword)
{
    const auto& add = Run([](COrvLIRInstructionList& list) {
        // The move writes 20 and 21 and the addition reads both. As the two hold the same dword, a
        // single scalar region replaces the pair, which is why the list of values shrinks to one.
        Replicate(list, DataMovementOp::REPLICATECOMPONENT, kReplicated, 2);
        AppendALU(list, SerialOp::FADD, kResult, {kOther, kReplicated}, false, 2);
    });
    ExpectRepeats(add.Source(1), false);
}

TEST_F(CopyPropagation, LeavesWhatCannotTakeARegion)
{
    // A predicated reader, and one whose wide source mixes the move's result with another value.
    EXPECT_EQ(Run([](COrvLIRInstructionList& list) {
                  Replicate(list, DataMovementOp::REPLICATECOMPONENT, kReplicated);
                  AppendALU(list, SerialOp::FADD, kResult, {kOther, kReplicated}, true);
              })
                  .Source(1)
                  .Values,
              CValueList{kReplicated});
    EXPECT_EQ(Run([](COrvLIRInstructionList& list) {
                  Replicate(list, DataMovementOp::REPLICATECOMPONENT, kReplicated);
                  auto& add = AppendALU(list, SerialOp::FADD, kResult, {kOther, kReplicated}, false, 2);
                  // The first register, 20, repeats a dword of kSource, but 40 does not come from
                  // the move, so no single region covers both.
                  add.Source(1).Values = {kReplicated, 40};
              })
                  .Source(1)
                  .Values,
              (CValueList{kReplicated, 40}));
}

TEST(CopyPropagationOnWelk, MathFunctionsKeepTheirRegisters)
{
    CRewriteFixture fixture(Generation::Welk);
    fixture.Write([](COrvLIRInstructionList& list) {
        Replicate(list, DataMovementOp::REPLICATECOMPONENT, kReplicated);
        // FRCP is the math function here; on Welk its source has to stay in the register that the
        // move wrote.
        AppendALU(list, SerialOp::FRCP, kResult, {kReplicated});
    });
    PropagateCopies(fixture.Kernel());
    EXPECT_EQ(fixture.Code().back()->Source(0).Values, CValueList{kReplicated});
}

// With the workaround, a three-source instruction takes a repeated dword only after its first source, and on
// Ryss_0 not at all.
TEST(CopyPropagationOfThreeSources, FollowsTheWorkaround)
{
    struct SCase {
        Generation Chip;
        bool HasWorkaround;
        // Indexed by source: whether that source ends up as a repeated dword.
        bool Repeats[3];
    };
    constexpr SCase kCases[] = {
        {Generation::Ryss_0, false, {true, true, true}},
        {Generation::Ryss_5, true, {false, true, true}},
        {Generation::Ryss_0, true, {false, false, false}},
    };
    for (const SCase& row : kCases) {
        CRewriteFixture fixture(row.Chip);
        fixture.m_Adapter.Set(Platform::Workaround::NoRepeatedThreeSourceOperands, row.HasWorkaround);
        fixture.Write([](COrvLIRInstructionList& list) {
            Replicate(list, DataMovementOp::REPLICATECOMPONENT, kReplicated);
            AppendALU(list, SerialOp::FMAD, kResult, {kReplicated, kReplicated, kReplicated});
        });
        PropagateCopies(fixture.Kernel());
        const COrvLIRInstruction& mad = *fixture.Code().back();
        // All three sources read the same value, so a difference between them comes from their
        // position alone.
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(mad.Source(i).Scalar, row.Repeats[i]) << "source " << i << " of row " << (&row - kCases);
        }
    }
}

// The workaround keeps every source of a channel-parallel multiply-add in its register, even a dword that all its
// channels read.
TEST(CopyPropagationOfThreeSources, ChannelParallelMultiplyAddKeepsAllSourcesUnderTheWorkaround)
{
    for (const bool hasWorkaround : {false, true}) {
        CRewriteFixture fixture(Generation::Ryss_5);
        fixture.m_Adapter.Set(Platform::Workaround::NoRepeatedThreeSourceOperands, hasWorkaround);
        fixture.Write([](COrvLIRInstructionList& list) {
            // The vector starts at dword 4, so the swizzle wwww picks dword 4 + 3 = 7 for all four
            // channels.
            Replicate(list, DataMovementOp::REPLICATEVECTOR, kReplicated, 1, 4);
            auto& mad = list.Append(CreateCPALUInstruction(list.GetContext(), ParallelOp::FMAD, kWidth, 1));
            mad.SetDestination(0, kResult);
            for (uint32_t i = 0; i < mad.GetExplicitSourceCount(); ++i) {
                mad.SetSource(i, kReplicated);
                mad.Source(i).Swizzle = "wwww";
            }
        });
        PropagateCopies(fixture.Kernel());
        const COrvLIRInstruction& mad = *fixture.Code().back();
        for (uint32_t i = 0; i < mad.GetExplicitSourceCount(); ++i) {
            const bool repeats = !hasWorkaround;
            EXPECT_EQ(mad.Source(i).Values, CValueList{repeats ? kSource : kReplicated})
                << "source " << i << (hasWorkaround ? " with" : " without") << " the workaround";
        }
    }
}

// A channel-parallel reader picks four dwords through its swizzle from a group of four: a repeated vector keeps the
// reader's swizzle, a repeated dword is that dword in all four; what its emitter cannot read through a region stays.
TEST(CopyPropagationIntoChannelParallel, ReadsTheMovesSourceThroughItsSwizzle)
{
    struct SCase {
        const char* Name;
        DataMovementOp Move;
        uint32_t Dword;
        ParallelOp Reader;
        SILSwizzle Read;
        bool Repeats;
        // Expected position in dwords of the group of four, not of the dword itself; also 0 when
        // the source stays in its register.
        uint32_t SubRegister;
        SILSwizzle Swizzle;
    };
    using enum DataMovementOp;
    // Dword 6 lies in the group that starts at 4, at position 2, so it is read as subregister 4
    // with zzzz; dword 1 gives subregister 0 with yyyy. A vector from dword 2 straddles two groups
    // and cannot be expressed this way. The multiply-add takes a repeated vector under wwww, where
    // it reads one dword, but not under xyzw.
    const SCase kCases[] = {
        {"a vector read by a dot product", REPLICATEVECTOR, 4, ParallelOp::FDP4, "yzwx", true, 4, "yzwx"},
        {"a dword read by an addition", REPLICATECOMPONENT, 6, ParallelOp::FADD, "xyzw", true, 4, "zzzz"},
        {"a dword in the first group", REPLICATECOMPONENT, 1, ParallelOp::FMUL, "wzyx", true, 0, "yyyy"},
        {"a vector that begins inside a group", REPLICATEVECTOR, 2, ParallelOp::FADD, "xyzw", false, 0, "xyzw"},
        {"a vector read by a multiply-add in four channels", REPLICATEVECTOR, 0, ParallelOp::FMAD, "xyzw", false, 0,
         "xyzw"},
        {"a vector read by a multiply-add in one", REPLICATEVECTOR, 4, ParallelOp::FMAD, "wwww", true, 4, "wwww"},
        {"a dword read by a math function", REPLICATECOMPONENT, 0, ParallelOp::FRCP, "xxxx", false, 0, "xxxx"},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        CRewriteFixture fixture;
        fixture.Write([&](COrvLIRInstructionList& list) {
            Replicate(list, row.Move, kReplicated, 1, row.Dword);
            auto& reader = list.Append(CreateCPALUInstruction(list.GetContext(), row.Reader, kWidth, 1));
            reader.SetDestination(0, kResult);
            // Filling as many sources as the opcode has lets one loop serve unary, binary and
            // three-source readers.
            for (uint32_t i = 0; i < reader.GetExplicitSourceCount(); ++i) {
                reader.SetSource(i, kReplicated);
                reader.Source(i).Swizzle = row.Read;
            }
        });
        PropagateCopies(fixture.Kernel());
        const SLIRSource& source = fixture.Code().back()->Source(0);
        EXPECT_EQ(source.Values, CValueList{row.Repeats ? kSource : kReplicated});
        EXPECT_EQ(source.SubRegister, row.SubRegister);
        EXPECT_EQ(source.Replicated, row.Repeats && row.Move == REPLICATEVECTOR);
        EXPECT_EQ(source.Scalar, row.Repeats && row.Move == REPLICATECOMPONENT);
        // The reader's swizzle survives in a vector, yzwx in the first row, while a repeated dword
        // replaces it: xyzw becomes zzzz.
        EXPECT_EQ(source.Swizzle, row.Swizzle);
    }
}

} // namespace
} // namespace Orrin3D::Tests
