#include "orrin3d/compiler/analysis/messages/scalar_atomics.h"

#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/memory.h"

namespace Orrin3D {

namespace {

CRyssCSMemoryInstruction* AsMemoryAccess(COrvLIRInstruction& instruction)
{
    if (auto* load = instruction.As<CRyssCSLdInstruction>()) {
        return load;
    }
    return instruction.As<CRyssCSStoreInstruction>();
}

// Code that runs with the channels that the thread began with, or a part of them that no channel decided: outside
// loops, in a block that no decision of the channels controls. A write there to every channel overwrites no value
// that a channel which is off still holds.
bool RunsWithAllChannels(const COrvLIRBasicBlock& block)
{
    return block.PlacementAnchor == 0 && block.Depths.Loop == 0;
}

// A move of a literal into every channel, found at the entry.
bool IsUniformMove(const COrvLIRInstruction* definer)
{
    return definer && definer->Is(SerialOp::MOV_I) && !definer->IsPredicated() && definer->IsSourceLiteral(0) &&
           definer->GetDestinationCount() == 1 && !definer->Destination().IsPartial() &&
           definer->PassState().PlacementBlock == 0 && definer->PassState().Block &&
           RunsWithAllChannels(*definer->PassState().Block);
}

// The moves that compute the address, if each of its values comes from one.
std::optional<std::vector<COrvLIRInstruction*>> FindAddressMoves(const CRyssCSMemoryInstruction& access,
                                                                 const COrvSSAMappingTable& table)
{
    std::vector<COrvLIRInstruction*> moves;
    for (uint32_t i = 0; i < access.GetAddressSourceCount(); ++i) {
        const SLIRSource& source = access.Source(i);
        if (access.IsSourceLiteral(i) || source.IsEmpty() || !source.IsPlain() || source.Negate || source.Absolute) {
            return std::nullopt;
        }
        for (const ValueNumber value : source.Values) {
            COrvLIRInstruction* definer = table.GetDefiningInstruction(value);
            if (!IsUniformMove(definer)) {
                return std::nullopt;
            }
            moves.push_back(definer);
        }
    }
    return moves;
}

ValueNumber FindPixelMask(const CRyssCSMemoryInstruction& access)
{
    return access.IsHeaderFromSource() ? access.Source(access.GetExplicitSourceCount() - 1).Value() : 0;
}

} // namespace

void RewriteComputeAddressSources(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols)
{
    if (!RunsWithAllChannels(block)) {
        return;
    }
    for (COrvLIRInstruction* instruction = block.Instructions.GetFirst(); instruction;
         instruction = instruction->GetNext()) {
        CRyssCSMemoryInstruction* access = AsMemoryAccess(*instruction);
        if (!access || access->IsScalarAtomic() || access->GetAtomicAddDataSource() == 0) {
            continue;
        }
        const std::optional<std::vector<COrvLIRInstruction*>> moves = FindAddressMoves(*access, table);
        if (!moves) {
            continue;
        }
        access->UnregisterFromValueTables(table);
        ValueNumber counter = symbols.GetValueCount();
        SScalarAtomicRewrite rewrite = access->ConvertToScalarAtomic(counter, FindPixelMask(*access));
        symbols.AddedValueCount += counter - symbols.GetValueCount();
        access->RegisterInValueTables(table);
        if (rewrite.Ramp) {
            block.Insert(access, std::move(rewrite.Ramp), table);
        }
        block.Insert(access, std::move(rewrite.Prefix), table);
        if (rewrite.Fixup) {
            instruction = &block.Insert(access->GetNext(), std::move(rewrite.Fixup), table);
        }
        for (COrvLIRInstruction* move : *moves) {
            move->Flags().DefaultMask = false;
            move->Flags().NoMask = true;
        }
    }
}

void RewriteComputeAddresses(COrvKernelFunctionList& kernel)
{
    kernel.ForEachBlock(
        [&](COrvLIRBasicBlock& block) { RewriteComputeAddressSources(block, kernel.ValueTable(), kernel.Symbols()); });
}

} // namespace Orrin3D
