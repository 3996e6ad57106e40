#include "orrin3d/compiler/analysis/ssa/destruction.h"

#include "orrin3d/compiler/analysis/dataflow/dead_code.h"
#include "orrin3d/compiler/analysis/ssa/shared_values.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

namespace {

class CPhiReplacement {
public:
    explicit CPhiReplacement(COrvKernelFunctionList& kernel) : m_Kernel(kernel), m_Table(kernel.ValueTable()) {}

    // The table is frozen, not emptied: it goes on naming the definers of the SSA form until the end.
    void Run()
    {
        m_Kernel.RebuildValueTable();
        m_Table.SetActive(false);
        m_Kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
            for (COrvLIRInstruction& instruction : block.Instructions) {
                if (const auto* transfer = instruction.As<CSharedValueInstruction>()) {
                    ReplaceTransfer(block, *transfer, instruction);
                }
                DropUndefinedPreviousValues(instruction);
            }
        });
        m_Kernel.ForEachBlock([&](COrvLIRBasicBlock& block) { ReplaceBlockPhis(block); });
        m_Table.Reset();
        PurgeDeletedInstructions(m_Kernel);
    }

private:
    bool IsDefined(ValueNumber value) const
    {
        return value < m_Kernel.Symbols().FixedValueCount || m_Table.GetDefiningInstruction(value);
    }

    // Reading an undefined value would keep it alive from the start of the thread.
    void CopyIfDefined(const CMoveInserter& inserter, ValueKind kind, ValueNumber to, ValueNumber from,
                       const SLanes& lanes) const
    {
        IsDefined(from) ? inserter.Copy(kind, to, from, lanes) : inserter.Initialise(kind, to);
    }

    void DropUndefinedPreviousValues(COrvLIRInstruction& instruction) const
    {
        for (const std::span<SLIRSource> sources : {instruction.Sources(), instruction.FlagSources()}) {
            for (SLIRSource& source : sources) {
                if (source.Implicit && std::ranges::none_of(source.Values, [&](auto v) { return IsDefined(v); })) {
                    source.Values.clear();
                    source.PreservedChannels = 0;
                }
            }
        }
    }

    void ReplaceTransfer(COrvLIRBasicBlock& block, const CSharedValueInstruction& transfer,
                         COrvLIRInstruction& position) const
    {
        const CMoveInserter inserter(m_Kernel, block, &position);
        if (transfer.IsImport()) {
            inserter.Copy(transfer.Kind, transfer.DestinationValue(0), transfer.Shared, GetLanes(transfer));
        } else {
            CopyIfDefined(inserter, transfer.Kind, transfer.Shared, transfer.SourceValue(0), GetLanes(transfer));
        }
        position.PassState().Removed = true;
    }

    // Each phi becomes copies rather than one register for all its operands: operands that live at once, as two values
    // that a loop swaps, need registers of their own, and the coalescing joins those that do not interfere.
    // Only at the head of a loop can a phi's result still be needed where its next content is copied in. So only there
    // do the predecessors write a value of their own, which is copied on when the block begins.
    // The block that closes a loop gets no block of its own on its way out: the copies for the exit's phis stand at
    // its end and also run when the loop goes round, which changes nothing, since nothing on the loop's path reads
    // their destinations, and each destination is defined where every value that goes round is live, so that no
    // coalescing can give it the register of one.
    void ReplaceBlockPhis(COrvLIRBasicBlock& block)
    {
        const CMoveInserter head(m_Kernel, block, block.GetHead());
        for (COrvLIRInstruction* instruction : block.GetPhis()) {
            const auto& phi = *instruction->As<COrvPhiInstruction>();
            ValueNumber merged = phi.DestinationValue(0);
            if (block.IsLoopHeader) {
                merged = m_Kernel.Symbols().NewValue();
                head.Copy(phi.GetValueKind(), phi.DestinationValue(0), merged, GetLanes(phi));
            }
            for (uint32_t edge = 0; edge < block.Predecessors.size(); ++edge) {
                CopyAtEnd(*block.Predecessors[edge], phi, merged, phi.SourceValue(edge));
            }
            instruction->PassState().Removed = true;
        }
    }

    void CopyAtEnd(COrvLIRBasicBlock& block, const COrvPhiInstruction& phi, ValueNumber to, ValueNumber from)
    {
        const COrvLIRInstruction* const definer = m_Table.GetDefiningInstruction(from);
        const bool isLocal = definer && definer->PassState().Block == &block;
        if (!block.Reconverges() || (isLocal && !definer->IsPhi())) {
            CopyIfDefined({m_Kernel, block, block.GetTail()}, phi.GetValueKind(), to, from, GetLanes(phi));
            return;
        }
        for (uint32_t edge = 0; edge < block.Predecessors.size(); ++edge) {
            CopyAtEnd(*block.Predecessors[edge], phi, to, isLocal ? definer->SourceValue(edge) : from);
        }
    }

    COrvKernelFunctionList& m_Kernel;
    COrvSSAMappingTable& m_Table;
};

} // namespace

void ReplacePhis(COrvKernelFunctionList& kernel)
{
    CPhiReplacement(kernel).Run();
}

} // namespace Orrin3D
