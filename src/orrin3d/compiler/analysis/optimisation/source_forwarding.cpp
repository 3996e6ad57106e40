#include "orrin3d/compiler/analysis/optimisation/source_forwarding.h"

#include "orrin3d/compiler/analysis/dataflow/dead_code.h"
#include "orrin3d/compiler/analysis/optimisation/move_forwarding.h"
#include "orrin3d/compiler/analysis/optimisation/partial_write_forwarding.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

namespace {

bool IsPassed(const std::vector<bool>& passed, ValueNumber value)
{
    return value < passed.size() && passed[value];
}

void Pass(std::vector<bool>& passed, ValueNumber value)
{
    if (value >= passed.size()) {
        passed.resize(value + 1);
    }
    passed[value] = true;
}

// Whether the source takes only channels of `kept` where the reader reads it. The previous value that a partial write
// carries on is read in the channels that it keeps, whatever the instruction computes. Another source is judged by
// its swizzle only where each written channel is computed from the channels that the swizzle gives for that one: a dot
// product reads all four whatever it writes, so its swizzle and mask do not say which of them it takes.
bool ReadsOnlyKept(const COrvLIRInstruction& reader, const SLIRSource& source, ComponentMask kept)
{
    if (source.Implicit) {
        return (source.PreservedChannels & ~kept) == 0;
    }
    const ComponentMask read = source.Swizzle.Reads(reader.Destination().EffectiveMask());
    return reader.IsChannelwiseALU() && (read & ~kept) == 0 && source.IsPlain();
}

bool IsRedirectableReader(const COrvLIRInstruction& reader, const COrvLIRInstruction& write,
                          const COrvLIRBasicBlock& block, const std::vector<bool>& passed, ValueNumber from)
{
    const COrvLIRBasicBlock* home = reader.PassState().Block;
    return &reader != &write && home && block.Dominates(*home) && reader.GetKind() == LIRKind::ParallelALU &&
           reader.GetDestinationCount() == 1 && !reader.Destination().IsEmpty() &&
           !IsPassed(passed, reader.Destination().Value()) &&
           std::ranges::none_of(reader.FlagSources(),
                                [&](const SLIRSource& flag) { return std::ranges::count(flag.Values, from) != 0; });
}

// Each source of a later reader that takes only kept channels of `from` reads them from the write's result; a source
// that reads other channels too goes on reading `from`.
void RedirectPreservedReaders(COrvLIRBasicBlock& block, COrvLIRInstruction& write, COrvSSAMappingTable& table,
                              const std::vector<bool>& passed)
{
    const SLIRSource& carried = write.Source(write.GetExplicitSourceCount());
    const ComponentMask kept = carried.PreservedChannels;
    for (uint32_t c = carried.Size(); c-- > 0;) {
        const ValueNumber from = carried.Values[c];
        const ValueNumber to = write.Destination().Values[c];
        const auto users = table.GetUsers(from);
        const std::vector<COrvLIRInstruction*> readers(users.begin(), users.end());
        for (COrvLIRInstruction* reader : readers | std::views::reverse) {
            if (!IsRedirectableReader(*reader, write, block, passed, from)) {
                continue;
            }
            reader->UnregisterFromValueTables(table);
            for (SLIRSource& source : reader->Sources()) {
                if (ReadsOnlyKept(*reader, source, kept)) {
                    std::ranges::replace(source.Values, from, to);
                }
            }
            reader->RegisterInValueTables(table);
        }
    }
}

} // namespace

bool ForwardMoves(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, bool skipsSerialMoves)
{
    bool changed = false;
    for (COrvLIRInstruction* instruction = block.Instructions.GetFirst(); instruction;) {
        COrvLIRInstruction* next = instruction->GetNext();
        if (!instruction->PassState().Removed) {
            changed = (!skipsSerialMoves && ForwardSerialMoves(*instruction, table)) || changed;
            changed = ForwardParallelMoves(*instruction, table) || changed;
            if (LIRPtr<> folded = FoldScalarBroadcast(*instruction, table)) {
                block.RemoveInstruction(*instruction, table);
                block.Insert(next, std::move(folded), table);
                changed = true;
            }
        }
        instruction = next;
    }
    return changed;
}

bool ForwardSources(COrvLIRBasicBlock& block, COrvSSAMappingTable& table)
{
    const bool changed = ForwardAroundPartialWritesInBlock(block, table);
    return ForwardMoves(block, table, false) || changed;
}

void ForwardSources(COrvKernelFunctionList& kernel, const SSourceForwarding& steps)
{
    COrvSSAMappingTable& table = kernel.ValueTable();
    const auto forEachBlock = [&](auto step) {
        bool changed = false;
        for (COrvKernelFunction& function : kernel.Functions() | std::views::reverse) {
            for (COrvLIRBasicBlock* block : function.Graph.GetForwardOrder()) {
                changed = step(*block) || changed;
            }
        }
        return changed;
    };
    bool changed = steps.PartialWrites && forEachBlock([&](COrvLIRBasicBlock& block) {
                       return ForwardAroundPartialWritesInBlock(block, table);
                   });
    changed = (steps.Moves && forEachBlock([&](COrvLIRBasicBlock& block) {
                   return ForwardMoves(block, table, steps.SkipsSerialMoves);
               })) ||
              changed;
    if (changed) {
        EliminateDeadInstructions(kernel);
    }
}

void ForwardPreservedChannelReads(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, std::vector<bool>& passed)
{
    for (COrvLIRInstruction& write : block.Instructions) {
        write.ForEachDestinationValue([&](ValueNumber value) { Pass(passed, value); });
        const bool qualifies = !write.IsPredicated() && write.GetImplicitSourceCount() == 1 &&
                               write.GetDestinationCount() == 1 && !write.IsFixedDestination(0) &&
                               !write.Destination().IsEmpty() &&
                               write.Source(write.GetExplicitSourceCount()).Size() == write.Destination().Size();
        if (qualifies) {
            RedirectPreservedReaders(block, write, table, passed);
        }
    }
}

// Blocks in reverse post-order, dominators first: a reader in a block that the write's block dominates has not been
// passed when the write is met, so it too may take the write's result. The readers passed by then stand before the
// write, where its result is not there yet.
void ForwardPreservedChannelReads(COrvKernelFunctionList& kernel)
{
    std::vector<bool> passed(kernel.Symbols().GetValueCount());
    for (COrvKernelFunction& function : kernel.Functions()) {
        for (COrvLIRBasicBlock* block : function.Graph.GetForwardOrder()) {
            ForwardPreservedChannelReads(*block, kernel.ValueTable(), passed);
        }
    }
}

} // namespace Orrin3D
