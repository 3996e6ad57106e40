#include "orrin3d/compiler/analysis/ssa/construction.h"

#include "orrin3d/compiler/analysis/dataflow/dead_code.h"
#include "orrin3d/compiler/analysis/dataflow/liveness.h"
#include "orrin3d/compiler/analysis/ssa/shared_values.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

#include <numeric>

namespace Orrin3D {

namespace {

// Completes what the decomposers may leave open: the previous values of partial writes, and numbers for work space.
void PrepareOperands(COrvKernelFunctionList& kernel)
{
    COrvShaderSymbolTable& symbols = kernel.Symbols();
    kernel.ForEachInstruction([&](COrvLIRInstruction& instruction) {
        instruction.AddImplicitSourcesForPartialWrites();
        for (SLIRDestination& destination : instruction.Destinations()) {
            for (ValueNumber& value : destination.Values) {
                value = destination.Fixed && value < symbols.FixedValueCount ? symbols.NewValue() : value;
            }
        }
    });
}

// Places a phi wherever two definitions of a variable meet and it is live.
class CPhiPlacement {
public:
    CPhiPlacement(COrvKernelFunctionList& kernel, COrvLIRControlFlowGraph& graph, std::span<const SVariable> variables)
        : m_Kernel(kernel), m_Graph(graph), m_Variables(variables), m_LastMerged(graph.GetBlockCount(), kNoValue)
    {
    }

    void Run()
    {
        CValueSet candidates;
        for (const COrvLIRBasicBlock& block : m_Graph.Blocks()) {
            m_Heads.push_back(block.GetHead());
            if (block.Predecessors.size() > 1) {
                std::ranges::for_each(block.LiveIn, [&](const SLiveValue& live) { candidates.Insert(live.Value); });
            }
        }
        std::vector<std::pair<ValueNumber, uint32_t>> writes;
        for (const COrvLIRBasicBlock& block : m_Graph.Blocks()) {
            for (const COrvLIRInstruction& instruction : block.Instructions) {
                instruction.ForEachDestinationValue([&](ValueNumber variable) {
                    if (candidates.Contains(variable)) {
                        writes.emplace_back(variable, block.Index);
                    }
                });
            }
        }
        std::ranges::sort(writes);
        for (const auto& [variable, block] : writes) {
            Spread(variable, m_Graph.Blocks()[block]);
        }
    }

private:
    void Spread(ValueNumber variable, COrvLIRBasicBlock& writer)
    {
        for (m_Pending = {&writer}; !m_Pending.empty();) {
            const COrvLIRBasicBlock* const block = m_Pending.back();
            m_Pending.pop_back();
            for (COrvLIRBasicBlock* join : block->DominanceFrontier) {
                if (std::exchange(m_LastMerged[join->Index], variable) != variable) {
                    m_Pending.push_back(join);
                    if (IsLive(join->LiveIn, variable)) {
                        InsertPhi(variable, *join);
                    }
                }
            }
        }
    }

    void InsertPhi(ValueNumber variable, COrvLIRBasicBlock& join)
    {
        const auto edges = static_cast<uint32_t>(join.Predecessors.size());
        auto phi = CreatePhiInstruction(m_Kernel.GetContext(), m_Variables[variable].Kind, edges, variable);
        phi->DestinationValue(0) = variable;
        SetLanes(*phi, m_Variables[variable].Lanes);
        join.Instructions.InsertBefore(m_Heads[join.Index], std::move(phi));
    }

    COrvKernelFunctionList& m_Kernel;
    COrvLIRControlFlowGraph& m_Graph;
    std::span<const SVariable> m_Variables;
    std::vector<ValueNumber> m_LastMerged;
    std::vector<COrvLIRInstruction*> m_Heads;
    std::vector<COrvLIRBasicBlock*> m_Pending;
};

// Walks the dominator tree with the current name of every variable, and a log by which it goes back to earlier ones.
// Every definition takes a fresh name, the last one of a function too, and so does a copy that is not folded: what a
// function hands to another crosses through the imports and exports that IsolateCrossFunctionValues puts in, so no
// definition has to keep its variable's own number for a caller to find it, and no copy has to stay for that reason.
class CRenaming {
public:
    CRenaming(COrvShaderSymbolTable& symbols, size_t variableCount) : m_Symbols(symbols), m_Names(variableCount)
    {
        std::iota(m_Names.begin(), m_Names.end(), 0);
    }

    void Run(COrvLIRControlFlowGraph& graph)
    {
        std::vector<size_t> marks;
        const auto enter = [&](COrvLIRBasicBlock& block) {
            marks.push_back(m_Log.size());
            RenameBlock(block);
        };
        const auto leave = [&](COrvLIRBasicBlock&) {
            for (; m_Log.size() > marks.back(); m_Log.pop_back()) {
                m_Names[m_Log.back().first] = m_Log.back().second;
            }
            marks.pop_back();
        };
        graph.WalkTree(&COrvLIRBasicBlock::Dominator, enter, leave);
    }

private:
    void SetName(ValueNumber variable, ValueNumber name)
    {
        m_Log.emplace_back(variable, m_Names[variable]);
        m_Names[variable] = name;
    }

