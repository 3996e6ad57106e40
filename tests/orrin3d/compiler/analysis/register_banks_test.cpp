#include "orrin3d/compiler/analysis/allocation/colouring.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber a = 300, b = 301, c = 302;

struct SBankCase {
    const char* Name;
    uint32_t Registers;
    CSourcePairs Pairs;
    bool Apart; // whether the first pair ends in different banks
};

// Two sources that one instruction reads want different banks; where the file leaves no such choice, every value still
// gets a register. a, b and c are live together; each register's bank is its number's lowest bit.
TEST(RegisterBanks, AreAWishThatNeverLeavesAValueWithoutARegister)
{
    const SBankCase cases[] = {
        {"room for the wish", 4, {{a, c}}, true},
        {"three that each want another bank than the two others", 3, {{a, b}, {b, c}, {a, c}}, false},
    };
    for (const SBankCase& row : cases) {
        SCOPED_TRACE(row.Name);
        CSerialBlockKernel kernel;
        COrvKernelFunctionList& list = kernel.Build([](CSerialBlock& code) {
            code.MoveLiteral(a, 1);
            code.MoveLiteral(b, 2);
            code.MoveLiteral(c, 3);
            code.Add(303, a, b);
            code.Add(304, 303, c);
            code.UseMark(304);
        });
        kernel.m_Symbols.AddedValueCount = 320 - CSerialBlock::kFixedValues;
        ComputeLiveValues(list, LivenessMode::Observe);
        COrvLIRInterferenceGraph graph(list, {list, 8, kNoValue});
        const SColouring colouring =
            AssignRegisters(graph, {.Registers = row.Registers, .Flags = 2, .SourcePairs = row.Pairs});
        for (const uint32_t group : colouring.UnplacedRegisterGroups) {
            EXPECT_EQ(group, CValueGroups::kFixedGroup);
        }
        const auto registerOf = [&](ValueNumber value) { return colouring.Registers[graph.Find(value)]; };
        EXPECT_LT(std::max({registerOf(a), registerOf(b), registerOf(c)}), row.Registers);
        EXPECT_NE(registerOf(a), registerOf(b));
        EXPECT_NE(registerOf(b), registerOf(c));
        EXPECT_NE(registerOf(a), registerOf(c));
        if (row.Apart) {
            const auto [first, second] = row.Pairs.front();
            EXPECT_NE(registerOf(first) % 2, registerOf(second) % 2);
        }
    }
}

} // namespace
} // namespace Orrin3D::Tests
