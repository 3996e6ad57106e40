/*
 * Appends the whole-register moves, message header edits, start values and index tables that
 * channel-parallel code is built from. The functions keep nothing between calls: they write to the
 * caller's list, so a header edit must be emitted before the message that uses the header. The
 * start values and the tables are literal moves, which cost one instruction per register or per
 * four table entries.
 */
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/folding/float_folding.h"
#include "orrin3d/compiler/lir/parallel/alu.h"

#include <bit>

namespace Orrin3D {
namespace {

constexpr uint32_t kLookupTableSize = 2;
constexpr uint32_t kEntriesPerDword = 4;
constexpr uint32_t kEntriesPerValue = kEntriesPerDword * kComponentCount;

COrvLIRInstruction& AppendALU(COrvLIRInstructionList& list, ParallelOp opcode, uint32_t execWidth, ValueNumber result,
                              ComponentMask mask = kMaskXYZW)
{
    // The sources are left to the caller, who fills them through the returned reference.
    auto& instruction = list.Append(CreateCPALUInstruction(list.GetContext(), opcode, execWidth));
    instruction.SetDestination(0, result);
    instruction.Destination().WriteMask = mask;
    return instruction;
}

// Byte n is how many of the registers below n are counted. The two registers hold bytes for the 32 registers that an
// input or output declaration can have, and a register past them has none.
template <typename IsCounted>
void EmitLookupTable(COrvLIRInstructionList& list, uint32_t execWidth, ValueNumber table, uint32_t highest,
                     IsCounted isCounted)
{
    // Example: with registers 0, 2 and 3 counted, the first dword gets the bytes 0, 0, 1, 2 from
    // the lowest up, which is 0x02010000. A register that is not counted gets 0, the same byte as
    // the first counted one, so the table cannot tell whether a register exists.
    uint32_t rank = 0;
    for (uint32_t first = 0; first <= highest && first < kLookupTableSize * kEntriesPerValue;
         first += kEntriesPerDword) {
        uint32_t ranks = 0;
        for (uint32_t i = 0; i < kEntriesPerDword; ++i) {
            ranks |= isCounted(first + i) ? rank++ << 8 * i : 0;
        }
        // Each dword fills one component. For first = 20 that is register table + 1, as 20 / 16 is
        // 1, and component y, as 20 / 4 % 4 is 1.
        EmitLiteralMove(list, execWidth, table + first / kEntriesPerValue, ranks,
                        1u << first / kEntriesPerDword % kComponentCount);
    }
    auto& join =
        list.Append(CreateJoinInstruction(list.GetContext(), JoinOp::MULTIJOINREG, execWidth, 1, kLookupTableSize));
    // The two registers become one value, which keeps the number of the first.
    join.SetDestination(0, table);
    join.SetSource(0, table);
    join.SetSource(1, table + 1);
}

} // namespace

void EmitRegisterCopy(COrvLIRInstructionList& list, uint32_t execWidth, ValueNumber to, ValueNumber from)
{
    auto& copy = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, execWidth, 1));
    copy.SetDestination(0, to);
    copy.SetSource(0, from);
}

void EmitMaskedMove(COrvLIRInstructionList& list, uint32_t execWidth, ValueNumber to, ComponentMask mask,
                    ValueNumber from, SILSwizzle swizzle)
{
    COrvLIRInstruction& move = AppendALU(list, ParallelOp::FMOV, execWidth, to, mask);
    move.SetSource(0, from);
    move.Source().Swizzle = swizzle;
}

COrvLIRInstruction& EmitLiteralMove(COrvLIRInstructionList& list, uint32_t execWidth, ValueNumber to, uint32_t literal,
                                    ComponentMask mask)
{
    COrvLIRInstruction& move = AppendALU(list, ParallelOp::MOV_I, execWidth, to, mask);
    move.RecordSourceLiteral(0, literal);
    return move;
}