    void RenameBlock(COrvLIRBasicBlock& block)
    {
        for (COrvLIRInstruction& instruction : block.Instructions) {
            const auto* move = instruction.As<COrvCommonDataMovementInstruction>();
            if (!instruction.IsPhi() && !(move && move->IsSpillMarked())) {
                instruction.ForEachSourceValue([&](ValueNumber& value) { value = m_Names[value]; });
            }
            if (IsFoldableCopy(instruction)) {
                FoldCopy(instruction);
            } else {
                NameResults(instruction, block.Depths.Loop != 0);
            }
        }
        for (const COrvLIRBasicBlock* successor : block.Successors) {
            const uint32_t edge = successor->GetPredecessorIndex(block);
            for (COrvLIRInstruction* phi : successor->GetPhis()) {
                phi->SourceValue(edge) = m_Names[phi->As<COrvPhiInstruction>()->GetMergedValue()];
            }
        }
    }

    bool IsFoldableCopy(const COrvLIRInstruction& copy) const
    {
        bool foldable = copy.IsCopyRegOrFlag() && !copy.Flags().NoMask &&
                        copy.GetSourceValueCount() == copy.GetDestinationValueCount() &&
                        std::ranges::all_of(copy.Sources(), &SLIRSource::IsPlain);
        if (foldable) {
            copy.ForEachSourceValue([&](ValueNumber value) { foldable &= !m_Volatile.Contains(value); });
        }
        return foldable;
    }

    void FoldCopy(COrvLIRInstruction& copy)
    {
        uint32_t position = 0;
        copy.ForEachDestinationValue([&](ValueNumber variable) { SetName(variable, copy.SourceValue(position++)); });
        copy.PassState().Removed = true;
    }

    void NameResults(COrvLIRInstruction& instruction, bool isInLoop)
    {
        instruction.ForEachDestinationValue([&](ValueNumber& value) {
            const ValueNumber name = m_Symbols.NewValue();
            SetName(std::exchange(value, name), name);
        });
        if (isInLoop && !instruction.IsPhi()) {
            ForEachWrite(instruction, [&](ValueNumber value, ValueKind kind, const SLanes& lanes) {
                if (lanes.NoMask || (kind == ValueKind::Register && instruction.Has(LIRTrait::MergeableConstantLoad))) {
                    m_Volatile.Insert(value);
                }
            });
        }
    }

    COrvShaderSymbolTable& m_Symbols;
    std::vector<ValueNumber> m_Names;
    std::vector<std::pair<ValueNumber, ValueNumber>> m_Log;
    // Written anew in each turn of a loop even for the channels that have left it, which keep only a masked copy.
    CValueSet m_Volatile;
};

// A temporary that the program may read before it writes it would otherwise read whatever an earlier thread left in
// its register, and a shader could hand that on to memory or to the next stage. Every such read gives 0, as it does on
// the CPU path and in the reference: a move of 0 goes in at the start where some path reads the temporary unwritten,
// and nowhere else, so that a program that always writes first grows by nothing. Values that the payload fills, and
// the driver's own work values, keep their definitions that emit nothing.
bool ZeroUnwrittenTemporaries(COrvKernelFunctionList& kernel)
{
    COrvLIRBasicBlock& entry = kernel.GetMainKernelFunction().Graph.GetEntry();
    const CMoveInserter inserter(kernel, entry, entry.GetHead());
    bool inserted = false;
    for (const SLiveValue& live : entry.LiveIn) {
        if (live.Value >= kernel.Symbols().FixedValueCount && kernel.Symbols().IsTemporaryValue(live.Value)) {
            inserter.Zero(live.Value);
            inserted = true;
        }
    }
    return inserted;
}

} // namespace

std::vector<SVariable> DescribeVariables(COrvKernelFunctionList& kernel)
{
    std::vector<SVariable> variables(kernel.Symbols().GetValueCount());
    kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
        ForEachWrite(instruction, [&](ValueNumber value, ValueKind kind, const SLanes& lanes) {
            SVariable& variable = variables[value];
            variable.Kind = kind;
            variable.Lanes.ChannelGroup = lanes.NoMask ? variable.Lanes.ChannelGroup : lanes.ChannelGroup;
            variable.HasUnmaskedWrite |= lanes.NoMask;
            ++variable.WriteCount;
        });
    });
    return variables;
}

void ConvertToSSA(COrvKernelFunctionList& kernel)
{
    PrepareOperands(kernel);
    ComputeLiveValues(kernel, LivenessMode::RemoveDeadCode);
    const bool isolated = IsolateCrossFunctionValues(kernel);
    kernel.ValueTable().SetActive(true);
    if (isolated) {
        ComputeLiveValues(kernel, LivenessMode::RemoveDeadCode);
    }
    if (ZeroUnwrittenTemporaries(kernel)) {
        ComputeLiveValues(kernel, LivenessMode::RemoveDeadCode);
    }

    const std::vector<SVariable> variables = DescribeVariables(kernel);
    CRenaming renaming(kernel.Symbols(), variables.size());
    for (COrvKernelFunction& function : kernel.Functions()) {
        CPhiPlacement(kernel, function.Graph, variables).Run();
        renaming.Run(function.Graph);
    }
    EliminateDeadInstructions(kernel);
}

void ReplaceValueUses(COrvSSAMappingTable& table, ValueNumber from, ValueNumber to)
{
    while (from != to && !table.GetUsers(from).empty()) {
        COrvLIRInstruction& user = *table.GetUsers(from).back();
        table.RemoveInstruction(from, user);
        user.ForEachSourceValue([&](ValueNumber& value) { value = value == from ? to : value; });
        table.AddInstruction(to, user);
    }
}

} // namespace Orrin3D
