/*
 * Checks that a double split into halves and joined again is read from its original registers by
 * double-precision arithmetic. The helper class appends splits, joins, copies and additions; the
 * fixture turns them into a kernel, rebuilds and activates its value table, and runs
 * BypassDoublePrecisionRoundTrips. The table of cases varies the path between split and join, then
 * an addition reads the joined value, and the test looks at which registers it reads afterwards.
 * Halves that come from two doubles, or in the wrong order, leave the reader unchanged.
 */
#include "orrin3d/compiler/analysis/ssa/double_round_trips.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/double_halves.h"
#include "tests/orrin3d/compiler/analysis/block_program.h"

#include <gtest/gtest.h>

namespace Orrin3D::Tests {
namespace {

using Platform::Generation;

constexpr uint32_t kWidth = 8;
constexpr ValueNumber kDouble = 10;      // two registers, from another block
constexpr ValueNumber kOtherDouble = 12; // the same
constexpr ValueNumber kLow = 20;         // the halves of kDouble
constexpr ValueNumber kHigh = 21;
constexpr ValueNumber kJoined = 60; // two registers
constexpr ValueNumber kResult = 90;

// Serial double-precision code in one block.
class CDoubleCode {
public:
    explicit CDoubleCode(COrvLIRInstructionList& list) : m_List(list) {}

    // Destination 0 is the low half and destination 1 the high; the cases rely on this order to
    // tell a true round trip from a swapped one.
    void SplitDouble(ValueNumber low, ValueNumber high, ValueNumber from)
    {
        auto& split = m_List.Append(CreateCSSplitDPInstruction(m_List.GetContext()));
        split.SetSource(0, from);
        split.SetDestination(0, low);
        split.SetDestination(1, high);
    }

    void JoinDouble(ValueNumber to, ValueNumber low, ValueNumber high)
    {
        auto& join = m_List.Append(CreateCSJoinDPInstruction(m_List.GetContext()));
        join.SetSource(0, low);
        join.SetSource(1, high);
        join.SetDestination(0, to);
        // The second destination begins past the two registers of the first: for kJoined, 60 and
        // 62. A reader of the whole value names 60 and 61.
        join.SetDestination(1, to + 2);
    }

    void Copy(ValueNumber to, ValueNumber from)
    {
        auto& copy =
            m_List.Append(CreateDataMovementInstruction(m_List.GetContext(), DataMovementOp::COPYREG, kWidth, 1));
        copy.SetDestination(0, to);
        copy.SetSource(0, from);
    }

    // A register join of two halves, taken apart again by a register split.
    void JoinAndSplit(ValueNumber first, ValueNumber second, ValueNumber joined, ValueNumber firstOut,
                      ValueNumber secondOut)
    {
        // Positions carry through: what enters as `first` leaves as `firstOut`. The join writes
        // two registers, so 40 takes up 40 and 41 and the outputs start at 42.
        auto& join =
            m_List.Append(CreateJoinInstruction(m_List.GetContext(), JoinOp::MULTIJOINREG, kWidth, 1, kHalves));
        join.SetSource(0, first);
        join.SetSource(1, second);
        join.SetDestination(0, joined);
        auto& split =
            m_List.Append(CreateSplitInstruction(m_List.GetContext(), SplitOp::CHANNELSPLITREG, kWidth, kHalves, 1));
        split.SetSource(0, joined);
        split.SetDestination(0, firstOut);
        split.SetDestination(1, secondOut);
    }

    COrvLIRInstruction& Add(ValueNumber a, ValueNumber b, SerialOp opcode = SerialOp::DADD, uint32_t components = 2)
    {
        auto& add = m_List.Append(CreateCSALUDPInstruction(m_List.GetContext(), opcode, kWidth, components));
        add.SetDestination(0, kResult);
        add.SetSource(0, a);
        add.SetSource(1, b);
        return add;
    }

    static constexpr uint32_t kHalves = 2;

private:
    COrvLIRInstructionList& m_List;
};

struct SBypassCase {
    const char* Name;
    void (*Write)(CDoubleCode& code); // ends with a DADD of kJoined and kOtherDouble
    // kDouble when the join is bypassed, kJoined when the addition is left alone.
    ValueNumber Expected;             // the first value that source 0 of the DADD reads afterwards
};

const SBypassCase kBypassCases[] = {
    {"AJoinOfTheHalvesIsBypassed",
     [](CDoubleCode& c) {
         c.SplitDouble(kLow, kHigh, kDouble);
         c.JoinDouble(kJoined, kLow, kHigh);
     },
     kDouble},
    {"CopiesOfEitherHalfAreLookedThrough",
     [](CDoubleCode& c) {
         c.SplitDouble(kLow, kHigh, kDouble);
         c.Copy(30, kLow);
         c.Copy(31, kHigh);
         // The high half passes through two copies, 21 to 31 to 32, and the low half through one,
         // so the chains need not be of equal length.
         c.Copy(32, 31);
         c.JoinDouble(kJoined, 30, 32);
     },
     kDouble},
    {"ARegisterJoinAndSplitMatchesPositions",
     [](CDoubleCode& c) {
         c.SplitDouble(kLow, kHigh, kDouble);
         c.JoinAndSplit(kHigh, kLow, 40, 42, 43); // 42 is the high half, 43 the low
         c.JoinDouble(kJoined, 43, 42);
     },
     kDouble},
    {"HalvesOfTwoSplitsAreLeft",
     [](CDoubleCode& c) {
         c.SplitDouble(kLow, kHigh, kDouble);
         c.SplitDouble(22, 23, kOtherDouble);
         // Low half of 10 with high half of 12: no register pair holds this double, so the join is
         // needed.
         c.JoinDouble(kJoined, kLow, 23);
     },
     kJoined},
    {"SwappedHalvesAreAnotherValue",
     [](CDoubleCode& c) {
         c.SplitDouble(kLow, kHigh, kDouble);
         c.JoinDouble(kJoined, kHigh, kLow);
     },
     kJoined},
    {"SwappedByTheRegisterSplitAlso",
     [](CDoubleCode& c) {
         c.SplitDouble(kLow, kHigh, kDouble);
         // Here 42 is the low half and 43 the high, so the join below takes them the wrong way
         // round.
         c.JoinAndSplit(kLow, kHigh, 40, 42, 43);
         c.JoinDouble(kJoined, 43, 42);
     },
     kJoined},
    {"AHalfFromElsewhereIsLeft",
     [](CDoubleCode& c) {
         c.SplitDouble(kLow, kHigh, kDouble);
         // Value 5 is written by no split, so nothing shows it to be the high half of kDouble.
         c.JoinDouble(kJoined, kLow, 5);
     },
     kJoined},
};

class DoubleRoundTrips : public testing::TestWithParam<SBypassCase> {
protected:
    DoubleRoundTrips() { m_Symbols.FixedValueCount = 200; }

