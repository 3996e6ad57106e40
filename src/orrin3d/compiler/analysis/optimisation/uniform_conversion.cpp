#include "orrin3d/compiler/analysis/optimisation/uniform_conversion.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

namespace {

bool IsCandidate(const COrvLIRInstruction* instruction)
{
    return instruction && instruction->PassState().Placement == PlacementMode::Uniform;
}

bool IsCandidateOrConverted(const COrvLIRInstruction& instruction)
{
    return IsCandidate(&instruction) || instruction.PassState().Placement == PlacementMode::Converted;
}

void Demote(COrvLIRInstruction& instruction, bool& changed)
{
    instruction.PassState().Placement = PlacementMode::PerChannel;
    changed = true;
}

// The single-channel form, in place or as a replacement. Null when there is none or the change was made in place.
LIRPtr<> Convert(COrvLIRInstruction& instruction)
{
    if (auto* copy = instruction.As<COrvCommonDataMovementInstruction>()) {
        return copy->CreateNoMaskCopy();
    }
    if (auto* alu = instruction.As<COrvCSALUInstruction>()) {
        return alu->CreateScalarInstruction();
    }
    // A phi becomes copies at the ends of its predecessors, which must write the one channel that its readers read
    // whether that channel is enabled there or not.
    instruction.ConvertToUniform();
    return nullptr;
}

} // namespace

bool PrunePlacementMode(COrvLIRBasicBlock& block, COrvSSAMappingTable& table)
{
    bool changed = false;
    for (COrvLIRInstruction* instruction = block.Instructions.GetLast(); instruction;
         instruction = instruction->GetPrevious()) {
        bool hasOtherInput = false;
        instruction->ForEachSourceValue(
            [&](ValueNumber value) { hasOtherInput |= !IsCandidate(table.GetDefiningInstruction(value)); });
        if (IsCandidate(instruction) && hasOtherInput) {
            Demote(*instruction, changed);
        }
        // A reader that takes propagated sources can read a value computed once as that one channel; a candidate
        // copy or phi passes the value on. Any other reader needs it in every channel.
        const bool isCopyOrPhi = instruction->Is(DataMovementOp::COPYREG) || instruction->IsPhi();
        const bool readsOneChannel = isCopyOrPhi ? IsCandidate(instruction) : instruction->AcceptsPropagatedSources();
        if (!readsOneChannel) {
            instruction->ForEachSourceValue([&](ValueNumber value) {
                COrvLIRInstruction* definer = table.GetDefiningInstruction(value);
                if (IsCandidate(definer)) {
                    Demote(*definer, changed);
                }
            });
        }
    }
    return changed;
}

Status ConvertUniformInstructions(COrvLIRBasicBlock& block, COrvSSAMappingTable& table)
{
    Status status = Status::Success;
    for (COrvLIRInstruction* instruction = block.Instructions.GetFirst(); instruction;) {
        COrvLIRInstruction* const next = instruction->GetNext();
        if (IsCandidate(instruction)) {
            const bool hasForm = instruction->IsPhi() || instruction->Is(DataMovementOp::COPYREG) ||
                                 instruction->GetKind() == LIRKind::SerialALU;
            if (!hasForm) {
                status = Status::Failed;
                instruction->PassState().Placement = PlacementMode::PerChannel;
            } else if (LIRPtr<> replacement = Convert(*instruction)) {
                replacement->PassState().PlacementBlock = instruction->PassState().PlacementBlock;
                block.RemoveInstruction(*instruction, table);
                block.Insert(next, std::move(replacement), table);
                instruction = next;
                continue;
            } else if (instruction->PassState().Placement != PlacementMode::Converted) {
                // Without its form of one channel, the value is not there in channels that were off.
                instruction->PassState().Placement = PlacementMode::PerChannel;
            }
        }
        for (uint32_t i = 0; i < instruction->GetSourceCount(); ++i) {
            SLIRSource& source = instruction->Source(i);
            const COrvLIRInstruction* definer =
                source.IsEmpty() ? nullptr : table.GetDefiningInstruction(source.Value());
            // Only a definer already converted: a candidate that is still to come may yet be given back to every
            // channel. What comes later is the value a loop carries round into a phi, which reads it whole; the phi
            // becomes an eight-channel copy of one register, which is the register that the converted value has.
            if (definer && definer->PassState().Placement == PlacementMode::Converted && !source.Scalar) {
                instruction->UnregisterFromValueTables(table);
                instruction->SetSourceFixedRegister(i, source.Value(), 0);
                instruction->RegisterInValueTables(table);
            } else if (!definer && !source.IsEmpty() && instruction->IsPhi() && IsCandidateOrConverted(*instruction)) {
                // Every input of a candidate has a candidate definer, so this is a later register of a wide value
                // that now keeps its first register alone, merged by the phi of a later quarter; the readers of the
                // value read the first register's phi.
                instruction->PassState().Removed = true;
            }
        }
        instruction = next;
    }
    return status;
}

Status ConvertUniformValues(COrvKernelFunctionList& kernel)
{
    bool changed = true;
    while (changed) {
        changed = false;
        kernel.ForEachBlock(
            [&](COrvLIRBasicBlock& block) { changed = PrunePlacementMode(block, kernel.ValueTable()) || changed; });
    }
    Status status = Status::Success;
    kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
        if (ConvertUniformInstructions(block, kernel.ValueTable()) != Status::Success) {
            status = Status::Failed;
        }
    });
    return status;
}

} // namespace Orrin3D