void EmitHeaderEdit(COrvLIRInstructionList& list, uint32_t execWidth, URBDispatchMode mode, ValueNumber header,
                    const SURBHeaderEdit& edit)
{
    auto& set = list.Append(
        CreateCPURBMessageHeaderInstruction(list.GetContext(), URBHeaderOp::SET_IMM_VALUE, execWidth, mode, edit));
    set.SetDestination(0, header);
    set.SetSource(0, header);
    // The header belongs to the whole message, so the edit must not depend on which channels are
    // enabled. The same holds for the slot offsets below.
    set.Flags() = kNoMaskFlags;
}

void EmitSlotOffsets(COrvLIRInstructionList& list, uint32_t execWidth, URBDispatchMode mode, ValueNumber header,
                     ValueNumber offset)
{
    for (uint32_t slot = 0; slot < GetSlotCount(mode); ++slot) {
        // Each pass edits the header that the pass before left. Slot 0 takes x from the lower half
        // of the offset and slot 1 from the upper half.
        const SURBHeaderEdit edit = {.Dword = kURBSlotOffsetDword + slot, .UpperHalf = slot != 0};
        auto& set = list.Append(
            CreateCPURBMessageHeaderInstruction(list.GetContext(), URBHeaderOp::SET_DYN_VALUE, execWidth, mode, edit));
        set.SetDestination(0, header);
        set.SetSource(0, header);
        set.SetSource(1, offset);
        set.Source(1).Swizzle = SILSwizzle::Replicate(0);
        set.Flags() = kNoMaskFlags;
    }
}

void EmitRegisterDefaults(COrvLIRInstructionList& list, uint32_t execWidth, const SShaderDeclarations& declarations,
                          const COrvChannelParallelShaderSymbolTable& symbols, const RegisterStart& start)
{
    const auto reset = [&](ValueNumber value, const RegisterStart& with) {
        // One packed immediate holds all four components, so a start may use just values that have
        // such an encoding, as 0 and 1.0 have.
        AppendALU(list, ParallelOp::VFMOV_I, execWidth, value)
            .RecordSourceLiteral(0, *EncodePackedVectorFloatImmediate(with));
    };
    // A temporary that the program reads before it writes it reads 0, as on the CPU path and in the reference; only an
    // output that the program leaves unwritten hands on the stage's start.
    const CShaderDecl& temporaries = declarations.Temporaries;
    // The walk stops at the first number that is not declared, so it relies on the temporaries
    // forming one run without gaps.
    for (uint32_t number = temporaries.GetLowest(); temporaries.IsDeclared(number); ++number) {
        reset(symbols.TemporaryValues[number], kZeroStart);
    }
    for (const uint32_t number : declarations.Outputs) {
        reset(symbols.OutputValues[number], start);
    }
}

void EmitLookupTables(COrvLIRInstructionList& list, uint32_t execWidth, const CShaderInputDecl& inputs,
                      const CShaderOutputDecl& outputs, const COrvChannelParallelShaderSymbolTable& symbols)
{
    // Without gaps a register's number is already its rank, and no table is needed. With inputs 0,
    // 1 and 3, three are declared in a table of four, and register 3 must become 2.
    if (inputs.HasIndexedRange() && inputs.GetDeclaredCount() != inputs.GetTableSize()) {
        EmitLookupTable(list, execWidth, symbols.InputLookupTable, inputs.GetHighest(),
                        [&](uint32_t number) { return inputs.IsDeclared(number); });
    }
    // Here the ranks count indexed registers alone, so they can differ from the numbers even
    // without gaps: with outputs 0 to 4 and the range 2 to 4, register 2 has rank 0.
    if (outputs.HasIndexedRange()) {
        EmitLookupTable(list, execWidth, symbols.OutputLookupTable, outputs.GetHighest(), [&](uint32_t number) {
            return outputs.IsDeclared(number) && outputs.GetIndexedRegisters().IsDeclared(number);
        });
    }
}

} // namespace Orrin3D
