/*
 * Carries variables that cross between functions, or that unmasked writes make unfit for phis,
 * through shared value numbers: an export copies the variable to its shared number, an import
 * copies it back. The shared number is a field of the transfer and not an operand, so SSA renaming
 * sees an export as a plain read and an import as a fresh definition. Liveness has to be current
 * beforehand, since the live sets decide which variables are carried and where, and has to be
 * computed again after a result of true.
 */
#include "orrin3d/compiler/analysis/ssa/shared_values.h"

#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/analysis/ssa/construction.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

namespace {

using Direction = CSharedValueInstruction::Direction;

// Two imports of one variable look alike but differ in content if an export runs between them, and
// no operand shows that link.
constexpr LIRTrait kTransferTraits =
    LIRTrait::Pinned | LIRTrait::NoKey | LIRTrait::NoValueNumbering | LIRTrait::NoSourceSubstitution;

class CValueIsolation {
public:
    // The variables are described before any transfer goes in, so the write counts are those of
    // the program itself. Shared numbers made later lie beyond both arrays and are not looked up
    // in them.
    explicit CValueIsolation(COrvKernelFunctionList& kernel)
        : m_Kernel(kernel), m_Variables(DescribeVariables(kernel)), m_Shared(m_Variables.size(), kNoValue)
    {
    }

    bool Run()
    {
        FindThreadVariables();
        if (m_ThreadVariables.IsEmpty() && m_Kernel.Functions().size() == 1) {
            return false;
        }
        m_Kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
            for (COrvLIRInstruction& instruction : block.Instructions) {
                ShareThreadVariables(block, instruction);
                // For a variable v with shared number s, a call that takes v in and hands it back
                // gives four copies: s = v before the call, v = s at the callee's entry, s = v at
                // its exit and v = s after the call.
                if (instruction.IsCall()) {
                    COrvKernelFunction& callee = *m_Kernel.FindCallee(instruction);
                    TransferAll(Direction::Export, callee.Graph.GetEntry().LiveIn, block, &instruction);
                    TransferAll(Direction::Import, callee.LiveAfterReturn, block, instruction.GetNext());
                }
            }
        });
        for (COrvKernelFunction& function : m_Kernel.Functions() | std::views::drop(1)) {
            COrvLIRBasicBlock& entry = function.Graph.GetEntry();
            COrvLIRBasicBlock& exit = function.Graph.GetExit();
            TransferAll(Direction::Import, entry.LiveIn, entry, entry.GetHead());
            TransferAll(Direction::Export, function.LiveAfterReturn, exit, exit.GetTail());
        }
        COrvLIRBasicBlock& start = m_Kernel.GetMainKernelFunction().Graph.GetEntry();
        // No write in the program exports what a thread variable holds at the start, so its shared
        // number is filled here for the first import.
        for (const SLiveValue& input : start.LiveIn) {
            if (m_ThreadVariables.Contains(input.Value)) {
                Transfer(Direction::Export, input.Value, kAllLanes, start, start.GetHead());
            }
        }
        return true;
    }

private:
    void FindThreadVariables()
    {
        const auto consider = [&](const CLiveValues& values, auto isMerged) {
            for (const SLiveValue& live : values) {
                if (m_Variables[live.Value].HasUnmaskedWrite && isMerged(live.Value)) {
                    m_ThreadVariables.Insert(live.Value);
                }
            }
        };
        const auto always = [](ValueNumber) { return true; };
        const CLiveValues& inputs = m_Kernel.GetMainKernelFunction().Graph.GetEntry().LiveIn;
        m_Kernel.ForEachBlock([&](const COrvLIRBasicBlock& block) {
            if (block.Index != 0) {
                // A live input counts as one more definition: one unmasked write alone gives 1 and
                // stays an ordinary variable, while the same write to a live input gives 2 and may
                // need merging.
                consider(block.LiveIn,
                         [&](ValueNumber v) { return m_Variables[v].WriteCount + IsLive(inputs, v) > 1; });
            }
        });
        // At a function's border a single unmasked write is enough, because the ordinary transfers
        // use the lanes meant for masked copies and could lose channels that are off.
        for (COrvKernelFunction& function : m_Kernel.Functions() | std::views::drop(1)) {
            consider(function.Graph.GetEntry().LiveIn, always);
            consider(function.LiveAfterReturn, always);
        }
    }

    void ShareThreadVariables(COrvLIRBasicBlock& block, COrvLIRInstruction& instruction)
    {
        // Importing before a read and exporting after a write keeps the shared number current, so
        // no phi has to merge the variable. An import takes all lanes, but an export takes those
        // of the write, to leave the channels it did not write alone.
        instruction.ForEachSourceValue([&](ValueNumber value) {
            if (m_ThreadVariables.Contains(value)) {
                Transfer(Direction::Import, value, kAllLanes, block, &instruction);
            }
        });
        ForEachWrite(instruction, [&](ValueNumber value, ValueKind, const SLanes& lanes) {
            if (m_ThreadVariables.Contains(value)) {
                Transfer(Direction::Export, value, lanes, block, instruction.GetNext());
            }
        });
    }

    // A variable that nobody writes keeps its number in every function.
    void TransferAll(Direction direction, const CLiveValues& values, COrvLIRBasicBlock& block,
                     COrvLIRInstruction* position)
    {
        for (const SLiveValue& live : values) {
            const SVariable& variable = m_Variables[live.Value];
            // The shared number of a thread variable is already current after its last write, so a
            // border needs no further copy.
            if (variable.WriteCount != 0 && !m_ThreadVariables.Contains(live.Value)) {
                Transfer(direction, live.Value, variable.Lanes, block, position);
            }
        }
    }

    void Transfer(Direction direction, ValueNumber variable, const SLanes& lanes, COrvLIRBasicBlock& block,
                  COrvLIRInstruction* position)
    {
        // One number per variable serves the whole kernel, which is how an export in the caller
        // meets the import in the callee.
        if (m_Shared[variable] == kNoValue) {
            m_Shared[variable] = m_Kernel.Symbols().NewValue();
        }
        auto transfer = m_Kernel.GetContext().Create<CSharedValueInstruction>(direction, m_Variables[variable].Kind,
                                                                              m_Shared[variable]);
        (transfer->IsImport() ? transfer->DestinationValue(0) : transfer->SourceValue(0)) = variable;
        SetLanes(*transfer, lanes);
        block.Instructions.InsertBefore(position, std::move(transfer));
    }

    COrvKernelFunctionList& m_Kernel;
    std::vector<SVariable> m_Variables;
    std::vector<ValueNumber> m_Shared;
    CValueSet m_ThreadVariables;
};

} // namespace

CSharedValueInstruction::CSharedValueInstruction(CLIRContext& context, Direction direction, ValueKind kind,
                                                 ValueNumber shared)
    : COrvLIRInstruction(context, kKind, direction, 8, kTransferTraits), Kind(kind), Shared(shared)
{
    if (IsImport()) {
        kind == ValueKind::Flag ? AddFlagDestination() : AddDestination(1);
    } else {
        kind == ValueKind::Flag ? AddFlagSource() : AddSources(1, 1);
        // An export has no destination, so without this trait it would look dead and be removed.
        // An import has one and may go when nothing reads it.
        SetTrait(LIRTrait::SideEffects);
    }
}

bool IsolateCrossFunctionValues(COrvKernelFunctionList& kernel)
{
    return CValueIsolation(kernel).Run();
}

} // namespace Orrin3D
