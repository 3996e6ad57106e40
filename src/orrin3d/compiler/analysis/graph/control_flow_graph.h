#pragma once

#include "orrin3d/compiler/analysis/graph/basic_block.h"
#include "orrin3d/hardware/status.h"

#include <deque>

namespace Orrin3D {

// The blocks of one kernel function. Its shape never changes once it is built: the builder leaves a block wherever a
// later pass may need one.
class COrvLIRControlFlowGraph {
public:
    using CBlockList = std::vector<COrvLIRBasicBlock*>;
    using Tree = SBlockTreeNode COrvLIRBasicBlock::*;

    explicit COrvLIRControlFlowGraph(CLIRContext& context) : m_Context(context) {}

    COrvLIRBasicBlock& AppendNewBlock(const SBlockDepths& depths);
    // Fills the orders, both trees and the dominance frontiers.
    void ComputeDominators();

    // The forward order: depth first from every block without predecessors, taken from the last block to the first,
    // and over the successors of each block from the last to the first. A block is numbered as it is finished, with
    // the block count less the number of blocks finished before it, which is its place from 1 in reverse post-order
    // when the walk reaches every block. A cycle that no block without predecessors reaches is left out and keeps its
    // numbers; the graph builder makes none, as the head of a loop always follows a block.
    void ComputePostOrder();
    // The backward order: the same over predecessors, from every block without successors taken from the first block
    // to the last. Blocks that reach none of them, as those of an endless loop do, are put behind the walk's post-order
    // in the order of the code, and keep their numbers.
    void ComputeReversePostOrder();

    // In the order of the code.
    std::deque<COrvLIRBasicBlock>& Blocks() { return m_Blocks; }
    const std::deque<COrvLIRBasicBlock>& Blocks() const { return m_Blocks; }
    uint32_t GetBlockCount() const { return static_cast<uint32_t>(m_Blocks.size()); }
    COrvLIRBasicBlock& GetEntry() { return m_Blocks.front(); } // has no predecessor
    COrvLIRBasicBlock& GetExit() { return m_Blocks.back(); }
    bool HasLoops() const { return std::ranges::any_of(m_Blocks, &COrvLIRBasicBlock::IsLoopHeader); }

    // The two orders as they are read, from the end of their post-orders: reverse post-order, of the graph and of the
    // reversed graph.
    const CBlockList& GetForwardOrder() const { return m_ForwardOrder; }
    const CBlockList& GetBackwardOrder() const { return m_BackwardOrder; }

    // The blocks of the dominator tree in reverse pre-order, the root last.
    CBlockList CollectDominatorTreePreOrder();

    // Runs `expand(block)`, which rewrites the block's instructions and gives a status, on every block in reverse
    // post-order, and stops at the first failure. The order holds the blocks themselves, so none can be missing.
    template <typename Expand>
    Status ExpandInstructions(Expand&& expand)
    {
        for (COrvLIRBasicBlock* block : m_ForwardOrder) {
            RETURN_IF_FAILED(expand(*block));
        }
        return Status::Success;
    }

    // Walks &COrvLIRBasicBlock::Dominator or ::PostDominator depth first, the last child first.
    template <typename Enter, typename Leave>
    void WalkTree(Tree tree, Enter&& enter, Leave&& leave)
    {
        std::vector<std::pair<COrvLIRBasicBlock*, size_t>> path;
        const auto descend = [&](COrvLIRBasicBlock& block) {
            enter(block);
            path.emplace_back(&block, (block.*tree).Children.size());
        };
        descend(tree == &COrvLIRBasicBlock::Dominator ? GetEntry() : GetExit());
        while (!path.empty()) {
            auto& [block, childrenLeft] = path.back();
            if (childrenLeft > 0) {
                descend(*(block->*tree).Children[--childrenLeft]);
            } else {
                leave(*block);
                path.pop_back();
            }
        }
    }

private:
    CLIRContext& m_Context;
    std::deque<COrvLIRBasicBlock> m_Blocks;
    CBlockList m_ForwardOrder;
    CBlockList m_BackwardOrder;
};

} // namespace Orrin3D
