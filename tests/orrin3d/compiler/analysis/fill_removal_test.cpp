/*
 * Short blocks of flag spills and fills run through RemoveRedundantFills, and the moves into flags
 * that remain are compared with an expected list. Each table row writes its block through the
 * Spill and Fill helpers; Run builds it, applies the pass and renders the survivors as text. A
 * fill may vanish, turn into a copy from a flag that holds the same bits, or stay.
 */
#include "orrin3d/compiler/analysis/allocation/finishing.h"

#include "tests/orrin3d/compiler/analysis/serial_block.h"

namespace Orrin3D::Tests {
namespace {

using enum DataMovementOp;

// Registers and flags after allocation: flags 1 to 3, and the registers that keep them.
constexpr ValueNumber kHome = 20;
constexpr ValueNumber kOtherHome = 22;

class FlagFillRemoval : public testing::Test {
protected:
    // `write` places the moves; each flag move takes all channels unless `masked`.
    std::vector<std::string> Run(const std::function<void(CSerialBlock&)>& write)
    {
        COrvKernelFunctionList& kernel = m_Kernel.Build(write);
        // Switched off after the build and before the pass, since the numbers here name registers
        // and flags that a row may write more than once.
        kernel.ValueTable().SetActive(false);
        RemoveRedundantFills(kernel);
        std::vector<std::string> moves;
        for (const COrvLIRInstruction& instruction : m_Kernel.Block().Instructions) {
            const auto* move = instruction.As<COrvCommonDataMovementInstruction>();
            // Spills and literal moves are left out, so an empty result means that no move into a
            // flag is left, not that the block is empty.
            if (move && (move->Is(REGTOFLAG) || move->Is(COPYFLAG))) {
                const ValueNumber from = move->Is(COPYFLAG) ? move->FlagSource().Value() : move->Source().Value();
                moves.push_back(std::string(move->Is(COPYFLAG) ? "copy f" : "fill f") +
                                std::to_string(move->FlagDestination().Value()) + " <- " + std::to_string(from));
            }
        }
        return moves;
    }

    static void Spill(CSerialBlock& c, ValueNumber home, ValueNumber flag, bool masked = false)
    {
        auto& spill = c.Append(CreateDataMovementInstruction(c.GetContext(), FLAGTOREG, 8, 1));
        spill.SetDestination(0, home);
        spill.FlagSource().Values = {flag};
        // A masked spill leaves the disabled channels of the register as they were, so register
        // and flag can no longer be taken as equal.
        spill.Flags().NoMask = !masked;
    }

    static void Fill(CSerialBlock& c, ValueNumber flag, ValueNumber home, bool masked = false)
    {
        auto& fill = c.Append(CreateDataMovementInstruction(c.GetContext(), REGTOFLAG, 8, 1));
        fill.SetSource(0, home);
        fill.FlagDestination().Values = {flag};
        fill.Flags().NoMask = !masked;
    }

    CSerialBlockKernel m_Kernel;
};

TEST_F(FlagFillRemoval, AFlagThatStillHoldsItsRegisterIsNotFilledAgain)
{
    struct SCase {
        const char* Name;
        std::function<void(CSerialBlock&)> Write;
        std::vector<std::string> Kept;
    };
    // In the third row the spill makes register 20 equal to flag 1, so the fill of flag 2 becomes
    // a copy from flag 1, and the last fill goes because flag 1 is unchanged. A write to either
    // side ends the equality: once flag 1 is filled from 22, it must be loaded from 20 again.
    const SCase cases[] = {
        {"refilled after its spill", [](CSerialBlock& c) { Spill(c, kHome, 1), Fill(c, 1, kHome); }, {}},
        {"filled twice", [](CSerialBlock& c) { Fill(c, 1, kHome), Fill(c, 1, kHome); }, {"fill f1 <- 20"}},
        {"filled into another flag after its spill",
         [](CSerialBlock& c) { Spill(c, kHome, 1), Fill(c, 2, kHome), Fill(c, 1, kHome); },
         {"copy f2 <- 1"}},
        {"another flag filled from the same register",
         [](CSerialBlock& c) { Fill(c, 1, kHome), Fill(c, 3, kHome), Fill(c, 3, kHome); },
         {"fill f1 <- 20", "copy f3 <- 1"}},
        {"the register written in between",
         [](CSerialBlock& c) { Spill(c, kHome, 1), c.MoveLiteral(kHome, 0), Fill(c, 1, kHome); },
         {"fill f1 <- 20"}},
        {"the flag written in between",
         [](CSerialBlock& c) { Spill(c, kHome, 1), Fill(c, 1, kOtherHome), Fill(c, 1, kHome); },
         {"fill f1 <- 22", "fill f1 <- 20"}},
        {"a spill of some channels only",
         [](CSerialBlock& c) { Spill(c, kHome, 1, true), Fill(c, 2, kHome); },
         {"fill f2 <- 20"}},
        {"a fill of some channels only",
         [](CSerialBlock& c) { Spill(c, kHome, 1), Fill(c, 1, kHome, true), Fill(c, 2, kHome, true); },
         {"fill f1 <- 20", "fill f2 <- 20"}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(Run(row.Write), row.Kept);
    }
}

} // namespace
} // namespace Orrin3D::Tests
