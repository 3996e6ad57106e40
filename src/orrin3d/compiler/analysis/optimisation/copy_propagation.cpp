#include "orrin3d/compiler/analysis/optimisation/copy_propagation.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/opcode.h"
#include "orrin3d/compiler/lir/parallel/opcode_table.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/alu_table.h"

namespace Orrin3D {

namespace {

using enum DataMovementOp;

bool IsReplicatingMove(const COrvLIRInstruction& instruction)
{
    return instruction.Is(REPLICATECOMPONENT) || instruction.Is(REPLICATEVECTOR);
}

// Instructions whose operands have a meaning beyond their values: copies that tie a partial write to what it
// continues, the moves themselves, the parts of split and joined values, tables of inputs, barriers, messages that
// are laid out in place, and what only marks a place.
bool KeepsItsSources(const COrvLIRInstruction& instruction)
{
    return IsReplicatingMove(instruction) || instruction.IsCopyRegOrFlag() || instruction.IsSplit() ||
           instruction.IsJoin() || instruction.IsPhi() || instruction.Is(LOADINDIRECTINPUT) ||
           instruction.Is(INPUTLOOKUPTABLE) || instruction.GetKind() == LIRKind::Sync ||
           instruction.Has(LIRTrait::DebugOrTrace) || instruction.HasPayload() ||
           !instruction.AcceptsPropagatedSources();
}

bool IsNativeThreeSource(const COrvLIRInstruction& instruction)
{
    if (const auto* parallel = instruction.As<COrvCPALUInstruction>()) {
        const ParallelForm form = RowOf(parallel->GetOpcode()).Form;
        return form == ParallelForm::ThreeSource || form == ParallelForm::BitFieldInsert;
    }
    const auto* alu = instruction.As<COrvCSALUInstruction>();
    if (!alu) {
        return false;
    }
    const SerialALUForm form = GetSerialALURow(alu->GetOpcode()).Form;
    return form == SerialALUForm::ThreeSource || form == SerialALUForm::BitFieldInsert;
}

bool IsChannelParallel(const COrvLIRInstruction& instruction)
{
    return instruction.As<COrvCPALUInstruction>() != nullptr;
}

// Whether source i may read a register through a region that repeats one dword or four.
bool TakesRepeatedSource(const COrvLIRInstruction& instruction, uint32_t i, const Platform::SAdapterInfo& adapter)
{
    const SLIRSource& source = instruction.Source(i);
    if (source.IsEmpty() || !source.IsPlain() || source.FromAccumulator || instruction.IsSourceLiteral(i)) {
        return false;
    }
    const bool hasWorkaround = adapter.Has(Platform::Workaround::NoRepeatedThreeSourceOperands);
    if (hasWorkaround && IsNativeThreeSource(instruction) &&
        (i == 0 || adapter.Platform.Generation == Platform::Generation::Ryss_0)) {
        return false;
    }
    // A channel-parallel three-source instruction can repeat a dword but not a vector, and under the workaround
    // none of its sources at all.
    if (instruction.Is(ParallelOp::FMAD)) {
        return !hasWorkaround && source.Swizzle.IsReplicate();
    }
    return instruction.AllowsSourceSubstitution();
}

// A channel-parallel instruction reads four dwords for each instance, picked by its swizzle from a place that begins
// a group of four. A vector that every instance repeats is read there through the same swizzle, so it must begin a
// group. A dword that every channel holds is the same whatever the swizzle picked, so it is read as that dword in all
// four.
bool CanRepeatInParallel(const SReplicatedValue& replicated)
{
    return !replicated.IsVector || replicated.SubRegister % kComponentCount == 0;
}

void RepeatInParallel(COrvLIRInstruction& instruction, uint32_t i, const SReplicatedValue& replicated)
{
    if (replicated.IsVector) {
        return instruction.SetSourceFixedRegisterReplicated(i, replicated.Source, replicated.SubRegister);
    }
    const uint32_t group = replicated.SubRegister / kComponentCount * kComponentCount;
    instruction.SetSourceFixedRegister(i, replicated.Source, group);
    instruction.Source(i).Swizzle = SILSwizzle::Replicate(replicated.SubRegister - group);
}

// The value that a copy passes on unchanged, for the copies that do.
ValueNumber SkipWholeCopies(const COrvSSAMappingTable& table, ValueNumber value)
{
    for (const COrvLIRInstruction* copy = table.GetDefiningInstruction(value);
         copy && copy->Is(COPYREG) && !copy->IsPredicated() && copy->GetSourceCount() != 0 &&
         copy->GetDestinationCount() == 1 && !copy->Destination().IsPartial() && copy->Source().IsPlain() &&
         copy->Source().Size() == copy->Destination().Size();
         copy = table.GetDefiningInstruction(value)) {
        const auto& values = copy->Destination().Values;
        const auto position = std::ranges::find(values, value) - values.begin();
        value = copy->Source().Values[position];
    }
    return value;
}

// What every component of the source reads, when all come from one move.
const SReplicatedValue* FindReplicatedSource(const SLIRSource& source, const CReplicatedValues& values,
                                             const COrvSSAMappingTable& table)
{
    const SReplicatedValue* found = nullptr;
    for (ValueNumber value : source.Values) {
        const auto entry = values.find(SkipWholeCopies(table, value));
        if (entry == values.end() ||
            (found && (found->Source != entry->second.Source || found->SubRegister != entry->second.SubRegister ||
                       found->IsVector != entry->second.IsVector))) {
            return nullptr;
        }
        found = &entry->second;
    }
    return found;
}

} // namespace

void CollectCopies(const COrvLIRBasicBlock& block, CReplicatedValues& values)
{
    for (const COrvLIRInstruction& move : block.Instructions) {
        if (!IsReplicatingMove(move) || move.IsPredicated() || move.Source().IsEmpty() ||
            move.Destination().IsPartial()) {
            continue;
        }
        const SReplicatedValue replicated = {move.Source().Value(), move.Source().SubRegister,
                                             move.Is(REPLICATEVECTOR)};
        for (ValueNumber value : move.Destination().Values) {
            values[value] = replicated;
        }
    }
}

void PropagateCopies(COrvLIRBasicBlock& block, const CReplicatedValues& values, const Platform::SAdapterInfo& adapter,
                     COrvSSAMappingTable& table)
{
    for (COrvLIRInstruction& instruction : block.Instructions) {
        if (KeepsItsSources(instruction)) {
            continue;
        }
        for (uint32_t i = 0; i < instruction.GetExplicitSourceCount(); ++i) {
            const SReplicatedValue* replicated = TakesRepeatedSource(instruction, i, adapter)
                                                     ? FindReplicatedSource(instruction.Source(i), values, table)
                                                     : nullptr;
            if (!replicated) {
                continue;
            }
            const bool isParallel = IsChannelParallel(instruction);
            if (isParallel && !CanRepeatInParallel(*replicated)) {
                continue;
            }
            instruction.UnregisterFromValueTables(table);
            if (isParallel) {
                RepeatInParallel(instruction, i, *replicated);
            } else if (replicated->IsVector) {
                instruction.SetSourceFixedRegisterReplicated(i, replicated->Source, replicated->SubRegister);
            } else {
                instruction.SetSourceFixedRegister(i, replicated->Source, replicated->SubRegister);
            }
            instruction.RegisterInValueTables(table);
        }
    }
}

void PropagateCopies(COrvKernelFunctionList& kernel)
{
    CReplicatedValues values;
    kernel.ForEachBlock([&](const COrvLIRBasicBlock& block) { CollectCopies(block, values); });
    if (values.empty()) {
        return;
    }
    kernel.ForEachBlock(
        [&](COrvLIRBasicBlock& block) { PropagateCopies(block, values, kernel.GetAdapter(), kernel.ValueTable()); });
}

} // namespace Orrin3D
