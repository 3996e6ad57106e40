#include "orrin3d/compiler/analysis/graph/graph_builder.h"

#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/function.h"
#include "orrin3d/compiler/lir/flow/label.h"

#include <unordered_map>
#include <unordered_set>

namespace Orrin3D {

namespace {

constexpr uint32_t kMaxBodyNesting = 64;

// Cuts one list into blocks: that of the function, or that of a body within it.
class CGraphBuilder {
public:
    CGraphBuilder(COrvLIRControlFlowGraph& graph, bool singlePath, const CBodySource& bodies,
                  const SBlockDepths& depths, uint32_t nesting)
        : m_Graph(graph), m_SinglePath(singlePath), m_Bodies(bodies), m_Depths(depths), m_Nesting(nesting)
    {
    }

    Status Build(COrvLIRInstructionList& list, COrvLIRBasicBlock* predecessor)
    {
        FindLoopHeads(list);
        OpenBlock(predecessor);
        while (!list.IsEmpty()) {
            // The instruction leaves the list before the next is asked for: the order in which arguments are
            // evaluated is not fixed.
            LIRPtr<> instruction = list.Remove(*list.GetFirst());
            RETURN_IF_FAILED(Add(std::move(instruction), list.GetFirst()));
        }
        return m_OpenConditionals.empty() && m_OpenLoops.empty() ? LinkBranches() : Status::Failed;
    }

private:
    COrvLIRBasicBlock& Current() const { return m_Graph.GetExit(); }

    void OpenBlock(COrvLIRBasicBlock* predecessor)
    {
        COrvLIRBasicBlock& block = m_Graph.AppendNewBlock(m_Depths);
        if (predecessor) {
            predecessor->AddSuccessor(block);
        }
    }

    void FindLoopHeads(const COrvLIRInstructionList& list)
    {
        for (const COrvLIRInstruction& instruction : list) {
            const auto* branch = instruction.As<COrvLIRFlowControlInstruction>();
            if (branch && branch->IsLoopEnd()) {
                m_LoopHeads.insert(branch->GetBranchTargetLabel());
            }
        }
    }

    Status Add(LIRPtr<> instruction, const COrvLIRInstruction* next)
    {
        if (const auto* label = instruction->As<COrvLabelInstruction>()) {
            PrepareLabel(label->GetLabel());
        }
        const bool standsAlone = instruction->Has(LIRTrait::DebugOrTrace | LIRTrait::SchedulingBarrier);
        if (standsAlone && !Current().Instructions.IsEmpty()) {
            OpenBlock(&Current());
        }
        COrvLIRInstruction& added = Current().Instructions.Append(std::move(instruction));
        if (const auto* branch = added.As<COrvLIRFlowControlInstruction>()) {
            return CloseWithBranch(*branch);
        }
        if (added.Has(LIRTrait::VirtualCall)) {
            return SpliceBodies(*added.As<COrvLIRFunctionInstruction>(), next);
        }
        if (standsAlone) {
            OpenBlock(&Current());
        }
        return Status::Success;
    }

    // Labels in a row share a block, but the head of a loop is nothing else. An empty block takes the label unless it
    // is the entry, or follows the end of a conditional, where copies for the next join need a place. The end of a
    // loop keeps no such block: the channels that break resume right behind it, where those that leave through its
    // test do, so nothing may stand between the two that only the latter run.
    void PrepareLabel(uint32_t label)
    {
        COrvLIRBasicBlock& block = Current();
        const COrvLIRInstruction* const last = block.Instructions.GetLast();
        const bool isLoopHead = m_LoopHeads.contains(label);
        const bool isShared = last ? last->IsLabel() && !block.IsLoopHeader : !m_KeepsEmptyBlock;
        const bool namesFunction = block.Index == 0 && !last && !isLoopHead;
        if (isLoopHead || !(namesFunction || (isShared && block.Index != 0))) {
            OpenBlock(&block);
        }
        Current().IsLoopHeader = isLoopHead;
        m_Labels.try_emplace(label, &Current());
    }

    Status CloseWithBranch(const COrvLIRFlowControlInstruction& branch)
    {
        COrvLIRBasicBlock& block = Current();
        COrvLIRBasicBlock* predecessor = branch.CanFallThrough() ? &block : nullptr;
        if (branch.HasBranchTarget()) {
            m_Branches.emplace_back(&block, branch.GetBranchTargetLabel());
        }
        if (((branch.IsElse() || branch.IsEndIf()) && m_OpenConditionals.empty()) ||
            (branch.IsLoopEnd() && m_OpenLoops.empty())) {
            return Status::Failed;
        }

        if (branch.IsIf()) {
            m_OpenConditionals.push_back(&block);
            ++m_Depths.Conditional;
            ++m_Depths.ConditionalInLoop;
        } else if (branch.IsElse()) {
            predecessor = m_OpenConditionals.back();
        } else if (branch.IsEndIf()) {
            m_OpenConditionals.pop_back();
            --m_Depths.Conditional;
            --m_Depths.ConditionalInLoop;
        } else if (branch.IsLoopStart()) {
            m_OpenLoops.push_back(std::exchange(m_Depths.ConditionalInLoop, 0));
            ++m_Depths.Loop;
            block.Depths = block.IsLoopHeader ? m_Depths : block.Depths;
        } else if (branch.IsLoopEnd()) {
            block.IsLoopEnd = true;
            m_Depths.ConditionalInLoop = m_OpenLoops.back();
            m_OpenLoops.pop_back();
            --m_Depths.Loop;
        } else {
            predecessor = &block; // the thread runs on past a break that takes all of its channels
        }

        OpenBlock(predecessor);
        m_KeepsEmptyBlock = branch.IsEndIf();
        if (branch.IsElse() && !m_SinglePath) {
            block.AddSuccessor(Current());
        }
        return Status::Success;
    }

