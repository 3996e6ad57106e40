/*
 * Reads one vector per slot of a patch's URB entry: it copies the entry's header, writes each
 * slot's offset into the copy and sends the read with it.
 */
#include "orrin3d/compiler/decomposer/stages/patch_entry_reads.h"

#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"

namespace Orrin3D {

void EmitPatchEntryRead(CParallelTranslator& t, URBDispatchMode mode, const SPatchEntryRead& read, ValueNumber to)
{
    const uint32_t width = t.GetExecWidth();
    const ValueNumber header = t.NewValue().First;
    EmitRegisterCopy(t.List, width, header, read.EntryHeader);
    if (read.Offset) {
        const ValueNumber index = t.NewValue().First;
        // A slot has a single offset, so the fixed vector is added to the index first: Vector 3
        // with 2 in x reads vector 5.
        t.Alu(ParallelOp::IADD_I, SParallelValue{index}, {read.Offset->Channel(0), SParallelValue::Int(read.Vector)});
        EmitSlotOffsets(t.List, width, mode, header, index);
    } else {
        for (uint32_t slot = 0; slot < GetSlotCount(mode); ++slot) {
            // The message takes an offset per slot, so the same literal must be written for each.
            EmitHeaderEdit(t.List, width, mode, header, {.Value = read.Vector, .Dword = kURBSlotOffsetDword + slot});
        }
    }
    auto& message = t.List.Append(CreateCPURBAccessInstruction(t.List.GetContext(), URBAccessOp::READ_OWORD, width, 1,
                                                               1, {.Mode = mode, .PerSlotOffset = true}));
    message.SetSource(0, header);
    message.SetDestination(0, to);
}

} // namespace Orrin3D