    COrvKernelFunctionList& Run(const std::function<void(CDoubleCode&)>& write)
    {
        m_Program.Write = [&](COrvLIRInstructionList& list) {
            CDoubleCode code(list);
            write(code);
        };
        // Building anew replaces the kernel of an earlier Run, so instructions found before it
        // must not be used afterwards.
        m_Kernel.emplace(m_Adapter, SCompileOptions{}, m_Program, m_Symbols);
        EXPECT_EQ(m_Kernel->Initialize(nullptr), Status::Success);
        // The table is filled and switched on before the pass, because a test then asks it whether
        // the reader moved from one value to the other.
        m_Kernel->RebuildValueTable();
        m_Kernel->ValueTable().SetActive(true);
        BypassDoublePrecisionRoundTrips(*m_Kernel);
        return *m_Kernel;
    }

    // The last match wins, which matters when a kind occurs twice, as with two splits.
    const COrvLIRInstruction& Find(LIRKind kind)
    {
        const COrvLIRInstruction* found = nullptr;
        m_Kernel->ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            found = instruction.GetKind() == kind ? &instruction : found;
        });
        EXPECT_NE(found, nullptr);
        return *found;
    }

    Platform::SAdapterInfo m_Adapter = {.Platform = {.Generation = Generation::Ryss_0}};
    COrvShaderSymbolTable m_Symbols{1, {}};
    CBlockProgram m_Program{ShaderStage::Pixel, kWidth};
    // Declared last, so it is destroyed before the adapter, symbols and program it was built from.
    std::optional<COrvKernelFunctionList> m_Kernel;
};

TEST_P(DoubleRoundTrips, ReadsTheSplitValueOnlyWhenItsHalvesComeBackInOrder)
{
    Run([](CDoubleCode& code) {
        GetParam().Write(code);
        code.Add(kJoined, kOtherDouble);
    });
    const COrvLIRInstruction& add = Find(LIRKind::SerialALU);
    const ValueNumber expected = GetParam().Expected;
    // Both registers have to move together: 10 and 11 after a bypass, 60 and 61 otherwise.
    EXPECT_EQ(add.Source(0).Values, (CValueList{expected, expected + 1}));
    EXPECT_EQ(add.Source(1).Values, (CValueList{kOtherDouble, kOtherDouble + 1}));
    // The def-use table follows the change, and the join stays for the sweep.
    const COrvSSAMappingTable& table = m_Kernel->ValueTable();
    EXPECT_EQ(table.ContainsInstruction(kDouble, add), expected == kDouble);
    EXPECT_EQ(table.ContainsInstruction(kJoined, add), expected == kJoined);
    Find(LIRKind::SerialJoinDouble);
}

INSTANTIATE_TEST_SUITE_P(, DoubleRoundTrips, testing::ValuesIn(kBypassCases),
                         [](const auto& row) { return row.param.Name; });

TEST_F(DoubleRoundTrips, LeavesOtherReadersAndShapes)
{
    const auto roundTrip = [](CDoubleCode& code) {
        code.SplitDouble(kLow, kHigh, kDouble);
        code.JoinDouble(kJoined, kLow, kHigh);
    };
    // A single-precision reader of the joined registers.
    Run([&](CDoubleCode& code) {
        roundTrip(code);
        code.Add(kJoined, kOtherDouble, SerialOp::FADD, 2);
    });
    EXPECT_EQ(Find(LIRKind::SerialALU).Source(0).Value(), kJoined);
    // A double-precision join or split is no reader that is changed.
    Run([&](CDoubleCode& code) {
        roundTrip(code);
        code.SplitDouble(70, 71, kJoined);
    });
    // The program holds two splits; the one found is the later, which reads 60, not the first,
    // which reads 10.
    EXPECT_EQ(Find(LIRKind::SerialSplitDouble).Source(0).Value(), kJoined);
}

} // namespace
} // namespace Orrin3D::Tests