    Status SpliceBodies(const COrvLIRFunctionInstruction& call, const COrvLIRInstruction* next)
    {
        const auto* returnLabel = next ? next->As<COrvLabelInstruction>() : nullptr;
        if (!returnLabel || m_Nesting == kMaxBodyNesting) {
            return Status::Failed;
        }
        COrvLIRBasicBlock& caller = Current();
        std::vector<COrvLIRBasicBlock*> exits;
        for (const uint32_t body : call.GetVirtualCallTargets()) {
            COrvLIRInstructionList list(call.GetContext());
            RETURN_IF_FAILED(m_Bodies(body, list));
            if (list.IsEmpty() || !list.GetLast()->Is(FunctionOp::VFUNC_RET)) {
                return Status::Failed;
            }
            RETURN_IF_FAILED(MarkCallOfBody(call, list));
            CGraphBuilder builder(m_Graph, m_SinglePath, m_Bodies, m_Depths, m_Nesting + 1);
            RETURN_IF_FAILED(builder.Build(list, &caller));
            exits.push_back(&Current());
        }
        DirectReturns(exits, returnLabel->GetLabel());

        // A call through an element without an instance branches past the bodies to the return.
        OpenBlock(&caller);
        m_KeepsEmptyBlock = false;
        for (COrvLIRBasicBlock* exit : exits) {
            exit->AddSuccessor(Current());
        }
        return Status::Success;
    }

    // Every call has copies of its bodies of its own, which return behind it, so a call site that another interface
    // shares a table with must not branch to them: the copy is found by the call that it was placed behind.
    static Status MarkCallOfBody(const COrvLIRFunctionInstruction& call, COrvLIRInstructionList& list)
    {
        for (COrvLIRInstruction& instruction : list) {
            if (instruction.Is(FunctionOp::VFUNC_BODY)) {
                instruction.RecordSourceLiteral(0, call.GetLiteral(0));
                instruction.RecordSourceLiteral(1, call.GetLiteral(1));
                return Status::Success;
            }
        }
        return Status::Failed;
    }

    // The last body runs into the return label; each of the others jumps over those behind it.
    void DirectReturns(const std::vector<COrvLIRBasicBlock*>& exits, uint32_t label)
    {
        uint32_t skipped = 0;
        uint32_t counted = m_Graph.GetBlockCount();
        for (COrvLIRBasicBlock* exit : exits | std::views::reverse) {
            while (counted > exit->Index + 1) {
                skipped += m_Graph.Blocks()[--counted].Instructions.GetCount();
            }
            auto& leave = *exit->Instructions.GetLast()->As<COrvLIRFunctionInstruction>();
            if (exit == exits.back()) {
                exit->Instructions.Remove(leave);
            } else {
                leave.RecordSourceLiteral(0, label);
                leave.SetEntryCount(skipped);
            }
        }
    }

    Status LinkBranches()
    {
        for (const auto& [block, label] : m_Branches) {
            const auto target = m_Labels.find(label);
            if (target == m_Labels.end() || target->second->Index == 0) {
                return Status::Failed;
            }
            block->AddSuccessor(*target->second);
        }
        return Status::Success;
    }

    COrvLIRControlFlowGraph& m_Graph;
    bool m_SinglePath;
    const CBodySource& m_Bodies;
    SBlockDepths m_Depths;
    uint32_t m_Nesting;
    bool m_KeepsEmptyBlock = false;
    std::unordered_set<uint32_t> m_LoopHeads;
    std::unordered_map<uint32_t, COrvLIRBasicBlock*> m_Labels;
    std::vector<std::pair<COrvLIRBasicBlock*, uint32_t>> m_Branches;
    std::vector<COrvLIRBasicBlock*> m_OpenConditionals;
    std::vector<uint32_t> m_OpenLoops; // the conditional depth to go back to
};

} // namespace

Status BuildControlFlowGraph(COrvLIRControlFlowGraph& graph, COrvLIRInstructionList& list, bool singlePath,
                             const CBodySource& bodies)
{
    RETURN_IF_FAILED(CGraphBuilder(graph, singlePath, bodies, {}, 0).Build(list, nullptr));
    graph.ComputeDominators();
    return Status::Success;
}

} // namespace Orrin3D
